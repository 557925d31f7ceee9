#pragma once
// The scripted component controller: a component controller whose variables and actions are
// those its script declares. It keeps the current values of the script's variables and its
// own interpreter.
//
// Everything the framework asks of a controller reaches the script: key-value coding reads
// and writes script variables or runs accessor actions, the request hooks run the actions of
// the same names, the key lists come from the declarations, and a message that no C++ member
// answers is forwarded to the action (or variable) of that name through the object model's
// dynamic-dispatch hooks, so bound actions, the state store and native code all find it.

#include "PVF/Component/PVComponentController.h"
#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSString.h"

class PVPlumeInterpreter;

class PVPlumeComponentController : public PVComponentController {
    KS_DECLARE_CLASS(PVPlumeComponentController, PVComponentController)
public:
    PVPlumeComponentController();
    // actions: name -> PVPlumeAction; instanceVariables: name -> PVScopedDeclaration.
    PVPlumeComponentController(KSRef<KSDictionary> actions, KSRef<KSDictionary> instanceVariables);
    ~PVPlumeComponentController() override;

    // Parses a script; parse errors raise KSParseErrorException with the rendered error
    // stack. None for no text.
    static KSRef<PVPlumeComponentController> componentControllerWithString(const KSString* script);
    // A new controller from new text, keeping the values of variables it still declares.
    KSRef<PVPlumeComponentController> copyWithPlumeString(const KSString* script) const;

    KSDictionary* actions() const { return actions_.get(); }
    KSDictionary* instanceVariables() const { return ivars_.get(); }
    KSMutableDictionary* instanceVariableValues() const { return ivarValues_.get(); }
    void setInstanceVariableValues(const KSDictionary* values);
    PVPlumeInterpreter* interpreter() const { return interpreter_.get(); }
    // Names of the script-level variables declared persistent, of type action and session, in
    // the declarations' order; none (not empty) when no variable qualifies.
    KSRef<KSArray> persistentKeys() override { return persistentKeys_; }
    KSRef<KSArray> actionKeys() override { return actionKeys_; }
    KSRef<KSArray> sessionKeys() const { return sessionKeys_; }

    // Runs an action; without one, a variable's name reads it and "set<Name>:" writes it.
    KSRef<KSObject> invokeActionWithNameArguments(const KSString* name, const KSArray* arguments);
    // "setTitle:" -> "title", unless an action bears the name.
    KSRef<KSString> accessorKeyForActionWithName(const KSString* name) const;

    // Script variables and accessor actions only; the base class's key-value coding is not
    // consulted.
    KSRef<KSObject> valueForKey(const KSString* key) override;
    void takeValueForKey(KSObject* value, const KSString* key) override;

    // Messages no C++ member answers: actions, variable getters and setters of the script.
    bool respondsToSelector(KSSelector sel) const override;
    KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const override;
    void forwardInvocation(KSInvocation* invocation) override;

    // Request hooks: each runs the script action of the same name when there is one and
    // answers its result (none without one); none calls the base class.
    void awake() override;
    KSRef<KSObject> willHandleRequest(KSObject* request);
    KSRef<KSObject> willPrepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> didPrepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context) override;
    KSRef<KSObject> didGenerateResponseInContext(PVResponse* response, PVContext* context) override;

    // Tracing, forwarded to the interpreter.
    void trace(bool on);
    void traceScriptedMessages(bool on);
    void traceAssignments(bool on);
    void traceStatements(bool on);
    void traceNativeMessages(bool on);
    // "logWithFormat:" (format, values...): the formatted line on standard error, no prefix.
    void logWithFormat(const KSString* format, std::span<KSObject* const> values);

    KSRef<KSString> description() const override;
    KSRef<KSString> scriptDescription() const;

    static void registerClass(KSClassBuilder<PVPlumeComponentController>& c);

private:
    KSRef<KSObject> runHook(const char* name, std::initializer_list<KSObject*> arguments);
    // The script-level variable a getter or setter message of that name reaches, or none.
    KSString* variableForGetter(const KSString* name) const;
    KSRef<KSString> variableForSetter(const KSString* name) const;

    KSRef<KSDictionary> actions_;
    KSRef<KSDictionary> ivars_;
    KSRef<KSMutableDictionary> ivarValues_;
    KSRef<PVPlumeInterpreter> interpreter_;
    KSRef<KSArray> persistentKeys_;
    KSRef<KSArray> actionKeys_;
    KSRef<KSArray> sessionKeys_;
};
