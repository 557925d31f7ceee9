/*
 * Parses declarations text into a dictionary of PVDeclarations keyed by name. The grammar's rule
 * names match the selectors registered at the end, so each rule leads to one of the parse methods
 * here. parseDeclarations loops over parseDeclaration, which reads a name, ":", a type and a
 * dictionary. Dictionaries and arrays nest through Expression, and NestingScope caps how deep they
 * go. Scalar values become PVAssociations: a fixed value for numbers, YES/NO and strings, and a
 * key path for other words. Errors gather context through pushErrorFormat as they unwind, and
 * declarationsFromString turns any failure into KSParseErrorException.
 */
#include "PVF/Declaration/PVPropertyListParser.h"

#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVPropertyListParser)

namespace {

// Key comes first in Expression. parseKey itself answers number words and YES/NO with the same
// associations that parseNumber and parseBoolean make.
constexpr std::string_view kDeclarationsGrammar =
    "Declarations = parseDeclarations;\n"
    "Declaration = parseDeclaration;\n"
    "Expression = Key | Literal;\n"
    "Key = parseKey;\n"
    "Literal = KSString | Dictionary | Array | Data | Boolean | Number | String;\n"
    "KSString = parseKSString;\n"
    "String = parseQuotedString;\n"
    "Token = parseToken;\n"
    "Array = parseArray;\n"
    "Dictionary = parseDictionary;\n"
    "Boolean = parseBoolean;\n"
    "Number = parseNumber;\n"
    "Data = parseData;\n";

const KSString* unitName(const char* name) {
    // Unit names are made once; the grammar is looked up with them on every rule.
    return KSStr(name).leak();
}

// Counts one level of "{" / "(" nesting for the lifetime of a parsing operation.
class NestingScope {
public:
    // If the limit is exceeded, the count is undone before parseError. The constructor does not
    // complete in that case, so the destructor will not run to undo it.
    NestingScope(unsigned& depth, unsigned limit, PVPropertyListParser* parser) : depth_(depth) {
        if (++depth_ > limit) {
            --depth_;
            parser->parseError("nesting too deep");
        }
    }
    // Runs on normal exit and during unwinding alike, so nesting_ returns to its earlier value
    // either way.
    ~NestingScope() { --depth_; }
    // A copy would decrement the shared counter a second time.
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    unsigned& depth_;
};

}  // namespace

const KSDictionary* PVPropertyListParser::declarationsGrammar() {
    return KSParser::sharedGrammar<PVPropertyListParser>(kDeclarationsGrammar);
}

PVPropertyListParser::PVPropertyListParser(const KSString* text) { initWithString(text); }

void PVPropertyListParser::initWithString(const KSString* text) {
    // A null text is parsed as an empty string. The depth is reset so that a parser reused after a
    // failed parse starts again at zero.
    PVParser::initWithGrammarFromString(declarationsGrammar(), text ? text : KSString::string().get());
    nesting_ = 0;
}

KSRef<KSDictionary> PVPropertyListParser::declarationsWithString(const KSString* text) {
    // Null text gives null here, whereas declarationsFromString answers an empty dictionary when
    // parsing yields none.
    if (!text) return nullptr;
    return KSMake<PVPropertyListParser>()->declarationsFromString(text);
}

KSRef<KSDictionary> PVPropertyListParser::declarationsFromString(const KSString* text) {
    initWithString(text);
    static const KSString* const declarations = unitName("Declarations");
    try {
        // Text left after the last declaration is checked by expectEndOfInput, inside the try.
        KSRef<KSDictionary> result = ks_cast<KSDictionary>(parse(declarations));
        expectEndOfInput();
        return result ? result : KSDictionary::dictionary();
    } catch (...) {
        KSException::raise(KSParseErrorException, "%@", logError());
    }
}

KSRef<KSDictionary> PVPropertyListParser::declarationsWithContentsOfFile(const KSString* path) {
    // sourceTextOfFile is outside the try, so its own failures pass through unchanged.
    KSRef<KSString> text = PVHTMLElement::sourceTextOfFile(path);
    try {
        return declarationsWithString(text.get());
    } catch (...) {
        // The parse detail is replaced by a message naming the file.
        KSException::raise(KSParseErrorException, "Exception parsing declaration file '%@'", path);
    }
}

// Declarations = { Declaration ";" }
KSRef<KSDictionary> PVPropertyListParser::parseDeclarations() {
    static const KSString* const declarationUnit = unitName("Declaration");
    auto declarations = KSMutableDictionary::dictionary();
    KSRef<PVDeclaration> last;
    try {
        for (;;) {
            // A null result, when no name word is found, ends the list normally.
            KSRef<PVDeclaration> declaration = ks_cast<PVDeclaration>(parse(declarationUnit));
            if (!declaration) return declarations;
            // A later declaration with the same name takes the earlier one's place in the
            // dictionary.
            declarations->setObjectForKey(declaration, declaration->name().get());
            last = declaration;
            // The ";" is required after every declaration, the last one included.
            if (!parseMonochar(u';')) {
                pushErrorFormat("Missing ';' for declaration with name '%@'", declaration->name());
                parseError("; expected");
            }
        }
    } catch (...) {
        // Adds which declaration was the last one parsed correctly, then rethrows the same
        // exception.
        if (!last)
            pushErrorFormat("First declaration is incorrect");
        else
            pushErrorFormat("Last correctly parsed declaration: '%@'", last->name());
        throw;
    }
}

// Declaration = word ":" word Dictionary
KSRef<KSObject> PVPropertyListParser::parseDeclaration() {
    static const KSString* const tokenUnit = unitName("Token");
    static const KSString* const dictionaryUnit = unitName("Dictionary");
    KSRef<KSString> name = parseToken();
    // No name word: answers null so that parseDeclarations stops.
    if (!name) return nullptr;
    if (!parseMonochar(u':')) {
        pushErrorFormat("Missing ':' in declaration with name '%@'", name);
        parseError(": expected");
    }
    KSRef<KSString> type;
    try {
        // A failure to find the type word gains a message naming the declaration before it is
        // rethrown.
        type = ks_cast<KSString>(expect(tokenUnit));
    } catch (...) {
        pushErrorFormat("Missing control name in declaration with name '%@'", name);
        throw;
    }
    KSRef<KSDictionary> associations;
    try {
        associations = ks_cast<KSDictionary>(expect(dictionaryUnit));
    } catch (...) {
        pushErrorFormat("Error while parsing property for declaration with name '%@'", name);
        throw;
    }
    // For "V: T { a = b; }" the result has name "V", type "T" and associations {a = key
    // association "b"}.
    return KSMake<PVDeclaration>(name.get(), type.get(), associations.get());
}

// Pair = word "=" Expression
KSRef<KSDictionary> PVPropertyListParser::parseKeyValuePair() {
    static const KSString* const expressionUnit = unitName("Expression");
    KSRef<KSString> key = parseToken();
    // No key word: null, which ends the enclosing dictionary's pair loop.
    if (!key) return nullptr;
    // The key stays consumed: the enclosing "}" check reports what follows.
    if (!parseMonochar(u'=')) return nullptr;
    KSRef<KSObject> value;
    try {
        value = expect(expressionUnit);
    } catch (...) {
        pushErrorFormat("Error while parsing property: '%@'", key);
        throw;
    }
    // A one-entry dictionary, which parseDictionary merges into the one it is building.
    auto pair = KSMutableDictionary::dictionary();
    pair->setObjectForKey(value, key.get());
    return pair;
}

// Dictionary = "{" [ Pair { ";" Pair } [ ";" ] ] "}"
KSRef<KSDictionary> PVPropertyListParser::parseDictionary() {
    // Accepts a trailing ";": after it, parseKeyValuePair meets "}" and answers null. "{ a = 1; b
    // = x; }" gives a = value association 1 and b = key association "x".
    if (!parseMonochar(u'{')) return nullptr;
    NestingScope scope(nesting_, kMaxNesting, this);
    auto dictionary = KSMutableDictionary::dictionary();
    for (;;) {
        KSRef<KSDictionary> pair = parseKeyValuePair();
        if (!pair) break;
        dictionary->addEntriesFromDictionary(pair.get());
        if (!parseMonochar(u';')) break;
    }
    // Any stop other than "}" is an error, for example a missing "=" after a key.
    if (!parseMonochar(u'}')) {
        pushErrorFormat("Missing '}'");
        parseError("} expected");
    }
    return dictionary;
}

// Array = "(" [ Expression { "," Expression } [ "," ] ] ")"
KSRef<KSArray> PVPropertyListParser::parseArray() {
    static const KSString* const expressionUnit = unitName("Expression");
    readLookahead();
    // The "(" is only looked at here, not consumed; parseArrayOf reads the list from there.
    if (tokenType() != KSMonocharToken || tokenFirst() != u'(') return nullptr;
    NestingScope scope(nesting_, kMaxNesting, this);
    return parseArrayOf(expressionUnit);
}

// Key = any word: a number, YES, NO or a key path.
KSRef<KSObject> PVPropertyListParser::parseKey() {
    KSRef<KSString> word = parseToken();
    if (!word) return nullptr;
    // Number words become int values via intValue. YES is the value 1, while NO is an association
    // with no value rather than 0.
    if (isNumber(word.get())) return PVAssociation::associationWithValue(KSNumber::numberWithInt(word->intValue()).get());
    if (word->isEqualTo(u"YES")) return PVAssociation::associationWithValue(KSNumber::numberWithInt(1).get());
    if (word->isEqualTo(u"NO")) return PVAssociation::associationWithValue(nullptr);
    return PVAssociation::associationWithKey(word.get());
}

KSRef<KSObject> PVPropertyListParser::parseBoolean() {
    if (parseKeyword(u"YES")) return PVAssociation::associationWithValue(KSNumber::numberWithInt(1).get());
    if (parseKeyword(u"NO")) return PVAssociation::associationWithValue(nullptr);
    return nullptr;
}

KSRef<KSObject> PVPropertyListParser::parseNumber() {
    // The word is only peeked at and consumed when it is a number, so any other word stays for
    // other rules.
    KSRef<KSString> word = peekToken();
    if (!word || !isNumber(word.get())) return nullptr;
    consumeToken();
    return PVAssociation::associationWithValue(KSNumber::numberWithInt(word->intValue()).get());
}

KSRef<KSObject> PVPropertyListParser::parseQuotedStringAssociation() {
    KSRef<KSString> string = KSParser::parseQuotedString();
    return PVAssociation::associationWithValue(string.get());
}

// KSString = "@" String
KSRef<KSObject> PVPropertyListParser::parseKSString() {
    // Without "@" nothing is consumed. After it, the quoted string becomes the same value
    // association that the String rule makes.
    if (!parseMonochar(u'@')) return nullptr;
    return parseQuotedStringAssociation();
}

void PVPropertyListParser::registerClass(KSClassBuilder<PVPropertyListParser>& c) {
    using P = PVPropertyListParser;
    c.classMethod("declarationsWithString:", &P::declarationsWithString);
    c.classMethod("declarationsWithContentsOfFile:", &P::declarationsWithContentsOfFile);
    // Answers the receiver retained, so a script can chain it like an initializer.
    c.method("initWithString:", +[](P* self, const KSString* text) {
        self->initWithString(text);
        return KSRef<P>::retain(self);
    });
    // The instance form reinitializes this parser with the text before parsing.
    c.method("declarationsWithString:", &P::declarationsFromString);
    c.method("parseDeclarations", &P::parseDeclarations);
    c.method("parseDeclaration", &P::parseDeclaration);
    c.method("parseKeyValuePair", &P::parseKeyValuePair);
    c.method("parseDictionary", &P::parseDictionary);
    c.method("parseArray", &P::parseArray);
    c.method("parseKey", &P::parseKey);
    c.method("parseBoolean", &P::parseBoolean);
    c.method("parseNumber", &P::parseNumber);
    c.method("parseQuotedString", &P::parseQuotedStringAssociation);
    c.method("parseKSString", &P::parseKSString);
}
