#pragma once
// The recursive-descent engine behind the framework's text parsers.
//
// A parser class is driven by a grammar: a dictionary from unit name to rule, where a rule is
// an array of alternatives (KSParserSyntaxLeaf) tried in order until one answers an object.
// A leaf whose name starts with a lower-case letter names a parsing operation (a method of
// the parser taking no arguments and answering an object or none); any other leaf names
// another unit. Grammars are written as text ("Unit = alt1 | alt2 ; ...") and turned into
// dictionaries once per parser class by parseGrammarFrom.
//
// None means "not present here", never an error; there is no backtracking, so whatever an
// alternative consumed before answering none stays consumed. Every syntax error is a
// KSException named KSParseErrorException, raised through parseError.
//
// Writing a parser (extension points):
//   1. Subclass KSParser, or PVParser for the framework's character sets and error stack.
//      Keep a default constructor so the class can be made by name.
//   2. Write the parsing operations as members answering KSRef<...> (none when the construct
//      is absent) and list them in registerClass:
//          static void registerClass(KSClassBuilder<MyParser>& c) {
//              c.method("parseStatement", &MyParser::parseStatement);
//          }
//      Method leaves find them by selector name through the object model; an operation a
//      grammar names but nobody registered leaves the leaf a unit reference ("Unknown unit").
//   3. Get the grammar once per class with sharedGrammar<MyParser>(text): it registers the
//      class (so its selectors exist), parses the text and keeps the result for the process.
//   4. Construct with (grammar, source), run parse("Start"), then expectEndOfInput(), inside a
//      handler for KSException.
//   5. To change how errors are reported, override parseErrorWithMessage (it must raise).
//   6. The tokenizer state (lookahead kind, first character, line, token text) is available
//      to subclasses through the accessors below for hand-written operations; call
//      readLookahead() before inspecting it and consumeToken() to accept the token.

#include <cstdint>
#include <string_view>

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSData.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSException.h"
#include "foundation/KSString.h"

class KSParser;

// Units nested deeper than this (counting every parse: on the way down) are the syntax error
// "%@ nested too deeply", so hostile texts cannot exhaust the stack.
inline constexpr size_t KSParserMaxUnitDepth = 1000;

// One alternative of a rule: a parsing operation bound by name, or a reference to a unit.
class KSParserSyntaxLeaf : public KSObject {
    KS_DECLARE_CLASS(KSParserSyntaxLeaf, KSObject)
public:
    KSParserSyntaxLeaf() = default;
    // initWithName:. A name starting with a-z is looked up as a parsing operation; an empty
    // or over-long name logs "*** Incorrect Native selector %@", an unknown one
    // "*** Unimplemented Native selector %@", and both make a unit reference.
    explicit KSParserSyntaxLeaf(const KSString* name);
    static KSRef<KSParserSyntaxLeaf> leafWithName(const KSString* name);

    KSRef<KSObject> executeForParser(KSParser* parser) const;

    const KSRef<KSString>& name() const { return name_; }
    KSSelector sel() const { return sel_; }
    bool isMethodLeaf() const { return sel_ != nullptr; }

    // A new leaf from the same name.
    KSRef<KSObject> copy() const override;
    // "Unit <name>".
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<KSParserSyntaxLeaf>& c);

private:
    KSRef<KSString> name_;
    KSSelector sel_ = nullptr;
};

class KSParser : public KSObject {
    KS_DECLARE_CLASS(KSParser, KSObject)
public:
    // Kinds of the lookahead token.
    enum TokenType : uint8_t {
        KSEndOfInputToken = 0,
        KSQuotedStringToken = 1,
        KSWordToken = 2,
        KSMonocharToken = 4,
        KSOtherToken = 8,
    };

    KSParser() = default;
    KSParser(const KSDictionary* grammar, const KSString* source);
    ~KSParser() override;

    // initWithGrammar:fromString:. Takes the grammar (immutable, shared), copies the text and
    // sets both character sets to "_$:./". Nothing is read yet. Subclasses that change the
    // sets override it and call the base first.
    virtual void initWithGrammarFromString(const KSDictionary* grammar, const KSString* source);

    // ---- grammars ----------------------------------------------------------------------
    // parseGrammarFrom: sent to KSParser: the grammar text read with the meta-grammar.
    static KSRef<KSDictionary> parseGrammarFrom(const KSString* text);
    // The same, sent to parser class P: P's character sets and error reporting apply.
    template <class P>
    static KSRef<KSDictionary> parseGrammarFromAs(const KSString* text) {
        return parseGrammarWith(KSMake<P>(), text);
    }
    // The grammar of parser class P, parsed from `text` by KSParser on first use and kept
    // for the rest of the process.
    template <class P>
    static const KSDictionary* sharedGrammar(std::string_view text) {
        static KSDictionary* grammar = [&] {
            P::staticClass();  // registers P's parsing operations before leaves look them up
            KSRef<KSObject> g = parseGrammarFrom(KSStr(text).get())->copy();
            return static_cast<KSDictionary*>(g.leak());
        }();
        return grammar;
    }

    // ---- character sets -----------------------------------------------------------------
    // At most four characters besides letters and digits; more raise KSParseErrorException
    // "starter set too large".
    void setTokenStarters(const KSString* chars);
    void setTokenFinishers(const KSString* chars);

    // ---- rules ---------------------------------------------------------------------------
    KSRef<KSObject> parse(const KSString* unit);
    KSRef<KSObject> parse(std::string_view unit) { return parse(KSStr(unit).get()); }
    // As parse, but none is the syntax error "%@ expected".
    KSRef<KSObject> expect(const KSString* unit);
    KSRef<KSObject> expect(std::string_view unit) { return expect(KSStr(unit).get()); }
    void expectEndOfInput();
    // executeForParser: of a rule: an array of leaves (first non-none answer) or one leaf.
    KSRef<KSObject> executeRule(const KSObject* rule);

    // ---- generic parsing operations ------------------------------------------------------
    KSRef<KSString> parseToken();
    KSRef<KSString> peekToken();
    KSRef<KSString> parseQuotedString();
    KSRef<KSString> parseString();
    KSRef<KSString> parseKeyword(const KSString* keyword);
    KSRef<KSString> parseKeyword(std::u16string_view keyword);
    bool parseMonochar(char16_t c);
    void expectMonochar(char16_t c);
    KSRef<KSString> parseAny();
    KSRef<KSMutableDictionary> parseSuiteOfPairsKeyValue(const KSString* keyUnit, const KSString* valueUnit);
    KSRef<KSDictionary> parseDictionaryOfKeyValue(const KSString* keyUnit, const KSString* valueUnit);
    KSRef<KSMutableDictionary> parseDictionaryBracketLess();
    KSRef<KSArray> parseSuiteOfSeparatorButoir(const KSString* itemUnit, char16_t separator, char16_t closing);
    KSRef<KSArray> parseArrayOf(const KSString* itemUnit, char16_t opening, char16_t separator, char16_t closing);
    KSRef<KSArray> parseArrayOf(const KSString* itemUnit);
    KSRef<KSData> parseData();

    // The two operations of the meta-grammar.
    KSRef<KSArray> parseMetaRuleBody();
    KSRef<KSParserSyntaxLeaf> parseMetaSyntaxLeaf();

    // ---- errors --------------------------------------------------------------------------
    // parseError:. Formats the message and hands it to parseErrorWithMessage; never returns.
    template <class... A>
    [[noreturn]] void parseError(const char* fmt, const A&... args) {
        KSRef<KSString> message = KSString::format(fmt, args...);
        parseErrorWithMessage(message.get());
        // an override that forgot to raise still must not let parsing go on
        KSException::raise(KSStr(KSParseErrorException), message);
    }
    // Logs "*** Parse error line %d for units: %@;", the message and "Next token is '%@'",
    // empties the unit stack and raises KSParseErrorException with the message. Overrides
    // must raise as well.
    [[noreturn]] virtual void parseErrorWithMessage(const KSString* message);

    // ---- tokenizer state -----------------------------------------------------------------
    // Reads the lookahead unless one is already waiting.
    void readLookahead() {
        if (!tokenBufferReady_) readToken();
    }
    void consumeToken() { tokenBufferReady_ = false; }
    TokenType tokenType() const { return static_cast<TokenType>(tokenType_); }
    char16_t tokenFirst() const { return tokenFirst_; }
    bool tokenBufferReady() const { return tokenBufferReady_; }
    bool tokenIsASCII() const { return tokenIsASCII_; }
    std::u16string_view tokenText() const { return {tokenBuffer_, tokenCount_}; }
    KSRange tokenRange() const { return tokenRange_; }
    unsigned inputLine() const { return inputLine_; }
    size_t inputPos() const { return inputPos_; }
    size_t inputLength() const { return inputLength_; }
    const KSDictionary* grammar() const { return grammar_.get(); }
    KSArray* parseStack() const { return parseStack_.get(); }
    // makeNewString: the text of the token buffer as a new string.
    KSRef<KSString> makeNewString() const;

    static void registerClass(KSClassBuilder<KSParser>& c);

protected:
    static KSRef<KSDictionary> parseGrammarWith(KSRef<KSParser> metaParser, const KSString* text);
    static void setCharacterSet(char16_t (&set)[6], const KSString* chars);

    KSRef<KSDictionary> grammar_;
    char16_t* input_ = nullptr;
    size_t inputLength_ = 0;
    size_t inputPos_ = 0;
    unsigned inputLine_ = 1;
    KSRange tokenRange_{0, 0};
    char16_t* tokenBuffer_ = nullptr;
    size_t tokenMax_ = 0;
    size_t tokenCount_ = 0;
    bool tokenBufferReady_ = false;
    bool tokenIsASCII_ = true;
    char16_t tokenFirst_ = 0;
    uint8_t tokenType_ = KSEndOfInputToken;
    KSRef<KSMutableArray> parseStack_;
    char16_t tokenStarters_[6] = {'_', '$', ':', '.', '/', 0};
    char16_t tokenFinishers_[6] = {'_', '$', ':', '.', '/', 0};

private:
    void readToken();
    void readQuotedString();
    void appendToken(char16_t c) {
        if (tokenCount_ == tokenMax_) growTokenBuffer();
        tokenBuffer_[tokenCount_++] = c;
        if (c > 127) tokenIsASCII_ = false;
    }
    void growTokenBuffer();
};

// The older grammar-driven property-list reader, kept for the strings-file form (pairs of
// key "=" value separated by ";", no braces). Its grammar has the units String, Array,
// Dictionary, Data and Object.
class KSPropertyListParser : public KSParser {
    KS_DECLARE_CLASS(KSPropertyListParser, KSParser)
public:
    KSPropertyListParser() = default;
    explicit KSPropertyListParser(const KSString* source);

    KSRef<KSArray> parseArray();
    KSRef<KSDictionary> parseDictionary();

    // None (after logging the parse error) when the text is not one value.
    static KSRef<KSObject> propertyListFromString(const KSString* text);
    // propertyListFromStringsFileFormat; none when the text does not parse.
    static KSRef<KSDictionary> propertyListFromStringsFileFormat(const KSString* text);
    static const KSDictionary* sharedGrammar();

    static void registerClass(KSClassBuilder<KSPropertyListParser>& c);
};
