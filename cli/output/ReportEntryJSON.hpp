#pragma once
// Report entries written straight into a JSON stream, each the very object that the entry
// record of a report or list writes (EntryDTO::write of entryDTO), without making the record
// first: a year of entries is written with no string per member, ids and dates formatted in
// place and each member's opening (comma, indent, quoted key) laid out once.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/Currency.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

class JSONDates;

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
    // The entry's currency with its digits, made again only when the code changes.
    const Currency& currency(const std::string& code);

    bool billingOn_;
    std::optional<Instant> now_;
    bool laidOut_ = false;
    std::size_t depth_ = 0;
    bool pretty_ = false;
    JsonStringEscapes escapes_{};
    std::vector<std::string> openings_;  // each member's, with its leading comma
    // The same in blocks of 32 bytes, for those that fit.
    std::vector<std::optional<std::array<char, 32>>> blocks_;
    std::vector<std::string> moneyOpenings_;
    std::string close_;           // the record's closing brace, on its line
    std::string moneyClose_;      // the earned object's
    std::string questionIndent_;  // before each id of the questions
    std::string questionsClose_;
    std::optional<Currency> currency_;
    std::string currencyCode_;
    std::optional<std::string> zone_;
    bool zoneIsReal_ = false;
};

}  // namespace quib::cli
