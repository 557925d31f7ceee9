#pragma once
// Registers the associations and the dynamic element bases after the classes of the layers
// below. Calling again is harmless.
void PVRegisterDynamicElementClasses();
