#pragma once
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class UserDefaults;
struct LevelNames;

// Errors whose sentences name levels, worded with the user's level words.
class LevelLabelledError {
public:
    virtual ~LevelLabelledError() = default;
    virtual std::string message(const LevelNames& names) const = 0;
};

// A word the command line accepts in place of one of its own level words.
struct CLIAlias {
    std::string alias;      // "client" or "--client"
    std::string canonical;  // "company" or "--company"

    friend bool operator==(const CLIAlias&, const CLIAlias&) = default;
};

// The user's words for the three levels: a preset, or custom words per level.
struct LevelNames {
    enum class Level { company, project, todo };
    enum class Preset { freelancer, creator, personal, custom };

    struct Words {
        std::string singular;
        std::string plural;
        friend bool operator==(const Words&, const Words&) = default;
    };

    static constexpr int maxLength = 24;
    static constexpr const char* presetKey = "levelNamesPreset";

    Preset preset = Preset::freelancer;
    // Words kept for levels even while another preset is chosen, so they come back.
    std::map<Level, Words> custom;

    friend bool operator==(const LevelNames&, const LevelNames&) = default;

    // The default everywhere nothing is stored.
    static LevelNames freelancer() { return {}; }

    static const std::vector<Level>& allLevels();
    static const std::vector<Preset>& allPresets();
    static std::string_view rawValue(Level level);
    static std::string_view rawValue(Preset preset);
    static std::optional<Level> levelNamed(std::string_view raw);
    static std::optional<Preset> presetNamed(std::string_view raw);
    static std::string_view title(Preset preset);
    static Words presetWords(Preset preset, Level level);

    // Reading never fails: what is missing or unusable falls back.
    static LevelNames read(const UserDefaults& store);
    // Writes only the keys whose stored value differs.
    void write(UserDefaults& store) const;

    static std::string storeKey(Level level, bool plural);
    // The usable word from what a store holds under a word key: a text (nothing when the
    // stored object is not a text), trimmed, refused when it holds a control character or
    // a line or paragraph separator, then capped.
    static std::optional<std::string> storedWord(const std::optional<std::string>& stored);
    // The first maxLength user-perceived characters.
    static std::string capped(std::string_view text);

    std::optional<Words> customWords(Level level) const;
    Words words(Level level) const;
    std::string singular(Level level) const { return words(level).singular; }
    std::string plural(Level level) const { return words(level).plural; }
    std::string count(std::int64_t n, Level level) const;
    std::string inSentence(Level level, bool plural) const;
    std::string sectionLabel(Level level, bool plural) const;
    std::string newRowName(Level level) const;
    // "No To-do", in the user's own word for a to-do: what lists, reports and questions show
    // for time on no to-do.
    std::string noToDoText() const;
    std::string summary() const;
    bool isHalfFilled(Level level) const;
    std::vector<std::vector<Level>> sharedSingulars() const;

    std::string message(const std::exception& error) const;

    // --- command-line aliases ---
    static const std::vector<std::string>& cliCommands();
    static const std::vector<std::string>& cliFlags();
    static const std::vector<std::string>& cliSwitches();
    static std::optional<std::string> cliSlug(std::string_view word);

    std::vector<CLIAlias> cliAliases() const;
    // Arguments without the program's name; the result has as many arguments as the input.
    std::vector<std::string> rewritingCLIArguments(const std::vector<std::string>& args) const;
    std::optional<std::string> cliAliasSummary() const;
    std::string cliSettingsNote() const;
};

// Unicode helpers shared by the level words and the command-line slugs.
namespace leveltext {
std::string trimmedWhitespace(std::string_view text);
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string> splitAtWhitespace(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);
// The first character of category Cc, Zl or Zp, as a code point.
std::optional<char32_t> firstControlCharacter(std::string_view text);
}  // namespace leveltext

}  // namespace quib
