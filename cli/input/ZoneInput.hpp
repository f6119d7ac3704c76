#pragma once
#include <string>
#include <string_view>

namespace quib::cli {

// A typed zone name, in any letter case, as the zone's identifier ("Europe/London").
// A near miss fails with up to five near names as candidates (CLIError invalid); a
// name with nothing near fails with an example (CLIError usage).
std::string parseZone(std::string_view text);

}  // namespace quib::cli
