#pragma once
// Registers PVDatabase, which scripts name, after the classes of the layers below. Calling again
// is harmless.
void PVRegisterDataClasses();
