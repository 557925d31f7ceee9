/*
 * Registers the classes of every layer up to the application, so each class listed in the table
 * can be found by name.
 */
#include "PVF/Application/PVApplicationClasses.h"

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVError.h"
#include "PVF/Application/PVObjectStore.h"
#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVPlumeApplication.h"
#include "PVF/Application/PVRandomNumberGenerator.h"
#include "PVF/Application/PVStateRecord.h"
#include "PVF/Data/PVDataClasses.h"
#include "PVF/Plume/PVPlumeClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVApplication::staticClass,
    &PVPlumeApplication::staticClass,
    &PVObjectStore::staticClass,
    &PVPageStateSeal::staticClass,
    &PVStateRecord::staticClass,
    &PVRandomNumberGenerator::staticClass,
    &PVError::staticClass,
};
}  // namespace

void PVRegisterApplicationClasses() {
    // The Plume and data registrations come before this library's own table, so the lower layers'
    // classes are registered before the application classes.
    PVRegisterPlumeClasses();
    PVRegisterDataClasses();
    KSRegisterClasses(kClasses);
}
