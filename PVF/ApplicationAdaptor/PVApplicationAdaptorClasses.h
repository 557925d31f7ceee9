#pragma once
// Registers the connection server after every class below it: what a host registers at
// start-up. Calling again is harmless.
void PVRegisterApplicationAdaptorClasses();
