#pragma once
// What a tap on a to-do row does: start its timer, stop this Mac's, ask about another Mac's,
// or nothing (while the title is edited, or on a completed to-do without a timer here).
namespace quib {

class PlanItemTap {
public:
    enum Value { start, stop, ask, none };

    constexpr PlanItemTap(Value value) : value_(value) {}  // NOLINT: a case is a tap
    constexpr Value value() const { return value_; }

    static PlanItemTap action(bool isRunning, bool isRemote, bool isCompleted, bool isRenaming);

    friend constexpr bool operator==(PlanItemTap, PlanItemTap) = default;

private:
    Value value_;
};

}  // namespace quib
