#include "PVF/Plume/PVPlumeNode.h"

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

const KSNumber* PVPlumeAsNumber(const KSObject* value) {
    if (!value) return nullptr;
    if (value->ksClass() == KSNumber::staticClass()) return static_cast<const KSNumber*>(value);
    return dynamic_cast<const KSNumber*>(value);
}

bool PVPlumeTruth(const KSObject* value) {
    if (!value) return false;
    if (const KSNumber* n = PVPlumeAsNumber(value)) return n->doubleValue() != 0;
    return true;
}

KSRef<KSString> PVPlumeDescribe(const KSObject* value) { return KSString::format("%@", value); }
