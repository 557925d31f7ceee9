/*
 * Implements a controller driven by a parsed script. actions_ maps action names to actions, ivars_
 * maps instance-variable names to their declarations, ivarValues_ holds their current values, and
 * a private interpreter runs the actions. Key-value access, lifecycle hooks and forwarded messages
 * all pass through invokeActionWithNameArguments. That method serves plain getters and
 * set-prefixed setters of declared variables directly and hands every other name to the
 * interpreter. respondsToSelector, methodSignatureForSelector and forwardInvocation present
 * actions and accessor names as methods with object parameters, so the three must agree on which
 * names are served.
 */
#include "PVF/Plume/PVPlumeComponentController.h"

#include <cstdint>

#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"
#include "foundation/PVNull.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "PVF/Plume/PVStatement.h"

KS_DEFINE_CLASS(PVPlumeComponentController)

namespace {
// Gives the object's address as an integer for the %x and address fields of messages and
// descriptions.
unsigned long addressOf(const void* p) { return (unsigned long)(uintptr_t)p; }
}  // namespace

PVPlumeComponentController::PVPlumeComponentController()
    : PVPlumeComponentController(KSDictionary::dictionary(), KSDictionary::dictionary()) {}

PVPlumeComponentController::PVPlumeComponentController(KSRef<KSDictionary> actions,
                                                       KSRef<KSDictionary> instanceVariables)
    : actions_(actions ? std::move(actions) : KSDictionary::dictionary()),
      ivars_(instanceVariables ? std::move(instanceVariables) : KSDictionary::dictionary()),
      ivarValues_(KSMutableDictionary::dictionary()),
      interpreter_(KSMake<PVPlumeInterpreter>()) {
    // Keys are sorted into three lists according to each declaration's flags, and one variable may
    // appear in several lists. A list with no keys leaves its member unset rather than holding an
    // empty array.
    auto persistent = KSMutableArray::array();
    auto action = KSMutableArray::array();
    auto session = KSMutableArray::array();
    ivars_->forEach([&](const KSObject* name, const KSObject* value) {
        auto* declaration = static_cast<const PVScopedDeclaration*>(value);
        auto key = KSRef<KSObject>::retain(const_cast<KSObject*>(name));
        if (declaration->isPersistent()) persistent->addObject(key);
        if (declaration->isAction()) action->addObject(key);
        if (declaration->isSessionKey()) session->addObject(key);
    });
    if (persistent->count()) persistentKeys_ = persistent;
    if (action->count()) actionKeys_ = action;
    if (session->count()) sessionKeys_ = session;
}

PVPlumeComponentController::~PVPlumeComponentController() = default;

KSRef<PVPlumeComponentController> PVPlumeComponentController::componentControllerWithString(const KSString* script) {
    // Script files are read as UTF-8 or ISO 8859-1, so the re-decoding needed for the
    // Japanese default sets never arises here.
    if (!script) return nullptr;
    return PVPlumeParser::scriptedObjectWithString(script);
}

// Parses a new script and carries over values only for variables the new script also declares; any
// others lose their values. When the parse gives no controller, the copy is none.
KSRef<PVPlumeComponentController> PVPlumeComponentController::copyWithPlumeString(const KSString* script) const {
    KSRef<PVPlumeComponentController> copy = componentControllerWithString(script);
    if (!copy) return nullptr;
    copy->instanceVariables()->forEach([&](const KSObject* name, const KSObject*) {
        if (KSObject* value = ivarValues_->objectForKey(name)) copy->ivarValues_->setObjectForKey(KSRef<KSObject>::retain(value), name);
    });
    return copy;
}

void PVPlumeComponentController::setInstanceVariableValues(const KSDictionary* values) {
    // The values are copied, so later changes to the given dictionary do not reach the controller.
    // None resets the values to empty.
    ivarValues_ = values ? values->mutableCopy() : KSMutableDictionary::dictionary();
}

KSRef<KSObject> PVPlumeComponentController::invokeActionWithNameArguments(const KSString* name,
                                                                          const KSArray* arguments) {
    // The accessor shortcuts apply only to names that are not actions. No arguments with a
    // declared variable's name reads that variable. One argument with a set-prefixed name whose
    // key is declared stores the value, and PVNull is stored as none. For "setTotal:" the key is
    // "total". Every other call goes to the interpreter.
    size_t count = arguments ? arguments->count() : 0;
    if (!actions_->objectForKey(name)) {
        if (count == 0 && ivars_->objectForKey(name)) return KSRef<KSObject>::retain(ivarValues_->objectForKey(name));
        if (count == 1) {
            KSRef<KSString> key = accessorKeyForActionWithName(name);
            if (key && ivars_->objectForKey(key.get())) {
                KSObject* value = arguments->objectAtIndex(0);
                ivarValues_->setObjectForKey(KSIsNull(value) ? nullptr : KSRef<KSObject>::retain(value), key.get());
                return nullptr;
            }
        }
    }
    return interpreter_->invokeActionWithNameArgumentsScriptedObject(name, arguments, this);
}

KSRef<KSString> PVPlumeComponentController::accessorKeyForActionWithName(const KSString* name) const {
    // Only non-action names of at least four characters that start with "set" qualify. The key
    // drops "set" and the last character, and lowercases an ASCII capital first letter: "setName:"
    // gives "name", "setX:" gives "x", and "set:" gives an empty key.
    if (!name || actions_->objectForKey(name) || !name->hasPrefix(u"set") || name->length() < 4) return nullptr;
    std::u16string key(name->view().substr(3, name->length() - 4));
    if (!key.empty() && key[0] >= u'A' && key[0] <= u'Z') key[0] = static_cast<char16_t>(key[0] - u'A' + u'a');
    return KSStr(key);
}

KSRef<KSObject> PVPlumeComponentController::valueForKey(const KSString* key) {
    if (!key) KSException::raise(KSInvalidArgumentException, PVPlumeMsg::NilKeyRead, KSStr(className()), addressOf(this));
    // An action takes precedence over a variable of the same name; an action read as a key runs
    // with no arguments.
    if (actions_->objectForKey(key)) return invokeActionWithNameArguments(key, KSArray::array().get());
    if (ivars_->objectForKey(key)) return KSRef<KSObject>::retain(ivarValues_->objectForKey(key));
    KSException::raise(KSInvalidArgumentException, PVPlumeMsg::UnknownKeyRead, this, key);
}

void PVPlumeComponentController::takeValueForKey(KSObject* value, const KSString* key) {
    if (!key) KSException::raise(KSInvalidArgumentException, PVPlumeMsg::NilKeyWrite, KSStr(className()), addressOf(this));
    // A script without actions has no setter to look for (and most row components have none).
    if (actions_->count()) {
        // The setter name capitalises an ASCII lowercase first letter and adds a colon: key
        // "total" looks for "setTotal:", and an empty key looks for "set:".
        std::u16string setter = u"set";
        if (key->length()) {
            char16_t first = key->characterAtIndex(0);
            if (first >= u'a' && first <= u'z') first = static_cast<char16_t>(first - u'a' + u'A');
            setter.push_back(first);
            setter.append(key->view().substr(1));
        }
        setter.push_back(u':');
        KSRef<KSString> setterName = KSStr(setter);
        if (actions_->objectForKey(setterName.get())) {
            // A null value is passed as PVNull, so the setter action always receives one argument.
            KSObject* argument = value ? value : PVNull::null();
            invokeActionWithNameArguments(setterName.get(), KSArray::arrayWithObjects({KSRef<KSObject>::retain(argument)}).get());
            return;
        }
    }
    // Without a setter action, the value goes straight into the declared variable, with PVNull
    // stored as none. A name that is neither a setter nor a variable raises below.
    if (ivars_->objectForKey(key)) {
        ivarValues_->setObjectForKey(KSIsNull(value) ? nullptr : KSRef<KSObject>::retain(value), key);
        return;
    }
    KSException::raise(KSInvalidArgumentException, PVPlumeMsg::UnknownKeyWrite, KSStr(className()), addressOf(this), key);
}

KSRef<KSObject> PVPlumeComponentController::runHook(const char* name, std::initializer_list<KSObject*> arguments) {
    KSRef<KSString> actionName = KSStr(name);
    // A hook the script does not define is skipped and answers none. Null arguments become PVNull,
    // so the action gets one value per colon in the hook's name.
    if (!actions_->objectForKey(actionName.get())) return nullptr;
    auto values = KSMutableArray::array();
    for (KSObject* argument : arguments) values->addObject(KSRef<KSObject>::retain(argument ? argument : PVNull::null()));
    return invokeActionWithNameArguments(actionName.get(), values.get());
}

void PVPlumeComponentController::awake() { runHook("awake", {}); }
KSRef<KSObject> PVPlumeComponentController::willHandleRequest(KSObject* request) {
    return runHook("willHandleRequest:", {request});
}
KSRef<KSObject> PVPlumeComponentController::willPrepareForRequestInContext(PVRequest* request, PVContext* context) {
    return runHook("willPrepareForRequest:inContext:", {static_cast<KSObject*>(request), static_cast<KSObject*>(context)});
}
KSRef<KSObject> PVPlumeComponentController::didPrepareForRequestInContext(PVRequest* request, PVContext* context) {
    return runHook("didPrepareForRequest:inContext:", {static_cast<KSObject*>(request), static_cast<KSObject*>(context)});
}
KSRef<KSObject> PVPlumeComponentController::willGenerateResponseInContext(PVResponse* response, PVContext* context) {
    return runHook("willGenerateResponse:inContext:", {static_cast<KSObject*>(response), static_cast<KSObject*>(context)});
}
KSRef<KSObject> PVPlumeComponentController::didGenerateResponseInContext(PVResponse* response, PVContext* context) {
    return runHook("didGenerateResponse:inContext:", {static_cast<KSObject*>(response), static_cast<KSObject*>(context)});
}

// ---- forwarding ------------------------------------------------------------------------

KSString* PVPlumeComponentController::variableForGetter(const KSString* name) const {
    // Any declared variable name counts as a getter, whatever flags its declaration carries.
    KSObject* declared = ivars_->objectForKey(name);
    return declared ? const_cast<KSString*>(name) : nullptr;
}

KSRef<KSString> PVPlumeComponentController::variableForSetter(const KSString* name) const {
    KSRef<KSString> key = accessorKeyForActionWithName(name);
    return key && ivars_->objectForKey(key.get()) ? key : nullptr;
}

bool PVPlumeComponentController::respondsToSelector(KSSelector sel) const {
    // Methods the superclass answers for come first. A null selector is never served by the
    // script.
    if (PVComponentController::respondsToSelector(sel)) return true;
    if (!sel) return false;
    KSRef<KSString> name = KSString::stringWithUTF8(KSStringFromSelector(sel));
    return actions_->objectForKey(name.get()) || variableForGetter(name.get()) || variableForSetter(name.get());
}

namespace {
// An object result and one object parameter per argument, in the object model's type string.
KSRef<KSMethodSignature> objectSignature(size_t parameters) {
    // For example, two parameters give "@@:@@": an object result, the receiver, the selector and
    // two objects. numberOfArguments is therefore the parameter count plus two.
    std::string types = "@@:";
    types.append(parameters, '@');
    return KSMethodSignature::signatureWithTypes(types);
}
}  // namespace

KSRef<KSMethodSignature> PVPlumeComponentController::methodSignatureForSelector(KSSelector sel) const {
    if (sel) {
        KSRef<KSString> name = KSString::stringWithUTF8(KSStringFromSelector(sel));
        // Checked in the same order as respondsToSelector (action, getter, setter), so each name
        // it accepts gets an all-object signature. An action's signature counts its declared
        // arguments, so PVSendMessage treats it as fixed arity only when it is given exactly that
        // many.
        if (auto* action = static_cast<PVPlumeAction*>(actions_->objectForKey(name.get())))
            return objectSignature(action->argumentCount());
        if (variableForGetter(name.get())) return objectSignature(0);
        if (variableForSetter(name.get())) return objectSignature(1);
    }
    return PVComponentController::methodSignatureForSelector(sel);
}

void PVPlumeComponentController::forwardInvocation(KSInvocation* invocation) {
    KSSelector sel = invocation->selector();
    KSRef<KSString> name = KSString::stringWithUTF8(sel ? KSStringFromSelector(sel) : std::string());
    auto values = KSMutableArray::array();
    // Each argument becomes an object, with none turned into PVNull. The action's result is then
    // set as an object return value, matching the all-object signatures above.
    for (const KSValue& argument : invocation->arguments()) {
        KSRef<KSObject> value = argument.toObject();
        values->addObject(value ? value : KSRef<KSObject>::retain(PVNull::null()));
    }
    KSRef<KSObject> result = invokeActionWithNameArguments(name.get(), values.get());
    invocation->setReturnValue(KSValue(result));
}

// ---- tracing ---------------------------------------------------------------------------

void PVPlumeComponentController::trace(bool on) { interpreter_->trace(on); }
// These switches set flags on this controller's own interpreter, so they affect only the actions
// that interpreter runs.
void PVPlumeComponentController::traceScriptedMessages(bool on) { interpreter_->traceScriptedMessages(on); }
void PVPlumeComponentController::traceAssignments(bool on) { interpreter_->traceAssignments(on); }
void PVPlumeComponentController::traceStatements(bool on) { interpreter_->traceStatements(on); }
void PVPlumeComponentController::traceNativeMessages(bool on) { interpreter_->traceNativeMessages(on); }

void PVPlumeComponentController::logWithFormat(const KSString* format, std::span<KSObject* const> values) {
    std::vector<KSFormatArg> arguments;
    // PVNull values are formatted as none, and a null format prints as an empty string.
    for (KSObject* value : values) arguments.emplace_back(KSIsNull(value) ? nullptr : value);
    PVPrintv(PVPrintStyle::None, 2, format ? format : KSStr("").get(), arguments);
}

KSRef<KSString> PVPlumeComponentController::description() const {
    auto text = KSMutableString::string();
    // Lists every declared variable with its current value, or "nil" when it has none, in the
    // dictionary's iteration order.
    text->appendFormat("<%@ 0x%x", KSStr(className()), addressOf(this));
    ivars_->forEach([&](const KSObject* name, const KSObject*) {
        if (KSObject* value = ivarValues_->objectForKey(name))
            text->appendFormat(" %@ = %@", name, value);
        else
            text->appendFormat(" %@ = nil", name);
    });
    text->append(u">");
    return text;
}

KSRef<KSString> PVPlumeComponentController::scriptDescription() const {
    auto text = KSMutableString::string();
    text->append(u"Plume :\n");
    // Prints the declarations and then the actions, one per line, under a "Plume :" heading.
    ivars_->forEach([&](const KSObject*, const KSObject* declaration) { text->appendFormat("%@\n", declaration); });
    actions_->forEach([&](const KSObject*, const KSObject* action) { text->appendFormat("%@\n", action); });
    return text;
}

void PVPlumeComponentController::registerClass(KSClassBuilder<PVPlumeComponentController>& c) {
    // Exposes the controller's script API by selector name, so scripts and other objects can reach
    // these methods through the object model.
    c.classMethod("componentControllerWithString:", &PVPlumeComponentController::componentControllerWithString);
    c.method("copyWithPlumeString:", &PVPlumeComponentController::copyWithPlumeString);
    c.method("actions", &PVPlumeComponentController::actions);
    c.method("instanceVariables", &PVPlumeComponentController::instanceVariables);
    c.property("instanceVariableValues", &PVPlumeComponentController::instanceVariableValues, &PVPlumeComponentController::setInstanceVariableValues);
    c.method("sessionKeys", &PVPlumeComponentController::sessionKeys);
    c.method("invokeActionWithName:arguments:", &PVPlumeComponentController::invokeActionWithNameArguments);
    c.method("accessorKeyForActionWithName:", &PVPlumeComponentController::accessorKeyForActionWithName);
    c.method("willHandleRequest:", &PVPlumeComponentController::willHandleRequest);
    c.method("trace:", &PVPlumeComponentController::trace);
    c.method("traceScriptedMessages:", &PVPlumeComponentController::traceScriptedMessages);
    c.method("traceAssignments:", &PVPlumeComponentController::traceAssignments);
    c.method("traceStatements:", &PVPlumeComponentController::traceStatements);
    c.method("traceNativeMessages:", &PVPlumeComponentController::traceNativeMessages);
    c.method("logWithFormat:", &PVPlumeComponentController::logWithFormat);
    c.method("scriptDescription", &PVPlumeComponentController::scriptDescription);
}
