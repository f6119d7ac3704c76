#pragma once
// `crash show`: the problem report about a crash, exactly as `send` would send it. Sends and
// writes nothing.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CrashScene.hpp"

namespace quib::cli {

CrashOutput crashShowBody(CrashScene& scene, const ParsedCommand& command);

}  // namespace quib::cli
