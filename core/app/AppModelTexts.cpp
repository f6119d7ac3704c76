// The sync freshness line, the running-elsewhere texts and the timers the popover's list
// cannot show. Other Macs' names and to-do titles go into these texts as they are: showing
// them safely is the front end's.
#include <unordered_map>
#include <unordered_set>

#include "actionlog/Machine.hpp"
#include "actionlog/MachineService.hpp"
#include "app/AppModel.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

namespace {

// Builds the texts about sync age and about timers running on other Macs, and finds the running
// timers that have no row in the list. The freshness verdict feeds the "as of" time, which the
// running-elsewhere texts append only while the verdict has an offlineSince. Names come from the
// entry's device key or from the run itself, with this fallback when there is none. Apart from the
// two stop methods at the end, everything here reads the model and leaves it unchanged.
constexpr std::string_view fallbackMacName = "another Mac";

// Only the fallback is capitalised; a real Mac name stays as its owner wrote it, even at the start
// of a sentence.
std::string sentenceStart(std::string name) {
    if (name == fallbackMacName) return "Another Mac";
    return name;
}

}  // namespace

SyncFreshness AppModel::syncFreshness(Instant at) const {
    const SyncConfig& config = syncSettings_.config();
    // A finished pass or an expired grace is enough for the verdict to stop waiting for the first
    // run. Both start over on wake.
    const bool graceOver = at - firstRunGraceFrom_ >= SyncFreshness::firstRunGrace(config.interval);
    return SyncFreshness::make(config, pathState_, syncJoined_, true,
                               graceOver || firstSyncRunDone_, at);
}

std::string AppModel::asOfTimeText(Instant instant) const {
    const Calendar days = calendar();
    // "Today" is the day of popoverNow_, not of the wall clock, so the text agrees with the other
    // times in the popover. With the popover at 09:00, an instant at 08:15 shows the time alone,
    // while one at 23:50 the evening before shows its date too.
    const bool sameDay = days.startOfDay(instant) == days.startOfDay(popoverNow_);
    return FormatterCache::string(
        instant, FormatterCache::DatePattern::format(sameDay ? "HH:mm" : "d MMM yyyy 'at' HH:mm"),
        days, "en_GB");
}

std::optional<std::string> AppModel::asOfText() const {
    const SyncFreshness verdict = syncFreshness(popoverNow_);
    if (!verdict.offlineSince) return std::nullopt;
    return asOfTimeText(*verdict.offlineSince);
}

std::optional<std::string> AppModel::offlineLine() const {
    const SyncFreshness verdict = syncFreshness(popoverNow_);
    if (!verdict.offlineSince) return std::nullopt;
    return verdict.popoverLine(asOfTimeText(*verdict.offlineSince));
}

std::string AppModel::machineName(const TimeEntry& entry) const {
    // Only a key that reads as a UUID is looked up, in its upper-case text.
    const std::optional<std::string> key = MachineService::key(entry.deviceKey);
    if (!key) return std::string(fallbackMacName);
    return Machine::shownName(machineNames_, *key).value_or(std::string(fallbackMacName));
}

AppModel::MetaParts AppModel::runningElsewhereParts(const TimeEntry& entry) const {
    MetaParts parts{"Running on " + machineName(entry), std::nullopt};
    if (auto time = asOfText()) parts.asOf = "(as of " + *time + ")";
    return parts;
}

std::string AppModel::runningElsewhere(const TimeEntry& entry) const {
    return runningElsewhereParts(entry).text();
}

// Gives parts only when the to-do runs here and on another Mac at once. With no remote entry there
// is nothing to add, and if the to-do's own entry is itself remote, the "Running on" text is the
// one that fits.
std::optional<AppModel::MetaParts> AppModel::alsoRunningParts(const PlanItem& todo) const {
    const std::vector<TimeEntry> remote = remoteRunningEntries(todo);
    if (remote.empty()) return std::nullopt;
    const TimeEntry* own = runningEntry(todo);
    if (!own || isRemote(*own)) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(remote.size());
    // One Mac can hold several entries for the to-do, so the names are made unique before they are
    // joined.
    for (const TimeEntry& entry : remote) names.push_back(machineName(entry));
    MetaParts parts{"Also running on " + joinedMacNames(uniqueNames(names)), std::nullopt};
    if (auto time = asOfText()) parts.asOf = "(as of " + *time + ")";
    return parts;
}

std::optional<std::string> AppModel::alsoRunningText(const PlanItem& todo) const {
    const std::optional<MetaParts> parts = alsoRunningParts(todo);
    if (!parts) return std::nullopt;
    return parts->text();
}

std::string AppModel::runningElsewhereHelp(const TimeEntry& entry) const {
    std::string text = runningElsewhere(entry) + ".";
    const std::optional<std::string> key = MachineService::key(entry.deviceKey);
    if (!key) return text;
    const auto changed = remoteLastChanges_.find(*key);
    if (changed == remoteLastChanges_.end()) return text;
    // A last change within a minute of the start says little beyond the start itself, so it is
    // left out. For a timer started at 10:00:00, a change at 10:00:40 adds nothing and one at
    // 10:01:00 adds the sentence. A change older than the start is left out as well.
    if (changed->second - entry.startedAt < std::chrono::seconds(60)) return text;
    text += " " + sentenceStart(machineName(entry)) + "'s last change " +
            asOfTimeText(changed->second) + ".";
    return text;
}

// The names come with the question's runs instead of being looked up by device key, and a to-do
// the model no longer holds is called by its level name.
std::string AppModel::elsewhereQuestionText(const ElsewhereQuestion& question) const {
    const PlanItem* todo = item(question.itemId);
    const std::string subject =
        todo ? todo->title : defaults_->levelNames().singular(LevelNames::Level::todo);
    std::vector<std::string> names;
    names.reserve(question.runs.size());
    for (const RemoteRun& run : question.runs) {
        names.push_back(run.machineName.value_or(std::string(fallbackMacName)));
    }
    const std::optional<std::string> time = asOfText();
    return subject + " is running on " + joinedMacNames(uniqueNames(names)) +
           (time ? " (as of " + *time + ")" : std::string()) + ". Move it here?";
}

// A to-do counts as listed when its project is in the model and that project's company is found.
// Entries without a to-do, or whose to-do fails either step, are returned in their running order.
std::vector<TimeEntry> AppModel::unlistedRunningEntries() const {
    // Each project's company looked up once, not once per to-do.
    std::unordered_map<Uuid, bool> projectListed;
    for (const Project& each : projects_) {
        projectListed.try_emplace(each.id, company(each.companyId) != nullptr);
    }
    std::unordered_set<Uuid> listed;
    for (const PlanItem& todo : items_) {
        const auto found = projectListed.find(todo.projectId);
        if (found != projectListed.end() && found->second) listed.insert(todo.id);
    }
    std::vector<TimeEntry> unlisted;
    for (const TimeEntry& entry : runningEntries_) {
        if (!entry.planItemId || !listed.count(*entry.planItemId)) unlisted.push_back(entry);
    }
    return unlisted;
}

std::optional<std::string> AppModel::unlistedRunningText() const {
    const std::size_t count = unlistedRunningEntries().size();
    if (count == 0) return std::nullopt;
    if (count == 1) return "1 timer running elsewhere";
    return std::to_string(count) + " timers running elsewhere";
}

// Narrower than unlistedRunningText, as it looks at project and company alone. A timer on a
// project without a to-do is unlisted, but is not counted here if that project's company is known.
std::optional<std::string> AppModel::ungroupedRunningText() const {
    std::size_t count = 0;
    for (const TimeEntry& entry : runningEntries_) {
        const Project* owner = project(entry.projectId);
        if (!owner || !company(owner->companyId)) ++count;
    }
    if (count == 0) return std::nullopt;
    if (count == 1) return "1 more timer running";
    return std::to_string(count) + " more timers running";
}

// The ids are gathered before the first stop, so changes to the running entries cannot disturb the
// loop. The heartbeat error is dropped so that a later good beat does not clear an error from
// these stops.
void AppModel::stopUnlisted(Instant now) {
    std::vector<Uuid> ids;
    for (const TimeEntry& entry : unlistedRunningEntries()) ids.push_back(entry.id);
    beatError_.reset();
    act([&] { stopEntries(ids, now); });
}

// The first stop that throws ends the loop, so the ids after it are not tried.
void AppModel::stopEntries(const std::vector<Uuid>& ids, Instant now) {
    // One write each: a failure keeps the stops before it.
    for (const Uuid& id : ids) timers_.stop(id, now, true);
}

}  // namespace quib
