/*
 * Builds, writes, reads and checks batches: runs of wires under a machine key and a writer key,
 * written as one JSON object. `cut` divides a long run into batches by encoded size, `encoded`
 * writes one out, and `decode` reads it back through the fast reader or, failing that, the JSON
 * document. Decoding checks only the shape, so the agreement between a batch's name and its
 * content is judged separately by `matchesName`. `mayBegin` and `mayBeginAs` give an early answer
 * from the first bytes alone, and refuse only what those bytes already contradict. The size
 * functions share one envelope figure, so that a wire judged to fit alone also fits by the
 * arithmetic of `cut`.
 */
#include "actionlog/Batch.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "actionlog/BatchReader.hpp"
#include "model/CaseMapping.hpp"
#include "model/JsonDecodeError.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

// Pads to a fixed width so that names sort as text in the order of their numbers: 42 becomes
// seventeen zeros and "42". The largest 64-bit value has exactly 19 digits, so the subtraction
// cannot go below zero. Zero and negative numbers both come out as nineteen zeros.
std::string nineteenDigits(std::int64_t number) {
    std::string digits = std::to_string(number < 1 ? 0 : number);
    return std::string(19 - digits.size(), '0') + digits;
}

// Keys of different length never match here, even when they normalise to the same key; a caller
// that must accept those compares `normalisedKey` as well.
bool sameKeyIgnoringCase(std::string_view a, std::string_view b) {
    // Keys are written canonical, so equal bytes settle nearly every check without
    // case-mapping both sides for every wire.
    if (a == b) return true;
    return a.size() == b.size() && casemapping::upper(a) == casemapping::upper(b);
}

const Json& batchMember(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is missing");
    }
    return *found;
}

std::int64_t batchInteger(const Json& json, const char* key) {
    const Json& value = batchMember(json, key);
    // An unsigned value above the signed maximum counts as an integer too, and `get` would turn it
    // into a negative number, so it is refused first. A number written with a fraction, such as
    // 3.0, is no integer here.
    if (value.is_number_integer() &&
        !(value.is_number_unsigned() &&
          value.get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return value.get<std::int64_t>();
    }
    throw JsonDecodeError(
        key, std::string("the member \"") + key + "\" is not a whole number of 64 bits");
}

std::string batchText(const Json& json, const char* key) {
    const Json& value = batchMember(json, key);
    if (!value.is_string()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

// An empty batch of this machine and writer as written, and room for the wires' brackets
// and separators.
std::int64_t batchEnvelope(std::string_view machine, std::string_view writer) {
    // The empty batch writes `first` and `last` as a single 0 each. Real values take up to 20
    // characters, at most 38 more for the two, which the 40 covers.
    return static_cast<std::int64_t>(Batch(machine, writer, {}).encoded().size()) + 40;
}

std::int64_t encodedSize(const ActionSync::Wire& wire) {
    return static_cast<std::int64_t>(wire.encoded().size());
}

// Reads the top-level members at the head of an object's text, cut short anywhere, as far as
// they are whole: a member the bytes end inside tells nothing yet.
class LeadingMembers {
public:
    explicit LeadingMembers(std::string_view bytes) : bytes_(bytes) {}

    // `ended` means that the bytes ran out or a nested value was reached with nothing wrong so
    // far; `impossible` means that no continuation can make this a batch. `open` must be called
    // once before the first `next`, and the views handed out point into the caller's bytes.
    enum class Step { member, ended, impossible };

    // After the opening: whether the bytes begin an object at all.
    Step open() {
        skipSpace();
        if (at_ == bytes_.size()) return Step::ended;
        return bytes_[at_++] == '{' ? Step::member : Step::impossible;
    }

    // The next member's name and its value's text, the value whole only when a character
    // after it shows where it ends (a text by its closing quote).
    Step next(std::string_view& name, std::string_view& value, bool& text) {
        skipSpace();
        if (at_ == bytes_.size()) return Step::ended;
        if (!first_) {
            // Reading stops at the first list or object, so a brace met here closes an object of
            // plain values only, one without the list of wires.
            if (bytes_[at_] == '}') return Step::impossible;
            if (bytes_[at_] != ',') return Step::impossible;
            ++at_;
            skipSpace();
            if (at_ == bytes_.size()) return Step::ended;
        } else if (bytes_[at_] == '}') {
            return Step::impossible;
        }
        first_ = false;
        std::optional<std::string_view> key = quoted();
        // `quoted` gives nothing in two cases, told apart by the position: at the end of the bytes
        // the text was merely cut off, anywhere else there was no opening quote.
        if (!key) return at_ == bytes_.size() ? Step::ended : Step::impossible;
        name = *key;
        skipSpace();
        if (at_ == bytes_.size()) return Step::ended;
        if (bytes_[at_++] != ':') return Step::impossible;
        skipSpace();
        if (at_ == bytes_.size()) return Step::ended;
        text = bytes_[at_] == '"';
        if (text) {
            std::optional<std::string_view> content = quoted();
            if (!content) return at_ == bytes_.size() ? Step::ended : Step::impossible;
            value = *content;
            return Step::member;
        }
        // A nested value is not looked into: the wires are judged when the file reads whole.
        if (bytes_[at_] == '[' || bytes_[at_] == '{') return Step::ended;
        const std::size_t start = at_;
        while (at_ < bytes_.size() && bytes_[at_] != ',' && bytes_[at_] != '}' &&
               !isSpace(bytes_[at_])) {
            ++at_;
        }
        // A number touching the end may go on in the bytes that follow: "1" could be the start of
        // 12, and comparing it now would refuse a good file.
        if (at_ == bytes_.size()) return Step::ended;
        value = bytes_.substr(start, at_ - start);
        return Step::member;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace() {
        while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
    }
    // A text between quotes, its escapes left as written; none when it is not closed.
    std::optional<std::string_view> quoted() {
        if (at_ == bytes_.size() || bytes_[at_] != '"') return std::nullopt;
        const std::size_t start = ++at_;
        while (at_ < bytes_.size()) {
            if (bytes_[at_] == '\\') {
                // Skips the escaped character too, so that an escaped quote does not close the
                // text. This can step one past the end when the bytes stop after a backslash.
                at_ += 2;
                continue;
            }
            if (bytes_[at_] == '"') return bytes_.substr(start, at_++ - start);
            ++at_;
        }
        // Brings a position that overshot back to the exact end, since the callers recognise a
        // cut-off text by comparing for equality with the size.
        at_ = bytes_.size();
        return std::nullopt;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool first_ = true;
};

}  // namespace

// Members are initialised in the order of their declaration, not of this list. `first` and `last`
// read the run, so `wires`, which moves it away, must stay declared after them. An empty run gives
// 0 for both.
Batch::Batch(std::string_view machineKey, std::string_view writerKey,
             std::vector<ActionSync::Wire> runOfWires)
    : machine(normalisedKey(machineKey)),
      first(runOfWires.empty() ? 0 : runOfWires.front().seq),
      last(runOfWires.empty() ? 0 : runOfWires.back().seq),
      writer(normalisedKey(writerKey)),
      wires(std::move(runOfWires)) {}

std::string Batch::normalisedKey(std::string_view key) {
    if (std::optional<Uuid> id = Uuid::parse(key)) return id->text();
    return casemapping::upper(key);
}

std::string Batch::name(std::int64_t firstSeq, std::int64_t lastSeq, std::string_view writerKey) {
    return nineteenDigits(firstSeq) + "-" + nineteenDigits(lastSeq) + "-" +
           normalisedKey(writerKey) + ".quibbatch";
}

Json Batch::toJson() const {
    Json list = Json::array();
    for (const ActionSync::Wire& wire : wires) list.push_back(wire.toJson());
    return Json{{"first", first},     {"format", format},         {"last", last},
                {"machine", machine}, {"wires", std::move(list)}, {"writer", writer}};
}

// Empty bytes, or white space alone, do not rule a batch out yet.
bool Batch::mayBegin(std::string_view bytes) {
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos || bytes[start] == '{';
}

// True means only "not ruled out". With `nameFirst` 5, a text starting `{"first":6,` is refused,
// while `{"first":5,"las` passes because the second member is still incomplete. Members with other
// names are passed over.
bool Batch::mayBeginAs(std::string_view bytes, std::string_view key, std::int64_t nameFirst,
                       std::int64_t nameLast, std::string_view nameWriter) {
    LeadingMembers members(bytes);
    LeadingMembers::Step step = members.open();
    std::string_view name;
    std::string_view value;
    bool text = false;
    while (step == LeadingMembers::Step::member) {
        step = members.next(name, value, text);
        if (step != LeadingMembers::Step::member) break;
        const bool seq = name == "first" || name == "last";
        if (seq) {
            std::int64_t number = 0;
            const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
            // The number must use up the whole value, so 5.0 or 5e0 is refused even where the name
            // says 5.
            if (text || read.ec != std::errc() || read.ptr != value.data() + value.size()) {
                return false;
            }
            if (number != (name == "first" ? nameFirst : nameLast)) return false;
        } else if (name == "machine" || name == "writer") {
            if (!text) return false;
            // An escaped key is left to the whole read.
            if (value.find('\\') != std::string_view::npos) continue;
            // The cheap comparison runs first; normalising both sides is needed only for keys that
            // differ by more than case.
            if (!sameKeyIgnoringCase(value, name == "machine" ? key : nameWriter) &&
                normalisedKey(value) != normalisedKey(name == "machine" ? key : nameWriter)) {
                return false;
            }
        }
    }
    return step != LeadingMembers::Step::impossible;
}

std::string Batch::encoded() const {
    // Written straight from the values, in the byte order of the keys, as the document
    // `toJson` gives would be written: a full batch is near a megabyte.
    constexpr JsonStringEscapes escapes{.slashes = true};
    std::string out;
    // Room for every text escaped to twice its bytes, as its quotes and slashes are, so the
    // text is not moved as it grows.
    std::size_t estimate = 128 + 2 * (machine.size() + writer.size());
    for (const ActionSync::Wire& wire : wires) {
        estimate += 256 + 2 * (wire.machine.size() + wire.kind.size() + wire.table.size() +
                               wire.op.size() + wire.fields.size());
        if (wire.group) estimate += 2 * wire.group->size();
        if (wire.origin) estimate += 2 * wire.origin->size();
        if (wire.saw) estimate += 2 * wire.saw->size();
        if (wire.seen) {
            for (const auto& [key, seq] : *wire.seen) estimate += 32 + 2 * key.size();
        }
    }
    out.reserve(estimate);
    // A signed 64-bit number needs at most 20 characters, so the conversion cannot run out of room
    // and its error code is not looked at.
    const auto number = [&out](std::int64_t value) {
        std::array<char, 24> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        out.append(digits.data(), written.ptr);
    };
    out += R"({"first":)";
    number(first);
    out += R"(,"format":)";
    number(format);
    out += R"(,"last":)";
    number(last);
    out += R"(,"machine":)";
    appendJsonString(out, machine, escapes);
    out += R"(,"wires":[)";
    bool firstWire = true;
    for (const ActionSync::Wire& wire : wires) {
        if (!firstWire) out += ',';
        firstWire = false;
        wire.appendEncoded(out);
    }
    out += R"(],"writer":)";
    appendJsonString(out, writer, escapes);
    out += '}';
    return out;
}

// Members are read in a fixed order, so the first bad one decides the error. Unknown members are
// ignored, and the keys are kept as written, not normalised.
Batch Batch::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "a batch must be an object");
    Batch batch;
    batch.first = batchInteger(json, "first");
    batch.format = batchInteger(json, "format");
    batch.last = batchInteger(json, "last");
    batch.machine = batchText(json, "machine");
    const Json& list = batchMember(json, "wires");
    if (!list.is_array()) throw JsonDecodeError("wires", "the member \"wires\" is not a list");
    batch.wires.reserve(list.size());
    for (const Json& wire : list) batch.wires.push_back(ActionSync::Wire::fromJson(wire));
    batch.writer = batchText(json, "writer");
    return batch;
}

Batch Batch::decode(std::string_view text) {
    // The plain form is read straight from the text; anything else goes through the
    // document, which refuses with the exact error.
    if (std::optional<Batch> read = BatchReader::batch(text)) return std::move(*read);
    return fromJson(parseJson(text));
}

bool Batch::matchesName(std::string_view key, std::int64_t nameFirst, std::int64_t nameLast,
                        std::string_view nameWriter) const {
    if (format < 1) return false;
    if (!sameKeyIgnoringCase(key, machine)) return false;
    if (nameFirst != first || nameLast != last) return false;
    if (!sameKeyIgnoringCase(nameWriter, writer)) return false;
    std::int64_t count = 0;
    // The range 5 to 7 needs 3 wires, with the seqs 5, 6 and 7. A range such as 0 to the largest
    // 64-bit value overflows when 1 is added and is refused, as signed overflow would be
    // undefined.
    if (__builtin_sub_overflow(nameLast, nameFirst, &count) ||
        __builtin_add_overflow(count, 1, &count)) {
        return false;
    }
    if (count < 0 || static_cast<std::uint64_t>(count) != wires.size()) return false;
    for (std::size_t i = 0; i < wires.size(); ++i) {
        if (!sameKeyIgnoringCase(wires[i].machine, key)) return false;
        // The count fits, so every seq of the range does.
        if (wires[i].seq != nameFirst + static_cast<std::int64_t>(i)) return false;
    }
    return true;
}

// The largest encoded wire for which envelope + size + 1 still stays within `maxBytes`, the same
// sum `cut` makes for a batch's first wire. Without a writer key the machine's own key stands in.
std::int64_t Batch::maxWireBytes(std::string_view machineKey,
                                 std::optional<std::string_view> writerKey) {
    return maxBytes - 1 - batchEnvelope(machineKey, writerKey.value_or(machineKey));
}

// Avoids encoding the wire: true settles that it fits, false only that the estimate cannot tell,
// and `fitsAlone` then measures the real encoding.
bool Batch::fitsByEstimate(const ActionSync::Wire& wire, std::int64_t budget) {
    std::size_t bytes = wire.machine.size() + wire.kind.size() + wire.table.size() +
                        wire.op.size() + wire.fields.size();
    if (wire.group) bytes += wire.group->size();
    if (wire.origin) bytes += wire.origin->size();
    if (wire.saw) bytes += wire.saw->size();
    if (wire.seen) {
        for (const auto& [key, seq] : *wire.seen) bytes += key.size() + 24;
    }
    // Texts live in memory, so their bytes times six stay far inside 64 bits.
    const auto estimate = estimateFactor * static_cast<std::int64_t>(bytes) + estimateAllowance;
    return budget >= estimate;
}

bool Batch::fitsAlone(const ActionSync::Wire& wire, std::optional<std::string_view> writerKey) {
    const std::int64_t budget = maxWireBytes(wire.machine, writerKey.value_or(wire.machine));
    if (fitsByEstimate(wire, budget)) return true;
    return budget >= encodedSize(wire);
}

std::vector<Batch> Batch::cut(const std::vector<ActionSync::Wire>& run, std::string_view machineKey,
                              std::string_view writerKey, std::int64_t limit) {
    std::vector<Batch> batches;
    if (run.empty()) return batches;
    std::vector<std::int64_t> sizes;
    sizes.reserve(run.size());
    for (const ActionSync::Wire& wire : run) sizes.push_back(encodedSize(wire));
    const std::int64_t envelope = batchEnvelope(machineKey, writerKey);
    // A wire that says nothing about its group counts as the end of one, so a cut may follow it.
    const auto endsGroup = [](const ActionSync::Wire& wire) {
        return wire.groupEnd.value_or(true);
    };

    std::size_t start = 0;
    while (start < run.size()) {
        // The first wire is taken without a test against the limit, so each round moves forward; a
        // wire too large by itself gets a batch of its own. The 1 is its separator.
        std::int64_t size = envelope + sizes[start] + 1;
        std::size_t end = start + 1;
        while (end < run.size() && size + sizes[end] + 1 <= limit) {
            size += sizes[end] + 1;
            ++end;
        }
        // Moves the cut back to just after the last wire that ends a group. With envelope 200,
        // limit 1000 and three wires of 300, the sums are 501, 802 and 1103, so two wires fit; if
        // only the first ends its group, the batch keeps that one. When no wire in the span ends a
        // group, the cut stays where the size put it and the group is split. The final batch is
        // left as it is, as nothing follows it.
        if (end < run.size()) {
            for (std::size_t i = end; i > start; --i) {
                if (endsGroup(run[i - 1])) {
                    end = i;
                    break;
                }
            }
        }
        batches.emplace_back(
            machineKey, writerKey,
            std::vector<ActionSync::Wire>(run.begin() + static_cast<std::ptrdiff_t>(start),
                                          run.begin() + static_cast<std::ptrdiff_t>(end)));
        start = end;
    }
    return batches;
}

}  // namespace quib
