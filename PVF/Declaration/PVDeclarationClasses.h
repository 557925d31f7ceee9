#pragma once
// Registers the declarations and their parsers after the classes of the layers below. Calling
// again is harmless.
void PVRegisterDeclarationClasses();
