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
// About what the usual record takes laid out, its texts included, and what is added when one
// takes more: growing the string writes its room, so it is kept near what a record needs.
constexpr std::size_t kRecordRoom = 768;
constexpr std::size_t kRecordSlack = 256;
enum MoneyMember : std::size_t { kAmount, kAmountMinor, kCurrency };
constexpr std::array<std::string_view, 3> kMoneyKeys{"amount", "amountMinor", "currency"};

}  // namespace

ReportEntryJSON::ReportEntryJSON(bool billingOn, std::optional<Instant> now)
    : billingOn_(billingOn), now_(now) {}

void ReportEntryJSON::layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes) {
    openings_ = jsonOpenings(kMemberKeys, depth, pretty);
    for (std::size_t member = 0; member < openings_.size(); ++member) {
        const std::string& opening = openings_[member];
        fits_[member] = opening.size() <= 32;
        blocks_[member].fill(' ');
        if (fits_[member]) std::memcpy(blocks_[member].data(), opening.data(), opening.size());
    }
    moneyOpenings_ = jsonOpenings(kMoneyKeys, depth + 1, pretty);
    close_ = jsonIndent(depth - 1, pretty) + "}";
    moneyClose_ = jsonIndent(depth, pretty) + "}";
    questionIndent_ = jsonIndent(depth + 1, pretty);
    questionsClose_ = jsonIndent(depth, pretty) + "]";
    depth_ = depth;
    pretty_ = pretty;
    escapes_ = escapes;
    earnedOpening_ = openings_[kEarned] + "{" + moneyOpenings_[kAmount].substr(1);
    currencyDigits_.reset();
    projects_.clear();
    last_ = nullptr;
    laidOut_ = true;
}

bool ReportEntryJSON::isRealZone(const std::string& name) {
    if (zone_ != name) {
        zone_ = name;
        zoneIsReal_ = RecordedZone::isReal(name);
    }
    return zoneIsReal_;
}

int ReportEntryJSON::currencyDigits(const std::string& code) {
    // The record's amount takes the digits of the code upper-cased, as its money does.
    if (!currencyDigits_ || currencyCode_ != code) {
        currencyDigits_ = Currency(code).minorUnitDigits();
        currencyCode_ = code;
        currencyClose_.clear();
        JsonCursor close(currencyClose_, escapes_, 0);
        close.put(moneyOpenings_[kCurrency]);
        close.string(code);
        close.put(moneyClose_);
        close.done();
    }
    return *currencyDigits_;
}

void ReportEntryJSON::amount(JsonCursor& out, std::int64_t minorUnits, int digits) {
    // As plainDecimal writes it: the magnitude's digits, at least one before the full stop,
    // exactly `digits` after it, and the sign before them.
    const std::uint64_t magnitude = minorUnits < 0 ? 0 - static_cast<std::uint64_t>(minorUnits)
                                                   : static_cast<std::uint64_t>(minorUnits);
    std::array<char, 24> number{};
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(number.data(), number.data() + number.size(), magnitude).ptr - number.data());
    const std::size_t places = digits > 0 ? static_cast<std::size_t>(digits) : 0;
    const std::size_t zeros = places > 0 && length <= places ? places + 1 - length : 0;
    std::array<char, 64> amountText{};
    std::size_t at = 0;
    if (minorUnits < 0) amountText[at++] = '-';
    const std::size_t whole = zeros + length - places;
    for (std::size_t i = 0; i < zeros + length; ++i) {
        if (places > 0 && i == whole) amountText[at++] = '.';
        amountText[at++] = i < zeros ? '0' : number[i - zeros];
    }
    out.plain(std::string_view(amountText.data(), at));
}

const ReportEntryJSON::ProjectMembers& ReportEntryJSON::projectMembers(const ReportEntry& entry) {
    // Entries come in time order, mostly several of one project in a row.
    if (last_ == nullptr || last_->projectId != entry.projectId) {
        last_ = &projects_[entry.projectId];
        last_->projectId = entry.projectId;
    }
    ProjectMembers& members = *last_;
    // A project met again with other names or another company is written afresh.
    if (!members.company.empty() && members.companyId == entry.companyId &&
        members.companyName == entry.companyName && members.projectName == entry.projectName) {
        return members;
    }
    members.companyName = entry.companyName;
    members.companyId = entry.companyId;
    members.projectName = entry.projectName;
    members.company.clear();
    JsonCursor company(members.company, escapes_, 0);
    company.put(openings_[kCompany]);
    company.string(entry.companyName);
    company.put(openings_[kCompanyId]);
    company.id(entry.companyId);
    company.done();
    members.companyThenDuration = members.company + openings_[kDuration];
    members.project.clear();
    JsonCursor project(members.project, escapes_, 0);
    project.put(openings_[kProject]);
    project.string(entry.projectName);
    project.put(openings_[kProjectId]);
    project.id(entry.projectId);
    project.done();
    members.projectThenRunning = members.project + openings_[kRunning];
    return members;
}

void ReportEntryJSON::write(JsonStream& stream, JSONDates& dates, const ReportEntry& entry) {
    // The record's members sit one deeper than the value the stream is at.
    const std::size_t depth = stream.depth() + 1;
    if (!laidOut_ || depth != depth_ || stream.isPretty() != pretty_ ||
        stream.escapes().slashes != escapes_.slashes ||
        stream.escapes().htmlSafe != escapes_.htmlSafe) {
        layOut(depth, stream.isPretty(), stream.escapes());
    }
    std::string& text = stream.rawValue();
    const std::size_t start = text.size();
    JsonCursor out(text, escapes_, kRecordSlack);
    // Room for a whole record at once, so that the string is grown (and its room written)
    // once a record rather than once for every few members.
    out.room(kRecordRoom);
    // Every member is written as a later one, with its comma; the first one's comma becomes
    // the record's brace once it is written, which is the same text.
    const auto key = [&](std::size_t member) __attribute__((always_inline)) {
        if (fits_[member]) {
            out.opening(blocks_[member], openings_[member].size());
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
    // The project's members come from what was written for an entry of the same project.
    const ProjectMembers& members = projectMembers(entry);
    if (entry.copiedFromId) {
        out.put(members.company);
        key(kCopiedFromId), out.id(*entry.copiedFromId);
        key(kDuration);
    } else {
        out.put(members.companyThenDuration);
    }
    const std::int64_t seconds = flooredInt(entry.seconds);
    out.clock(seconds);
    if (billingOn_ && usesHourlyRate(entry.billingType)) {
        const std::string& code = entry.currency.code();
        const int digits = currencyDigits(code);
        out.put(earnedOpening_);
        amount(out, entry.amountMinor, digits);
        out.put(moneyOpenings_[kAmountMinor]);
        out.integer(entry.amountMinor);
        out.put(currencyClose_);
    }
    if (entry.endedAt) key(kEndedAt), out.plain(dates.view(*entry.endedAt));
    key(kId), out.id(entry.id);
    if (entry.note) key(kNote), out.string(*entry.note);
    if (now_ && entry.isPartial(*now_)) key(kPartial), out.boolean(true);
    if (entry.questionIds.empty()) {
        out.put(members.projectThenRunning);
    } else {
        out.put(members.project);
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
        key(kRunning);
    }
    out.boolean(entry.isRunning());
    key(kSeconds), out.integer(seconds);
    if (entry.startZone && isRealZone(*entry.startZone)) {
        key(kStartZone), out.string(*entry.startZone);
    }
    key(kStartedAt), out.plain(dates.view(entry.startedAt));
    if (entry.planItemTitle) key(kTodo), out.string(*entry.planItemTitle);
    if (entry.planItemId) key(kTodoId), out.id(*entry.planItemId);
    out.put(close_);
    out.done();
    text[start] = '{';
}

}  // namespace quib::cli
