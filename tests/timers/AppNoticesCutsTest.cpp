/*
 * Covers the notice lines that tell the user which time entries another Mac's edit has shortened.
 * addCuts groups the cuts of one run by Mac, gives each group a line, and merges later cuts of the
 * same day into it. The line's own words are the key under which its written time and its entries
 * are stored, so whenever the words change, the maps and the left record must follow. The tests
 * therefore read back all four places after a run: the text, the cut notices, the written times
 * and the left lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "timers/AppNotices.hpp"

namespace quib::appNoticesCutsTest {
namespace {

using Lines = std::vector<std::string>;
using ItemKind = CutNotice::Item::Kind;

constexpr const char* studioKey = "AAAAAAAA-0000-4000-8000-00000000000A";
constexpr const char* laptopKey = "BBBBBBBB-0000-4000-8000-00000000000B";

class AppNoticesCutsTest : public ::testing::Test {
protected:
    Instant berlinTime(int month, int day, int hour, int minute) const {
        // Unwraps the result without a check, so pass local times that exist in Berlin.
        return *berlin.instant(2025, month, day, hour, minute, 0);
    }
    // Leaves answeredBy unset, which makes the entry count as stopped; a test that needs an
    // answered cut sets it afterwards.
    static ActionSync::Cut cut(const Uuid& entry, const std::string& title, const char* key,
                               std::optional<std::string> name, double secondsLost) {
        ActionSync::Cut made;
        made.entry.id = entry;
        made.title = title;
        made.machineKey = key;
        made.machineName = std::move(name);
        made.secondsLost = secondsLost;
        return made;
    }
    void add(const std::vector<ActionSync::Cut>& cuts, Instant at) {
        AppNotices::addCuts(cuts, at, berlin, store);
    }
    Lines noticeLines() const {
        return AppNotices::noticeLines(store.storedString(AppNotices::recoveryNoticeKey));
    }
    AppNotices::CutNotices notices() const {
        return AppNotices::cutNotices(store.dictionaryRepresentation());
    }
    AppNotices::WrittenTimes written() const {
        return AppNotices::writtenTimes(store.dictionaryRepresentation());
    }
    // The left record's "lines".
    Lines leftLines() const {
        Lines lines;
        auto record = store.storedDictionary(AppNotices::noticeLeftKey);
        // No record and a record without lines both read as an empty list.
        if (!record || !record->contains("lines")) return lines;
        for (const PlistValue& line : *record->at("lines").asArray()) {
            lines.push_back(*line.asString());
        }
        return lines;
    }

    // Must come before morning, whose initialiser calls berlinTime and so needs the calendar.
    Calendar berlin{"Europe/Berlin"};
    UserDefaults store = UserDefaults::inMemory();
    Instant morning = berlinTime(3, 15, 10, 0);
    Uuid work = Uuid::random();
    Uuid mail = Uuid::random();
    Uuid design = Uuid::random();
};

TEST_F(AppNoticesCutsTest, CutsOfTwoMacsGiveOneLineEachInTheOrderOfTheirFirstCuts) {
    store.setString(AppNotices::recoveryNoticeKey, "Slept.");
    // The Laptop's two cuts stand around the Studio's one. Its line still goes first, because its
    // first cut does. Two entries are worded as a count, while a single one names its title and
    // loss: 600 seconds become 10 min.
    add({cut(mail, "Email", laptopKey, "Laptop", 300), cut(work, "Work", studioKey, "Studio", 600),
         cut(design, "Design", laptopKey, "Laptop", 150)},
        morning);

    const std::string laptop = "2 entries changed on Laptop";
    const std::string studio = "Work: 10 min from this Mac dropped (Studio's edit won)";
    EXPECT_EQ(noticeLines(), (Lines{"Slept.", laptop, studio}));
    const auto stored = notices();
    ASSERT_EQ(stored.size(), 2U);
    EXPECT_EQ(stored.at(laptop), (CutNotice{laptopKey,
                                            "Laptop",
                                            {{mail, "Email", 300, ItemKind::stopped},
                                             {design, "Design", 150, ItemKind::stopped}}}));
    EXPECT_EQ(stored.at(studio).machineKey, studioKey);
    // Lines added in one run share its time.
    EXPECT_EQ(written().at(laptop), morning);
    EXPECT_EQ(written().at(studio), morning);
    // The tool's plain line is not its own; only the cut lines are listed as joined by it.
    EXPECT_EQ(leftLines(), (Lines{laptop, studio}));
}

TEST_F(AppNoticesCutsTest, ASecondRunTheSameDayMergesIntoThatMacsLine) {
    const std::string single = "Work: 10 min from this Mac dropped (Studio's edit won)";
    add({cut(work, "Work", studioKey, "Studio", 600)}, morning);
    ASSERT_EQ(noticeLines(), Lines{single});

    const Instant noon = berlinTime(3, 15, 12, 0);
    // Work is cut again and Email is new, so the line changes from the wording for one entry to
    // the count. Work's loss becomes 600 + 300 = 900 seconds.
    add({cut(work, "Work", studioKey, "Studio", 300), cut(mail, "Email", studioKey, "Studio", 200)},
        noon);

    const std::string count = "2 entries changed on Studio";
    EXPECT_EQ(noticeLines(), Lines{count});
    // The entry already listed adds its loss instead of being listed twice.
    EXPECT_EQ(notices().at(count).items,
              (std::vector<CutNotice::Item>{{work, "Work", 900, ItemKind::stopped},
                                            {mail, "Email", 200, ItemKind::stopped}}));
    // The line keeps the time it was first written; the old words keep nothing.
    EXPECT_EQ(written(), (AppNotices::WrittenTimes{{count, morning}}));
    // The entries moved to the new words. Left under the old ones, they would belong to a line
    // that is no longer in the notice.
    EXPECT_EQ(notices().count(single), 0U);
    EXPECT_EQ(leftLines(), Lines{count});
}

TEST_F(AppNoticesCutsTest, TheCompositionReportsEachLineByItsWordsBeforeIt) {
    const std::string single = "Work: 10 min from this Mac dropped (Studio's edit won)";
    // The composition gets text, times and notices as plain values, so it is tested without a
    // store.
    AppNotices::WrittenTimes times{{single, morning}};
    AppNotices::CutNotices cuts{
        {single, CutNotice{studioKey, "Studio", {{work, "Work", 600, ItemKind::stopped}}}}};

    // The renamed line is reported by its words before; the new line is no rename.
    const auto composed =
        AppNotices::composeCutLines({cut(mail, "Email", studioKey, "Studio", 200),
                                     cut(design, "Design", laptopKey, std::nullopt, 300)},
                                    berlinTime(3, 15, 11, 0), single, times, cuts, berlin);
    EXPECT_EQ(composed.text,
              "2 entries changed on Studio\nDesign: 5 min from this Mac dropped (Another Mac's "
              "edit won)");
    EXPECT_EQ(composed.renames, (AppNotices::Renames{{single, "2 entries changed on Studio"}}));
}

TEST_F(AppNoticesCutsTest, AnAnswerWithoutANameGroupsUnderAnotherMac) {
    // The answer came from the Laptop, but the name in the cut is the Studio's and so cannot be
    // used. The second cut has no name either. Both therefore share one line, although their Macs
    // differ.
    ActionSync::Cut answered = cut(work, "Work", studioKey, "Studio", 600);
    answered.answeredBy = laptopKey;
    ActionSync::Cut stopped = cut(mail, "Email", studioKey, std::nullopt, 120.5);
    add({answered, stopped}, morning);

    const std::string line = "2 entries changed on Another Mac";
    EXPECT_EQ(noticeLines(), Lines{line});
    const CutNotice notice = notices().at(line);
    // The line is kept under the Mac of the group's last cut.
    EXPECT_EQ(notice.machineKey, studioKey);
    // The kind is kept per entry within the shared line, and 120.5 seconds are stored as 121.
    EXPECT_EQ(notice.items,
              (std::vector<CutNotice::Item>{{work, "Work", 600, ItemKind::answered},
                                            {mail, "Email", 121, ItemKind::stopped}}));
}

TEST_F(AppNoticesCutsTest, TheNextDayStartsANewLineAndDatesYesterdaysEqualLine) {
    const std::string line = "Work: 10 min from this Mac dropped (Studio's edit won)";
    add({cut(work, "Work", studioKey, "Studio", 600)}, berlinTime(3, 14, 18, 0));
    // Word for word the same line as on the day before. Two equal lines cannot both be keys of the
    // maps, so the older one takes its date into its words.
    add({cut(work, "Work", studioKey, "Studio", 600)}, morning);

    const std::string dated = "Fri, 14 Mar: " + line;
    EXPECT_EQ(noticeLines(), (Lines{dated, line}));
    // Yesterday's line keeps its entries but no longer its time, so it is shown as it reads.
    EXPECT_EQ(notices().at(dated).items.size(), 1U);
    EXPECT_EQ(notices().at(line).items.front().secondsLost, 600);
    EXPECT_EQ(written(), (AppNotices::WrittenTimes{{line, morning}}));
    // Friday's line is not dated a second time, since its written time was dropped.
    EXPECT_EQ(AppNotices::storedNotice(store, morning, berlin), dated + "\n" + line);
    EXPECT_EQ(leftLines(), (Lines{dated, line}));
}

TEST_F(AppNoticesCutsTest, AMergeWhoseWordsMatchAnEarlierDaysLineDatesThatLineFirst) {
    const std::string count = "2 entries changed on Studio";
    add({cut(work, "Work", studioKey, "Studio", 600), cut(mail, "Email", studioKey, "Studio", 600)},
        berlinTime(3, 14, 18, 0));
    // Friday's line belongs to another day and is not merged into, so this cut starts a line of
    // its own.
    add({cut(design, "Design", studioKey, "Studio", 180)}, morning);
    const std::string single = "Design: 3 min from this Mac dropped (Studio's edit won)";
    ASSERT_EQ(noticeLines(), (Lines{count, single}));

    // Merging into today's line gives exactly Friday's words. Friday's line has to be dated before
    // the rename, or its two entries would be overwritten by today's.
    add({cut(work, "Work", studioKey, "Studio", 60)}, berlinTime(3, 15, 11, 0));
    const std::string dated = "Fri, 14 Mar: " + count;
    EXPECT_EQ(noticeLines(), (Lines{dated, count}));
    EXPECT_EQ(notices().at(dated).items.size(), 2U);
    EXPECT_EQ(notices().at(count).items,
              (std::vector<CutNotice::Item>{{design, "Design", 180, ItemKind::stopped},
                                            {work, "Work", 60, ItemKind::stopped}}));
    // The merged line keeps the time of the day's first cut, 10:00, and not that of the merge at
    // 11:00.
    EXPECT_EQ(written(), (AppNotices::WrittenTimes{{count, morning}}));
    EXPECT_EQ(leftLines(), (Lines{dated, count}));
}

TEST_F(AppNoticesCutsTest, NoCutsChangeNothing) {
    // An empty run must not even create empty keys.
    add({}, morning);
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

}  // namespace
}  // namespace quib::appNoticesCutsTest
