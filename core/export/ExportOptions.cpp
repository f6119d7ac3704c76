/*
 * Holds the rules that link export choices, presets, the area picker and the last built report.
 * The constructor takes its start from the context and looks for a preset that already fits.
 * Setters compare before they write, and a real change passes through touchPreset(). A built
 * report is kept with the key it was made for, and currentNote() is the gate through which
 * emptiness, blocking and the one-area answer read it. The CSV calls at the end turn a finished
 * report into text or bytes.
 */
#include "export/ExportOptions.hpp"

#include <algorithm>

#include "export/ReportCSV.hpp"
#include "export/ReportPDFScope.hpp"

namespace quib {

using Level = LevelNames::Level;

ExportOptions::ExportOptions(ExportContext context, ExportFormat exportFormat)
    : context_(std::move(context)), format(exportFormat) {
    if (context_.companyId) areaIds_ = AreaSet{*context_.companyId};
    agentTime = context_.countsAgentTime;
    period = context_.period;
    storedMoney_ = context_.billingEnabled;
    for (ExportPreset choice : ExportPresets::choices) {
        auto values = valuesOf(choice);
        if (!values) continue;
        if (values->areaIds == areaIds_ && values->colorBy == effectiveColorBy() &&
            values->money == money() && values->timeEntries == timeEntries_ &&
            values->todos == todos()) {
            preset_ = choice;
            // Pins the colour that was automatic until now. It is written directly because
            // setColorBy() would see a change and turn the preset just found into custom.
            colorBy_ = values->colorBy;
            break;
        }
    }
}

bool ExportOptions::isAgentArea(const Uuid& id) const {
    return std::any_of(context_.areas.begin(), context_.areas.end(),
                       [&](const ExportArea& a) { return a.id == id && a.isAgent; });
}

// Tries the context's company, then the area with most time, then the first area in use, and an
// archived one last. An id that isn't in the area list doesn't count as an agent. With nothing
// found, clientReport leaves the areas unset, which means all of them.
std::optional<Uuid> ExportOptions::clientReportArea() const {
    if (context_.companyId && !isAgentArea(*context_.companyId)) return context_.companyId;
    if (context_.areaWithMostTime && !isAgentArea(*context_.areaWithMostTime)) {
        return context_.areaWithMostTime;
    }
    for (const ExportArea& area : context_.areas) {
        if (!area.isAgent && !area.isArchived) return area.id;
    }
    for (const ExportArea& area : context_.areas) {
        if (!area.isAgent) return area.id;
    }
    return std::nullopt;
}

std::optional<ExportOptions::PresetValues> ExportOptions::valuesOf(ExportPreset preset) const {
    switch (preset) {
        case ExportPreset::whereMyTimeGoes:
            return PresetValues{std::nullopt, ExportColorBy::company, false, false, true};
        case ExportPreset::clientReport: {
            std::optional<AreaSet> areas;
            if (auto picked = clientReportArea()) areas = AreaSet{*picked};
            return PresetValues{areas, ExportColorBy::project, context_.billingEnabled, true, true};
        }
        case ExportPreset::personalFocus: {
            std::optional<AreaSet> areas;
            if (context_.companyId) areas = AreaSet{*context_.companyId};
            return PresetValues{areas, ExportColorBy::project, false, false, true};
        }
        case ExportPreset::custom: return std::nullopt;
    }
    return std::nullopt;
}

void ExportOptions::apply(ExportPreset preset) {
    auto values = valuesOf(preset);
    if (!values) return;
    // While this flag is up, the setters below change values without marking the preset custom.
    isApplyingPreset_ = true;
    setAreaIds(values->areaIds);
    setColorBy(values->colorBy);
    // Money and to-dos skip their setters, which ignore writes while billing is off or titles are
    // hidden. The preset's to-do value is thus stored even when hidden, and shows once titles do.
    storedMoney_ = values->money;
    setTimeEntries(values->timeEntries);
    storedTodos_ = values->todos;
    isApplyingPreset_ = false;
    preset_ = preset;
}

void ExportOptions::touchPreset() {
    if (!isApplyingPreset_) preset_ = ExportPreset::custom;
}

void ExportOptions::setAreaIds(std::optional<AreaSet> ids) {
    // Setting an equal value must return early, or merely confirming a choice would lose the
    // preset.
    if (ids == areaIds_) return;
    areaIds_ = std::move(ids);
    touchPreset();
}

void ExportOptions::setColorBy(std::optional<ExportColorBy> colorBy) {
    if (colorBy == colorBy_) return;
    colorBy_ = colorBy;
    touchPreset();
}

void ExportOptions::setTimeEntries(bool on) {
    if (on == timeEntries_) return;
    timeEntries_ = on;
    touchPreset();
}

void ExportOptions::setMoney(bool on) {
    if (!context_.billingEnabled || on == storedMoney_) return;
    storedMoney_ = on;
    touchPreset();
}

void ExportOptions::setTodos(bool on) {
    if (hideTodoTitles || on == storedTodos_) return;
    storedTodos_ = on;
    touchPreset();
}

// An explicit set of areas makes this false, so the agentTime switch then has no effect on the
// report key.
bool ExportOptions::countsAgentTime() const {
    return !areaIds_ && agentTime && !agentAreas().empty();
}

// For PDF and HTML a current built report answers first. Otherwise the context's own answer holds
// only while period and agentTime are still those it was taken with; after that the chosen set
// decides.
bool ExportOptions::holdsOneArea() const {
    if (format != ExportFormat::csv) {
        if (const BuiltNote* note = currentNote()) return note->report.holdsOneArea;
    }
    const bool sameReport =
        period == context_.period && agentTime == context_.countsAgentTime;
    if (!context_.companyId) {
        if (areaIds_) return areaIds_->size() == 1;
        return sameReport && context_.holdsOneArea;
    }
    if (!areaIds_) return false;
    if (*areaIds_ == AreaSet{*context_.companyId}) {
        // After a change of period the context's answer is out of date, but a set of one company
        // is still one area.
        return sameReport ? context_.holdsOneArea : true;
    }
    return areaIds_->size() == 1;
}

// Predicts the colour when none is chosen, whereas coloring() passes automatic on and leaves the
// decision to the report code.
ExportColorBy ExportOptions::effectiveColorBy() const {
    if (colorBy_) return *colorBy_;
    return holdsOneArea() ? ExportColorBy::project : ExportColorBy::company;
}

ReportColoring ExportOptions::coloring() const {
    if (!colorBy_) return ReportColoring::automatic;
    return ExportColorBys::coloring(*colorBy_);
}

bool ExportOptions::isMarkCopiesLocked() const {
    if (format == ExportFormat::csv) return csvContents == ExportCSVContents::summary;
    return !timeEntries_;
}

bool ExportOptions::showsCopySource() const {
    if (!marksCopies) return false;
    if (format == ExportFormat::csv) return csvContents == ExportCSVContents::entries;
    return timeEntries_;
}

ExportOptions ExportOptions::settings() const {
    // Equality includes built_, so a comparison such as ExportFailure's would otherwise differ for
    // the same choices once a report is noted.
    ExportOptions copy = *this;
    copy.built_.reset();
    return copy;
}

std::vector<ExportArea> ExportOptions::agentAreas() const {
    std::vector<ExportArea> agents;
    for (const ExportArea& area : context_.areas) {
        if (area.isAgent) agents.push_back(area);
    }
    return agents;
}

std::vector<ExportArea> ExportOptions::visibleAreas() const {
    std::vector<ExportArea> visible;
    for (const ExportArea& area : context_.areas) {
        // An archived area that is explicitly chosen stays listed, so it can still be unticked.
        if (!area.isArchived || includeArchivedAreas || (areaIds_ && areaIds_->contains(area.id))) {
            visible.push_back(area);
        }
    }
    return visible;
}

bool ExportOptions::hasArchivedAreas() const {
    return std::any_of(context_.areas.begin(), context_.areas.end(),
                       [](const ExportArea& a) { return a.isArchived; });
}

bool ExportOptions::isAreaSelected(const Uuid& id) const {
    if (areaIds_) return areaIds_->contains(id);
    if (isAgentArea(id)) return agentTime;
    return true;
}

// Unset areas mean all own areas, plus the agents if agentTime is on. With own A and B and agent X
// switched on, toggling A stores {B, X}; toggling A again completes the set, which folds back to
// unset with agentTime on.
void ExportOptions::toggleArea(const Uuid& id) {
    AreaSet agentIds;
    AreaSet ownIds;
    for (const ExportArea& area : context_.areas) {
        (area.isAgent ? agentIds : ownIds).insert(area.id);
    }
    // With no explicit set, an agent's tick is just the switch, so agentTime flips for all agents
    // and the preset stays.
    if (!areaIds_ && agentIds.contains(id)) {
        agentTime = !agentTime;
        return;
    }
    AreaSet chosen;
    if (areaIds_) {
        chosen = *areaIds_;
    } else {
        for (const ExportArea& area : context_.areas) {
            if (!area.isAgent || agentTime) chosen.insert(area.id);
        }
    }
    if (!chosen.erase(id)) chosen.insert(id);
    std::size_t chosenAgents = 0;
    for (const Uuid& member : chosen) {
        if (agentIds.contains(member)) chosenAgents += 1;
    }
    const bool everyOwn = std::all_of(ownIds.begin(), ownIds.end(),
                                      [&](const Uuid& own) { return chosen.contains(own); });
    // Only no agents or all agents can be expressed by the switch. With agents X and Y, choosing
    // A, B and X has to remain an explicit set.
    if (everyOwn && (chosenAgents == 0 || chosenAgents == agentIds.size())) {
        const bool wasSet = areaIds_.has_value();
        areaIds_.reset();
        if (wasSet) touchPreset();
        if (!agentIds.empty()) agentTime = chosenAgents > 0;
        return;
    }
    setAreaIds(std::move(chosen));
}

void ExportOptions::selectAllAreas() { setAreaIds(std::nullopt); }

std::string ExportOptions::areasLabel() const {
    const LevelNames& names = context_.levelNames;
    if (!areaIds_) {
        std::string label = "All " + names.plural(Level::company);
        auto agents = agentAreas();
        if (agentTime && !agents.empty()) {
            label += " + ";
            for (std::size_t i = 0; i < agents.size(); ++i) {
                if (i > 0) label += ", ";
                label += agents[i].name;
            }
        }
        return label;
    }
    if (areaIds_->empty()) return "No " + names.plural(Level::company);
    if (areaIds_->size() == 1) {
        const Uuid& only = *areaIds_->begin();
        for (const ExportArea& area : context_.areas) {
            if (area.id == only) return area.name;
        }
        return names.count(1, Level::company);
    }
    return names.count(static_cast<std::int64_t>(areaIds_->size()), Level::company);
}

// CSV fixes the last two fields to false, so changing them there doesn't outdate its note. PDF and
// HTML share a key, so one built report serves both.
ExportOptions::ReportKey ExportOptions::reportKey() const {
    const bool isCSV = format == ExportFormat::csv;
    return ReportKey{isCSV,   areaIds_, countsAgentTime(), period,
                     isCSV ? false : skipShortEntries, isCSV ? false : money()};
}

// An outdated note isn't erased: returning to the choices it was built for makes it count again,
// unless a newer note replaced it.
const ExportOptions::BuiltNote* ExportOptions::currentNote() const {
    if (built_ && built_->key == reportKey()) return &*built_;
    return nullptr;
}

void ExportOptions::noteBuilt(const ExportBuiltReport& report, const ExportOptions& builtFor) {
    // The key comes from the options the report was built for, as these may have changed since.
    built_ = BuiltNote{builtFor.reportKey(), report};
}

std::optional<ExportBuiltReport> ExportOptions::builtReport() const {
    if (const BuiltNote* note = currentNote()) return note->report;
    return std::nullopt;
}

// Without a current note this is false, so canExport() doesn't block before a report has been
// built.
bool ExportOptions::isReportEmpty() const {
    const BuiltNote* note = currentNote();
    return note != nullptr && note->report.isEmpty;
}

bool ExportOptions::canExport() const {
    if (areaIds_ && areaIds_->empty()) return false;
    return !isReportEmpty();
}

long long ExportOptions::blockedBySkippedEntries() const {
    // isReportEmpty() is true only with a current note, so the pointer can't be null here.
    return isReportEmpty() ? currentNote()->report.skippedCount : 0;
}

std::string ExportOptions::closedUp(std::string text) {
    static const std::string spaced = " \u2013 ";
    static const std::string dash = "\u2013";
    // Each search resumes after the dash just written: "3 – 9" becomes "3–9".
    for (std::size_t at = text.find(spaced); at != std::string::npos;
         at = text.find(spaced, at + dash.size())) {
        text.replace(at, spaced.size(), dash);
    }
    return text;
}

std::string ExportOptions::periodText(std::string_view locale) const {
    return closedUp(period.label(context_.calendar, context_.now, locale));
}

// Gives a reason in exactly the cases where canExport() is false; a new block has to be added to
// both.
std::optional<std::string> ExportOptions::exportBlockedReason(std::string_view locale) const {
    if (areaIds_ && areaIds_->empty()) {
        return "No " + context_.levelNames.plural(Level::company) + " chosen";
    }
    const BuiltNote* note = currentNote();
    if (note == nullptr || !note->report.isEmpty) return std::nullopt;
    const long long skipped = note->report.skippedCount;
    if (skipped > 0) {
        return "Nothing over a minute tracked for " + areasLabel() + " in " + periodText(locale) +
               ": " +
               (skipped == 1 ? std::string("the one entry is")
                             : "all " + std::to_string(skipped) + " entries are") +
               " under a minute";
    }
    return "Nothing tracked for " + areasLabel() + " in " + periodText(locale);
}

std::string ExportOptions::csvText(const Report& report,
                                   const std::optional<LevelNames>& levelNames) const {
    const LevelNames& names = levelNames ? *levelNames : context_.levelNames;
    if (csvContents == ExportCSVContents::summary) {
        // Passes the billing switch itself, not money(), so the money choice has no influence on a
        // CSV. Days follow the report's own calendar rather than the context's.
        return ReportCSV::summary(report, report.calendar, context_.billingEnabled, names);
    }
    return ReportCSV::entries(report, report.calendar, context_.billingEnabled, names,
                              showsCopySource(), context_.timeZone);
}

std::vector<std::uint8_t> ExportOptions::csvData(const Report& report) const {
    return ReportCSV::fileData(csvText(report));
}

}  // namespace quib
