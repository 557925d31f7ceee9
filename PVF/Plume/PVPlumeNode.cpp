#include "PVF/Plume/PVPlumeNode.h"

#include <cmath>

#include "foundation/KSNumber.h"

KS_DEFINE_CLASS(PVPlumeNode)

void PVPlumeNode::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                     PVPlumeInterpreter*) {}

KSRef<KSObject> PVPlumeNode::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                          PVPlumeComponentController*,
                                                                          PVPlumeInterpreter*) {
    return nullptr;
}

bool PVPlumeNode::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                             PVPlumeComponentController* object,
                                                             PVPlumeInterpreter* interpreter) {
    KSRef<KSObject> value = evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
    return PVPlumeTruth(value.get());
}

void PVPlumeNode::noteChild(const KSObject* child) {
    if (auto* node = dynamic_cast<const PVPlumeNode*>(child); node && node->depth_ >= depth_) depth_ = node->depth_ + 1;
}

void PVPlumeNode::noteChildren(const KSArray* children) {
    if (!children) return;
    for (const auto& child : *children) {
        if (auto* list = dynamic_cast<const KSArray*>(child.get()))
            noteChildren(list);
        else
            noteChild(child.get());
    }
}

namespace {
// Reaches the dictionary's entry list: a pointer to a protected member named through a
// subclass is a pointer to the base's member, usable on any dictionary.
struct EntriesOf : KSDictionary {
    static constexpr std::vector<Entry> KSDictionary::*member = &EntriesOf::entries_;
};
// Beyond this many entries hashing beats scanning.
constexpr size_t kScanLimit = 12;
}  // namespace

KSObject* PVPlumeGet(const KSDictionary* dictionary, const KSString* key) {
    const auto& entries = dictionary->*EntriesOf::member;
    if (entries.size() <= kScanLimit) {
        for (const auto& e : entries)
            if (e.key.get() == key) return e.value.get();
    }
    return dictionary->objectForKey(key);
}

void PVPlumeSet(KSMutableDictionary* dictionary, KSRef<KSObject> value, const KSString* key) {
    if (value) {
        auto& entries = dictionary->*EntriesOf::member;
        if (entries.size() <= kScanLimit) {
            for (auto& e : entries)
                if (e.key.get() == key) {
                    e.value = std::move(value);
                    return;
                }
        }
    }
    dictionary->setObjectForKey(std::move(value), key);
}

KSRef<KSObject> PVPlumeFloatNumber(float value) {
    constexpr int kLowest = -256, kHighest = 4095;
    static KSNumber* table[kHighest - kLowest + 1];
    if (value >= kLowest && value <= kHighest) {
        int i = static_cast<int>(value);
        if (static_cast<float>(i) == value && !(value == 0 && std::signbit(value))) {
            KSNumber*& slot = table[i - kLowest];
            if (!slot) slot = KSNumber::numberWithFloat(value).leak();  // lives for the process
            return KSRef<KSObject>(slot);
        }
    }
    return KSNumber::numberWithFloat(value);
}

KSString* PVPlumeReturnKey() {
    static KSString* key = KSStr("return").leak();  // lives for the process
    return key;
}

bool PVPlumeTruth(const KSObject* value) {
    if (!value) return false;
    if (const KSNumber* n = PVPlumeAsNumber(value)) return n->doubleValue() != 0;
    return true;
}

KSRef<KSString> PVPlumeDescribe(const KSObject* value) { return KSString::format("%@", value); }
