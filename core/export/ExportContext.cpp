/*
 * Gathers the facts an export starts from and settles how its time zone is named. The factory
 * stores the caller's values, then derives the rest from the reports given. It leaves timeZone
 * unset, so timeZoneName() falls back to the calendar until a caller fills it in.
 */
#include "export/ExportContext.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quib {

ExportContext ExportContext::fromReport(const std::optional<Report>& report, ReportPeriod period,
                                        std::optional<Uuid> companyId, bool billingEnabled,
                                        LevelNames levelNames, std::vector<ExportArea> areas,
                                        Calendar calendar, Instant now,
                                        const std::optional<Report>& ownTime) {
    ExportContext context;
    context.period = std::move(period);
    context.companyId = companyId;
    context.billingEnabled = billingEnabled;
    context.levelNames = std::move(levelNames);
    context.areas = std::move(areas);
    context.calendar = std::move(calendar);
    context.now = now;
    // There is no second try: when ownTime holds no area that qualifies, the result stays unset
    // even if report has one.
    if (ownTime) {
        context.areaWithMostTime = areaWithMostTimeOf(*ownTime);
    } else if (report) {
        context.areaWithMostTime = areaWithMostTimeOf(*report);
    }
    // Without a report, a chosen company alone stands for one area.
    context.holdsOneArea = report ? report->isOneCompany() : companyId.has_value();
    context.countsAgentTime = report ? report->countsAgentTime : false;
    return context;
}

std::optional<Uuid> ExportContext::areaWithMostTimeOf(const Report& report) {
    const CompanyTotal* best = nullptr;
    for (const CompanyTotal& total : report.companies) {
        if (total.seconds <= 0 || total.company.agent.has_value()) continue;
        // Strictly greater keeps the earlier total on a tie: 50, 80, 80 picks the second.
        if (best == nullptr || total.seconds > best->seconds) best = &total;
    }
    if (best == nullptr) return std::nullopt;
    return best->company.id;
}

bool ExportContext::isUTC(const std::string& zoneId) {
    static constexpr std::array<std::string_view, 10> aliases{
        "UTC", "GMT", "Etc/UTC", "Etc/GMT", "Etc/UCT", "Etc/Universal", "Etc/Zulu", "Zulu",
        "UCT", "Universal"};
    if (std::find(aliases.begin(), aliases.end(), zoneId) != aliases.end()) return true;
    // Beyond the listed aliases, the last non-empty part between slashes decides: "Etc/UTC/" ends
    // in "UTC" and counts, "Etc/GMT+1" ends in "GMT+1" and doesn't.
    std::string last;
    std::size_t start = 0;
    while (start <= zoneId.size()) {
        std::size_t slash = zoneId.find('/', start);
        if (slash == std::string::npos) slash = zoneId.size();
        if (slash > start) last = zoneId.substr(start, slash - start);
        start = slash + 1;
    }
    std::replace(last.begin(), last.end(), '_', ' ');
    return last == "UTC";
}

std::string ExportContext::timeZoneName() const {
    if (timeZone) return *timeZone;
    const std::string& id = calendar.zoneId();
    return isUTC(id) ? std::string("UTC") : id;
}

}  // namespace quib
