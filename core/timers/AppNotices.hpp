#pragma once
// The notice: the short list of lines that tells the user what Quib did while they were not
// looking (timers stopped after an unclean quit, a long sleep, another Mac's edit that cut
// this Mac's timer). It lives in the shared preferences, so the app and the tool see one
// notice; lines are joined, never replaced wholesale, and a line read on a later day carries
// its day in front. Beside it, the stored time-zone notice.
//
// Nothing here keeps state: each operation takes the store, the current time and the
// calendar whose days the notice follows, reads what it needs and writes its keys back in
// one change of the store, so a writer in another process never loses a line in between.
// Reading never fails: keys that are absent or hold values of the wrong kind read as empty.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/CutNotice.hpp"
#include "model/Calendar.hpp"
#include "model/TimeEntry.hpp"
#include "model/ZoneNotice.hpp"
#include "platform/PlistValue.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppNotices {
public:
    // The notice, its lines joined by line feeds.
    static constexpr std::string_view recoveryNoticeKey = "recoveryNotice";
    // Line to when it was written, in seconds since 1970.
    static constexpr std::string_view noticeWrittenKey = "recoveryNoticeWritten";
    // Cut line to its CutNotice as JSON data.
    static constexpr std::string_view noticeCutsKey = "recoveryNoticeCuts";
    // What the tool leaves for the app's next start: its recoveries while no app ran
    // ("count", "end", "text") and the lines it joined ("lines").
    static constexpr std::string_view noticeLeftKey = "recoveryNoticeLeft";
    static constexpr std::string_view zoneNoticeKey = "zoneNotice";
    // Every date in a notice is written in this locale, whatever the user's own.
    static constexpr std::string_view noticeLocale = "en_GB";

    using WrittenTimes = std::map<std::string, Instant, std::less<>>;
    using CutNotices = std::map<std::string, CutNotice, std::less<>>;

    // A line as stored: its written time is absent for lines stored before written times
    // were kept; only cut lines have a cut notice.
    struct NoticeLine {
        std::string text;
        std::optional<Instant> writtenAt;
        std::optional<CutNotice> cut;

        std::string shown(Instant now, const Calendar& calendar,
                          std::string_view locale = noticeLocale) const;

        friend bool operator==(const NoticeLine&, const NoticeLine&) = default;
    };

    // The non-empty pieces between line feeds, in order; a piece of spaces is a line.
    static std::vector<std::string> noticeLines(const std::optional<std::string>& text);
    // The line with the day it was written in front ("Tue, 11 Nov: ", the year too when it
    // is not now's) when that was before today; otherwise the line as it is.
    static std::string shownLine(std::string_view line, std::optional<Instant> writtenAt,
                                 Instant now, const Calendar& calendar, std::string_view locale);

    // Adds a plain line from outside the running app, and lists it in the left record.
    static void addNotice(const std::string& text, Instant now, const Calendar& calendar,
                          UserDefaults& store);

    // "Quib did not quit cleanly. 1 timer was stopped at 10:50, the last time it was
    // running.": the number of entries and the latest end among them (now when none has
    // one), as a time today and with its date on any other day.
    static std::string recoveryText(const std::vector<TimeEntry>& entries, Instant now,
                                    const Calendar& calendar);
    static std::string recoveryText(std::int64_t count, Instant end, Instant now,
                                    const Calendar& calendar);

    // The tool stopped timers no running app looked after: one recovery line counts every
    // timer stopped so since the notice was last cleared, at the latest of their ends.
    // Entries none of which has an end change nothing.
    static void leaveRecoveryNotice(const std::vector<TimeEntry>& entries, Instant now,
                                    const Calendar& calendar, UserDefaults& store);
    // The left record's recovery line, worded for now; none without a count above 0.
    static std::optional<std::string> leftRecoveryText(const UserDefaults& store, Instant now,
                                                       const Calendar& calendar);

    // The lines as the tool lists them: the stored ones, with the left recovery line in
    // place of the text it last wrote, or after them.
    static std::vector<NoticeLine> storedNoticeLines(const UserDefaults& store, Instant now,
                                                     const Calendar& calendar);
    // Those lines as shown, joined by line feeds; none when there is no line.
    static std::optional<std::string> storedNotice(const UserDefaults& store, Instant now,
                                                   const Calendar& calendar);
    // Removes the notice and the left record; returns how many lines storedNoticeLines
    // listed. Writes nothing when nothing is stored.
    static std::int64_t dismissNotice(UserDefaults& store, Instant now, const Calendar& calendar);

    // A sync pass's cuts of this Mac's timers, kept as notice lines by the command line after
    // its own pass: one line per other Mac and day, its cut notice beside it. Lines the tool
    // joined are listed in the left record, which follows a line whose words changed. Nothing
    // happens without cuts.
    static void addCuts(const std::vector<ActionSync::Cut>& cuts, Instant now,
                        const Calendar& calendar, UserDefaults& store);

    // The stored time-zone notice when it decodes and names zones this system knows.
    static std::optional<ZoneNotice> storedZoneNotice(const UserDefaults& store);

    // The steps the app's notice and the sync-cut lines share, over the preferences as one
    // change sees them.

    // The text with a plain line added: appended, written now; a line already there from an
    // earlier day stays under its day and the new one goes last; one already there today
    // changes nothing; one there without a written time gets now as its written time.
    static std::string addingLine(const std::string& text, Instant now,
                                  const std::optional<std::string>& current, WrittenTimes& written,
                                  const Calendar& calendar);
    // The written times stored in the preferences; values that are not numbers are skipped.
    static WrittenTimes writtenTimes(const PlistValue::Dictionary& defaults);
    // The cut notices stored in the preferences; values that do not decode are skipped.
    static CutNotices cutNotices(const PlistValue::Dictionary& defaults);
    // Stores the written times of the given lines (removing the key when none is left), and
    // keeps the stored cut notices to those lines too.
    static void saveNoticeMaps(const WrittenTimes& written, const std::vector<std::string>& lines,
                               PlistValue::Dictionary& defaults);
    // Stores the cut notices of the given lines; removes the key when none is left.
    static void saveCutNotices(const CutNotices& cuts, const std::vector<std::string>& lines,
                               PlistValue::Dictionary& defaults);
    // The line's day as a notice shows it in front of the line, without the ": ".
    static std::string writtenDay(Instant writtenAt, Instant now, const Calendar& calendar,
                                  std::string_view locale = noticeLocale);

    // For each line whose words changed in one composition: its text before the composition
    // began, mapped to its final text.
    using Renames = std::map<std::string, std::string, std::less<>>;
    struct ComposedCuts {
        std::string text;
        Renames renames;

        friend bool operator==(const ComposedCuts&, const ComposedCuts&) = default;
    };
    // The notice text with the cuts gathered in: the cuts of one Mac (the answering one when
    // there is an answer) join the line that Mac's cuts made today, whose words grow from one
    // entry's sentence to a count; otherwise a new line is added, written now. A line of an
    // earlier day whose words come again takes its day in front and keeps its cut notice.
    // Updates the written times and cut notices it is given. Callers pass at least one cut.
    static ComposedCuts composeCutLines(const std::vector<ActionSync::Cut>& cuts, Instant now,
                                        const std::optional<std::string>& text,
                                        WrittenTimes& written, CutNotices& cutNotices,
                                        const Calendar& calendar);
    // Gives the first line reading `from` the words `to`: its written time and cut notice go
    // with it (replacing whatever `to` had), and the renames follow the line back to its text
    // before the composition.
    static void renameLine(const std::string& from, const std::string& to,
                           std::vector<std::string>& lines, WrittenTimes& written,
                           CutNotices& cutNotices, Renames& renames);
};

}  // namespace quib
