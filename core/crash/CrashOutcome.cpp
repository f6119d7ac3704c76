/*
 * Turns an HTTP reply into one of five fixed answers, and the end of a send into one word and one
 * sentence. A reply counts only when its body and its status code agree: fromReply cuts the word
 * out of the body, fromWord finds its answer by comparing it with word() of each entry in the
 * list, and status() must then match. CrashOutcome holds that optional answer or a reason for not
 * sending, and both of its texts switch over the same kinds.
 */
#include "crash/CrashOutcome.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "crash/CrashReport.hpp"
#include "crash/CrashSends.hpp"
#include "support/Utf8.hpp"

namespace quib {

std::string_view CrashAnswers::word(CrashAnswer answer) {
    switch (answer) {
        case CrashAnswer::sent:
            return "sent";
        case CrashAnswer::notAReport:
            return "not-a-report";
        case CrashAnswer::tooLarge:
            return "too-large";
        case CrashAnswer::tooOften:
            return "too-often";
        case CrashAnswer::notNow:
            return "not-now";
    }
    return "sent";
}

long CrashAnswers::status(CrashAnswer answer) {
    switch (answer) {
        case CrashAnswer::sent:
            return 200;
        case CrashAnswer::notAReport:
            return 400;
        case CrashAnswer::tooLarge:
            return 413;
        case CrashAnswer::tooOften:
            return 429;
        case CrashAnswer::notNow:
            return 503;
    }
    // Reached only by a value outside the enumeration; 0 is no HTTP status, so it matches no real
    // reply.
    return 0;
}

std::optional<CrashAnswer> CrashAnswers::fromWord(std::string_view text) {
    for (const CrashAnswer answer : all) {
        if (word(answer) == text) return answer;
    }
    return std::nullopt;
}

std::optional<CrashAnswer> CrashAnswers::fromReply(const HttpReply& reply) {
    // The body as text, bad sequences repaired.
    std::string text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.body.data());
    const auto length = static_cast<std::int32_t>(reply.body.size());
    std::int32_t at = 0;
    bool lineBreak = false;
    std::u32string scalars;
    while (at < length) {
        UChar32 c = 0;
        // Moves the position past a whole sequence and gives a negative value for a malformed one,
        // so the loop moves on even through bad bytes.
        U8_NEXT(bytes, at, length, c);
        scalars.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    // One closing line feed is allowed: "sent\n" reads as "sent", while "sent\n\n" keeps a break
    // and is refused, as is "sent\r\n" for its carriage return.
    if (!scalars.empty() && scalars.back() == U'\n') scalars.pop_back();
    for (const char32_t c : scalars) {
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) lineBreak = true;
        appendUtf8(text, c);
    }
    if (lineBreak) return std::nullopt;
    std::string_view wordText = text;
    // The first colon with a space ends the word: "too-large: over the limit" gives "too-large". A
    // colon without a space after it, as in "too-large:x", makes the whole reply unusable.
    if (const auto reason = wordText.find(": "); reason != std::string_view::npos) {
        wordText = wordText.substr(0, reason);
    } else if (wordText.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto answer = fromWord(wordText);
    // A known word alone is not enough: "sent" under 503 is no answer, so a body that happens to
    // fit cannot pass for success.
    if (!answer || status(*answer) != reply.status) return std::nullopt;
    return answer;
}

std::string_view CrashOutcome::word() const {
    switch (kind) {
        case Kind::answered:
            return answer ? CrashAnswers::word(*answer) : "no-answer";
        case Kind::debugBuild:
            return "debug-build";
        case Kind::nothingToSend:
            return "nothing-to-send";
        case Kind::sentAlready:
            return "sent-already";
        case Kind::dailyLimit:
            return "daily-limit";
    }
    return "no-answer";
}

std::string CrashOutcome::sentence(std::string_view host) const {
    switch (kind) {
        case Kind::answered:
            if (!answer) return "Not sent: " + std::string(host) + " could not be reached.";
            switch (*answer) {
                case CrashAnswer::sent:
                    return "Sent. Thank you.";
                case CrashAnswer::notAReport:
                case CrashAnswer::tooLarge:
                    return "Not sent: the report was not taken.";
                case CrashAnswer::tooOften:
                    return "Not sent: too many reports just now. Try again in a minute.";
                case CrashAnswer::notNow:
                    return "Not sent: the service could not take it now. Try again later.";
            }
            break;
        case Kind::debugBuild:
            return "Not sent: a development build sends reports only to a test service; name "
                   "its host in QUIB_CRASH_HOST.";
        case Kind::nothingToSend:
            return "Not sent: " + CrashReport::Problem::nothingToSend().errorDescription();
        case Kind::sentAlready:
            return "Not sent: this crash was reported from this Mac already.";
        case Kind::dailyLimit:
            return "Not sent: this Mac has sent " + std::to_string(CrashSends::mostPerDay) +
                   " reports in the last 24 hours. Try again later.";
    }
    return {};
}

}  // namespace quib
