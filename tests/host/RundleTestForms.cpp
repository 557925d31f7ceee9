/*
 * Form-page controllers with preset field values and action methods that only record that they
 * ran. Each action appends its name to a space-separated "log" through appended, so running save
 * and then formAction leaves "save form". FormChoice builds its lists in its constructor and takes
 * its first selections from those same lists. FormDetect switches request encoding detection on
 * for the whole application each time it wakes, and it reports its text one UTF-16 unit at a time.
 * RundleRegisterFormTestComponents calls staticClass on each of the four classes.
 */
#include "tests/host/RundleTestForms.h"

#include <cstdio>

#include "PVF/Application/PVApplication.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"

namespace {
// An empty log gives just the entry. Otherwise the entry is added after a space, so "save"
// followed by "other" gives "save other".
KSRef<KSObject> appended(const KSRef<KSObject>& log, const char* entry) {
    return log ? KSString::format("%@ %s", log, entry) : KSStr(entry);
}

// Each dictionary has the single key "name", which is the one key FormChoice's cities carry.
KSRef<KSMutableDictionary> named(const char* name) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSStr(name), "name");
    return d;
}
}  // namespace

class FormText : public PVComponentController {
    KS_DECLARE_CLASS(FormText, PVComponentController)
public:
    // street_ and log_ are left empty. notes holds markup characters, and zero is the number 0,
    // not an empty value.
    FormText()
        : city_(KSStr("Paris")), secret_(KSStr("pw")), token_(KSStr("t1")), notes_(KSStr("a<b & c")),
          locked_(KSStr("keep")), other_(KSStr("x")), zero_(KSNumber::numberWithInt(0)) {}
    // Each action only appends its own name to log_ and returns null.
    KSRef<KSObject> save() {
        log_ = appended(log_, "save");
        return nullptr;
    }
    KSRef<KSObject> otherSave() {
        log_ = appended(log_, "other");
        return nullptr;
    }
    KSRef<KSObject> formAction() {
        log_ = appended(log_, "form");
        return nullptr;
    }
    // Unlike the actions, picture answers a no-content element.
    KSRef<KSObject> picture() { return PVNoContentElement::element(); }
    static void registerClass(KSClassBuilder<FormText>& c) {
        c.ivar("city", &FormText::city_);
        c.ivar("secret", &FormText::secret_);
        c.ivar("token", &FormText::token_);
        c.ivar("notes", &FormText::notes_);
        c.ivar("locked", &FormText::locked_);
        c.ivar("street", &FormText::street_);
        c.ivar("other", &FormText::other_);
        c.ivar("zero", &FormText::zero_);
        c.ivar("log", &FormText::log_);
        c.method("save", &FormText::save);
        c.method("otherSave", &FormText::otherSave);
        c.method("formAction", &FormText::formAction);
        c.method("picture", &FormText::picture);
    }
    KSRef<KSObject> city_, secret_, token_, notes_, locked_, street_, other_, zero_, log_;
};

class FormChoice : public PVComponentController {
    KS_DECLARE_CLASS(FormChoice, PVComponentController)
public:
    // c1, c3, city and fruit start empty.
    FormChoice()
        : likes_(KSStr("on")), c2_(KSStr("green")), size_(KSStr("M")), eight_(KSNumber::numberWithInt(8)), one_(KSNumber::numberWithInt(1)) {
        auto cities = KSMutableArray::array();
        for (const char* name : {"Oslo", "Rome", "Lima"}) cities->addObject(named(name));
        // The chosen city is the entry at index 1, "Rome". It is retained from the array itself,
        // so it is the same object as that list entry, not an equal copy.
        chosenCity_ = KSRetain(cities->objectAtIndex(1));
        cities_ = cities;
        auto fruits = KSMutableArray::array();
        for (const char* name : {"apple", "pear", "plum"}) fruits->addObject(KSStr(name));
        // The chosen fruits form a one-element array holding "plum" (index 2), again the very
        // object stored in fruits.
        chosenFruits_ = KSArray::arrayWithObjects({KSRef<KSObject>::retain(fruits->objectAtIndex(2))});
        fruits_ = fruits;
    }
    KSRef<KSObject> buy() {
        log_ = appended(log_, "buy");
        return nullptr;
    }
    KSRef<KSObject> sell() {
        log_ = appended(log_, "sell");
        return nullptr;
    }
    static void registerClass(KSClassBuilder<FormChoice>& c) {
        c.ivar("likes", &FormChoice::likes_);
        c.ivar("c1", &FormChoice::c1_);
        c.ivar("c2", &FormChoice::c2_);
        c.ivar("c3", &FormChoice::c3_);
        c.ivar("size", &FormChoice::size_);
        c.ivar("cities", &FormChoice::cities_);
        c.ivar("city", &FormChoice::city_);
        c.ivar("chosenCity", &FormChoice::chosenCity_);
        c.ivar("fruits", &FormChoice::fruits_);
        c.ivar("fruit", &FormChoice::fruit_);
        c.ivar("chosenFruits", &FormChoice::chosenFruits_);
        c.ivar("eight", &FormChoice::eight_);
        c.ivar("one", &FormChoice::one_);
        c.ivar("log", &FormChoice::log_);
        c.method("buy", &FormChoice::buy);
        c.method("sell", &FormChoice::sell);
    }
    KSRef<KSObject> likes_, c1_, c2_, c3_, size_, cities_, city_, chosenCity_, fruits_, fruit_, chosenFruits_, eight_,
        one_, log_;
};

class FormDetect : public PVComponentController {
    KS_DECLARE_CLASS(FormDetect, PVComponentController)
public:
    // The setting belongs to the shared application, not to this controller, and it is set again
    // on every awake.
    void awake() override { PVApplication::sharedInstance()->setRequestEncodingDetectionEnabled(true); }
    KSRef<KSObject> codes() {
        auto* text = ks_cast<KSString>(text_.get());
        // When the text is empty or is not a string, codes answers null.
        if (!text) return nullptr;
        std::string out;
        char buffer[16];
        // The loop walks UTF-16 code units, so a character outside the BMP shows as two surrogate
        // units. "ab" gives "U+0061 U+0062". The longest piece, " U+FFFF", fits in the 16-byte
        // buffer.
        for (char16_t c : text->view()) {
            snprintf(buffer, sizeof buffer, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
            out += buffer;
        }
        return KSStr(out);
    }
    static void registerClass(KSClassBuilder<FormDetect>& c) {
        c.ivar("text", &FormDetect::text_);
        c.method("codes", &FormDetect::codes);
    }
    KSRef<KSObject> text_;
};

class FormUTF8 : public PVComponentController {
    KS_DECLARE_CLASS(FormUTF8, PVComponentController)
public:
    static void registerClass(KSClassBuilder<FormUTF8>& c) { c.ivar("text", &FormUTF8::text_); }
    KSRef<KSObject> text_;
};

KS_DEFINE_CLASS(FormText)
KS_DEFINE_CLASS(FormChoice)
KS_DEFINE_CLASS(FormDetect)
KS_DEFINE_CLASS(FormUTF8)

void RundleRegisterFormTestComponents() {
    FormText::staticClass();
    FormChoice::staticClass();
    FormDetect::staticClass();
    FormUTF8::staticClass();
}
