/*
 * Runs script actions and records how they fail. callAction checks the argument count and stack
 * room, takes a pooled frame, fills the argument slots and runs the action with that frame marked
 * as running. After a normal return it gives the frame back to a small pool. On failure,
 * callFailed turns the error stack into one entry of a trail of enclosing calls and raises a
 * PVPlumeCallFailure carrying that trail, so each outer call adds its own entry. The print
 * routines write whole lines to a file descriptor.
 */
#include "PVF/Plume/PVPlumeInterpreter.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/KSException.h"
#include "foundation/PVNull.h"
#include "PVF/Plume/PVPlumeAction.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeFrame.h"
#include "PVF/Plume/PVPlumeMessages.h"
#include "PVF/Plume/PVPlumeStack.h"

KS_DEFINE_CLASS(PVPlumeInterpreter)

// ---- failures of action calls --------------------------------------------------------------

class PVPlumeCallFailure::Trail {
public:
    // Adds the text of the next enclosing call.
    void add(KSRef<KSString> text) {
        // Consecutive equal texts collapse into one entry with a repeat count: three equal texts
        // in a row give one entry with repeats 2.
        if (!calls_.empty() && calls_.back().text->isEqual(text.get())) {
            ++calls_.back().repeats;
            return;
        }
        // Once eight entries are kept, the outermost so far is dropped and counted, with its
        // repeats, in hidden_. The innermost seven and the newest outermost call survive.
        if (calls_.size() == kShown) {
            hidden_ += 1 + calls_.back().repeats;
            calls_.pop_back();
        }
        calls_.push_back({std::move(text), 0});
    }
    // The outermost call first, as the error stack renders.
    KSRef<KSString> render() const {
        auto text = KSMutableString::string();
        // Walks from the back so the outermost call comes first. The hidden count follows that
        // first text, which is where the gap lies.
        for (size_t i = calls_.size(); i-- > 0;) {
            text->appendString(calls_[i].text.get());
            if (calls_[i].repeats) text->appendFormat(PVPlumeMsg::RepeatedCalls, (unsigned long)calls_[i].repeats);
            if (i + 1 == calls_.size() && hidden_) text->appendFormat(PVPlumeMsg::HiddenCalls, (unsigned long)hidden_);
        }
        return text;
    }

private:
    static constexpr size_t kShown = 8;
    struct Call {
        KSRef<KSString> text;
        size_t repeats;
    };
    std::vector<Call> calls_;  // the innermost first; the last is the outermost so far
    size_t hidden_ = 0;        // calls left out between the last and the one before it
};

PVPlumeCallFailure::PVPlumeCallFailure(const char* name, const char* reason, std::shared_ptr<Trail> trail)
    : PVPlumeCallFailure(name, KSStr(reason), std::move(trail)) {}

PVPlumeCallFailure::PVPlumeCallFailure(const char* name, KSRef<KSString> reason, std::shared_ptr<Trail> trail)
    : KSException(KSStr(name), std::move(reason)), trail_(std::move(trail)) {}

// ---- the interpreter ------------------------------------------------------------------------

PVPlumeInterpreter::PVPlumeInterpreter() : errorStack_(KSMutableArray::array()) {}

void PVPlumeInterpreter::trace(bool on) {
    traceActions_ = on;
    traceAssignments_ = on;
    traceNativeExpressions_ = on;
    traceStatements_ = on;
}

// Renders newest first, one message per line, and empties the stack. Each failing level therefore
// renders only what was pushed since the level below rendered.
KSRef<KSString> PVPlumeInterpreter::renderErrorStack() {
    auto text = KSMutableString::string();
    const auto& messages = errorStack_->objects();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) text->appendFormat("%@\n", *it);
    errorStack_->removeAllObjects();
    return text;
}

void PVPlumeInterpreter::stepLimitReached() {
    // Pushed before raising so that callFailed's render includes the limit in the trail.
    pushError(PVPlumeMsg::StepLimit, (unsigned long)stepLimit_);
    KSException::raise(KSGenericException, PVPlumeMsg::StepLimit, (unsigned long)stepLimit_);
}

namespace {

// These guards restore the depth and the running frame even when the action throws. A catch in
// callAction therefore reads callDepth_ as it was on entry, which is zero only for the outermost
// call.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

struct RunningFrame {
    PVPlumeFrame*& running;
    PVPlumeFrame* outer;
    RunningFrame(PVPlumeFrame*& r, PVPlumeFrame* frame) : running(r), outer(r) { running = frame; }
    ~RunningFrame() { running = outer; }
};

struct ValueList {
    const KSArray* values;
};
// Value source over an argument array: answers the element at the index as a retained object.
PVPlumeValue listValue(void* closure, size_t index) {
    return KSRef<KSObject>::retain(static_cast<ValueList*>(closure)->values->objectAtIndex(index));
}

// Switches a script may flip by name with one argument.
using Switch = void (PVPlumeInterpreter::*)(bool);
// Answers the setter for a trace message name, or none, so a script can flip a switch without
// declaring an action of that name.
Switch traceSwitchNamed(const KSString* name) {
    static const struct {
        const char16_t* name;
        Switch set;
    } table[] = {
        {u"trace:", &PVPlumeInterpreter::trace},
        {u"traceScriptedMessages:", &PVPlumeInterpreter::traceScriptedMessages},
        {u"traceAssignments:", &PVPlumeInterpreter::traceAssignments},
        {u"traceStatements:", &PVPlumeInterpreter::traceStatements},
        {u"traceNativeMessages:", &PVPlumeInterpreter::traceNativeMessages},
    };
    for (const auto& entry : table)
        if (name->isEqualTo(entry.name)) return entry.set;
    return nullptr;
}

}  // namespace

PVPlumeValue PVPlumeInterpreter::callAction(PVPlumeAction* action, const KSString* name, size_t count,
                                            ValueSource source, void* closure, const KSObject* callDescription,
                                            PVPlumeComponentController* object, bool placeholderUnsets) {
    bool room = PVPlumeStack::hasRoom();
    // Without room, the call is retried through PVPlumeStack::moveOn when possible; the lambda
    // re-enters callAction with the same arguments and leaves its answer in result. If that is
    // impossible or fails, the call goes on and raises the depth error below.
    if (!room && PVPlumeStack::canMoveOn()) {
        PVPlumeValue result;
        auto call = [&] {
            result = callAction(action, name, count, source, closure, callDescription, object, placeholderUnsets);
        };
        if (PVPlumeStack::moveOn(call)) return result;
    }
    try {
        size_t expected = action ? action->argumentCount() : 0;
        // The count is checked before the depth, so a wrong count is reported even at the limit. A
        // missing action expects zero arguments.
        if (count != expected) {
            pushError(PVPlumeMsg::WrongArgumentCount, callDescription);
            KSException::raise(KSInvalidArgumentException, PVPlumeMsg::WrongArgumentCount, callDescription);
        }
        if (!room) {
            pushError(PVPlumeMsg::CallDepthLimit, callDepth_);
            KSException::raise(KSGenericException, PVPlumeMsg::CallDepthLimit, callDepth_);
        }
        if (!action) return {};  // no action takes no argument either
        KSRef<PVPlumeFrame> frame = takeFrame(action, object);
        for (size_t i = 0; i < count; ++i) {
            PVPlumeValue value = source(closure, i);
            // An argument that is none leaves its slot empty. With placeholderUnsets, the null
            // placeholder does too, so the action sees that argument as unset rather than null.
            if (value.isNone() || (placeholderUnsets && value.object() == PVNull::null())) continue;
            frame->slotAt(action->argumentSlot(i)) = std::move(value);
        }
        PVPlumeValue result;
        {
            DepthGuard guard(callDepth_);
            // Marking the frame as running lets PVPlumeDirectSlot recognise it with one comparison
            // while the action runs.
            RunningFrame running(frame_, frame.get());
            result = action->run(frame.get(), object, this);
        }
        // Only a normal return recycles the frame; when the action throws, this reference is
        // simply released.
        recycleFrame(std::move(frame));
        return result;
    } catch (const PVRequestBudgetExceeded&) {
        // Not a failure of the script's own making: it goes out as it is, to end the request.
        if (callDepth_ == 0) flags_ = 0;
        throw;
    } catch (const PVPlumeCallFailure& failure) {
        // A failure from a nested call brings its trail, so this level adds its entry to the same
        // trail; any other exception starts a new trail.
        callFailed(name, failure.trail());
    } catch (...) {
        callFailed(name, nullptr);
    }
}

void PVPlumeInterpreter::callFailed(const KSString* name, std::shared_ptr<PVPlumeCallFailure::Trail> trail) {
    // These two messages land on top of whatever the failing code pushed, so the rendered entry
    // starts with the action's name and then the evaluation error.
    pushError(PVPlumeMsg::EvaluationError);
    pushError(PVPlumeMsg::ActionContext, name);
    if (!trail) trail = std::make_shared<PVPlumeCallFailure::Trail>();
    trail->add(renderErrorStack());
    if (callDepth_ == 0) {
        // The failed run may have stopped between setting a flag and consuming it.
        flags_ = 0;
    }
    KSRef<KSString> text = trail->render();
    // The new failure's reason is the whole trail rendered so far. An enclosing callAction catches
    // it as a PVPlumeCallFailure and extends the same trail.
    throw PVPlumeCallFailure(KSGenericException, std::move(text), std::move(trail));
}

KSRef<PVPlumeFrame> PVPlumeInterpreter::takeFrame(const PVPlumeAction* action, PVPlumeComponentController* object) {
    KSRef<PVPlumeFrame> frame;
    if (spareFrames_.empty()) {
        frame = KSMake<PVPlumeFrame>();
    } else {
        frame = std::move(spareFrames_.back());
        spareFrames_.pop_back();
    }
    // start() resizes the slots and recomputes direct access, so a pooled frame from another
    // action is safe to hand out.
    frame->start(&action->layout(), object);
    return frame;
}

void PVPlumeInterpreter::recycleFrame(KSRef<PVPlumeFrame> frame) {
    constexpr size_t kSpares = 16;
    // A frame that is still held elsewhere (retain count above one) is never reset or reused. The
    // pool keeps at most 16 frames; extra ones are released.
    if (frame->retainCount() != 1 || spareFrames_.size() >= kSpares) return;
    frame->reset();
    spareFrames_.push_back(std::move(frame));
}

KSRef<KSObject> PVPlumeInterpreter::invokeActionWithNameArgumentsScriptedObject(const KSString* name,
                                                                                const KSArray* arguments,
                                                                                PVPlumeComponentController* object) {
    KSRef<KSArray> none;
    if (!arguments) arguments = (none = KSArray::array()).get();
    // The action is looked up first but used only after the built-in names. Print, log and trace
    // messages are answered here even when the script declares actions with those names.
    auto* action = object && object->actions() ? static_cast<PVPlumeAction*>(object->actions()->objectForKey(name))
                                               : nullptr;
    if (name->isEqualTo(u"logWithFormat:")) {
        printWithFormatArgumentsFd(arguments, 2);
        return nullptr;
    }
    if (name->isEqualTo(u"printWithFormat:")) {
        printWithFormatArgumentsFd(arguments, 1);
        return nullptr;
    }
    if (arguments->count() == 1) {
        if (Switch set = traceSwitchNamed(name)) {
            KSObject* value = arguments->objectAtIndex(0);
            (this->*set)(!KSIsNull(value) && PVPlumeTruth(value));
            return nullptr;
        }
    }
    if (!action) {
        pushError(PVPlumeMsg::DoesNotImplement, object, name);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::InvalidAction);
    }
    KSRef<KSString> callDescription;
    // The description is built only for a wrong count, the one case where callAction uses it.
    if (arguments->count() != action->argumentCount()) callDescription = KSString::format("%@ %@", name, arguments);
    ValueList list{arguments};
    // Placeholder nulls in the array count as unset arguments, and the result comes back boxed as
    // an object.
    return callAction(action, name, arguments->count(), listValue, &list, callDescription.get(), object, true).box();
}

void PVPlumeInterpreter::printWithFormatArgumentsFd(const KSArray* arguments, int fd) {
    // The historical limit: twenty slots, one of them taken by the receiver.
    if (arguments && arguments->count() > 19)
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::TooManyPrintArguments);
    KSRef<KSString> format;
    std::vector<KSFormatArg> values;
    if (arguments && arguments->count()) {
        KSObject* first = arguments->objectAtIndex(0);
        // A first argument that is not a string is described, and that text becomes the format;
        // null is described as none.
        if (auto* s = ks_cast<KSString>(first))
            format = KSRetain(s);
        else
            format = PVPlumeDescribe(KSIsNull(first) ? nullptr : first);
        for (size_t i = 1; i < arguments->count(); ++i) {
            KSObject* value = arguments->objectAtIndex(i);
            // Null elements are passed to the formatter as null arguments.
            values.emplace_back(KSIsNull(value) ? nullptr : value);
        }
    } else {
        // With no arguments the format is empty, which still prints a bare newline through lineOf.
        format = KSStr("");
    }
    // Any descriptor other than 2 is written to standard output.
    PVPrintv(PVPrintStyle::None, fd == 2 ? 2 : 1, format.get(), values);
}

// ---- print routines --------------------------------------------------------------------

namespace {
// Loops over partial writes until the whole line is out, and retries a write interrupted by a
// signal.
void writeAll(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed or broken stream loses the line, never the process
        }
        done += static_cast<size_t>(n);
    }
}

std::string lineOf(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix);
    line.append(text);
    // A newline is added unless the text already ends with one, so empty text prints just a
    // newline.
    if (text.empty() || text.back() != '\n') line.push_back('\n');
    return line;
}
}  // namespace

void PVPrintNoStyle(int fd, std::string_view text) { writeAll(fd, lineOf("", text)); }

// The descriptor is ignored: Plume-style lines always go to standard error with the prefix.
void PVPrintPlumeStyle(int, std::string_view text) { writeAll(2, lineOf("PLUME: ", text)); }

void PVPrintv(PVPrintStyle style, int fd, const KSString* format, std::span<const KSFormatArg> args) {
    // Formats first, then writes the UTF-8 bytes in the requested style; the overload below does
    // the same for a C format string.
    KSRef<KSString> text = KSString::formatWithArguments(format, args);
    std::string bytes = text->UTF8String();
    if (style == PVPrintStyle::Plume)
        PVPrintPlumeStyle(fd, bytes);
    else
        PVPrintNoStyle(fd, bytes);
}

void PVPrintv(PVPrintStyle style, int fd, const char* format, std::span<const KSFormatArg> args) {
    KSRef<KSString> text = KSString::formatWithArguments(std::string_view(format), args);
    std::string bytes = text->UTF8String();
    if (style == PVPrintStyle::Plume)
        PVPrintPlumeStyle(fd, bytes);
    else
        PVPrintNoStyle(fd, bytes);
}
