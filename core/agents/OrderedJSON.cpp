/*
 * Reads JSON text into a tree that keeps member order and the written form of numbers, strings and
 * keys, and prints that tree back with two-space indentation. The text is first decoded into
 * scalars, which a recursive-descent parser walks with a single index; errors are thrown with a
 * position in those scalars. A parsed string or key carries its decoded text, used for lookup and
 * comparison, and its source spelling, used for printing. Values built in code have no source
 * spelling and are escaped when printed. Whitespace between values is not kept.
 */
#include "agents/OrderedJSON.hpp"

#include <locale.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>

#include "support/Utf8.hpp"

namespace quib {

namespace {

// Decodes UTF-8 into scalars; a byte that starts no valid sequence stands for U+FFFD.
std::u32string scalarsOf(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        char32_t value = 0;
        // The smallest value that needs this many bytes. Anything lower is an overlong form: C0 AF
        // decodes to 0x2F, below 0x80, and is rejected.
        char32_t least = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07u, least = 0x10000;
        }
        // A length still at 0 means a stray continuation byte or a lead byte UTF-8 does not have.
        // The second test keeps the loop from reading past the end of a cut-off sequence.
        bool good = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; good && k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) good = false;
            else value = (value << 6) | (byte(i + k) & 0x3Fu);
        }
        if (good && (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
            good = false;
        }
        if (good) {
            out.push_back(value);
            i += length;
        } else {
            out.push_back(0xFFFD);
            // Only the lead byte is given up, so the bytes after it are read afresh: E2 41 gives
            // U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

std::string expected(char32_t c) {
    std::string reason = "expected \"";
    appendUtf8(reason, c);
    return reason + "\"";
}

// A decimal number in the C locale, whatever locale the process runs in.
bool isWholeNumber(const std::string& run) {
    // Made once, on the first call, and kept for the life of the process. Plain strtod follows the
    // process locale, and where that uses a decimal comma it would stop at the point in "1.5".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    (void)strtod_l(run.c_str(), &end, cLocale);
    // The conversion must reach the end of the run: "1-2" stops after the "1" and is refused. An
    // empty run would pass, as nothing is converted and end stays at the start, so the caller
    // tests for that first.
    return end == run.c_str() + run.size();
}

// Parses one text. Each parse method starts with at_ on the first scalar of its construct and
// leaves it just past the last one; the callers' index arithmetic relies on this.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(scalarsOf(text)) {}

    OrderedJSON document() {
        skipSpace();
        OrderedJSON value = parseValue(0);
        skipSpace();
        // Only whitespace may follow the value: "{} x" fails at offset 3.
        if (at_ < s_.size()) fail(at_, "something follows the value");
        return value;
    }

private:
    // Offsets count scalars, not bytes, so an "é" before the error adds one.
    [[noreturn]] static void fail(std::size_t offset, std::string reason) {
        throw OrderedJSON::ParseError(static_cast<std::ptrdiff_t>(offset), std::move(reason));
    }

    void skipSpace() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
            ++at_;
        }
    }

    void expect(char32_t c) {
        if (at_ >= s_.size() || s_[at_] != c) fail(at_, expected(c));
        ++at_;
    }

    // The depth is the number of arrays and objects already open around this value; only a new
    // container adds to it. Any scalar that starts no other kind goes to parseNumber, which
    // reports "expected a value".
    OrderedJSON parseValue(int depth) {
        if (at_ >= s_.size()) fail(at_, "the text ends early");
        switch (s_[at_]) {
            case '"': return parsedString();
            case '[': return parseArray(depth + 1);
            case '{': return parseObject(depth + 1);
            case 't': literal(U"true"); return OrderedJSON::boolean(true);
            case 'f': literal(U"false"); return OrderedJSON::boolean(false);
            case 'n': literal(U"null"); return OrderedJSON::null();
            default: return parseNumber();
        }
    }

    void literal(std::u32string_view word) {
        for (char32_t c : word) {
            if (at_ >= s_.size() || s_[at_] != c) fail(at_, expected(c));
            ++at_;
        }
    }

    // Gathers every character a number could hold, then lets isWholeNumber judge the run. The
    // filter also keeps out forms strtod_l would accept, such as "inf" or "0x10". The text itself
    // is stored, so "1.50" or a very long integer is not rounded or respelled.
    OrderedJSON parseNumber() {
        const std::size_t start = at_;
        std::string run;
        while (at_ < s_.size() && s_[at_] < 0x80 &&
               std::string_view("+-0123456789.eE").find(static_cast<char>(s_[at_])) !=
                   std::string_view::npos) {
            run.push_back(static_cast<char>(s_[at_]));
            ++at_;
        }
        if (run.empty() || !isWholeNumber(run)) {
            at_ = start;
            fail(start, "expected a value");
        }
        return OrderedJSON::number(std::move(run));
    }

    // Bounds the recursion, since every open container takes stack here and again when the tree is
    // printed. A top-level container has depth 1, and depth maxDepth itself is still allowed.
    void checkDepth(int depth) const {
        if (depth > OrderedJSON::maxDepth) fail(at_, "the value nests too deeply");
    }

    OrderedJSON parseArray(int depth) {
        checkDepth(depth);
        expect('[');
        std::vector<OrderedJSON> elements;
        skipSpace();
        // The empty array is settled before the loop, so inside it a value is required after each
        // comma: "[1,]" fails at the "]".
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return OrderedJSON::array();
        }
        while (true) {
            skipSpace();
            elements.push_back(parseValue(depth));
            skipSpace();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            expect(']');
            return OrderedJSON::array(std::move(elements));
        }
    }

    OrderedJSON parseObject(int depth) {
        checkDepth(depth);
        expect('{');
        std::vector<OrderedJSON::Member> members;
        skipSpace();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return OrderedJSON::object();
        }
        while (true) {
            skipSpace();
            // Skips the opening quote. After parseString at_ is just past the closing quote, so
            // the range up to at_ - 1 holds exactly what stood between the quotes.
            const std::size_t keyStart = at_ + 1;
            std::string key = parseString();
            std::string writtenKey = written(keyStart, at_ - 1);
            skipSpace();
            expect(':');
            skipSpace();
            OrderedJSON value = parseValue(depth);
            // A repeated key is not merged or refused: each member is kept in its place, so
            // printing gives them all back.
            members.emplace_back(std::move(key), std::move(value));
            members.back().writtenKey = std::move(writtenKey);
            skipSpace();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            expect('}');
            return OrderedJSON::object(std::move(members));
        }
    }

    char32_t hexQuad() {
        // `at_` stands just after the "u".
        if (s_.size() - at_ < 4) fail(at_, "the text ends inside an escape");
        // Each digit shifts the earlier ones up by four bits: "00e9" ends as 14 * 16 + 9, which is
        // 0xE9.
        char32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const char32_t c = s_[at_];
            char32_t digit = 0;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else fail(at_, "not a hex digit");
            value = value * 16 + digit;
            ++at_;
        }
        return value;
    }

    // The text of the scalars from one index to another, as UTF-8.
    std::string written(std::size_t from, std::size_t to) const {
        std::string out;
        out.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) appendUtf8(out, s_[i]);
        return out;
    }

    OrderedJSON parsedString() {
        const std::size_t start = at_ + 1;
        // This has to be a statement of its own before written is called, because at_ - 1 is the
        // closing quote only once parseString has run.
        std::string text = parseString();
        return OrderedJSON::string(std::move(text), written(start, at_ - 1));
    }

    // Returns the decoded text. Callers that also need the source spelling cut it out of s_ by
    // index afterwards.
    std::string parseString() {
        expect('"');
        std::string out;
        while (true) {
            if (at_ >= s_.size()) fail(s_.size(), "the text ends inside a string");
            const char32_t c = s_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) fail(at_ + 1, "a control character inside a string");
            if (c != '\\') {
                appendUtf8(out, c);
                ++at_;
                continue;
            }
            ++at_;
            if (at_ >= s_.size()) fail(s_.size(), "the text ends inside a string");
            const char32_t letter = s_[at_++];
            switch (letter) {
                case '"': case '\\': case '/': appendUtf8(out, letter); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t value = hexQuad();
                    if (value >= 0xD800 && value <= 0xDBFF && s_.size() - at_ >= 2 &&
                        s_[at_] == '\\' && s_[at_ + 1] == 'u') {
                        const std::size_t second = at_;
                        at_ += 2;
                        const char32_t low = hexQuad();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            value = 0x10000 + (value - 0xD800) * 0x400 + (low - 0xDC00);
                        } else {
                            at_ = second;
                        }
                    }
                    // A lone surrogate has no UTF-8 form. Only the decoded text gets the
                    // replacement; the source spelling keeps the escape, so printing still gives
                    // it back.
                    if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;
                    appendUtf8(out, value);
                    break;
                }
                default: fail(at_, "an escape JSON does not have");
            }
        }
    }

    std::u32string s_;
    std::size_t at_ = 0;
};

// Escapes text that has no source spelling. Bytes of 0x80 and above pass through, so non-ASCII
// characters stay as UTF-8.
void printString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Treats different encodings of the same character as equal: U+00E9 matches "e" followed by
// U+0301. Identical bytes skip the normalisation, and an ICU failure counts as unequal.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

}  // namespace

// The base class is initialised before the members, so the message is built from reason before
// reason is moved away.
OrderedJSON::ParseError::ParseError(std::ptrdiff_t offset, std::string reason)
    : std::runtime_error("not valid JSON at character " + std::to_string(offset) + ": " + reason),
      offset_(offset),
      reason_(std::move(reason)) {}

OrderedJSON::OrderedJSON() = default;

OrderedJSON OrderedJSON::object() { return object(std::vector<Member>{}); }

OrderedJSON OrderedJSON::object(std::vector<Member> members) {
    OrderedJSON value;
    value.kind_ = Kind::object;
    value.members_ = std::move(members);
    return value;
}

OrderedJSON OrderedJSON::array() { return array(std::vector<OrderedJSON>{}); }

OrderedJSON OrderedJSON::array(std::vector<OrderedJSON> elements) {
    OrderedJSON value;
    value.kind_ = Kind::array;
    value.elements_ = std::move(elements);
    return value;
}

OrderedJSON OrderedJSON::string(std::string text) {
    OrderedJSON value;
    value.kind_ = Kind::string;
    value.text_ = std::move(text);
    return value;
}

// The second argument is the text between the quotes with its escapes still in place. It is
// printed as it stands, so it must already be valid inside a JSON string and decode to the first
// argument.
OrderedJSON OrderedJSON::string(std::string text, std::string written) {
    OrderedJSON value = string(std::move(text));
    value.written_ = std::move(written);
    return value;
}

// The text is not checked here and is printed verbatim, so a caller must pass a valid JSON number.
OrderedJSON OrderedJSON::number(std::string text) {
    OrderedJSON value;
    value.kind_ = Kind::number;
    value.text_ = std::move(text);
    return value;
}

OrderedJSON OrderedJSON::boolean(bool flag) {
    OrderedJSON value;
    value.kind_ = Kind::boolean;
    value.flag_ = flag;
    return value;
}

OrderedJSON OrderedJSON::null() { return OrderedJSON(); }

OrderedJSON OrderedJSON::parse(std::string_view text) { return Parser(text).document(); }

// Null for any other kind, which differs from an empty object's empty list. The pointer leads into
// this value and must not outlive it.
const std::vector<OrderedJSON::Member>* OrderedJSON::members() const {
    return kind_ == Kind::object ? &members_ : nullptr;
}

const std::vector<OrderedJSON>* OrderedJSON::arrayValue() const {
    return kind_ == Kind::array ? &elements_ : nullptr;
}

const std::string* OrderedJSON::stringValue() const {
    return kind_ == Kind::string ? &text_ : nullptr;
}

const std::string* OrderedJSON::numberText() const {
    return kind_ == Kind::number ? &text_ : nullptr;
}

// An empty result means the value is no boolean; a JSON false comes back as an optional that holds
// false, so testing the optional alone does not read the flag.
std::optional<bool> OrderedJSON::boolValue() const {
    if (kind_ != Kind::boolean) return std::nullopt;
    return flag_;
}

const OrderedJSON* OrderedJSON::get(std::string_view key) const {
    if (kind_ != Kind::object) return nullptr;
    for (const Member& member : members_) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

// Replaces a value in place, keeping the member's position and key spelling; with no value it
// removes the member. A new key goes to the end. Only the first member with the key is touched,
// and a value that is not an object is left unchanged.
void OrderedJSON::set(std::string_view key, std::optional<OrderedJSON> value) {
    if (kind_ != Kind::object) return;
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->key != key) continue;
        if (value) it->value = std::move(*value);
        else members_.erase(it);
        // Leaving at once also matters because erase has invalidated the iterator.
        return;
    }
    if (value) members_.emplace_back(std::string(key), std::move(*value));
}

std::string OrderedJSON::text() const {
    std::string out;
    print(out, 0);
    return out;
}

// The level is that of the line the value starts on. The caller has already written the
// indentation or key, so only inner lines and the closing bracket are indented here: in {"a": [1]}
// the 1 gets four spaces and the "]" two.
void OrderedJSON::print(std::string& out, int level) const {
    switch (kind_) {
        case Kind::object:
            if (members_.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            for (std::size_t i = 0; i < members_.size(); ++i) {
                indent(out, level + 1);
                if (members_[i].writtenKey) {
                    out += '"' + *members_[i].writtenKey + '"';
                } else {
                    printString(out, members_[i].key);
                }
                out += ": ";
                members_[i].value.print(out, level + 1);
                out += i + 1 < members_.size() ? ",\n" : "\n";
            }
            indent(out, level);
            out += "}";
            return;
        case Kind::array:
            if (elements_.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < elements_.size(); ++i) {
                indent(out, level + 1);
                elements_[i].print(out, level + 1);
                out += i + 1 < elements_.size() ? ",\n" : "\n";
            }
            indent(out, level);
            out += "]";
            return;
        case Kind::string:
            // The source spelling is already escaped; sending it through printString would double
            // its backslashes.
            if (written_) {
                out += '"' + *written_ + '"';
            } else {
                printString(out, text_);
            }
            return;
        case Kind::number: out += text_; return;
        case Kind::boolean: out += flag_ ? "true" : "false"; return;
        case Kind::null: out += "null"; return;
    }
}

bool operator==(const OrderedJSON& a, const OrderedJSON& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case OrderedJSON::Kind::object: return a.members_ == b.members_;
        case OrderedJSON::Kind::array: return a.elements_ == b.elements_;
        case OrderedJSON::Kind::string: return canonicallyEqual(a.text_, b.text_);
        case OrderedJSON::Kind::number: return a.text_ == b.text_;
        case OrderedJSON::Kind::boolean: return a.flag_ == b.flag_;
        case OrderedJSON::Kind::null: return true;
    }
    return false;
}

// Used for each pair when two member lists are compared; nested values recurse through the
// operator above. The written key plays no part.
bool operator==(const OrderedJSON::Member& a, const OrderedJSON::Member& b) {
    return canonicallyEqual(a.key, b.key) && a.value == b.value;
}

}  // namespace quib
