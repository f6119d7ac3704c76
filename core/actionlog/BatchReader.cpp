/*
 * Turns the JSON text of a batch, or of one lone wire, straight into its struct without building a
 * document first. PlainJson walks the text once and passes what it meets to WireEvents as events.
 * WireEvents knows its place in the structure, which member awaits a value and which members it
 * has met, and it writes values where they belong. A false from either side ends the reading, and
 * the entry points then answer an empty optional, which says only that the text is not in the
 * accepted form. A WireEvents serves one reading, as its state is not reset.
 */
#include "actionlog/BatchReader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "database/MachineChain.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

// The members of a batch and of a wire; each is a bit of the set of members met.
enum class Member : unsigned {
    first,
    format,
    last,
    machine,
    wires,
    writer,
    // A wire's "machine" needs an enumerator apart from the batch's, because the value callbacks
    // choose the destination by the member alone and do not look at the nesting.
    wireMachine,
    seq,
    atWall,
    atCount,
    kind,
    group,
    table,
    target,
    op,
    fields,
    background,
    seen,
    version,
    groupEnd,
    origin,
    saw,
    // The integer under one key of a wire's seen map. It has no name in the tables and is not
    // entered in a set of met members, since it comes once per entry.
    seenEntry,
    // No value is expected; also the answer for a name found in no table.
    none,
};

// The shift stays below 32 because there are fewer than 32 enumerators; Member::seq, the eighth,
// gives 1 << 7 = 0x80. An enumerator past the 32nd would need a wider set type here and in the met
// fields.
constexpr std::uint32_t memberBit(Member member) {
    return std::uint32_t{1} << static_cast<unsigned>(member);
}

// The six lowest bits, 0x3F: a batch has no optional member.
constexpr std::uint32_t batchRequired = memberBit(Member::first) | memberBit(Member::format) |
                                        memberBit(Member::last) | memberBit(Member::machine) |
                                        memberBit(Member::wires) | memberBit(Member::writer);
// Leaves out group, seen, groupEnd, origin and saw, the same five that null() accepts. A member
// that becomes optional has to change in both places.
constexpr std::uint32_t wireRequired =
    memberBit(Member::wireMachine) | memberBit(Member::seq) | memberBit(Member::atWall) |
    memberBit(Member::atCount) | memberBit(Member::kind) | memberBit(Member::table) |
    memberBit(Member::target) | memberBit(Member::op) | memberBit(Member::fields) |
    memberBit(Member::background) | memberBit(Member::version);

struct NamedMember {
    std::string_view name;
    Member member;
};

// "machine" stands in both tables with different members, so key() must pick the table by the
// object being read.
constexpr std::array<NamedMember, 6> batchMembers{{{"first", Member::first},
                                                   {"format", Member::format},
                                                   {"last", Member::last},
                                                   {"machine", Member::machine},
                                                   {"wires", Member::wires},
                                                   {"writer", Member::writer}}};
constexpr std::array<NamedMember, 16> wireMembers{{{"machine", Member::wireMachine},
                                                   {"seq", Member::seq},
                                                   {"atWall", Member::atWall},
                                                   {"atCount", Member::atCount},
                                                   {"kind", Member::kind},
                                                   {"group", Member::group},
                                                   {"table", Member::table},
                                                   {"target", Member::target},
                                                   {"op", Member::op},
                                                   {"fields", Member::fields},
                                                   {"background", Member::background},
                                                   {"seen", Member::seen},
                                                   {"version", Member::version},
                                                   {"groupEnd", Member::groupEnd},
                                                   {"origin", Member::origin},
                                                   {"saw", Member::saw}}};

// An unknown name gives Member::none, which meet() refuses, so a batch or wire with an extra
// member is not read here instead of losing that member unnoticed.
template <std::size_t N>
Member memberNamed(const std::array<NamedMember, N>& members, std::string_view name) {
    if (name.empty()) return Member::none;
    // Length and first letter first: they settle most names without a comparison call.
    for (const NamedMember& each : members) {
        if (each.name.size() == name.size() && each.name[0] == name[0] && each.name == name) {
            return each.member;
        }
    }
    return Member::none;
}

// The events of reading a batch or a wire, taken in the one order the plain form allows. Every
// callback answers false at anything else, which stops the reading; the member set makes
// a repeated member stop it too, as the document would keep only the last.
class WireEvents {
public:
    // wantBatch settles what the outermost object is: a batch holding wires, or a single wire.
    explicit WireEvents(bool wantBatch) : wantBatch_(wantBatch) {}

    // Leaves the field at its default. The member still counts as met, so a second "group" after
    // "group":null stops the reading. Null for a required member, in the wires array or inside the
    // seen map is refused, as none of these leaves one of the five members pending.
    bool null() {
        switch (take()) {
            case Member::group:
            case Member::origin:
            case Member::saw:
            case Member::groupEnd:
            case Member::seen:
                return true;  // null reads as absent
            default:
                return false;
        }
    }
    bool boolean(bool value) {
        switch (take()) {
            case Member::background:
                current_->background = value;
                return true;
            case Member::groupEnd:
                current_->groupEnd = value;
                return true;
            default:
                return false;
        }
    }
    bool number_integer(std::int64_t value) { return integer(value); }
    bool number_unsigned(std::uint64_t value) {
        // The fields are signed 64-bit, so 9223372036854775807 passes and 9223372036854775808 is
        // refused here before the cast could turn it negative.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        return integer(static_cast<std::int64_t>(value));
    }
    // The view is good only until the scanner reads its next string, which may overwrite the
    // buffer behind it, so a value must be copied here and not kept as a view.
    bool string(std::string_view value) {
        switch (take()) {
            case Member::machine:
                batch_.machine = value;
                return true;
            case Member::writer:
                batch_.writer = value;
                return true;
            case Member::wireMachine:
                current_->machine = value;
                return true;
            case Member::kind:
                current_->kind = value;
                return true;
            case Member::table:
                current_->table = value;
                return true;
            case Member::op:
                current_->op = value;
                return true;
            case Member::fields:
                current_->fields = value;
                return true;
            case Member::group:
                current_->group = value;
                return true;
            case Member::origin:
                current_->origin = value;
                return true;
            case Member::saw:
                current_->saw = value;
                return true;
            case Member::target: {
                // A target that does not parse as a UUID stops the whole reading, not just this
                // wire.
                const std::optional<Uuid> id = Uuid::parse(value);
                if (!id) return false;
                current_->target = *id;
                return true;
            }
            default:
                return false;
        }
    }
    bool start_object(std::size_t) {
        // Only the first object may open at top. Once it closes the state is done, where no
        // further object is accepted.
        if (at_ == At::top) {
            at_ = wantBatch_ ? At::batch : At::wire;
            if (!wantBatch_) current_ = &wire_.emplace();
            return true;
        }
        if (at_ == At::wires) {
            // Read straight into its place: a default wire holds the defaults of the values.
            at_ = At::wire;
            // Growing the vector may move the earlier wires, so a pointer to one of them is dead
            // after this call. That is harmless only because current_ is set anew here and nothing
            // uses it between two wires.
            current_ = &batch_.wires.emplace_back();
            // Each wire starts with an empty set; otherwise the second wire's "machine" would look
            // like a repeat of the first's.
            met_ = 0;
            return true;
        }
        // take() runs only inside a wire, and the object is accepted only as the value of "seen";
        // an object given for "fields", for instance, stops the reading.
        if (at_ == At::wire && take() == Member::seen) {
            at_ = At::seen;
            seenMap_.clear();
            return true;
        }
        return false;
    }
    bool key(std::string_view name) {
        switch (at_) {
            case At::batch:
                return meet(batchMet_, memberNamed(batchMembers, name));
            case At::wire:
                return meet(met_, memberNamed(wireMembers, name));
            case At::seen:
                seenKey_ = name;
                // Seen keys are free text, so repeats are caught by looking in the map and not by
                // a bit. The comparison is exact: keys that become equal only in canonical form
                // pass here and are left to settle().
                if (seenMap_.contains(seenKey_)) return false;
                pending_ = Member::seenEntry;
                return true;
            default:
                return false;
        }
    }
    bool end_object() {
        switch (at_) {
            case At::batch:
                // Tests that all required bits are present, whatever the order the members came
                // in; an empty object fails here.
                if ((batchMet_ & batchRequired) != batchRequired) return false;
                at_ = At::done;
                return true;
            case At::seen:
                // The map is handed over even when it is empty, so "seen":{} leaves a present but
                // empty map, which settle() does not take as it stands.
                current_->seen = std::move(seenMap_);
                // A moved-from map has no promised content, so it is given a known one again.
                seenMap_ = {};
                at_ = At::wire;
                return true;
            case At::wire:
                if ((met_ & wireRequired) != wireRequired) return false;
                if (wantBatch_) {
                    // Must wait for the end of the object: members come in any order, so the
                    // machine and the seen map are sure to be complete only now.
                    settle(*current_);
                    at_ = At::wires;
                } else {
                    settle(*current_);
                    at_ = At::done;
                }
                return true;
            default:
                return false;
        }
    }
    // Accepts one array only, the value of a batch's "wires". The place is tested first, so an
    // array inside a wire is refused without touching the pending member.
    bool start_array(std::size_t) {
        if (at_ != At::batch || take() != Member::wires) return false;
        at_ = At::wires;
        return true;
    }
    bool end_array() {
        if (at_ != At::wires) return false;
        // Back to the batch and not to done, since members may follow the array; with sorted keys
        // "writer" comes after "wires".
        at_ = At::batch;
        return true;
    }

    bool done() const { return at_ == At::done; }
    // Complete only once done() is true; after a refused reading it holds whatever was read up to
    // that point.
    Batch& batch() { return batch_; }
    std::optional<ActionSync::Wire>& wire() { return wire_; }

private:
    // For a batch the path is top, batch, wires, then wire and back to wires for each wire, batch
    // again and done. For a lone wire it is top, wire, done. The seen state is entered from a wire
    // and returns to it.
    enum class At { top, batch, wires, wire, seen, done };

    // A batch repeats a handful of machine keys in every wire, and Macs write them
    // canonical: a wire whose keys are so already stands as read. Any other is made again
    // through Wire(Values), which makes its keys canonical and merges the seen map.
    void settle(ActionSync::Wire& wire) {
        // A present but empty seen map counts as not canonical, so that the constructor decides
        // what becomes of it.
        const bool canonical =
            isCanonical(wire.machine) &&
            (!wire.seen || (!wire.seen->empty() && std::all_of(wire.seen->begin(), wire.seen->end(),
                                                               [this](const auto& entry) {
                                                                   return isCanonical(entry.first);
                                                               })));
        if (canonical) return;
        wire = ActionSync::Wire(ActionSync::Wire::Values{.machine = std::move(wire.machine),
                                                         .seq = wire.seq,
                                                         .atWall = wire.atWall,
                                                         .atCount = wire.atCount,
                                                         .kind = std::move(wire.kind),
                                                         .group = std::move(wire.group),
                                                         .table = std::move(wire.table),
                                                         .target = wire.target,
                                                         .op = std::move(wire.op),
                                                         .fields = std::move(wire.fields),
                                                         .background = wire.background,
                                                         .seen = std::move(wire.seen),
                                                         .version = wire.version,
                                                         .groupEnd = wire.groupEnd,
                                                         .origin = std::move(wire.origin),
                                                         .saw = std::move(wire.saw)});
    }
    // Remembers keys that passed, so a key repeated across thousands of wires is converted once
    // and afterwards only compared. Keys that fail are not remembered and are converted at each
    // meeting.
    bool isCanonical(const std::string& key) {
        if (std::find(canonicalKeys_.begin(), canonicalKeys_.end(), key) != canonicalKeys_.end()) {
            return true;
        }
        if (canonicalMachineKey(key) != key) return false;
        // The limit keeps the linear search short when seen maps name many machines. A seventeenth
        // key still gets the right answer, only by converting it each time.
        if (canonicalKeys_.size() < 16) canonicalKeys_.push_back(key);
        return true;
    }

    // The member whose value comes next; a value with none expected stops the reading.
    Member take() { return std::exchange(pending_, Member::none); }
    // Marks the member as met and makes it the one whose value comes next. The caller passes the
    // set, the batch's or the current wire's, so the same rule serves both.
    bool meet(std::uint32_t& met, Member member) {
        if (member == Member::none || (met & memberBit(member)) != 0) return false;
        met |= memberBit(member);
        pending_ = member;
        return true;
    }
    bool integer(std::int64_t value) {
        switch (take()) {
            case Member::first:
                batch_.first = value;
                return true;
            case Member::format:
                // Stored as read: no comparison with Batch::currentFormat is made here, nor of
                // first and last with the wires.
                batch_.format = value;
                return true;
            case Member::last:
                batch_.last = value;
                return true;
            case Member::seq:
                current_->seq = value;
                return true;
            case Member::atWall:
                current_->atWall = value;
                return true;
            case Member::atCount:
                current_->atCount = value;
                return true;
            case Member::version:
                current_->version = value;
                return true;
            case Member::seenEntry:
                // key() has already refused a repeat, so this always inserts. Moving the key out
                // is fine because key() assigns seenKey_ again before the next entry.
                seenMap_.emplace(std::move(seenKey_), value);
                return true;
            default:
                return false;
        }
    }

    bool wantBatch_;
    At at_ = At::top;
    Member pending_ = Member::none;
    // Kept apart from met_, which is cleared at each wire while the batch's own members are still
    // being collected.
    std::uint32_t batchMet_ = 0;
    std::uint32_t met_ = 0;
    Batch batch_;
    ActionSync::Wire* current_ = nullptr;  // the wire being read
    ActionSync::SeenMap seenMap_;
    std::string seenKey_;
    std::optional<ActionSync::Wire> wire_;
    std::vector<std::string> canonicalKeys_;  // keys met that are canonical already
};

// JSON as writeJson writes it, read by hand: the general reader spends most of a batch's
// reading on its lexer. It hands the same events to WireEvents, reads integers only and
// refuses (so that the document reader decides) a fraction, an exponent or anything else
// outside plain JSON; strings are checked as strictly as the document reader checks them
// (escapes, surrogate pairs, well-formed UTF-8), since what it accepts must be the same.
class PlainJson {
public:
    // Keeps pointers into the text and does not copy it, so the text must outlive the reader and
    // any view it hands out.
    explicit PlainJson(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // White space may surround the value, but any other byte after it makes the text refused, as
    // does an empty text.
    bool document(WireEvents& events) {
        skipSpace();
        if (!value(events)) return false;
        skipSpace();
        return at_ == end_;
    }

private:
    // The handler refuses any nesting the plain form does not have, so the recursion
    // stays a few levels deep whatever the text.
    bool value(WireEvents& events) {
        if (at_ == end_) return false;
        switch (*at_) {
            case '{':
                return object(events);
            case '[':
                return array(events);
            case '"':
                return string() && events.string(view_);
            case 't':
                return literal("true") && events.boolean(true);
            case 'f':
                return literal("false") && events.boolean(false);
            case 'n':
                return literal("null") && events.null();
            default:
                // Takes whatever begins no other value; number() refuses it unless it is a digit
                // or a minus sign followed by one.
                return number(events);
        }
    }

    bool object(WireEvents& events) {
        ++at_;
        if (!events.start_object(0)) return false;
        skipSpace();
        // The empty object is handled before the loop, so that inside it a quote is required after
        // each comma: {"a":1,} is refused.
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            return events.end_object();
        }
        for (;;) {
            skipSpace();
            // The key must reach the handler before the value is read, because a string value
            // reuses view_ and perhaps text_.
            if (at_ == end_ || *at_ != '"' || !string() || !events.key(view_)) return false;
            skipSpace();
            if (at_ == end_ || *at_ != ':') return false;
            ++at_;
            skipSpace();
            if (!value(events)) return false;
            skipSpace();
            if (at_ == end_) return false;
            const char next = *at_++;
            if (next == '}') return events.end_object();
            if (next != ',') return false;
        }
    }

    bool array(WireEvents& events) {
        ++at_;
        if (!events.start_array(0)) return false;
        skipSpace();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            return events.end_array();
        }
        for (;;) {
            skipSpace();
            // After a comma a closing bracket arrives here as a value and fails, which is how a
            // trailing comma is refused.
            if (!value(events)) return false;
            skipSpace();
            if (at_ == end_) return false;
            const char next = *at_++;
            if (next == ']') return events.end_array();
            if (next != ',') return false;
        }
    }

    // Does not look at what follows the word: in "truex" the x is refused by the caller, which
    // expects a separator, a closing bracket or the end.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool number(WireEvents& events) {
        const bool negative = *at_ == '-';
        if (negative) ++at_;
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        std::uint64_t magnitude = 0;
        // A leading zero ends the number. In 012 the 1 is left over and the caller refuses it, as
        // JSON allows no leading zeros.
        if (*at_ == '0') {
            ++at_;
        } else {
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
                const auto digit = static_cast<std::uint64_t>(*at_ - '0');
                // Stops past 2^64 - 1 instead of wrapping round to a small, believable value. The
                // narrower signed limits are tested later.
                if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
                    __builtin_add_overflow(magnitude, digit, &magnitude)) {
                    return false;
                }
                ++at_;
            }
        }
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        if (!negative) return events.number_unsigned(magnitude);
        constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The negative side reaches one further than the positive: 9223372036854775808 is allowed
        // after a minus. It is answered with min() directly, because that magnitude does not fit a
        // signed 64-bit integer and so could not be negated there.
        if (magnitude > limit + 1) return false;
        return events.number_integer(magnitude == limit + 1
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude));
    }

    // The string at the opening quote, unescaped, in view_: the text itself when it holds
    // no escape or multibyte character (nearly every key and value), else text_.
    bool string() {
        ++at_;
        const char* start = at_;
        at_ = plainRun(at_, end_);
        if (at_ != end_ && *at_ == '"') {
            view_ = std::string_view(start, static_cast<std::size_t>(at_ - start));
            ++at_;
            return true;
        }
        // Keeps the plain bytes passed so far, then adds run by run. For a\/b the buffer starts as
        // "a", the run begins at the slash after the backslash, and "/b" is added in one piece,
        // giving "a/b".
        text_.assign(start, at_);
        for (;;) {
            if (at_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                view_ = text_;
                return true;
            }
            // An escaped quote, backslash or slash, and a checked multibyte character, stand
            // for themselves in the text: they start the next run instead of being added
            // on their own.
            const char* run = at_;
            if (byte == '\\' && end_ - at_ >= 2 &&
                (at_[1] == '"' || at_[1] == '\\' || at_[1] == '/')) {
                run = at_ + 1;
                at_ += 2;
            } else if (byte == '\\') {
                // escape() adds the character itself, so the next run starts after the escape and
                // not at it.
                if (!escape()) return false;
                run = at_;
            } else if (byte >= 0x80) {
                // Only at_ moves on; run still points at the lead byte, so the checked bytes are
                // copied together with the plain ones after them.
                if (!multibyte()) return false;
            } else {
                return false;  // a control character
            }
            at_ = plainRun(at_, end_);
            text_.append(run, at_);
        }
    }

    // Where the run of plain bytes from `from` ends. Eight bytes at a time while none of
    // them is special (below 0x20, a quote, a backslash or above 0x7F: the usual tests
    // for a zero or a smaller byte in a word, which never report one that is not there),
    // then byte by byte.
    static const char* plainRun(const char* from, const char* end) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end - from >= 8) {
            std::uint64_t word = 0;
            // Copied because the text may start at any address, where reading a 64-bit word
            // directly would be undefined. Byte order does not matter, as the word is only asked
            // whether it holds a special byte, not where.
            std::memcpy(&word, from, sizeof word);
            // The exclusive or turns a matching byte into zero. Subtracting one from it then
            // borrows and sets its high bit, which the mask keeps.
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            const std::uint64_t special =
                (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                 ((backslash - ones) & ~backslash) | word) &
                highs;
            // The word is not stepped over: the loop below goes through it again to find the exact
            // byte.
            if (special != 0) break;
            from += sizeof word;
        }
        while (from != end && plain(*from)) ++from;
        return from;
    }

    // The bytes a string holds as they stand: printable ASCII but the quote and the
    // backslash. A table, as the test runs for every byte of every text.
    static bool plain(char c) {
        static constexpr std::array<bool, 256> table = [] {
            std::array<bool, 256> plainBytes{};
            for (std::size_t byte = 0x20; byte < 0x80; ++byte) {
                plainBytes[byte] = byte != '"' && byte != '\\';
            }
            return plainBytes;
        }();
        // char may be signed, and a byte such as 0xC3 would then be a negative index without the
        // cast.
        return table[static_cast<unsigned char>(c)];
    }

    // Reads one escape from its backslash and appends the character it stands for to text_,
    // leaving at_ just past it.
    bool escape() {
        ++at_;
        if (at_ == end_) return false;
        const char kind = *at_++;
        switch (kind) {
            case '"':
                text_ += '"';
                return true;
            case '\\':
                text_ += '\\';
                return true;
            case '/':
                text_ += '/';
                return true;
            case 'b':
                text_ += '\b';
                return true;
            case 'f':
                text_ += '\f';
                return true;
            case 'n':
                text_ += '\n';
                return true;
            case 'r':
                text_ += '\r';
                return true;
            case 't':
                text_ += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code = 0;
        if (!hex(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            if (!hex(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code);
        return true;
    }

    // Reads exactly four digits in either case and adds them onto code, so the caller must pass it
    // as zero.
    bool hex(std::uint32_t& code) {
        if (end_ - at_ < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + digit;
        }
        return true;
    }

    // Expects no surrogate and nothing above 0x10FFFF, which escape() ensures. 0xE9 becomes C3 A9,
    // and 0x1F600 becomes F0 9F 98 80.
    void appendUtf8(std::uint32_t code) {
        if (code < 0x80) {
            text_ += static_cast<char>(code);
        } else if (code < 0x800) {
            text_ += static_cast<char>(0xC0 | (code >> 6));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += static_cast<char>(0xE0 | (code >> 12));
            text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text_ += static_cast<char>(0xF0 | (code >> 18));
            text_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Steps over one well-formed UTF-8 character (no overlong form, no surrogate, nothing
    // past U+10FFFF); the caller keeps its bytes.
    bool multibyte() {
        const auto lead = static_cast<unsigned char>(*at_);
        int following = 0;
        // The bounds of the next byte. Only the second byte has narrower ones: after E0 and F0
        // they shut out overlong forms, after ED the surrogates, and after F4 what lies past
        // U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The lead byte counts too: a lead with two followers needs three bytes, so two left are
        // too few.
        if (end_ - at_ <= following) return false;
        for (int i = 1; i <= following; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            if (byte < low || byte > high) return false;
            low = 0x80;
            high = 0xBF;
        }
        at_ += following + 1;
        return true;
    }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    const char* at_;
    const char* end_;
    // Holds the unescaped string when the text cannot be used as it stands. Being a member, it can
    // keep its storage from one string to the next.
    std::string text_;
    // The last string read, pointing into the text or into text_, and valid until string() runs
    // again.
    std::string_view view_;
};

// Turns anything thrown while reading, such as a failed allocation, into the same false as a
// refusal, so callers have one case to handle. The reader may then be half filled and must be
// discarded.
bool readWireEvents(WireEvents& reader, std::string_view text) {
    try {
        return PlainJson(text).document(reader) && reader.done();
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<Batch> BatchReader::batch(std::string_view text) {
    WireEvents reader(true);
    if (!readWireEvents(reader, text)) return std::nullopt;
    // batch() gives a reference to a member, so without the move the whole vector of wires would
    // be copied.
    return std::move(reader.batch());
}

std::optional<ActionSync::Wire> BatchReader::wire(std::string_view text) {
    WireEvents reader(false);
    if (!readWireEvents(reader, text)) return std::nullopt;
    // Holds a wire whenever this is reached: done() is true only after the outer object closed,
    // and its opening created the wire.
    return std::move(reader.wire());
}

}  // namespace quib
