/*
 * Holds, as format strings in one namespace, every text the scripting language writes for users:
 * parser context lines pushed onto the error stack, parser exception reasons, evaluation and
 * native-call errors, trace lines, and the scripted controller's key errors. Each is a constexpr
 * pointer to a string literal whose specifiers are filled in the way KSString::format fills them:
 * %@ takes an object, %d an int, %lu an unsigned long, %c a single character, %s a C string and %x
 * an unsigned int in hexadecimal. A caller must pass arguments in the order and kind of the
 * specifiers. Tests compare the wording byte for byte, trailing spaces, literal dots and newlines
 * included.
 */
#pragma once
// Every text the script language shows to a user, in one place. Scripts' authors read these
// in error pages and logs, and tests compare them byte for byte, so they are kept exactly as
// they have always been worded (including their oddities).

namespace PVPlumeMsg {

// ---- parser: pushed context messages --------------------------------------------------
inline constexpr const char* ReservedName = "Declared variable has illegal name (reserved keyword): %@";
// Takes the declared name, like ReservedName above; only the stated reason differs.
inline constexpr const char* MatchesIvar = "Declared variable matches instance variable: %@";
// Takes two objects, written inside one pair of quotes with a single space between them.
inline constexpr const char* ScopeInAction = "Illegal declaration in method or procedure: '%@ %@'";
inline constexpr const char* LastDeclaration = "Last correctly parsed declaration: '%@'";
inline constexpr const char* FirstDeclaration = "First declaration is incorrect";
inline constexpr const char* LastStatement = "Last correctly parsed statement: '%@'";
inline constexpr const char* FirstStatement = "First statement is incorrect";
inline constexpr const char* DeclarationError = "Declaration parsing error";
inline constexpr const char* MissingBrace = "Incorrect statement or missing '}'";
inline constexpr const char* MethodHeaderError = "Parse Error in method declaration";
inline constexpr const char* MethodContext = "Method: '- %@'";
inline constexpr const char* MissingOpenBrace = "Missing '{'";
inline constexpr const char* ArgumentListError = "Parse Error in argument list";
inline constexpr const char* ProcedureContext = "Procedure: '%@'";
inline constexpr const char* UndeclaredVariable = "Undeclared variable: '%@'";
inline constexpr const char* MissingAfterOperator = "Missing expression after operator: %@";
inline constexpr const char* UnbalancedExpression = "Unbalanced '(' in expression: %@";
inline constexpr const char* NoExpressionAfter = "No expression found after: %@";
// Renders like NoExpressionAfter, with the literal word " operator" after the argument.
inline constexpr const char* NoExpressionAfterOperator = "No expression found after: %@ operator";
inline constexpr const char* IllegalLogicalOperator = "Illegal logical operator after conjunct: %@";
inline constexpr const char* MissingConjunctAfter = "Missing conjunct after logical operator: %@";
inline constexpr const char* UnbalancedCondition = "Unbalanced '(' in logical condition";
inline constexpr const char* InvalidNumber = "Invalid Number expression: %@";
// Not part of the historical set: a bound on how deeply a script may nest, so that a hostile
// or broken script file cannot exhaust the parser's or the evaluator's stack.
inline constexpr const char* NestingTooDeep = "Script nested too deeply (more than %d levels)";

// ---- parser: raised messages (never shown: the top level replaces them by the stack) ----
inline constexpr const char* IllegalDeclaration = "Illegal declaration";
// None of these raised reasons takes an argument except ParseFailure and ReadFailure.
inline constexpr const char* RaisedUndeclared = "Undeclared variable";
inline constexpr const char* MissingConjunct = "Missing conjunct";
inline constexpr const char* UnbalancedParenthesis = "Unbalanced parenthesis";
inline constexpr const char* MissingExpression = "Missing expression";
inline constexpr const char* IllegalNumber = "Illegal KSNumber expression";
inline constexpr const char* TooDeep = "Nesting too deep";
// Passes its one argument through as it is, so a ready-made text can go where a format is expected
// without any % in it being read as a specifier.
inline constexpr const char* ParseFailure = "%@";
inline constexpr const char* ReadFailure = "Exception while Parsing Script '%@'";

// ---- evaluation ------------------------------------------------------------------------
inline constexpr const char* ErroneousStatement = "Erroneous statement: '%@'";
// Fixed text with no specifiers.
inline constexpr const char* NoReceiver = "Native value message no receiver";
// Two objects: the operator, then the condition it appeared in.
inline constexpr const char* ErroneousConditionOperator = "Erroneous operator: %@ for condition: %@";
inline constexpr const char* ErroneousOperator = "Erroneous operator";
inline constexpr const char* OperationException = "Operation exception";
// Four objects in order: the operator, the expression, the offending value and its class; Operand2
// below is identical except for the operand it names.
inline constexpr const char* Operand1 =
    "Illegal operation for operator '%@' in '%@'. Operand1 is not a number but '%@' (class: %@).";
inline constexpr const char* Operand2 =
    "Illegal operation for operator '%@' in '%@'. Operand2 is not a number but '%@' (class: %@).";
// The trailing "..." is literal text, not a specifier.
inline constexpr const char* DivisionByZero = "Division by 0: %@...";
// The argument is the callDescription handed to PVPlumeInterpreter::callAction.
inline constexpr const char* WrongArgumentCount = "'%@' has wrong number of arguments...";
inline constexpr const char* EvaluationError = "Evaluation error in script";
inline constexpr const char* ActionContext = "Method or procedure: '%@'";
// The "Error: " prefix is part of the literal text, as in ContinueOutsideLoop.
inline constexpr const char* BreakOutsideLoop = "Error: break statement not within a loop";
inline constexpr const char* ContinueOutsideLoop = "Error: continue statement not within a loop";
// Guards of the evaluator, not part of the historical set.
inline constexpr const char* StepLimit = "Script exceeded its limit of %lu evaluation steps";
inline constexpr const char* CallDepthLimit = "Script calls nested more than %d deep";
// A failed call's text shows what failed inside it; of a deep line of calls, these stand for
// the ones not written out.
inline constexpr const char* RepeatedCalls = "[The call above repeated %lu more times]\n";
inline constexpr const char* HiddenCalls = "[%lu more nested calls not shown]\n";

// ---- native messages -------------------------------------------------------------------
inline constexpr const char* IncorrectSelector = "Incorrect Native selector '%@'";
// The class comes first, then the selector.
inline constexpr const char* NotImplementedSelector = "Class '%@' does not implement selector '%@'";
inline constexpr const char* InvalidSelector = "Invalid selector";
// Two ints, by the wording the limit first and then the number of arguments actually given.
inline constexpr const char* TooManyNativeArguments = "Native message with more than %d arguments (%d arguments)";
inline constexpr const char* TooManyArguments = "Too many arguments";
inline constexpr const char* NativeEvaluation = "Exception while evaluating Native expression: %@";
inline constexpr const char* NativeException = "Native exception";
// %c prints a single character, not a string.
inline constexpr const char* UnsupportedArgumentType = "Cannot invoke method with argument type: '%c'";
inline constexpr const char* VariableArgumentsResult =
    "Plume does not support invocation of methods with variable list of arguments when such methods do not return an "
    "id or a void...";
// Unlike its neighbours this one takes a C string through %s.
inline constexpr const char* UnsupportedReturnType = "Error: Unsupported return type: '%s'";
// A character and an object, in that order.
inline constexpr const char* UnsupportedReturnWarning =
    "Warning: Unsupported return type: '%c' in invocation: %@. Returning nil";

// ---- interpreter -----------------------------------------------------------------------
inline constexpr const char* DoesNotImplement = "%@ does not implement: '%@'";
inline constexpr const char* InvalidAction = "Invalid action";
inline constexpr const char* TooManyPrintArguments = "Too many arguments in logWithFormat: (max=20)";

// ---- traces ----------------------------------------------------------------------------
inline constexpr const char* TraceStatement = "Statement: %@";
inline constexpr const char* TraceAssignment = "Assignment: %@ = %@";
inline constexpr const char* TraceAssignmentNil = "Assignment: %@ = nil";
inline constexpr const char* TraceNative = "Native expression: %@";
// The two leading spaces indent these lines under the heading line before them, as in TracePair
// and TraceValue.
inline constexpr const char* TraceTarget = "  Target: %@";
inline constexpr const char* TraceEntering = "Entering method: %@";
// The space after %@ is part of the text and must stay.
inline constexpr const char* TraceExiting = "Exiting method: %@ ";
inline constexpr const char* TraceArguments = "Arguments:";
inline constexpr const char* TraceIvars = "Instance variables:";
inline constexpr const char* TraceLocals = "Method variables:";
inline constexpr const char* TraceReturned = "Returned value:";
inline constexpr const char* TracePair = "  %@ = %@";
inline constexpr const char* TraceValue = "  %@";

// ---- scripted controller ---------------------------------------------------------------
inline constexpr const char* NilKeyRead = "%@ (0x%x) cannot read value for nil key";
inline constexpr const char* NilKeyWrite = "%@ (0x%x) cannot write value for nil key";
// Takes two arguments, whereas UnknownKeyWrite takes three because it adds the hexadecimal part.
inline constexpr const char* UnknownKeyRead = "%@ does not have any instance variable or method with name: '%@'";
inline constexpr const char* UnknownKeyWrite = "%@ (0x%x) does not have any instance variable or method with name: '%@'";

}  // namespace PVPlumeMsg
