/*
 * Checks the words an app shows for its three levels, from the chosen preset through custom words
 * to the text in sentences, counts and labels. The later tests follow those words into and out of
 * a UserDefaults store, where reading is lenient and writing touches only the keys that differ.
 * In-memory stores keep the tests apart from real settings. The last tests cover errors that
 * phrase themselves with the current names, and the raw strings used as keys.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

using Level = LevelNames::Level;
using Preset = LevelNames::Preset;
using Words = LevelNames::Words;

LevelNames custom(std::map<Level, Words> words) {
    return LevelNames{Preset::custom, std::move(words)};
}

TEST(LevelNames, WordsForSentencesCountsAndLabels) {
    const LevelNames freelancer = LevelNames::freelancer();
    // Only a count of exactly 1 takes the singular; 0, 3 and -1 all take the plural.
    EXPECT_EQ(freelancer.count(1, Level::company), "1 Company");
    EXPECT_EQ(freelancer.count(3, Level::todo), "3 To-dos");
    EXPECT_EQ(freelancer.count(0, Level::project), "0 Projects");
    EXPECT_EQ(freelancer.count(-1, Level::project), "-1 Projects");
    // The flag asks for the plural. Words from a preset are lowercased inside a sentence, while a
    // custom word such as "Client" below keeps the capital its user gave it.
    EXPECT_EQ(freelancer.inSentence(Level::todo, true), "to-dos");
    EXPECT_EQ(freelancer.sectionLabel(Level::company, true), "COMPANIES");
    EXPECT_EQ(freelancer.newRowName(Level::project), "New Project");
    EXPECT_EQ(freelancer.summary(), "Company › Project › To-do");

    const LevelNames creator{Preset::creator, {}};
    EXPECT_EQ(creator.inSentence(Level::company, false), "channel");
    EXPECT_EQ(creator.summary(), "Channel › Video › Task");

    const LevelNames client = custom({{Level::company, {"  Client  ", "Clients"}}});
    // Blanks around a custom word are trimmed before it is used, so "  Client  " reads as "Client"
    // in every form checked below.
    EXPECT_EQ(client.words(Level::company), (Words{"Client", "Clients"}));
    EXPECT_EQ(client.inSentence(Level::company, false), "Client");
    EXPECT_EQ(client.count(1, Level::company), "1 Client");
    EXPECT_EQ(client.sectionLabel(Level::company, false), "CLIENT");
    // A level without words of its own keeps the default words.
    EXPECT_EQ(client.inSentence(Level::project, false), "project");
}

TEST(LevelNames, HalfFilledLevelsKeepTheirDefaultNames) {
    // A plural of blanks counts as empty, and a level needs both words before its custom names
    // apply.
    const std::map<Level, Words> half{{Level::company, {"Client", "  "}}};
    const LevelNames underCustom{Preset::custom, half};
    EXPECT_EQ(underCustom.customWords(Level::company), std::nullopt);
    EXPECT_EQ(underCustom.words(Level::company), (Words{"Company", "Companies"}));
    EXPECT_EQ(underCustom.inSentence(Level::company, false), "company");
    EXPECT_TRUE(underCustom.isHalfFilled(Level::company));
    // A level with neither word is simply unset, not half filled.
    EXPECT_FALSE(underCustom.isHalfFilled(Level::project));

    const LevelNames underCreator{Preset::creator, half};
    // The fallback is the chosen preset's word, here "Channel", and not always "Company". The
    // half-filled state is still reported although another preset is in use.
    EXPECT_EQ(underCreator.words(Level::company), (Words{"Channel", "Channels"}));
    EXPECT_TRUE(underCreator.isHalfFilled(Level::company));
}

TEST(LevelNames, SharedSingulars) {
    using Groups = std::vector<std::vector<Level>>;
    // Singulars are compared without regard to letter case, so "Job" and "job" fall into one
    // group. "Task" stands alone and is left out, because a group needs at least two levels.
    EXPECT_EQ(custom({{Level::company, {"Job", "Jobs"}},
                      {Level::project, {"job", "jobs"}},
                      {Level::todo, {"Task", "Tasks"}}})
                  .sharedSingulars(),
              (Groups{{Level::company, Level::project}}));
    EXPECT_EQ(LevelNames::freelancer().sharedSingulars(), Groups{});
    EXPECT_EQ(custom({{Level::company, {"Channel", "Channels"}},
                      {Level::project, {"Video", "Videos"}},
                      {Level::todo, {"video", "videos"}}})
                  .sharedSingulars(),
              (Groups{{Level::project, Level::todo}}));
}

TEST(LevelNames, StoredWords) {
    const std::string thirty(30, 'x');
    // Trimming comes before the check for forbidden characters: the newline ending "  Client\n" is
    // dropped, but one inside "Cli\nent" rejects the word, as do a tab and U+2028. An empty string
    // stays empty and is not the same as nullopt. Thirty letters are cut to 24.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"  Client\n", "Client"},
        {thirty, std::string(24, 'x')},
        {"Cl\tient", std::nullopt},
        {"Cli\nent", std::nullopt},
        {"Cli\u2028ent", std::nullopt},
        {"", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LevelNames::storedWord(cases[i].first), cases[i].second) << i;
    }
    // Characters as the user sees them: a flag is two code points but one character.
    std::string flags;
    // Twenty-five flags are 50 code points and 200 bytes in UTF-8. The cap must still keep 24
    // whole flags; counting code points would leave only 12.
    for (int i = 0; i < 25; ++i) flags += "\U0001F1E9\U0001F1EA";
    std::string cut;
    for (int i = 0; i < 24; ++i) cut += "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(LevelNames::capped(flags), cut);
    EXPECT_EQ(LevelNames::capped("short"), "short");
}

TEST(LevelNames, ReadsTheStoreLeniently) {
    UserDefaults store = UserDefaults::inMemory();
    // An empty store reads as the freelancer preset.
    EXPECT_EQ(LevelNames::read(store), LevelNames::freelancer());

    store.setString("levelNamesPreset", "Creator");
    // Preset names match exactly, so "Creator" with a capital is unknown and falls back to
    // freelancer.
    EXPECT_EQ(LevelNames::read(store).preset, Preset::freelancer);

    store.setString("levelNamesPreset", "custom");
    store.setString("levelName.company.singular", "  Client  ");
    store.setString("levelName.company.plural", "Clients");
    store.setString("levelName.project.singular", "Jo\tb");
    store.setString("levelName.project.plural", "Jobs\n");
    store.setInt("levelName.todo.singular", 3);
    const LevelNames names = LevelNames::read(store);
    EXPECT_EQ(names.preset, Preset::custom);
    EXPECT_EQ(names.custom.at(Level::company), (Words{"Client", "Clients"}));
    // The tab inside "Jo\tb" rejects the singular, which becomes empty, while "Jobs\n" is trimmed
    // and kept. The level therefore survives half filled.
    EXPECT_EQ(names.custom.at(Level::project), (Words{"", "Jobs"}));
    // A number is not a word. With no usable singular or plural the level gets no entry at all.
    EXPECT_EQ(names.custom.count(Level::todo), 0u);
}

TEST(LevelNames, WritesOnlyWhatDiffers) {
    UserDefaults empty = UserDefaults::inMemory();
    LevelNames::freelancer().write(empty);
    // Default names leave no keys behind, so an untouched store stays empty.
    EXPECT_TRUE(empty.dictionaryRepresentation().empty());

    UserDefaults store = UserDefaults::inMemory();
    store.setString("levelNamesPreset", "custom");
    store.setString("levelName.company.singular", "Client");
    store.setString("levelName.company.plural", "Clients");
    store.setString("levelName.project.singular", "Job");
    store.setString("levelName.project.plural", "Jobs");
    store.setString("other", "kept");
    const LevelNames names =
        custom({{Level::company, {"Client", "Clients"}}, {Level::todo, {"Task", ""}}});
    names.write(store);
    // Words no longer in the names have their keys removed; otherwise the next read would bring
    // "Job" back.
    EXPECT_FALSE(store.contains("levelName.project.singular"));
    EXPECT_FALSE(store.contains("levelName.project.plural"));
    EXPECT_EQ(store.storedString("levelName.todo.singular"), "Task");
    // An empty word is written as no key, not as an empty string.
    EXPECT_FALSE(store.contains("levelName.todo.plural"));
    EXPECT_EQ(store.storedString("levelName.company.singular"), "Client");
    EXPECT_EQ(store.storedString("other"), "kept");
    EXPECT_EQ(LevelNames::read(store), names);

    // The same word with its accent encoded another way is left as it is.
    store.setString("levelName.company.singular", "Cafe\u0301");
    // The composed "Café" equals the stored decomposed form under Unicode equivalence, so the
    // write sees no difference and keeps the stored bytes.
    custom({{Level::company, {"Caf\u00E9", "Clients"}}, {Level::todo, {"Task", ""}}}).write(store);
    EXPECT_EQ(store.storedString("levelName.company.singular"), "Cafe\u0301");

    // A preset stored as another kind is replaced by its text.
    store.setInt("levelNamesPreset", 1);
    LevelNames{Preset::creator, names.custom}.write(store);
    EXPECT_EQ(store.storedString("levelNamesPreset"), "creator");
}

// Carries two texts: what() gives "plain", while message() builds a sentence from the names it is
// handed. The second base marks an error whose wording depends on the level names.
struct Labelled : std::runtime_error, LevelLabelledError {
    Labelled() : std::runtime_error("plain") {}
    std::string message(const LevelNames& names) const override {
        return "No " + names.inSentence(Level::project, false) + " here.";
    }
};

TEST(LevelNames, MessagesOfErrors) {
    const LevelNames creator{Preset::creator, {}};
    // The text comes from message() with the creator's word "video", not from what().
    EXPECT_EQ(creator.message(Labelled()), "No video here.");
    // An error without the LevelLabelledError base falls back to its what() text.
    EXPECT_EQ(creator.message(std::runtime_error("Something broke.")), "Something broke.");
}

TEST(LevelNames, RawValuesAndKeys) {
    // These strings are keys and values in the user's settings. Changing one would orphan words
    // already stored under it.
    EXPECT_EQ(LevelNames::storeKey(Level::todo, true), "levelName.todo.plural");
    EXPECT_EQ(LevelNames::storeKey(Level::company, false), "levelName.company.singular");
    EXPECT_EQ(LevelNames::presetNamed("personal"), Preset::personal);
    EXPECT_EQ(LevelNames::presetNamed("Personal"), std::nullopt);
    EXPECT_EQ(LevelNames::levelNamed("todo"), Level::todo);
    EXPECT_EQ(LevelNames::levelNamed("to-do"), std::nullopt);
    EXPECT_EQ(LevelNames::title(Preset::custom), "Custom");
}

}  // namespace
}  // namespace quib
