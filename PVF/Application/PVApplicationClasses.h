#pragma once
// Registers the application, its state store and error page after the classes of the layers
// below: every framework class up to the application, so classes named in templates,
// declarations and scripts are found by name. Call once at start-up (programs, test mains);
// calling again is harmless.
void PVRegisterApplicationClasses();
