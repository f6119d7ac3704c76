#pragma once
// Why a setting was not set or unset. It carries reasons and sentences but no wording of
// its own: the caller words each case for people.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct ConfigError : std::exception {
    enum class Case {
        unknownKey,
        invalidValue,
        tooLong,
        notOneLine,
        unknownZone,
        outOfRange,
        notAFolder,
        unsupportedFolder,
        iCloudUnavailable,
        syncExclusive,
    };

    Case kind = Case::unknownKey;
    // The setting's dotted key; for unknownKey the name that was typed.
    std::string key;
    // The text as the caller passed it, untrimmed (invalidValue, unknownZone, outOfRange,
    // notAFolder, unsupportedFolder).
    std::string typed;
    // The allowed texts (invalidValue) or the zone names near the typed one (unknownZone).
    std::vector<std::string> values;
    // The length limit (tooLong).
    std::int64_t limit = 0;
    // The takes phrase (outOfRange), the reason (notAFolder, unsupportedFolder,
    // iCloudUnavailable) or the sentence (syncExclusive).
    std::string reason;

    static ConfigError unknownKey(std::string name);
    static ConfigError invalidValue(std::string key, std::string typed,
                                    std::vector<std::string> allowed);
    static ConfigError tooLong(std::string key, std::int64_t limit);
    static ConfigError notOneLine(std::string key);
    static ConfigError unknownZone(std::string key, std::string typed,
                                   std::vector<std::string> near);
    static ConfigError outOfRange(std::string key, std::string typed, std::string takes);
    static ConfigError notAFolder(std::string key, std::string typed, std::string reason);
    static ConfigError unsupportedFolder(std::string key, std::string typed, std::string reason);
    static ConfigError iCloudUnavailable(std::string key, std::string reason);
    static ConfigError syncExclusive(std::string key, std::string sentence);

    // "iCloud cannot be used: " + reason + "."
    static std::string iCloudSentence(std::string_view reason);

    // The key, for logs; people see the caller's wording.
    const char* what() const noexcept override { return key.c_str(); }

    friend bool operator==(const ConfigError& a, const ConfigError& b) {
        return a.kind == b.kind && a.key == b.key && a.typed == b.typed && a.values == b.values &&
               a.limit == b.limit && a.reason == b.reason;
    }
};

}  // namespace quib
