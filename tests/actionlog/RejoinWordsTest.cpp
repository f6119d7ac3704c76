/*
 * Pins the exact sentence shown for each listed rejoin reason, and the raw text that each reason
 * converts to and from. The two are checked apart, so a change of wording leaves the raw texts
 * alone.
 */
#include "actionlog/RejoinWords.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quib {
namespace {

using Reason = Rejoin::Reason;

TEST(RejoinWordsTest, NoteForEachReason) {
    struct Case {
        Reason reason;
        const char* note;
    };
    // Two reasons, overtaken and rivalLost, share one sentence, so a note can't be turned back
    // into its reason.
    const Case cases[] = {
        {Reason::forgotten,
         "This Mac was forgotten on another Mac. What you do here stays here until it rejoins."},
        {Reason::overtaken,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins."},
        {Reason::rivalLost,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins."},
        {Reason::behind, "This Mac's data differs from what it sent. Rejoin to go on syncing."},
    };
    for (const auto& c : cases) {
        // The raw value is printed on failure because the note alone would not tell those two
        // apart.
        EXPECT_EQ(RejoinWords::note(c.reason), c.note) << Rejoin::rawValue(c.reason);
    }
}

TEST(RejoinWordsTest, ReasonsTravelAsTheirRawText) {
    struct Case {
        Reason reason;
        const char* raw;
    };
    const Case cases[] = {
        {Reason::forgotten, "forgotten"},
        {Reason::overtaken, "overtaken"},
        {Reason::rivalLost, "rivalLost"},
        {Reason::behind, "behind"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rejoin::rawValue(c.reason), c.raw);
        EXPECT_EQ(Rejoin::reasonFromRawValue(c.raw), c.reason);
    }
    // Unknown text must come back as nullopt, not as a default reason or an exception.
    for (const char* other : {"", "Behind", "rival-lost", "forgotten "}) {
        EXPECT_EQ(Rejoin::reasonFromRawValue(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace quib
