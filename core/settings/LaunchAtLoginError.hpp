#pragma once
#include <optional>
#include <string>

namespace quib {

// The sentence shown under the launch-at-login switch after the system refused a change,
// kept until the system reports the state that was asked for after all.
class LaunchAtLoginError {
public:
    static constexpr const char* notMoved =
        "Quib is running from its download, a place that goes away. Move Quib to "
        "Applications, open it from there, then turn this on.";

    const std::optional<std::string>& message() const { return message_; }

    // No failure text clears the sentence.
    void request(bool enabled, std::optional<std::string> failure);
    void statusRead(bool isEnabled);

    friend bool operator==(const LaunchAtLoginError&, const LaunchAtLoginError&) = default;

private:
    std::optional<std::string> message_;
    std::optional<bool> requested_;
};

}  // namespace quib
