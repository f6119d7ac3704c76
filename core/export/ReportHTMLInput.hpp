#pragma once
// Everything the HTML report page is built from: the computed report and the choices of
// the export.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportBranding.hpp"
#include "model/Calendar.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportHTMLInput {
    Report report;
    std::string title;
    Instant generatedAt{};
    LevelNames levelNames;
    bool showMoney = true;
    bool showTodos = true;
    bool showEntries = true;
    bool anonymised = false;  // names were replaced before the page was built
    ExportBranding branding;
    Calendar calendar;
    std::string locale = "en_GB";  // an ICU locale id, for the period label
    std::map<Uuid, std::string> copySources;  // entry id → its "From …" text
    std::vector<std::string> scopeAgents;     // names added to an all-company scope
    std::optional<std::string> timeZone;
    std::optional<std::string> provisionalNote;

    // Money reaches the page only when the export shows it and the report prices time.
    bool moneyShown() const { return showMoney && report.billingEnabled; }
};

}  // namespace quib
