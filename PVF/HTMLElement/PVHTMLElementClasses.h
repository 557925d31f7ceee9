#pragma once
// Registers the static elements a template parses into (the parser's tag table finds them by
// name), the template parser and PVURL, after the classes of the layers below. Calling again is
// harmless.
void PVRegisterHTMLElementClasses();
