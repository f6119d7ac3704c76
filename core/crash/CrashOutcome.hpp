#pragma once
// The crash-report service's one-word answers, and what became of one send as the user reads
// it: a sentence, and one word for scripts.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpsPost.hpp"

namespace quib {

enum class CrashAnswer { sent, notAReport, tooLarge, tooOften, notNow };

struct CrashAnswers {
    static constexpr std::array<CrashAnswer, 5> all{CrashAnswer::sent, CrashAnswer::notAReport,
                                                    CrashAnswer::tooLarge, CrashAnswer::tooOften,
                                                    CrashAnswer::notNow};
    static std::string_view word(CrashAnswer answer);
    static long status(CrashAnswer answer);
    static std::optional<CrashAnswer> fromWord(std::string_view word);
    // The answer a reply carries: one line, a known word (optionally followed by ": " and a
    // reason) under that word's own status code; anything else is none.
    static std::optional<CrashAnswer> fromReply(const HttpReply& reply);
};

struct CrashOutcome {
    enum class Kind { answered, debugBuild, nothingToSend, sentAlready, dailyLimit };

    Kind kind = Kind::answered;
    // For `answered`: the service's answer, none when no usable one came back.
    std::optional<CrashAnswer> answer;

    static CrashOutcome answered(std::optional<CrashAnswer> answer) {
        return {Kind::answered, answer};
    }
    static CrashOutcome of(Kind kind) { return {kind, std::nullopt}; }

    bool wasSent() const { return kind == Kind::answered && answer == CrashAnswer::sent; }
    std::string_view word() const;
    // `host` names the service in the sentence of a send that got no answer.
    std::string sentence(std::string_view host) const;

    friend bool operator==(const CrashOutcome&, const CrashOutcome&) = default;
};

}  // namespace quib
