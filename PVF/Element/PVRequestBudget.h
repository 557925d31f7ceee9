#pragma once
// How much application code one request may run. Every script statement, every turn of a
// script loop and every row a repetition walks spends one unit; past the limit the request
// fails with PVRequestBudgetExceeded, so a page that never stops looping costs its user an
// error page instead of costing every later user the instance.
//
// The request cycle owns the budget of its request and makes it the running one for as long
// as it lasts. Scripts are reached by key-value coding from places that hold no context (a
// binding's value, a state-store restore), so the counter is found through this one running
// pointer rather than through the context. Spending is a decrement and a test: no clock, no
// atomic (one request thread; a script moved onto a stack of its own runs while its caller
// waits). Outside every request the running budget is unlimited.

#include <cstdint>
#include <limits>

#include "foundation/KSException.h"

class PVRequestBudgetExceeded : public KSException {
public:
    explicit PVRequestBudgetExceeded(uint64_t limit);
    uint64_t limit() const { return limit_; }

private:
    uint64_t limit_;
};

class PVRequestBudget {
public:
    // A budget of `statements` units, running until it is destroyed (the one it replaced
    // runs again then).
    explicit PVRequestBudget(uint64_t statements);
    ~PVRequestBudget();
    PVRequestBudget(const PVRequestBudget&) = delete;
    PVRequestBudget& operator=(const PVRequestBudget&) = delete;

    // Spends one unit of the running budget; raises PVRequestBudgetExceeded once it is
    // overdrawn, and again at every later spending, so code that catches the failure and
    // carries on is stopped at its next statement.
    static void spend() {
        if (--running_->left_ < 0) running_->overdrawn();
    }
    static const PVRequestBudget& running() { return *running_; }
    uint64_t limit() const { return limit_; }

private:
    struct Unlimited {};
    // Constant-initialised, so that code run while the program starts finds it in place.
    constexpr explicit PVRequestBudget(Unlimited)
        : left_(std::numeric_limits<int64_t>::max()), limit_(0), outer_(nullptr) {}
    [[noreturn]] void overdrawn() const;

    static PVRequestBudget* running_;
    static constinit PVRequestBudget unlimited_;
    int64_t left_;
    uint64_t limit_;
    PVRequestBudget* outer_;
};
