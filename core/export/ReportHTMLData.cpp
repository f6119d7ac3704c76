/*
 * Turns the report page's data block into JSON and reads such JSON back into a ReportHTMLData.
 * Writing goes straight to a JsonStream in a fixed key order, so the sequence of calls in write is
 * itself the format; entries take a quicker path that appends finished text to the stream. Reading
 * goes through small typed getters that look up a key, check its type and throw a JsonDecodeError
 * naming that key. Both directions share the key names and the rule for optional members, so a new
 * member needs a line in write, at its sorted place, and one in decode.
 */
#include "export/ReportHTMLData.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "model/JsonDecodeError.hpp"
#include "support/JsonStream.hpp"

namespace quib {
namespace {

using Data = ReportHTMLData;

// An unset value writes neither key nor null. A set but empty string is still written, so the two
// stay apart when read back.
void writeOptional(JsonStream& out, std::string_view key, const std::optional<std::string>& v) {
    if (v) out.member(key, *v);
}

// The amount goes out as its own decimal text rather than through a double, which could not hold a
// value such as 0.1 exactly.
void writeOptional(JsonStream& out, std::string_view key, const std::optional<Decimal>& v) {
    if (!v) return;
    out.key(key);
    out.number(v->text());
}

// Writes only the array, so the caller must have written its key first. No values give an empty
// array.
void writeStrings(JsonStream& out, const std::vector<std::string>& values) {
    out.beginArray();
    for (const auto& value : values) out.string(value);
    out.endArray();
}

// The key is part of the helper, so it has to be called inside an open object, before any key that
// sorts after "color".
void writeColor(JsonStream& out, const Data::Color& color) {
    out.key("color");
    out.beginObject();
    out.member("dark", color.dark);
    out.member("light", color.light);
    out.endObject();
}

// The plural comes first here because keys are sorted, although the struct holds the singular
// first.
void writeWords(JsonStream& out, std::string_view key, const Data::Words& words) {
    out.key(key);
    out.beginObject();
    out.member("plural", words.plural);
    out.member("singular", words.singular);
    out.endObject();
}

// Writes one element of the companies array with its projects nested inside. The order of calls is
// the byte order of the keys, so moving a line changes the output.
void writeCompany(JsonStream& out, const Data::CompanyData& company) {
    out.beginObject();
    writeColor(out, company.color);
    writeOptional(out, "currency", company.currency);
    out.member("id", company.id);
    out.member("name", company.name);
    out.key("projects");
    out.beginArray();
    for (const auto& project : company.projects) {
        out.beginObject();
        writeColor(out, project.color);
        out.member("id", project.id);
        out.member("name", project.name);
        writeOptional(out, "rate", project.rate);
        // A set but empty list is written as an empty array and an unset one leaves the key out;
        // decode keeps the same difference.
        if (project.todos) {
            out.key("todos");
            out.beginArray();
            for (const auto& todo : *project.todos) {
                out.beginObject();
                out.member("id", todo.id);
                out.member("title", todo.title);
                out.endObject();
            }
            out.endArray();
        }
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

// The entries' parts, one or more for each entry of a year, written as the stream would
// write them member by member (compact, keys in byte order), in one go each.
void writeEntry(JsonStream& stream, const Data::EntryData& entry) {
    // The pieces below hold no line breaks or indentation, so they would not match the layout of a
    // pretty stream.
    if (stream.isPretty()) throw std::logic_error("the page's data block is written compact");
    const JsonStringEscapes escapes = stream.escapes();
    std::string amount;
    // The amount is checked before the first append: a text that is no number throws while nothing
    // of this entry has been written.
    if (entry.amount) {
        amount = entry.amount->text();
        if (!JsonStream::isPlainNumber(amount)) {
            throw std::invalid_argument("JSON stream: \"" + amount + "\" is not a number");
        }
    }
    // From here on the text goes directly into the stream's string, so commas, quotes and braces
    // inside the entry are this function's own work.
    std::string& out = stream.rawValue();
    // Every text escaped: a block read back from a page holds whatever the page held.
    if (entry.amount) {
        out += "{\"amount\":";
        out += amount;
        out += ",\"end\":";
    } else {
        out += "{\"end\":";
    }
    appendJsonString(out, entry.end, escapes);
    if (entry.from) {
        out += ",\"from\":";
        appendJsonString(out, *entry.from, escapes);
    }
    out += ",\"id\":";
    appendJsonString(out, entry.id, escapes);
    out += ",\"projectId\":";
    appendJsonString(out, entry.projectId, escapes);
    out += ",\"seconds\":";
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room and its error code needs no check.
    std::array<char, 24> digits{};
    out.append(digits.data(),
               std::to_chars(digits.data(), digits.data() + digits.size(), entry.seconds).ptr);
    out += ",\"start\":";
    appendJsonString(out, entry.start, escapes);
    if (entry.todoId) {
        out += ",\"todoId\":";
        appendJsonString(out, *entry.todoId, escapes);
    }
    out += '}';
}

// ---- reading back ----

const Json& required(const Json& object, const char* key) {
    // The result refers into the given object and lasts only as long as that object does. A key
    // that holds null counts as found here; the type checks of the callers then refuse it.
    auto it = object.find(key);
    if (it == object.end()) throw JsonDecodeError(key, std::string("Missing key \"") + key + "\".");
    return *it;
}

// Marked as not returning so that getters such as integer and decimalOf can end with this call
// instead of a return value.
[[noreturn]] void wrongType(const char* key, const char* type) {
    throw JsonDecodeError(key, std::string("\"") + key + "\" is not " + type + ".");
}

const Json& requiredObject(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_object()) wrongType(key, "an object");
    return v;
}

const Json& requiredArray(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_array()) wrongType(key, "an array");
    return v;
}

std::string text(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_string()) wrongType(key, "a string");
    return v.get<std::string>();
}

bool flag(const Json& object, const char* key) {
    const Json& v = required(object, key);
    if (!v.is_boolean()) wrongType(key, "a boolean");
    return v.get<bool>();
}

// Takes whole numbers only: 60 is read, while 60.0 is a floating-point value in JSON and is
// refused.
std::int64_t integer(const Json& object, const char* key) {
    const Json& v = required(object, key);
    // Tested before the plain integer case, which an unsigned number also meets:
    // 9223372036854775808 is one more than the signed type holds and would otherwise change its
    // value in the conversion.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        wrongType(key, "an integer that fits");
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    wrongType(key, "an integer");
}

// Makes an absent key and an explicit null the same for the optional getters. The pointer leads
// into the object and must not outlive it.
const Json* present(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a string");
    return v->get<std::string>();
}

Decimal decimalOf(const Json& v, const char* key) {
    if (v.is_number_integer()) return Decimal(v.get<std::int64_t>());
    // A fraction is turned back into its text and parsed from there, so 12.5 becomes the decimal
    // 12.5. A text that Decimal does not accept falls through to the error below.
    if (v.is_number_float()) {
        if (auto d = Decimal::fromText(v.dump())) return *d;
    }
    wrongType(key, "a decimal number");
}

std::optional<Decimal> optionalDecimal(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    return decimalOf(*v, key);
}

// An empty array gives a set, empty list, unlike an absent key. One element of another type
// refuses the whole list, and the error names the list's key.
std::optional<std::vector<std::string>> optionalStrings(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) wrongType(key, "an array");
    std::vector<std::string> values;
    for (const auto& element : *v) {
        if (!element.is_string()) wrongType(key, "an array of strings");
        values.push_back(element.get<std::string>());
    }
    return values;
}

// The values are matched to the struct by position, dark before light. Both are strings, so a swap
// would compile and exchange the two colours.
Data::Color color(const Json& object) {
    const Json& c = requiredObject(object, "color");
    return {text(c, "dark"), text(c, "light")};
}

Data::Words words(const Json& object, const char* key) {
    const Json& w = requiredObject(object, key);
    // Singular before plural, as the struct declares them and not as the JSON orders them.
    return {text(w, "singular"), text(w, "plural")};
}

}  // namespace

// Uses the general form with the block's own entries. The lambda holds this pointer only for the
// length of the call.
void ReportHTMLData::write(JsonStream& out) const {
    write(out, [this](JsonStream& stream) {
        for (const auto& entry : entries) writeEntry(stream, entry);
    });
}

// The writer is called once, between the start and the end of the entries array, and may add array
// values only. The entries member is not looked at here.
void ReportHTMLData::write(JsonStream& out,
                           const std::function<void(JsonStream&)>& writeEntries) const {
    out.beginObject();
    out.key("billing");
    out.beginObject();
    out.member("enabled", billing.enabled);
    out.endObject();
    out.key("branding");
    out.beginObject();
    writeOptional(out, "logoDataURI", branding.logoDataURI);
    writeOptional(out, "name", branding.name);
    writeOptional(out, "secondLine", branding.secondLine);
    out.member("showQuibBranding", branding.showQuibBranding);
    out.endObject();
    out.member("colorBy", colorBy);
    out.key("companies");
    out.beginArray();
    for (const auto& company : companies) writeCompany(out, company);
    out.endArray();
    out.key("entries");
    out.beginArray();
    writeEntries(out);
    out.endArray();
    out.member("entriesTable", entriesTable);
    // An unset list leaves the key out and an empty one writes an empty array. Inside an element
    // the amount is always written, but the company id only when set.
    if (flat) {
        out.key("flat");
        out.beginArray();
        for (const auto& element : *flat) {
            out.beginObject();
            out.key("amount");
            out.number(element.amount.text());
            writeOptional(out, "companyId", element.companyId);
            out.member("currency", element.currency);
            out.endObject();
        }
        out.endArray();
    }
    out.member("generatedAt", generatedAt);
    out.key("levelNames");
    out.beginObject();
    writeWords(out, "company", levelNames.company);
    writeWords(out, "project", levelNames.project);
    writeWords(out, "todo", levelNames.todo);
    out.endObject();
    out.key("period");
    out.beginObject();
    out.member("end", period.end);
    out.member("label", period.label);
    out.member("start", period.start);
    out.endObject();
    out.key("privacy");
    out.beginObject();
    out.member("anonymisedNames", privacy.anonymisedNames);
    out.member("hiddenMoney", privacy.hiddenMoney);
    out.member("hiddenTodos", privacy.hiddenTodos);
    out.endObject();
    writeOptional(out, "provisionalNote", provisionalNote);
    out.key("scope");
    out.beginObject();
    // The member has a trailing underscore because "and" is an operator word in C++; the JSON key
    // is the plain word and sorts before "companyId".
    if (scope.and_) {
        out.key("and");
        writeStrings(out, *scope.and_);
    }
    writeOptional(out, "companyId", scope.companyId);
    if (scope.companyIds) {
        out.key("companyIds");
        writeStrings(out, *scope.companyIds);
    }
    out.member("kind", scope.kind);
    out.endObject();
    out.member("timeZone", timeZone);
    out.member("title", title);
    out.member("version", version);
    out.endObject();
}

// Fills a local value and returns it at the end, so a failure part way hands nothing half read to
// the caller. The order of the lines below decides which error is reported when several keys are
// wrong.
ReportHTMLData ReportHTMLData::decode(const Json& json) {
    // No key is at fault here, so the error carries an empty one.
    if (!json.is_object()) throw JsonDecodeError("", "The data block is not an object.");
    ReportHTMLData data;
    data.version = integer(json, "version");
    data.title = text(json, "title");
    const Json& period = requiredObject(json, "period");
    // Filled by position: start, end, label. The three are all strings, so the compiler would not
    // notice a changed order.
    data.period = {text(period, "start"), text(period, "end"), text(period, "label")};
    data.generatedAt = text(json, "generatedAt");
    data.timeZone = text(json, "timeZone");
    const Json& scope = requiredObject(json, "scope");
    data.scope.kind = text(scope, "kind");
    data.scope.companyId = optionalText(scope, "companyId");
    data.scope.companyIds = optionalStrings(scope, "companyIds");
    data.scope.and_ = optionalStrings(scope, "and");
    const Json& levels = requiredObject(json, "levelNames");
    data.levelNames = {words(levels, "company"), words(levels, "project"), words(levels, "todo")};
    const Json& branding = requiredObject(json, "branding");
    data.branding.name = optionalText(branding, "name");
    data.branding.secondLine = optionalText(branding, "secondLine");
    data.branding.logoDataURI = optionalText(branding, "logoDataURI");
    data.branding.showQuibBranding = flag(branding, "showQuibBranding");
    data.billing.enabled = flag(requiredObject(json, "billing"), "enabled");
    const Json& privacy = requiredObject(json, "privacy");
    // Three flags filled by position in the struct's order, which puts hiddenTodos before
    // hiddenMoney; the written JSON has them the other way round.
    data.privacy = {flag(privacy, "anonymisedNames"), flag(privacy, "hiddenTodos"),
                    flag(privacy, "hiddenMoney")};
    data.colorBy = text(json, "colorBy");
    data.entriesTable = flag(json, "entriesTable");
    for (const auto& c : requiredArray(json, "companies")) {
        if (!c.is_object()) wrongType("companies", "an array of objects");
        // The braces evaluate from left to right, so a missing id is reported before a missing
        // name. The projects start empty and are added below.
        CompanyData company{
            text(c, "id"), text(c, "name"), optionalText(c, "currency"), color(c), {}};
        for (const auto& p : requiredArray(c, "projects")) {
            if (!p.is_object()) wrongType("projects", "an array of objects");
            ProjectData project{text(p, "id"), text(p, "name"), optionalDecimal(p, "rate"),
                                color(p), std::nullopt};
            if (const Json* todos = present(p, "todos")) {
                if (!todos->is_array()) wrongType("todos", "an array");
                // Set before the loop, so an empty array is still a present list and not an unset
                // one.
                project.todos.emplace();
                for (const auto& t : *todos) {
                    if (!t.is_object()) wrongType("todos", "an array of objects");
                    project.todos->push_back({text(t, "id"), text(t, "title")});
                }
            }
            company.projects.push_back(std::move(project));
        }
        data.companies.push_back(std::move(company));
    }
    for (const auto& e : requiredArray(json, "entries")) {
        if (!e.is_object()) wrongType("entries", "an array of objects");
        // Follows the member order of EntryData. The dates stay as text and are not parsed, while
        // the seconds must be a whole number.
        data.entries.push_back({text(e, "id"), text(e, "projectId"), optionalText(e, "todoId"),
                                text(e, "start"), text(e, "end"), integer(e, "seconds"),
                                optionalDecimal(e, "amount"), optionalText(e, "from")});
    }
    if (const Json* flat = present(json, "flat")) {
        if (!flat->is_array()) wrongType("flat", "an array");
        data.flat.emplace();
        for (const auto& f : *flat) {
            if (!f.is_object()) wrongType("flat", "an array of objects");
            // Unlike an entry's amount, this one must be there: a missing key or a null is an
            // error.
            data.flat->push_back({optionalText(f, "companyId"), text(f, "currency"),
                                  decimalOf(required(f, "amount"), "amount")});
        }
    }
    data.provisionalNote = optionalText(json, "provisionalNote");
    return data;
}

}  // namespace quib
