#pragma once
// Registers the component controller, the component instance and PVAction after the classes of
// the layers below. Calling again is harmless.
void PVRegisterComponentClasses();
