#pragma once
// `crash list` (and `crash`): one line a crash log of the last 30 days, newest first, or of
// every one with --all. Changes nothing.
#include <array>
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CrashScene.hpp"
#include "crash/CrashReportService.hpp"

namespace quib::cli {

// Short id, crash time, program, version, exception, marks; each on one line.
std::array<std::string, 6> crashListCells(const CrashReportService::Entry& entry);

CrashOutput crashListBody(CrashScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
