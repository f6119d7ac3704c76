#pragma once
// A simulated sleep or wake for the app's interface tests, named by the launch arguments:
// exactly one argument, "sleep" or "wake", compared exactly.
#include <optional>
#include <string>
#include <vector>

namespace quib {

class UITestSleepWake {
public:
    enum Value { sleep, wake };

    constexpr UITestSleepWake(Value value) : value_(value) {}  // NOLINT: a case is a value
    constexpr Value value() const { return value_; }

    static std::optional<UITestSleepWake> from(const std::vector<std::string>& arguments);

    friend constexpr bool operator==(UITestSleepWake, UITestSleepWake) = default;

private:
    Value value_;
};

}  // namespace quib
