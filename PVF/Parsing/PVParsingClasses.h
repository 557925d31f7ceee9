#pragma once
// Registers the framework's parser base after the foundation's classes. Calling again is
// harmless.
void PVRegisterParsingClasses();
