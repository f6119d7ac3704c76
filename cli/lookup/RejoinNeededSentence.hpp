#pragma once
// The line that tells why this Mac must rejoin, with the command that does it.
#include <string>

#include "actionlog/Rejoin.hpp"

namespace quib::cli {

std::string rejoinNeededSentence(Rejoin::Reason reason);

}  // namespace quib::cli
