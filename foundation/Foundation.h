#pragma once
// Everything a user of the foundation library usually needs.

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSData.h"
#include "foundation/KSDate.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSException.h"
#include "foundation/KSFoundationClasses.h"
#include "foundation/KSLog.h"
#include "foundation/KSNumber.h"
#include "foundation/KSObject.h"
#include "foundation/KSString.h"
#include "foundation/PVNull.h"
