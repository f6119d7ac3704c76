#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/JSONDates.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/TodoJSON.hpp"
#include "support/JsonStream.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {
namespace {

// The word tells the ids of one fixture apart. Both writers are handed the same records, so no
// comparison depends on a second call giving the same id.
Uuid todoNamed(const char* word) {
    return DerivedID::make({"todo-json", word});
}

// A text that does not parse is recorded as a failure, and the function goes on from a default
// Instant, because it has to return a value. The milliseconds are added after parsing.
Instant todoAt(const char* text, int millis = 0) {
    const std::optional<Instant> instant = parseInternetDateTime(text);
    EXPECT_TRUE(instant) << text;
    return instant.value_or(Instant{}) + std::chrono::milliseconds(millis);
}

TodoDTO openTodo() {
    TodoDTO todo;
    todo.id = todoNamed("todo");
    todo.title = "Write the copy";
    todo.company = "Acme";
    todo.companyId = todoNamed("company");
    todo.project = "Site";
    todo.projectId = todoNamed("project");
    todo.plannedDay = "2024-03-31";
    todo.setLengthToday(0);
    return todo;
}

// The to-dos of a list: open, done today, done long ago, planned another day, running with
// time today, on an archived project, an agent's, with open questions, and texts that need
// escaping. Each is written in place exactly as its record writes itself.
std::vector<TodoDTO> listedTodos() {
    // Each block starts from a fresh openTodo and sets only what differs, so a mismatch points to
    // the few members changed there.
    std::vector<TodoDTO> todos{openTodo()};
    {
        TodoDTO todo = openTodo();
        todo.done = true;
        // Half an hour before London's clocks go forward at 01:00 UTC. In St John's, two and a
        // half hours behind UTC by then, it is still 22:00 on the 30th, so the zone decides the
        // day.
        todo.completedAt = todoAt("2024-03-31T00:30:00Z", 250);
        // One hour and 5.75 seconds: the fraction shows whether both writers treat part of a
        // second alike.
        todo.setLengthToday(3605.75);
        todos.push_back(todo);
    }
    {
        TodoDTO todo = openTodo();
        todo.plannedDay = "2021-10-31";
        todo.done = true;
        // London left summer time at 01:00 UTC that day, so this is the second 01:30 on its
        // clocks.
        todo.completedAt = todoAt("2021-10-31T01:30:00Z");
        todo.archived = true;
        todo.project = "Old site";
        todos.push_back(todo);
    }
    {
        TodoDTO todo = openTodo();
        todo.plannedDay = "2024-04-02";
        todo.running = true;
        // 360061 seconds, or 100 hours, 1 minute and 1 second: hours with three digits.
        todo.setLengthToday(100 * 3600 + 61);
        todo.questions = std::vector<Uuid>{todoNamed("q1"), todoNamed("q2")};
        todos.push_back(todo);
    }
    {
        TodoDTO todo = openTodo();
        todo.company = "coder";
        todo.project = "Agent work";
        // An empty list is set on purpose, where openTodo leaves the member alone; the writers
        // have to agree on both cases.
        todo.questions = std::vector<Uuid>{};
        todos.push_back(todo);
    }
    {
        TodoDTO todo = openTodo();
        // Holds quotes, control characters, a slash, HTML characters, a two-byte letter, the line
        // separator U+2028 and a last byte that is never valid UTF-8.
        todo.title = "say \"hi\"\n\tthere / <b> & caf\xC3\xA9 \xE2\x80\xA8 \xFF";
        todo.company = "=Bolt & Co";
        todo.project = "</script>";
        todo.plannedDay = "";
        todos.push_back(todo);
    }
    return todos;
}

std::string writeTodos(const std::vector<TodoDTO>& todos, bool inPlace, bool pretty,
                       const char* zone, JsonStringEscapes escapes = {}) {
    std::string out;
    JsonStream stream(out, escapes, pretty);
    JSONDates dates(zone);
    TodoJSON writer;
    stream.beginObject();
    stream.key("todos");
    stream.beginArray();
    for (const TodoDTO& todo : todos) {
        if (inPlace) {
            writer.write(stream, dates, todo);
        } else {
            todo.write(stream, dates);
        }
    }
    stream.endArray();
    stream.endObject();
    // Equal texts could both be cut short, so the stream is also asked whether its value was
    // closed.
    EXPECT_TRUE(stream.isComplete());
    return out;
}

TEST(TodoJSON, WritesWhatTheTodoRecordWrites) {
    const std::vector<TodoDTO> todos = listedTodos();
    for (const bool pretty : {true, false}) {
        for (const char* zone : {"Europe/London", "UTC", "America/St_Johns"}) {
            EXPECT_EQ(writeTodos(todos, true, pretty, zone), writeTodos(todos, false, pretty, zone))
                << pretty << zone;
        }
    }
}

// Escaped for a page's script element, a to-do alone as the stream's only value, and the
// records of a write (what a done stopped, a change that changed nothing) among list records.
TEST(TodoJSON, WritesAtAnyDepthAndEscapesAsTheStreamDoes) {
    std::vector<TodoDTO> todos = listedTodos();
    const std::string escaped = writeTodos(todos, true, true, "UTC", {true, true});
    EXPECT_EQ(escaped, writeTodos(todos, false, true, "UTC", {true, true}));
    // The equality above would also hold if neither writer escaped. The project "</script>" in the
    // list makes this search meaningful.
    EXPECT_EQ(escaped.find("</"), std::string::npos);

    for (const bool pretty : {true, false}) {
        const auto alone = [&](bool inPlace) {
            std::string out;
            JsonStream stream(out, {}, pretty);
            JSONDates dates("UTC");
            TodoJSON writer;
            if (inPlace) {
                // Index 1 is the to-do done with a 250 millisecond stamp. The insertion further
                // down shifts the indexes, so this loop has to come before it.
                writer.write(stream, dates, todos[1]);
            } else {
                todos[1].write(stream, dates);
            }
            EXPECT_TRUE(stream.isComplete());
            return out;
        };
        EXPECT_EQ(alone(true), alone(false));
    }

    TodoDTO stopped = openTodo();
    stopped.done = true;
    stopped.completedAt = todoAt("2024-03-31T10:00:00Z");
    EntryDTO entry;
    entry.id = todoNamed("entry");
    entry.company = "Acme";
    entry.project = "Site";
    entry.startedAt = todoAt("2024-03-31T09:00:00Z");
    entry.endedAt = todoAt("2024-03-31T10:00:00Z");
    // 3600 seconds matches the hour between the two stamps.
    entry.setLength(3600);
    stopped.stopped = std::vector<EntryDTO>{entry};
    TodoDTO unchanged = openTodo();
    unchanged.unchanged = true;
    // Placed after the first to-do, so each of the two new records has list records on both sides
    // and a misplaced comma would show.
    todos.insert(todos.begin() + 1, {stopped, unchanged});
    EXPECT_EQ(writeTodos(todos, true, true, "Europe/London"),
              writeTodos(todos, false, true, "Europe/London"));
}

}  // namespace
}  // namespace quib::cli
