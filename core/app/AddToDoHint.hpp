#pragma once
// One key hint under the composer's line: the key or keys as shown, and what they do.
#include <string>

namespace quib {

struct AddToDoHint {
    std::string key;
    std::string label;

    AddToDoHint() = default;
    AddToDoHint(std::string key, std::string label)
        : key(std::move(key)), label(std::move(label)) {}

    friend bool operator==(const AddToDoHint&, const AddToDoHint&) = default;
};

}  // namespace quib
