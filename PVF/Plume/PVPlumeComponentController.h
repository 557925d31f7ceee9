#pragma once
// The scripted component controller: the variables and actions a script declares, the
// current values of its variables, and its own interpreter.
//
// This holds the data side (what the parser produces and what script evaluation uses) and
// the script-level operations: key-value coding by script variables and accessor actions,
// and invoking actions by name. Request hooks and dynamic message forwarding sit on top.

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSString.h"

class PVPlumeInterpreter;

class PVPlumeComponentController : public KSObject {
    KS_DECLARE_CLASS(PVPlumeComponentController, KSObject)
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
    KSArray* persistentKeys() const { return persistentKeys_.get(); }
    KSArray* actionKeys() const { return actionKeys_.get(); }
    KSArray* sessionKeys() const { return sessionKeys_.get(); }

    // Runs an action; without one, a variable's name reads it and "set<Name>:" writes it.
    KSRef<KSObject> invokeActionWithNameArguments(const KSString* name, const KSArray* arguments);
    // "setTitle:" -> "title", unless an action bears the name.
    KSRef<KSString> accessorKeyForActionWithName(const KSString* name) const;

    virtual KSRef<KSObject> valueForKey(const KSString* key);
    virtual void takeValueForKey(KSObject* value, const KSString* key);

    // Request hooks: each runs the script action of the same name when there is one.
    KSRef<KSObject> awake();
    KSRef<KSObject> willHandleRequest(KSObject* request);
    KSRef<KSObject> willPrepareForRequestInContext(KSObject* request, KSObject* context);
    KSRef<KSObject> didPrepareForRequestInContext(KSObject* request, KSObject* context);
    KSRef<KSObject> willGenerateResponseInContext(KSObject* response, KSObject* context);
    KSRef<KSObject> didGenerateResponseInContext(KSObject* response, KSObject* context);

    // Tracing, forwarded to the interpreter.
    void trace(bool on);
    void traceScriptedMessages(bool on);
    void traceAssignments(bool on);
    void traceStatements(bool on);
    void traceNativeMessages(bool on);

    KSRef<KSString> description() const override;
    KSRef<KSString> scriptDescription() const;

private:
    KSRef<KSObject> runHook(const char* name, std::initializer_list<KSObject*> arguments);

    KSRef<KSDictionary> actions_;
    KSRef<KSDictionary> ivars_;
    KSRef<KSMutableDictionary> ivarValues_;
    KSRef<PVPlumeInterpreter> interpreter_;
    KSRef<KSArray> persistentKeys_;
    KSRef<KSArray> actionKeys_;
    KSRef<KSArray> sessionKeys_;
};
