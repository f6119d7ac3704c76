#include "cli/output/ReportEntryJSON.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "cli/output/JSONDates.hpp"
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

// Bytes a JSON string holds as they stand under any escapes: printable ASCII but the quote,
// the backslash and the four that slash or HTML-safe escaping may change.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] =
            b != '"' && b != '\\' && b != '/' && b != '&' && b != '<' && b != '>';
    }
    return plain;
}();

// Appends to a string that is kept longer than what is written, so each piece is a copy
// without a check of room of its own; done() cuts the string back to what was written.
class Cursor {
public:
    Cursor(std::string& out, JsonStringEscapes escapes)
        : out_(out), size_(out.size()), escapes_(escapes) {}

    // Room for `count` more bytes.
    char* room(std::size_t count) {
        if (size_ + count > out_.size()) out_.resize(size_ + count + kSlack);
        return out_.data() + size_;
    }
    void put(std::string_view text) {
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    // A text known to need no escaping, quoted.
    void plain(std::string_view text) {
        char* at = room(text.size() + 2);
        at[0] = '"';
        std::memcpy(at + 1, text.data(), text.size());
        at[text.size() + 1] = '"';
        size_ += text.size() + 2;
    }
    // Any text, quoted and escaped as the stream escapes it.
    void string(std::string_view text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        bool plainText = true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!kPlainBytes[bytes[i]]) {
                plainText = false;
                break;
            }
        }
        if (plainText) {
            plain(text);
            return;
        }
        out_.resize(size_);
        appendJsonString(out_, text, escapes_);
        size_ = out_.size();
    }
    void id(const Uuid& id) {
        const auto text = id.textChars();
        plain(std::string_view(text.data(), text.size()));
    }
    void integer(std::int64_t value) {
        char* at = room(24);
        size_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
    }
    void boolean(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }
    // A length's clock text, quoted, as DurationFormat::clock writes whole seconds.
    void clock(std::int64_t seconds) {
        if (seconds < 0 || seconds >= 100 * 3600) {
            plain(DurationFormat::clock(static_cast<double>(seconds)));
            return;
        }
        char* at = room(10);
        const auto two = [](char* to, std::int64_t value) {
            to[0] = static_cast<char>('0' + value / 10);
            to[1] = static_cast<char>('0' + value % 10);
        };
        at[0] = '"';
        two(at + 1, seconds / 3600);
        at[3] = ':';
        two(at + 4, seconds / 60 % 60);
        at[6] = ':';
        two(at + 7, seconds % 60);
        at[9] = '"';
        size_ += 10;
    }
    // A member's opening, laid out in a block of fixed size so that it copies without a call.
    void opening(const std::array<char, 32>& text, std::size_t length) {
        std::memcpy(room(32), text.data(), 32);
        size_ += length;
    }
    void done() { out_.resize(size_); }

private:
    // Small: the string is cut back after each record, and growing it again writes the room.
    static constexpr std::size_t kSlack = 512;
    std::string& out_;
    std::size_t size_;
    JsonStringEscapes escapes_;
};

std::string indent(std::size_t depth, bool pretty) {
    if (!pretty) return {};
    return "\n" + std::string(depth * 2, ' ');
}

template <std::size_t N>
std::vector<std::string> openingsOf(const std::array<std::string_view, N>& keys, std::size_t depth,
                                    bool pretty) {
    std::vector<std::string> openings;
    for (const std::string_view key : keys) {
        openings.push_back("," + indent(depth, pretty) + "\"" + std::string(key) +
                           (pretty ? "\": " : "\":"));
    }
    return openings;
}

}  // namespace

ReportEntryJSON::ReportEntryJSON(bool billingOn, std::optional<Instant> now)
    : billingOn_(billingOn), now_(now) {}

void ReportEntryJSON::layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes) {
    openings_ = openingsOf(kMemberKeys, depth, pretty);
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
    moneyOpenings_ = openingsOf(kMoneyKeys, depth + 1, pretty);
    close_ = indent(depth - 1, pretty) + "}";
    moneyClose_ = indent(depth, pretty) + "}";
    questionIndent_ = indent(depth + 1, pretty);
    questionsClose_ = indent(depth, pretty) + "]";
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
    Cursor out(stream.rawValue(), escapes_);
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
