#pragma once
// Registers the request, response, context and element base after the foundation's classes.
// Calling again is harmless.
void PVRegisterElementClasses();
