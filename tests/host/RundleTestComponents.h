#pragma once
// Native component controllers for the end-to-end tests and the load benchmark. Rundle
// registers them only when it is started under the program name RundleTestComponents
// (argument 0's last path component); under any other name they do not exist for it, so no
// URL of a real application can reach them. The application itself is the usual one.
//
//   TestCounter  persistent key "count", incremented by awake (1 on the first request)
//   TestPanel    "title" ("parent" until something else is set)
//   TestChild    "value" (bound by a parent; willGenerate appends "!"), "serial"
//   TestSerial   "serial": a process-wide number given when the controller is made
//   TestRow      "label"
//   TestTable    "title", "rowLabel"
// and the tag <explode>, whose element refuses to be made (a template that fails to load).

inline constexpr const char RundleTestComponentsProgramName[] = "RundleTestComponents";

void RundleRegisterTestComponents();
