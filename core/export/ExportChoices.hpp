#pragma once
// What a person asked for when starting an export from the command line; an option
// not given stays unset and leaves the decision to the defaults and the preset.
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "export/ExportCSVContents.hpp"
#include "export/ExportColorBy.hpp"
#include "export/ExportContext.hpp"
#include "export/ExportFormat.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportPreset.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ExportChoices {
    // A conflict between two choices, worded with the user's level words.
    class Problem : public std::runtime_error, public LevelLabelledError {
    public:
        enum class Case {
            moneyWhileBillingOff,
            todosWhileTitlesHidden,
            markCopiesWithoutEntries,
            markCopiesInSummary
        };
        explicit Problem(Case c);
        Case problem() const { return case_; }
        std::string message(const LevelNames& names) const override;
        static std::string sentence(Case c, const LevelNames& names);
        friend bool operator==(const Problem& a, const Problem& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    ExportFormat format;
    std::optional<ExportPreset> preset{};
    std::optional<std::set<Uuid>> areaIds{};
    std::optional<ExportColorBy> colorBy{};
    std::optional<bool> money{};
    std::optional<bool> timeEntries{};
    std::optional<bool> todos{};
    std::optional<bool> skipShortEntries{};
    bool replaceNames = false;
    bool hideTodoTitles = false;
    bool marksCopies = false;
    ExportCSVContents csvContents = ExportCSVContents::entries;

    explicit ExportChoices(ExportFormat chosenFormat) : format(chosenFormat) {}

    // The options these choices give in the context, or the first Problem, in the order
    // money, to-dos, copy marks.
    ExportOptions options(const ExportContext& context) const;

    friend bool operator==(const ExportChoices&, const ExportChoices&) = default;
};

}  // namespace quib
