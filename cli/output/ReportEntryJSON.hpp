#pragma once
// Report entries written straight into a JSON stream, each the very object that the entry
// record of a report or list writes (EntryDTO::write of entryDTO), without making the record
// first: a year of entries is written with no string per member, ids and dates formatted in
// place and each member's opening (comma, indent, quoted key) laid out once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/Currency.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

class JSONDates;
class JsonCursor;

class ReportEntryJSON {
public:
    // With billing off no billing member is written; `now` marks entries the range cuts.
    ReportEntryJSON(bool billingOn, std::optional<Instant> now);

    // One entry as the next value of the stream.
    void write(JsonStream& out, JSONDates& dates, const ReportEntry& entry);

private:
    // The texts laid out for records whose members sit at `depth`.
    void layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes);
    // The shown zone of an entry's start: the last name asked about is kept.
    bool isRealZone(const std::string& name);
    // The digits of the entry's currency, read again only when the code changes, which
    // also lays out the earned object's end for that code.
    int currencyDigits(const std::string& code);
    // An amount of minor units as plain decimal text, quoted.
    static void amount(JsonCursor& out, std::int64_t minorUnits, int digits);
    // The members an entry's project decides, as later members: its company's name and id,
    // and its own name and id, written once for each project and then copied.
    struct ProjectMembers {
        Uuid projectId{};
        std::string companyName;
        Uuid companyId{};
        std::string projectName;
        std::string company;  // the company's two members
        std::string project;  // the project's two members
        // The same with the opening of the member that follows unless an optional one
        // comes between.
        std::string companyThenDuration;
        std::string projectThenRunning;
    };
    const ProjectMembers& projectMembers(const ReportEntry& entry);

    bool billingOn_;
    std::optional<Instant> now_;
    bool laidOut_ = false;
    std::size_t depth_ = 0;
    bool pretty_ = false;
    JsonStringEscapes escapes_{};
    std::vector<std::string> openings_;  // each member's, with its leading comma
    // The same in blocks of 32 bytes, for those that fit.
    std::array<std::array<char, 32>, 23> blocks_{};
    std::array<bool, 23> fits_{};
    std::vector<std::string> moneyOpenings_;
    std::string close_;           // the record's closing brace, on its line
    std::string moneyClose_;      // the earned object's
    std::string questionIndent_;  // before each id of the questions
    std::string questionsClose_;
    std::optional<int> currencyDigits_;
    std::string currencyCode_;
    std::string currencyClose_;  // the earned object's currency member and its close
    std::string earnedOpening_;  // the earned member's opening up to its amount
    std::optional<std::string> zone_;
    bool zoneIsReal_ = false;
    std::unordered_map<Uuid, ProjectMembers> projects_;
    ProjectMembers* last_ = nullptr;  // the last entry's, which the map keeps in place
};

}  // namespace quib::cli
