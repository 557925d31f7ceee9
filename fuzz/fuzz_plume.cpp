// Scripts from arbitrary input, two ways:
//   1. The input as script text through the parser; when it parses, every action runs with
//      number arguments under a step limit, and the script and its nodes are printed.
//   2. The input as the recipe of a script that sends native messages: up to 12 statements,
//      each a message to one of a fixed set of harmless receivers (a string, a number, an
//      immutable array and dictionary, or the result of an earlier message) with a selector
//      the value classes answer or a made-up one, and arguments drawn from the same values,
//      nil, numbers and short strings; variable-argument selectors get extra arguments.
// Parse and run errors are exceptions and fine; crashes, leaks, hangs and undefined behaviour
// are not. The receivers are immutable and no selector on the list makes a mutable container,
// so a script cannot build a container that holds itself (which would only be a leak of the
// fuzzer's own making).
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

void runText(const uint8_t* data, size_t size) {
    KSRef<KSString> text = KSString::stringWith8Bit(std::string_view(reinterpret_cast<const char*>(data), size));
    KSRef<PVPlumeComponentController> controller;
    try {
        controller = PVPlumeParser::scriptedObjectWithString(text.get());
    } catch (const KSException&) {
        return;
    }
    if (!controller) return;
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
}

// Selectors the value classes (and every object) answer that neither make mutable containers
// nor send other messages by name.
const char* const kSelectors[] = {
    "length", "characterAtIndex:", "isEqualToString:", "compare:", "caseInsensitiveCompare:", "hasPrefix:",
    "hasSuffix:", "substringFromIndex:", "substringToIndex:", "stringByAppendingString:", "stringByAppendingFormat:",
    "lowercaseString", "uppercaseString", "stringByTrimmingWhitespace", "componentsSeparatedByString:", "intValue",
    "floatValue", "doubleValue", "stringRepresentation", "boolValue", "charValue", "unsignedCharValue", "shortValue",
    "unsignedShortValue", "unsignedIntValue", "longValue", "unsignedLongValue", "stringValue", "count",
    "objectAtIndex:", "lastObject", "containsObject:", "indexOfObject:", "componentsJoinedByString:",
    "arrayByAddingObject:", "objectForKey:", "allKeys", "allValues", "description", "isEqual:", "hash", "copy",
    "class", "superclass", "className", "isKindOfClass:", "isMemberOfClass:", "respondsToSelector:", "self", "init",
    "retainCount", "length:", "isEqualToData:",
};
// Selectors that take extra comma-separated arguments.
bool isVariadic(const std::string& selector) { return selector.find("Format:") != std::string::npos; }

class Recipe {
public:
    Recipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

    std::string value() {
        static const char* const names[] = {"s", "n", "a", "d", "r", "nil"};
        uint8_t b = next();
        switch (b % 9) {
        case 6: return std::to_string(static_cast<int>(next()) - 100);
        case 7: return std::to_string(next()) + "." + std::to_string(next() % 10);
        case 8: {
            // Short strings of letters and "%@" only: a width or precision in a format would
            // ask for as much memory as the input says.
            std::string s = "\"";
            for (int i = next() % 6; i > 0; --i) {
                uint8_t c = next();
                s += c % 5 == 0 ? std::string("%@") : std::string(1, static_cast<char>('a' + c % 26));
            }
            return s + "\"";
        }
        default: return names[b % 9 % 6];
        }
    }

    std::string selector() {
        uint8_t b = next();
        if (b % 8 != 0) return kSelectors[next() % (sizeof kSelectors / sizeof *kSelectors)];
        std::string made;
        for (int i = 1 + next() % 5; i > 0; --i) made += "qw:"[next() % 3];
        return made;
    }

    std::string statement() {
        static const char* const receivers[] = {"s", "n", "a", "d", "r"};
        std::string receiver = receivers[next() % 5];
        std::string selector = this->selector();
        std::string message = "[" + receiver + " ";
        size_t start = 0, colon;
        bool keywords = false;
        while ((colon = selector.find(':', start)) != std::string::npos) {
            message += selector.substr(start, colon + 1 - start) + " " + value() + " ";
            start = colon + 1;
            keywords = true;
        }
        if (!keywords) message += selector;
        if (keywords && isVariadic(selector))
            for (int i = next() % 4; i > 0; --i) message += ", " + value();
        return "r = " + message + "];";
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void runMessages(const uint8_t* data, size_t size) {
    Recipe recipe(data, size);
    std::string script = "- m: s with: n and: a and: d { id r; ";
    for (int i = 0; i < 12 && recipe.more(); ++i) script += recipe.statement() + " ";
    script += "return r; }";
    KSRef<PVPlumeComponentController> controller;
    try {
        controller = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
    } catch (const KSException&) {
        return;
    }
    auto arguments = KSArray::arrayWithObjects(
        {KSStr("Abc def"), KSNumber::numberWithInt(3), KSArray::arrayWithObjects({KSStr("x"), KSNumber::numberWithFloat(2.5f)}),
         KSDictionary::dictionaryWithPairs({{KSStr("k"), KSStr("v")}})});
    controller->interpreter()->setStepLimit(2000);
    try {
        KSRef<KSObject> result = controller->invokeActionWithNameArguments(KSStr("m:with:and:and:").get(), arguments.get());
        if (result) (void)result->description();
    } catch (const KSException&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    runText(data, size);
    runMessages(data, size);
    return 0;
}
