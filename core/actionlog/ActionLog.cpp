#include "actionlog/ActionLog.hpp"

#include <charconv>
#include <limits>
#include <regex>

#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"
#include "support/NumberText.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<double> readReal(std::string_view text) {
    static const std::regex realPattern("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$");
    if (!std::regex_match(text.begin(), text.end(), realPattern)) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

DatabaseValue ActionLog::literalValue(std::string_view literal) {
    if (literal == "NULL") return std::monostate{};
    if (literal.size() > 1 && literal.front() == '\'' && literal.back() == '\'') {
        std::string_view inner = literal.substr(1, literal.size() - 2);
        std::string text;
        text.reserve(inner.size());
        for (std::size_t i = 0; i < inner.size(); ++i) {
            text += inner[i];
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return text;
    }
    if (literal.size() >= 3 && literal.starts_with("X'") && literal.back() == '\'') {
        std::string_view body = literal.substr(2, literal.size() - 3);
        if (body.size() % 2 != 0) throw ReplayError::badLiteral(std::string(literal));
        Blob bytes;
        bytes.reserve(body.size() / 2);
        for (std::size_t i = 0; i < body.size(); i += 2) {
            int high = hexDigit(body[i]);
            int low = hexDigit(body[i + 1]);
            if (high < 0 || low < 0) throw ReplayError::badLiteral(std::string(literal));
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return bytes;
    }
    if (auto integer = parseWholeNumber(literal)) return *integer;
    if (auto real = readReal(literal)) return *real;
    throw ReplayError::badLiteral(std::string(literal));
}

std::map<std::string, DatabaseValue> ActionLog::decodeFields(std::string_view fields) {
    // The triggers write the plain form; a replay reads one per action, so that form is read
    // without the library. Anything else, a member that is no string among it, gets the
    // library's answer below.
    {
        // A repeated name keeps its last value, as the library does.
        std::map<std::string_view, std::string_view> texts;
        bool allTexts = true;
        const bool plain = readPlainJsonObject(fields, [&](const PlainJsonMember& member) {
            if (member.text) {
                texts.insert_or_assign(member.key, *member.text);
            } else {
                allTexts = false;
            }
        });
        if (plain && allTexts) {
            std::map<std::string, DatabaseValue> values;
            for (const auto& [name, text] : texts) {
                values.emplace_hint(values.end(), std::string(name), literalValue(text));
            }
            return values;
        }
    }
    Json parsed = parseJson(fields);
    if (!parsed.is_object() && !parsed.is_array()) {
        throw JsonParseError("a fields text must be a JSON object or array");
    }
    if (!parsed.is_object()) throw ReplayError::badFields(std::string(fields));
    for (const auto& [name, member] : parsed.items()) {
        if (!member.is_string()) throw ReplayError::badFields(std::string(fields));
    }
    std::map<std::string, DatabaseValue> values;
    for (const auto& [name, member] : parsed.items()) {
        values.emplace(name, literalValue(member.get<std::string>()));
    }
    return values;
}

std::map<std::string, DatabaseValue> ActionLog::fieldValues(const LoggedAction& action) {
    return decodeFields(action.fields);
}

std::vector<LoggedAction> ActionLog::actions(Database& db, std::optional<Uuid> target,
                                             std::optional<std::string> machine) {
    std::vector<std::string> conditions;
    std::vector<DatabaseValue> values;
    if (target) {
        conditions.push_back("target = ?");
        values.emplace_back(Blob(target->bytes().begin(), target->bytes().end()));
    }
    if (machine) {
        conditions.push_back("machine = ?");
        values.emplace_back(*machine);
    }
    std::string sql = "SELECT * FROM action";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    }
    sql += " ORDER BY atWall, atCount, machine, seq";
    // Row by row: a whole log held as rows and as actions at once would double its memory.
    std::vector<LoggedAction> result;
    Statement statement = db.prepare(sql);
    statement.bindAll(values);
    while (statement.step()) result.push_back(LoggedAction::fromRow(statement.row()));
    return result;
}

std::string encodeFieldsJSON(const std::map<std::string, std::string>& literals) {
    Json object = Json::object();
    for (const auto& [name, literal] : literals) object[name] = literal;
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

}  // namespace quib
