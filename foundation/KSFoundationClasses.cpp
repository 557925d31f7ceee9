#include "foundation/KSFoundationClasses.h"

#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"
#include "foundation/KSBundle.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSParser.h"

// KSFoundationMethods.cpp: the messages the value classes answer, added to their classes.
void KSRegisterFoundationMethods();

namespace {
// Every class of this library: a class missing here is unknown to scripts and property lists
// by name.
constexpr KSClassAccessor kClasses[] = {
    &KSObject::staticClass,
    &KSClass::staticClass,
    &KSString::staticClass,
    &KSMutableString::staticClass,
    &KSData::staticClass,
    &KSMutableData::staticClass,
    &KSArray::staticClass,
    &KSMutableArray::staticClass,
    &KSDictionary::staticClass,
    &KSMutableDictionary::staticClass,
    &KSNumber::staticClass,
    &KSDate::staticClass,
    &PVNull::staticClass,
    &KSMethodSignature::staticClass,
    &KSInvocation::staticClass,
    &KSArchiver::staticClass,
    &KSUnarchiver::staticClass,
    &KSBundle::staticClass,
    &KSParserSyntaxLeaf::staticClass,
    &KSParser::staticClass,
    &KSPropertyListParser::staticClass,
};
}  // namespace

void KSRegisterFoundationClasses() {
    KSRegisterClasses(kClasses);
    KSRegisterFoundationMethods();
}
