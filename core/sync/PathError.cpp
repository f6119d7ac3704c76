/*
 * Turns a kind of failure and its payload into one sentence, and later tells from a stored
 * sentence alone what failed. The constructor hands the text of describe to std::runtime_error;
 * the two checks at the end match fixed pieces of text, most of them shared with describe.
 * Rewording such a piece leaves sentences stored under the old wording unrecognised.
 */
#include "sync/PathError.hpp"

#include <string_view>
#include <utility>

namespace quib {

namespace {

constexpr std::string_view startedTwiceHead = "Two Macs each started ";
constexpr std::string_view startedTwiceTail =
    " as its first Mac while their sync clients were apart, and the other start stands. To go "
    "on, turn sync off, run `quib-cli logsync leave`, turn sync on and sync again: this Mac "
    "then joins the folder as it stands and keeps its data and its name, so forget it on no "
    "other Mac.";

// describe never adds this text: the payload of an unsupportedFolder has to begin with it, or
// refusesTheFolder misses the sentence.
constexpr std::string_view unsupportedHead = "Quib cannot sync through ";
constexpr std::string_view notQuibTail =
    " is not a Quib folder: it holds other files and no quib-path.json.";
constexpr std::string_view otherQuibHead = "This is another Quib folder: ";

}  // namespace

// The base is built before the members, so describe reads the payload before payload_ takes it by
// move.
PathError::PathError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string PathError::describe(Kind kind, const std::string& payload) {
    switch (kind) {
        case Kind::unreachable:
            return "The sync folder cannot be reached: " + payload + ".";
        case Kind::unwritable:
            return "The sync folder could not be written to: " + payload + ".";
        case Kind::notQuibFolder:
            return payload + std::string(notQuibTail);
        case Kind::otherQuibFolder:
            return std::string(otherQuibHead) + payload +
                   " was not started from the one this Mac joined.";
        case Kind::startedTwice:
            return std::string(startedTwiceHead) + payload + std::string(startedTwiceTail);
        case Kind::clash:
            return "Another Mac wrote " + payload + " with other actions.";
        case Kind::spoilt:
            return payload + " on the path cannot be read.";
        // These payloads are whole sentences already and are returned unchanged below the switch.
        case Kind::unsupportedFolder:
        case Kind::cloud:
        case Kind::unavailable:
            break;
    }
    return payload;
}

bool PathError::isStartedTwice(const std::string& sentence) {
    // Being longer than both pieces together means that head and tail share no characters and that
    // some folder text stands between them; a sentence made with an empty payload does not match.
    return sentence.size() > startedTwiceHead.size() + startedTwiceTail.size() &&
           sentence.starts_with(startedTwiceHead) && sentence.ends_with(startedTwiceTail);
}

bool PathError::refusesTheFolder(const std::string& sentence) {
    // Every sentence of an unsupported folder begins so, whatever the folder's kind.
    return sentence.starts_with(unsupportedHead) ||
           (sentence.size() > notQuibTail.size() && sentence.ends_with(notQuibTail)) ||
           sentence.starts_with(otherQuibHead) || isStartedTwice(sentence);
}

}  // namespace quib
