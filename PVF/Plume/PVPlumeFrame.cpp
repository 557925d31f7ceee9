/*
 * Gives each action's names their slot numbers and prepares frames over them. add() builds a
 * layout once per action, start() sizes a new or reused frame for one call and decides whether its
 * slots may be reached directly, and reset() empties it for the next call.
 */
#include "PVF/Plume/PVPlumeFrame.h"

#include "PVF/Plume/PVPlumeComponentController.h"

uint32_t PVPlumeFrameLayout::add(const KSString* name) {
    uint32_t slot = slotOf(name);
    if (slot != kNone) return slot;
    names_.push_back(KSRetain(name));
    return static_cast<uint32_t>(names_.size() - 1);
}

uint32_t PVPlumeFrameLayout::slotOf(const KSString* name) const {
    // The parser hands every use of a name the same string, so identity nearly always decides.
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i].get() == name) return static_cast<uint32_t>(i);
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i]->isEqual(name)) return static_cast<uint32_t>(i);
    return kNone;
}

// If any slot name is also a script-level variable of the object, direct access is turned off for
// the whole frame, so directSlot() answers none and callers check the object's variables first.
// With no object or no variables, the frame stays direct.
void PVPlumeFrame::start(const PVPlumeFrameLayout* layout, PVPlumeComponentController* object) {
    layout_ = layout;
    directLayout_ = layout;
    slots_.resize(layout ? layout->count() : 0);
    KSDictionary* ivars = object ? object->instanceVariables() : nullptr;
    if (layout && ivars && ivars->count())
        for (uint32_t i = 0; i < layout->count(); ++i)
            if (PVPlumeGet(ivars, layout->name(i))) directLayout_ = nullptr;
}

void PVPlumeFrame::reset() {
    for (PVPlumeValue& slot : slots_) slot = PVPlumeValue();
    if (count()) removeAllObjects();
}

PVPlumeValue* PVPlumeFrame::slotNamed(const KSString* name) {
    if (!layout_) return nullptr;
    uint32_t slot = layout_->slotOf(name);
    return slot == PVPlumeFrameLayout::kNone ? nullptr : &slots_[slot];
}

KSRef<KSObject> PVPlumeContextValue(PVPlumeContext* context, const KSString* name) {
    // A name that has a slot is answered from that slot alone, even when the slot is empty; only
    // names without a slot reach the frame's dictionary.
    if (PVPlumeFrame* frame = PVPlumeFrame::of(context))
        if (PVPlumeValue* slot = frame->slotNamed(name)) return slot->box();
    return KSRef<KSObject>::retain(PVPlumeGet(context, name));
}
