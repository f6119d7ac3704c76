#pragma once
// A crash log cut down to the fields a problem report may carry, and blanked of the user's
// home folder, names and this machine's names ("~", "USER", "MAC") in every text value and
// in every key that is not a known field name.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crash/CrashLog.hpp"
#include "platform/Environment.hpp"
#include "platform/HostFacts.hpp"
#include "support/Json.hpp"

namespace quib {

class CrashRedaction {
public:
    struct Name {
        std::string name;
        std::string replacement;
        friend bool operator==(const Name&, const Name&) = default;
    };
    using FieldSet = std::set<std::string, std::less<>>;
    // The blanked form of each distinct text met so far: the tries of one report blank the
    // same texts again and again.
    using Cache = std::unordered_map<std::string, std::string>;

    static constexpr std::size_t shortestName = 3;

    static const FieldSet& headerFields();
    static const FieldSet& bodyFields();
    static const FieldSet& terminationFields();
    static const FieldSet& threadFields();
    static const FieldSet& frameFields();
    static const FieldSet& imageFields();
    static const FieldSet& bundleInfoFields();
    static const FieldSet& exceptionFields();

    CrashRedaction(std::string home, std::vector<Name> names);
    // This user on this machine: the login and full names as "USER", the computer name, the
    // local host name and that name with ".local" as "MAC", the home folder as "~".
    static CrashRedaction system(const Environment& environment, const HostFacts& facts);

    const std::string& home() const { return home_; }
    const std::vector<Name>& names() const { return names_; }
    // Each change builds the rules again at once.
    void setHome(std::string home);
    void setNames(std::vector<Name> names);

    // The allowlist alone: names are not blanked yet.
    Json header(const CrashLog& log) const;
    Json body(const CrashLog& log, bool otherThreads, bool images,
              std::optional<std::size_t> frameLimit) const;

    // The blanked header on one line, a line feed and the blanked body pretty-printed, keys
    // sorted and "/" unescaped; none when either cannot be written as JSON.
    std::optional<std::string> text(const CrashLog& log, bool otherThreads, bool images,
                                    std::optional<std::size_t> frameLimit,
                                    Cache* cache = nullptr) const;

    std::string replacingNames(std::string_view text) const;

    std::size_t ruleCount() const { return rules_.size(); }

    struct Rule;

private:
    void buildRules();
    std::string blankedText(const std::string& text, Cache* cache) const;
    Json blanked(const Json& value, Cache* cache) const;

    std::string home_;
    std::vector<Name> names_;
    std::vector<std::shared_ptr<const Rule>> rules_;
};

}  // namespace quib
