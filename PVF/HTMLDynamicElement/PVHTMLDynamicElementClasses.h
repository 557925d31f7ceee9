#pragma once
// Registers the dynamic elements after the classes of the layers below. A declaration names its
// element by class name and the element factory finds only registered classes, so this library's
// table is the one place a new element is listed. Calling again is harmless.
void PVRegisterHTMLDynamicElementClasses();
