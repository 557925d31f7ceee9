/*
 * Defines the native test controllers and one element class that cannot be built, then sets them
 * all up in one call. Each controller shows its fields to templates through the ivar bindings in
 * its registerClass. RundleRegisterTestComponents calls staticClass on each class defined here,
 * calls the structural and form setup functions, and maps the explode tag to its element class.
 * TestChild and TestSerial share one file-level counter, so a new instance's serial depends on how
 * many instances of either class were made before it in this process.
 */
#include "tests/host/RundleTestComponents.h"

#include "PVF/Component/PVComponentController.h"
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"
#include "tests/host/RundleTestForms.h"
#include "tests/host/RundleTestStructural.h"

namespace {
// This counter is shared by TestChild and TestSerial and is never reset, so serials are unique
// across both classes rather than counted per class.
int gSerial = 0;

// The counter is incremented before it is read, so the first controller made gets 1, the second 2,
// and so on.
KSRef<KSObject> nextSerial() { return KSNumber::numberWithInt(++gSerial); }
}  // namespace

class TestCounter : public PVComponentController {
    KS_DECLARE_CLASS(TestCounter, PVComponentController)
public:
    // Only "count" is listed, and it must match the ivar name registered below.
    KSRef<KSArray> persistentKeys() override { return KSArray::arrayWithObjects({KSStr("count")}); }
    void awake() override {
        // ks_cast gives null when count_ is empty or is not a number, and both cases restart at 1.
        // A count of 3 becomes 4.
        auto* n = ks_cast<KSNumber>(count_.get());
        count_ = KSNumber::numberWithInt(n ? n->intValue() + 1 : 1);
    }
    static void registerClass(KSClassBuilder<TestCounter>& c) { c.ivar("count", &TestCounter::count_); }
    KSRef<KSObject> count_;
};

// Pages that keep their counter in page state (their templates hold a state storage element).
class TestStateCounter : public TestCounter {
    // This subclass adds no fields and inherits count and awake, so it differs from TestCounter
    // only by its class name.
    KS_DECLARE_CLASS(TestStateCounter, TestCounter)
public:
    static void registerClass(KSClassBuilder<TestStateCounter>&) {}
};

class TestStateOther : public TestCounter {
    KS_DECLARE_CLASS(TestStateOther, TestCounter)
public:
    static void registerClass(KSClassBuilder<TestStateOther>&) {}
};

class TestPanel : public PVComponentController {
    KS_DECLARE_CLASS(TestPanel, PVComponentController)
public:
    void awake() override {
        // A title that is already set before awake is kept, and only an empty one gets the
        // default.
        if (!title_) title_ = KSStr("parent");
    }
    static void registerClass(KSClassBuilder<TestPanel>& c) { c.ivar("title", &TestPanel::title_); }
    KSRef<KSObject> title_;
};

class TestChild : public PVComponentController {
    KS_DECLARE_CLASS(TestChild, PVComponentController)
public:
    // The serial is set only here, so it changes only when a new TestChild is constructed.
    TestChild() : serial_(nextSerial()) {}
    KSRef<KSObject> willGenerateResponseInContext(PVResponse*, PVContext*) override {
        // Each pass adds one "!", so a bound "x" becomes "x!". An empty value is left empty.
        if (value_) value_ = KSString::format("%@!", value_);
        return nullptr;
    }
    static void registerClass(KSClassBuilder<TestChild>& c) {
        c.ivar("value", &TestChild::value_);
        c.ivar("serial", &TestChild::serial_);
    }
    KSRef<KSObject> value_;
    KSRef<KSObject> serial_;
};

class TestSerial : public PVComponentController {
    KS_DECLARE_CLASS(TestSerial, PVComponentController)
public:
    TestSerial() : serial_(nextSerial()) {}
    static void registerClass(KSClassBuilder<TestSerial>& c) { c.ivar("serial", &TestSerial::serial_); }
    KSRef<KSObject> serial_;
};

class TestRow : public PVComponentController {
    KS_DECLARE_CLASS(TestRow, PVComponentController)
public:
    static void registerClass(KSClassBuilder<TestRow>& c) { c.ivar("label", &TestRow::label_); }
    KSRef<KSObject> label_;
};

class TestTable : public PVComponentController {
    KS_DECLARE_CLASS(TestTable, PVComponentController)
public:
    // These defaults hold until a binding replaces them.
    TestTable() : title_(KSStr("Rows")), rowLabel_(KSStr("row")) {}
    static void registerClass(KSClassBuilder<TestTable>& c) {
        c.ivar("title", &TestTable::title_);
        c.ivar("rowLabel", &TestTable::rowLabel_);
    }
    KSRef<KSObject> title_;
    KSRef<KSObject> rowLabel_;
};

// An element class that refuses to be made, mapped to the tag <explode>.
class _RundleTestExplodingElement : public PVHTMLStringAttributedElement {
    KS_DECLARE_CLASS(_RundleTestExplodingElement, PVHTMLStringAttributedElement)
public:
    // Both init paths raise, so every attempt to build an <explode> element fails.
    void initWithNameAttributeStringContentElements(const KSString*, const KSString*, const KSArray*) override {
        KSException::raise(KSInvalidArgumentException, "The explode tag cannot be made.");
    }
    void initWithNameAttributeDictionaryContentElements(const KSString*, const KSDictionary*, const KSArray*) override {
        KSException::raise(KSInvalidArgumentException, "The explode tag cannot be made.");
    }
    static void registerClass(KSClassBuilder<_RundleTestExplodingElement>&) {}
};

KS_DEFINE_CLASS(TestCounter)
KS_DEFINE_CLASS(TestStateCounter)
KS_DEFINE_CLASS(TestStateOther)
KS_DEFINE_CLASS(TestPanel)
KS_DEFINE_CLASS(TestChild)
KS_DEFINE_CLASS(TestSerial)
KS_DEFINE_CLASS(TestRow)
KS_DEFINE_CLASS(TestTable)
KS_DEFINE_CLASS(_RundleTestExplodingElement)

void RundleRegisterTestComponents() {
    TestCounter::staticClass();
    TestStateCounter::staticClass();
    TestStateOther::staticClass();
    TestPanel::staticClass();
    TestChild::staticClass();
    TestSerial::staticClass();
    TestRow::staticClass();
    TestTable::staticClass();
    RundleRegisterStructuralTestComponents();
    RundleRegisterFormTestComponents();
    // The element class is mapped last, after all the controller classes have been set up.
    PVHTMLElement::setElementClassForName(_RundleTestExplodingElement::staticClass(), KSStr("explode").get());
}
