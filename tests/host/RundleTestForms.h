#pragma once
// Native component controllers behind the form pages of the end-to-end tests
// (tests/e2e/apps/Forms). Like the other test components they exist only in a Rundle started
// under the program name RundleTestComponents.
//
//   FormText    text-like inputs: "city", "secret", "token", "notes", "locked", "street",
//               "other", "zero" (the number 0); "log" collects what the actions ran ("save",
//               "other", "form"); "picture" answers a no-content result
//   FormChoice  choice elements: "likes" (checked, "on" at first), "c1" "c2" "c3" (three boxes' selections),
//               "size" (radio selection), "cities" (dictionaries with "name"), "city",
//               "chosenCity", "fruits", "fruit", "chosenFruits", "eight", "one", "log";
//               actions "buy" and "sell"
//   FormDetect  "text" and "codes" (the text's characters as U+XXXX); its awake switches
//               request encoding detection on for the application
//   FormUTF8    "text"

void RundleRegisterFormTestComponents();
