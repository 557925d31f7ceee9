#pragma once
// Turns the text of a script into a scripted component controller: its variable
// declarations and its actions, each a tree of statement and expression nodes. Every
// variable used is checked for declaration here, so evaluation never meets an unknown name.
//
// The engine never gives back a consumed token, so two pieces of look-behind state travel
// between the alternatives of the grammar: the pending name (a word consumed by an
// alternative that then gave up) and the cached operator (a single "+" or "-" consumed while
// looking for "++" or "--"). Much of the language's surface follows from how these are used.

#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Parsing/PVParser.h"

class PVPlumeNode;

class PVPlumeParser : public PVParser {
    KS_DECLARE_CLASS(PVPlumeParser, PVParser)
public:
    PVPlumeParser() = default;
    explicit PVPlumeParser(const KSString* text);
    static void registerClass(KSClassBuilder<PVPlumeParser>& c);

    // None for no text; a parse error raises KSParseErrorException whose whole message is
    // the rendered error stack.
    static KSRef<PVPlumeComponentController> scriptedObjectWithString(const KSString* text);
    // None for an unreadable file.
    static KSRef<PVPlumeComponentController> scriptedObjectWithContentsOfFile(const std::string& path);

    // The grammar, unit by unit, in the order its alternatives are tried.
    static const char* grammarText();

    KSDictionary* instanceVariables() const { return instanceVariables_.get(); }
    void setInstanceVariables(const KSArray* declarations);
    void addInstanceVariables(const KSArray* declarations);
    void setCurrentArguments(const KSArray* names);
    void setVarName(KSRef<KSString> name) { varName_ = std::move(name); }
    void setCashedOperator(KSRef<KSString> op) { cashedOperator_ = std::move(op); }
    bool isDeclared(const KSString* name) const;

    // The parsing operations the grammar names; each gives a node or none.
    KSRef<KSObject> parseScript();
    KSRef<KSObject> parseMethod();
    KSRef<KSObject> parseProcedure();
    KSRef<KSArray> parseActionDeclarations();
    KSRef<KSArray> parseActionStatements();
    KSRef<KSArray> parseArrayOfDeclarations(bool insideAction);
    KSRef<KSArray> parseArrayOfStatements();
    KSRef<KSObject> parseAlternative();
    KSRef<KSObject> parseWhileLoop();
    KSRef<KSObject> parseForLoop();
    KSRef<KSObject> parseReturn();
    KSRef<KSObject> parseBreak();
    KSRef<KSObject> parseContinue();
    KSRef<KSObject> parseNil();
    KSRef<KSObject> parseAssignment();
    KSRef<KSObject> parseImplicitAssignment();
    KSRef<KSObject> parseExpression();
    KSRef<KSObject> parseExpressionUntilOperatorWithPriority(KSRef<KSString>* op, int priority);
    KSRef<KSObject> parseExpressionWithPrefixOperator(const KSString* op);
    KSRef<KSObject> parseImplicitOperation();
    KSRef<KSString> parseOperator();
    KSRef<KSString> parseMonoOperator(const KSString* op);
    KSRef<KSObject> parseNativeExpression();
    KSRef<KSObject> parseActionCall();
    KSRef<KSObject> parseNumber();
    KSRef<KSObject> parseClassRef();
    KSRef<KSObject> parseVariableRef();
    KSRef<KSObject> parsePL();
    KSRef<KSObject> parseCondition();
    KSRef<KSObject> parseAtomicCondition();
    void absorbClosingParenthesesWithCondition(std::u16string& stack, KSRef<PVPlumeNode>& condition);
    KSRef<KSObject> parseArray();
    KSRef<KSObject> parseDictionary();
    KSRef<KSObject> parseStringOrNumberObject();

    // Bounds on how deeply a script may nest: parser recursion and the depth of the trees it
    // builds. Real scripts stay far below both.
    static constexpr int kMaximumNesting = 100;
    static constexpr unsigned kMaximumTreeDepth = 400;

private:
    struct NestingGuard;
    bool nextIsMonochar(char16_t c);
    KSRef<KSString> pendingOrWord();
    // One string object per distinct name, so that variable storage finds names by identity.
    KSRef<KSString> intern(KSRef<KSString> name);
    KSRef<KSString> word() { return intern(parseToken()); }
    KSRef<KSArray> parseBody();
    KSRef<KSString> parseTypeWord();
    template <class T>
    KSRef<T> bounded(KSRef<T> node);
    [[noreturn]] void undeclared(const KSString* name);

    KSRef<KSString> varName_;
    KSRef<KSMutableDictionary> instanceVariables_ = KSMutableDictionary::dictionary();
    KSRef<KSMutableDictionary> localDeclarations_ = KSMutableDictionary::dictionary();
    KSRef<KSMutableDictionary> currentArguments_ = KSMutableDictionary::dictionary();
    bool currentActionIsMethod_ = false;
    bool plMarker_ = false;
    KSRef<KSString> cashedOperator_;
    int nesting_ = 0;
    KSRef<KSMutableDictionary> names_ = KSMutableDictionary::dictionary();
};
