/*
 * Keeps the notices shown to the user in a defaults store, as one text with a line per notice.
 * Side maps keyed by a line's exact words hold when it was written and, for cuts, the structured
 * notice behind it, so rewording a line means moving its map entries too. A separate left record
 * holds the recovery count, end time and last wording, from which the recovery line is worded
 * afresh on reading. Writers load these from the dictionary, change copies and put them back
 * inside one store.update call; readers build NoticeLine values, which add the day to older lines.
 */
#include "timers/AppNotices.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "model/FormatterCache.hpp"
#include "model/TimeStamp.hpp"

namespace quib {

namespace {

using Dictionary = PlistValue::Dictionary;

// Whole milliseconds, the nearest one, so a time written by this process reads back equal.
std::optional<Instant> instantFromSeconds(double seconds) {
    // Far beyond any calendar the rest of the system can show.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) return std::nullopt;
    return Instant(Milliseconds(std::llround(seconds * 1000.0)));
}

// A real, or an integer as its value; never a boolean.
std::optional<double> number(const PlistValue& value) {
    if (const double* real = value.asReal()) return *real;
    if (const std::int64_t* integer = value.asInt()) return static_cast<double>(*integer);
    return std::nullopt;
}

// The pointer refers into the dictionary, so it must not be used after that entry is erased or
// replaced.
const PlistValue* find(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::optional<std::string> string(const Dictionary& dictionary, std::string_view key) {
    if (const PlistValue* value = find(dictionary, key)) {
        if (const std::string* text = value->asString()) return *text;
    }
    return std::nullopt;
}

std::optional<std::string> noticeText(const Dictionary& defaults) {
    return string(defaults, AppNotices::recoveryNoticeKey);
}

// The left record, empty when absent or not a dictionary.
Dictionary leftRecord(const Dictionary& defaults) {
    if (const PlistValue* value = find(defaults, AppNotices::noticeLeftKey)) {
        if (const Dictionary* record = value->asDictionary()) return *record;
    }
    return {};
}

// The record's lines, empty when absent or not a list of strings.
std::vector<std::string> leftLines(const Dictionary& record) {
    std::vector<std::string> lines;
    const PlistValue* value = find(record, "lines");
    const PlistValue::Array* list = value ? value->asArray() : nullptr;
    if (!list) return lines;
    for (const PlistValue& item : *list) {
        const std::string* text = item.asString();
        // One item that is not a string discards the whole list, including the lines already read.
        if (!text) return {};
        lines.push_back(*text);
    }
    return lines;
}

// Undoes noticeLines, except that empty lines are gone by then: "a", an empty line and "b" come
// back as "a" and "b" with one break between them.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

bool contains(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::optional<Instant> writtenAt(const AppNotices::WrittenTimes& written, std::string_view line) {
    auto found = written.find(line);
    if (found == written.end()) return std::nullopt;
    return found->second;
}

// Words the recovery line anew from the stored count and end, since the clock text depends on now.
// Gives nullopt unless count is an integer above 0 and end is a number that makes a valid time.
std::optional<std::string> leftRecoveryText(const Dictionary& defaults, Instant now,
                                            const Calendar& calendar) {
    const Dictionary record = leftRecord(defaults);
    const PlistValue* count = find(record, "count");
    const PlistValue* end = find(record, "end");
    if (!count || !end || !count->asInt() || *count->asInt() <= 0) return std::nullopt;
    auto endSeconds = number(*end);
    if (!endSeconds) return std::nullopt;
    auto endAt = instantFromSeconds(*endSeconds);
    if (!endAt) return std::nullopt;
    return AppNotices::recoveryText(*count->asInt(), *endAt, now, calendar);
}

// Pairs each stored line with its time and cut notice, then fits in the recovery line. If the
// wording last saved is among the lines, the fresh wording takes its place there; otherwise it is
// added at the end unless the same words are already listed. Nothing is written back to the
// defaults.
std::vector<AppNotices::NoticeLine> storedNoticeLines(const Dictionary& defaults, Instant now,
                                                      const Calendar& calendar) {
    const AppNotices::WrittenTimes written = AppNotices::writtenTimes(defaults);
    const AppNotices::CutNotices cuts = AppNotices::cutNotices(defaults);
    std::vector<AppNotices::NoticeLine> lines;
    for (std::string& text : AppNotices::noticeLines(noticeText(defaults))) {
        std::optional<CutNotice> cut;
        // Both maps are searched by the words, so the lookups have to come before the text is
        // moved into the list.
        if (auto found = cuts.find(text); found != cuts.end()) cut = found->second;
        const std::optional<Instant> at = writtenAt(written, text);
        lines.push_back({std::move(text), at, std::move(cut)});
    }

    const auto left = leftRecoveryText(defaults, now, calendar);
    if (!left) return lines;
    const auto lastText = string(leftRecord(defaults), "text");
    if (lastText) {
        auto same = std::find_if(lines.begin(), lines.end(), [&](const AppNotices::NoticeLine& l) {
            return l.text == *lastText;
        });
        // The line keeps its place and its written time; only the words change.
        if (same != lines.end()) {
            *same = {*left, same->writtenAt, std::nullopt};
            return lines;
        }
    }
    const bool listed =
        std::any_of(lines.begin(), lines.end(),
                    [&](const AppNotices::NoticeLine& l) { return l.text == *left; });
    if (!listed) {
        // The written time is filed under the old wording, so it is looked up by lastText and not
        // by the new words.
        lines.push_back(
            {*left, lastText ? writtenAt(written, *lastText) : std::nullopt, std::nullopt});
    }
    return lines;
}

}  // namespace

std::string AppNotices::NoticeLine::shown(Instant now, const Calendar& calendar,
                                          std::string_view locale) const {
    return shownLine(text, writtenAt, now, calendar, locale);
}

// Splits at line breaks and drops empty lines. For "a", an empty line and "b" (4 characters with
// the breaks), begin goes 0, 2, 3, 5: the step at 2 finds an empty piece, and 5 is past the size
// and ends the loop. An absent text gives no lines.
std::vector<std::string> AppNotices::noticeLines(const std::optional<std::string>& text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::size_t begin = 0;
    while (begin <= text->size()) {
        std::size_t end = text->find('\n', begin);
        if (end == std::string::npos) end = text->size();
        if (end > begin) lines.push_back(text->substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string AppNotices::writtenDay(Instant writtenAt, Instant now, const Calendar& calendar,
                                   std::string_view locale) {
    // The year is shown only when it differs from the current one in this calendar.
    const bool sameYear = calendar.fields(writtenAt).year == calendar.fields(now).year;
    return FormatterCache::string(
        writtenAt, FormatterCache::DatePattern::skeleton(sameYear ? "EEEdMMM" : "EEEdMMMy"),
        calendar, locale);
}

std::string AppNotices::shownLine(std::string_view line, std::optional<Instant> writtenAt,
                                  Instant now, const Calendar& calendar, std::string_view locale) {
    // A line without a known time, or written since the start of today, is shown bare. The day is
    // added for display and is not part of the stored words.
    if (writtenAt && *writtenAt < calendar.startOfDay(now)) {
        return writtenDay(*writtenAt, now, calendar, locale) + ": " + std::string(line);
    }
    return std::string(line);
}

// Adds a line so that the same words stand at most once undated for today. New words are appended
// and timed. Words already written today change nothing. Words of unknown age get the time now but
// no second line. Words from an earlier day stay as a dated line, and a fresh copy goes to the
// end: "X" becomes "<day>: X" and "X".
std::string AppNotices::addingLine(const std::string& text, Instant now,
                                   const std::optional<std::string>& current, WrittenTimes& written,
                                   const Calendar& calendar) {
    std::vector<std::string> lines = noticeLines(current);
    auto found = std::find(lines.begin(), lines.end(), text);
    if (found == lines.end()) {
        lines.push_back(text);
        written.insert_or_assign(text, now);
        return joined(lines);
    }
    auto at = written.find(text);
    if (at == written.end()) {
        written.insert_or_assign(text, now);
    } else if (at->second < calendar.startOfDay(now)) {
        // The old occurrence keeps its day in its words; the new one is today's.
        *found = writtenDay(at->second, now, calendar) + ": " + text;
        lines.push_back(text);
        at->second = now;
    }
    return joined(lines);
}

// Entries that are not numbers, or lie outside the accepted range, are skipped one by one; the
// others are still read.
AppNotices::WrittenTimes AppNotices::writtenTimes(const PlistValue::Dictionary& defaults) {
    WrittenTimes written;
    const PlistValue* value = find(defaults, noticeWrittenKey);
    const Dictionary* stored = value ? value->asDictionary() : nullptr;
    if (!stored) return written;
    for (const auto& [line, seconds] : *stored) {
        auto asNumber = number(seconds);
        if (!asNumber) continue;
        if (auto at = instantFromSeconds(*asNumber)) written.emplace(line, *at);
    }
    return written;
}

AppNotices::CutNotices AppNotices::cutNotices(const PlistValue::Dictionary& defaults) {
    CutNotices cuts;
    const PlistValue* value = find(defaults, noticeCutsKey);
    const Dictionary* stored = value ? value->asDictionary() : nullptr;
    if (!stored) return cuts;
    for (const auto& [line, data] : *stored) {
        const PlistValue::Data* bytes = data.asData();
        if (!bytes) continue;
        const std::string text(bytes->begin(), bytes->end());
        // An entry whose bytes do not read back as a notice is skipped, and its line is then
        // treated as plain text.
        if (auto notice = CutNotice::readStored(text)) cuts.emplace(line, std::move(*notice));
    }
    return cuts;
}

// Stores the times of the lines still present and drops the rest, so the map cannot outgrow the
// notice text. Callers must pass the lines as they are after the change, since a line reworded
// without its map entry loses its time here.
void AppNotices::saveNoticeMaps(const WrittenTimes& written, const std::vector<std::string>& lines,
                                PlistValue::Dictionary& defaults) {
    Dictionary kept;
    for (const auto& [line, at] : written) {
        if (contains(lines, line)) kept.emplace(line, PlistValue::real(fractionalUnixSeconds(at)));
    }
    // An empty map is stored as no key at all, which writtenTimes reads the same way.
    if (kept.empty()) {
        defaults.erase(std::string(noticeWrittenKey));
    } else {
        defaults.insert_or_assign(std::string(noticeWrittenKey),
                                  PlistValue::dictionary(std::move(kept)));
    }
    const PlistValue* cuts = find(defaults, noticeCutsKey);
    // This only prunes cut notices that are already stored. New ones have to be saved with
    // saveCutNotices, as addCuts does.
    if (cuts && cuts->asDictionary()) saveCutNotices(cutNotices(defaults), lines, defaults);
}

void AppNotices::saveCutNotices(const CutNotices& cuts, const std::vector<std::string>& lines,
                                PlistValue::Dictionary& defaults) {
    Dictionary kept;
    for (const auto& [line, notice] : cuts) {
        if (!contains(lines, line)) continue;
        const std::string text = notice.storedText();
        kept.emplace(line, PlistValue::data(PlistValue::Data(text.begin(), text.end())));
    }
    if (kept.empty()) {
        defaults.erase(std::string(noticeCutsKey));
    } else {
        defaults.insert_or_assign(std::string(noticeCutsKey),
                                  PlistValue::dictionary(std::move(kept)));
    }
}

// Writes the notice text, the maps and the left record in one update, so they change together. The
// left record lists the words without a day and takes each text once, even when addingLine has
// kept an older dated line as well. Its other keys, such as count and end, are carried over.
void AppNotices::addNotice(const std::string& text, Instant now, const Calendar& calendar,
                           UserDefaults& store) {
    store.update([&](Dictionary& defaults) {
        WrittenTimes written = writtenTimes(defaults);
        const std::string notice = addingLine(text, now, noticeText(defaults), written, calendar);
        defaults.insert_or_assign(std::string(recoveryNoticeKey), PlistValue::string(notice));
        saveNoticeMaps(written, noticeLines(notice), defaults);

        Dictionary record = leftRecord(defaults);
        std::vector<std::string> lines = leftLines(record);
        if (!contains(lines, text)) lines.push_back(text);
        PlistValue::Array list;
        for (const std::string& line : lines) list.push_back(PlistValue::string(line));
        record.insert_or_assign("lines", PlistValue::array(std::move(list)));
        defaults.insert_or_assign(std::string(noticeLeftKey),
                                  PlistValue::dictionary(std::move(record)));
    });
}

std::string AppNotices::recoveryText(std::int64_t count, Instant end, Instant now,
                                     const Calendar& calendar) {
    const std::string timers = count == 1 ? "1 timer was" : std::to_string(count) + " timers were";
    return "Quib did not quit cleanly. " + timers + " stopped at " +
           TimeStamp::clock(end, now, calendar) + ", the last time it was running.";
}

// The count covers every entry given, also one without an end, while the time is the latest end
// found. With no end at all, now is used.
std::string AppNotices::recoveryText(const std::vector<TimeEntry>& entries, Instant now,
                                     const Calendar& calendar) {
    std::optional<Instant> latest;
    for (const TimeEntry& entry : entries) {
        if (entry.endedAt && (!latest || *entry.endedAt > *latest)) latest = entry.endedAt;
    }
    return recoveryText(static_cast<std::int64_t>(entries.size()), latest.value_or(now), now,
                        calendar);
}

// Adds this recovery to the one the left record still holds, so 2 timers now and 3 earlier make a
// single line about 5, with the later of the two end times. Without a single ended entry there is
// no time to tell, and nothing is stored.
void AppNotices::leaveRecoveryNotice(const std::vector<TimeEntry>& entries, Instant now,
                                     const Calendar& calendar, UserDefaults& store) {
    std::optional<Instant> latest;
    for (const TimeEntry& entry : entries) {
        if (entry.endedAt && (!latest || *entry.endedAt > *latest)) latest = entry.endedAt;
    }
    if (!latest) return;

    store.update([&](Dictionary& defaults) {
        Dictionary record = leftRecord(defaults);
        std::int64_t count = static_cast<std::int64_t>(entries.size());
        if (const PlistValue* earlier = find(record, "count")) {
            const std::int64_t* stopped = earlier->asInt();
            // A damaged record must not make the count wrap.
            if (stopped && __builtin_add_overflow(count, *stopped, &count)) {
                count = *stopped < 0 ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
            }
        }
        Instant end = *latest;
        if (const PlistValue* earlier = find(record, "end")) {
            if (auto seconds = number(*earlier)) {
                // A stored end that is missing or unreadable is passed over, and the end from
                // these entries stands.
                if (auto at = instantFromSeconds(*seconds)) end = std::max(end, *at);
            }
        }
        const std::string line = recoveryText(count, end, now, calendar);

        std::vector<std::string> lines = noticeLines(noticeText(defaults));
        WrittenTimes written = writtenTimes(defaults);
        // The previous wording is how the old line is found among the notices, as its count and
        // clock text may both differ from the new one.
        const auto lastText = string(record, "text");
        auto last = lastText ? std::find(lines.begin(), lines.end(), *lastText) : lines.end();
        if (last != lines.end()) {
            // Repeated recoveries keep one line whose count grows.
            *last = line;
            // Erase comes before insert: should the new wording equal the old, the other order
            // would remove the time just set.
            written.erase(*lastText);
            // The merged line counts as written now, so it is shown as today's even if the first
            // recovery was on an earlier day.
            written.insert_or_assign(line, now);
        } else if (!contains(lines, line)) {
            lines.push_back(line);
            written.insert_or_assign(line, now);
        }

        record.insert_or_assign("count", PlistValue::integer(count));
        record.insert_or_assign("end", PlistValue::real(fractionalUnixSeconds(end)));
        // The wording is saved for the next recovery and for storedNoticeLines, which both look
        // the line up by it.
        record.insert_or_assign("text", PlistValue::string(line));
        defaults.insert_or_assign(std::string(noticeLeftKey),
                                  PlistValue::dictionary(std::move(record)));
        defaults.insert_or_assign(std::string(recoveryNoticeKey),
                                  PlistValue::string(joined(lines)));
        saveNoticeMaps(written, lines, defaults);
    });
}

std::optional<std::string> AppNotices::leftRecoveryText(const UserDefaults& store, Instant now,
                                                        const Calendar& calendar) {
    // The quib:: is needed: inside the class the plain name finds the member functions, which hide
    // the helper that takes a Dictionary.
    return quib::leftRecoveryText(store.dictionaryRepresentation(), now, calendar);
}

std::vector<AppNotices::NoticeLine> AppNotices::storedNoticeLines(const UserDefaults& store,
                                                                  Instant now,
                                                                  const Calendar& calendar) {
    return quib::storedNoticeLines(store.dictionaryRepresentation(), now, calendar);
}

// Gives the text as displayed, with days in front of older lines, so it can differ from the stored
// text and must not be saved back as the notice.
std::optional<std::string> AppNotices::storedNotice(const UserDefaults& store, Instant now,
                                                    const Calendar& calendar) {
    const std::vector<NoticeLine> lines = storedNoticeLines(store, now, calendar);
    if (lines.empty()) return std::nullopt;
    std::vector<std::string> shown;
    for (const NoticeLine& line : lines) shown.push_back(line.shown(now, calendar));
    return joined(shown);
}

// Returns how many lines were showing, counting a recovery line that is made up from the left
// record alone. The count is taken first, because the erase removes what it is made from.
std::int64_t AppNotices::dismissNotice(UserDefaults& store, Instant now, const Calendar& calendar) {
    const auto count = static_cast<std::int64_t>(storedNoticeLines(store, now, calendar).size());
    constexpr std::string_view keys[] = {recoveryNoticeKey, noticeLeftKey, noticeWrittenKey,
                                         noticeCutsKey};
    const bool stored = std::any_of(std::begin(keys), std::end(keys),
                                    [&](std::string_view key) { return store.contains(key); });
    // The test is on the keys and not on count, since a key may be stored while no line shows.
    // With none of them present the store is not updated.
    if (stored) {
        store.update([&](Dictionary& defaults) {
            for (std::string_view key : keys) {
                if (auto found = defaults.find(key); found != defaults.end()) defaults.erase(found);
            }
        });
    }
    return count;
}

// Changes a line's words in the list and moves its time and cut notice to the new key. The
// argument from must not refer to an element of lines, as that element is overwritten before the
// map lookups that still need the old words.
void AppNotices::renameLine(const std::string& from, const std::string& to,
                            std::vector<std::string>& lines, WrittenTimes& written,
                            CutNotices& cutNotices, Renames& renames) {
    auto line = std::find(lines.begin(), lines.end(), from);
    if (line != lines.end()) *line = to;

    auto fromWritten = written.find(from);
    std::optional<Instant> at;
    if (fromWritten != written.end()) {
        at = fromWritten->second;
        written.erase(fromWritten);
    }
    if (at) {
        written.insert_or_assign(to, *at);
    } else {
        // When the old words had no time, one left under the new words is removed, so the renamed
        // line does not take over the time of another. The cut notices below follow the same rule.
        written.erase(to);
    }
    auto fromCut = cutNotices.find(from);
    std::optional<CutNotice> cut;
    if (fromCut != cutNotices.end()) {
        cut = std::move(fromCut->second);
        cutNotices.erase(fromCut);
    }
    if (cut) {
        cutNotices.insert_or_assign(to, std::move(*cut));
    } else {
        cutNotices.erase(to);
    }

    // The renames stay keyed by the words a line had before the composition began.
    auto earlier = std::find_if(renames.begin(), renames.end(),
                                [&](const auto& rename) { return rename.second == from; });
    // If "a" became "b" and now "b" becomes "c", the entry for "a" is changed to "c" and none is
    // made for "b". One lookup by the original words therefore gives the final ones.
    if (earlier != renames.end()) {
        earlier->second = to;
    } else {
        renames.insert_or_assign(from, to);
    }
}

// Turns cuts into lines, one group per machine name. A group joins that machine's line from today
// if there is one, and otherwise gets a new line. The caller's written and cutNotices maps are
// changed in place, and the result holds the new text with the renames, so the caller has to save
// all of them together.
AppNotices::ComposedCuts AppNotices::composeCutLines(const std::vector<ActionSync::Cut>& cuts,
                                                     Instant now,
                                                     const std::optional<std::string>& text,
                                                     WrittenTimes& written, CutNotices& cutNotices,
                                                     const Calendar& calendar) {
    std::vector<std::string> lines = noticeLines(text);
    Renames renames;
    const Instant today = calendar.startOfDay(now);

    // A line of an earlier day whose words come again keeps its day in its words and its
    // cut notice, and is no longer open for merging.
    auto dateEarlierLine = [&](const std::string& words) {
        if (!contains(lines, words)) return;
        auto at = written.find(words);
        if (at == written.end() || at->second >= today) return;
        const Instant writtenAt = at->second;
        const std::string dated = writtenDay(writtenAt, now, calendar) + ": " + words;
        renameLine(words, dated, lines, written, cutNotices, renames);
        // renameLine carried the time over to the dated words. Dropping it keeps shownLine from
        // adding the day twice, and the search for an open line needs a time, so this line is not
        // merged into again.
        written.erase(dated);
    };

    // The Macs in the order of their first cuts; each Mac's cuts in their own order.
    std::vector<std::pair<std::string, std::vector<const ActionSync::Cut*>>> groups;
    for (const ActionSync::Cut& cut : cuts) {
        const std::string name = cut.groupName();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& existing) { return existing.first == name; });
        if (group == groups.end()) {
            groups.push_back({name, {}});
            // push_back may have moved the vector, so group is set again before it is used.
            group = std::prev(groups.end());
        }
        group->second.push_back(&cut);
    }

    for (const auto& group : groups) {
        const std::string& name = group.first;
        const std::vector<const ActionSync::Cut*>& members = group.second;
        // Each group was given a cut when it was made, so back() exists; the key comes from the
        // last cut in the group.
        const std::string key = members.back()->groupKey();
        std::vector<CutNotice::Item> items;
        for (const ActionSync::Cut* cut : members) items.push_back(cut->item());

        // A line is open for merging when it has a cut notice for this machine and a time from
        // today on. The match is by machine name, not by key, and the first such line wins.
        auto open = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            auto notice = cutNotices.find(line);
            auto at = written.find(line);
            return notice != cutNotices.end() && notice->second.machine == name &&
                   at != written.end() && at->second >= today;
        });
        if (open != lines.end()) {
            // A copy and not a reference, because renameLine overwrites this element while it
            // still needs the old words.
            const std::string found = *open;
            const CutNotice merged = cutNotices.at(found).adding(items);
            const std::string words = merged.text();
            if (words != found) {
                // An older line may already have the merged words. It is dated first, since the
                // rename would otherwise put this line's time and notice over that line's map
                // entries.
                dateEarlierLine(words);
                renameLine(found, words, lines, written, cutNotices, renames);
            }
            // The notice is stored even when the words have not changed, so that its key and items
            // are those of the merge. The line's written time is left alone and stays that of its
            // first cut.
            cutNotices.insert_or_assign(words, CutNotice{key, merged.machine, merged.items});
            continue;
        }

        CutNotice notice{key, name, std::move(items)};
        const std::string words = notice.text();
        // Must run before the new entries are set: the maps have one slot per wording, and an
        // earlier day's line with the same words has to move its notice out of the way.
        dateEarlierLine(words);
        lines.push_back(words);
        written.insert_or_assign(words, now);
        cutNotices.insert_or_assign(words, std::move(notice));
    }
    return {joined(lines), std::move(renames)};
}

// With no cuts the store is not touched at all. Otherwise the composed text, both maps and the
// left record are written in one update.
void AppNotices::addCuts(const std::vector<ActionSync::Cut>& cuts, Instant now,
                         const Calendar& calendar, UserDefaults& store) {
    if (cuts.empty()) return;
    store.update([&](Dictionary& defaults) {
        WrittenTimes written = writtenTimes(defaults);
        CutNotices notices = cutNotices(defaults);
        const ComposedCuts composed =
            composeCutLines(cuts, now, noticeText(defaults), written, notices, calendar);
        const std::vector<std::string> lines = noticeLines(composed.text);
        defaults.insert_or_assign(std::string(recoveryNoticeKey),
                                  PlistValue::string(composed.text));
        saveNoticeMaps(written, lines, defaults);
        // Needed after saveNoticeMaps, which knows just the cut notices stored earlier; this call
        // replaces them with the composed ones.
        saveCutNotices(notices, lines, defaults);

        // The left record follows the lines the tool joined through their new words.
        Dictionary record = leftRecord(defaults);
        std::vector<std::string> listed = leftLines(record);
        for (std::string& line : listed) {
            // One lookup is enough, even for a line renamed twice, since renames leads from the
            // original words straight to the last ones.
            if (auto renamed = composed.renames.find(line); renamed != composed.renames.end()) {
                line = renamed->second;
            }
        }
        for (const std::string& line : lines) {
            // Lines with a cut notice that the record does not list yet are added, whether made
            // now or before.
            if (notices.contains(line) && !contains(listed, line)) listed.push_back(line);
        }
        PlistValue::Array list;
        for (const std::string& line : listed) {
            // Listed lines that are no longer in the notice text are dropped here. For example,
            // with "A" merged into "B", a listed "A" has become "B" above and is kept.
            if (contains(lines, line)) list.push_back(PlistValue::string(line));
        }
        record.insert_or_assign("lines", PlistValue::array(std::move(list)));
        defaults.insert_or_assign(std::string(noticeLeftKey),
                                  PlistValue::dictionary(std::move(record)));
    });
}

// Gives nullopt when nothing is stored; otherwise the bytes are handed to readStored, whose result
// is passed on as it is.
std::optional<ZoneNotice> AppNotices::storedZoneNotice(const UserDefaults& store) {
    const auto data = store.storedData(zoneNoticeKey);
    if (!data) return std::nullopt;
    return ZoneNotice::readStored(std::string(data->begin(), data->end()));
}

}  // namespace quib
