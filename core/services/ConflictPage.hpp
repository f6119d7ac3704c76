#pragma once
// The worded questions the command line and the app show alike: the page of one record's
// questions, the page of one question and of each of its sides, the lines of its history,
// the offer to keep both entries of every overlap on a to-do, and the card of a page.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ConflictSidePage {
    std::string pick;     // the side text that picks it
    std::string caption;  // "SHOWING NOW", "OTHER" or "BOTH STAND"
    std::string machine;
    std::string headline;
    std::optional<std::string> detail{};
    std::optional<std::string> note{};
    std::string button;
    std::vector<std::string> asks{};
    // Of a question on a company's currency: every amount the side leaves of the projects
    // the sides edit, project by project, as typed ("Fix € 900.00, Cap € 1500.00").
    std::optional<std::string> amounts{};

    const std::string& id() const { return pick; }
    friend bool operator==(const ConflictSidePage&, const ConflictSidePage&) = default;
};

struct ConflictTimelineLine {
    Instant at{};
    std::string machine;
    std::string text;
    std::string line;  // date text · machine · text

    friend bool operator==(const ConflictTimelineLine&, const ConflictTimelineLine&) = default;
};

struct ConflictKeepAll {
    std::string button;     // "Keep both, all 3"
    std::string reference;  // the to-do's upper-case id

    friend bool operator==(const ConflictKeepAll&, const ConflictKeepAll&) = default;
};

struct ConflictQuestionPage {
    Uuid id{};  // the question's
    std::string tag;
    std::string prompt;
    std::string summary;
    std::string showing;
    std::vector<ConflictSidePage> sides{};
    std::optional<std::string> now{};
    std::vector<ConflictTimelineLine> timeline{};
    std::string closing;
    std::string command;
    bool keepsBoth = false;
    std::optional<std::string> decided{};

    friend bool operator==(const ConflictQuestionPage&, const ConflictQuestionPage&) = default;
};

struct ConflictPage {
    std::string key;
    std::string title;
    std::string colorHex;
    std::string subtitle;
    std::vector<ConflictQuestionPage> questions{};
    std::optional<ConflictKeepAll> keepAllBoth{};

    const std::string& id() const { return key; }
    friend bool operator==(const ConflictPage&, const ConflictPage&) = default;
};

struct ConflictCard {
    std::string key;
    std::string title;
    std::string colorHex;
    std::string tag;
    std::string summary;
    std::string showing;

    const std::string& id() const { return key; }
    friend bool operator==(const ConflictCard&, const ConflictCard&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ConflictSidePage> {
    std::size_t operator()(const quib::ConflictSidePage& side) const noexcept;
};
template <>
struct std::hash<quib::ConflictTimelineLine> {
    std::size_t operator()(const quib::ConflictTimelineLine& line) const noexcept;
};
template <>
struct std::hash<quib::ConflictKeepAll> {
    std::size_t operator()(const quib::ConflictKeepAll& keep) const noexcept;
};
template <>
struct std::hash<quib::ConflictQuestionPage> {
    std::size_t operator()(const quib::ConflictQuestionPage& page) const noexcept;
};
template <>
struct std::hash<quib::ConflictPage> {
    std::size_t operator()(const quib::ConflictPage& page) const noexcept;
};
template <>
struct std::hash<quib::ConflictCard> {
    std::size_t operator()(const quib::ConflictCard& card) const noexcept;
};
