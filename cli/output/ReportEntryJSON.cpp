#include "cli/output/ReportEntryJSON.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JsonCursor.hpp"
#include "cli/output/Table.hpp"
#include "model/BillingType.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"
#include "model/RecordedZone.hpp"
#include "support/Json.hpp"

namespace quib::cli {

namespace {

// The members an entry can have, in the byte order of their keys.
enum Member : std::size_t {
    kAgent,
    kArchived,
    kBilled,
    kBilledSeconds,
    kBillingType,
    kCompany,
    kCompanyId,
    kCopiedFromId,
    kDuration,
    kEarned,
    kEndedAt,
    kId,
    kNote,
    kPartial,
    kProject,
    kProjectId,
    kQuestions,
    kRunning,
    kSeconds,
    kStartZone,
    kStartedAt,
    kTodo,
    kTodoId,
};
constexpr std::array<std::string_view, 23> kMemberKeys{
    "agent",     "archived",     "billed",    "billedSeconds", "billingType", "company",
    "companyId", "copiedFromId", "duration",  "earned",        "endedAt",     "id",
    "note",      "partial",      "project",   "projectId",     "questions",   "running",
    "seconds",   "startZone",    "startedAt", "todo",          "todoId"};
enum MoneyMember : std::size_t { kAmount, kAmountMinor, kCurrency };
constexpr std::array<std::string_view, 3> kMoneyKeys{"amount", "amountMinor", "currency"};

}  // namespace

ReportEntryJSON::ReportEntryJSON(bool billingOn, std::optional<Instant> now)
    : billingOn_(billingOn), now_(now) {}

void ReportEntryJSON::layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes) {
    openings_ = jsonOpenings(kMemberKeys, depth, pretty);
    blocks_.clear();
    for (const std::string& opening : openings_) {
        std::optional<std::array<char, 32>> block;
        if (opening.size() <= 32) {
            block.emplace();
            block->fill(' ');
            std::memcpy(block->data(), opening.data(), opening.size());
        }
        blocks_.push_back(block);
    }
    moneyOpenings_ = jsonOpenings(kMoneyKeys, depth + 1, pretty);
    close_ = jsonIndent(depth - 1, pretty) + "}";
    moneyClose_ = jsonIndent(depth, pretty) + "}";
    questionIndent_ = jsonIndent(depth + 1, pretty);
    questionsClose_ = jsonIndent(depth, pretty) + "]";
    depth_ = depth;
    pretty_ = pretty;
    escapes_ = escapes;
    laidOut_ = true;
}

bool ReportEntryJSON::isRealZone(const std::string& name) {
    if (zone_ != name) {
        zone_ = name;
        zoneIsReal_ = RecordedZone::isReal(name);
    }
    return zoneIsReal_;
}

const Currency& ReportEntryJSON::currency(const std::string& code) {
    // The record's amount takes the digits of the code upper-cased, as its money does.
    if (!currency_ || currencyCode_ != code) {
        currency_.emplace(code);
        currencyCode_ = code;
    }
    return *currency_;
}

void ReportEntryJSON::write(JsonStream& stream, JSONDates& dates, const ReportEntry& entry) {
    // The record's members sit one deeper than the value the stream is at.
    const std::size_t depth = stream.depth() + 1;
    if (!laidOut_ || depth != depth_ || stream.isPretty() != pretty_ ||
        stream.escapes().slashes != escapes_.slashes ||
        stream.escapes().htmlSafe != escapes_.htmlSafe) {
        layOut(depth, stream.isPretty(), stream.escapes());
    }
    JsonCursor out(stream.rawValue(), escapes_);
    out.put('{');
    bool first = true;
    const auto key = [&](std::size_t member) {
        if (first) {
            out.put(std::string_view(openings_[member]).substr(1));
            first = false;
        } else if (blocks_[member]) {
            out.opening(*blocks_[member], openings_[member].size());
        } else {
            out.put(openings_[member]);
        }
    };

    if (entry.agent) key(kAgent), out.string(*entry.agent);
    if (entry.isArchived) key(kArchived), out.boolean(true);
    if (billingOn_ && entry.billedSeconds) {
        const std::int64_t billed = flooredInt(*entry.billedSeconds);
        key(kBilled), out.clock(billed);
        key(kBilledSeconds), out.integer(billed);
    }
    if (billingOn_) key(kBillingType), out.plain(rawName(entry.billingType));
    key(kCompany), out.string(entry.companyName);
    key(kCompanyId), out.id(entry.companyId);
    if (entry.copiedFromId) key(kCopiedFromId), out.id(*entry.copiedFromId);
    const std::int64_t seconds = flooredInt(entry.seconds);
    key(kDuration), out.clock(seconds);
    if (billingOn_ && usesHourlyRate(entry.billingType)) {
        const std::string& code = entry.currency.code();
        key(kEarned);
        out.put('{');
        out.put(std::string_view(moneyOpenings_[kAmount]).substr(1));
        out.plain(plainDecimal(entry.amountMinor, currency(code)));
        out.put(moneyOpenings_[kAmountMinor]);
        out.integer(entry.amountMinor);
        out.put(moneyOpenings_[kCurrency]);
        out.string(code);
        out.put(moneyClose_);
    }
    if (entry.endedAt) key(kEndedAt), out.plain(dates.view(*entry.endedAt));
    key(kId), out.id(entry.id);
    if (entry.note) key(kNote), out.string(*entry.note);
    if (now_ && entry.isPartial(*now_)) key(kPartial), out.boolean(true);
    key(kProject), out.string(entry.projectName);
    key(kProjectId), out.id(entry.projectId);
    if (!entry.questionIds.empty()) {
        key(kQuestions);
        out.put('[');
        bool firstId = true;
        for (const Uuid& id : entry.questionIds) {
            if (!firstId) out.put(',');
            firstId = false;
            out.put(questionIndent_);
            out.id(id);
        }
        out.put(questionsClose_);
    }
    key(kRunning), out.boolean(entry.isRunning());
    key(kSeconds), out.integer(seconds);
    if (entry.startZone && isRealZone(*entry.startZone)) {
        key(kStartZone), out.string(*entry.startZone);
    }
    key(kStartedAt), out.plain(dates.view(entry.startedAt));
    if (entry.planItemTitle) key(kTodo), out.string(*entry.planItemTitle);
    if (entry.planItemId) key(kTodoId), out.id(*entry.planItemId);
    out.put(close_);
    out.done();
}

}  // namespace quib::cli
