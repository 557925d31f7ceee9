#pragma once
#include "PVF/Plume/PVPlumeComponentController.h"
class PVPlumeParser {
public:
    static KSRef<PVPlumeComponentController> scriptedObjectWithString(const KSString* script);
};
