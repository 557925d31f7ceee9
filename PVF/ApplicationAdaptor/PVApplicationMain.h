#pragma once
// The body of a host program's main. It reads the command line once (a usage error prints the
// usage text and answers 1), registers the framework's classes, makes the application, of the
// class named (PVApplication when no class has that name), and serves until the application
// terminates (0). A failure while starting is logged and answers 255; nothing inside a request
// gets this far. With --check it serves nothing: it checks the application's files, prints what
// it found and answers 0 (nothing), 1 (mistakes found) or 2 (a usage error).

int PVApplicationMain(int argc, const char* const* argv, const char* applicationClassName);
