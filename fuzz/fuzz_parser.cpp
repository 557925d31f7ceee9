// The parser engine on hostile text: grammar texts, the generic operations through a grammar
// that reaches all of them, the older property-list reader and the framework's character
// sets. A syntax error is an exception; anything else (a crash, a hang, an exception of
// another kind) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PVF/Parsing/PVParser.h"
#include "foundation/Foundation.h"
#include "foundation/KSParser.h"

namespace {

// Every generic operation reachable from one grammar, nested through Value.
template <class Base>
class FuzzParser : public Base {
public:
    KSRef<KSArray> parseList() { return this->parseArrayOf(KSStr("Value").get()); }
    KSRef<KSArray> parseBracketList() { return this->parseArrayOf(KSStr("Value").get(), '[', ';', ']'); }
    KSRef<KSDictionary> parseDict() { return this->parseDictionaryOfKeyValue(KSStr("Key").get(), KSStr("Value").get()); }
    KSRef<KSString> parseIfKeyword() { return this->parseKeyword(u"if"); }
    KSRef<KSObject> parseIfThen() {
        if (!parseIfKeyword()) return nullptr;
        KSRef<KSObject> v = this->expect("Value");
        this->expectMonochar(':');
        return v;
    }
    KSRef<KSObject> parseBare() {
        if (!this->parseMonochar('@')) return nullptr;
        return this->parseDictionaryBracketLess();
    }
    KSRef<KSString> parsePeek() {
        if (this->peekToken()) return this->parseToken();
        return this->parseAny();
    }
};

class FuzzKSParser : public FuzzParser<KSParser> {
    KS_DECLARE_CLASS(FuzzKSParser, KSParser)
public:
    static void registerClass(KSClassBuilder<FuzzKSParser>& c);
};
class FuzzPVParser : public FuzzParser<PVParser> {
    KS_DECLARE_CLASS(FuzzPVParser, PVParser)
public:
    static void registerClass(KSClassBuilder<FuzzPVParser>& c);
};

template <class T>
void registerOperations(KSClassBuilder<T>& c) {
    c.method("parseList", &T::parseList);
    c.method("parseBracketList", &T::parseBracketList);
    c.method("parseDict", &T::parseDict);
    c.method("parseIfThen", &T::parseIfThen);
    c.method("parseBare", &T::parseBare);
    c.method("parsePeek", &T::parsePeek);
}
void FuzzKSParser::registerClass(KSClassBuilder<FuzzKSParser>& c) { registerOperations(c); }
void FuzzPVParser::registerClass(KSClassBuilder<FuzzPVParser>& c) { registerOperations(c); }
KS_DEFINE_CLASS(FuzzKSParser)
KS_DEFINE_CLASS(FuzzPVParser)

constexpr const char* kGrammar =
    "Value = parseList | parseBracketList | parseDict | parseData | parseIfThen | parseBare | String | parsePeek;"
    "String = parseQuotedString | parseToken;"
    "Object = Value;"
    "Key = parseString;";

template <class P>
void runGrammar(const KSString* text) {
    static const KSDictionary* grammar = KSParser::sharedGrammar<P>(kGrammar);
    auto p = KSMake<P>();
    p->initWithGrammarFromString(grammar, text);
    try {
        while (p->parse("Value")) {
        }
        p->expectEndOfInput();
    } catch (const KSException& e) {
        if (!e.hasName(KSParseErrorException)) throw;
    }
    if constexpr (std::is_base_of_v<PVParser, P>) p->logError();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSRegisterFoundationClasses();
    FuzzKSParser::staticClass();
    FuzzPVParser::staticClass();
    // The engine logs every syntax error on standard error; run with -close_fd_mask=2 to keep
    // libFuzzer's own report readable.
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::u16string chars;
    for (size_t i = 1; i < size; ++i) {
        // 0xF0-0xFF introduce a character beyond 8 bits from the next byte
        if (data[i] >= 0xF0 && i + 1 < size) {
            chars.push_back(static_cast<char16_t>((data[i] & 0x0F) << 12 | data[i + 1] << 4));
            ++i;
        } else {
            chars.push_back(data[i]);
        }
    }
    auto text = KSStr(chars);
    try {
        switch (data[0] % 4) {
        case 0: KSParser::parseGrammarFrom(text.get()); break;
        case 1: runGrammar<FuzzKSParser>(text.get()); break;
        case 2: runGrammar<FuzzPVParser>(text.get()); break;
        case 3:
            KSPropertyListParser::propertyListFromString(text.get());
            KSPropertyListParser::propertyListFromStringsFileFormat(text.get());
            break;
        }
    } catch (const KSException& e) {
        if (!e.hasName(KSParseErrorException)) {
            fprintf(stdout, "unexpected exception: %s\n", e.what());
            abort();
        }
    }
    return 0;
}
