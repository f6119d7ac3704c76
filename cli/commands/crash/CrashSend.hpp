#pragma once
// `crash send`: the report `show` prints, sent once, now, after asking (or with --yes), within
// the limits the app shares; nothing is queued for later.
#include <cstdint>
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CrashScene.hpp"
#include "crash/CrashOutcome.hpp"

namespace quib::cli {

// "Send this report to <mailbox>? [y/N] "
const std::string& crashSendQuestion();
// 0 sent; 3 where trying later may help; 1 otherwise.
std::int32_t crashSendExitCode(const CrashOutcome& outcome);

CrashOutput crashSendBody(CrashScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
