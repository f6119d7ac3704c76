/*
 * Joins the stored idle prompt with the entries it asks about and words the result. pending loads
 * the prompt, has entryRecords look up its entries and gives a question only when at least one is
 * left. The wording and the output record are then made from that value, with no further read.
 */
#include "cli/lookup/IdleQuestion.hpp"

#include <map>

#include "cli/frame/ToolName.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "database/RecordAccess.hpp"
#include "services/RecordQueries.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::cli {

namespace {

// The question's times are always written the way this locale writes them: 24-hour.
constexpr std::string_view questionLocale = "en_GB";

}  // namespace

std::vector<EntryDTO> IdleQuestion::entryRecords(const IdlePrompt& prompt,
                                                 const CLIContext& context,
                                                 const DaySnapshot& snapshot) {
    if (prompt.entryIds.empty()) return {};
    // SQL promises no order for the rows of an IN list, so they are collected by id and then
    // picked in the prompt's order below.
    std::map<Uuid, TimeEntry> found;
    try {
        std::vector<ColumnValue> ids;
        for (const Uuid& id : prompt.entryIds) ids.push_back(columnValue(id));
        Database& db = context.db->writer();
        const std::vector<TimeEntry> rows = context.db->read([&] {
            return fetchRecords<TimeEntry>(
                db, "id IN (" + valueMarks(ids.size()) + ")", ids);
        });
        for (const TimeEntry& row : rows) found.emplace(row.id, row);
    } catch (const std::exception&) {
        // Counts as no entries, which makes pending report no question, so the command that asked
        // can carry on.
        return {};
    }
    std::vector<EntryDTO> records;
    for (const Uuid& id : prompt.entryIds) {
        if (auto row = found.find(id); row != found.end()) {
            records.push_back(entryDTO(row->second, snapshot));
        }
    }
    return records;
}

std::optional<IdleQuestion> IdleQuestion::pending(const CLIContext& context,
                                                  const DaySnapshot& snapshot) {
    if (!context.store) return std::nullopt;
    std::optional<IdlePrompt> prompt = PendingIdlePrompt::load(*context.store);
    if (!prompt) return std::nullopt;
    std::vector<EntryDTO> records = entryRecords(*prompt, context, snapshot);
    // Keeps the promise that entries is never empty. The stored prompt is not touched.
    if (records.empty()) return std::nullopt;
    return IdleQuestion{std::move(*prompt), std::move(records)};
}

std::string IdleQuestion::headline(const CLIContext& context) const {
    const std::string title = prompt.reason == IdlePrompt::Reason::sleep ? "Your Mac was asleep."
                                                                         : "Are you still there?";
    return title + " " + prompt.subtitle(context.now, questionLocale, context.calendar.zoneId());
}

std::string IdleQuestion::sentence(const CLIContext& context) const {
    // Counts the entries found, not the ids in the prompt: three ids with one entry deleted read
    // "2 timers".
    const std::string timers =
        entries.size() == 1 ? "1 timer" : std::to_string(entries.size()) + " timers";
    return headline(context) + " (" + timers + "). Answer with `" + tool + " idle keep` or `" +
           tool + " idle discard [--continue]`.";
}

IdlePromptDTO IdleQuestion::dto() const {
    IdlePromptDTO record;
    record.reason = std::string(IdlePrompt::reasonName(prompt.reason));
    record.idleSince = prompt.idleSince;
    record.wokeAt = prompt.wokeAt;
    record.stoppedBySleep = prompt.stoppedBySleep;
    record.entries = entries;
    return record;
}

}  // namespace quib::cli
