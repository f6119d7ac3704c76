/*
 * Pins down the value types behind copying agent time: the names of the overlap modes, lengths in
 * floored whole seconds, the numbers a plan derives, the totals of a result and the wording of
 * errors. The tests build these values by hand and share no state, so they can run in any order.
 * The two helpers put their times on one fixed day, which leaves the clock time as the part that
 * matters in a case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agents/AgentCopyOverlap.hpp"
#include "agents/AgentCopyPlan.hpp"
#include "agents/AgentCopyResult.hpp"
#include "agents/AgentCopyService.hpp"
#include "agents/WholeSeconds.hpp"

namespace quib {
namespace {

// The parsed optional is dereferenced unchecked, so the text has to be a well-formed time with
// milliseconds, such as "10:05:00.200".
Instant copyDayAt(const std::string& text) { return *parseStoredInstant("2025-03-10 " + text); }

// Leaving out the end gives an entry that is still running.
TimeEntry entry(const std::string& start, std::optional<std::string> end) {
    TimeEntry e;
    e.startedAt = copyDayAt(start);
    if (end) e.endedAt = copyDayAt(*end);
    return e;
}

TEST(AgentCopyOverlap, OnlyTheExactRawValueGivesACase) {
    EXPECT_EQ(agentCopyOverlapNamed("extend"), AgentCopyOverlap::extend);
    EXPECT_EQ(agentCopyOverlapNamed("parallel"), AgentCopyOverlap::parallel);
    // Matching neither folds case nor trims spaces; such a text gives nullopt instead of a nearest
    // match.
    for (const char* text : {"Extend", "extend ", " extend", "PARALLEL", ""}) {
        EXPECT_EQ(agentCopyOverlapNamed(text), std::nullopt) << text;
    }
    EXPECT_EQ(allAgentCopyOverlaps(),
              (std::vector<AgentCopyOverlap>{AgentCopyOverlap::extend, AgentCopyOverlap::parallel}));
    EXPECT_EQ(rawValue(AgentCopyOverlap::parallel), "parallel");
}

TEST(WholeSeconds, BothEndsAreFlooredFirst) {
    struct Case {
        std::string lower, upper;
        double length;
    };
    // Flooring comes before subtracting. 10:00:00.700 to 10:05:00.200 is 299.5 s of time, but its
    // ends floor to 10:00:00 and 10:05:00, which makes 300. The last case shows that length keeps
    // the sign when the end lies before the start.
    const std::vector<Case> cases{
        {"10:00:00.000", "10:05:00.000", 300},
        {"10:00:00.100", "10:00:00.500", 0},
        {"10:00:00.900", "10:00:01.100", 1},  // 0.2 s of time is one second once floored
        {"10:00:00.700", "10:05:00.200", 300},
        {"10:00:01.000", "10:00:00.000", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholeSeconds::length({copyDayAt(c.lower), copyDayAt(c.upper)}), c.length)
            << c.lower;
    }
    // A reversed range adds nothing to a sum: the first piece alone has length -1, yet the total
    // is 2 and not 1.
    EXPECT_EQ(WholeSeconds::sum({{copyDayAt("10:00:01.000"), copyDayAt("10:00:00.000")},
                                 {copyDayAt("10:00:00.000"), copyDayAt("10:00:02.000")}}),
              2);
}

TEST(AgentCopyPlan, ComputedMembersAreNeverNegative) {
    // With 600 to extend by and 700 already covered, the difference of -100 is held at 0.
    AgentCopyPlan plan{{}, 0, 600, 700, std::nullopt, {}};
    EXPECT_EQ(plan.extendSeconds(), 0);
    EXPECT_EQ(plan.coveredSeconds(), 700);
    // The trailing 200 is larger than the covered 120, so coveredSeconds stops at 0 instead of
    // -80. extendSeconds still subtracts the plain 120 (600 - 120 = 480); had it used the clamped
    // value, it would be 600.
    plan = AgentCopyPlan{{}, 0, 600, 120, std::nullopt, {}, 200};
    EXPECT_EQ(plan.coveredSeconds(), 0);
    EXPECT_EQ(plan.extendSeconds(), 480);
    EXPECT_EQ(AgentCopyPlan::windowMargin, 900);
}

TEST(AgentCopyPlan, FieldsWithDefaultsMayBeLeftOut) {
    const AgentCopyPlan plan{{entry("10:00:00.000", "11:00:00.000")}, 1, 3600, 0, {}, {}};
    EXPECT_EQ(plan.agentTitle, std::nullopt);
    EXPECT_EQ(plan.window, std::nullopt);
    EXPECT_EQ(plan.selfOverlapSeconds, 0);
    EXPECT_TRUE(plan.extendPieces.empty());
    EXPECT_TRUE(plan.projectSpans.empty());
    EXPECT_TRUE(plan.spans.empty());
    EXPECT_FALSE(plan.isRunning);
    EXPECT_FALSE(plan.startsTimer);
}

TEST(AgentCopyResult, CountsWholeSecondsUpToWhenItWasMade) {
    const TimeEntry running = entry("10:00:00.700", std::nullopt);
    // The running entry is measured up to the last value, madeAt: from 10:00:00 to 10:05:00 after
    // flooring, so 300. Once madeAt is reset, there is no end to measure to and the entry counts
    // 0.
    AgentCopyResult result{{running}, {}, 0, copyDayAt("10:05:00.200")};
    EXPECT_EQ(result.seconds(), 300);
    EXPECT_EQ(result.timer(), running);
    EXPECT_FALSE(result.isEmpty());
    result.madeAt.reset();
    EXPECT_EQ(result.seconds(), 0);

    // The first entry floors to 0 s and the second to 1 s. Together they hold 0.6 s of real time,
    // so the expected 1 comes from flooring per entry.
    const AgentCopyResult slivers{
        {entry("10:00:00.100", "10:00:00.500"), entry("10:00:00.900", "10:00:01.100")}, {}, 0};
    EXPECT_EQ(slivers.seconds(), 1);
    EXPECT_EQ(slivers.timer(), std::nullopt);

    const AgentCopyResult empty{};
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.seconds(), 0);
    EXPECT_EQ(empty.timer(), std::nullopt);
}

TEST(AgentCopyError, Sentences) {
    using Case = AgentCopyService::CopyError::Case;
    const std::vector<std::pair<Case, std::string>> cases{
        {Case::notAgentTime,
         "That entry is not agent time. Only an agent's entries are copied this way."},
        {Case::stillRunning,
         "That agent time is still being recorded. Only the whole entry can be copied now; a "
         "part of it, or its row, once it stops."},
        {Case::rangeOutsideEntry, "The range must cover at least a second of the entry."},
        {Case::nothingInRow, "There is no agent time there to copy."},
        {Case::runningParallel,
         "That agent time is still being recorded, so it is copied with Extend only."},
    };
    // The sentence has to be the same through errorDescription and through what(), so a handler
    // that knows just std::exception shows the same text.
    for (const auto& [kind, sentence] : cases) {
        const AgentCopyService::CopyError error(kind);
        EXPECT_EQ(error.errorDescription(), sentence);
        EXPECT_EQ(std::string(error.what()), sentence);
        EXPECT_EQ(error.kind(), kind);
    }
    EXPECT_EQ(AgentCopyService::CopyError(Case::nothingInRow),
              AgentCopyService::CopyError(Case::nothingInRow));
}

}  // namespace
}  // namespace quib
