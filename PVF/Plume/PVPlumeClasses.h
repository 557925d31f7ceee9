#pragma once
// Registers the script language's classes (nodes, interpreter, parser, scripted controllers)
// after the classes of the layers below. Calling again is harmless.
void PVRegisterPlumeClasses();
