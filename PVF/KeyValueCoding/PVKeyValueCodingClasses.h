#pragma once
// Registers the key-value bindings, and with them the key-value messages every object answers,
// after the classes of the layers below. Calling again is harmless.
void PVRegisterKeyValueCodingClasses();
