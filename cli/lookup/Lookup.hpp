#pragma once
// Typed text to one record of a list: an id or the leading digits of one, a whole name or
// title, or a part of exactly one name. What cannot be settled fails with a CLIError whose
// candidates tell the user what to type instead.
//
// Names are compared by their match key: trimmed of white space and line breaks at both
// ends and folded for case only (no locale), so accents, widths and inner spaces still
// tell names apart.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/lookup/DaySnapshot.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// How a name resolution shows and tells apart its records.
template <class Record>
struct NameMatch {
    // Gives a record's id; when set, candidates that need telling apart carry their ids
    // and several whole-name matches ask for the id.
    std::function<Uuid(const Record&)> id;
    // The word of a command that takes only a whole name or an id ("delete").
    std::optional<std::string> exactFor;
    // A record's candidate label; unset shows the matched text as stored.
    std::function<std::string(const Record&)> label;
};

// How an id-prefix resolution reads its records.
template <class Record>
struct IdPrefixMatch {
    std::function<Uuid(const Record&)> id;
    // A record's name or title; unset (entries) skips the check whether the text is a name.
    std::function<std::string(const Record&)> name;
    std::function<std::string(const Record&)> label;
};

struct Lookup {
    using Level = LevelNames::Level;

    // The text trimmed of white space and line breaks at both ends and case-folded.
    static std::string matchKey(std::string_view text);

    // 0: the key begins with the typed key; 1: one of its words does; 2: it contains the
    // typed key; 3: none of these.
    static int closeness(std::string_view candidateKey, std::string_view typedKey);
    // How many user-perceived characters the two keys share at their start (bytes where both
    // are ASCII, but a carriage return and line feed count once).
    static std::size_t sharedStart(std::string_view candidateKey, std::string_view typedKey);
    // Positions 0 ... n-1 of the keys, closest to the typed key first: lower closeness,
    // then the longer shared start (in user-perceived characters), then list order.
    static std::vector<std::size_t> nearest(const std::vector<std::string>& keys,
                                            std::string_view typedKey);
    // The labels, except that a label borne by two or more records becomes its candidate
    // line with id for each of them; without ids the labels as they are.
    static std::vector<std::string> candidateLabels(const std::vector<std::string>& labels,
                                                    const std::vector<Uuid>* ids);
    // "Label · id 3F2A9C1B-...".
    static std::string candidateLine(std::string_view label, const Uuid& id);

    // The resolution both name entry points share, over positions of a list. `ids` may
    // be null (no ids); `label` gives the label of a position.
    static std::size_t resolveName(std::string_view text, const std::vector<std::string>& matched,
                                   Level what, const LevelNames& names,
                                   const std::vector<Uuid>* ids,
                                   const std::optional<std::string>& exactFor,
                                   const std::function<std::string(std::size_t)>& label);

    // The failure's sentence when no name or title holds the text, even in part.
    static std::string noneMatches(std::string_view text, Level what, const LevelNames& names);

    // Whether the text has the eight or more hexadecimal digits an id prefix needs.
    static bool couldBeIdPrefix(std::string_view text);

    // The id-prefix resolution over positions: the one position the text names by id, or
    // none (the caller goes on with names). `what` is none for entries; `matched` null
    // skips the name check.
    static std::optional<std::size_t> resolveIdPrefix(
        std::string_view text, const std::vector<Uuid>& ids, std::optional<Level> what,
        const LevelNames& names, const std::vector<std::string>* matched,
        const std::function<std::string(std::size_t)>& label);

    // Among companies, by name.
    static Company byName(std::string_view text, const std::vector<Company>& companies, Level what,
                          const LevelNames& names, const NameMatch<Company>& how = {}) {
        return resolveRecord(text, companies, what, names, how);
    }
    // Among projects (by name) or to-dos (by title).
    template <class Record>
    static Record byTitle(std::string_view text, const std::vector<Record>& records, Level what,
                          const LevelNames& names, const NameMatch<Record>& how = {}) {
        return resolveRecord(text, records, what, names, how);
    }

    template <class Record>
    static std::optional<Record> byIdPrefix(std::string_view text,
                                            const std::vector<Record>& records,
                                            std::optional<Level> what, const LevelNames& names,
                                            const IdPrefixMatch<Record>& how) {
        // Most texts are names: they skip the lists below.
        if (!couldBeIdPrefix(text)) return std::nullopt;
        std::vector<Uuid> ids;
        ids.reserve(records.size());
        for (const Record& record : records) ids.push_back(how.id(record));
        std::vector<std::string> matched;
        if (how.name) {
            matched.reserve(records.size());
            for (const Record& record : records) matched.push_back(how.name(record));
        }
        auto found = resolveIdPrefix(text, ids, what, names, how.name ? &matched : nullptr,
                                     [&](std::size_t i) { return how.label(records[i]); });
        if (!found) return std::nullopt;
        return records[*found];
    }

    // Companies by id prefix, named by their names and labelled with companyLabel.
    static std::optional<Company> companyByIdPrefix(std::string_view text,
                                                    const std::vector<Company>& companies,
                                                    const LevelNames& names);
    // To-dos by id prefix, named by their titles.
    static std::optional<PlanItem> todoByIdPrefix(
        std::string_view text, const std::vector<PlanItem>& items, const LevelNames& names,
        const std::function<std::string(const PlanItem&)>& label);
    // Entry ids by prefix; every candidate line reads "entry · id ...".
    static std::optional<Uuid> entryIdByPrefix(std::string_view text, const std::vector<Uuid>& ids,
                                               const LevelNames& names);

    // The company's name, with " (archived)" when it is archived.
    static std::string companyLabel(const Company& company);
    // Id prefix first, then the name among the companies, ids on repeated labels.
    static Company company(std::string_view text, const std::vector<Company>& companies,
                           const LevelNames& names);

    // Among the snapshot's own active companies: id prefix first, then the name. Archived and
    // agent companies are never found.
    static Company company(std::string_view text, const DaySnapshot& snapshot);

    // The project a text names, optionally within a company text. An active project always
    // wins; an archived one (archived itself or through its company) is found only when no
    // active project matches, and then refused with the sentence that names the command
    // bringing it back, unless `allowArchived`. `companyAmongArchived` looks the company text
    // up among every company, archived ones included.
    static Project project(std::string_view text, const std::optional<std::string>& companyText,
                           const DaySnapshot& snapshot, bool allowArchived = false,
                           bool companyAmongArchived = false);
    // What a day snapshot must hold for `project` and the to-do lookups to settle these texts
    // as they would over every project: with a company text, that company's projects (the
    // day's own are always held); with a project text alone, every project; with neither,
    // only the day's. Histories are read for the running timers' projects only: what these
    // texts lead to (a start, a stop) prices no other entry.
    static DaySnapshot::Reach reach(const std::optional<std::string>& projectText,
                                    const std::optional<std::string>& companyText,
                                    const LevelNames& names);
    // Given every company, the one a company text names among the own active ones (none when
    // it names none or several); unset without a text.
    static std::function<std::vector<Uuid>(const std::vector<Company>&)> companiesNamed(
        const std::optional<std::string>& companyText, const LevelNames& names);
    // The project itself with `allowArchived`; otherwise the usage failure of its archived
    // refusal ("Website is archived; `quib-cli project unarchive` brings it back.").
    static Project checkArchived(const Project& project, bool allowArchived,
                                 const DaySnapshot& snapshot);

    // Which to-do of today's list a start names, and how.
    struct StartMatch {
        enum class Kind {
            open,           // an open to-do
            finishedWhole,  // a finished to-do named by its whole title or its id
            finishedPart,   // a finished to-do named by a part of its title
        };
        Kind kind = Kind::open;
        PlanItem item;
        friend bool operator==(const StartMatch&, const StartMatch&) = default;
    };
    // An id first; then a whole title, where a finished to-do is chosen only when every to-do
    // of that title is finished; then a part of a title, open to-dos first and finished ones
    // only when no open to-do matches at all. The not-found failure lists the open to-dos.
    static StartMatch startMatch(std::string_view text,
                                 const std::optional<std::string>& companyText,
                                 const std::optional<std::string>& projectText,
                                 const DaySnapshot& snapshot);

    // The to-do whose timer a stop or a done means: an id first, then a title match that
    // prefers the one running on this machine (or, with `countsElsewhere`, on any machine when
    // none runs here), then the ordinary title resolution with its failures. `allowArchived`
    // accepts an archived project named by the project text.
    static PlanItem runningTodo(std::string_view text,
                                const std::optional<std::string>& projectText,
                                const std::optional<std::string>& companyText,
                                const DaySnapshot& snapshot, bool countsElsewhere,
                                bool allowArchived);

    // Among to-dos that carry the typed title: the one running on this machine, else the only
    // open one, else the title resolution among the open ones (all of them when none is open),
    // whose ambiguity lists the candidates with their ids.
    static PlanItem doneMatch(std::string_view text, const std::vector<PlanItem>& records,
                              const DaySnapshot& snapshot,
                              const std::function<std::string(const PlanItem&)>& label);

    static const std::string& matchedText(const Company& company) { return company.name; }
    static const std::string& matchedText(const Project& project) { return project.name; }
    static const std::string& matchedText(const PlanItem& item) { return item.title; }

private:
    template <class Record>
    static Record resolveRecord(std::string_view text, const std::vector<Record>& records,
                                Level what, const LevelNames& names, const NameMatch<Record>& how) {
        std::vector<std::string> matched;
        matched.reserve(records.size());
        for (const Record& record : records) matched.push_back(matchedText(record));
        std::vector<Uuid> ids;
        if (how.id) {
            ids.reserve(records.size());
            for (const Record& record : records) ids.push_back(how.id(record));
        }
        std::size_t index = resolveName(
            text, matched, what, names, how.id ? &ids : nullptr, how.exactFor,
            [&](std::size_t i) { return how.label ? how.label(records[i]) : matched[i]; });
        return records[index];
    }
};

}  // namespace quib::cli
