#pragma once

// Registers every framework class (and the foundation's) in the process-wide class table, so
// classes named in templates, declarations and scripts are found by name. Call once at start-up
// (Rundle's main, test mains); calling again is harmless.
void PVRegisterClasses();
