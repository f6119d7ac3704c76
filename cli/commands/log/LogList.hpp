#pragma once
// `log list`: every action of the log, oldest first, one line each or as JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "actionlog/LoggedAction.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "model/Calendar.hpp"
#include "model/ColumnValue.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct LogList {
    // A stored column value as shown: the conflict commands show field values with it too.
    struct Value {
        std::variant<std::int64_t, double, std::string, std::monostate> value;

        // 16-byte blobs read as ids, other blobs as lower-case hex; never fails.
        explicit Value(const ColumnValue& stored);

        // The value in a line of text: reals always with a fraction or an exponent, null as
        // "nil", texts longer than 40 characters cut to 37 and "...", every text on one line.
        std::string text() const;
        Json toJson() const;

        friend bool operator==(const Value& a, const Value& b);
    };

    struct Output {
        std::string id;
        Instant at;
        std::string machine;
        std::string kind;
        std::string target;
        std::string table;
        std::map<std::string, Value> fields;
        std::optional<std::string> group;
        std::optional<std::map<std::string, std::int64_t>> seen;
        std::int64_t version = 1;

        // Throws when the action's fields or seen texts cannot be read.
        explicit Output(const LoggedAction& action);
        Json toJson(std::string_view zoneId) const;
    };

    static CommandOutput run(CLIContext& context, const std::optional<std::string>& record,
                             const std::optional<std::string>& machine);
    static std::string line(const Output& output, const Calendar& calendar);
};

}  // namespace quib::cli
