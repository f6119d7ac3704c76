#pragma once
// The sentences a user reads about rejoining, kept in one place so that the command line and
// the app say the same thing: why this Mac must rejoin, the button and the question that
// offer it, what it keeps, and the one sentence that reports a rejoin's result in the user's
// words for the three levels.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/Rejoin.hpp"
#include "settings/LevelNames.hpp"
#include "sync/RejoinResult.hpp"

namespace quib::RejoinWords {

// Why this Mac must rejoin.
std::string_view note(Rejoin::Reason reason);
// Why a forgotten Mac must rejoin, naming the Mac that forgot it (another Mac when none is
// known) and the command that rejoins: "This Mac was forgotten on Desk. What you do here
// stays here until it rejoins. (quib-cli machine rejoin)".
std::string forgottenSentence(const std::optional<std::string>& by);
// Why this Mac must rejoin, and the command that rejoins; a forgotten Mac names the Mac that
// forgot it.
std::string neededSentence(Rejoin::Reason reason, const std::optional<std::string>& forgottenBy);

inline constexpr std::string_view button = "Rejoin\u2026";
inline constexpr std::string_view question = "Rejoin your other Macs?";
inline constexpr std::string_view keeps =
    "Everything on this Mac is kept. What your other Macs never took goes to them again, and "
    "Quib may ask questions about what changed on both sides.";
inline constexpr std::string_view confirm = "Rejoin";

std::string result(const Rejoin::Result& result, const LevelNames& levelNames, bool dryRun);

// A record's own title, else "a " and the user's word for its level, "an entry" or "a record".
std::string cameBackLabel(const Rejoin::CameBack& entry, LevelNames::Preset preset,
                          const std::map<LevelNames::Level, LevelNames::Words>& custom);

}  // namespace quib::RejoinWords
