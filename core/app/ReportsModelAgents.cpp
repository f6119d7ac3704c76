// Agent time in the window: the counting switch, open bands and sections, folded rows, and
// clicks on agent blocks.
#include <algorithm>

#include "app/ReportsModel.hpp"

namespace quib {

// Empty when there is no agent company. With no company chosen, the row shows the current switch
// and can be toggled. With one chosen, the row is disabled and only tells whether that company is
// an agent; an id not found among the choices reads as off.
std::optional<AgentTimeRow> ReportsModel::agentTimeRow() const {
    if (!hasAgentCompany_) return std::nullopt;
    if (!companyId_) return AgentTimeRow{countsAgentTime(), true};
    const auto found =
        std::find_if(companyChoices_.begin(), companyChoices_.end(),
                     [&](const Company& company) { return company.id == *companyId_; });
    return AgentTimeRow{found != companyChoices_.end() && found->isAgent(), false};
}

void ReportsModel::toggleAgentTime() {
    const std::optional<AgentTimeRow> row = agentTimeRow();
    if (!row || !row->isEnabled) return;
    const bool flipped = !countsAgentTime();
    // An override is stored only while it differs from the default. With a default of false and
    // counting on, flipped is false, so the override is cleared instead of being stored as false.
    if (flipped == countsAgentTimeByDefault_) {
        setAgentTimeOverride(std::nullopt);
    } else {
        setAgentTimeOverride(flipped);
    }
}

void ReportsModel::toggleAgentBand(const Uuid& companyId) {
    std::set<Uuid> open = openAgentBands_;
    if (!open.count(companyId)) {
        open.insert(companyId);
        changes_.set(openAgentBands_, std::move(open), Property::openAgentBands);
        return;
    }
    open.erase(companyId);
    changes_.set(openAgentBands_, std::move(open), Property::openAgentBands);
    const auto band = std::find_if(agentBands_.begin(), agentBands_.end(),
                                   [&](const AgentBand& b) { return b.companyId == companyId; });
    // A company without a band in the window still leaves the open set above; only the cleanup of
    // its mark and rows is skipped.
    if (band == agentBands_.end()) return;
    // A mark on a block of another band stays.
    if (agentMark_ && band->block(agentMark_->entryId)) setAgentMark(std::nullopt);
    std::set<AgentBandRowID> rows = unfoldedAgentRows_;
    for (const AgentBandRow& row : band->rows) rows.erase(row.id);
    setUnfoldedAgentRows(std::move(rows));
}

void ReportsModel::toggleAgentSection(const Uuid& companyId) {
    std::set<Uuid> open = openAgentSections_;
    if (!open.count(companyId)) {
        open.insert(companyId);
        setOpenAgentSections(std::move(open));
        return;
    }
    open.erase(companyId);
    setOpenAgentSections(std::move(open));
    if (!report_) return;
    // Closing a section also takes its entries out of the selection, so none stays selected inside
    // a closed section. Opening one leaves the selection alone.
    for (const ReportAgentSection& section : agentSections(*report_)) {
        if (section.companyId != companyId) continue;
        std::set<Uuid> ids;
        for (const ReportEntry& entry : section.entries) ids.insert(entry.id);
        dropFromSelection(ids);
        return;
    }
}

void ReportsModel::toggleAgentRowFold(const AgentBandRowID& id) {
    std::set<AgentBandRowID> rows = unfoldedAgentRows_;
    // erase returns 0 when the id was absent, which makes this a toggle in one lookup.
    if (!rows.erase(id)) rows.insert(id);
    setUnfoldedAgentRows(std::move(rows));
}

// Returns true when the entry ends up selected, false when the click cleared the selection.
bool ReportsModel::clickAgentBlock(const Uuid& entryId) {
    // Only a sole selection is toggled off: with two entries selected, clicking one of them
    // selects it alone.
    if (selectedEntryIds_.size() == 1 && *selectedEntryIds_.begin() == entryId) {
        clearSelection();
        return false;
    }
    if (report_) {
        for (const ReportAgentSection& section : agentSections(*report_)) {
            const bool holds = std::any_of(section.entries.begin(), section.entries.end(),
                                           [&](const ReportEntry& e) { return e.id == entryId; });
            if (!holds) continue;
            // The section holding the entry is opened, never toggled, so an already open one stays
            // open.
            std::set<Uuid> open = openAgentSections_;
            open.insert(section.companyId);
            setOpenAgentSections(std::move(open));
            break;
        }
    }
    clearFocusHiding(entryId);
    selectEntry(entryId, ReportSelectionGesture::replace);
    return true;
}

void ReportsModel::openAgentTime(Instant columnStart, Instant now) {
    if (!report_) return;
    const auto bucket = std::find_if(report_->buckets.begin(), report_->buckets.end(),
                                     [&](const ReportBucket& b) { return b.start == columnStart; });
    // Less than a minute of uncopied agent time opens nothing: 59 seconds returns here, 60 goes
    // on.
    if (bucket == report_->buckets.end() || bucket->agentUncopiedSeconds < 60) return;
    const auto column = columnPeriod(columnStart, now);
    if (!column) return;
    if (column->second) {
        std::set<Uuid> open = openAgentBands_;
        // Adds to the bands already open, so none of them closes.
        for (const CompanyTotal& agent : report_->agents) open.insert(agent.company.id);
        changes_.set(openAgentBands_, std::move(open), Property::openAgentBands);
    }
    setIsEditingCustomRange(false);
    setPeriod(column->first);
}

}  // namespace quib
