#pragma once
// `update show` and `update check`: this program's version, the daily check's switch and
// what the app last found, and the request to the running app to check now.
#include <optional>
#include <string>

#include "app/UpdateService.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/UpdateScene.hpp"
#include "model/Calendar.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// The JSON of both commands; `answer` and `declinedReason` only from `update check`.
struct UpdateDTO {
    UpdateService::Report report;
    std::optional<std::string> answer;
    std::optional<std::string> declinedReason;
    bool hasAnswer = false;

    Json toJson(std::string_view zoneId) const;
};

// "Quib 2.5 (120)", "Quib 2.5" without a build, "A newer Quib" without an offer.
std::string updateOfferText(const std::optional<UpdateStatus::Offer>& offer);
// The version line, the switch line, the last check and, when due, the failed install.
std::string updateReportText(const UpdateService::Report& report, Instant now,
                             const Calendar& calendar);
// The seconds --wait gives, or none when it is no number from 0 to 600.
std::optional<double> updateWaitSeconds(std::string_view typed);

UpdateOutput updateShowBody(UpdateScene& scene, const ParsedCommand& command);
UpdateOutput updateCheckBody(UpdateScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
