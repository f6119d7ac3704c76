#pragma once
// To-do records written straight into a JSON stream, each the very object TodoDTO::write
// writes: every day's list holds thousands of to-dos, so each member's opening (comma, indent,
// quoted key) is laid out once and ids are formatted in place, with no string per member.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/output/OutputRecords.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

class JSONDates;

class TodoJSON {
public:
    // One to-do as the next value of the stream.
    void write(JsonStream& out, JSONDates& dates, const TodoDTO& todo);

private:
    // The texts laid out for records whose members sit at `depth`.
    void layOut(std::size_t depth, bool pretty, JsonStringEscapes escapes);

    bool laidOut_ = false;
    std::size_t depth_ = 0;
    bool pretty_ = false;
    JsonStringEscapes escapes_{};
    std::vector<std::string> openings_;  // each member's, with its leading comma
    std::string close_;                  // the record's closing brace, on its line
    std::string idIndent_;               // before each id of the questions
    std::string idsClose_;
};

}  // namespace quib::cli
