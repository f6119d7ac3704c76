#pragma once
// A small JSON value model that keeps what a file's other writers care about: members stay in
// document order, duplicate keys survive, and numbers, strings and keys keep the exact text
// they were written with, escapes included (a lone surrogate escape has no text of its own to
// be decoded into). The agent's settings file is read and written back through it, so the
// parts this tool does not own come back as they were; only the layout follows the printer
// below.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class OrderedJSON {
public:
    struct Member;
    enum class Kind { object, array, string, number, boolean, null };

    // Where and why a text is no JSON; the offset counts Unicode scalars from the start.
    class ParseError : public std::runtime_error {
    public:
        ParseError(std::ptrdiff_t offset, std::string reason);
        std::ptrdiff_t offset() const { return offset_; }
        const std::string& reason() const { return reason_; }
        // "not valid JSON at character <offset>: <reason>"
        std::string errorDescription() const { return what(); }
        friend bool operator==(const ParseError& a, const ParseError& b) {
            return a.offset_ == b.offset_ && a.reason_ == b.reason_;
        }

    private:
        std::ptrdiff_t offset_;
        std::string reason_;
    };

    // Containers deeper than this are refused, so a crafted file cannot exhaust the stack.
    static constexpr int maxDepth = 512;

    OrderedJSON();  // null
    static OrderedJSON object();
    static OrderedJSON object(std::vector<Member> members);
    static OrderedJSON array();
    static OrderedJSON array(std::vector<OrderedJSON> elements);
    static OrderedJSON string(std::string text);
    // A string printed as `written` between quotes, the text it was read from; the caller
    // vouches that it is JSON string text standing for `text`.
    static OrderedJSON string(std::string text, std::string written);
    // The number's text as it is to be printed; the caller vouches that it is a JSON number.
    static OrderedJSON number(std::string text);
    static OrderedJSON boolean(bool value);
    static OrderedJSON null();

    static OrderedJSON parse(std::string_view text);

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::object; }
    const std::vector<Member>* members() const;
    const std::vector<OrderedJSON>* arrayValue() const;
    const std::string* stringValue() const;
    const std::string* numberText() const;
    std::optional<bool> boolValue() const;

    // The value of the first member with the key; none when there is none or this is no
    // object.
    const OrderedJSON* get(std::string_view key) const;
    // Replaces the first member with the key in its place, removes it when the value is
    // absent, or appends a new last member. Does nothing on anything but an object.
    void set(std::string_view key, std::optional<OrderedJSON> value);

    // Two-space indents from level 0, no line feed at the end.
    std::string text() const;

    friend bool operator==(const OrderedJSON& a, const OrderedJSON& b);

private:
    void print(std::string& out, int level) const;

    Kind kind_ = Kind::null;
    bool flag_ = false;
    std::string text_;  // a string's text or a number's text
    // A parsed string's text between its quotes as it was written; printed instead of text_.
    std::optional<std::string> written_;
    std::vector<Member> members_;
    std::vector<OrderedJSON> elements_;
};

struct OrderedJSON::Member {
    std::string key;
    OrderedJSON value;
    // A parsed key's text between its quotes as it was written; printed instead of key.
    std::optional<std::string> writtenKey;

    Member(std::string k, OrderedJSON v) : key(std::move(k)), value(std::move(v)) {}
    friend bool operator==(const Member& a, const Member& b);
};

}  // namespace quib
