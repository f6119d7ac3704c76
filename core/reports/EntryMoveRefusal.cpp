/*
 * Words the reason an entry may not be moved, using the user's own level name where the sentence
 * mentions a company.
 */
#include "reports/EntryMoveRefusal.hpp"

#include "settings/LevelNames.hpp"

namespace quib {

std::string message(EntryMoveRefusal refusal, const LevelNames& names) {
    switch (refusal) {
        case EntryMoveRefusal::anotherMac:
            return "Running on another Mac. Stop it there first.";
        case EntryMoveRefusal::agentTime:
            // Falls to the sentence after the switch, so the function returns a text on every
            // path.
            break;
    }
    return "That entry is an agent's own record and stays under its " +
           names.inSentence(LevelNames::Level::company, false) +
           ". Copy it instead (quib-cli agent copy).";
}

}  // namespace quib
