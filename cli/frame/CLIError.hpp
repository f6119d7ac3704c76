#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// The exit codes of the command layer.
struct ExitStatus {
    static constexpr std::int32_t ok = 0;
    static constexpr std::int32_t usage = 1;
    static constexpr std::int32_t notFound = 2;
    static constexpr std::int32_t unavailable = 3;
};

// A timer that runs on another machine, as printed.
struct ElsewhereRun {
    std::string entryId;  // upper-case UUID text
    std::string machineKey;
    std::optional<std::string> machine;
    Instant startedAt;
    std::optional<Instant> lastChange;
    std::optional<Instant> asOf;

    Json toJson(std::string_view zoneId) const;
    friend bool operator==(const ElsewhereRun&, const ElsewhereRun&) = default;
};

// The command layer's failure. The case decides the exit code and which names are shown.
class CLIError : public std::exception {
public:
    enum class Case {
        usage,
        notFound,
        ambiguous,
        invalid,
        unknownWord,
        unavailable,
        runningElsewhere
    };

    static CLIError usage(std::string message);
    static CLIError notFound(std::string message, std::vector<std::string> candidates);
    static CLIError ambiguous(std::string message, std::vector<std::string> candidates);
    static CLIError invalid(std::string message, std::vector<std::string> candidates);
    static CLIError unknownWord(std::string message, std::vector<std::string> suggestions,
                                std::vector<std::string> candidates, std::string listing);
    static CLIError unavailable(std::string message);
    static CLIError runningElsewhere(std::string message, std::vector<ElsewhereRun> runs,
                                     std::string zoneId);

    Case kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& suggestions() const { return suggestions_; }
    const std::string& listing() const { return listing_; }
    const std::vector<ElsewhereRun>& runs() const { return runs_; }
    // The zone of the calendar in which the runs' times are written.
    const std::string& zoneId() const { return zoneId_; }
    // The candidates of the case: empty for the cases that show none.
    const std::vector<std::string>& candidates() const;

    std::int32_t exitCode() const;
    // Candidates past those held, only counted: a text failure lists a long list's first few
    // and counts the rest, so a lookup that answers in text makes only those few.
    std::size_t unlisted() const { return unlisted_; }
    CLIError withUnlisted(std::size_t count) const;
    // The message, with the suggestion sentence or the listing for an unknown word.
    std::string messageWithHint() const;
    // The same case with only its message put back into the words the user typed.
    CLIError relabelled(const std::vector<std::pair<std::string, std::string>>& pairs) const;

    const char* what() const noexcept override { return message_.c_str(); }
    // Written out: std::exception has no == for a defaulted one to use.
    friend bool operator==(const CLIError& a, const CLIError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_ && a.candidates_ == b.candidates_ &&
               a.unlisted_ == b.unlisted_ && a.suggestions_ == b.suggestions_ &&
               a.listing_ == b.listing_ && a.runs_ == b.runs_ && a.zoneId_ == b.zoneId_;
    }

private:
    CLIError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Case kind_;
    std::string message_;
    std::vector<std::string> candidates_;
    std::size_t unlisted_ = 0;
    std::vector<std::string> suggestions_;
    std::string listing_;
    std::vector<ElsewhereRun> runs_;
    std::string zoneId_;
};

// "Did you mean `a` or `b`?"
std::string suggestionSentence(const std::vector<std::string>& suggestions);

// Puts the user's own level words back into a message worded with the canonical ones.
std::string relabelMessage(const std::string& message,
                           const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quib::cli
