#include "cli/output/TodoJSON.hpp"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JsonCursor.hpp"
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

}  // namespace

void TodoJSON::layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes) {
    openings_ = jsonOpenings(kTodoKeys, depth, pretty);
    close_ = jsonIndent(depth - 1, pretty) + "}";
    idIndent_ = jsonIndent(depth + 1, pretty);
    idsClose_ = jsonIndent(depth, pretty) + "]";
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
    // Small room: the text is cut back after each record, and growing it again writes the room.
    JsonCursor out(stream.rawValue(), escapes_, 256);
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
