#pragma once
// The failure of reading a value from its JSON object form: which member was
// wrong and why, in words that can be shown to the user.
#include <stdexcept>
#include <string>
#include <utility>

namespace quib {

class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError(std::string key, const std::string& description)
        : std::runtime_error(description), key_(std::move(key)) {}

    // The member at fault ("" for the object as a whole).
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

}  // namespace quib
