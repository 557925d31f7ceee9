/*
 * Checks that a KSWeak handle answers its object only while some KSRef still retains it, without
 * adding to the retain count, and answers null from the moment the last reference goes, even
 * inside the object's own destructor. Copies, moves, assignments and conversions to base-class
 * handles all follow the same object and turn null together. A handle that dies first leaves the
 * object's count unchanged, and reused memory does not bring a dead handle back.
 */
#include "foundation/KSWeak.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/Foundation.h"

namespace {

// Records what a weak handle to itself answers while it is being destroyed.
class WeakProbe : public KSObject {
public:
    // Runs when the last KSRef lets go. It writes what the handle answers at that moment through
    // seenWhileDying, which stays null unless a test sets it.
    ~WeakProbe() override {
        if (seenWhileDying) *seenWhileDying = self.get();
    }
    KSWeak<WeakProbe> self;
    WeakProbe** seenWhileDying = nullptr;
};

TEST(KSWeakTest, AnswersTheObjectWhileSomeReferenceHoldsItAndNoneAfter) {
    auto object = KSMake<WeakProbe>();
    KSWeak<WeakProbe> weak(object);
    EXPECT_EQ(weak.get(), object.get());
    EXPECT_EQ(object->retainCount(), 1u);  // the handle owns nothing

    KSRef<WeakProbe> elsewhere = object;
    // Dropping the first reference does not end the object, because elsewhere still holds it, so
    // the handle must keep answering it.
    object = nullptr;
    EXPECT_EQ(weak.get(), elsewhere.get());
    EXPECT_EQ(weak.lock(), elsewhere);
    // The expected count of 1 shows that the KSRef returned by lock() was released once the
    // comparison ended.
    EXPECT_EQ(elsewhere->retainCount(), 1u);

    // seen starts non-null, so a destructor that never wrote would fail the null check below.
    WeakProbe* seen = elsewhere.get();
    // The object holds a handle to itself; a KSWeak keeps no retain, so the object can still die
    // when elsewhere is cleared.
    elsewhere->self = weak;
    elsewhere->seenWhileDying = &seen;
    elsewhere = nullptr;
    EXPECT_EQ(seen, nullptr);  // not even the object's own destructor reaches it through a handle
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak.lock());
    EXPECT_FALSE(weak);
}

TEST(KSWeakTest, CopiesAndMovesReferToTheSameObjectAndAllLetGoTogether) {
    auto object = KSMake<KSMutableString>();
    KSWeak<KSMutableString> original(object);
    KSWeak<KSMutableString> copied = original;
    KSWeak<KSMutableString> source = original;
    KSWeak<KSMutableString> moved = std::move(source);
    KSWeak<KSMutableString> assigned;
    assigned = copied;
    KSWeak<KSString> asBase = original;
    KSWeak<KSObject> fromReference = object;
    KSWeak<KSMutableString> reset = original;
    reset.reset();

    // A moved-from handle answers null, and reset() empties only its own handle, not the other
    // handles and not the object.
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(reset.get(), nullptr);
    auto answers = [&] {
        return std::vector<KSObject*>{original.get(), copied.get(), moved.get(),
                                      assigned.get(), asBase.get(), fromReference.get()};
    };
    // Six handles of four static types all answer the same address, compared as KSObject*.
    EXPECT_EQ(answers(), std::vector<KSObject*>(6, object.get()));
    // None of the handles adds a retain, including the moved-from and reset ones.
    EXPECT_EQ(object->retainCount(), 1u);
    object = nullptr;
    EXPECT_EQ(answers(), std::vector<KSObject*>(6, nullptr));
}

TEST(KSWeakTest, HandlesThatGoFirstLeaveTheObjectAsItWas) {
    auto object = KSMake<KSObject>();
    {
        KSWeak<KSObject> a(object);
        KSWeak<KSObject> b = a;
    }
    // Both handles were destroyed before the object, and its count is still 1.
    EXPECT_EQ(object->retainCount(), 1u);
    // A later handle works as the first did, and sees the object go.
    KSWeak<KSObject> later(object);
    EXPECT_EQ(later.get(), object.get());
    object = nullptr;
    EXPECT_EQ(later.get(), nullptr);
}

TEST(KSWeakTest, AHandleToAGoneObjectStaysNoneWhenItsMemoryIsReused) {
    auto object = KSMake<KSObject>();
    KSWeak<KSObject> weak(object);
    object = nullptr;
    // successors keeps each new object alive, so every allocation takes fresh memory and some may
    // land where the dead object was; the handle must still answer null.
    std::vector<KSRef<KSObject>> successors;
    for (int i = 0; i < 32; ++i) {
        successors.push_back(KSMake<KSObject>());
        EXPECT_EQ(weak.get(), nullptr);
    }
}

TEST(KSWeakTest, AFreshObjectNoReferenceHoldsYetAnswersNone) {
    auto* fresh = new KSObject();
    KSWeak<KSObject> weak(fresh);
    // A new object that no KSRef has retained yet reads as gone; once retain() takes it, the same
    // handle answers it.
    EXPECT_EQ(weak.get(), nullptr);
    auto owner = KSRef<KSObject>::retain(fresh);
    EXPECT_EQ(weak.get(), fresh);
}

}  // namespace
