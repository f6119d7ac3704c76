#pragma once
// A report made as its entries arrive, so that a year of them is never held twice: the
// companies and projects of the inputs first, then each entry as it is read (in any order,
// with the key that orders equal starts), then the figures, once the reads that depend on
// the entries (histories, to-dos, copies of agent time, questions) are in the same inputs.
// Gives the report that `Report::compute` gives for the same entries.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/AgentAmounts.hpp"
#include "model/Company.hpp"
#include "model/Currency.hpp"
#include "model/InstantRange.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "reports/Report.hpp"
#include "reports/ReportInputs.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class ReportMaking {
public:
    // `inputs` stays alive, and its companies, projects and choices unchanged, until `finish`.
    ReportMaking(const ReportInputs& inputs, Instant now);
    ReportMaking(const ReportMaking&) = delete;
    ReportMaking& operator=(const ReportMaking&) = delete;

    // Room for about this many entries, made before the first arrives: a guess, never a
    // bound, since the entries made are kept in blocks and moved once into their order.
    void expect(std::size_t count);
    // One entry of the range; entries of equal starts are ordered by id, which every machine
    // holding them shares, and then by `order` (the row id as read).
    void add(const TimeEntry& entry, std::int64_t order);
    void add(TimeEntry&& entry, std::int64_t order);

    // Whether the entries added are kept for the live copies of a report of a day.
    bool keepsRows() const { return singleDay_; }

    // The figures, from the entries added and the rest of `inputs` read meanwhile.
    Report finish();

private:
    // Where an entry made goes: own time, agent time also listed with it, agent time alone.
    enum class Place : std::uint8_t { own, agentShown, agentOnly };
    struct Pending {
        Instant startedAt{};
        Uuid id{};
        std::int64_t order = 0;
        const Project* project = nullptr;
        std::int32_t agentRow = -1;  // its row in agentRows_, agent time only
        Place place = Place::own;
    };
    // What an entry takes of its project and company, found with one look-up.
    struct Owner {
        const Project* project = nullptr;
        const Company* company = nullptr;
        const Currency* currency = nullptr;
        const std::optional<std::string>* ownColor = nullptr;
        bool shown = false;
    };
    struct KeptRow {
        TimeEntry entry;
        std::int64_t order = 0;
    };
    // What an entry made holds of its row and of the range until it is put in order; the
    // entry shown is built once, where it stays, from this and its owner.
    struct Draft {
        Uuid id{};
        const Owner* owner = nullptr;
        Instant startedAt{};
        std::optional<Instant> endedAt{};
        double seconds = 0;
        std::optional<Uuid> planItemId{};
        std::optional<Uuid> copiedFromId{};
        std::optional<std::string> agent{};
        std::optional<std::string> note{};
        std::optional<std::string> agentSession{};
        std::optional<std::string> startZone{};
        std::optional<AgentAmounts> amounts{};
        std::vector<InstantRange> unattendedSpans{};
        std::vector<InstantRange> waitingSpans{};
    };

    template <class Entry>
    void take(Entry&& entry, std::int64_t order);
    template <class Make>
    void makeOne(Make&& make);
    Draft& madeAt(std::size_t index) { return blocks_[index / blockSize][index % blockSize]; }
    ReportEntry build(Draft&& draft) const;
    // The name shown for an agent: its own company's, the catalogue's, else the key itself.
    std::optional<std::string> agentNameOf(const std::optional<std::string>& agent) const;
    // The entries made, latest start first, into `made_`, each built once from its draft.
    void putInOrder();
    void settle();

    const ReportInputs& inputs_;
    Instant now_;
    int increment_ = 0;
    bool singleDay_ = false;
    std::unordered_set<Uuid> shownIds_;
    std::unordered_set<Uuid> agentIds_;
    std::vector<Company> shownCompanies_;
    std::vector<Company> agentCompanies_;
    std::vector<Project> shownProjects_;
    std::vector<Project> agentProjects_;
    std::unordered_map<Uuid, Company> companiesById_;
    std::unordered_map<Uuid, Project> projectsById_;
    std::unordered_map<Uuid, Currency> companyCurrencies_;
    std::unordered_map<Uuid, std::optional<std::string>> ownColors_;
    std::unordered_map<std::string, std::string> agentNames_;
    std::unordered_map<Uuid, Owner> owners_;  // the projects whose company is known
    Uuid lastOwnerId_{};
    const Owner* lastOwner_ = nullptr;  // of the row taken last, its place in `owners_`

    // Drafts as they are made, in blocks that never move: a vector that grows would move
    // them all every time it does.
    static constexpr std::size_t blockSize = 1024;
    std::vector<std::vector<Draft>> blocks_;
    std::size_t madeCount_ = 0;
    std::vector<ReportEntry> made_;  // in the report's order, once put in order
    std::vector<Pending> pending_;
    std::vector<TimeEntry> agentRows_;
    // Every entry added, kept only for a report of a day, whose live copies read them.
    std::vector<KeptRow> rows_;
    bool hasAgentTime_ = false;
};

}  // namespace quib
