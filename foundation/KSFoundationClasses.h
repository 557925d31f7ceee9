#pragma once
// Registers the foundation's classes by name, and the messages its value classes answer. Every
// library's registration starts here, through the layers below it; calling again is harmless.
void KSRegisterFoundationClasses();
