/*
 * Builds the framework parser on KSParser. Initialisation sets the token character sets and a
 * fresh error stack. Every syntax error empties the parse stack and raises. pushError collects
 * context messages, which logError renders and then clears. isNumber tests for a plain decimal
 * string.
 */
#include "PVF/Parsing/PVParser.h"

#include <algorithm>
#include <iterator>

#include "foundation/Foundation.h"

KS_DEFINE_CLASS(PVParser)

PVParser::PVParser(const KSDictionary* grammar, const KSString* source) {
    PVParser::initWithGrammarFromString(grammar, source);
}

void PVParser::initWithGrammarFromString(const KSDictionary* grammar, const KSString* source) {
    KSParser::initWithGrammarFromString(grammar, source);
    // Six entries each, zero padded; std::copy writes all six, so tokenStarters_ and
    // tokenFinishers_ must hold at least six characters.
    static const char16_t starters[6] = {'_', '/', 0, 0, 0, 0};
    static const char16_t finishers[6] = {'_', '/', '$', '.', 0, 0};
    std::copy(std::begin(starters), std::end(starters), tokenStarters_);
    std::copy(std::begin(finishers), std::end(finishers), tokenFinishers_);
    errorStack_ = KSMutableArray::array();
}

void PVParser::parseErrorWithMessage(const KSString*) {
    parseStack_->removeAllObjects();
    KSException::raise(KSParseErrorException, "parsing error");
}

void PVParser::pushError(const KSString* message) {
    if (message) errorStack_->addObject(KSRef<KSObject>::retain(const_cast<KSString*>(message)));
}

KSRef<KSString> PVParser::logError() {
    auto out = KSMutableString::string();
    const auto& messages = errorStack_->objects();
    // pushError appends, so walking in reverse puts the newest message first.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) out->appendFormat("%@\n", *it);
    out->appendFormat("Line #: %d\n", inputLine_);
    out->appendFormat("Next token: '%@'\n", tokenBufferReady_ ? makeNewString() : KSString::string());
    errorStack_->removeAllObjects();
    return out;
}

bool PVParser::isNumber(const KSString* string) const {
    if (!string || string->length() == 0) return false;
    bool point = false;
    for (char16_t c : string->view()) {
        // A second '.' is checked as a digit and fails, so "1.2.3" is no number while "." alone is
        // one.
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            return false;
    }
    return true;
}

void PVParser::registerClass(KSClassBuilder<PVParser>& c) {
    c.method("logError", &PVParser::logError);
    c.method("isNumber:", &PVParser::isNumber);
    c.method("errorStack", +[](const PVParser* p) { return KSRef<KSMutableArray>::retain(p->errorStack()); });
}
