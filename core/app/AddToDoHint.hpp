#pragma once
// One key hint under the composer's line: the key or keys as shown, and what they do.
#include <string>
#include <utility>

namespace quib {

struct AddToDoHint {
    std::string key;
    std::string label;

    AddToDoHint() = default;
    AddToDoHint(std::string keyText, std::string labelText)
        : key(std::move(keyText)), label(std::move(labelText)) {}

    friend bool operator==(const AddToDoHint&, const AddToDoHint&) = default;
};

}  // namespace quib
