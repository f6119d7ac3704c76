#include "cli/output/TodoJSON.hpp"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/output/JSONDates.hpp"
#include "support/Json.hpp"

namespace quib::cli {

namespace {

// The members a to-do's list record can have, in the byte order of their keys.
enum ListedMember : std::size_t {
    kListedArchived,
    kListedCompany,
    kListedCompanyId,
    kListedCompletedAt,
    kListedDone,
    kListedDurationToday,
    kListedId,
    kListedPlannedDay,
    kListedProject,
    kListedProjectId,
    kListedQuestions,
    kListedRunning,
    kListedSecondsToday,
    kListedTitle,
};
constexpr std::array<std::string_view, 14> kTodoKeys{
    "archived",   "company", "companyId", "completedAt", "done",    "durationToday", "id",
    "plannedDay", "project", "projectId", "questions",   "running", "secondsToday",  "title"};

// Bytes a JSON string holds as they stand under any escapes: printable ASCII but the quote,
// the backslash and the four that slash or HTML-safe escaping may change.
constexpr std::array<bool, 256> kTodoPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] =
            b != '"' && b != '\\' && b != '/' && b != '&' && b != '<' && b != '>';
    }
    return plain;
}();

// Appends to a string kept longer than what is written, so that each piece is a copy without
// a check of room of its own; done() cuts the string back to what was written.
class TodoCursor {
public:
    TodoCursor(std::string& out, JsonStringEscapes escapes)
        : out_(out), size_(out.size()), escapes_(escapes) {}

    char* room(std::size_t count) {
        if (size_ + count > out_.size()) out_.resize(size_ + count + kSlack);
        return out_.data() + size_;
    }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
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
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!kTodoPlainBytes[bytes[i]]) {
                out_.resize(size_);
                appendJsonString(out_, text, escapes_);
                size_ = out_.size();
                return;
            }
        }
        plain(text);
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
    void done() { out_.resize(size_); }

private:
    // Small: the string is cut back after each record, and growing it again writes the room.
    static constexpr std::size_t kSlack = 256;
    std::string& out_;
    std::size_t size_;
    JsonStringEscapes escapes_;
};

std::string todoIndent(std::size_t depth, bool pretty) {
    if (!pretty) return {};
    return "\n" + std::string(depth * 2, ' ');
}

}  // namespace

void TodoJSON::layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes) {
    openings_.clear();
    for (const std::string_view key : kTodoKeys) {
        openings_.push_back("," + todoIndent(depth, pretty) + "\"" + std::string(key) +
                            (pretty ? "\": " : "\":"));
    }
    close_ = todoIndent(depth - 1, pretty) + "}";
    idIndent_ = todoIndent(depth + 1, pretty);
    idsClose_ = todoIndent(depth, pretty) + "]";
    depth_ = depth;
    pretty_ = pretty;
    escapes_ = escapes;
    laidOut_ = true;
}

void TodoJSON::write(JsonStream& stream, JSONDates& dates, const TodoDTO& todo) {
    // The records of a write (what a done stopped, a change that changed nothing) are few:
    // they are written as the record writes itself.
    if (todo.stopped || todo.unchanged) {
        todo.write(stream, dates);
        return;
    }
    // The record's members sit one deeper than the value the stream is at.
    const std::size_t depth = stream.depth() + 1;
    if (!laidOut_ || depth != depth_ || stream.isPretty() != pretty_ ||
        stream.escapes().slashes != escapes_.slashes ||
        stream.escapes().htmlSafe != escapes_.htmlSafe) {
        layOut(depth, stream.isPretty(), stream.escapes());
    }
    TodoCursor out(stream.rawValue(), escapes_);
    out.put('{');
    bool first = true;
    const auto key = [&](std::size_t member) {
        out.put(std::string_view(openings_[member]).substr(first ? 1 : 0));
        first = false;
    };

    if (todo.archived) key(kListedArchived), out.boolean(*todo.archived);
    key(kListedCompany), out.string(todo.company);
    key(kListedCompanyId), out.id(todo.companyId);
    if (todo.completedAt) key(kListedCompletedAt), out.plain(dates.view(*todo.completedAt));
    key(kListedDone), out.boolean(todo.done);
    key(kListedDurationToday), out.string(todo.durationToday);
    key(kListedId), out.id(todo.id);
    key(kListedPlannedDay), out.string(todo.plannedDay);
    key(kListedProject), out.string(todo.project);
    key(kListedProjectId), out.id(todo.projectId);
    if (todo.questions) {
        key(kListedQuestions);
        out.put('[');
        bool firstId = true;
        for (const Uuid& id : *todo.questions) {
            if (!firstId) out.put(',');
            firstId = false;
            out.put(idIndent_);
            out.id(id);
        }
        // An empty list closes on its own line only when it holds something.
        if (!todo.questions->empty()) {
            out.put(idsClose_);
        } else {
            out.put(']');
        }
    }
    key(kListedRunning), out.boolean(todo.running);
    key(kListedSecondsToday), out.integer(todo.secondsToday);
    key(kListedTitle), out.string(todo.title);
    out.put(close_);
    out.done();
}

}  // namespace quib::cli
