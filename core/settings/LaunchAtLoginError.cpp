/*
 * Remembers the last requested state and any failure text, which a status read matching that
 * request then clears.
 */
#include "settings/LaunchAtLoginError.hpp"

namespace quib {

void LaunchAtLoginError::request(bool enabled, std::optional<std::string> failure) {
    requested_ = enabled;
    message_ = std::move(failure);
}

void LaunchAtLoginError::statusRead(bool isEnabled) {
    if (message_ && requested_ && *requested_ == isEnabled) message_.reset();
}

}  // namespace quib
