#pragma once
// `export`: a period's report written as a PDF, an HTML page or a CSV file, or HTML or CSV
// printed. The checks that need no database come first, in the order people meet them.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/input/ScopeOptions.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/ExportTextDTO.hpp"
#include "export/ExportChoices.hpp"
#include "export/ExportColorBy.hpp"
#include "export/ExportFormat.hpp"
#include "export/ExportOutput.hpp"
#include "export/ExportPreset.hpp"
#include "model/Company.hpp"
#include "platform/Environment.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// The preset words of --preset; each names the core's preset of the same name.
enum class ExportPresetName { whereMyTimeGoes, clientReport, personalFocus };

std::string_view presetWord(ExportPresetName name);
std::optional<ExportPresetName> presetNamed(std::string_view typed);  // any case
ExportPreset corePreset(ExportPresetName name);

// "a PDF", "an HTML", "a CSV".
std::string_view withArticle(ExportFormat format);

// Where the command runs: the folder relative paths start in and the environment "~"
// expands with.
struct ExportPlace {
    std::filesystem::path currentDirectory;
    Environment environment;
};

// A typed path as a location: "~" expanded with the run's environment, a relative path
// taken from the current folder, "." steps dropped.
std::filesystem::path locatedPath(const std::string& typed, const ExportPlace& place);

struct ExportCommand {
    PeriodOptions period;
    std::optional<ExportFormat> format;
    std::vector<std::string> company;
    std::optional<ExportPresetName> preset;
    std::optional<ExportColorBy> colourBy;
    std::optional<bool> money;
    std::optional<bool> entries;
    std::optional<bool> todos;
    bool includeShortEntries = false;
    bool replaceNames = false;
    bool hideTodoTitles = false;
    bool markCopies = false;
    AgentTimeOptions agents;
    std::optional<CSVKind> csv;
    bool bom = false;
    bool levelHeaders = false;
    std::optional<std::string> output;
    bool overwrite = false;

    // The format --format, --csv or neither decide, after refusing options the format
    // cannot carry. Throws CLIError usage.
    ExportFormat checkedFormat() const;
    // Refuses --overwrite with --output -, where it would change nothing. Throws CLIError
    // usage.
    void refuseIdleOptions() const;
    // Refuses a blank --output and a file name whose extension names another format.
    void checkOutputPath(ExportFormat chosen, const ExportPlace& place) const;
    // The companies --company names (id prefix first, then name), first-seen order, once
    // each; throws the lookup's failures.
    std::vector<Uuid> chosenCompanyIds(const std::vector<Company>& all,
                                       const LevelNames& names) const;
    // The options as the core's choices; `areaIds` as chosenCompanyIds gave them.
    ExportChoices choices(ExportFormat chosen, const std::optional<std::set<Uuid>>& areaIds) const;
    // "--replace-names keeps …" and the open-question note, without "warning: ".
    std::vector<std::string> warnings(const ExportOutput& made, const LevelNames& names) const;
    // The file to write: --output (a file, or a folder the name goes in) or the current
    // folder, checked for a folder to write in, for nothing but a file at the name and,
    // without --overwrite, for no file there.
    std::filesystem::path destination(const std::string& fileName,
                                      const ExportPlace& place) const;

    CommandOutput run(CLIContext& context) const;
};

// The bytes of a written file or printed text, and what became of them.
void writeExportFile(const std::filesystem::path& path, std::string_view data, bool overwrite);

}  // namespace quib::cli
