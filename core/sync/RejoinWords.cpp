/*
 * Builds the English sentences about a rejoin from the arguments alone. neededSentence chooses
 * between forgottenSentence and note and sees that the command is named once. result words a
 * failure, a rejoin that was not needed, a trial run or a finished one, and lists returned records
 * through cameBackLabel. That in turn falls back on words::levelWord when a record has no title of
 * its own.
 */
#include "sync/RejoinWords.hpp"

#include <vector>

namespace quib::RejoinWords {

namespace words {

// `one` is the whole phrase with its number, while `many` is only the tail and must start with a
// space: 3 with " questions" gives "3 questions".
std::string counted(int n, std::string_view one, std::string_view many) {
    if (n == 1) return std::string(one);
    return std::to_string(n) + std::string(many);
}

// Custom words are trimmed but keep the user's capitals; preset words are lowercased to fit inside
// a sentence. A custom level with no words, or with a blank singular, takes the freelancer
// preset's word, so the label still has a noun.
std::string levelWord(LevelNames::Level level, LevelNames::Preset preset,
                      const std::map<LevelNames::Level, LevelNames::Words>& custom) {
    if (preset == LevelNames::Preset::custom) {
        LevelNames names;
        names.preset = preset;
        names.custom = custom;
        if (auto words = names.customWords(level)) {
            std::string singular = leveltext::trimmedWhitespace(words->singular);
            if (!singular.empty()) return singular;
        }
        return leveltext::lowercased(
            LevelNames::presetWords(LevelNames::Preset::freelancer, level).singular);
    }
    return leveltext::lowercased(LevelNames::presetWords(preset, level).singular);
}

}  // namespace words

// The views point at string literals, so they stay valid for as long as the program runs.
std::string_view note(Rejoin::Reason reason) {
    switch (reason) {
        case Rejoin::Reason::forgotten:
            return "This Mac was forgotten on another Mac. What you do here stays here until it "
                   "rejoins.";
        case Rejoin::Reason::overtaken:
        case Rejoin::Reason::rivalLost:
            return "Your other Macs moved on without this Mac's latest work. What you do here "
                   "stays here until it rejoins.";
        case Rejoin::Reason::behind:
            return "This Mac's data differs from what it sent. Rejoin to go on syncing.";
    }
    return "";
}

std::string forgottenSentence(const std::optional<std::string>& by) {
    return "This Mac was forgotten on " + by.value_or("another Mac") +
           ". What you do here stays here until it rejoins. (quib-cli machine rejoin)";
}

std::string neededSentence(Rejoin::Reason reason, const std::optional<std::string>& forgottenBy) {
    // forgottenSentence already ends with the command, so it must return before the suffix below
    // is added. For the other reasons forgottenBy is ignored.
    if (reason == Rejoin::Reason::forgotten) return forgottenSentence(forgottenBy);
    return std::string(note(reason)) + " (quib-cli machine rejoin)";
}

std::string cameBackLabel(const Rejoin::CameBack& entry, LevelNames::Preset preset,
                          const std::map<LevelNames::Level, LevelNames::Words>& custom) {
    // An empty title counts as none, otherwise the list in result would show a gap between commas.
    if (entry.title && !entry.title->empty()) return *entry.title;
    // These strings must match what tableName gives, since cameBack fills `table` from it; a name
    // that matches none of them ends as "a record".
    if (entry.table == "company") {
        return "a " + words::levelWord(LevelNames::Level::company, preset, custom);
    }
    if (entry.table == "project") {
        return "a " + words::levelWord(LevelNames::Level::project, preset, custom);
    }
    if (entry.table == "plan_item") {
        return "a " + words::levelWord(LevelNames::Level::todo, preset, custom);
    }
    if (entry.table == "time_entry") return "an entry";
    return "a record";
}

std::string result(const Rejoin::Result& r, const LevelNames& levelNames, bool dryRun) {
    // Checked before `rejoined`, so a failure is reported whatever the other members hold.
    if (r.failure) {
        std::string reason;
        if (*r.failure == Rejoin::moved) {
            reason = "the log kept changing while Quib worked it out";
        } else {
            // Full stops at both ends are dropped because the sentence adds its own: "no folder."
            // becomes "Not rejoined: no folder. Nothing was changed."
            std::string_view text = *r.failure;
            while (!text.empty() && text.front() == '.') text.remove_prefix(1);
            while (!text.empty() && text.back() == '.') text.remove_suffix(1);
            reason = std::string(text);
        }
        return "Not rejoined: " + reason + ". Nothing was changed.";
    }
    if (!r.rejoined) return "Nothing to rejoin.";
    // Counts of zero are left out, so `parts` can be empty even after a rejoin; the sentence is
    // then just "Rejoined." or "Would rejoin."
    std::vector<std::string> parts;
    if (r.reissued >= 1)
        parts.push_back(words::counted(r.reissued, "1 change sent again", " changes sent again"));
    if (r.asked >= 1) parts.push_back(words::counted(r.asked, "1 question", " questions"));
    if (!r.cameBack.empty()) {
        parts.push_back(words::counted(static_cast<int>(r.cameBack.size()), "1 record came back",
                                       " records came back"));
    }
    std::string sentence = dryRun ? "Would rejoin" : "Rejoined";
    if (parts.empty()) {
        sentence += ".";
    } else {
        // With two changes and one question, a trial run reads "Would rejoin: 2 changes sent
        // again, 1 question." and a real one "Rejoined. 2 changes sent again, 1 question."
        sentence += dryRun ? ": " : ". ";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) sentence += ", ";
            sentence += parts[i];
        }
        sentence += ".";
    }
    // The records counted above are now named in their stored order, as in "Back: Acme, an entry."
    if (!r.cameBack.empty()) {
        sentence += " Back: ";
        for (std::size_t i = 0; i < r.cameBack.size(); ++i) {
            if (i > 0) sentence += ", ";
            sentence += cameBackLabel(r.cameBack[i], levelNames.preset, levelNames.custom);
        }
        sentence += ".";
    }
    return sentence;
}

}  // namespace quib::RejoinWords
