#pragma once
// The state of one export while it is set up and when it is written. Observed choices
// (areas, colour, table of entries, and the taken writes of money and to-dos) turn the
// preset into `custom`; a note of the last built report counts only while its report
// key still equals the options' own.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportArea.hpp"
#include "export/ExportBuiltReport.hpp"
#include "export/ExportCSVContents.hpp"
#include "export/ExportColorBy.hpp"
#include "export/ExportContext.hpp"
#include "export/ExportFormat.hpp"
#include "export/ExportPreset.hpp"
#include "export/ExportRow.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "reports/ReportColoring.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ExportBranding;
struct ExportOutput;

class ExportOptions {
public:
    using AreaSet = std::set<Uuid>;

    ExportOptions(ExportContext context, ExportFormat exportFormat);

    // Stores the preset's values; `custom` changes nothing.
    void apply(ExportPreset preset);

    const ExportContext& context() const { return context_; }
    ExportPreset preset() const { return preset_; }
    const LevelNames& levelNames() const { return context_.levelNames; }

    // Observed: a real change outside `apply` makes the preset `custom`.
    const std::optional<AreaSet>& areaIds() const { return areaIds_; }
    void setAreaIds(std::optional<AreaSet> ids);
    std::optional<ExportColorBy> colorBy() const { return colorBy_; }
    void setColorBy(std::optional<ExportColorBy> colorBy);
    bool timeEntries() const { return timeEntries_; }
    void setTimeEntries(bool on);
    // Guarded: money only while billing is on, to-dos only while titles show.
    bool money() const { return context_.billingEnabled && storedMoney_; }
    void setMoney(bool on);
    bool todos() const { return !hideTodoTitles && storedTodos_; }
    void setTodos(bool on);
    bool isTodosLocked() const { return hideTodoTitles; }
    bool showsMoneyRow() const { return context_.billingEnabled; }

    bool countsAgentTime() const;
    bool holdsOneArea() const;
    ExportColorBy effectiveColorBy() const;
    ReportColoring coloring() const;
    bool isMarkCopiesLocked() const;
    bool showsCopySource() const;
    // A copy without the note of a built report.
    ExportOptions settings() const;

    std::vector<ExportArea> agentAreas() const;
    std::vector<ExportArea> visibleAreas() const;
    bool hasArchivedAreas() const;
    bool isAreaSelected(const Uuid& id) const;
    void toggleArea(const Uuid& id);
    void selectAllAreas();
    std::string areasLabel() const;

    void noteBuilt(const ExportBuiltReport& report, const ExportOptions& builtFor);
    std::optional<ExportBuiltReport> builtReport() const;
    bool isReportEmpty() const;
    bool canExport() const;
    long long blockedBySkippedEntries() const;
    std::optional<std::string> exportBlockedReason(std::string_view locale) const;

    std::string periodText(std::string_view locale) const;
    std::string csvText(const Report& report,
                        const std::optional<LevelNames>& levelNames = std::nullopt) const;
    std::vector<std::uint8_t> csvData(const Report& report) const;

    // The CSV text, the HTML page or the export document of `report`, or ExportBlocked.
    ExportOutput output(const Report& report, const ExportBranding& branding, Instant now,
                        std::string_view locale,
                        const std::optional<LevelNames>& csvLevelNames = std::nullopt) const;
    // The same from a report the caller is done with: a PDF's or HTML page's document takes
    // its entries instead of copying them, leaving `report` without them.
    ExportOutput output(Report&& report, const ExportBranding& branding, Instant now,
                        std::string_view locale,
                        const std::optional<LevelNames>& csvLevelNames = std::nullopt) const;

    // The export form's rows, lists and words.
    std::vector<ExportRow> visibleRows() const;
    bool isVisible(ExportRow row) const;
    bool showsMarkCopiesRow() const { return !agentAreas().empty(); }
    std::vector<ExportPreset> visiblePresets() const;
    std::string areasButtonTitle() const;
    std::vector<std::string> areasDotColors() const;
    std::vector<ReportPeriod> periodChoices() const;
    std::string periodTitle(const ReportPeriod& period, std::string_view locale) const;
    std::string headerSubtitle(std::string_view locale) const;
    static constexpr std::string_view moneyHelper = "Billed time, rates and totals";
    static constexpr std::string_view timeEntriesHelper = "The full table, after the charts";
    static constexpr std::string_view csvNote =
        "CSV is plain data for a spreadsheet or an invoicing tool, so there are no presets, "
        "colours or branding. Money columns follow the Billing switch.";
    std::string colorByHelper() const;
    std::string todosHelper() const;
    std::string hideTodoTitlesTitle() const;
    std::string hideTodoTitlesHelper() const;
    std::string replaceNamesTitle() const;
    std::string replaceNamesHelper() const;
    std::string markCopiesTitle() const;
    std::string markCopiesHelper() const;
    std::string documentTitle() const;
    std::string fileTitle() const;
    std::string fileScope() const;
    std::string fileScopeLabel() const;
    std::string suggestedFileName(std::string_view locale) const;

    // " – " closed up to "–", as every export text writes a period.
    static std::string closedUp(std::string text);

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;

private:
    struct ReportKey {
        bool isCSV = false;
        std::optional<AreaSet> areaIds{};
        bool agentTime = false;
        ReportPeriod period = ReportPeriod::today();
        bool skipShortEntries = false;
        bool money = false;
        friend bool operator==(const ReportKey&, const ReportKey&) = default;
    };
    struct BuiltNote {
        ReportKey key;
        ExportBuiltReport report;
        friend bool operator==(const BuiltNote&, const BuiltNote&) = default;
    };
    struct PresetValues {
        std::optional<AreaSet> areaIds;
        ExportColorBy colorBy;
        bool money;
        bool timeEntries;
        bool todos;
    };

    ReportKey reportKey() const;
    std::optional<PresetValues> valuesOf(ExportPreset preset) const;
    std::optional<Uuid> clientReportArea() const;
    bool isAgentArea(const Uuid& id) const;
    void touchPreset();
    const BuiltNote* currentNote() const;

    ExportContext context_;

public:
    ExportFormat format;

private:
    // `taken`, when given, is `report` itself, free to be moved from.
    ExportOutput made(const Report& report, Report* taken, const ExportBranding& branding,
                      Instant now, std::string_view locale,
                      const std::optional<LevelNames>& csvLevelNames) const;

    ExportPreset preset_ = ExportPreset::custom;
    std::optional<AreaSet> areaIds_{};

public:
    bool agentTime = false;
    bool includeArchivedAreas = false;
    ReportPeriod period = ReportPeriod::today();

private:
    std::optional<ExportColorBy> colorBy_{};
    bool timeEntries_ = true;

public:
    bool skipShortEntries = true;
    bool replaceNames = false;
    bool hideTodoTitles = false;
    bool marksCopies = false;
    ExportCSVContents csvContents = ExportCSVContents::entries;

private:
    bool storedMoney_ = false;
    bool storedTodos_ = true;
    bool isApplyingPreset_ = false;
    std::optional<BuiltNote> built_{};
};

}  // namespace quib
