// The engine in the order a parse uses it: character classes and leaves (the alternatives of a
// rule), set-up, the tokenizer (one token of lookahead, never given back), rules (a unit's
// alternatives tried in order), the generic parsing operations grammars name (strings,
// keywords, arrays, dictionaries, data), the meta-grammar that reads grammar text, errors, the
// operations registered so grammars can name them, and last the older property-list reader
// built on the same engine.

#include "foundation/KSParser.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Foundation.h"

// Each pairs with the KS_DECLARE_CLASS in its class body. The methods listed in each class's
// registerClass below are the ones that leaves and perform can send.
KS_DEFINE_CLASS(KSParserSyntaxLeaf)
KS_DEFINE_CLASS(KSParser)
KS_DEFINE_CLASS(KSPropertyListParser)

namespace {

// Character classes of the POSIX locale for 8-bit codes. Characters above 255 belong to none
// of them, like 128-255: they form tokens of their own ("other" kind) outside quoted strings.
inline bool isLetterOrDigit(char16_t c) {
    // Only ASCII letters and digits count, so accented letters and anything above 127 never start
    // or continue a word token.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// Space plus the codes from tab through carriage return (9 to 13), so line feed, vertical tab and
// form feed are white space; only a line feed advances the line count.
inline bool isSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Printable ASCII other than letters and digits (33 to 126). These become one-character monochar
// tokens unless the starter set makes them begin a word.
inline bool isPunctuation(char16_t c) { return c > ' ' && c < 127 && !isLetterOrDigit(c); }
// The set ends at its first zero, so a zero character never matches and an all-zero set accepts
// nothing.
inline bool inSet(const char16_t* set, char16_t c) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}
// Answers 0 to 15 for either case and -1 for anything else, so callers can stop or report; for
// example 'B' gives 11.
inline int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Octal escapes name a code of the default 8-bit set, ISO 8859-1: the code is the character.
static_assert(KSDefault8BitEncoding == KSISOLatin1StringEncoding);
// Three octal digits reach 511, and the mask keeps the low eight bits: \777 becomes 255 and \101
// becomes 65.
inline char16_t fromDefault8Bit(unsigned code) { return static_cast<char16_t>(code & 0xFF); }

// The leaf constructor rejects longer names before any selector lookup.
constexpr size_t KSMaxSelectorNameLength = 256;

}  // namespace

// ---- leaves -------------------------------------------------------------------------------

KSParserSyntaxLeaf::KSParserSyntaxLeaf(const KSString* name) {
    // The name is copied so a mutable string the caller changes later does not change the leaf. A
    // null name becomes an empty string, which is logged below.
    name_ = name ? ks_cast<KSString>(name->copy()) : KSString::string();
    std::u16string_view n = name_->view();
    // Only a name starting with a lower-case ASCII letter is taken as a method name. Any other,
    // such as "Object", keeps no selector and is parsed as a grammar unit of that name; an empty
    // name also lands here and is logged.
    if (n.empty() || !(n[0] >= 'a' && n[0] <= 'z')) {
        if (n.empty()) KSLog("*** Incorrect Native selector %@", name_);
        return;
    }
    if (n.size() > KSMaxSelectorNameLength) {
        KSLog("*** Incorrect Native selector %@", name_);
        return;
    }
    // Lookup does not register: the selector exists only if some class already registered a method
    // of this name. When none exists, the leaf falls back to parsing a unit of that name, which
    // raises "Unknown unit" unless the grammar has one.
    sel_ = KSSelectorLookup(name_->UTF8String());
    if (!sel_) KSLog("*** Unimplemented Native selector %@", name_);
}

KSRef<KSParserSyntaxLeaf> KSParserSyntaxLeaf::leafWithName(const KSString* name) {
    return KSMake<KSParserSyntaxLeaf>(name);
}

// A method leaf sends its message to the parser with no arguments and answers the result; none
// means this alternative did not match. A unit leaf recurses through parse, so it counts toward
// the nesting limit.
KSRef<KSObject> KSParserSyntaxLeaf::executeForParser(KSParser* parser) const {
    if (sel_) return parser->perform(sel_);
    return parser->parse(name_.get());
}

// A copy rebuilds the leaf from its name, so the selector is looked up again and any constructor
// log messages repeat.
KSRef<KSObject> KSParserSyntaxLeaf::copy() const { return KSMake<KSParserSyntaxLeaf>(name_.get()); }

KSRef<KSString> KSParserSyntaxLeaf::description() const { return KSString::format("Unit <%@>", name_); }

void KSParserSyntaxLeaf::registerClass(KSClassBuilder<KSParserSyntaxLeaf>& c) {
    c.classMethod("leafWithName:", &KSParserSyntaxLeaf::leafWithName);
    c.method("executeForParser:", &KSParserSyntaxLeaf::executeForParser);
    // Registered as a lambda answering the leaf's stored name.
    c.method("name", +[](const KSParserSyntaxLeaf* l) { return l->name(); });
}

// ---- set-up -------------------------------------------------------------------------------

KSParser::KSParser(const KSDictionary* grammar, const KSString* source) {
    // All state is set by the same routine that "initWithGrammar:fromString:" runs, so a parser
    // can later be pointed at another grammar and text, as parseGrammarWith does.
    KSParser::initWithGrammarFromString(grammar, source);
}

KSParser::~KSParser() {
    delete[] input_;
    delete[] tokenBuffer_;
}

void KSParser::initWithGrammarFromString(const KSDictionary* grammar, const KSString* source) {
    // copy() gives an immutable snapshot, so later edits to a mutable grammar do not reach this
    // parser. With a null grammar, every parse raises "Unknown unit".
    grammar_ = grammar ? ks_cast<KSDictionary>(grammar->copy()) : KSDictionary::dictionary();
    std::u16string_view text = source ? source->view() : std::u16string_view();
    // A character of code 0 ends the input wherever it stands.
    if (size_t nul = text.find(u'\0'); nul != text.npos) text = text.substr(0, nul);
    delete[] input_;
    input_ = new char16_t[text.size() + 1];
    std::memcpy(input_, text.data(), text.size() * sizeof(char16_t));
    input_[text.size()] = 0;
    inputLength_ = text.size();
    inputPos_ = 0;
    inputLine_ = 1;
    // The tokenizer starts as "no token read yet": end-of-input type and no buffered text.
    // tokenBufferReady_ is false, so an error before the first token reports an empty next token.
    tokenRange_ = KSRange{0, 0};
    tokenCount_ = 0;
    tokenBufferReady_ = false;
    tokenIsASCII_ = true;
    tokenFirst_ = 0;
    tokenType_ = KSEndOfInputToken;
    // Lists the units being parsed, innermost last; it feeds both the depth limit and the error
    // log.
    parseStack_ = KSMutableArray::array();
    // With these default starters and finishers, words may begin and continue with the five
    // characters, so "a.b:c" or "/usr/lib" reads as one word token.
    static const char16_t defaults[6] = {'_', '$', ':', '.', '/', 0};
    std::memcpy(tokenStarters_, defaults, sizeof defaults);
    std::memcpy(tokenFinishers_, defaults, sizeof defaults);
}

void KSParser::setCharacterSet(char16_t (&set)[6], const KSString* chars) {
    std::u16string_view v = chars ? chars->view() : std::u16string_view();
    // At most four characters are accepted; a larger set raises KSParseErrorException. The slots
    // after the given characters are zeroed, so a null or empty string leaves an empty set in
    // which only letters and digits start or continue words.
    if (v.size() > 4) KSException::raise(KSParseErrorException, "starter set too large");
    size_t i = 0;
    for (; i < v.size(); ++i) set[i] = v[i];
    for (; i < 6; ++i) set[i] = 0;
}

void KSParser::setTokenStarters(const KSString* chars) { setCharacterSet(tokenStarters_, chars); }
void KSParser::setTokenFinishers(const KSString* chars) { setCharacterSet(tokenFinishers_, chars); }

// ---- tokenizer ----------------------------------------------------------------------------

void KSParser::growTokenBuffer() {
    // Capacity grows 0, 1, 3, 7, 15 and so on; only the tokenCount_ characters already appended
    // are copied.
    size_t max = tokenMax_ * 2 + 1;
    auto* grown = new char16_t[max];
    if (tokenCount_) std::memcpy(grown, tokenBuffer_, tokenCount_ * sizeof(char16_t));
    delete[] tokenBuffer_;
    tokenBuffer_ = grown;
    tokenMax_ = max;
}

// Reads a token in two stages: skip white space and both comment forms, then classify by the first
// remaining character. tokenRange_ records where the token sits in the input, including the quotes
// of a quoted string.
void KSParser::readToken() {
    // White space and comments.
    while (inputPos_ < inputLength_) {
        char16_t c = input_[inputPos_];
        if (isSpace(c)) {
            if (c == '\n') ++inputLine_;
            ++inputPos_;
        } else if (c == '/' && input_[inputPos_ + 1] == '/') {
            // the line feed that ends it is read as white space next round
            inputPos_ += 2;
            while (inputPos_ < inputLength_ && input_[inputPos_] != '\n') ++inputPos_;
        } else if (c == '/' && input_[inputPos_ + 1] == '*') {
            // An unterminated block comment runs to the end of the input without an error; line
            // feeds inside it still count.
            inputPos_ += 2;
            while (inputPos_ < inputLength_) {
                char16_t d = input_[inputPos_];
                if (d == '*' && input_[inputPos_ + 1] == '/') {
                    inputPos_ += 2;
                    break;
                }
                if (d == '\n') ++inputLine_;
                ++inputPos_;
            }
        } else {
            break;
        }
    }
    tokenBufferReady_ = true;
    if (inputPos_ >= inputLength_) {
        // the buffer keeps the previous token's text
        tokenFirst_ = 0;
        tokenType_ = KSEndOfInputToken;
        return;
    }
    char16_t c = input_[inputPos_];
    tokenFirst_ = c;
    tokenCount_ = 0;
    tokenIsASCII_ = true;
    tokenRange_.location = inputPos_;
    // A double quote always starts a quoted string, whatever the starter set says.
    if (c == '"') {
        readQuotedString();
    } else {
        appendToken(c);
        ++inputPos_;
        // A letter, digit or starter begins a word, which then takes letters, digits and
        // finishers; any other character is a token by itself. With the defaults, "-12" gives the
        // monochar '-' followed by the word "12".
        if (!isLetterOrDigit(c) && !inSet(tokenStarters_, c)) {
            // Control characters, code 127 and everything above come out as "other" tokens, which
            // no monochar test matches.
            tokenType_ = isPunctuation(c) ? KSMonocharToken : KSOtherToken;
        } else {
            tokenType_ = KSWordToken;
            while (inputPos_ < inputLength_) {
                char16_t d = input_[inputPos_];
                if (!isLetterOrDigit(d) && !inSet(tokenFinishers_, d)) break;
                appendToken(d);
                ++inputPos_;
            }
        }
    }
    tokenRange_.length = inputPos_ - tokenRange_.location;
}

void KSParser::readQuotedString() {
    // The opening quote is skipped, and the closing quote is consumed but not stored; the buffer
    // holds only the decoded characters.
    tokenType_ = KSQuotedStringToken;
    ++inputPos_;
    for (;;) {
        // Running out of input inside the string, or right after a backslash, is a parse error.
        if (inputPos_ >= inputLength_) parseError("Unterminated string constant");
        char16_t c = input_[inputPos_++];
        if (c == '"') break;
        // A raw line feed inside the string is kept and counted as a line.
        if (c == '\n') ++inputLine_;
        if (c == '\\') {
            if (inputPos_ >= inputLength_) parseError("Unterminated string constant");
            c = input_[inputPos_++];
            switch (c) {
            // C-style letters map to their control codes: \a 7, \b 8, \f 12, \n 10, \r 13, \t 9,
            // \v 11.
            case 'a': c = 7; break;
            case 'b': c = 8; break;
            case 'f': c = 12; break;
            case 'n': c = 10; break;
            case 'r': c = 13; break;
            case 't': c = 9; break;
            case 'v': c = 11; break;
            // A backslash before a line feed keeps the line feed itself and counts the line.
            case '\n': ++inputLine_; break;
            case 'U': {
                // Takes up to four hex digits and stops early at a non-hex character. "\U41" gives
                // 'A', "\U00e9x" gives code 0xE9 then 'x', and \U with no digits gives a character
                // of code 0.
                unsigned code = 0;
                for (int i = 0; i < 4 && inputPos_ < inputLength_; ++i) {
                    int h = hexDigit(input_[inputPos_]);
                    if (h < 0) break;
                    code = code << 4 | static_cast<unsigned>(h);
                    ++inputPos_;
                }
                c = static_cast<char16_t>(code);
                break;
            }
            default:
                // One to three octal digits name a code of the default 8-bit set. Any other
                // escaped character, including a quote or a backslash, stands for itself.
                if (c >= '0' && c <= '7') {
                    unsigned code = c - '0';
                    for (int i = 1; i < 3 && inputPos_ < inputLength_ && input_[inputPos_] >= '0' &&
                                    input_[inputPos_] <= '7';
                         ++i)
                        code = code << 3 | (input_[inputPos_++] - '0');
                    c = fromDefault8Bit(code);
                }
                break;
            }
        }
        appendToken(c);
    }
}

KSRef<KSString> KSParser::makeNewString() const {
    // Before the first token the buffer is null and the result is empty. At end of input it still
    // holds the previous token's text.
    return KSMake<KSString>(std::u16string(tokenBuffer_ ? tokenBuffer_ : u"", tokenCount_));
}

// ---- rules --------------------------------------------------------------------------------

KSRef<KSObject> KSParser::executeRule(const KSObject* rule) {
    // A leaf runs directly. An array lists alternatives tried in order, and the first non-none
    // result wins. Tokens a failing alternative consumed stay consumed, so alternatives should
    // fail on their first token. Any other object answers none.
    if (auto* leaf = ks_cast<const KSParserSyntaxLeaf>(rule)) return leaf->executeForParser(this);
    if (auto* alternatives = ks_cast<const KSArray>(rule)) {
        for (const auto& alt : *alternatives)
            if (KSRef<KSObject> r = executeRule(alt.get())) return r;
        return nullptr;
    }
    return nullptr;
}

KSRef<KSObject> KSParser::parse(const KSString* unit) {
    // The unit must be a key of the grammar; a missing unit is a parse error, never none.
    KSObject* rule = grammar_ ? grammar_->objectForKey(unit) : nullptr;
    if (!rule) parseError("Unknown unit %@", unit);
    // Texts come from outside (templates, declarations, scripts): nesting is bounded so that a
    // deep one is a syntax error rather than a stack overflow.
    if (parseStack_->count() >= KSParserMaxUnitDepth) parseError("%@ nested too deeply", unit);
    // The unit stays on the stack only while its rule runs. When an error is raised, it is not
    // popped here; parseErrorWithMessage empties the whole stack instead.
    parseStack_->addObject(KSRef<KSObject>::retain(const_cast<KSString*>(unit)));
    KSRef<KSObject> result = executeRule(rule);
    parseStack_->removeLastObject();
    return result;
}

KSRef<KSObject> KSParser::expect(const KSString* unit) {
    KSRef<KSObject> result = parse(unit);
    if (!result) {
        // The unit is pushed once more so the error log lists the unit that was expected as well
        // as the ones enclosing it.
        parseStack_->addObject(KSRef<KSObject>::retain(const_cast<KSString*>(unit)));
        parseError("%@ expected", unit);
    }
    return result;
}

void KSParser::expectEndOfInput() {
    // Called after the root value, so any trailing text other than white space and comments is an
    // error.
    readLookahead();
    if (tokenType_ != KSEndOfInputToken) parseError("End of input expected");
}

// ---- generic parsing operations -----------------------------------------------------------

KSRef<KSString> KSParser::parseToken() {
    readLookahead();
    if (tokenType_ != KSWordToken) return nullptr;
    consumeToken();
    return makeNewString();
}

// Unlike parseToken, the word stays the lookahead, so the next read sees it again.
KSRef<KSString> KSParser::peekToken() {
    readLookahead();
    if (tokenType_ != KSWordToken) return nullptr;
    return makeNewString();
}

KSRef<KSString> KSParser::parseQuotedString() {
    readLookahead();
    if (tokenType_ != KSQuotedStringToken) return nullptr;
    consumeToken();
    return makeNewString();
}

// Accepts a bare word or a quoted string; abc and "abc" give equal strings.
KSRef<KSString> KSParser::parseString() {
    if (auto s = parseToken()) return s;
    return parseQuotedString();
}

KSRef<KSString> KSParser::parseKeyword(std::u16string_view keyword) {
    readLookahead();
    // The whole word must match, and quoted strings never match. A new string of the keyword is
    // answered, not the token text.
    if (tokenType_ != KSWordToken || tokenText() != keyword) return nullptr;
    consumeToken();
    return KSStr(keyword);
}

KSRef<KSString> KSParser::parseKeyword(const KSString* keyword) {
    return keyword ? parseKeyword(keyword->view()) : nullptr;
}

bool KSParser::parseMonochar(char16_t c) {
    readLookahead();
    // Matches only a one-character punctuation token; a starter character that was read as a word
    // does not match.
    if (tokenType_ != KSMonocharToken || tokenFirst_ != c) return false;
    consumeToken();
    return true;
}

void KSParser::expectMonochar(char16_t c) {
    if (!parseMonochar(c)) parseError("%c expected", static_cast<int>(c));
}

// Takes any token (quoted, word, monochar or other) and answers none only at end of input.
KSRef<KSString> KSParser::parseAny() {
    readLookahead();
    if (tokenType_ == KSEndOfInputToken) return nullptr;
    consumeToken();
    return makeNewString();
}

// Reads "key = value" pairs separated by ';'. The loop ends when no key parses, which allows an
// empty suite and a trailing ';', or when '}' follows a value; that brace is left for the caller.
// Grammar text has no closing brace, so every rule there needs its ';': "A = x; B = y;" reads two
// rules, while a last rule without ';' raises "; expected" at end of input.
KSRef<KSMutableDictionary> KSParser::parseSuiteOfPairsKeyValue(const KSString* keyUnit, const KSString* valueUnit) {
    auto dict = KSMutableDictionary::dictionary();
    for (;;) {
        KSRef<KSObject> key = parse(keyUnit);
        if (!key) break;
        expectMonochar('=');
        KSRef<KSObject> value = expect(valueUnit);
        dict->setObjectForKey(std::move(value), key.get());
        readLookahead();
        if (tokenType_ == KSMonocharToken && tokenFirst_ == '}') break;
        expectMonochar(';');
    }
    return dict;
}

KSRef<KSDictionary> KSParser::parseDictionaryOfKeyValue(const KSString* keyUnit, const KSString* valueUnit) {
    // Without an opening brace it answers none without consuming anything, so the rule's next
    // alternative can run. "{}" gives an empty dictionary and "{a = b;}" gives one pair.
    if (!parseMonochar('{')) return nullptr;
    if (parseMonochar('}')) return KSDictionary::dictionary();
    KSRef<KSDictionary> dict = parseSuiteOfPairsKeyValue(keyUnit, valueUnit);
    expectMonochar('}');
    return dict;
}

KSRef<KSMutableDictionary> KSParser::parseDictionaryBracketLess() {
    // The unit names are made once and kept for the program. The parser's grammar must define both
    // "String" and "Object".
    static KSString* const stringUnit = KSStr("String").leak();
    static KSString* const objectUnit = KSStr("Object").leak();
    auto dict = KSMutableDictionary::dictionary();
    for (;;) {
        KSRef<KSObject> key = parse(stringUnit);
        if (!key) break;
        // A key with no "=" maps to itself, so "a = b; c;" gives a to b and c to c. The loop stops
        // at the first pair not followed by ';' and leaves any further text to the caller.
        KSRef<KSObject> value = parseMonochar('=') ? expect(objectUnit) : key;
        dict->setObjectForKey(std::move(value), key.get());
        if (!parseMonochar(';')) break;
    }
    return dict;
}

// The caller has already consumed the opening character. A trailing separator before the closing
// one is allowed: "a, b,)" gives two items and ")" gives none, while ",)" raises because an item
// must come first.
KSRef<KSArray> KSParser::parseSuiteOfSeparatorButoir(const KSString* itemUnit, char16_t separator, char16_t closing) {
    auto array = KSMutableArray::array();
    if (parseMonochar(closing)) return array;
    array->addObject(expect(itemUnit));
    for (;;) {
        if (!parseMonochar(separator)) {
            expectMonochar(closing);
            return array;
        }
        if (parseMonochar(closing)) return array;
        array->addObject(expect(itemUnit));
    }
}

// Answers none without consuming when the opening character is absent, so it can serve as one
// alternative among others.
KSRef<KSArray> KSParser::parseArrayOf(const KSString* itemUnit, char16_t opening, char16_t separator,
                                      char16_t closing) {
    if (!parseMonochar(opening)) return nullptr;
    return parseSuiteOfSeparatorButoir(itemUnit, separator, closing);
}

// The parenthesised, comma-separated form, as in "(a, b)".
KSRef<KSArray> KSParser::parseArrayOf(const KSString* itemUnit) { return parseArrayOf(itemUnit, '(', ',', ')'); }

// Reads "<", then word tokens of hex digits (two per byte), then ">": "<0fa1 B2>" gives the bytes
// 0x0F, 0xA1, 0xB2. Each word needs an even number of digits. A word holding other characters,
// such as a starter, raises "Incorrect hex digit".
KSRef<KSData> KSParser::parseData() {
    if (!parseMonochar('<')) return nullptr;
    std::string bytes;
    for (;;) {
        readLookahead();
        if (tokenType_ != KSWordToken) break;
        if (tokenCount_ % 2)
            parseError("Data representation should always contain an even number of hex digits: '%@'", makeNewString());
        for (size_t i = 0; i < tokenCount_; i += 2) {
            int high = hexDigit(tokenBuffer_[i]);
            if (high < 0) parseError("Incorrect hex digit: %c", static_cast<int>(tokenBuffer_[i]));
            int low = hexDigit(tokenBuffer_[i + 1]);
            if (low < 0) parseError("Incorrect hex digit: %c", static_cast<int>(tokenBuffer_[i + 1]));
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
        consumeToken();
    }
    expectMonochar('>');
    return KSMake<KSData>(std::move(bytes));
}

// ---- meta-grammar -------------------------------------------------------------------------

KSRef<KSArray> KSParser::parseMetaRuleBody() {
    // A rule body is one or more leaf names separated by '|'. The result is always an array, even
    // for a single leaf, so executeRule treats it as alternatives.
    auto leaves = KSMutableArray::array();
    leaves->addObject(parseMetaSyntaxLeaf());
    while (parseMonochar('|')) leaves->addObject(parseMetaSyntaxLeaf());
    return leaves;
}

KSRef<KSParserSyntaxLeaf> KSParser::parseMetaSyntaxLeaf() {
    // Only a word can name a method or a unit; a quoted string or punctuation here is a meta
    // syntax error.
    KSRef<KSString> name = parseToken();
    if (!name) parseError("Meta syntax error: method expected");
    return KSParserSyntaxLeaf::leafWithName(name.get());
}

KSRef<KSDictionary> KSParser::parseGrammarWith(KSRef<KSParser> metaParser, const KSString* text) {
    // Token = parseToken; MetaRuleBody = parseMetaRuleBody (single leaves, not arrays)
    static KSDictionary* const metaGrammar = [] {
        // staticClass() is called first so that KSParser and the methods it registers exist before
        // the leaves look up "parseToken" and "parseMetaRuleBody"; a leaf without its selector
        // would fall back to parsing a unit.
        KSParser::staticClass();
        auto g = KSMutableDictionary::dictionary();
        g->setObjectForKey(KSParserSyntaxLeaf::leafWithName(KSStr("parseToken").get()), "Token");
        g->setObjectForKey(KSParserSyntaxLeaf::leafWithName(KSStr("parseMetaRuleBody").get()), "MetaRuleBody");
        // The immutable copy is leaked so it lives for the program and is shared by every grammar
        // read.
        KSRef<KSObject> frozen = g->copy();
        return static_cast<KSDictionary*>(frozen.leak());
    }();
    static KSString* const tokenUnit = KSStr("Token").leak();
    static KSString* const bodyUnit = KSStr("MetaRuleBody").leak();
    // The meta-parser is reset with this fixed grammar and the text. The leaves in the result look
    // their selectors up now, so a lowercase name with no registered method becomes a unit leaf.
    metaParser->initWithGrammarFromString(metaGrammar, text);
    // Rule names are read as Token and bodies as MetaRuleBody, so each entry maps a name to an
    // array of leaves.
    KSRef<KSDictionary> rules = metaParser->parseSuiteOfPairsKeyValue(tokenUnit, bodyUnit);
    metaParser->expectEndOfInput();
    return rules;
}

KSRef<KSDictionary> KSParser::parseGrammarFrom(const KSString* text) {
    // A fresh plain parser reads the text. The resulting grammar suits any parser whose class
    // registers the methods it names.
    return parseGrammarWith(KSMake<KSParser>(), text);
}

// ---- errors -------------------------------------------------------------------------------

void KSParser::parseErrorWithMessage(const KSString* message) {
    // Logs the line, the unit stack, the message and the current token text, then clears the stack
    // so a later parse with this parser starts at depth zero. The error leaves as a KSException
    // named KSParseErrorException, which the property-list readers catch.
    KSLog("*** Parse error line %d for units: %@;", inputLine_, parseStack_);
    KSLog("%@", message);
    KSLog("Next token is '%@'", tokenBufferReady_ ? makeNewString() : KSString::string());
    parseStack_->removeAllObjects();
    throw KSException(KSStr(KSParseErrorException), KSRef<KSString>::retain(const_cast<KSString*>(message)));
}

// ---- reflection ---------------------------------------------------------------------------

void KSParser::registerClass(KSClassBuilder<KSParser>& c) {
    using P = KSParser;
    c.classMethod("parseGrammarFrom:", &P::parseGrammarFrom);
    c.method("initWithGrammar:fromString:", &P::initWithGrammarFromString);
    c.method("setTokenStarters:", &P::setTokenStarters);
    c.method("setTokenFinishers:", &P::setTokenFinishers);
    // The casts pick one overload each. Methods taking char16_t go through lambdas taking unsigned
    // short, so dynamic callers pass character codes as numbers.
    c.method("parse:", static_cast<KSRef<KSObject> (P::*)(const KSString*)>(&P::parse));
    c.method("expect:", static_cast<KSRef<KSObject> (P::*)(const KSString*)>(&P::expect));
    c.method("expectEndOfInput", &P::expectEndOfInput);
    c.method("parseToken", &P::parseToken);
    c.method("peekToken", &P::peekToken);
    c.method("parseQuotedString", &P::parseQuotedString);
    c.method("parseString", &P::parseString);
    c.method("parseKeyword:", static_cast<KSRef<KSString> (P::*)(const KSString*)>(&P::parseKeyword));
    c.method("parseMonochar:", +[](P* p, unsigned short ch) { return p->parseMonochar(ch); });
    c.method("expectMonochar:", +[](P* p, unsigned short ch) { p->expectMonochar(ch); });
    c.method("parseAny", &P::parseAny);
    c.method("parseSuiteOfPairsKey:value:", &P::parseSuiteOfPairsKeyValue);
    c.method("parseDictionaryOfKey:value:", &P::parseDictionaryOfKeyValue);
    c.method("parseDictionaryBracketLess", &P::parseDictionaryBracketLess);
    c.method("parseSuiteOf:separator:butoir:",
             +[](P* p, const KSString* item, unsigned short sep, unsigned short close) {
                 return p->parseSuiteOfSeparatorButoir(item, sep, close);
             });
    c.method("parseArrayOf::::",
             +[](P* p, const KSString* item, unsigned short open, unsigned short sep, unsigned short close) {
                 return p->parseArrayOf(item, open, sep, close);
             });
    c.method("parseArrayOf:", static_cast<KSRef<KSArray> (P::*)(const KSString*)>(&P::parseArrayOf));
    c.method("parseData", &P::parseData);
    // Takes a message that is already formatted.
    c.method("parseError:", +[](P* p, const KSString* message) { p->parseErrorWithMessage(message); });
    c.method("parseMetaRuleBody", &P::parseMetaRuleBody);
    c.method("parseMetaSyntaxLeaf", &P::parseMetaSyntaxLeaf);
    c.method("makeNewString", &P::makeNewString);
}

// ---- the older property-list reader -------------------------------------------------------

namespace {
// Object tries its alternatives in order. Each begins with a different token ('(', '{', '<', or a
// word or quoted string) and answers none without consuming on any other, so a failed alternative
// leaves the next one intact. Each rule ends with ';', as the grammar reader requires.
constexpr std::string_view kPropertyListGrammar =
    "String = parseString;\n"
    "Array = parseArray;\n"
    "Dictionary = parseDictionary;\n"
    "Data = parseData;\n"
    "Object = Array | Dictionary | Data | String;\n";
}

const KSDictionary* KSPropertyListParser::sharedGrammar() {
    static KSDictionary* grammar = [] {
        // Calling staticClass() first registers parseArray and parseDictionary, so those leaves
        // find their selectors when the text is read. The immutable copy is leaked and shared by
        // every instance.
        KSPropertyListParser::staticClass();
        KSRef<KSObject> g = parseGrammarFromAs<KSPropertyListParser>(KSStr(kPropertyListGrammar).get())->copy();
        return static_cast<KSDictionary*>(g.leak());
    }();
    return grammar;
}

KSPropertyListParser::KSPropertyListParser(const KSString* source) {
    // Every instance shares the one grammar; only the text differs.
    KSParser::initWithGrammarFromString(sharedGrammar(), source);
}

KSRef<KSArray> KSPropertyListParser::parseArray() {
    // Items may be any Object, so arrays nest: "(a, (b), {c = d;})".
    static KSString* const objectUnit = KSStr("Object").leak();
    return parseArrayOf(objectUnit);
}

KSRef<KSDictionary> KSPropertyListParser::parseDictionary() {
    static KSString* const stringUnit = KSStr("String").leak();
    static KSString* const objectUnit = KSStr("Object").leak();
    return parseDictionaryOfKeyValue(stringUnit, objectUnit);
}

// Reads one Object and requires nothing after it. A parse error answers none, and any other
// exception passes through. For example, "(a, {b = c;})" gives an array of "a" and a dictionary
// mapping b to c.
KSRef<KSObject> KSPropertyListParser::propertyListFromString(const KSString* text) {
    try {
        auto parser = KSMake<KSPropertyListParser>(text);
        KSRef<KSObject> root = parser->expect("Object");
        parser->expectEndOfInput();
        return root;
    } catch (const KSException& e) {
        if (!e.hasName(KSParseErrorException)) throw;
        return nullptr;
    }
}

// Reads the strings-file form: top-level "key = value;" pairs with no braces. A parse error
// answers none.
KSRef<KSDictionary> KSPropertyListParser::propertyListFromStringsFileFormat(const KSString* text) {
    try {
        auto parser = KSMake<KSPropertyListParser>(text);
        KSRef<KSDictionary> dict = parser->parseDictionaryBracketLess();
        parser->expectEndOfInput();
        return dict;
    } catch (const KSException& e) {
        if (!e.hasName(KSParseErrorException)) throw;
        return nullptr;
    }
}

void KSPropertyListParser::registerClass(KSClassBuilder<KSPropertyListParser>& c) {
    // Registering these lets the grammar's parseArray and parseDictionary leaves resolve to
    // selectors.
    c.method("parseArray", &KSPropertyListParser::parseArray);
    c.method("parseDictionary", &KSPropertyListParser::parseDictionary);
    c.classMethod("propertyListFromStringsFileFormat:", &KSPropertyListParser::propertyListFromStringsFileFormat);
}
