#pragma once
// What an export knows of the report it starts from, copied in once when the export
// begins and then carried unchanged inside the export options.
#include <optional>
#include <string>
#include <vector>

#include "export/ExportArea.hpp"
#include "model/Calendar.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ExportContext {
    ReportPeriod period = ReportPeriod::today();
    std::optional<Uuid> companyId{};
    bool holdsOneArea = false;
    std::optional<Uuid> areaWithMostTime{};
    bool billingEnabled = false;
    bool countsAgentTime = false;
    LevelNames levelNames{};
    std::vector<ExportArea> areas{};
    Calendar calendar{};
    Instant now{};
    std::optional<std::string> timeZone{};  // the zone to state; none until a caller sets it

    // Derives the one-area fact, the area with most time and the agent-time switch from
    // `report`; `ownTime`, when given, alone decides the area with most time.
    static ExportContext fromReport(const std::optional<Report>& report, ReportPeriod period,
                                    std::optional<Uuid> companyId, bool billingEnabled,
                                    LevelNames levelNames, std::vector<ExportArea> areas,
                                    Calendar calendar, Instant now,
                                    const std::optional<Report>& ownTime = std::nullopt);

    // The user's own company with the most time; ties go to the first; agents never.
    static std::optional<Uuid> areaWithMostTimeOf(const Report& report);

    // `timeZone` as set, else the calendar's zone with every spelling of UTC as "UTC".
    std::string timeZoneName() const;
    // Whether a zone identifier names UTC under any of its aliases.
    static bool isUTC(const std::string& zoneId);

    friend bool operator==(const ExportContext&, const ExportContext&) = default;
};

}  // namespace quib
