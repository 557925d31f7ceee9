/*
 * Defines the exception raised when a request runs out of statements, with its error-page reason,
 * and the budget stack. The unlimited budget is constant-initialised and starts as the running
 * one; each new budget makes itself running and restores the budget it replaced when destroyed, so
 * budgets must be destroyed in reverse order of construction.
 */
#include "PVF/Element/PVRequestBudget.h"

#include <algorithm>

#include "foundation/Foundation.h"

namespace {
KSRef<KSString> reasonFor(uint64_t limit) {
    return KSString::format(
        "The request ran more than %lu script statements; it was stopped so that it cannot hold up the "
        "application's other users. A script probably loops without end (the host's limit is "
        "--request-statement-limit).",
        static_cast<unsigned long>(limit));
}
}  // namespace

PVRequestBudgetExceeded::PVRequestBudgetExceeded(uint64_t limit)
    : KSException(KSStr(KSGenericException), reasonFor(limit)), limit_(limit) {}

constinit PVRequestBudget PVRequestBudget::unlimited_{Unlimited{}};
constinit PVRequestBudget* PVRequestBudget::running_ = &PVRequestBudget::unlimited_;

// The signed counter cannot hold counts above INT64_MAX, so they are clamped (UINT64_MAX gives
// left_ = INT64_MAX), while limit_ keeps the requested number for the message.
PVRequestBudget::PVRequestBudget(uint64_t statements)
    : left_(int64_t(std::min<uint64_t>(statements, std::numeric_limits<int64_t>::max()))),
      limit_(statements),
      outer_(running_) {
    running_ = this;
}

PVRequestBudget::~PVRequestBudget() {
    // The unlimited budget has a null outer_; skipping it keeps running_ from being set to null
    // when it is destroyed at program exit.
    if (this != &unlimited_) running_ = outer_;
}

void PVRequestBudget::overdrawn() const {
    // The unlimited budget cannot be overdrawn in any process's life; a limited one can.
    throw PVRequestBudgetExceeded(limit_);
}
