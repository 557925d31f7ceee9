/*
 * Evaluates the nodes of Plume expressions: action calls, class references, conditions, nil,
 * binary operations, literals and variable references. Each node answers some of four entry
 * points: evaluate… gives a boxed object, value… gives a PVPlumeValue that may carry an unboxed
 * number, number… gives a float and hands a non-number back through its out parameter, and lvalue…
 * gives a truth value. Binary operations nest leftward through op1_, and chainValue and the
 * destructor walk such a chain in loops rather than by recursion. setUp marks literal and
 * plain-variable operands so numerical operations can read them without boxing. Errors push a
 * message on the interpreter, then raise.
 */
#include "PVF/Plume/PVExpression.h"

#include <climits>
#include <cmath>

#include "foundation/KSException.h"
#include "foundation/KSNumber.h"
#include "foundation/PVRuntime.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"

KS_DEFINE_CLASS(PVExpression)
KS_DEFINE_CLASS(PVActionCall)
KS_DEFINE_CLASS(PVClassRef)
KS_DEFINE_CLASS(PVLogicalCondition)
KS_DEFINE_CLASS(PVAtomicCondition)
KS_DEFINE_CLASS(PVCompoundCondition)
KS_DEFINE_CLASS(PVNil)
KS_DEFINE_CLASS(PVOperation)
KS_DEFINE_CLASS(PVLogicalOperation)
KS_DEFINE_CLASS(PVNumericalOperation)
KS_DEFINE_CLASS(PVPropertyListExpression)
KS_DEFINE_CLASS(PVVariableRef)

namespace {

// The integer part of a number, truncated toward zero and saturated, so that huge or
// undefined values cannot make the conversion itself undefined.
long long integerPart(double v) {
    // NaN maps to 0. ±9.2e18 lies just inside the long long range, so any value beyond it
    // saturates instead of casting out of range. Example: 3.9 gives 3, -3.9 gives -3.
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return LLONG_MAX;
    if (v <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(v);
}

}  // namespace

// The host's application object, retained for the caller; PVVariableRef answers it for the name
// PVApp.
KSRef<KSObject> PVPlumeApplicationObject() { return KSRef<KSObject>::retain(PVRuntime::host().application()); }

// ---- PVExpression -----------------------------------------------------------------------

void PVExpression::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                      PVPlumeComponentController* object,
                                                                      PVPlumeInterpreter* interpreter) {
    // Evaluates for its effects only; the answered object is dropped.
    evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
}

// ---- PVActionCall -----------------------------------------------------------------------

PVActionCall::PVActionCall(KSRef<KSString> name, KSRef<KSArray> arguments)
    : name_(std::move(name)), arguments_(arguments ? std::move(arguments) : KSArray::array()) {
    // arguments_ is never null past the initializer, since none becomes an empty array. The
    // count() in valueWithContextScriptedObjectInterpreter relies on this.
    noteChildren(arguments_.get());
}

namespace {
// Carries the call's arguments and evaluation state through callAction's opaque closure pointer,
// so argumentValue can evaluate one argument by index when the interpreter asks for it.
struct CallSite {
    const KSArray* arguments;
    PVPlumeContext* context;
    PVPlumeComponentController* object;
    PVPlumeInterpreter* interpreter;
};
// index must lie below the argument count; the argument node is evaluated again on every request.
PVPlumeValue argumentValue(void* closure, size_t index) {
    auto* site = static_cast<CallSite*>(closure);
    auto* node = static_cast<PVPlumeNode*>(site->arguments->objectAtIndex(index));
    return node->valueWithContextScriptedObjectInterpreter(site->context, site->object, site->interpreter);
}
}  // namespace

KSRef<KSObject> PVActionCall::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                          PVPlumeComponentController* object,
                                                                          PVPlumeInterpreter* interpreter) {
    return valueWithContextScriptedObjectInterpreter(context, object, interpreter).box();
}

PVPlumeValue PVActionCall::valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                    PVPlumeComponentController* object,
                                                                    PVPlumeInterpreter* interpreter) {
    // The action is looked up by name in the scripted object's actions. With no object or no
    // actions it is null, and callAction receives only the name.
    PVPlumeAction* action =
        object && object->actions() ? static_cast<PVPlumeAction*>(PVPlumeGet(object->actions(), name_.get())) : nullptr;
    // site lives on this stack frame, so the closure pointer is valid only during callAction.
    CallSite site{arguments_.get(), context, object, interpreter};
    return interpreter->callAction(action, name_.get(), arguments_->count(), argumentValue, &site, this, object,
                                   false);
}

KSRef<KSString> PVActionCall::description() const { return KSString::format("%@ %@", name_, arguments_); }

// ---- PVClassRef -------------------------------------------------------------------------

KSRef<KSObject> PVClassRef::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                        PVPlumeComponentController*,
                                                                        PVPlumeInterpreter*) {
    // Answers the referenced class itself; context, object and interpreter play no part.
    return KSRef<KSObject>::retain(class_);
}

KSRef<KSString> PVClassRef::description() const { return KSString::format("%@", class_); }

// ---- conditions -------------------------------------------------------------------------

PVAtomicCondition::PVAtomicCondition(KSRef<PVPlumeNode> condition, bool negate) : condition_(std::move(condition)) {
    negate_ = negate;
    noteChild(condition_.get());
}

KSRef<KSObject> PVAtomicCondition::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                               PVPlumeComponentController* object,
                                                                               PVPlumeInterpreter* interpreter) {
    // Negation affects only the truth answered by lvalue…. evaluate and value give the inner
    // condition's result unchanged, so a negated condition whose inner value is 5 still evaluates
    // to 5.
    return condition_->evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
}

PVPlumeValue PVAtomicCondition::valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                         PVPlumeComponentController* object,
                                                                         PVPlumeInterpreter* interpreter) {
    return condition_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
}

bool PVAtomicCondition::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                   PVPlumeComponentController* object,
                                                                   PVPlumeInterpreter* interpreter) {
    // Comparing with negate_ flips the inner truth when negated: true with negate gives false,
    // false with negate gives true.
    return condition_->lvalueWithContextScriptedObjectInterpreter(context, object, interpreter) != negate_;
}

KSRef<KSString> PVAtomicCondition::description() const {
    return KSString::format(negate_ ? " !%@ " : " %@ ", condition_);
}

PVCompoundCondition::PVCompoundCondition(KSRef<PVPlumeNode> head, KSRef<PVPlumeNode> tail, KSRef<KSString> op)
    : head_(std::move(head)), tail_(std::move(tail)), operator_(std::move(op)) {
    noteChild(head_.get());
    noteChild(tail_.get());
}

bool PVCompoundCondition::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                     PVPlumeComponentController* object,
                                                                     PVPlumeInterpreter* interpreter) {
    // Both sides always run: scripts may rely on the side effects of the second conjunct.
    bool a = head_->lvalueWithContextScriptedObjectInterpreter(context, object, interpreter);
    bool b = tail_->lvalueWithContextScriptedObjectInterpreter(context, object, interpreter);
    bool result;
    // Only && and || are understood, matched by text on each evaluation.
    if (operator_->isEqualTo(u"&&"))
        result = a && b;
    else if (operator_->isEqualTo(u"||"))
        result = a || b;
    else {
        // Any other operator pushes a message naming it and this node, then raises.
        interpreter->pushError(PVPlumeMsg::ErroneousConditionOperator, operator_, this);
        KSException::raise(KSParseErrorException, PVPlumeMsg::ErroneousOperator);
    }
    // Negation applies to the combined result, as the !(a op b) form of description shows.
    return result != negate_;
}

KSRef<KSObject> PVCompoundCondition::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                                 PVPlumeComponentController* object,
                                                                                 PVPlumeInterpreter* interpreter) {
    // Truth is answered as the number 1, falsehood as none.
    if (lvalueWithContextScriptedObjectInterpreter(context, object, interpreter)) return KSNumber::numberWithInt(1);
    return nullptr;
}

KSRef<KSString> PVCompoundCondition::description() const {
    return KSString::format(negate_ ? " !(%@ %@ %@) " : " %@ %@ %@ ", head_, operator_, tail_);
}

// ---- PVNil ------------------------------------------------------------------------------

PVNil* PVNil::nilInstance() {
    // Created once on first use; the extra retain keeps the shared instance from ever being freed.
    static PVNil* instance = [] {
        auto* n = new PVNil();
        n->retain();  // lives for the process
        return n;
    }();
    return instance;
}

KSRef<KSObject> PVNil::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                   PVPlumeInterpreter*) {
    // nil evaluates to none.
    return nullptr;
}

KSRef<KSString> PVNil::description() const { return KSStr("nil"); }

// ---- PVOperation ------------------------------------------------------------------------

PVOperation::PVOperation(KSRef<KSString> op, KSRef<PVPlumeNode> op1, KSRef<PVPlumeNode> op2)
    : operator_(std::move(op)), op1_(std::move(op1)), op2_(std::move(op2)) {
    // setUp needs operator_ and both operands in place, so it runs last.
    setUp();
}

PVOperation::PVOperation(KSRef<KSString> op, const KSString* op1String, KSRef<PVPlumeNode> op2)
    : operator_(std::move(op)), op2_(std::move(op2)) {
    // A leading + or - followed by at least one digit and nothing else becomes a numeric literal.
    // Everything else, including "1.5" and a lone "-", becomes a variable reference by that name.
    // Example: "-12" gives the literal -12.
    std::u16string_view s = op1String->view();
    size_t i = (!s.empty() && (s[0] == u'+' || s[0] == u'-')) ? 1 : 0;
    bool digits = i < s.size();
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < u'0' || s[j] > u'9') digits = false;
    if (digits)
        op1_ = KSMake<PVPropertyListExpression>(KSNumber::numberWithFloat(op1String->floatValue()));
    else
        op1_ = KSMake<PVVariableRef>(KSRef<KSString>::retain(const_cast<KSString*>(op1String)));
    setUp();
}

void PVOperation::setUp() {
    static const struct {
        const char16_t* text;
        Op code;
    } table[] = {{u"+", Op::Add},  {u"-", Op::Sub},  {u"*", Op::Mul},  {u"/", Op::Div},
                 {u"%", Op::Mod},  {u"^", Op::Xor},  {u">", Op::Gt},   {u">=", Op::Ge},
                 {u"<", Op::Lt},   {u"<=", Op::Le},  {u"==", Op::Eq},  {u"!=", Op::Ne}};
    // Other stands for an unknown operator: numerical operations then compute 0, and logical ones
    // answer an empty value.
    code_ = Op::Other;
    for (const auto& entry : table)
        if (operator_->isEqualTo(entry.text)) code_ = entry.code;
    // below_ is set only when op1_ is itself an operation; this node is then the outer link of a
    // chain.
    below_ = ks_cast<PVOperation>(op1_.get());
    noteChild(op1_.get(), below_ != nullptr);
    noteChild(op2_.get());
    auto classify = [](PVPlumeNode* node) {
        Operand operand;
        operand.node = node;
        // Literal numbers become Number operands holding their float, and plain variables become
        // Variable operands. Anything else keeps the default kind.
        if (auto* literal = ks_cast<PVPropertyListExpression>(node); literal && literal->isNumber()) {
            operand.kind = Operand::Kind::Number;
            operand.number = literal->number();
        } else if (auto* variable = ks_cast<PVVariableRef>(node); variable && variable->isPlainVariable()) {
            operand.kind = Operand::Kind::Variable;
        }
        return operand;
    };
    operand1_ = classify(op1_.get());
    operand2_ = classify(op2_.get());
    // plainOperands_ holds only when neither operand is a general node; compute tries its fast
    // path only then.
    plainOperands_ = operand1_.kind != Operand::Kind::Node && operand2_.kind != Operand::Kind::Node;
}

PVOperation::~PVOperation() {
    // Frees the links of a chain one after the other: each is unhooked from the one below
    // before it goes, so no destructor runs inside another.
    KSRef<PVPlumeNode> next = std::move(op1_);
    // The walk goes on only while the chain holds the last reference to the next link; a link also
    // held elsewhere, or a node that is not an operation, ends it. Reassigning next frees the link
    // whose op1_ was just moved out, so its destructor finds op1_ empty and returns at once. A
    // chain of ten thousand links is thus freed in one loop, not ten thousand nested destructors.
    while (next && next->retainCount() == 1) {
        auto* link = ks_cast<PVOperation>(next.get());
        if (!link) break;
        KSRef<PVPlumeNode> rest = std::move(link->op1_);
        next = std::move(rest);
    }
}

// Base combine answers an empty value; the logical and numerical subclasses give the real
// combination.
PVPlumeValue PVOperation::combine(PVPlumeValue, PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*) {
    return {};
}

PVPlumeValue PVOperation::chainValue(PVPlumeContext* context, PVPlumeComponentController* object,
                                     PVPlumeInterpreter* interpreter) {
    // links runs from this outermost link down to the innermost, the one whose op1_ is not an
    // operation.
    std::vector<PVOperation*> links;
    for (PVOperation* link = this; link; link = link->below_) links.push_back(link);
    PVOperation* innermost = links.back();
    // Only the innermost op1_ is evaluated here; each link's combine then evaluates its own op2_.
    // For ((a - b) - c), value starts as a, the inner link makes a - b, and the outer one makes (a
    // - b) - c.
    PVPlumeValue value = innermost->op1_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    // i-- > 0 visits indexes size-1 down to 0, innermost first.
    for (size_t i = links.size(); i-- > 0;) value = links[i]->combine(std::move(value), context, object, interpreter);
    return value;
}

KSRef<KSString> PVOperation::describe(const KSString* first) const {
    return KSString::format("(%@ %@ %@)", first, operator_, op2_);
}

KSRef<KSString> PVOperation::description() const {
    // Without a chain, op1_ is described directly, and as null when op1_ is missing.
    if (!below_) return describe(op1_ ? op1_->description().get() : nullptr);
    std::vector<const PVOperation*> links;
    for (const PVOperation* link = this; link; link = link->below_) links.push_back(link);
    // The innermost link has no below_ and takes the branch above. Each outer link then wraps the
    // text so far, from index size-2 back to 0.
    KSRef<KSString> text = links.back()->description();
    for (size_t i = links.size() - 1; i-- > 0;) text = links[i]->describe(text.get());
    return text;
}

[[gnu::always_inline]] inline bool PVOperation::plainNumber(const Operand& operand, PVPlumeContext* context,
                                                            PVPlumeInterpreter* interpreter, float& out) {
    // Only called when plainOperands_ holds, so a kind other than Number is Variable, which the
    // static_cast below relies on.
    if (operand.kind == Operand::Kind::Number) {
        out = operand.number;
        return true;
    }
    PVPlumeValue* slot = static_cast<PVVariableRef*>(operand.node)->directSlot(context, interpreter);
    // No slot, or a slot without an unboxed number, answers false so compute falls back to the
    // general path.
    if (!slot || !slot->isUnboxedNumber()) return false;
    out = slot->unboxedNumber();
    return true;
}

inline float PVOperation::operandNumber(const Operand& operand, PVPlumeContext* context,
                                        PVPlumeComponentController* object, PVPlumeInterpreter* interpreter,
                                        KSRef<KSObject>& other) {
    // A non-number operand comes back through other, which finishOperands converts or rejects.
    switch (operand.kind) {
    case Operand::Kind::Number: return operand.number;
    case Operand::Kind::Variable:
        return static_cast<PVVariableRef*>(operand.node)->numberWithContextScriptedObjectInterpreter(context, object,
                                                                                                  interpreter, other);
    case Operand::Kind::Node: break;
    }
    return operand.node->numberWithContextScriptedObjectInterpreter(context, object, interpreter, other);
}

// ---- PVLogicalOperation -----------------------------------------------------------------

namespace {
KSString* trueString() {
    // The string "1" is the true answer of == and !=; it is made once and kept for the process.
    static KSString* one = [] {
        KSString* s = KSStr("1").leak();  // lives for the process
        return s;
    }();
    return one;
}
// An operand of == and != as a number (none counts as 0), or false for any other object.
bool numericOperand(const PVPlumeValue& v, double& out) {
    if (v.isUnboxedNumber()) {
        out = v.unboxedNumber();
        return true;
    }
    if (v.isNone()) {
        out = 0;
        return true;
    }
    if (const KSNumber* n = PVPlumeAsNumber(v.object())) {
        out = n->doubleValue();
        return true;
    }
    return false;
}
}  // namespace

KSRef<KSObject> PVLogicalOperation::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                                PVPlumeComponentController* object,
                                                                                PVPlumeInterpreter* interpreter) {
    if (below()) return chainValue(context, object, interpreter).box();
    PVPlumeValue a = op1_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    return combine(std::move(a), context, object, interpreter).box();
}

PVPlumeValue PVLogicalOperation::combine(PVPlumeValue a, PVPlumeContext* context, PVPlumeComponentController* object,
                                         PVPlumeInterpreter* interpreter) {
    PVPlumeValue b = op2_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    bool equal;
    double da, db;
    bool na = numericOperand(a, da);
    bool nb = numericOperand(b, db);
    // Numbers, with none counting as 0, compare by integer part: 2.7 == 2.2 is true, and none ==
    // 0.4 is true because both give 0.
    if (na && nb)
        equal = integerPart(da) == integerPart(db);
    else
        // Objects by identity; an operand that is a number is never the other, non-number, one.
        equal = !na && !nb && a.object() == b.object();
    bool result;
    // Only == and != are answered; any other operator gives an empty value.
    if (code_ == Op::Eq)
        result = equal;
    else if (code_ == Op::Ne)
        result = !equal;
    else
        return {};
    // True is the shared "1" string, false is none.
    return result ? KSRef<KSObject>::retain(trueString()) : nullptr;
}

// ---- PVNumericalOperation ---------------------------------------------------------------

KSRef<KSObject> PVNumericalOperation::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                                  PVPlumeComponentController* object,
                                                                                  PVPlumeInterpreter* interpreter) {
    // The float result is boxed as a number object.
    return PVPlumeFloatNumber(compute(context, object, interpreter));
}

PVPlumeValue PVNumericalOperation::valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                            PVPlumeComponentController* object,
                                                                            PVPlumeInterpreter* interpreter) {
    // The result stays an unboxed number for callers that accept one.
    return PVPlumeValue::number(compute(context, object, interpreter));
}

float PVNumericalOperation::numberWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                      PVPlumeComponentController* object,
                                                                      PVPlumeInterpreter* interpreter,
                                                                      KSRef<KSObject>&) {
    // other is never set, since compute always yields a number.
    return compute(context, object, interpreter);
}

bool PVNumericalOperation::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                      PVPlumeComponentController* object,
                                                                      PVPlumeInterpreter* interpreter) {
    // Any nonzero result is true; NaN compares unequal to 0 and so is true too.
    return compute(context, object, interpreter) != 0;
}

float PVNumericalOperation::operand(const KSObject* v, const char* message, PVPlumeInterpreter* interpreter) const {
    // A string counts as its floatValue. Any other object pushes a message with the operator, this
    // node, the object and its class name, then raises.
    if (auto* s = ks_cast<const KSString>(v)) return s->floatValue();
    interpreter->pushError(message, operator_, this, v, KSStr(v->className()));
    KSException::raise(KSInvalidArgumentException, PVPlumeMsg::OperationException);
}

void PVNumericalOperation::divisionByZero(PVPlumeInterpreter* interpreter) const {
    interpreter->pushError(PVPlumeMsg::DivisionByZero, this);
    KSException::raise(KSInvalidArgumentException, PVPlumeMsg::OperationException);
}

void PVNumericalOperation::operands(PVPlumeContext* context, PVPlumeComponentController* object,
                                    PVPlumeInterpreter* interpreter, float& a, float& b) {
    KSRef<KSObject> other1;
    a = operandNumber(operand1_, context, object, interpreter, other1);
    // The first operand is evaluated here; the second operand and any conversion of non-numbers
    // follow in finishOperands.
    finishOperands(other1, a, context, object, interpreter, b);
}

void PVNumericalOperation::finishOperands(KSRef<KSObject>& other1, float& a, PVPlumeContext* context,
                                          PVPlumeComponentController* object, PVPlumeInterpreter* interpreter,
                                          float& b) {
    KSRef<KSObject> other2;
    // The second operand is evaluated before either non-number is converted, and a bad first
    // operand is reported before a bad second one.
    b = operandNumber(operand2_, context, object, interpreter, other2);
    if (other1) a = operand(other1.get(), PVPlumeMsg::Operand1, interpreter);
    if (other2) b = operand(other2.get(), PVPlumeMsg::Operand2, interpreter);
}

PVPlumeValue PVNumericalOperation::combine(PVPlumeValue first, PVPlumeContext* context,
                                           PVPlumeComponentController* object, PVPlumeInterpreter* interpreter) {
    KSRef<KSObject> other1;
    // first is the value of the chain below. An unboxed number is taken as is; anything else goes
    // through PVPlumeOperand, which may hand the object back in other1.
    float a = first.isUnboxedNumber() ? first.unboxedNumber() : PVPlumeOperand(first.object(), other1);
    float b;
    finishOperands(other1, a, context, object, interpreter, b);
    return PVPlumeValue::number(apply(a, b, interpreter));
}

[[gnu::always_inline]] inline float PVNumericalOperation::apply(float a, float b,
                                                                PVPlumeInterpreter* interpreter) const {
    float r;
    switch (code_) {
    case Op::Add: r = a + b; break;
    case Op::Sub: r = a - b; break;
    case Op::Mul: r = a * b; break;
    case Op::Div:
        // Only an exact zero divisor raises; 1 / 0.001 divides normally.
        if (b == 0) divisionByZero(interpreter);
        r = a / b;
        break;
    case Op::Mod: {
        // Works on integer parts, so 7.9 % 2.5 is 7 % 2 = 1. 5 % 0.5 raises division by zero
        // because 0.5 truncates to 0.
        long long ia = integerPart(a), ib = integerPart(b);
        if (ib == 0) divisionByZero(interpreter);
        // C++ remainder already takes the dividend's sign; -1 is singled out only because
        // LLONG_MIN % -1 overflows.
        r = ib == -1 ? 0.0f : static_cast<float>(ia % ib);
        break;
    }
    // Also on integer parts: 5.5 ^ 3 is 5 ^ 3 = 6.
    case Op::Xor: r = static_cast<float>(integerPart(a) ^ integerPart(b)); break;
    // Comparisons answer 1 or 0.
    case Op::Gt: r = a > b; break;
    case Op::Ge: r = a >= b; break;
    case Op::Lt: r = a < b; break;
    case Op::Le: r = a <= b; break;
    // Operators outside the cases, such as == and != or an unknown one, give 0.
    default: r = 0; break;
    }
    return r;
}

float PVNumericalOperation::compute(PVPlumeContext* context, PVPlumeComponentController* object,
                                     PVPlumeInterpreter* interpreter) {
    float a, b;
    // Fast path: both operands are plain and both read as numbers without boxing. A failure of
    // either test falls back to the chain walk when this node has one, else to the general operand
    // evaluation.
    if (!plainOperands_ || !plainNumber(operand1_, context, interpreter, a) ||
        !plainNumber(operand2_, context, interpreter, b)) {
        // links[0] of the chain is this node, whose combine always answers a number, so
        // unboxedNumber reads a number.
        if (below()) return chainValue(context, object, interpreter).unboxedNumber();
        operands(context, object, interpreter, a, b);
    }
    return apply(a, b, interpreter);
}

KSRef<KSString> PVNumericalOperation::describe(const KSString* first) const {
    // A subtraction whose first operand reads "0" is shown as a negation: 0 - x prints as (-x).
    if (code_ == Op::Sub && first && first->isEqualTo(u"0")) return KSString::format("(-%@)", op2_);
    return PVOperation::describe(first);
}

// ---- PVPropertyListExpression -----------------------------------------------------------

PVPropertyListExpression::PVPropertyListExpression(KSRef<KSObject> plist) : plist_(std::move(plist)) {
    // A numeric literal keeps its float once, so setUp can classify it as a Number operand and no
    // conversion happens at evaluation.
    if (const KSNumber* n = PVPlumeAsNumber(plist_.get())) {
        isNumber_ = true;
        number_ = n->floatValue();
    }
}

KSRef<KSObject> PVPropertyListExpression::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                                      PVPlumeComponentController*,
                                                                                      PVPlumeInterpreter*) {
    return plist_;
}

PVPlumeValue PVPropertyListExpression::valueWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                                PVPlumeComponentController*,
                                                                                PVPlumeInterpreter*) {
    return plist_;
}

float PVPropertyListExpression::numberWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                          PVPlumeComponentController*,
                                                                          PVPlumeInterpreter*,
                                                                          KSRef<KSObject>& other) {
    if (isNumber_) return number_;
    // A literal that is not a number goes through PVPlumeOperand, which may hand it back in other.
    return PVPlumeOperand(plist_.get(), other);
}

KSRef<KSString> PVPropertyListExpression::description() const {
    // Strings print quoted in @"…" form; other values print as they format.
    if (auto* s = ks_cast<const KSString>(plist_.get())) return KSString::format("@\"%@\"", s);
    return KSString::format("%@", plist_);
}

// ---- PVVariableRef ----------------------------------------------------------------------

PVVariableRef::PVVariableRef(KSRef<KSString> variableName) : variableName_(std::move(variableName)) {
    // self and PVApp are recognised once, here. Any other name keeps the default kind and is
    // looked up on each evaluation.
    if (variableName_->isEqualTo(u"self"))
        kind_ = Kind::Self;
    else if (variableName_->isEqualTo(u"PVApp"))
        kind_ = Kind::App;
}

KSRef<KSObject> PVVariableRef::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                           PVPlumeComponentController* object,
                                                                           PVPlumeInterpreter* interpreter) {
    switch (kind_) {
    // self is the scripted object itself, PVApp the application.
    case Kind::Self: return KSRef<KSObject>::retain(object);
    case Kind::App: return PVPlumeApplicationObject();
    case Kind::Other: break;
    }
    Place place = locate(context, object, interpreter);
    // A found slot answers its content through boxInPlace; otherwise the value found by name is
    // answered.
    return KSRef<KSObject>::retain(place.slot ? place.slot->boxInPlace() : place.value);
}

PVPlumeValue PVVariableRef::valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                     PVPlumeComponentController* object,
                                                                     PVPlumeInterpreter* interpreter) {
    // self and PVApp go through the object path.
    if (kind_ != Kind::Other) return evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
    Place place = locate(context, object, interpreter);
    // A slot is copied as it is, so an unboxed number stays unboxed.
    if (place.slot) return *place.slot;
    return KSRef<KSObject>::retain(place.value);
}

float PVVariableRef::numberWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                               PVPlumeComponentController* object,
                                                               PVPlumeInterpreter* interpreter,
                                                               KSRef<KSObject>& other) {
    if (kind_ != Kind::Other)
        return PVPlumeOperand(evaluateWithContextScriptedObjectInterpreter(context, object, interpreter).get(), other);
    Place place = locate(context, object, interpreter);
    if (!place.slot) return PVPlumeOperand(place.value, other);
    // An unboxed number in the slot is read straight; any object goes through PVPlumeOperand.
    if (place.slot->isUnboxedNumber()) return place.slot->unboxedNumber();
    return PVPlumeOperand(place.slot->object(), other);
}

PVVariableRef::Place PVVariableRef::locateByName(PVPlumeContext* context, PVPlumeComponentController* object) const {
    // Lookup order: a name declared in the object's instance variables wins even when its current
    // value is none, then a slot of the frame, then an entry of the context. A name both declared
    // on the object and used as a local therefore reads the instance variable.
    if (object) {
        KSDictionary* ivars = object->instanceVariables();
        if (ivars && PVPlumeGet(ivars, variableName_.get()))
            return {nullptr, PVPlumeGet(object->instanceVariableValues(), variableName_.get())};
    }
    if (PVPlumeFrame* frame = PVPlumeFrame::of(context))
        if (PVPlumeValue* slot = frame->slot(slot_, variableName_.get())) return {slot, nullptr};
    return {nullptr, PVPlumeGet(context, variableName_.get())};
}

void PVVariableRef::resolveOwnSlots(const PVPlumeFrameLayout& layout) {
    // Only names of the Other kind take a frame slot; self and PVApp are never looked up.
    if (kind_ == Kind::Other) slot_.resolve(layout, variableName_.get());
}

KSRef<KSString> PVVariableRef::description() const { return variableName_; }
