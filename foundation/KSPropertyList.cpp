// Property-list reader and writer. Placeholder bodies until the full text format lands.
#include "foundation/Foundation.h"

KSRef<KSString> KSString::stringRepresentation() const { return KSRef<KSString>(const_cast<KSString*>(this)); }
KSRef<KSObject> KSString::propertyList() const { return nullptr; }
KSRef<KSString> KSArray::description() const { return descriptionWithIndent(0); }
KSRef<KSString> KSArray::descriptionWithIndent(unsigned) const { return KSStr("()"); }
KSRef<KSString> KSDictionary::description() const { return descriptionWithIndent(0); }
KSRef<KSString> KSDictionary::descriptionWithIndent(unsigned) const { return KSStr("{}"); }
KSRef<KSString> KSData::description() const { return KSStr("<>"); }
KSRef<KSArray> KSArray::arrayWithContentsOfFile(const std::string&) { return nullptr; }
KSRef<KSDictionary> KSDictionary::dictionaryWithContentsOfFile(const std::string&) { return nullptr; }
