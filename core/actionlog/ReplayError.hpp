#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace quib {

// An action that cannot be applied or replayed.
class ReplayError : public std::runtime_error {
public:
    enum class Kind { unknownTable, unknownOp, badFields, badLiteral };

    static ReplayError unknownTable(std::string table, std::string actionId);
    static ReplayError unknownOp(std::string op, std::string actionId);
    static ReplayError badFields(std::string fields);
    static ReplayError badLiteral(std::string literal);

    Kind kind() const { return kind_; }
    // The table, op, fields text or literal the error carries.
    const std::string& payload() const { return payload_; }
    // The action's id for unknownTable and unknownOp, else empty.
    const std::string& actionId() const { return actionId_; }

    friend bool operator==(const ReplayError& a, const ReplayError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.actionId_ == b.actionId_;
    }

private:
    ReplayError(Kind kind, std::string payload, std::string actionId, const std::string& sentence);

    Kind kind_;
    std::string payload_;
    std::string actionId_;
};

// The first `count` user-perceived characters of a text (the whole text when shorter).
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace quib
