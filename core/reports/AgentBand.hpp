#pragma once
// The agent band of a one-day report: one band per agent company, one block per agent entry
// clipped to the report's range in whole seconds, grouped into rows per project and to-do,
// with a total per repository. Plain values rebuilt from the report whenever it is computed.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/AgentAmounts.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "reports/AgentBandCard.hpp"
#include "reports/AgentBandLayout.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Report;
struct ReportEntry;
struct CompanyTotal;
struct AgentBandStrip;
struct LevelNames;

struct AgentBandBlock {
    Uuid entryId{};
    Uuid projectId{};
    std::string repositoryName{};
    std::string colorHex{};
    std::optional<Uuid> planItemId{};  // only when the entry also carries a to-do title
    std::optional<std::string> title{};
    std::optional<std::string> session{};
    Instant start{};  // clipped to the range, whole seconds
    Instant end{};    // the report's now while it runs, clipped likewise
    bool isRunning = false;
    std::vector<InstantRange> unattended{};
    std::vector<InstantRange> waiting{};
    AgentAmounts amounts{};
    std::vector<ExistingAgentCopy> copiedTo{};
    std::optional<InstantRange> entrySpan{};  // the entry's own span, unclipped
    std::optional<Instant> entryStart{};

    const Uuid& id() const { return entryId; }
    double seconds() const;
    bool isCopied() const { return !copiedTo.empty(); }
    // The visible span with every unattended stretch taken out.
    std::vector<InstantRange> attended() const;
    std::optional<std::string> copiedToText() const;

    friend bool operator==(const AgentBandBlock&, const AgentBandBlock&) = default;
};

struct AgentBandRowID {
    Uuid projectId{};
    std::optional<Uuid> planItemId{};

    friend bool operator==(const AgentBandRowID&, const AgentBandRowID&) = default;
    friend auto operator<=>(const AgentBandRowID&, const AgentBandRowID&) = default;
};

struct AgentBandRow {
    AgentBandRowID id{};
    std::optional<std::string> title{};
    std::string repositoryName{};
    std::string colorHex{};
    std::vector<AgentBandBlock> blocks{};

    double seconds() const;
    // At least one block has ended.
    bool isMovable() const;
    // "Title · repository", or the repository alone.
    std::string label() const;

    friend bool operator==(const AgentBandRow&, const AgentBandRow&) = default;
};

struct AgentBandRepository {
    Uuid projectId{};
    std::string name{};
    std::string colorHex{};
    double seconds = 0;

    friend bool operator==(const AgentBandRepository&, const AgentBandRepository&) = default;
};

struct AgentBand {
    static constexpr std::string_view notCountedNote = "not in tracked";

    Uuid companyId{};
    std::string name{};
    std::optional<std::string> agent{};
    std::vector<AgentBandBlock> blocks{};
    std::vector<AgentBandRow> rows{};
    std::vector<AgentBandRepository> repositories{};
    bool isCounted = false;

    double seconds() const;
    AgentAmounts amounts() const;
    bool hasUnattended() const;
    const AgentBandRow* row(const AgentBandRowID& id) const;
    const AgentBandBlock* block(const Uuid& entryId) const;

    friend bool operator==(const AgentBand&, const AgentBand&) = default;

    // --- Strips and cards ---
    static constexpr double stripGap = 6;  // between two strips

    // The bar, then, when the band is open, one strip per row; a row in `unfolded` shows
    // every lane of its crowded clusters.
    std::vector<AgentBandStrip> strips(bool open, const std::set<AgentBandRowID>& unfolded) const;
    // The last strip whose top is at or above y (band coordinates): a y in the gap below a
    // strip is that strip's. None above every strip.
    static const AgentBandStrip* strip(double y, const std::vector<AgentBandStrip>& strips);
    // Down to the bottom of the last strip; 0 for none.
    static double height(const std::vector<AgentBandStrip>& strips);

    // The card of one block of this band, its times in the calendar's zone and the locale.
    AgentBandCard card(const AgentBandBlock& block, const LevelNames& names,
                       const Calendar& calendar, std::string_view locale) const;
    // The card of a fold; `inBar` only chooses its note.
    static AgentBandCard card(const AgentBandLayout::Fold& fold, bool inBar);
    // The card of the fold-again button of an unfolded row strip.
    static const AgentBandCard& foldAgainCard();
};

// The report's members of the band, as free functions over it.
// One band per agent company with at least one block, in the order of the report's agents.
std::vector<AgentBand> agentBands(const Report& report);
// From the earliest visible start to the latest visible end of all agent entries.
std::optional<InstantRange> agentTimeSpan(const Report& report);
// The colour of every project of the report's agent companies.
std::unordered_map<Uuid, std::string> agentProjectColors(const Report& report);
std::string agentColorHex(const ReportEntry& entry,
                          const std::unordered_map<Uuid, std::string>& colors);
std::string agentColorHex(const Report& report, const ReportEntry& entry);
// "From " and the text.
std::string fromText(std::string_view text);
// The entry inside the report's range, both ends floored to whole seconds; none when empty.
std::optional<InstantRange> visibleSpan(const Report& report, const ReportEntry& entry);
std::optional<AgentBandBlock> makeAgentBlock(const Report& report, const ReportEntry& entry,
                                             const std::unordered_map<Uuid, std::string>& colors);
std::optional<AgentBand> makeAgentBand(const Report& report, const CompanyTotal& company,
                                       const std::unordered_map<Uuid, std::string>& colors);

// The note under an entry of the report's table: where an agent's time was copied to, or
// "From " and the agent a copy of agent time came from; none for plain own time.
std::optional<std::string> agentNote(const Report& report, const ReportEntry& entry);

}  // namespace quib

template <>
struct std::hash<quib::AgentBandRowID> {
    std::size_t operator()(const quib::AgentBandRowID& id) const noexcept {
        std::size_t h = std::hash<quib::Uuid>{}(id.projectId);
        if (id.planItemId) h = h * 31 + std::hash<quib::Uuid>{}(*id.planItemId);
        return h;
    }
};
