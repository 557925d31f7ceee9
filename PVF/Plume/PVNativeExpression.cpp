#include "PVF/Plume/PVNativeExpression.h"

#include <vector>

#include "foundation/KSException.h"
#include "foundation/PVNull.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"

KS_DEFINE_CLASS(PVNativeExpression)

namespace {
// The receiver and at most 19 arguments.
constexpr int kMaximumSlots = 20;
}  // namespace

KSSelector PVStringToSel(const KSString* name) {
    if (!name || name->length() == 0 || name->length() > 256)
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::IncorrectSelector, name);
    return KSSelectorLookup(name->UTF8String());
}

PVNativeExpression::PVNativeExpression(KSRef<KSString> selector, KSRef<KSArray> arguments)
    : selector_(std::move(selector)), arguments_(arguments ? std::move(arguments) : KSArray::array()) {
    noteChildren(arguments_.get());
}

KSRef<KSObject> PVNativeExpression::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                                PVPlumeComponentController* object,
                                                                                PVPlumeInterpreter* interpreter) {
    KSSelector sel = PVStringToSel(selector_.get());
    size_t n = arguments_->count();
    if (n == 0) return nullptr;
    auto evaluate = [&](size_t i) {
        return static_cast<PVPlumeNode*>(arguments_->objectAtIndex(i))
            ->evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
    };
    KSRef<KSObject> receiver = evaluate(0);
    if (!receiver) return nullptr;

    // Arguments run from the last to the first, as they always have.
    std::vector<KSRef<KSObject>> values(n);
    values[0] = receiver;
    auto* scripted = dynamic_cast<PVPlumeComponentController*>(receiver.get());
    if (scripted && scripted->actions()->objectForKey(selector_.get())) {
        for (size_t i = n; i-- > 1;) {
            values[i] = evaluate(i);
            if (!values[i]) values[i] = PVNull::null();
        }
        std::vector<KSObject*> raw;
        for (auto& v : values) raw.push_back(v.get());
        if (interpreter->isTracingNativeMessages()) traceWithArgumentValues(raw);
        auto list = KSMutableArray::array();
        for (size_t i = 1; i < n; ++i) list->addObject(values[i]);
        return scripted->invokeActionWithNameArguments(selector_.get(), list.get());
    }

    for (size_t i = n; i-- > 1;) values[i] = evaluate(i);
    if (!sel) sel = KSSelectorFromString(selector_->UTF8String());
    if (!receiver->respondsToSelector(sel)) {
        interpreter->pushError(PVPlumeMsg::NotImplementedSelector, KSStr(receiver->className()), selector_);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::InvalidSelector);
    }
    if (n > static_cast<size_t>(kMaximumSlots)) {
        interpreter->pushError(PVPlumeMsg::TooManyNativeArguments, kMaximumSlots, (int)n);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::TooManyArguments);
    }
    std::vector<KSObject*> raw;
    for (auto& v : values) raw.push_back(v.get());
    KSRef<KSObject> result;
    try {
        result = receiver->performWithObjects(sel, std::span<KSObject* const>(raw.data() + 1, n - 1));
        if (interpreter->isTracingNativeMessages()) traceWithArgumentValues(raw);
    } catch (const KSException& e) {
        interpreter->errorStack()->addObject(e.reason() ? e.reason() : KSStr(""));
        interpreter->pushError(PVPlumeMsg::NativeEvaluation, this);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::NativeException);
    }
    return result;
}

void PVNativeExpression::traceWithArgumentValues(std::span<KSObject* const> values) const {
    if (values.empty()) return;
    PVPrint(2, PVPlumeMsg::TraceNative, this);
    PVPrint(2, PVPlumeMsg::TraceTarget, values[0]);
}

KSRef<KSString> PVNativeExpression::description() const {
    size_t n = arguments_->count();
    KSObject* receiver = n ? arguments_->objectAtIndex(0) : nullptr;
    if (n <= 1) return KSString::format("[%@ %@]", receiver, selector_);
    if (n == 2) return KSString::format("[%@ %@ %@]", receiver, selector_, arguments_->objectAtIndex(1));
    KSRange colon = selector_->rangeOfString(u":");
    KSRef<KSString> head = colon.found() ? selector_->substringToIndex(colon.location) : selector_;
    return KSString::format("[%@ %@: %@%s]", receiver, head, arguments_->objectAtIndex(1), " ...");
}
