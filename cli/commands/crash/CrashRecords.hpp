#pragma once
// The JSON records of the crash commands: one crash log, and a problem report with what
// became of sending it. Texts from a log are written as they are: JSON escapes what a
// terminal would act on.
#include <optional>

#include "crash/CrashLog.hpp"
#include "crash/CrashReport.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// {id, app, version, build, time, exception, offered, sent}; the four optional ones null when
// absent, the time in UTC with "Z".
Json crashRecord(const CrashLog& log, bool offered, bool sent);
// {report: {id, crash, text}}; `crash` null without a log.
Json reportRecord(const CrashReport& report, const std::optional<Json>& crash);

// The crash time of a log as an instant, cut to whole milliseconds; none without one.
std::optional<Instant> crashInstant(const CrashLog& log);

}  // namespace quib::cli
