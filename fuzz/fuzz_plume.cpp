// Arbitrary text through the script parser; when it parses, every action runs with number
// arguments under a step limit, and the script and its nodes are printed. Parse and run
// errors are exceptions and fine; crashes, leaks, hangs and undefined behaviour are not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"
#include "foundation/KSException.h"
#include "foundation/KSNumber.h"

namespace {
// Only the foundation's classes are registered: scripts can name and message those, but
// not the framework's (no application, sockets or files to reach by accident).
bool setUp() {
    KSRegisterFoundationClasses();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    KSRef<KSString> text = KSString::stringWith8Bit(std::string_view(reinterpret_cast<const char*>(data), size));
    KSRef<PVPlumeComponentController> controller;
    try {
        controller = PVPlumeParser::scriptedObjectWithString(text.get());
    } catch (const KSException&) {
        return 0;
    }
    if (!controller) return 0;
    (void)controller->scriptDescription();
    PVPlumeInterpreter* interpreter = controller->interpreter();
    controller->actions()->forEach([&](const KSObject* name, const KSObject* value) {
        auto* action = static_cast<const PVPlumeAction*>(value);
        auto arguments = KSMutableArray::array();
        for (size_t i = 0; i < action->argumentCount() && i < 4; ++i)
            arguments->addObject(KSNumber::numberWithFloat(static_cast<float>(i) + 1.5f));
        interpreter->setStepLimit(2000);
        try {
            KSRef<KSObject> result =
                controller->invokeActionWithNameArguments(static_cast<const KSString*>(name), arguments.get());
            if (result) (void)result->description();
        } catch (const KSException&) {
        }
        interpreter->errorStack()->removeAllObjects();
    });
    return 0;
}
