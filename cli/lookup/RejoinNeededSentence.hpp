#pragma once
// The line that tells why this Mac must rejoin, with the command that does it.
#include <optional>
#include <string>

#include "actionlog/Rejoin.hpp"

namespace quib::cli {

// A forgotten Mac's names the Mac that forgot it, `forgottenBy`, where it is known.
std::string rejoinNeededSentence(Rejoin::Reason reason,
                                 const std::optional<std::string>& forgottenBy = std::nullopt);

}  // namespace quib::cli
