// The export form's rows, lists and words, and the suggested file name.
#include <algorithm>

#include "export/ExportAnonymiser.hpp"
#include "export/ExportOptions.hpp"

namespace quib {

using Level = LevelNames::Level;

// The order of the rows is the order of this list. CSV has a short list of its own: presets,
// colours, money and the switches for entries and names are offered for the other formats only.
// isVisible searches this same list, so a row added here needs no second change there.
std::vector<ExportRow> ExportOptions::visibleRows() const {
    const bool markCopies = showsMarkCopiesRow();
    if (format == ExportFormat::csv) {
        std::vector<ExportRow> rows{ExportRow::areas, ExportRow::period, ExportRow::contents};
        if (markCopies) rows.push_back(ExportRow::markCopies);
        rows.push_back(ExportRow::csvNote);
        return rows;
    }
    std::vector<ExportRow> rows{ExportRow::presets, ExportRow::areas, ExportRow::period,
                                ExportRow::colorBy};
    if (context_.billingEnabled) rows.push_back(ExportRow::money);
    for (ExportRow row : {ExportRow::timeEntries, ExportRow::todos, ExportRow::skipShortEntries,
                          ExportRow::replaceNames, ExportRow::hideTodoTitles}) {
        rows.push_back(row);
    }
    if (markCopies) rows.push_back(ExportRow::markCopies);
    return rows;
}

bool ExportOptions::isVisible(ExportRow row) const {
    auto rows = visibleRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

std::vector<ExportPreset> ExportOptions::visiblePresets() const {
    std::vector<ExportPreset> presets(ExportPresets::choices.begin(), ExportPresets::choices.end());
    // Custom joins the list only while it is the current preset, so the current one can be shown
    // without custom being offered as a choice.
    if (preset_ == ExportPreset::custom) presets.push_back(ExportPreset::custom);
    return presets;
}

// A chosen set of areas is described by its label alone. Without one, the title counts the areas
// that pass both switches: with five areas, one archived and one an agent, and both switches off,
// it ends in "· 3". An area that is archived and an agent needs both switches on to count.
std::string ExportOptions::areasButtonTitle() const {
    if (areaIds_) return areasLabel();
    long long count = 0;
    for (const ExportArea& area : context_.areas) {
        if (area.isArchived && !includeArchivedAreas) continue;
        if (area.isAgent && !agentTime) continue;
        count += 1;
    }
    // Nothing to count leaves the bare label instead of "· 0".
    if (count == 0) return areasLabel();
    return areasLabel() + " \u00B7 " + std::to_string(count);
}

// At most three dots, in the order of the context's areas and not in the order of choosing. No
// chosen set gives no dots.
std::vector<std::string> ExportOptions::areasDotColors() const {
    std::vector<std::string> colors;
    if (!areaIds_) return colors;
    for (const ExportArea& area : context_.areas) {
        if (colors.size() == 3) break;
        if (areaIds_->contains(area.id)) colors.push_back(area.colorHex);
    }
    return colors;
}

std::vector<ReportPeriod> ExportOptions::periodChoices() const {
    std::vector<ReportPeriod> choices;
    // Tests the context's period, not the one set in these options: a custom period appears, in
    // front, only if the context came with it.
    if (context_.period.isCustom()) choices.push_back(context_.period);
    for (const ReportPeriod& preset : ReportPeriod::presets()) choices.push_back(preset);
    return choices;
}

// The preset kinds have fixed words and ignore the locale. Only a custom period falls out of the
// switch and is worded from the context's calendar and time.
std::string ExportOptions::periodTitle(const ReportPeriod& choice, std::string_view locale) const {
    switch (choice.kind()) {
        case ReportPeriod::Kind::today: return "Today";
        case ReportPeriod::Kind::yesterday: return "Yesterday";
        case ReportPeriod::Kind::thisWeek: return "This Week";
        case ReportPeriod::Kind::lastWeek: return "Last Week";
        case ReportPeriod::Kind::thisMonth: return "This Month";
        case ReportPeriod::Kind::lastMonth: return "Last Month";
        case ReportPeriod::Kind::custom: break;
    }
    return closedUp(choice.label(context_.calendar, context_.now, locale));
}

std::string ExportOptions::headerSubtitle(std::string_view locale) const {
    std::string text = periodText(locale);
    if (period == context_.period) text += " \u00B7 the period open in Reports";
    return text;
}

std::string ExportOptions::colorByHelper() const {
    const LevelNames& names = context_.levelNames;
    if (holdsOneArea()) return "Automatic for one " + names.singular(Level::company);
    return "Automatic for several " + names.plural(Level::company);
}

std::string ExportOptions::todosHelper() const {
    const LevelNames& names = context_.levelNames;
    // Hidden titles are tested first, so the helper explains why the row is off instead of what it
    // would do.
    if (hideTodoTitles) return "Off while " + names.singular(Level::todo) + " titles are hidden";
    return "Break " + names.plural(Level::project) + " down to " + names.plural(Level::todo);
}

std::string ExportOptions::hideTodoTitlesTitle() const {
    return "Hide " + context_.levelNames.singular(Level::todo) + " titles";
}

std::string ExportOptions::hideTodoTitlesHelper() const {
    return "Turns " + context_.levelNames.plural(Level::todo) + " off";
}

std::string ExportOptions::replaceNamesTitle() const {
    return "Replace " + context_.levelNames.singular(Level::company) + " names";
}

// The example's left side is the first selected area that isn't archived, else the first area of
// any state, else the plain level word, so it has text even with no areas. The right side is the
// placeholder for position 0.
std::string ExportOptions::replaceNamesHelper() const {
    std::string example;
    auto chosen = std::find_if(context_.areas.begin(), context_.areas.end(), [&](const ExportArea& a) {
        return isAreaSelected(a.id) && !a.isArchived;
    });
    if (chosen != context_.areas.end()) {
        example = chosen->name;
    } else if (!context_.areas.empty()) {
        example = context_.areas.front().name;
    } else {
        example = context_.levelNames.singular(Level::company);
    }
    return example + " \u2192 " + ExportAnonymiser::companyName(0, context_.levelNames);
}

std::string ExportOptions::markCopiesTitle() const {
    auto agents = agentAreas();
    // With several agent areas the first one names the row; with none a built-in name stands in.
    const std::string name = agents.empty() ? std::string("Claude") : agents.front().name;
    return "Show \u201CFrom " + name + "\u201D on copies";
}

std::string ExportOptions::markCopiesHelper() const {
    if (!isMarkCopiesLocked()) return "On time copied from an agent";
    // A locked row names the setting it waits for, and CSV has a different one from the documents.
    return format == ExportFormat::csv ? "Needs Entries" : "Needs Time entries";
}

std::string ExportOptions::documentTitle() const {
    return std::string(ExportPresets::documentTitle(preset_));
}

std::string ExportOptions::fileTitle() const {
    if (format == ExportFormat::csv) return std::string(ExportCSVContentsTexts::fileTitle(csvContents));
    return documentTitle();
}

// With names replaced, no chosen set is worded from the level names, and a single chosen area
// becomes the placeholder for position 0, which keeps its own name out of the text.
std::string ExportOptions::fileScope() const {
    if (!replaceNames) return areasLabel();
    if (!areaIds_) return "All " + context_.levelNames.plural(Level::company);
    if (areaIds_->size() == 1) return ExportAnonymiser::companyName(0, context_.levelNames);
    return areasLabel();
}

std::string ExportOptions::fileScopeLabel() const {
    // The row for replacing names isn't offered for CSV, so a CSV file goes by the plain label
    // whatever that switch still holds.
    return format == ExportFormat::csv ? areasLabel() : fileScope();
}

std::string ExportOptions::suggestedFileName(std::string_view locale) const {
    std::string name =
        fileTitle() + " \u00B7 " + fileScopeLabel() + " \u00B7 " + periodText(locale);
    // Slashes separate folders and colons are reserved on some systems. Both can arrive with an
    // area's name: "R/D: Lab" becomes "R-D- Lab".
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    // A leading dot would hide the file on Unix-like systems. The extension is added after this
    // step, so its own dot stays.
    std::size_t dots = 0;
    while (dots < name.size() && name[dots] == '.') dots += 1;
    name.erase(0, dots);
    return name + "." + std::string(ExportFormats::pathExtension(format));
}

}  // namespace quib
