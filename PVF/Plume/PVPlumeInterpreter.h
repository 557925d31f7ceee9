#pragma once
// The run-time companion of one scripted object: control-flow flags set by return, break and
// continue, the trace switches, the error stack on which evaluation errors accumulate, and
// the print routines through which every trace and script log line leaves the process.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSException.h"
#include "foundation/KSString.h"
#include "PVF/Element/PVRequestBudget.h"
#include "PVF/Plume/PVPlumeNode.h"

class PVPlumeAction;
class PVPlumeComponentController;
class PVPlumeFrame;

// The failure of an action call on its way out through the calls that enclose it, and the
// exceptions that the layers between them raise in its place. It carries the error texts of
// the calls it has passed, so that the message at the top still says what went wrong inside:
// a failed call renders its own context above the texts of the calls inside it. Those texts
// stay bounded however deep the failure started: a call that fails in the very way of the
// call inside it (a recursion) is counted, not repeated, and of a long line of different
// calls only the innermost few are shown.
class PVPlumeCallFailure : public KSException {
public:
    class Trail;
    PVPlumeCallFailure(const char* name, const char* reason, std::shared_ptr<Trail> trail);
    PVPlumeCallFailure(const char* name, KSRef<KSString> reason, std::shared_ptr<Trail> trail);
    const std::shared_ptr<Trail>& trail() const { return trail_; }

private:
    std::shared_ptr<Trail> trail_;
};

class PVPlumeInterpreter : public KSObject {
    KS_DECLARE_CLASS(PVPlumeInterpreter, KSObject)
public:
    PVPlumeInterpreter();

    bool hasReturned() const { return flags_ & kReturned; }
    void setHasReturned(bool v) { setFlag(kReturned, v); }
    bool hasBroken() const { return flags_ & kBroken; }
    void setHasBroken(bool v) { setFlag(kBroken, v); }
    bool hasContinued() const { return flags_ & kContinued; }
    void setHasContinued(bool v) { setFlag(kContinued, v); }
    // Any of the three: the statement list in progress stops.
    bool isInterrupted() const { return flags_ != 0; }

    // Sets all four switches at once.
    void trace(bool on);
    void traceScriptedMessages(bool on) { traceActions_ = on; }
    void traceAssignments(bool on) { traceAssignments_ = on; }
    void traceStatements(bool on) { traceStatements_ = on; }
    void traceNativeMessages(bool on) { traceNativeExpressions_ = on; }
    bool isTracingScriptedMessages() const { return traceActions_; }
    bool isTracingAssignments() const { return traceAssignments_; }
    bool isTracingStatements() const { return traceStatements_; }
    bool isTracingNativeMessages() const { return traceNativeExpressions_; }

    KSMutableArray* errorStack() const { return errorStack_.get(); }
    template <class... A>
    void pushError(const char* fmt, const A&... args) {
        errorStack_->addObject(KSString::format(fmt, args...));
    }
    // The stack newest first, one message per line; empties it.
    KSRef<KSString> renderErrorStack();

    // Entry point for native callers: runs an action of the script by name with argument
    // values, after recognising the print and trace built-ins.
    KSRef<KSObject> invokeActionWithNameArgumentsScriptedObject(const KSString* name, const KSArray* arguments,
                                                                PVPlumeComponentController* object);

    // arguments: the format first, then the values (at most 19 in all). fd 2 logs, any other
    // descriptor prints.
    void printWithFormatArgumentsFd(const KSArray* arguments, int fd);
    template <class... A>
    void logWithFormat(const char* fmt, const A&... args);
    template <class... A>
    void printWithFormat(const char* fmt, const A&... args);

    // Runs an action of the scripted object; shared by calls from scripts and from native
    // code. The count-th argument value is asked of source only after the argument count has
    // been checked; callDescription names the call in the wrong-argument-count message.
    // Every failure comes back as KSGenericException carrying the rendered error stack.
    // Values go in and the result comes out as PVPlumeValue, so numbers need no box between
    // a script's call and the action it calls.
    using ValueSource = PVPlumeValue (*)(void* closure, size_t index);
    PVPlumeValue callAction(PVPlumeAction* action, const KSString* name, size_t count, ValueSource source,
                            void* closure, const KSObject* callDescription, PVPlumeComponentController* object,
                            bool placeholderUnsets);

    // Guards for running untrusted scripts. Each statement run and each loop turn is a step,
    // spent from the running request's budget (PVRequestBudget.h) and counted against this
    // interpreter's own limit, 0 (the default) meaning none. Nested action calls go as deep as
    // the stack allows (PVPlumeStack.h): a runaway recursion fails with an error instead of
    // exhausting it.
    void setStepLimit(uint64_t limit) {
        stepLimit_ = limit;
        steps_ = 0;
    }
    uint64_t steps() const { return steps_; }
    void step() {
        PVRequestBudget::spend();
        if (stepLimit_ && ++steps_ > stepLimit_) stepLimitReached();
    }

    // The frame of the innermost action running (PVPlumeDirectSlot).
    PVPlumeFrame* runningFrame() const { return frame_; }

private:
    [[noreturn]] void stepLimitReached();
    // The end of a failed call: its context on the error stack, rendered into its text above
    // those of the failed calls inside it (trail, none if the failure started here).
    [[noreturn]] void callFailed(const KSString* name, std::shared_ptr<PVPlumeCallFailure::Trail> trail);
    // Frames of finished calls that nobody kept, emptied for the next call: a call then
    // costs no allocation.
    KSRef<PVPlumeFrame> takeFrame(const PVPlumeAction* action, PVPlumeComponentController* object);
    void recycleFrame(KSRef<PVPlumeFrame> frame);
    std::vector<KSRef<PVPlumeFrame>> spareFrames_;

    KSRef<KSMutableArray> errorStack_;
    // hasReturned, hasBroken and hasContinued, tested together after every statement.
    enum : uint8_t { kReturned = 1, kBroken = 2, kContinued = 4 };
    void setFlag(uint8_t flag, bool v) { flags_ = v ? (flags_ | flag) : (flags_ & ~flag); }
    uint8_t flags_ = 0;
    bool traceActions_ = false;
    bool traceAssignments_ = false;
    bool traceNativeExpressions_ = false;
    bool traceStatements_ = false;
    PVPlumeFrame* frame_ = nullptr;
    uint64_t stepLimit_ = 0;
    uint64_t steps_ = 0;
    int callDepth_ = 0;
};

// ---- print routines --------------------------------------------------------------------

enum class PVPrintStyle { None, Plume };

// Writes the text and a newline unless it already ends in one, in a single write.
void PVPrintNoStyle(int fd, std::string_view text);
// "PLUME: " + text (+ newline), always to standard error.
void PVPrintPlumeStyle(int fd, std::string_view text);
void PVPrintv(PVPrintStyle style, int fd, const KSString* format, std::span<const KSFormatArg> args);
void PVPrintv(PVPrintStyle style, int fd, const char* format, std::span<const KSFormatArg> args);

// Every trace line of the language goes through here, to standard error with the prefix.
template <class... A>
void PVPrint(int fd, const char* fmt, const A&... args) {
    const KSFormatArg list[] = {KSFormatArg(args)..., KSFormatArg(0)};
    PVPrintv(PVPrintStyle::Plume, fd, fmt, std::span<const KSFormatArg>(list, sizeof...(A)));
}

template <class... A>
void PVPlumeInterpreter::logWithFormat(const char* fmt, const A&... args) {
    const KSFormatArg list[] = {KSFormatArg(args)..., KSFormatArg(0)};
    PVPrintv(PVPrintStyle::None, 2, fmt, std::span<const KSFormatArg>(list, sizeof...(A)));
}

template <class... A>
void PVPlumeInterpreter::printWithFormat(const char* fmt, const A&... args) {
    const KSFormatArg list[] = {KSFormatArg(args)..., KSFormatArg(0)};
    PVPrintv(PVPrintStyle::None, 1, fmt, std::span<const KSFormatArg>(list, sizeof...(A)));
}
