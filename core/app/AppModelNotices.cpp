// The app's side of the notice, the zone notice, the start's recovery and the other stored
// state the start reads back. Every store change is one write of the shared preferences, read
// again under its lock, so lines another process wrote meanwhile survive it.
#include <algorithm>

#include "app/AppModel.hpp"
#include "database/RecordAccess.hpp"
#include "model/ZoneText.hpp"
#include "support/Json.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib {

namespace {

using Dictionary = PlistValue::Dictionary;

// Keeps the notice, the zone notice and a stored idle question in step between the model and the
// shared preferences. The notice is one text of several lines, with maps beside it that hold data
// for each line. Adding a line starts from the stored text inside store_.update(), saves text and
// maps in the same write and then sets recoveryNotice_; if storing fails, the line is composed
// from the model's own text. recoverAtLaunch() merges what the last run left and then starts the
// daily work and the sync.
std::optional<std::string> storedNoticeText(const Dictionary& defaults) {
    const auto found = defaults.find(AppNotices::recoveryNoticeKey);
    if (found == defaults.end()) return std::nullopt;
    const std::string* text = found->second.asString();
    if (!text) return std::nullopt;
    return *text;
}

// The break goes before a line, and only once there is text, so the result has no trailing break.
// Empty lines at the front vanish: an empty line followed by "a" gives "a".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// No lines give no value instead of an empty text, so putNotice() removes the key.
std::optional<std::string> noticeOf(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    return joinedLines(lines);
}

// A missing text is stored as a missing key, which storedNoticeText() reads back as no notice.
void putNotice(Dictionary& defaults, const std::optional<std::string>& text) {
    if (text) {
        defaults.insert_or_assign(std::string(AppNotices::recoveryNoticeKey),
                                  PlistValue::string(*text));
    } else if (auto found = defaults.find(AppNotices::recoveryNoticeKey); found != defaults.end()) {
        defaults.erase(found);
    }
}

}  // namespace

// Replaces the whole notice. The model is set first because storeRecoveryNotice() takes the text
// from recoveryNotice_.
void AppModel::setRecoveryNotice(std::optional<std::string> text) {
    changes_.set(recoveryNotice_, std::move(text), Property::recoveryNotice);
    storeRecoveryNotice();
}

// The written times are read inside the update and saved with the lines of the current notice, so
// the text and its maps change in one write.
void AppModel::storeRecoveryNotice() {
    storing([&] {
        store_.update([&](Dictionary& defaults) {
            putNotice(defaults, recoveryNotice_);
            AppNotices::saveNoticeMaps(AppNotices::writtenTimes(defaults),
                                       AppNotices::noticeLines(recoveryNotice_), defaults);
        });
    });
}

void AppModel::addNotice(const std::string& text) {
    // The time and the calendar are taken once, so the stored line and the fallback below use the
    // same moment.
    const Instant at = wallClock_();
    const Calendar days = calendar();
    // Filled in only inside the update, so an empty value afterwards shows that the update did not
    // get that far.
    std::optional<std::string> result;
    storing([&] {
        store_.update([&](Dictionary& defaults) {
            AppNotices::WrittenTimes written = AppNotices::writtenTimes(defaults);
            const std::string notice =
                AppNotices::addingLine(text, at, storedNoticeText(defaults), written, days);
            putNotice(defaults, notice);
            AppNotices::saveNoticeMaps(written, AppNotices::noticeLines(notice), defaults);
            result = notice;
        });
    });
    if (!result) {
        // The store refused: the line still shows.
        AppNotices::WrittenTimes written;
        // Builds on the notice the model holds. The map of times starts empty and is dropped
        // afterwards, as nothing can be stored.
        result = AppNotices::addingLine(text, at, recoveryNotice_, written, days);
    }
    changes_.set(recoveryNotice_, std::move(result), Property::recoveryNotice);
}

// Does for a batch of cuts what addNotice() does for one line, with the cut notices as a further
// stored map. An empty batch leaves the store alone.
void AppModel::noteCuts(const std::vector<ActionSync::Cut>& cuts) {
    if (cuts.empty()) return;
    const Instant at = wallClock_();
    const Calendar days = calendar();
    std::optional<std::string> result;
    storing([&] {
        store_.update([&](Dictionary& defaults) {
            AppNotices::WrittenTimes written = AppNotices::writtenTimes(defaults);
            AppNotices::CutNotices cutNotices = AppNotices::cutNotices(defaults);
            const AppNotices::ComposedCuts composed = AppNotices::composeCutLines(
                cuts, at, storedNoticeText(defaults), written, cutNotices, days);
            // The text is split here and joined again by noticeOf(), so the stored text and the
            // lines both maps are saved with come from the same list.
            const std::vector<std::string> lines = AppNotices::noticeLines(composed.text);
            putNotice(defaults, noticeOf(lines));
            AppNotices::saveNoticeMaps(written, lines, defaults);
            AppNotices::saveCutNotices(cutNotices, lines, defaults);
            result = noticeOf(lines);
        });
    });
    if (!result) {
        AppNotices::WrittenTimes written;
        AppNotices::CutNotices cutNotices;
        result = noticeOf(AppNotices::noticeLines(
            AppNotices::composeCutLines(cuts, at, recoveryNotice_, written, cutNotices, days)
                .text));
    }
    changes_.set(recoveryNotice_, std::move(result), Property::recoveryNotice);
}

void AppModel::dismissNotice() {
    storing([&] { AppNotices::dismissNotice(store_, wallClock_(), calendar()); });
    // Cleared outside storing(), so the notice also disappears from the model when the store
    // cannot be written.
    changes_.set(recoveryNotice_, std::nullopt, Property::recoveryNotice);
}

// Keeps the lines whose known time is later than the dismissal. For a dismissal at 10:00, a line
// from 10:03 stays, while one from 9:58, from exactly 10:00 or without a time goes.
void AppModel::noticeDismissedElsewhere(Instant at) {
    const AppNotices::WrittenTimes written =
        AppNotices::writtenTimes(store_.dictionaryRepresentation());
    std::vector<std::string> kept;
    for (const std::string& line : AppNotices::noticeLines(recoveryNotice_)) {
        const auto found = written.find(line);
        // Lines this app wrote after the dismissal survive it.
        if (found != written.end() && found->second > at) kept.push_back(line);
    }
    setRecoveryNotice(noticeOf(kept));
}

// Returns one text for each line of the notice, in the same order. noticeItems() depends on that,
// because it pairs the two lists by index.
std::vector<std::string> AppModel::shownNoticeLines() const {
    const AppNotices::WrittenTimes written =
        AppNotices::writtenTimes(store_.dictionaryRepresentation());
    const Calendar days = calendar();
    std::vector<std::string> shown;
    for (const std::string& line : AppNotices::noticeLines(recoveryNotice_)) {
        const auto found = written.find(line);
        shown.push_back(AppNotices::shownLine(
            line, found == written.end() ? std::nullopt : std::optional<Instant>(found->second),
            popoverNow_, days, AppNotices::noticeLocale));
    }
    return shown;
}

std::vector<AppModel::NoticeItem> AppModel::noticeItems() const {
    const std::vector<std::string> lines = AppNotices::noticeLines(recoveryNotice_);
    const std::vector<std::string> shown = shownNoticeLines();
    const AppNotices::CutNotices cuts = AppNotices::cutNotices(store_.dictionaryRepresentation());
    std::vector<NoticeItem> items;
    // The shorter length is the limit, so neither list is read past its end.
    for (std::size_t i = 0; i < std::min(lines.size(), shown.size()); ++i) {
        // The cut is looked up by the stored line, not by the shown one, whose wording can differ.
        const auto cut = cuts.find(lines[i]);
        items.push_back(
            NoticeItem{lines[i], shown[i],
                       cut == cuts.end() ? std::nullopt : std::optional<CutNotice>(cut->second)});
    }
    return items;
}

// Stops the timers a crash left open, builds the notice, then starts the day's work. The notice is
// merged from the stored lines, the record left by the last run, the line worded from it and a
// line about the timers stopped just now.
void AppModel::recoverAtLaunch(Instant now, UserDefaults& store, const Calendar& calendar) {
    // A failed stop ends the start's recovery here: the stored notice, its maps and the left
    // record stay as they were.
    const std::vector<TimeEntry> stopped = timers_.recoverAfterCrash(now);

    const std::optional<std::string> leftLine = AppNotices::leftRecoveryText(store, now, calendar);
    std::optional<std::string> own;
    if (!stopped.empty()) own = recoveryText(stopped, now, calendar);

    // Works on whichever dictionary it is given and leaves its captured values unchanged. So it
    // can run on the live preferences inside the update, or on a copy if that is not possible.
    const auto compose = [&](Dictionary& defaults) {
        Dictionary record;
        bool recorded = false;
        if (auto found = defaults.find(AppNotices::noticeLeftKey); found != defaults.end()) {
            if (const Dictionary* left = found->second.asDictionary()) {
                // Copied before the erase below, because left points into the entry that is
                // erased. An entry that is no dictionary is erased too, but does not count as a
                // record.
                record = *left;
                recorded = true;
            }
            defaults.erase(found);
        }
        std::vector<std::string> recordLines;
        if (auto found = record.find("lines"); found != record.end()) {
            if (const PlistValue::Array* list = found->second.asArray()) {
                for (const PlistValue& value : *list) {
                    // Values that are not strings are skipped; the others keep their order.
                    if (const std::string* line = value.asString()) recordLines.push_back(*line);
                }
            }
        }
        std::vector<std::string> lines = AppNotices::noticeLines(storedNoticeText(defaults));
        AppNotices::WrittenTimes written = AppNotices::writtenTimes(defaults);
        std::optional<std::string> recordText;
        if (recorded) {
            if (auto found = record.find("text"); found != record.end()) {
                if (const std::string* text = found->second.asString()) recordText = *text;
            }
        }
        // The record's old wording is taken out so that it does not stand beside the new one from
        // leftLine.
        if (recordText) std::erase(lines, *recordText);
        if (leftLine) {
            Instant writtenAt = now;
            // The new wording takes over the time of the old one. If that was written at 9:00 and
            // the app starts at 10:00, leftLine gets 9:00; now is used only when no time is known.
            if (recordText) {
                if (auto found = written.find(*recordText); found != written.end()) {
                    writtenAt = found->second;
                }
            }
            // Erased before it is put in front, so a line that was already there appears once, at
            // the top.
            std::erase(lines, *leftLine);
            lines.insert(lines.begin(), *leftLine);
            written.insert_or_assign(*leftLine, writtenAt);
        }
        // Lines the notice already has are skipped: stored A with recorded A and B gives A, B. A
        // time that is already known for an added line is kept.
        for (const std::string& line : recordLines) {
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
            lines.push_back(line);
            if (!written.count(line)) written.insert_or_assign(line, now);
        }
        std::optional<std::string> text = noticeOf(lines);
        // Added last, so the line about this start's timers goes onto a notice that already holds
        // the older ones.
        if (own) text = AppNotices::addingLine(*own, now, text, written, calendar);
        const std::optional<std::string> result = noticeOf(AppNotices::noticeLines(text));
        putNotice(defaults, result);
        AppNotices::saveNoticeMaps(written, AppNotices::noticeLines(result), defaults);
        return result;
    };
    std::optional<std::string> result;
    // A flag of its own is needed because an empty result is valid here: it means there is no
    // notice. Testing result, as addNotice() does, would take that for a failure.
    bool composed = false;
    storing([&] {
        store.update([&](Dictionary& defaults) {
            result = compose(defaults);
            composed = true;
        });
    });
    if (!composed) {
        // The store cannot be written: the notice still shows what the start found.
        Dictionary copy = store.dictionaryRepresentation();
        result = compose(copy);
    }
    changes_.set(recoveryNotice_, std::move(result), Property::recoveryNotice);

    // Reached even if the notice could not be stored. The daily copy is called under the database
    // lock and before startSync().
    planItems_.rollover(today_);
    db_->locked([&] { db_->dailyCopyIfDue(now); });
    startSync(now);
}

// The overrides hold for one day, so another stored day gives an empty map. A single value that is
// not a boolean discards the whole map, including choices already read, while a key that is no
// UUID is skipped by itself.
std::map<Uuid, bool> AppModel::storedCollapseOverrides(const DayKey& today,
                                                       const UserDefaults& store) {
    std::map<Uuid, bool> overrides;
    if (store.storedString(collapseOverridesDayKey) != today.string()) return overrides;
    const auto stored = store.storedDictionary(collapseOverridesKey);
    if (!stored) return overrides;
    for (const auto& [key, value] : *stored) {
        const bool* choice = value.asBool();
        if (!choice) return {};
        if (auto id = Uuid::parse(key)) overrides.insert_or_assign(*id, *choice);
    }
    return overrides;
}

// The update reads zoneNotice_, because the argument has been moved into the model by then. The
// notice is stored as the bytes of its JSON, and no notice removes the key.
void AppModel::setZoneNotice(std::optional<ZoneNotice> notice) {
    changes_.set(zoneNotice_, std::move(notice), Property::zoneNotice);
    storing([&] {
        store_.update([&](Dictionary& defaults) {
            if (zoneNotice_) {
                const std::string text = writeJson(zoneNotice_->toJson());
                defaults.insert_or_assign(
                    std::string(AppNotices::zoneNoticeKey),
                    PlistValue::data(PlistValue::Data(text.begin(), text.end())));
            } else if (auto found = defaults.find(AppNotices::zoneNoticeKey);
                       found != defaults.end()) {
                defaults.erase(found);
            }
        });
    });
}

void AppModel::answerZoneNotice(bool takingAction) {
    if (!zoneNotice_) return;
    if (takingAction) {
        // Read before the notice is cleared below. When the action is declined, the days' zone
        // stays and only the notice goes.
        const std::optional<std::string> zone = zoneNotice_->actionZone();
        storing([&] { defaults_->setDayTimeZone(zone); });
    }
    setZoneNotice(std::nullopt);
}

// Called with the current zone's identifier. It returns at once if that was the last one seen;
// otherwise it clears the notice, leaves it or sets a new one.
void AppModel::checkTimeZone(const std::string& identifier) {
    const std::optional<std::string> previous = store_.storedString(lastSeenTimeZoneKey);
    if (previous == identifier) return;
    // Stored before the decisions below, whichever way they return, so the next call with this
    // zone stops at the comparison above.
    storing([&] { store_.setString(lastSeenTimeZoneKey, identifier); });
    if (!previous) return;  // the first launch only records the zone

    const std::optional<std::string> days = defaults_->dayTimeZone();
    const Instant at = wallClock_();
    const auto same = [&](const std::optional<std::string>& a,
                          const std::optional<std::string>& b) {
        return ZoneText::sameClock(a, b, at);
    };
    // The clock already agrees with the days' zone, so there is nothing to ask and an open notice
    // is closed.
    if (same(identifier, days)) {
        setZoneNotice(std::nullopt);
        return;
    }
    if (zoneNotice_ && same(identifier, zoneNotice_->from)) {
        // Back where the notice started.
        setZoneNotice(std::nullopt);
        return;
    }
    // Only the identifier changed, not the clock. A notice that is already open stays as it is.
    if (same(previous, identifier)) return;
    // A chain of moves under one days' zone keeps naming the zone the first move left.
    const std::string from =
        zoneNotice_ && zoneNotice_->daysZone == days ? zoneNotice_->from : *previous;
    // With the days' zone unchanged, moves from Berlin to London and on to New York give a second
    // notice that still says from Berlin. Had the days' zone changed after the first notice, the
    // second would start from London.
    setZoneNotice(ZoneNotice(from, identifier, days));
}

// Brings a stored question back into the model. One that cannot be loaded, or whose entries are
// all gone, is removed from the store. If it asked about A and B and only A is still in the
// database, it returns with A alone.
void AppModel::restorePendingIdlePrompt() {
    if (!store_.contains(PendingIdlePrompt::storeKey)) return;
    const auto forget = [&] { storing([&] { store_.remove(PendingIdlePrompt::storeKey); }); };
    std::optional<IdlePrompt> prompt = PendingIdlePrompt::load(store_);
    if (!prompt) {
        forget();
        return;
    }
    std::vector<Uuid> kept;
    try {
        kept = db_->read([&] {
            std::vector<Uuid> found;
            for (const Uuid& id : prompt->entryIds) {
                if (fetchRecord<TimeEntry>(db_->writer(), columnValue(id))) found.push_back(id);
            }
            return found;
        });
    } catch (const std::exception&) {
        // A failed read ends like a search without results: the stored question is forgotten.
        kept.clear();
    }
    if (kept.empty()) {
        forget();
        return;
    }
    prompt->entryIds = std::move(kept);
    // After a start these entries need not be running. The flag keeps trimIdlePrompt() from
    // closing the question for that reason and makes idlePromptEntries() read them from the
    // database.
    prompt->stoppedBySleep = true;
    setIdlePrompt(std::move(prompt));
}

}  // namespace quib
