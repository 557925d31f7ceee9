#include "PVF/Application/PVRegisterClasses.h"

#include "foundation/Foundation.h"

// Touching staticClass() defines and registers a class. Keep one line per class, grouped by
// directory.
void PVRegisterClasses() {
    KSRegisterFoundationClasses();
}
