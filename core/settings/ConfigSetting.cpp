/*
 * Reads, describes, changes and clears one user setting kept in the UserDefaults store. The
 * setting's kind variant decides how a raw store value turns into text and how typed text turns
 * into a value to store. Reading falls back from a usable stored value to the default. Writing
 * normalises and checks the typed text, throws a ConfigError before anything is stored if it does
 * not fit, then updates the store and reads the result back. Writes and removals share two
 * follow-up steps: dropping the zone notice and refreshing the keep-awake deadline.
 */
#include "settings/ConfigSetting.hpp"

#include <charconv>
#include <system_error>

#include "model/RecordedZone.hpp"
#include "settings/FolderRefusal.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/KeepAwake.hpp"
#include "settings/LevelNames.hpp"
#include "settings/MenuBarFollow.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/SyncExclusion.hpp"
#include "settings/UserDefaults.hpp"
#include "support/NumberText.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Fallback for when the availability answer carries no reason of its own.
constexpr std::string_view notSignedReason = "this build is not signed for iCloud";

// Merges several lambdas into one visitor, so std::visit picks the lambda by the type held. A
// variant alternative that no lambda accepts stops the build, so a new kind cannot be forgotten
// here.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string trimmed(std::string_view text) {
    return leveltext::trimmedWhitespace(text);
}
std::string lowered(std::string_view text) {
    return leveltext::lowercased(trimmed(text));
}

// Tests names and order, so a setting with a third choice does not count and its "1" or "yes" is
// left alone.
bool isOnOff(const std::vector<ConfigSetting::Choice>& choices) {
    return choices.size() == 2 && choices[0].name == "on" && choices[1].name == "off";
}

// Compares exactly, so the caller must trim and lower-case first.
std::string onOffWords(const std::string& text) {
    if (text == "true" || text == "yes" || text == "1") return "on";
    if (text == "false" || text == "no" || text == "0") return "off";
    return text;
}

// "5m" → "5" for a setting in minutes, "2m" → "120" for one in seconds; anything else is
// returned as it was.
std::string durationWords(const std::string& text, ConfigSetting::Unit unit) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Nine digits at most keeps stoll from overflowing, and even 999999999 hours in seconds fits
    // 64 bits. Longer numbers, and text with no leading digit such as "-5m", go back unchanged for
    // the caller to judge.
    if (digits == 0 || digits > 9) return text;
    // What follows the digits, with blanks cut from both ends, so "5 m" and "5m" read alike.
    std::string_view rest = std::string_view(text).substr(digits);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    auto isOneOf = [&](std::initializer_list<std::string_view> words) {
        for (auto word : words) {
            if (rest == word) return true;
        }
        return false;
    };
    std::int64_t seconds = 1;
    if (isOneOf({"s", "sec", "secs", "second", "seconds"})) {
        seconds = 1;
    } else if (isOneOf({"m", "min", "mins", "minute", "minutes"})) {
        seconds = 60;
    } else if (isOneOf({"h", "hr", "hrs", "hour", "hours"})) {
        seconds = 3600;
    } else {
        // A bare "5" ends here too, since its rest is empty; it is already in the setting's own
        // unit.
        return text;
    }
    std::int64_t number = std::stoll(text.substr(0, digits));
    if (unit == ConfigSetting::Unit::seconds) return std::to_string(number * seconds);
    // Seconds typed for a setting in minutes are not rounded: "90s" stays "90s".
    if (seconds == 1) return text;
    // The factor is 60 or 3600 here, so the division is exact: "2h" gives 2 * 3600 / 60 = 120.
    return std::to_string(number * seconds / 60);
}

// Reads the store with the getter for the type the choice holds, so a choice held as an integer is
// compared as an integer and not as text.
bool choiceMatches(const ConfigSetting::Stored& stored, const UserDefaults& store,
                   const std::string& storeKey) {
    return std::visit(Overloaded{
                          [&](const std::string& s) { return store.storedString(storeKey) == s; },
                          [&](std::int64_t i) { return store.storedInt(storeKey) == i; },
                          [&](double d) { return store.storedDouble(storeKey) == d; },
                          [&](bool b) { return store.storedBool(storeKey) == b; },
                      },
                      stored);
}

// Writes the same type that choiceMatches later reads; the two must change together, or a saved
// choice would not be recognised.
PlistValue plistOf(const ConfigSetting::Stored& stored) {
    return std::visit(Overloaded{
                          [](const std::string& s) { return PlistValue::string(s); },
                          [](std::int64_t i) { return PlistValue::integer(i); },
                          [](double d) { return PlistValue::real(d); },
                          [](bool b) { return PlistValue::boolean(b); },
                      },
                      stored);
}

std::string iCloudReason(const ICloudAvailability::Answer& answer) {
    return answer.reason ? *answer.reason : std::string(notSignedReason);
}

// The zone notice belongs to the zone it was raised for: it goes with the zone's own write.
void removeZoneNotice(const ConfigSetting& setting, PlistValue::Dictionary& dictionary) {
    // Called inside the update that writes or erases the zone, so value and notice change
    // together. Erasing an absent notice does nothing.
    if (setting.storeKey == "dayTimeZone") dictionary.erase("zoneNotice");
}

// Must run after the store update, so that the refresh works from the new setting.
void refreshKeepAwake(const ConfigSetting& setting, UserDefaults& store, Instant now) {
    if (setting.key.starts_with("keep-awake.")) KeepAwake::refreshStoredDeadline(store, now);
}

// A checked value in two forms: the name shown to people, compared with storedValue, and the form
// written to the store. They can differ, as with "off" and 0.
struct NewValue {
    std::string name;
    ConfigSetting::Stored stored;
};

}  // namespace

std::string_view ConfigSetting::rawValue(Unit unit) {
    return unit == Unit::minutes ? "minutes" : "seconds";
}

// The last item is joined with "or": a, b, c gives "a, b or c".
std::string ConfigSetting::joinedAsList(const std::vector<std::string>& texts) {
    if (texts.empty()) return "";
    if (texts.size() == 1) return texts.front();
    std::string joined;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += texts[i];
    }
    return joined + " or " + texts.back();
}

// True for a value that cannot be used as well; storedValue tells whether it can.
bool ConfigSetting::isSet(const UserDefaults& store) const {
    return store.contains(storeKey);
}

// Gives none both for a missing value and for one that does not fit the kind;
// hasUnusableStoredValue separates the two cases.
std::optional<std::string> ConfigSetting::storedValue(const UserDefaults& store) const {
    return std::visit(
        Overloaded{
            [&](const std::vector<Choice>& choices) -> std::optional<std::string> {
                // The first match in table order wins, so of two choices with the same stored
                // value the earlier name is reported.
                for (const auto& choice : choices) {
                    if (choiceMatches(choice.stored, store, storeKey)) return choice.name;
                }
                return std::nullopt;
            },
            [&](Text text) -> std::optional<std::string> {
                auto stored = store.storedString(storeKey);
                switch (text) {
                    case Text::free:
                        return stored;
                    case Text::levelWord:
                        return LevelNames::storedWord(stored);
                    case Text::folder:
                        // An empty string is a real answer meaning no folder. Whether the folder
                        // still exists is not checked here, only when it is set.
                        if (stored && (stored->empty() || stored->starts_with('/'))) return stored;
                        return std::nullopt;
                }
                return std::nullopt;
            },
            [&](const Number& number) -> std::optional<std::string> {
                auto stored = store.storedInt(storeKey);
                if (!stored) return std::nullopt;
                // Tested before the range, because 0 may lie below the lowest number. Without an
                // off state, 0 is judged like other numbers.
                if (number.off && *stored == 0) return std::string("off");
                if (*stored >= number.lowest && *stored <= number.highest) {
                    return std::to_string(*stored);
                }
                return std::nullopt;
            },
            [&](Follow) -> std::optional<std::string> {
                auto stored = store.storedString(storeKey);
                auto follow = MenuBarFollow::fromRawValue(stored);
                // A result of newest from text other than "newest" is a fallback, not a choice, so
                // it counts as unusable. A missing value ends here too.
                if (follow.kind == MenuBarFollow::Case::newest && stored != "newest") {
                    return std::nullopt;
                }
                return follow.rawValue();
            },
            [&](TimeZone) -> std::optional<std::string> {
                auto stored = store.storedString(storeKey);
                if (stored && RecordedZone::isReal(*stored)) return stored;
                return std::nullopt;
            },
        },
        kind);
}

bool ConfigSetting::hasUnusableStoredValue(const UserDefaults& store) const {
    return isSet(store) && !storedValue(store);
}

// A default computed from the store takes precedence over the fixed one, so it can change as other
// settings change.
std::string ConfigSetting::effectiveDefault(const UserDefaults& store) const {
    return defaultIn ? defaultIn(store) : defaultValue;
}

// An unusable stored value is passed over silently in favour of the default.
std::string ConfigSetting::value(const UserDefaults& store) const {
    if (auto stored = storedValue(store)) return *stored;
    return effectiveDefault(store);
}

// None means the kind has no short list to show; takes describes those in words. The company entry
// is a pattern, not text to type literally.
std::optional<std::vector<std::string>> ConfigSetting::allowedValues() const {
    if (const auto* choices = std::get_if<std::vector<Choice>>(&kind)) {
        std::vector<std::string> names;
        for (const auto& choice : *choices) names.push_back(choice.name);
        return names;
    }
    if (std::holds_alternative<Follow>(kind)) {
        return std::vector<std::string>{"newest", "oldest", "company:<id>"};
    }
    return std::nullopt;
}

std::string ConfigSetting::takes() const {
    return std::visit(Overloaded{
                          [&](const std::vector<Choice>& choices) -> std::string {
                              std::vector<std::string> names;
                              for (const auto& choice : choices) names.push_back(choice.name);
                              // Without a unit, numbers and words need no separate treatment.
                              if (!unit) return joinedAsList(names);
                              std::vector<std::string> numbers;
                              std::vector<std::string> parts;
                              for (const auto& name : names) {
                                  if (parseWholeNumber(name)) {
                                      numbers.push_back(name);
                                  } else {
                                      parts.push_back(name);
                                  }
                              }
                              // Numbers are grouped in front so the unit is said once: 5, 10 and
                              // off in minutes give "5 or 10 minutes, or off".
                              if (!numbers.empty()) {
                                  parts.insert(parts.begin(), joinedAsList(numbers) + " " +
                                                                  std::string(rawValue(*unit)));
                              }
                              std::string joined;
                              for (std::size_t i = 0; i < parts.size(); ++i) {
                                  if (i > 0) joined += ", or ";
                                  joined += parts[i];
                              }
                              return joined;
                          },
                          [&](Text text) -> std::string {
                              switch (text) {
                                  case Text::free:
                                      return "any text";
                                  case Text::levelWord:
                                      return "one line of at most 24 characters";
                                  case Text::folder:
                                      return "the absolute path of a folder, or \"\" for none";
                              }
                              return "";
                          },
                          [&](const Number& number) -> std::string {
                              std::string range = std::to_string(number.lowest) + " to " +
                                                  std::to_string(number.highest);
                              if (unit) range += " " + std::string(rawValue(*unit));
                              // With an off state this reads like "off, or 1 to 60 minutes".
                              return number.off ? "off, or " + range : range;
                          },
                          [&](Follow) -> std::string { return joinedAsList(*allowedValues()); },
                          [&](TimeZone) -> std::string {
                              return "local, or a time zone name such as Europe/London";
                          },
                      },
                      kind);
}

// Each branch fills next or throws, and the store is written only after all checks pass, so a
// refused value leaves it as it was. Returns the value now in effect, which may be spelled
// differently from what was typed.
std::string ConfigSetting::set(std::string_view typed, UserDefaults& store, Instant now,
                               const Environment& environment) const {
    // Kept as typed for error messages, since the branches below work on altered copies.
    const std::string typedText(typed);
    NewValue next;

    if (const auto* choices = std::get_if<std::vector<Choice>>(&kind)) {
        // Lower-casing comes first because the word and duration steps compare against lower-case
        // text.
        std::string text = lowered(typed);
        if (isOnOff(*choices)) text = onOffWords(text);
        if (unit) text = durationWords(text, *unit);
        const Choice* found = nullptr;
        for (const auto& choice : *choices) {
            if (choice.name == text) {
                found = &choice;
                break;
            }
        }
        if (!found) throw ConfigError::invalidValue(key, typedText, *allowedValues());
        // Checked before the comparison with the stored value, so choosing icloud again is also
        // refused while iCloud is unavailable.
        if (storeKey == "syncPath" && found->name == "icloud") {
            auto answer = ICloudAvailability::answer(std::nullopt, environment);
            if (!answer.available) throw ConfigError::iCloudUnavailable(key, iCloudReason(answer));
        }
        next = {found->name, found->stored};
    } else if (const auto* textKind = std::get_if<Text>(&kind)) {
        switch (*textKind) {
            case Text::free:
                // Free text keeps its case and its outer spaces.
                next = {typedText, typedText};
                break;
            case Text::levelWord: {
                std::string word = trimmed(typed);
                if (leveltext::firstControlCharacter(word)) throw ConfigError::notOneLine(key);
                // If capping changes the word, it was over the limit; it is refused rather than
                // cut short.
                if (LevelNames::capped(word) != word)
                    throw ConfigError::tooLong(key, levelWordLimit);
                next = {word, word};
                break;
            }
            case Text::folder: {
                std::string path = trimmed(typed);
                if (path.empty()) {
                    // Stores an empty string instead of removing the key, so the setting still
                    // counts as set.
                    next = {"", std::string()};
                    break;
                }
                // Expanded before the absolute-path test, so a path typed with a tilde can pass
                // it.
                path = expandTilde(path, environment);
                if (!path.starts_with('/')) {
                    throw ConfigError::notAFolder(key, typedText, "it is not an absolute path");
                }
                std::error_code error;
                // The error_code form reports failure through the status instead of throwing. It
                // follows symbolic links, so a link to a folder passes.
                auto status = fs::status(path, error);
                if (!fs::exists(status)) {
                    throw ConfigError::notAFolder(key, typedText, "nothing is there");
                }
                if (!fs::is_directory(status)) {
                    throw ConfigError::notAFolder(key, typedText, "it is a file, not a folder");
                }
                // Tidies the text without looking at the disk, so "/a/b/../c/" becomes "/a/c/" and
                // then "/a/c" below. The length test there keeps "/" itself intact.
                std::string standard = fs::path(path).lexically_normal().string();
                while (standard.size() > 1 && standard.back() == '/') standard.pop_back();
                auto home = homeFolder(environment);
                // The refusal is judged on the tidied path, the same one that gets stored. An
                // unknown home is passed as an empty path.
                if (auto refusal =
                        refusedFolderReason(fs::path(standard), home ? *home : fs::path())) {
                    throw ConfigError::unsupportedFolder(key, typedText, *refusal);
                }
                next = {standard, standard};
                break;
            }
        }
    } else if (const auto* number = std::get_if<Number>(&kind)) {
        std::string text = lowered(typed);
        if (number->off && text == "off") {
            // Off is stored as 0, which storedValue turns back into "off".
            next = {"off", std::int64_t{0}};
        } else {
            if (unit) text = durationWords(text, *unit);
            auto parsed = parseWholeNumber(text);
            // The range applies after unit conversion, so "2h" for a setting in minutes is checked
            // as 120.
            if (!parsed || *parsed < number->lowest || *parsed > number->highest) {
                throw ConfigError::outOfRange(key, typedText, takes());
            }
            next = {std::to_string(*parsed), *parsed};
        }
    } else if (std::holds_alternative<Follow>(kind)) {
        std::string text = lowered(typed);
        // The prefix matches in any case, but the id keeps its own: "Company: AbC" becomes
        // "company:AbC". The 8 is the length of "company:".
        if (text.starts_with("company:")) {
            std::string original = trimmed(typed);
            text = "company:" + trimmed(std::string_view(original).substr(8));
        }
        auto follow = MenuBarFollow::fromRawValue(text);
        if (follow.kind == MenuBarFollow::Case::newest && text != "newest") {
            throw ConfigError::invalidValue(key, typedText, *allowedValues());
        }
        next = {follow.rawValue(), follow.rawValue()};
    } else {
        // A time zone.
        if (lowered(typed) == "local") {
            // Local is the absence of a stored zone, so the key is removed rather than written.
            // With nothing stored, the store is not touched.
            if (isSet(store)) unset(store, now);
            return defaultValue;
        }
        std::string name = trimmed(typed);
        auto canonical = RecordedZone::canonical(name);
        if (!canonical) {
            throw ConfigError::unknownZone(key, typedText, RecordedZone::nearest(name, 5));
        }
        // Stores the canonical name, not the typed spelling.
        next = {*canonical, *canonical};
    }

    // Compares with the stored value, not the effective one, so choosing the default explicitly
    // still writes it. A repeat of the stored value stops here: no write, the zone notice stays,
    // and the sync checks below are skipped.
    if (storedValue(store) == next.name) return next.name;

    // Only turning a sync on can be refused; switching it off passes straight through.
    if (next.name == "on" && storeKey == "iCloudSyncEnabled") {
        if (auto refusal = SyncExclusion::rowSyncRefusal(store)) {
            throw ConfigError::syncExclusive(key, *refusal);
        }
    }
    if (next.name == "on" && storeKey == "actionSyncEnabled") {
        if (auto refusal = SyncExclusion::logSyncRefusal(store)) {
            throw ConfigError::syncExclusive(key, *refusal);
        }
        // With iCloud as the configured path, this sync can be turned on only while iCloud is
        // available.
        if (SyncConfig::stored(store).path == SyncConfig::Path::icloud) {
            auto answer = ICloudAvailability::answer(std::nullopt, environment);
            if (!answer.available) throw ConfigError::iCloudUnavailable(key, iCloudReason(answer));
        }
    }

    PlistValue value = plistOf(next.stored);
    store.update([&](PlistValue::Dictionary& dictionary) {
        dictionary.insert_or_assign(storeKey, value);
        removeZoneNotice(*this, dictionary);
    });
    refreshKeepAwake(*this, store, now);
    // Read back so the caller sees what the store now yields; if that is not usable, the default
    // in effect is returned.
    if (auto back = storedValue(store)) return *back;
    return effectiveDefault(store);
}

// Gives the error instead of throwing it. unset does not call this, so a caller that wants the
// check must ask first. It refuses only when sync is on by the folder path, no absolute folder is
// stored and iCloud is unavailable.
std::optional<ConfigError> ConfigSetting::unsetRefusal(const UserDefaults& store,
                                                       const Environment& environment) const {
    if (storeKey != "syncPath" || !store.contains("syncPath")) return std::nullopt;
    auto config = SyncConfig::stored(store);
    if (!config.enabled || config.path != SyncConfig::Path::folder) return std::nullopt;
    auto folder = store.storedString("syncFolder");
    if (folder && folder->starts_with('/')) return std::nullopt;
    auto answer = ICloudAvailability::answer(std::nullopt, environment);
    if (answer.available) return std::nullopt;
    return ConfigError::iCloudUnavailable(key, iCloudReason(answer));
}

// Removes the key without any check, after which value gives the default. It is harmless when
// nothing is stored, and set uses it for the "local" zone.
void ConfigSetting::unset(UserDefaults& store, Instant now) const {
    store.update([&](PlistValue::Dictionary& dictionary) {
        dictionary.erase(storeKey);
        removeZoneNotice(*this, dictionary);
    });
    refreshKeepAwake(*this, store, now);
}

}  // namespace quib
