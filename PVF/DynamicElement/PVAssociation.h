#pragma once
// Bindings of element attributes: a constant from the declarations file, or a key path that is
// evaluated against the current component controller every time the value is needed and can
// be assigned back when an element takes a value from a request.
//
// Key paths: "person.address.city" is split once into its keys. The first key names the
// start object: "PVApp" is the application object, any other key is read from the component
// controller. Elements evaluate their bindings with the application the context carries; the
// selectors valueWithComponentController: and setValue:withComponentController:, which have
// no context, take the host's (PVRuntime). Each further key is read from the object before it through key-value coding
// (the object's own valueForKey: when it answers one, else valuesForKeys:). A missing value
// anywhere on the way yields none when reading and assigns nothing when writing; neither is
// an error.

#include "foundation/Foundation.h"

class PVContext;

class PVAssociation : public KSObject {
    KS_DECLARE_CLASS(PVAssociation, KSObject)
public:
    PVAssociation() = default;

    // "valueWithComponentController:" — none here.
    KSRef<KSObject> valueWithComponentController(KSObject* controller) const;
    // "setValue:withComponentController:" — nothing here.
    void setValueWithComponentController(KSObject* value, KSObject* controller) const;
    // The same during a pass, "PVApp" naming the application the context carries.
    KSRef<KSObject> valueWithComponentControllerInContext(KSObject* controller, const PVContext* context) const;
    void setValueWithComponentControllerInContext(KSObject* value, KSObject* controller,
                                                  const PVContext* context) const;
    // What the four above come to: `application` is where "PVApp" leads.
    virtual KSRef<KSObject> valueWithComponentControllerApplication(KSObject* controller, KSObject* application) const;
    virtual void setValueWithComponentControllerApplication(KSObject* value, KSObject* controller,
                                                            KSObject* application) const;
    // "isValueSettable" — true only for key paths; elements check it for bindings that must
    // be assignable.
    virtual bool isValueSettable() const;

    // "associationWithKey:" — a key-path association; no key raises KSInvalidArgumentException
    // "%@: nil key in '-associationWithKey'." with the class name.
    static KSRef<PVAssociation> associationWithKey(const KSString* keyPath);
    // "associationWithValue:" — a constant association holding the value (which may be none).
    static KSRef<PVAssociation> associationWithValue(KSObject* value);

    static void registerClass(KSClassBuilder<PVAssociation>& c);
};

// The integer value of a binding's value (a count, a size): numbers and strings read as C's
// atoi would; anything else is asked for its intValue by message (and raises if it does not
// answer one); none is 0.
int PVIntegerValueOf(KSObject* value);

class PVConstantValueAssociation : public PVAssociation {
    KS_DECLARE_CLASS(PVConstantValueAssociation, PVAssociation)
public:
    PVConstantValueAssociation() = default;
    explicit PVConstantValueAssociation(KSObject* value) : value_(KSRetain(value)) {}

    KSRef<KSObject> value() const { return value_; }
    // The value, whatever the controller.
    KSRef<KSObject> valueWithComponentControllerApplication(KSObject* controller, KSObject* application) const override;
    // Raises KSGenericException "%@: cannot set value '%@' with object '%@'.".
    void setValueWithComponentControllerApplication(KSObject* value, KSObject* controller,
                                                    KSObject* application) const override;
    // "<PVConstantValueAssociation 0x... value = ...>"
    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;

    static void registerClass(KSClassBuilder<PVConstantValueAssociation>& c);

private:
    KSRef<KSObject> value_;
};

class PVKeyValueAssociation : public PVAssociation {
    KS_DECLARE_CLASS(PVKeyValueAssociation, PVAssociation)
public:
    PVKeyValueAssociation() = default;

    // "initWithKey:" — splits the path at every "."; no key raises KSInvalidArgumentException
    // "%@: illegal nil key for association.".
    void initWithKey(const KSString* keyPath);
    static KSRef<PVKeyValueAssociation> associationWithKeyPath(const KSString* keyPath);

    KSArray* keyComponents() const { return keyComponents_.get(); }
    // The path joined again with ".".
    KSRef<KSString> keyPath() const;

    KSRef<KSObject> valueWithComponentControllerApplication(KSObject* controller, KSObject* application) const override;
    void setValueWithComponentControllerApplication(KSObject* value, KSObject* controller,
                                                    KSObject* application) const override;
    bool isValueSettable() const override { return true; }
    // "<PVKeyValueAssociation 0x... key = a.b.c>"
    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;

    static void registerClass(KSClassBuilder<PVKeyValueAssociation>& c);

private:
    // The object the first key names.
    KSRef<KSObject> startObject(KSObject* controller, KSObject* application) const;

    KSRef<KSArray> keyComponents_;
    bool startsAtApplication_ = false;
};
