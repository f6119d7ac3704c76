#pragma once
// The `logo` group: show, set and remove the image PDF and HTML exports carry, kept beside the
// database so it follows --data-dir.
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/LogoDTO.hpp"

namespace quib {
class BrandingLogoStore;
}

namespace quib::cli {

CommandSpec logoGroup();

// The stored logo as the three verbs report it.
LogoDTO logoRecord(const BrandingLogoStore& store);
// "No logo set.", or the path, the pixel size and the file's size joined by " · ".
std::string logoLine(const LogoDTO& record);

CommandOutput logoShowBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logoSetBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logoRemoveBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
