#pragma once
// The context of an action that the interpreter runs: its arguments, local variables and
// result kept in numbered slots instead of dictionary entries.
//
// Every name an action can bind (its arguments, its local declarations and "return") gets a
// slot when the action is made, and every node of the action's tree that reads or writes one
// of those names learns its slot number then. A running action's variables are therefore
// reached by index, and a number stored in one stays unboxed until something needs it as an
// object. The rules stay those of a dictionary context: a script-level variable of the
// object wins over a slot of the same name, and a name without a slot lives in the frame's
// own dictionary. Nodes evaluated on their own by native code may be given a plain
// dictionary as their context; they then use it as before.

#include <cstdint>
#include <vector>

#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeNode.h"

// The names of an action's slots, in slot order; made once per action.
class PVPlumeFrameLayout {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Adds a name unless an equal one is there; answers its slot.
    uint32_t add(const KSString* name);
    // The slot of a name, or kNone.
    uint32_t slotOf(const KSString* name) const;
    size_t count() const { return names_.size(); }
    const KSString* name(uint32_t slot) const { return names_[slot].get(); }

private:
    std::vector<KSRef<const KSString>> names_;
};

// Where a node's variable lives in the frames of the action holding the node.
struct PVPlumeSlotRef {
    const PVPlumeFrameLayout* layout = nullptr;
    uint32_t slot = PVPlumeFrameLayout::kNone;

    void resolve(const PVPlumeFrameLayout& l, const KSString* name) {
        layout = &l;
        slot = l.slotOf(name);
    }
};

// Not a class of the object model: frames never leave the interpreter, and to everything else
// they are the dictionaries they derive from.
class PVPlumeFrame final : public KSMutableDictionary {
public:
    PVPlumeFrame() = default;

    // The frame behind a context, or none for a plain dictionary.
    static PVPlumeFrame* of(PVPlumeContext* context) {
        return ks_cast<PVPlumeFrame>(context);
    }

    // Empty slots for an action with this layout, run for this scripted object.
    void start(const PVPlumeFrameLayout* layout, PVPlumeComponentController* object);
    // Drops every value, keeping the storage for the next call.
    void reset();
    const PVPlumeFrameLayout* layout() const { return layout_; }

    // The slot of a node's variable when nothing else can claim the name: the node belongs to
    // this frame's action and no script-level variable of the object bears any of the frame's
    // names (those come before the context's). None otherwise, and the caller takes the long
    // way: script-level variables, then slot(), then the frame's dictionary.
    PVPlumeValue* directSlot(const PVPlumeSlotRef& ref) {
        if (ref.layout != directLayout_ || ref.slot == PVPlumeFrameLayout::kNone) return nullptr;
        return &slots_[ref.slot];
    }
    // The slot of a node's variable in this frame, or none when the variable is not one of
    // this frame's names (the frame's dictionary holds it then).
    PVPlumeValue* slot(const PVPlumeSlotRef& ref, const KSString* name) {
        if (ref.layout == layout_) return ref.slot == PVPlumeFrameLayout::kNone ? nullptr : &slots_[ref.slot];
        return slotNamed(name);
    }
    PVPlumeValue* slotNamed(const KSString* name);
    PVPlumeValue& slotAt(uint32_t slot) { return slots_[slot]; }

private:
    const PVPlumeFrameLayout* layout_ = nullptr;
    const PVPlumeFrameLayout* directLayout_ = nullptr;  // layout_, unless a name is shadowed
    std::vector<PVPlumeValue> slots_;
};

// The direct slot of a node's variable when the context is the frame the interpreter is
// running, or none (the caller then takes the long way). Telling a frame from a plain
// dictionary this way costs one comparison.
inline PVPlumeValue* PVPlumeDirectSlot(PVPlumeContext* context, PVPlumeInterpreter* interpreter,
                                       const PVPlumeSlotRef& ref) {
    PVPlumeFrame* frame = interpreter->runningFrame();
    return frame == context ? frame->directSlot(ref) : nullptr;
}

// A context's value for a name, as an object (none when unset), wherever the context keeps it.
KSRef<KSObject> PVPlumeContextValue(PVPlumeContext* context, const KSString* name);
