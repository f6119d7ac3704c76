#include "cli/lookup/RejoinNeededSentence.hpp"

#include "cli/frame/ToolName.hpp"
#include "sync/RejoinWords.hpp"

namespace quib::cli {

std::string rejoinNeededSentence(Rejoin::Reason reason) {
    std::string sentence(RejoinWords::note(reason));
    sentence += " (";
    sentence += toolName;
    sentence += " machine rejoin)";
    return sentence;
}

}  // namespace quib::cli
