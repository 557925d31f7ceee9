// The grammar text (grammarText) and the parsing operations it names (registerClass) come first;
// the parse functions follow it unit by unit, in the same order: set-up and entry points, the
// script with its actions and declarations, statements, expressions, conditions, and the
// property-list literals after "@". Each parse function opens with the rule it implements; the
// helpers at the top (reserved words, operator priorities) are what several rules share.

#include "PVF/Plume/PVPlumeParser.h"

#include <climits>
#include <cstdlib>

#include "foundation/KSException.h"
#include "foundation/KSNumber.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVNativeExpression.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeMessages.h"
#include "PVF/Plume/PVStatement.h"

namespace {

// Words a declaration may not use as a name; parseArrayOfDeclarations checks each declared name
// against this list and raises on a match.
const char16_t* const kReserved[] = {u"self", u"super", u"if", u"id", u"then", u"else", u"elseif", u"while", u"for"};

// Compares the name against each reserved word in turn and returns true on the first match.
bool isReserved(const KSString* name) {
    for (const char16_t* word : kReserved)
        if (name->isEqualTo(word)) return true;
    return false;
}

// Wraps a float in a constant node. It gives 1 for "++"/"--" and "YES", 0 as the left side of a
// unary sign, and -1 or 1 for a sign before a parenthesis.
KSRef<KSObject> literal(float value) {
    return KSMake<PVPropertyListExpression>(KSNumber::numberWithFloat(value));
}

// Made once from its property-list text, so the table reads as the language documents it: "+"
// and "-" bind loosest, "*" and "/" tighter, and every other operator (comparisons, "%" and "^")
// at 0. Only "+" and "-" end an operand, so everything but them binds alike: «1 + 6 ^ 3» is
// 1 + (6 ^ 3), as with "*" and "%".
int priorityOf(const KSString* op) {
    // The lambda runs once, on the first call. If the text does not yield a dictionary, an empty
    // one is leaked in its place, so every operator then gets priority 0. The retain keeps the
    // dictionary alive after the local plist reference is released.
    static KSDictionary* table = [] {
        KSRef<KSObject> plist = KSStr("{\"+\" = 2; \"-\" = 2; \"*\" = 1; \"/\" = 1;}")->propertyList();
        auto* dictionary = ks_cast<KSDictionary>(plist.get());
        if (!dictionary) return KSDictionary::dictionary().leak();
        dictionary->retain();  // lives for the process
        return dictionary;
    }();
    // Worked values: "+" gives 2, "*" gives 1, and "==" is not a key so it gives 0. A value may
    // come back as a string or a number object; both are read, and any other kind counts as 0.
    KSObject* value = table->objectForKey(op);
    if (!value) return 0;
    if (auto* s = ks_cast<KSString>(value)) return s->intValue();
    if (auto* n = ks_cast<KSNumber>(value)) return n->intValue();
    return 0;
}

// For these two operators the right side is parsed as a whole Expression and the node built is a
// logical operation, not a numerical one.
bool isEquality(const KSString* op) { return op->isEqualTo(u"==") || op->isEqualTo(u"!="); }

// A null first part counts as empty, so concat(null, ":") gives ":" and concat("move", ":") gives
// "move:".
KSRef<KSString> concat(const KSString* a, std::u16string_view b) {
    std::u16string s(a ? a->view() : std::u16string_view());
    s.append(b);
    return KSStr(s);
}

}  // namespace

// The grammar as text; the parse functions below are its compiled form, tried in the same order.
const char* PVPlumeParser::grammarText() {
    // Each rule either names a parse method, looked up by the name registered in registerClass, or
    // lists alternatives that are tried left to right until one returns a node. Order decides
    // meaning. In AtomicExpression, ClassRef comes before VariableRef, so a word that names a
    // class becomes a class reference. In Statement, Assignment comes before ImplicitAssignment,
    // so "x = ..." is tried before "x++".
    return "Script = parseScript;\n"
           "Action = Method | Procedure;\n"
           "Method = parseMethod;\n"
           "Procedure = parseProcedure;\n"
           "Statement = Alternative | WhileLoop | ForLoop | Return | Break | Continue | NativeExpression | "
           "Assignment | ImplicitAssignment;\n"
           "Alternative = parseAlternative;\n"
           "WhileLoop = parseWhileLoop;\n"
           "ForLoop = parseForLoop;\n"
           "Return = parseReturn;\n"
           "Assignment = parseAssignment;\n"
           "ImplicitAssignment = parseImplicitAssignment;\n"
           "LocalAssignment = Assignment | ImplicitAssignment;\n"
           "Expression = parseExpression;\n"
           "AtomicExpression = ImplicitOperation | Nil | NativeExpression | ActionCall | Number | ClassRef | "
           "VariableRef | PLExpr;\n"
           "ImplicitOperation = parseImplicitOperation;\n"
           "Nil = parseNil;\n"
           "Break = parseBreak;\n"
           "Continue = parseContinue;\n"
           "ClassRef = parseClassRef;\n"
           "NativeExpression = parseNativeExpression;\n"
           "Number = parseNumber;\n"
           "ActionCall = parseActionCall;\n"
           "VariableRef = parseVariableRef;\n"
           "PLExpr = parsePL;\n"
           "Condition = parseCondition;\n"
           "Literal = Dictionary | Array | Data | StringOrNumberObject;\n"
           "Token = parseToken;\n"
           "Array = parseArray;\n"
           "Dictionary = parseDictionary;\n"
           "StringOrNumberObject = parseStringOrNumberObject;\n"
           "String = parseQuotedString;\n"
           "Data = parseData;\n";
}

// Maps each method name spelled in grammarText to its member function. A name must match the
// grammar text exactly to be found when its rule is parsed.
void PVPlumeParser::registerClass(KSClassBuilder<PVPlumeParser>& c) {
    c.method("parseScript", &PVPlumeParser::parseScript);
    c.method("parseMethod", &PVPlumeParser::parseMethod);
    c.method("parseProcedure", &PVPlumeParser::parseProcedure);
    c.method("parseAlternative", &PVPlumeParser::parseAlternative);
    c.method("parseWhileLoop", &PVPlumeParser::parseWhileLoop);
    c.method("parseForLoop", &PVPlumeParser::parseForLoop);
    c.method("parseReturn", &PVPlumeParser::parseReturn);
    c.method("parseAssignment", &PVPlumeParser::parseAssignment);
    c.method("parseImplicitAssignment", &PVPlumeParser::parseImplicitAssignment);
    c.method("parseExpression", &PVPlumeParser::parseExpression);
    c.method("parseImplicitOperation", &PVPlumeParser::parseImplicitOperation);
    c.method("parseNil", &PVPlumeParser::parseNil);
    c.method("parseBreak", &PVPlumeParser::parseBreak);
    c.method("parseContinue", &PVPlumeParser::parseContinue);
    c.method("parseClassRef", &PVPlumeParser::parseClassRef);
    c.method("parseNativeExpression", &PVPlumeParser::parseNativeExpression);
    c.method("parseNumber", &PVPlumeParser::parseNumber);
    c.method("parseActionCall", &PVPlumeParser::parseActionCall);
    c.method("parseVariableRef", &PVPlumeParser::parseVariableRef);
    c.method("parsePL", &PVPlumeParser::parsePL);
    c.method("parseCondition", &PVPlumeParser::parseCondition);
    c.method("parseArray", &PVPlumeParser::parseArray);
    c.method("parseDictionary", &PVPlumeParser::parseDictionary);
    c.method("parseStringOrNumberObject", &PVPlumeParser::parseStringOrNumberObject);
}

KS_DEFINE_CLASS(PVPlumeParser)

bool PVPlumeParser::nextIsMonochar(char16_t c) {
    // Fills the lookahead without consuming it. The answer is true only for a single-character
    // token equal to c, so callers can test for an opening delimiter and leave it for the list
    // parser that follows.
    readLookahead();
    return tokenType() == KSMonocharToken && tokenFirst() == c;
}

// ---- set-up and entry points -------------------------------------------------------------

struct PVPlumeParser::NestingGuard {
    // Counts how deep the recursive parse functions are nested. Each guarded function holds one
    // guard while it runs, and the destructor gives back the count when the function returns or
    // unwinds.
    PVPlumeParser& parser;
    explicit NestingGuard(PVPlumeParser& p) : parser(p) {
        // Incrementing before the test means the guard that pushes nesting_ past kMaximumNesting
        // records NestingTooDeep and raises, so deeply nested input cannot exhaust the stack.
        if (++parser.nesting_ > kMaximumNesting) {
            parser.pushErrorFormat(PVPlumeMsg::NestingTooDeep, kMaximumNesting);
            KSException::raise(KSParseErrorException, PVPlumeMsg::TooDeep);
        }
    }
    ~NestingGuard() { --parser.nesting_; }
};

// Every parser instance passes the same grammar text to sharedGrammar, together with the source
// text to parse.
PVPlumeParser::PVPlumeParser(const KSString* text)
    : PVParser(KSParser::sharedGrammar<PVPlumeParser>(grammarText()), text) {}

// Null text gives null. Otherwise the whole input must parse as one Script, and expectEndOfInput
// rejects anything left over. Any exception from either step is replaced by a single ParseFailure
// that carries the message logError builds from the errors pushed while unwinding.
KSRef<PVPlumeComponentController> PVPlumeParser::scriptedObjectWithString(const KSString* text) {
    if (!text) return nullptr;
    auto parser = KSMake<PVPlumeParser>(text);
    KSRef<KSObject> result;
    try {
        result = parser->parse("Script");
        parser->expectEndOfInput();
    } catch (...) {
        KSRef<KSString> message = parser->logError();
        KSException::raise(KSParseErrorException, PVPlumeMsg::ParseFailure, message);
    }
    // If the Script rule produced something other than a component controller, the cast yields
    // null.
    return ks_cast<PVPlumeComponentController>(result);
}

// An exception while reading is turned into ReadFailure carrying the path. A file that reads as
// null gives null rather than an error.
KSRef<PVPlumeComponentController> PVPlumeParser::scriptedObjectWithContentsOfFile(const std::string& path) {
    KSRef<KSString> text;
    try {
        text = PVHTMLElement::sourceTextOfFile(KSStr(path).get());
    } catch (...) {
        KSException::raise(KSParseErrorException, PVPlumeMsg::ReadFailure, KSStr(path));
    }
    if (!text) return nullptr;
    return scriptedObjectWithString(text.get());
}

// The table maps each variable name to its declaration object. "set" empties it first; "add" keeps
// existing entries, and a later declaration with the same name replaces the earlier value.
void PVPlumeParser::setInstanceVariables(const KSArray* declarations) {
    instanceVariables_->removeAllObjects();
    addInstanceVariables(declarations);
}

void PVPlumeParser::addInstanceVariables(const KSArray* declarations) {
    if (!declarations) return;
    for (const auto& ref : *declarations) {
        // The elements come from parseArrayOfDeclarations, which only adds PVScopedDeclaration
        // objects.
        auto* declaration = static_cast<PVScopedDeclaration*>(ref.get());
        instanceVariables_->setObjectForKey(ref, declaration->variableName());
    }
}

// Used as a set: each argument name is both key and value, so isDeclared needs only a presence
// test.
void PVPlumeParser::setCurrentArguments(const KSArray* names) {
    currentArguments_->removeAllObjects();
    if (!names) return;
    for (const auto& name : *names) currentArguments_->setObjectForKey(name, name.get());
}

// Lookup order is arguments, then this action's locals, then, only inside a method, "self",
// instance variables and "PVApp". Inside a procedure, an instance variable such as "count" is
// therefore undeclared and raises.
bool PVPlumeParser::isDeclared(const KSString* name) const {
    if (currentArguments_->objectForKey(name) || localDeclarations_->objectForKey(name)) return true;
    if (!currentActionIsMethod_) return false;
    return name->isEqualTo(u"self") || instanceVariables_->objectForKey(name) || name->isEqualTo(u"PVApp");
}

// Records the message with the name, then raises, so callers never continue past an undeclared
// name.
void PVPlumeParser::undeclared(const KSString* name) {
    pushErrorFormat(PVPlumeMsg::UndeclaredVariable, name);
    KSException::raise(KSParseErrorException, PVPlumeMsg::RaisedUndeclared);
}

template <class T>
KSRef<T> PVPlumeParser::bounded(KSRef<T> node) {
    if (node && node->depth() > kMaximumTreeDepth) {
        pushErrorFormat(PVPlumeMsg::NestingTooDeep, (int)kMaximumTreeDepth);
        KSException::raise(KSParseErrorException, PVPlumeMsg::TooDeep);
    }
    return node;
}

// varName_ is a one-word pushback shared by the word-based alternatives. A word read by an
// alternative that then fails stays pending, and the next alternative reuses it instead of reading
// again. Each alternative that accepts the word clears varName_.
KSRef<KSString> PVPlumeParser::pendingOrWord() {
    if (!varName_) varName_ = word();
    return varName_;
}

// names_ keeps the first string object seen for each spelling. Later equal strings are replaced by
// that object, so names can be matched by identity. Null passes through.
KSRef<KSString> PVPlumeParser::intern(KSRef<KSString> name) {
    if (!name) return name;
    if (KSObject* known = names_->objectForKey(name.get())) return KSRef<KSString>::retain(static_cast<KSString*>(known));
    names_->setObjectForKey(name, name.get());
    return name;
}

// ---- script, actions, declarations ---------------------------------------------------------

// Script = declarations (Action declarations)* declarations
KSRef<KSObject> PVPlumeParser::parseScript() {
    // Instance variables are collected as parsing goes, so an action body sees only the instance
    // variables declared above it. isDeclared consults instanceVariables_ as it stands when each
    // name is parsed.
    setInstanceVariables(parseArrayOfDeclarations(false).get());
    auto actions = KSMutableDictionary::dictionary();
    for (;;) {
        // Action tries Method, then Procedure. The loop ends at the first position where neither
        // matches.
        KSRef<KSObject> action = parse("Action");
        if (!action) break;
        // Keyed by the name's interned string, so that calls find their action by identity.
        KSRef<KSString> name = intern(KSRef<KSString>::retain(static_cast<PVPlumeAction*>(action.get())->name()));
        actions->setObjectForKey(action, name.get());
        addInstanceVariables(parseArrayOfDeclarations(false).get());
    }
    addInstanceVariables(parseArrayOfDeclarations(false).get());
    // The controller receives copies of the action table and of the instance-variable table, both
    // keyed by name.
    return KSMake<PVPlumeComponentController>(ks_cast<KSDictionary>(actions->copy()),
                                              ks_cast<KSDictionary>(instanceVariables_->copy()));
}

// Method = "-" name [":" arg ("," arg)* (keyword? ":" arg ("," arg)*)*] "{" declarations statements "}"
KSRef<KSObject> PVPlumeParser::parseMethod() {
    // Set before the "-" test; if this fails and Procedure is tried, Procedure clears it again.
    // isDeclared reads the flag while the body is parsed.
    currentActionIsMethod_ = true;
    if (!parseMonochar(u'-')) return nullptr;
    auto arguments = KSMutableArray::array();
    KSRef<KSString> name, lastRead;
    // Reads one or more comma-separated argument names, interning each one.
    auto readArguments = [&] {
        arguments->addObject(intern(ks_cast<KSString>(expect("Token"))));
        while (parseMonochar(u',')) arguments->addObject(intern(ks_cast<KSString>(expect("Token"))));
    };
    try {
        // Selector trace for "- move: a, b to: c {": the name "move" becomes "move:" with
        // arguments a and b. Then the keyword "to" makes "move:to:" with argument c, and "{" ends
        // the header. A missing keyword adds a bare ":", so "- f: a : b {" gives "f::". lastRead
        // tracks the last word read, for error context.
        name = ks_cast<KSString>(expect("Token"));
        lastRead = name;
        if (parseMonochar(u':')) {
            name = concat(name.get(), u":");
            readArguments();
            // In the colon form the header's "{" is consumed by this loop test; the else branch
            // consumes it for the form without arguments.
            while (!parseMonochar(u'{')) {
                KSRef<KSString> keyword = parseToken();
                if (keyword) lastRead = keyword;
                expectMonochar(u':');
                name = concat(concat(name.get(), keyword ? keyword->view() : u"").get(), u":");
                readArguments();
            }
        } else {
            // The inner handler adds MissingOpenBrace and rethrows, so the outer handler also adds
            // the header-error context.
            try {
                expectMonochar(u'{');
            } catch (...) {
                pushErrorFormat(PVPlumeMsg::MissingOpenBrace);
                throw;
            }
        }
        // Arguments must be registered before the body is parsed, so that isDeclared accepts them
        // there.
        setCurrentArguments(arguments.get());
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::MethodHeaderError);
        pushErrorFormat(PVPlumeMsg::MethodContext, lastRead);
        throw;
    }
    KSRef<KSArray> declarations, statements;
    // Errors in the body are tagged with the full selector built above rather than the last word
    // read.
    try {
        declarations = parseActionDeclarations();
        statements = parseActionStatements();
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::MethodContext, name);
        throw;
    }
    return KSMake<PVMethod>(name, KSRef<KSArray>(arguments), declarations, statements);
}

// Procedure = name ["(" arg ("," arg)* ")"] "{" declarations statements "}"
KSRef<KSObject> PVPlumeParser::parseProcedure() {
    // A procedure body sees only its arguments and locals; "self", instance variables and "PVApp"
    // are not declared here.
    currentActionIsMethod_ = false;
    // No leading token means no procedure; the null result ends the action loop in parseScript.
    KSRef<KSString> name = parseToken();
    if (!name) return nullptr;
    KSRef<KSArray> arguments;
    try {
        // When there is no parenthesised list, arguments stays null and setCurrentArguments just
        // clears the previous action's arguments.
        arguments = parseArrayOf(KSStr("Token").get(), u'(', u',', u')');
        if (arguments) {
            auto names = KSMutableArray::array();
            for (const auto& argument : *arguments) names->addObject(intern(ks_cast<KSString>(argument)));
            arguments = names;
        }
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::ArgumentListError);
        pushErrorFormat(PVPlumeMsg::ProcedureContext, name);
        throw;
    }
    setCurrentArguments(arguments.get());
    try {
        expectMonochar(u'{');
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::MissingOpenBrace);
        pushErrorFormat(PVPlumeMsg::ProcedureContext, name);
        throw;
    }
    KSRef<KSArray> declarations, statements;
    try {
        declarations = parseActionDeclarations();
        statements = parseActionStatements();
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::ProcedureContext, name);
        throw;
    }
    return KSMake<PVProcedure>(name, arguments, declarations, statements);
}

KSRef<KSArray> PVPlumeParser::parseActionDeclarations() {
    try {
        // Locals are cleared for each action, so one action's locals are not visible in the next.
        // insideAction=true records each new local in localDeclarations_.
        localDeclarations_->removeAllObjects();
        return parseArrayOfDeclarations(true);
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::DeclarationError);
        throw;
    }
}

KSRef<KSArray> PVPlumeParser::parseActionStatements() {
    // Statements run until none matches; the closing "}" must then follow, and its absence adds
    // MissingBrace before rethrowing.
    KSRef<KSArray> statements = parseArrayOfStatements();
    try {
        expectMonochar(u'}');
    } catch (...) {
        pushErrorFormat(PVPlumeMsg::MissingBrace);
        throw;
    }
    return statements;
}

KSRef<KSString> PVPlumeParser::parseTypeWord() {
    // "id" is tried first, then "action"; the result is null when neither word is next.
    if (KSRef<KSString> t = parseKeyword(u"id")) return t;
    return parseKeyword(u"action");
}

// Declaration = [("persistent" ["session"]) | "session"] ("id" | "action") name ["=" Expression]
//               ("," name ["=" Expression])* ";"
KSRef<KSArray> PVPlumeParser::parseArrayOfDeclarations(bool insideAction) {
    // declarations stays null when no declaration is found, rather than becoming an empty array.
    // addInstanceVariables accepts null.
    KSRef<KSMutableArray> declarations;
    KSRef<PVScopedDeclaration> last;
    try {
        // Drops any word left pending by earlier parsing before keywords are read here.
        varName_ = nullptr;
        for (;;) {
            // Accepted prefixes are "id x;", "persistent id x;", "session id x;" and "persistent
            // session id x;". In the last case the scope becomes "session", replacing
            // "persistent".
            KSRef<KSString> scope, type = parseTypeWord();
            if (!type) {
                if ((scope = parseKeyword(u"persistent"))) {
                    type = parseTypeWord();
                    if (!type && parseKeyword(u"session")) {
                        scope = KSStr("session");
                        type = parseTypeWord();
                    }
                } else if ((scope = parseKeyword(u"session"))) {
                    type = parseTypeWord();
                }
            }
            // A position with no type word ends the list of declarations.
            if (!type) break;
            for (;;) {
                // One type and scope can declare several names: "id a = 1, b;" yields two
                // declarations.
                KSRef<KSString> name = intern(ks_cast<KSString>(expect("Token")));
                if (isReserved(name.get())) {
                    pushErrorFormat(PVPlumeMsg::ReservedName, name);
                    KSException::raise(KSParseErrorException, PVPlumeMsg::IllegalDeclaration);
                }
                // No declaration may reuse a name already in instanceVariables_. For example, an
                // instance variable "count" followed by "id count;" inside an action raises.
                if (instanceVariables_->objectForKey(name.get())) {
                    pushErrorFormat(PVPlumeMsg::MatchesIvar, name);
                    KSException::raise(KSParseErrorException, PVPlumeMsg::IllegalDeclaration);
                }
                // Scope words are only allowed at script level. The local is recorded before its
                // initializer is parsed, so the initializer may refer to it and to earlier locals.
                if (insideAction) {
                    if (scope) {
                        pushErrorFormat(PVPlumeMsg::ScopeInAction, scope, name);
                        KSException::raise(KSParseErrorException, PVPlumeMsg::IllegalDeclaration);
                    }
                    localDeclarations_->setObjectForKey(name, name.get());
                }
                KSRef<PVPlumeNode> value;
                if (parseMonochar(u'=')) value = ks_cast<PVPlumeNode>(expect("Expression"));
                last = KSMake<PVScopedDeclaration>(name, type.get(), scope.get(), value);
                if (!declarations) declarations = KSMutableArray::array();
                declarations->addObject(last);
                // ";" ends this group; otherwise a "," must come before the next name of the same
                // type and scope.
                if (parseMonochar(u';')) break;
                expectMonochar(u',');
            }
        }
    } catch (...) {
        // The error context names the last declaration that parsed, or marks the failure as being
        // in the first one.
        if (last)
            pushErrorFormat(PVPlumeMsg::LastDeclaration, last);
        else
            pushErrorFormat(PVPlumeMsg::FirstDeclaration);
        throw;
    }
    return declarations;
}

// ---- statements ------------------------------------------------------------------------------

KSRef<KSArray> PVPlumeParser::parseArrayOfStatements() {
    // The array is never null; an action with no statements yields an empty array.
    auto statements = KSMutableArray::array();
    KSRef<KSObject> last;
    try {
        for (;;) {
            KSRef<KSObject> statement = parse("Statement");
            if (!statement) break;
            // Block statements (if, while, for) end without ";". Every other statement needs one,
            // so "x = 1;" is accepted but "x = 1" followed by another statement raises.
            if (!ks_cast<PVAlternative>(statement.get()) && !ks_cast<PVForLoop>(statement.get()) &&
                !ks_cast<PVWhileLoop>(statement.get()))
                expectMonochar(u';');
            statements->addObject(statement);
            last = statement;
        }
    } catch (...) {
        if (last)
            pushErrorFormat(PVPlumeMsg::LastStatement, last);
        else
            pushErrorFormat(PVPlumeMsg::FirstStatement);
        throw;
    }
    return statements;
}

// Body = "{" statements "}" | Statement [";"]
KSRef<KSArray> PVPlumeParser::parseBody() {
    // A braced body can hold many statements. A bare body holds one statement, and needs ";" only
    // when that node reports isTerminatedBySemiColumn. Both forms return an array, so callers
    // treat them alike.
    if (parseMonochar(u'{')) {
        KSRef<KSArray> statements = parseArrayOfStatements();
        expectMonochar(u'}');
        return statements;
    }
    KSRef<KSObject> statement = expect("Statement");
    if (static_cast<PVPlumeNode*>(statement.get())->isTerminatedBySemiColumn()) expectMonochar(u';');
    return KSArray::arrayWithObjects({statement});
}

// Alternative = "if" "(" Condition ")" Body ("else" "if" "(" Condition ")" Body)* ["else" Body]
KSRef<KSObject> PVPlumeParser::parseAlternative() {
    // Alternative is the first Statement alternative, so clearing here means each statement
    // attempt starts with no pending word.
    varName_ = nullptr;
    if (!parseKeyword(u"if")) return nullptr;
    NestingGuard guard(*this);
    expectMonochar(u'(');
    auto condition = ks_cast<PVPlumeNode>(expect("Condition"));
    expectMonochar(u')');
    KSRef<KSArray> ifs = parseBody();
    KSRef<KSMutableArray> elseIfConditions, elseIfStatements;
    KSRef<KSArray> elses;
    // Else-if branches are kept as two parallel arrays: condition i goes with body i. Both stay
    // null when there is no else-if. A plain "else" body ends the chain.
    while (parseKeyword(u"else")) {
        if (parseKeyword(u"if")) {
            expectMonochar(u'(');
            KSRef<KSObject> elseIfCondition = expect("Condition");
            expectMonochar(u')');
            KSRef<KSArray> body = parseBody();
            if (!elseIfConditions) {
                elseIfConditions = KSMutableArray::array();
                elseIfStatements = KSMutableArray::array();
            }
            elseIfConditions->addObject(elseIfCondition);
            elseIfStatements->addObject(body);
        } else {
            elses = parseBody();
            break;
        }
    }
    return bounded(KSMake<PVAlternative>(condition, ifs, elseIfConditions, elseIfStatements, elses));
}

// WhileLoop = "while" "(" Condition ")" Body
KSRef<KSObject> PVPlumeParser::parseWhileLoop() {
    if (!parseKeyword(u"while")) return nullptr;
    NestingGuard guard(*this);
    expectMonochar(u'(');
    auto condition = ks_cast<PVPlumeNode>(expect("Condition"));
    expectMonochar(u')');
    // parseBody reads the loop body after the closing parenthesis; the node is then checked by
    // bounded.
    return bounded(KSMake<PVWhileLoop>(condition, parseBody()));
}

// ForLoop = "for" "(" LocalAssignment ";" Condition ";" LocalAssignment ")" Body
KSRef<KSObject> PVPlumeParser::parseForLoop() {
    if (!parseKeyword(u"for")) return nullptr;
    NestingGuard guard(*this);
    expectMonochar(u'(');
    // Initial and step parts are Assignment or ImplicitAssignment, as in "for (i = 0; i < n;
    // i++)".
    auto initial = ks_cast<PVPlumeNode>(expect("LocalAssignment"));
    expectMonochar(u';');
    auto condition = ks_cast<PVPlumeNode>(expect("Condition"));
    expectMonochar(u';');
    auto final = ks_cast<PVPlumeNode>(expect("LocalAssignment"));
    expectMonochar(u')');
    return bounded(KSMake<PVForLoop>(initial, condition, final, parseBody()));
}

// Return = "return" Expression
KSRef<KSObject> PVPlumeParser::parseReturn() {
    if (!parseKeyword(u"return")) return nullptr;
    // The ";" after the expression is required by parseArrayOfStatements, not here.
    return KSMake<PVReturn>(ks_cast<PVPlumeNode>(expect("Expression")));
}

KSRef<KSObject> PVPlumeParser::parseBreak() {
    if (!parseKeyword(u"break")) return nullptr;
    varName_ = nullptr;
    // Every break statement shares one instance returned by breakInstance.
    return KSRef<KSObject>::retain(PVBreak::breakInstance());
}

KSRef<KSObject> PVPlumeParser::parseContinue() {
    if (!parseKeyword(u"continue")) return nullptr;
    varName_ = nullptr;
    // Every continue statement shares one instance returned by continueInstance.
    return KSRef<KSObject>::retain(PVContinue::continueInstance());
}

KSRef<KSObject> PVPlumeParser::parseNil() {
    if (!parseKeyword(u"nil")) return nullptr;
    varName_ = nullptr;
    // Nil is an AtomicExpression alternative; every nil shares the instance returned by
    // nilInstance.
    return KSRef<KSObject>::retain(PVNil::nilInstance());
}

// Assignment = name "=" Expression
KSRef<KSObject> PVPlumeParser::parseAssignment() {
    // If "=" does not follow, the word stays pending, so ImplicitAssignment and the expression
    // alternatives can still use it.
    KSRef<KSString> name = pendingOrWord();
    if (!name) return nullptr;
    if (!parseMonochar(u'=')) return nullptr;
    varName_ = nullptr;
    KSRef<KSObject> expression = parse("Expression");
    // The "=" stays consumed but the name is put back. In a condition such as "a == b", the second
    // "=" makes Expression fail, and parseAtomicCondition then finds "a" pending.
    if (!expression) {
        varName_ = name;
        return nullptr;
    }
    // The declaration check runs only after the right side parsed, so a failed assignment attempt
    // never reports an undeclared name.
    if (!isDeclared(name.get())) undeclared(name.get());
    return bounded(KSMake<PVAssignment>(name, ks_cast<PVPlumeNode>(expression)));
}

// ImplicitAssignment = name ("++" | "--") | ("++" | "--") name
KSRef<KSObject> PVPlumeParser::parseImplicitAssignment() {
    // A doubled sign gives the operator; a single one is kept for the expression that follows.
    auto doubledSign = [this](KSRef<KSString>& op) -> bool {
        // Reads a sign. A second identical sign makes op the one-character operator used for x = x
        // op 1. A single sign is stored in cashedOperator_ so the next operator read returns it.
        // For "x - 3", "-" is cached, this alternative fails, and the expression parse of x then
        // picks "-" up as its operator.
        char16_t sign;
        if (parseMonochar(u'-'))
            sign = u'-';
        else if (parseMonochar(u'+'))
            sign = u'+';
        else
            return false;
        op = KSStr(std::u16string_view(&sign, 1));
        if (parseMonochar(sign)) return true;
        cashedOperator_ = op;
        op = nullptr;
        return false;
    };
    KSRef<KSString> op;
    // There are three paths. With no pending word, a following word means postfix ("i++") and no
    // word means prefix ("++i"). A pending word from an earlier alternative means postfix.
    if (!varName_) {
        if (KSRef<KSString> name = word()) {
            varName_ = name;
            // The word stays in varName_ on failure, for the alternatives tried after this one.
            if (!doubledSign(op)) return nullptr;
        } else {
            if (!doubledSign(op)) return nullptr;
            KSRef<KSString> target = word();
            // A doubled sign with no name after it, such as "++;", is an error.
            if (!target) {
                pushErrorFormat(PVPlumeMsg::NoExpressionAfterOperator, op);
                KSException::raise(KSParseErrorException, PVPlumeMsg::UnbalancedParenthesis);
            }
            varName_ = target;
        }
    } else if (!doubledSign(op)) {
        return nullptr;
    }
    KSRef<KSString> name = std::move(varName_);
    varName_ = nullptr;
    if (!isDeclared(name.get())) undeclared(name.get());
    // Builds name = name op 1, so "i--" becomes i = i - 1.
    auto operation = KSMake<PVNumericalOperation>(op, KSRef<PVPlumeNode>(KSMake<PVVariableRef>(name)),
                                                  ks_cast<PVPlumeNode>(literal(1)));
    return KSMake<PVAssignment>(name, KSRef<PVPlumeNode>(operation));
}

// ---- expressions -----------------------------------------------------------------------------

KSRef<KSObject> PVPlumeParser::parseExpression() {
    KSRef<KSString> op;
    // -1 matches no priority the table gives (0, 1 or 2), so the top level never hands an operator
    // back and takes all of them.
    return parseExpressionUntilOperatorWithPriority(&op, -1);
}

// Expression = "("* AtomicExpression ")"* (Operator Expression)*, where an operator of the
// caller's priority ends this level and is handed back through *op.
KSRef<KSObject> PVPlumeParser::parseExpressionUntilOperatorWithPriority(KSRef<KSString>* op, int priority) {
    // open counts "(" read before the first operand at this level; absorb closes them as ")"
    // appear. Each operator found is either handed back to the caller or folded into left. Trace
    // "1 + 2 * 3": at "+", the right side is parsed at priority 2, which keeps "*" (priority 1)
    // and returns 2 * 3, giving 1 + (2 * 3). Trace "1 - 2 + 3": the right side stops at "+" and
    // carries it back, giving (1 - 2) + 3.
    NestingGuard guard(*this);
    int open = 0;
    while (parseMonochar(u'(')) ++open;
    KSRef<PVPlumeNode> left = ks_cast<PVPlumeNode>(parse("AtomicExpression"));
    if (!left) return nullptr;
    auto absorb = [&] {
        while (open > 0 && parseMonochar(u')')) --open;
    };
    absorb();
    KSRef<KSString> carried;
    for (;;) {
        KSRef<KSString> next = carried ? std::move(carried) : parseOperator();
        carried = nullptr;
        if (!next) break;
        // While parentheses opened at this level are still open, operators stay here instead of
        // going back to the caller.
        if (open == 0 && priorityOf(next.get()) == priority) {
            *op = next;
            break;
        }
        KSRef<PVPlumeNode> right;
        // "==" and "!=" take everything after them as one Expression, so "a == b + c" is a == (b +
        // c). Comparisons such as "<" are built below as numerical operations.
        if (isEquality(next.get()))
            right = ks_cast<PVPlumeNode>(parse("Expression"));
        else
            right = ks_cast<PVPlumeNode>(parseExpressionUntilOperatorWithPriority(&carried, 2));
        if (!right) {
            pushErrorFormat(PVPlumeMsg::MissingAfterOperator, next);
            KSException::raise(KSParseErrorException, PVPlumeMsg::MissingConjunct);
        }
        if (isEquality(next.get()))
            left = bounded(KSRef<PVPlumeNode>(KSMake<PVLogicalOperation>(next, left, right)));
        else
            left = bounded(KSRef<PVPlumeNode>(KSMake<PVNumericalOperation>(next, left, right)));
        // Closes parentheses once their group is complete. Trace "(1 + 2) * 3": the ")" after 2 is
        // absorbed after 1 + 2 is built, and then "*" applies to the whole group.
        absorb();
    }
    // Every "(" opened at this level must be closed by now; otherwise the partial tree is reported
    // and parsing raises.
    while (open > 0) {
        if (!parseMonochar(u')')) {
            pushErrorFormat(PVPlumeMsg::UnbalancedExpression, left);
            KSException::raise(KSParseErrorException, PVPlumeMsg::UnbalancedParenthesis);
        }
        --open;
    }
    return left;
}

// A sign before a parenthesis: -1 or 1 times everything that follows.
KSRef<KSObject> PVPlumeParser::parseExpressionWithPrefixOperator(const KSString* op) {
    NestingGuard guard(*this);
    // The sign becomes a literal factor, and "*" is injected as the first operator. Trace "-(a +
    // b) - c": the right side (a + b) stops at the outer "-", giving ((-1) * (a + b)) - c.
    KSRef<PVPlumeNode> left = ks_cast<PVPlumeNode>(literal(op->isEqualTo(u"-") ? -1.0f : 1.0f));
    KSRef<KSString> carried = KSStr("*");
    for (;;) {
        KSRef<KSString> next = carried ? std::move(carried) : parseOperator();
        carried = nullptr;
        if (!next) break;
        KSRef<PVPlumeNode> right;
        if (isEquality(next.get()))
            right = ks_cast<PVPlumeNode>(parse("Expression"));
        else
            right = ks_cast<PVPlumeNode>(parseExpressionUntilOperatorWithPriority(&carried, 2));
        if (!right) {
            pushErrorFormat(PVPlumeMsg::MissingAfterOperator, next);
            KSException::raise(KSParseErrorException, PVPlumeMsg::MissingConjunct);
        }
        if (isEquality(next.get()))
            left = bounded(KSRef<PVPlumeNode>(KSMake<PVLogicalOperation>(next, left, right)));
        else
            left = bounded(KSRef<PVPlumeNode>(KSMake<PVNumericalOperation>(next, left, right)));
    }
    return left;
}

// ImplicitOperation = ("-" | "+") (AtomicExpression | prefixed expression)
KSRef<KSObject> PVPlumeParser::parseImplicitOperation() {
    // With a word pending, the next input is that word and not a sign, so this alternative gives
    // way.
    if (varName_) return nullptr;
    // Made once and kept for the process; parseMonoOperator returns them with a new reference each
    // time.
    static KSString* minus = KSStr("-").leak();
    static KSString* plus = KSStr("+").leak();
    // The sign may also come from cashedOperator_, left there by the single-sign path of
    // ImplicitAssignment.
    KSRef<KSString> op = parseMonoOperator(minus);
    if (!op) op = parseMonoOperator(plus);
    if (!op) return nullptr;
    NestingGuard guard(*this);
    // Only one atomic operand is signed: "-x" becomes 0 - x, and in "-x * y" the enclosing
    // expression loop then applies "* y" to (0 - x).
    if (KSRef<KSObject> operand = parse("AtomicExpression"))
        return bounded(KSRef<PVPlumeNode>(
            KSMake<PVNumericalOperation>(op, ks_cast<PVPlumeNode>(literal(0)), ks_cast<PVPlumeNode>(operand))));
    // When no atomic expression follows, as with "-(", the sign applies to the parenthesised
    // expression instead; if that also fails, parsing raises.
    KSRef<KSObject> prefixed = parseExpressionWithPrefixOperator(op.get());
    if (!prefixed) {
        pushErrorFormat(PVPlumeMsg::NoExpressionAfter, op);
        KSException::raise(KSParseErrorException, PVPlumeMsg::MissingExpression);
    }
    return prefixed;
}

// Operator = "+" | "-" | "*" | "%" | "^" | "/" | "==" | "!=" | ">" | ">=" | "<" | "<="
KSRef<KSString> PVPlumeParser::parseOperator() {
    // A sign cached by ImplicitAssignment is returned once before any input is read.
    if (cashedOperator_) {
        KSRef<KSString> op = std::move(cashedOperator_);
        cashedOperator_ = nullptr;
        return op;
    }
    for (char16_t c : {u'+', u'-', u'*', u'%', u'^'})
        if (parseMonochar(c)) return KSStr(std::u16string_view(&c, 1));
    // "/" is not tested as a single-character token; it is taken when the next token's text is
    // exactly "/".
    if (KSRef<KSString> word = peekToken(); word && word->isEqualTo(u"/")) return parseToken();
    // "=" here must be followed by a second "=", and "!" by "=", or expectMonochar raises.
    if (parseMonochar(u'=')) {
        expectMonochar(u'=');
        return KSStr("==");
    }
    if (parseMonochar(u'!')) {
        expectMonochar(u'=');
        return KSStr("!=");
    }
    if (parseMonochar(u'>')) return KSStr(parseMonochar(u'=') ? ">=" : ">");
    if (parseMonochar(u'<')) return KSStr(parseMonochar(u'=') ? "<=" : "<");
    return nullptr;
}

KSRef<KSString> PVPlumeParser::parseMonoOperator(const KSString* op) {
    // A cached sign equal to op is used and cleared. Otherwise op's first character is matched
    // against the next single-character token.
    if (cashedOperator_ && cashedOperator_->isEqualToString(op)) {
        cashedOperator_ = nullptr;
        return KSRef<KSString>::retain(const_cast<KSString*>(op));
    }
    if (parseMonochar(op->characterAtIndex(0))) return KSRef<KSString>::retain(const_cast<KSString*>(op));
    return nullptr;
}

// NativeExpression = "[" Expression word [":" Expression ("," Expression)*
//                    (word? ":" Expression ("," Expression)*)*] "]"
KSRef<KSObject> PVPlumeParser::parseNativeExpression() {
    // Trace "[obj doThing: a, b with: c]": arguments becomes obj, a, b, c with the receiver first,
    // and the selector becomes "doThing:with:". Without ":", "[obj count]" has the selector
    // "count" and only the receiver.
    if (!parseMonochar(u'[')) return nullptr;
    NestingGuard guard(*this);
    varName_ = nullptr;
    auto arguments = KSMutableArray::array();
    arguments->addObject(expect("Expression"));
    KSRef<KSString> selector = ks_cast<KSString>(expect("Token"));
    auto readArguments = [&] {
        arguments->addObject(expect("Expression"));
        while (parseMonochar(u',')) arguments->addObject(expect("Expression"));
    };
    if (parseMonochar(u':')) {
        selector = concat(selector.get(), u":");
        readArguments();
        // The keyword loop ends only at "]"; each round needs a ":" and at least one argument.
        while (!parseMonochar(u']')) {
            KSRef<KSString> keyword = parseToken();
            expectMonochar(u':');
            selector = concat(concat(selector.get(), keyword ? keyword->view() : u"").get(), u":");
            readArguments();
        }
    } else {
        expectMonochar(u']');
    }
    varName_ = nullptr;
    return bounded(KSMake<PVNativeExpression>(selector, KSRef<KSArray>(arguments)));
}

// ActionCall = name "(" [Expression ("," Expression)* [","]] ")"
KSRef<KSObject> PVPlumeParser::parseActionCall() {
    // Without a following "(", the word stays pending for Number, ClassRef and VariableRef.
    KSRef<KSString> name = pendingOrWord();
    if (!name) return nullptr;
    if (!parseMonochar(u'(')) return nullptr;
    NestingGuard guard(*this);
    varName_ = nullptr;
    auto arguments = KSMutableArray::array();
    // The loop stops when no expression or no "," follows. So "f()" has no arguments, "f(a, b,)"
    // accepts the trailing comma, and ")" is then required.
    for (;;) {
        KSRef<KSObject> argument = parse("Expression");
        if (!argument) break;
        arguments->addObject(argument);
        if (!parseMonochar(u',')) break;
    }
    expectMonochar(u')');
    return bounded(KSMake<PVActionCall>(name, KSRef<KSArray>(arguments)));
}

// Number = "YES" | "NO" | digits
KSRef<KSObject> PVPlumeParser::parseNumber() {
    // "YES" gives the constant 1, "NO" a property-list node with a null value, and a numeric word
    // a float read by strtof from its UTF-8 text. Any other word stays pending.
    KSRef<KSString> name = pendingOrWord();
    if (!name) return nullptr;
    if (name->isEqualTo(u"YES")) {
        varName_ = nullptr;
        return literal(1);
    }
    if (name->isEqualTo(u"NO")) {
        varName_ = nullptr;
        return KSMake<PVPropertyListExpression>(nullptr);
    }
    if (isNumber(name.get())) {
        varName_ = nullptr;
        return literal(std::strtof(name->UTF8String().c_str(), nullptr));
    }
    return nullptr;
}

KSRef<KSObject> PVPlumeParser::parseClassRef() {
    KSRef<KSString> name = pendingOrWord();
    if (!name) return nullptr;
    // A word is a class reference when KSClassFromString resolves it; otherwise it stays pending
    // for VariableRef.
    KSClass* cls = KSClassFromString(name->UTF8String());
    if (!cls) return nullptr;
    varName_ = nullptr;
    return KSMake<PVClassRef>(cls);
}

// As the last word-based alternative, this raises on an undeclared name rather than returning
// null, so an unknown word where an expression is expected is an error.
KSRef<KSObject> PVPlumeParser::parseVariableRef() {
    KSRef<KSString> name = pendingOrWord();
    if (!name) return nullptr;
    if (!isDeclared(name.get())) undeclared(name.get());
    varName_ = nullptr;
    return KSMake<PVVariableRef>(name);
}

// PLExpr = "@" Literal
KSRef<KSObject> PVPlumeParser::parsePL() {
    if (!parseMonochar(u'@')) return nullptr;
    // plMarker_ is true exactly while the literal is parsed, and it is reset on both the success
    // and the exception path.
    plMarker_ = true;
    KSRef<KSObject> value;
    try {
        value = expect("Literal");
    } catch (...) {
        plMarker_ = false;
        throw;
    }
    plMarker_ = false;
    varName_ = nullptr;
    return KSMake<PVPropertyListExpression>(value);
}

// ---- conditions ------------------------------------------------------------------------------

void PVPlumeParser::absorbClosingParenthesesWithCondition(std::u16string& stack, KSRef<PVPlumeNode>& condition) {
    // stack holds the "(" and "!" read before the atomic condition, innermost last. "!" is popped
    // and applied at once; "(" is popped only when ")" is next. So "!(a)" closes the parenthesis
    // before negating, while "(!a)" negates before closing.
    while (!stack.empty()) {
        if (stack.back() == u'(' && parseMonochar(u')')) {
            stack.pop_back();
        } else if (stack.back() == u'!') {
            // A logical condition flips its own flag, so "!!" cancels out; any other node is
            // wrapped in a negated atomic condition.
            if (auto* logical = ks_cast<PVLogicalCondition>(condition.get()))
                logical->toggleNot();
            else  // an operation cannot negate itself: wrap it in a negated conjunct
                condition = KSMake<PVAtomicCondition>(condition, true);
            stack.pop_back();
        } else {
            break;
        }
    }
}

// Condition = ("(" | "!")* AtomicCondition ")"* (Operator Expression|Condition)*
//             (("&&" | "||") Condition)*
KSRef<KSObject> PVPlumeParser::parseCondition() {
    NestingGuard guard(*this);
    std::u16string stack;
    for (;;) {
        if (parseMonochar(u'('))
            stack.push_back(u'(');
        else if (parseMonochar(u'!'))
            stack.push_back(u'!');
        else
            break;
        // This caps the run of prefix "(" and "!" separately from the NestingGuard count.
        if (stack.size() > static_cast<size_t>(kMaximumNesting)) {
            pushErrorFormat(PVPlumeMsg::NestingTooDeep, kMaximumNesting);
            KSException::raise(KSParseErrorException, PVPlumeMsg::TooDeep);
        }
    }
    KSRef<PVPlumeNode> condition = ks_cast<PVPlumeNode>(parseAtomicCondition());
    if (!condition) return nullptr;
    absorbClosingParenthesesWithCondition(stack, condition);
    // Arithmetic operators take an Expression on the right; comparison operators take a whole
    // Condition. So "a < b && c" becomes a < (b && c).
    while (KSRef<KSString> op = parseOperator()) {
        bool numerical = op->isEqualTo(u"+") || op->isEqualTo(u"-") || op->isEqualTo(u"*") ||
                         op->isEqualTo(u"/") || op->isEqualTo(u"%") || op->isEqualTo(u"^");
        if (numerical)
            condition = KSMake<PVNumericalOperation>(op, condition, ks_cast<PVPlumeNode>(expect("Expression")));
        else
            condition = KSMake<PVLogicalOperation>(op, condition, ks_cast<PVPlumeNode>(expect("Condition")));
        condition = bounded(condition);
        absorbClosingParenthesesWithCondition(stack, condition);
    }
    // A lone "|" or "&" raises. Because the right side is a full parseCondition, chains nest to
    // the right: "a && b || c" becomes a && (b || c).
    for (;;) {
        KSRef<KSString> op;
        if (parseMonochar(u'|')) {
            if (!parseMonochar(u'|')) {
                pushErrorFormat(PVPlumeMsg::IllegalLogicalOperator, condition);
                KSException::raise(KSParseErrorException, PVPlumeMsg::MissingConjunct);
            }
            op = KSStr("||");
        } else if (parseMonochar(u'&')) {
            if (!parseMonochar(u'&')) {
                pushErrorFormat(PVPlumeMsg::IllegalLogicalOperator, condition);
                KSException::raise(KSParseErrorException, PVPlumeMsg::MissingConjunct);
            }
            op = KSStr("&&");
        } else {
            break;
        }
        KSRef<PVPlumeNode> tail = ks_cast<PVPlumeNode>(parseCondition());
        if (!tail) {
            pushErrorFormat(PVPlumeMsg::MissingConjunctAfter, op);
            KSException::raise(KSParseErrorException, PVPlumeMsg::MissingConjunct);
        }
        condition = bounded(KSRef<PVPlumeNode>(KSMake<PVCompoundCondition>(condition, tail, op)));
        absorbClosingParenthesesWithCondition(stack, condition);
    }
    // Only an unclosed "(" can remain after this, since "!" entries are always popped.
    absorbClosingParenthesesWithCondition(stack, condition);
    if (!stack.empty()) {
        pushErrorFormat(PVPlumeMsg::UnbalancedCondition);
        KSException::raise(KSParseErrorException, PVPlumeMsg::UnbalancedParenthesis);
    }
    return condition;
}

// AtomicCondition = ["!"] (Statement [Operator Expression] | name "=" Expression | Expression)
KSRef<KSObject> PVPlumeParser::parseAtomicCondition() {
    bool negate = parseMonochar(u'!');
    varName_ = nullptr;
    // Statements are tried first, so "x = 3" or "[obj isEmpty]" can serve as conditions. A native
    // expression may be followed by an operator, as in "[list count] > 0".
    if (KSRef<KSObject> statement = parse("Statement")) {
        KSRef<PVPlumeNode> node = ks_cast<PVPlumeNode>(statement);
        if (ks_cast<PVNativeExpression>(node.get())) {
            if (KSRef<KSString> op = parseOperator()) {
                auto right = ks_cast<PVPlumeNode>(expect("Expression"));
                if (isEquality(op.get()))
                    node = KSMake<PVLogicalOperation>(op, node, right);
                else
                    node = KSMake<PVNumericalOperation>(op, node, right);
            }
        }
        return bounded(KSMake<PVAtomicCondition>(node, negate));
    }
    // The assignment alternative has already consumed the first "=" of "==".
    if (varName_ && parseMonochar(u'=')) {
        KSRef<KSString> name = std::move(varName_);
        varName_ = nullptr;
        auto right = ks_cast<PVPlumeNode>(expect("Expression"));
        auto operation = KSMake<PVLogicalOperation>(KSStr("=="), name.get(), right);
        return bounded(KSMake<PVAtomicCondition>(KSRef<PVPlumeNode>(operation), negate));
    }
    // Otherwise the whole Expression is taken. A word left pending by the failed statement
    // alternatives is reused by the word-based expression alternatives. Comparisons met inside it
    // are built by the expression loop.
    return bounded(KSMake<PVAtomicCondition>(ks_cast<PVPlumeNode>(expect("Expression")), negate));
}

// ---- literals after "@" ----------------------------------------------------------------------

KSRef<KSObject> PVPlumeParser::parseArray() {
    // The "(" is only peeked here; parseArrayOf consumes the list of Literals. The result is null
    // when that list yields nothing.
    if (!nextIsMonochar(u'(')) return nullptr;
    NestingGuard guard(*this);
    KSRef<KSArray> items = parseArrayOf(KSStr("Literal").get());
    return items ? items->copy() : nullptr;
}

KSRef<KSObject> PVPlumeParser::parseDictionary() {
    if (!nextIsMonochar(u'{')) return nullptr;
    NestingGuard guard(*this);
    // Keys must be quoted strings and values Literals. The result is null when
    // parseDictionaryOfKeyValue yields nothing.
    KSRef<KSDictionary> pairs = parseDictionaryOfKeyValue(KSStr("String").get(), KSStr("Literal").get());
    return pairs ? pairs->copy() : nullptr;
}

KSRef<KSObject> PVPlumeParser::parseStringOrNumberObject() {
    // A quoted string is returned as is; otherwise the token must pass isNumber or parsing raises.
    if (KSRef<KSString> s = parseQuotedString()) return s;
    KSRef<KSString> word = ks_cast<KSString>(expect("Token"));
    if (!isNumber(word.get())) {
        pushErrorFormat(PVPlumeMsg::InvalidNumber, word);
        KSException::raise(KSParseErrorException, PVPlumeMsg::IllegalNumber);
    }
    // Numbers inside literals are integers: the digits before the decimal point.
    long long value = 0;
    // Trace "42.7": the digits before "." give 42. Growth stops once value reaches INT_MAX, and
    // the final clamp caps it. For "9999999999", 999999999 grows once more to 9999999999, stops,
    // and is clamped to INT_MAX.
    for (char16_t c : word->view()) {
        if (c == u'.') break;
        if (value < INT_MAX) value = value * 10 + (c - u'0');
    }
    return KSNumber::numberWithInt(static_cast<int>(value > INT_MAX ? INT_MAX : value));
}
