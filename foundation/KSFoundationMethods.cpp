// The messages the value classes answer: what scripts send them ([s length], [KSString
// stringWithFormat: ...], [d setObject: v forKey: k]) and what key paths reach (list.count).
// Registered as categories of the classes, in one place, so the value classes' headers stay
// plain C++ and their users do not rebuild when a message is added.
//
// A message sent by a script may carry none for any object argument: every method here
// either accepts none (as "no value") or refuses it with an exception; none crashes.

#include "foundation/Foundation.h"
#include "foundation/KSException.h"

namespace {

using Objects = std::span<KSObject* const>;

// Raises with the selector in the message, as in "*** -[KSString hasPrefix:]: nil argument". It
// returns its argument so the check can sit inline in a call.
const KSString* required(const KSString* s, const char* selector) {
    if (!s) KSException::raise(KSInvalidArgumentException, "*** %s: nil argument", selector);
    return s;
}

// The same check for any object type, keeping the argument's static type.
template <class T>
const T* requiredObject(const T* o, const char* selector) {
    if (!o) KSException::raise(KSInvalidArgumentException, "*** %s: nil argument", selector);
    return o;
}

// A format and the values for its conversions; none prints as the foundation's null text.
KSRef<KSString> formatted(const KSString* format, Objects values, const char* selector) {
    std::vector<KSFormatArg> arguments;
    arguments.reserve(values.size());
    // Every script value becomes an Object argument. Such formats can therefore use only %@, %s
    // (strings), %p, %x or %X; for example, "%d" with a KSNumber raises "given an object". A null
    // value prints "(null)".
    for (KSObject* value : values) arguments.emplace_back(static_cast<const KSObject*>(value));
    // The format is checked only after the arguments are built, so a nil format raises with the
    // script-level selector.
    return KSString::formatWithArguments(required(format, selector), arguments);
}

void registerStrings() {
    // Unary + turns each captureless lambda into a plain function pointer for the builder.
    KSClassBuilder<KSString> s(KSString::staticClass());
    s.classMethod("string", +[] { return KSString::string(); });
    // A null argument yields an empty string instead of raising.
    s.classMethod("stringWithString:", +[](const KSString* other) {
        return other ? KSMake<KSString>(other->chars()) : KSString::string();
    });
    s.classMethod("stringWithFormat:", +[](const KSString* format, Objects values) {
        return formatted(format, values, "+[KSString stringWithFormat:]");
    });
    s.method("length", &KSString::length);
    // The 16-bit unit at the index is returned as an unsigned short.
    s.method("characterAtIndex:", +[](const KSString* self, size_t i) {
        return static_cast<unsigned short>(self->characterAtIndex(i));
    });
    s.method("isEqualToString:", &KSString::isEqualToString);
    s.method("compare:", &KSString::compare);
    s.method("caseInsensitiveCompare:", &KSString::caseInsensitiveCompare);
    // A nil prefix raises rather than answering false. hasSuffix: behaves the same way.
    s.method("hasPrefix:", +[](const KSString* self, const KSString* p) {
        return self->hasPrefix(required(p, "-[KSString hasPrefix:]")->view());
    });
    s.method("hasSuffix:", +[](const KSString* self, const KSString* p) {
        return self->hasSuffix(required(p, "-[KSString hasSuffix:]")->view());
    });
    s.method("substringFromIndex:", &KSString::substringFromIndex);
    s.method("substringToIndex:", &KSString::substringToIndex);
    s.method("stringByAppendingString:", &KSString::stringByAppendingString);
    // Formats first, then returns a new string with the result appended. self is not changed.
    s.method("stringByAppendingFormat:", +[](const KSString* self, const KSString* format, Objects values) {
        return self->stringByAppendingString(formatted(format, values, "-[KSString stringByAppendingFormat:]").get());
    });
    s.method("lowercaseString", &KSString::lowercaseString);
    s.method("uppercaseString", &KSString::uppercaseString);
    s.method("stringByTrimmingWhitespace", &KSString::stringByTrimmingWhitespace);
    // A nil separator raises before any splitting is done.
    s.method("componentsSeparatedByString:", +[](const KSString* self, const KSString* separator) {
        return self->componentsSeparatedByString(required(separator, "-[KSString componentsSeparatedByString:]")->view());
    });
    // The number accessors of strings (intValue, doubleValue ...) are key-value coding's, which
    // gives them the conversions it assigns strings to scalar properties with.
    s.method("stringRepresentation", &KSString::stringRepresentation);
    s.method("propertyList", &KSString::propertyList);
    s.method("mutableCopy", +[](const KSString* self) { return self->mutableCopy(); });

    KSClassBuilder<KSMutableString> m(KSMutableString::staticClass());
    m.classMethod("string", +[] { return KSMutableString::string(); });
    // A null argument yields an empty mutable string.
    m.classMethod("stringWithString:", +[](const KSString* other) {
        return KSMake<KSMutableString>(other ? other->chars() : std::u16string());
    });
    m.method("appendString:", &KSMutableString::appendString);
    // Formats with the same rules as stringWithFormat:, then appends to self in place.
    m.method("appendFormat:", +[](KSMutableString* self, const KSString* format, Objects values) {
        self->appendString(formatted(format, values, "-[KSMutableString appendFormat:]").get());
    });
    m.method("setString:", &KSMutableString::setString);
}

void registerNumbers() {
    KSClassBuilder<KSNumber> n(KSNumber::staticClass());
    n.classMethod("numberWithBool:", &KSNumber::numberWithBool);
    n.classMethod("numberWithChar:", &KSNumber::numberWithChar);
    n.classMethod("numberWithUnsignedChar:", &KSNumber::numberWithUnsignedChar);
    n.classMethod("numberWithShort:", &KSNumber::numberWithShort);
    n.classMethod("numberWithUnsignedShort:", &KSNumber::numberWithUnsignedShort);
    n.classMethod("numberWithInt:", &KSNumber::numberWithInt);
    n.classMethod("numberWithUnsignedInt:", &KSNumber::numberWithUnsignedInt);
    // The long variants pass an explicit signature string to the builder, which the other number
    // methods do not.
    n.classMethod("numberWithLong:", &KSNumber::numberWithLong, "@@:l");
    n.classMethod("numberWithUnsignedLong:", &KSNumber::numberWithUnsignedLong, "@@:L");
    n.classMethod("numberWithFloat:", &KSNumber::numberWithFloat);
    n.classMethod("numberWithDouble:", &KSNumber::numberWithDouble);
    n.method("boolValue", &KSNumber::boolValue);
    n.method("charValue", &KSNumber::charValue);
    n.method("unsignedCharValue", &KSNumber::unsignedCharValue);
    n.method("shortValue", &KSNumber::shortValue);
    n.method("unsignedShortValue", &KSNumber::unsignedShortValue);
    n.method("intValue", &KSNumber::intValue);
    n.method("unsignedIntValue", &KSNumber::unsignedIntValue);
    // The long accessors also carry explicit signature strings, mirroring their class
    // constructors.
    n.method("longValue", &KSNumber::longValue, "l@:");
    n.method("unsignedLongValue", &KSNumber::unsignedLongValue, "L@:");
    n.method("floatValue", &KSNumber::floatValue);
    n.method("doubleValue", &KSNumber::doubleValue);
    n.method("stringValue", &KSNumber::stringValue);
}

void registerCollections() {
    KSClassBuilder<KSArray> a(KSArray::staticClass());
    a.classMethod("array", +[] { return KSArray::array(); });
    a.classMethod("arrayWithObject:", +[](KSObject* o) { return KSArray::arrayWithObjects({KSRef<KSObject>::retain(o)}); });
    // The first object and the rest are appended in order to a mutable array, which is then copied
    // into an immutable one.
    a.classMethod("arrayWithObjects:", +[](KSObject* first, Objects rest) {
        auto array = KSMutableArray::array();
        array->addObject(KSRef<KSObject>::retain(first));
        for (KSObject* o : rest) array->addObject(KSRef<KSObject>::retain(o));
        return KSArray::arrayWithArray(array.get());
    });
    a.classMethod("arrayWithArray:", &KSArray::arrayWithArray);
    a.method("count", &KSArray::count);
    a.method("objectAtIndex:", &KSArray::objectAtIndex);
    a.method("lastObject", &KSArray::lastObject);
    a.method("containsObject:", &KSArray::containsObject);
    a.method("indexOfObject:", &KSArray::indexOfObject);
    a.method("componentsJoinedByString:", &KSArray::componentsJoinedByString);
    // Builds a new array from a mutable copy. The receiver is left as it was.
    a.method("arrayByAddingObject:", +[](const KSArray* self, KSObject* o) {
        auto copy = self->mutableCopy();
        copy->addObject(KSRef<KSObject>::retain(o));
        return KSArray::arrayWithArray(copy.get());
    });
    a.method("mutableCopy", +[](const KSArray* self) { return self->mutableCopy(); });

    KSClassBuilder<KSMutableArray> m(KSMutableArray::staticClass());
    m.classMethod("array", +[] { return KSMutableArray::array(); });
    // A null argument gives an empty mutable array. Otherwise the result is a mutable copy of the
    // argument.
    m.classMethod("arrayWithArray:", +[](const KSArray* other) {
        return other ? other->mutableCopy() : KSMutableArray::array();
    });
    m.method("addObject:", +[](KSMutableArray* self, KSObject* o) { self->addObject(KSRef<KSObject>::retain(o)); });
    m.method("insertObject:atIndex:", +[](KSMutableArray* self, KSObject* o, size_t i) {
        self->insertObjectAtIndex(KSRef<KSObject>::retain(o), i);
    });
    m.method("removeObjectAtIndex:", &KSMutableArray::removeObjectAtIndex);
    m.method("removeLastObject", &KSMutableArray::removeLastObject);
    m.method("removeObject:", &KSMutableArray::removeObject);
    m.method("removeAllObjects", +[](KSMutableArray* self) { self->removeAllObjects(); });
    m.method("replaceObjectAtIndex:withObject:", +[](KSMutableArray* self, size_t i, KSObject* o) {
        self->replaceObjectAtIndex(i, KSRef<KSObject>::retain(o));
    });
    m.method("addObjectsFromArray:", &KSMutableArray::addObjectsFromArray);

    KSClassBuilder<KSDictionary> d(KSDictionary::staticClass());
    d.classMethod("dictionary", +[] { return KSDictionary::dictionary(); });
    // The entry is built in a mutable dictionary, and an immutable copy of it is returned.
    d.classMethod("dictionaryWithObject:forKey:", +[](KSObject* value, const KSObject* key) {
        auto m = KSMutableDictionary::dictionary();
        m->setObjectForKey(KSRef<KSObject>::retain(value), key);
        return ks_cast<KSDictionary>(m->copy());
    });
    d.classMethod("dictionaryWithDictionary:", +[](const KSDictionary* other) {
        return other ? ks_cast<KSDictionary>(other->copy()) : KSDictionary::dictionary();
    });
    d.method("count", &KSDictionary::count);
    // A nil key answers nil without any lookup. A found object is retained into the returned
    // reference.
    d.method("objectForKey:", +[](const KSDictionary* self, const KSObject* key) {
        return key ? KSRef<KSObject>::retain(self->objectForKey(key)) : nullptr;
    });
    d.method("allKeys", &KSDictionary::allKeys);
    d.method("allValues", &KSDictionary::allValues);
    d.method("mutableCopy", +[](const KSDictionary* self) { return self->mutableCopy(); });

    KSClassBuilder<KSMutableDictionary> md(KSMutableDictionary::staticClass());
    md.classMethod("dictionary", +[] { return KSMutableDictionary::dictionary(); });
    md.method("setObject:forKey:", +[](KSMutableDictionary* self, KSObject* value, const KSObject* key) {
        self->setObjectForKey(KSRef<KSObject>::retain(value), key);
    });
    md.method("removeObjectForKey:", +[](KSMutableDictionary* self, const KSObject* key) {
        // A nil key is ignored rather than refused.
        if (key) self->removeObjectForKey(key);
    });
    md.method("removeAllObjects", +[](KSMutableDictionary* self) { self->removeAllObjects(); });
    md.method("addEntriesFromDictionary:", &KSMutableDictionary::addEntriesFromDictionary);
}

void registerDataAndDates() {
    KSClassBuilder<KSData> d(KSData::staticClass());
    d.classMethod("data", +[] { return KSData::data(); });
    // A null argument gives empty data. Otherwise the bytes of the other data are copied.
    d.classMethod("dataWithData:", +[](const KSData* other) {
        return other ? KSData::dataWithBytes(other->view()) : KSData::data();
    });
    d.method("length", &KSData::length);
    d.method("isEqualToData:", &KSData::isEqualToData);

    KSClassBuilder<KSMutableData> md(KSMutableData::staticClass());
    md.classMethod("data", +[] { return KSMutableData::data(); });
    md.method("appendData:", +[](KSMutableData* self, const KSData* other) {
        // A nil argument raises, and nothing is appended.
        self->appendData(requiredObject(other, "-[KSMutableData appendData:]"));
    });

    KSClassBuilder<KSDate> t(KSDate::staticClass());
    t.classMethod("date", &KSDate::date);
    t.classMethod("dateWithTimeIntervalSinceNow:", &KSDate::dateWithTimeIntervalSinceNow);
    t.classMethod("dateWithTimeIntervalSinceReferenceDate:", &KSDate::dateWithTimeIntervalSinceReferenceDate);
    t.method("timeIntervalSinceReferenceDate", &KSDate::timeIntervalSinceReferenceDate);
    t.method("timeIntervalSinceNow", &KSDate::timeIntervalSinceNow);
    t.method("timeIntervalSinceDate:", +[](const KSDate* self, const KSDate* other) {
        // A nil date raises instead of answering an interval. compare: below does the same.
        return self->timeIntervalSinceDate(requiredObject(other, "-[KSDate timeIntervalSinceDate:]"));
    });
    t.method("addTimeInterval:", &KSDate::addTimeInterval);
    t.method("compare:", +[](const KSDate* self, const KSDate* other) {
        return self->compare(requiredObject(other, "-[KSDate compare:]"));
    });
}

}  // namespace

// The flag is set before any registration runs, so a repeated or reentrant call returns at once
// and no selector is registered twice.
void KSRegisterFoundationMethods() {
    static bool done = false;
    if (done) return;
    done = true;
    registerStrings();
    registerNumbers();
    registerCollections();
    registerDataAndDates();
}
