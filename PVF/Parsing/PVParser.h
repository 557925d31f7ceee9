#pragma once
// The framework's parser base: the engine of KSParser with the framework's token character
// sets and an error stack in place of logging.
//
// Word tokens may begin with a letter, a digit, "_" or "/" and continue with letters, digits,
// "_", "/", "$" or "." (so "3.14", "a.b" and "a/b" are single words, while ":", "$" and a
// leading "." are monochars).
//
// Errors: every syntax error raises KSParseErrorException with the fixed message
// "parsing error" and logs nothing. A subclass that detects an error pushes its own context
// message with pushError before raising (or before letting a parse fail); the top-level caller
// catches the exception and renders the stack with logError, newest message first:
//     try { p->parse("Declarations"); p->expectEndOfInput(); }
//     catch (const KSException&) { KSException::raise(KSParseErrorException, "%@", p->logError()); }

#include "foundation/KSParser.h"

class PVParser : public KSParser {
    KS_DECLARE_CLASS(PVParser, KSParser)
public:
    PVParser() = default;
    PVParser(const KSDictionary* grammar, const KSString* source);

    // The base initialisation, then starters "_/", finishers "_/$." and an empty error stack.
    void initWithGrammarFromString(const KSDictionary* grammar, const KSString* source) override;

    // Ignores the message: empties the unit stack and raises "parsing error".
    [[noreturn]] void parseErrorWithMessage(const KSString* message) override;

    // Pushes a context message (newest last).
    void pushError(const KSString* message);
    template <class... A>
    void pushErrorFormat(const char* fmt, const A&... args) {
        pushError(KSString::format(fmt, args...).get());
    }
    KSMutableArray* errorStack() const { return errorStack_.get(); }

    // The messages newest first, one per line, then "Line #: %d" and "Next token: '%@'"; the
    // stack is emptied.
    KSRef<KSString> logError();

    // Digits with at most one decimal point, which may lead ("12", "1.5", ".5", "7.", ".");
    // no signs or exponents; the empty string is no number.
    bool isNumber(const KSString* string) const;

    static void registerClass(KSClassBuilder<PVParser>& c);

private:
    KSRef<KSMutableArray> errorStack_ = KSMutableArray::array();
};
