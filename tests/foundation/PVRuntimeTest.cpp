/*
 * Tests a PVRuntime's shared instances per class, its application slot and its record of first
 * notices, using a probe class whose static counter tracks how many probes are alive. Each runtime
 * makes a shared instance of a class on the first request and reuses it after that, separately
 * from any other runtime. The tests check that everything a runtime holds is released when the
 * runtime ends.
 */
#include "foundation/PVRuntime.h"

#include <gtest/gtest.h>

#include "foundation/Foundation.h"

// Counts how many of it are alive, so that a test sees what a runtime keeps and lets go.
class RuntimeProbe : public KSObject {
    KS_DECLARE_CLASS(RuntimeProbe, KSObject)
public:
    // The counter runs across every test, so each test compares against its own starting value
    // rather than zero.
    static inline int alive = 0;
    RuntimeProbe() { ++alive; }
    ~RuntimeProbe() override { --alive; }
    static void registerClass(KSClassBuilder<RuntimeProbe>&) {}
};
KS_DEFINE_CLASS(RuntimeProbe)

class OtherRuntimeProbe : public RuntimeProbe {
    KS_DECLARE_CLASS(OtherRuntimeProbe, RuntimeProbe)
public:
    static void registerClass(KSClassBuilder<OtherRuntimeProbe>&) {}
};
KS_DEFINE_CLASS(OtherRuntimeProbe)

namespace {

TEST(PVRuntime, SharesOneInstancePerClassAndRuntimeUntilItEnds) {
    const int before = RuntimeProbe::alive;
    {
        PVRuntime one, two;
        KSObject* first = one.sharedInstanceOfClass(RuntimeProbe::staticClass());
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isMemberOfClass(RuntimeProbe::staticClass()));
        EXPECT_EQ(one.sharedInstanceOfClass(RuntimeProbe::staticClass()), first);
        KSObject* other = one.sharedInstanceOfClass(OtherRuntimeProbe::staticClass());
        EXPECT_TRUE(other->isMemberOfClass(OtherRuntimeProbe::staticClass()));
        EXPECT_NE(two.sharedInstanceOfClass(RuntimeProbe::staticClass()), first);
        // Three probes: one shared RuntimeProbe and one OtherRuntimeProbe in one, and one
        // RuntimeProbe in two. OtherRuntimeProbe counts because it derives from RuntimeProbe.
        EXPECT_EQ(RuntimeProbe::alive, before + 3);
    }
    EXPECT_EQ(RuntimeProbe::alive, before);
}

TEST(PVRuntime, KeepsItsApplicationUntilReplacedOrEnded) {
    const int before = RuntimeProbe::alive;
    {
        PVRuntime runtime;
        EXPECT_EQ(runtime.application(), nullptr);
        EXPECT_EQ(runtime.applicationServices(), nullptr);
        // The temporary KSRef from KSMake ends with the statement, so a count of before + 1 means
        // the runtime retains its application.
        runtime.setApplication(KSMake<RuntimeProbe>().get(), nullptr);
        EXPECT_EQ(RuntimeProbe::alive, before + 1);
        runtime.setApplication(KSMake<RuntimeProbe>().get(), nullptr);
        // Replacing the application releases the first one, so one probe is still alive, not two.
        EXPECT_EQ(RuntimeProbe::alive, before + 1);
    }
    EXPECT_EQ(RuntimeProbe::alive, before);
}

TEST(PVRuntime, ANoticeIsNewOncePerRuntime) {
    PVRuntime one, two;
    // The first query of a key returns true and records it, and a repeat in the same runtime
    // returns false. A different key is new, and another runtime keeps its own record.
    EXPECT_TRUE(one.isFirstNotice("-[A b]"));
    EXPECT_FALSE(one.isFirstNotice("-[A b]"));
    EXPECT_TRUE(one.isFirstNotice("+[A b]"));
    EXPECT_TRUE(two.isFirstNotice("-[A b]"));
}

}  // namespace
