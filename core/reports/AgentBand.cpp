/*
 * Turns a computed report into bands of agent time that can be drawn and summed. agentBands()
 * settles the project colours once, then makeAgentBand() takes each agent company, has
 * makeAgentBlock() clip its entries to the report's range, sorts the blocks and groups them into
 * rows and repository totals. visibleSpan() decides what part of an entry shows, and both the
 * blocks and agentTimeSpan() rest on it. The report is only read; the results are values of their
 * own.
 */
#include "reports/AgentBand.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>

#include "model/DateSpans.hpp"
#include "reports/Report.hpp"
#include "reports/ReportProjectColors.hpp"
#include "reports/ReportWording.hpp"

namespace quib {

namespace {

// Rounds down, not to the nearest: 10:00:05.9 becomes 10:00:05. Two entries that meet at one
// instant therefore still meet after rounding.
Instant bandWholeSecond(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant);
}

double bandSeconds(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// Clipped to the visible span; empty parts dropped.
std::vector<InstantRange> bandClipped(const std::vector<InstantRange>& spans,
                                      const InstantRange& visible) {
    std::vector<InstantRange> kept;
    for (const InstantRange& span : spans) {
        const InstantRange cut{std::max(span.lower, visible.lower),
                               std::min(span.upper, visible.upper)};
        // A span that only touches the visible one has no length and is dropped. With 10:00 to
        // 11:00 visible, 9:50 to 10:10 becomes 10:00 to 10:10, and 9:50 to 10:00 vanishes.
        if (cut.upper > cut.lower) kept.push_back(cut);
    }
    return kept;
}

// Orders by start, then end, then the entry's id. The id settles ties, which std::sort would
// otherwise leave in no fixed order.
bool bandBlockBefore(const AgentBandBlock& a, const AgentBandBlock& b) {
    return std::make_tuple(a.start, a.end, a.entryId.text()) <
           std::make_tuple(b.start, b.end, b.entryId.text());
}

}  // namespace

double AgentBandBlock::seconds() const {
    return bandSeconds(start, end);
}

std::vector<InstantRange> AgentBandBlock::attended() const {
    // A block without length, such as a default one, has nothing to subtract from.
    if (!(end > start)) return {};
    return DateSpans::subtracting(unattended, {InstantRange{start, end}});
}

std::optional<std::string> AgentBandBlock::copiedToText() const {
    return ReportWording::copiedToText(copiedTo);
}

// A plain sum of block lengths: two blocks that overlap for ten minutes count those minutes twice.
double AgentBandRow::seconds() const {
    double sum = 0;
    for (const AgentBandBlock& block : blocks) sum += block.seconds();
    return sum;
}

bool AgentBandRow::isMovable() const {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const AgentBandBlock& block) { return !block.isRunning; });
}

std::string AgentBandRow::label() const {
    if (title) return *title + " \u00B7 " + repositoryName;
    return repositoryName;
}

double AgentBand::seconds() const {
    double sum = 0;
    for (const AgentBandBlock& block : blocks) sum += block.seconds();
    return sum;
}

AgentAmounts AgentBand::amounts() const {
    AgentAmounts sum;
    for (const AgentBandBlock& block : blocks) sum = sum + block.amounts;
    return sum;
}

bool AgentBand::hasUnattended() const {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const AgentBandBlock& block) { return !block.unattended.empty(); });
}

// The pointer leads into `rows` and holds only while the band lives and that vector is unchanged;
// null when no row has the id.
const AgentBandRow* AgentBand::row(const AgentBandRowID& id) const {
    for (const AgentBandRow& candidate : rows)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

const AgentBandBlock* AgentBand::block(const Uuid& entryId) const {
    for (const AgentBandBlock& candidate : blocks)
        if (candidate.entryId == entryId) return &candidate;
    return nullptr;
}

// Both ends are floored before they are compared, so an entry from 10:00:00.2 to 10:00:00.9 has no
// visible span at all. A running entry, which has no end, is measured up to the report's now.
std::optional<InstantRange> visibleSpan(const Report& report, const ReportEntry& entry) {
    const Instant lower =
        std::max(bandWholeSecond(entry.startedAt), bandWholeSecond(report.range.lower));
    const Instant entryEnd = bandWholeSecond(entry.endedAt.value_or(report.now));
    const Instant upper = std::min(entryEnd, bandWholeSecond(report.range.upper));
    if (!(upper > lower)) return std::nullopt;
    return InstantRange{lower, upper};
}

// Gaps between entries are part of the result: visible spans of 9:00 to 9:30 and 11:00 to 11:15
// give 9:00 to 11:15. None when no entry is visible.
std::optional<InstantRange> agentTimeSpan(const Report& report) {
    std::optional<InstantRange> span;
    for (const ReportEntry& entry : report.agentEntries) {
        const std::optional<InstantRange> visible = visibleSpan(report, entry);
        if (!visible) continue;
        if (!span) {
            span = visible;
        } else {
            span->lower = std::min(span->lower, visible->lower);
            span->upper = std::max(span->upper, visible->upper);
        }
    }
    return span;
}

std::unordered_map<Uuid, std::string> agentProjectColors(const Report& report) {
    std::unordered_map<Uuid, std::string> colors;
    for (const CompanyTotal& company : report.agents) {
        std::vector<std::optional<std::string>> own;
        own.reserve(company.projects.size());
        // Projects without a colour go in as empty slots, so that position i in the assigned list
        // still belongs to project i.
        for (const ProjectTotal& project : company.projects)
            own.push_back(project.project.colorHex);
        const std::vector<std::string> assigned =
            ReportProjectColors::assign(company.company.colorHex, own);
        // Pairs by position only as far as both lists reach.
        const std::size_t pairs = std::min(assigned.size(), company.projects.size());
        for (std::size_t i = 0; i < pairs; ++i)
            colors[company.projects[i].project.id] = assigned[i];
    }
    return colors;
}

// The report's assigned colour wins, then the project's own, then the company's. The last two
// serve entries whose project is not in the map.
std::string agentColorHex(const ReportEntry& entry,
                          const std::unordered_map<Uuid, std::string>& colors) {
    if (const auto found = colors.find(entry.projectId); found != colors.end())
        return found->second;
    if (entry.projectColorHex) return *entry.projectColorHex;
    return entry.companyColorHex;
}

// Builds the whole colour map for a single entry; for many entries, build it once and use the
// other overload.
std::string agentColorHex(const Report& report, const ReportEntry& entry) {
    return agentColorHex(entry, agentProjectColors(report));
}

std::string fromText(std::string_view text) {
    return "From " + std::string(text);
}

std::optional<AgentBandBlock> makeAgentBlock(const Report& report, const ReportEntry& entry,
                                             const std::unordered_map<Uuid, std::string>& colors) {
    const std::optional<InstantRange> visible = visibleSpan(report, entry);
    if (!visible) return std::nullopt;
    AgentBandBlock block;
    block.entryId = entry.id;
    block.projectId = entry.projectId;
    block.repositoryName = entry.projectName;
    block.colorHex = agentColorHex(entry, colors);
    // Without a title the to-do's id is left out too, so the block joins the project's row that
    // has no to-do.
    if (entry.planItemTitle) block.planItemId = entry.planItemId;
    block.title = entry.planItemTitle;
    block.session = entry.agentSession;
    block.start = visible->lower;
    block.end = visible->upper;
    block.isRunning = entry.isRunning();
    // The spans are cut to the visible part, so they never reach outside the block.
    block.unattended = bandClipped(entry.unattendedSpans, *visible);
    block.waiting = bandClipped(entry.waitingSpans, *visible);
    // Amounts the entry carries are taken whole, even when the range cuts the entry short. Without
    // them the first amount is the visible length in seconds and the other two are 0: half an hour
    // gives 1800, 0, 0.
    block.amounts =
        entry.amounts.value_or(AgentAmounts{bandSeconds(visible->lower, visible->upper), 0, 0});
    block.copiedTo = entry.copiedTo;
    // Unclipped and not rounded; left unset while the entry has no end or its end is not after its
    // start.
    if (entry.endedAt && *entry.endedAt > entry.startedAt)
        block.entrySpan = InstantRange{entry.startedAt, *entry.endedAt};
    block.entryStart = entry.startedAt;
    return block;
}

// Works on blocks sorted by time, and the later steps rely on that order: rows appear by their
// first block, and blocks inside a row stay in time order. None when the company has no visible
// entry.
std::optional<AgentBand> makeAgentBand(const Report& report, const CompanyTotal& company,
                                       const std::unordered_map<Uuid, std::string>& colors) {
    std::vector<AgentBandBlock> blocks;
    for (const ReportEntry& entry : report.agentEntries) {
        if (entry.companyId != company.company.id) continue;
        if (auto block = makeAgentBlock(report, entry, colors)) blocks.push_back(std::move(*block));
    }
    std::sort(blocks.begin(), blocks.end(), bandBlockBefore);
    if (blocks.empty()) return std::nullopt;

    // The hash map has no order of its own, so `keys` records the order in which rows first
    // appear.
    std::vector<AgentBandRowID> keys;
    std::unordered_map<AgentBandRowID, std::vector<AgentBandBlock>> byKey;
    for (const AgentBandBlock& block : blocks) {
        const AgentBandRowID key{block.projectId, block.planItemId};
        auto [slot, fresh] = byKey.try_emplace(key);
        if (fresh) keys.push_back(key);
        slot->second.push_back(block);
    }
    std::unordered_map<Uuid, std::size_t> positions;
    for (std::size_t i = 0; i < company.projects.size(); ++i)
        positions[company.projects[i].project.id] = i;
    const auto positionOf = [&](const AgentBandRowID& key) {
        const auto found = positions.find(key.projectId);
        // A project the company's list lacks gets the largest position, so its rows come last.
        return found == positions.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    // A stable sort keeps the first-appearance order among equal positions.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const AgentBandRowID& a, const AgentBandRowID& b) {
                         return positionOf(a) < positionOf(b);
                     });

    AgentBand band;
    band.companyId = company.company.id;
    band.name = company.company.name;
    band.agent = company.company.agent;
    for (const AgentBandRowID& key : keys) {
        // Each key was stored together with a block, so front() exists. It is the row's earliest
        // block, and its title, name and colour stand for the row, even if later blocks differ.
        std::vector<AgentBandBlock>& rowBlocks = byKey[key];
        AgentBandRow row;
        row.id = key;
        row.title = rowBlocks.front().title;
        row.repositoryName = rowBlocks.front().repositoryName;
        row.colorHex = rowBlocks.front().colorHex;
        // Moved only after front() was read. `blocks` holds separate copies and remains whole for
        // the totals below.
        row.blocks = std::move(rowBlocks);
        band.rows.push_back(std::move(row));
    }
    // Totals follow the company's project order and skip projects without visible time. Blocks of
    // 600 and 900 seconds in one project give 1500.
    for (const ProjectTotal& project : company.projects) {
        double sum = 0;
        for (const AgentBandBlock& block : blocks)
            if (block.projectId == project.project.id) sum += block.seconds();
        if (!(sum > 0)) continue;
        const auto color = colors.find(project.project.id);
        band.repositories.push_back(
            {project.project.id, project.project.name,
             color != colors.end() ? color->second : company.company.colorHex, sum});
    }
    // Counted when the report counts agent time in general, or when its chosen companies include
    // this one.
    band.isCounted = report.countsAgentTime ||
                     (report.companyIds && report.companyIds->count(company.company.id) > 0);
    // Moved last, because the repository totals above still read the blocks.
    band.blocks = std::move(blocks);
    return band;
}

std::vector<AgentBand> agentBands(const Report& report) {
    // Built once and shared by the bands, so a project has the same colour in its blocks, rows and
    // totals.
    const std::unordered_map<Uuid, std::string> colors = agentProjectColors(report);
    std::vector<AgentBand> bands;
    for (const CompanyTotal& company : report.agents)
        if (auto band = makeAgentBand(report, company, colors)) bands.push_back(std::move(*band));
    return bands;
}

}  // namespace quib
