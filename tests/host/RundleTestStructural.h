#pragma once
// Native component controllers behind the structural-element pages of the end-to-end tests
// (tests/e2e/apps/Structural). Like the other test components they exist only in a Rundle
// started under the program name RundleTestComponents.
//
//   StructRows   "rows" (alpha, beta, gamma), "entries" (dictionaries with "key"), "item",
//                "entry", "index", "picked"; "pick" records the current item as "picked"
//                and answers the page itself; "quiet" answers a no-content result
//   StructShow   "zero" (the number 0), "nothing" (no value), "markup", "one" (1)
//   StructTree   "roots": A (A1, A2 (A2a)), B; "item", "stack"; "pick" as above
//   StructCycle  "roots": one node that is its own child; "item", "stack"
//   StructJump   a page whose only content is the component StructInner
//   StructInner  answers a redirection to "next/page.html" instead of its template

void RundleRegisterStructuralTestComponents();
