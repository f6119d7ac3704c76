#include "actionlog/BatchReader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "support/Json.hpp"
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
    seenEntry,
    none,
};

constexpr std::uint32_t memberBit(Member member) {
    return std::uint32_t{1} << static_cast<unsigned>(member);
}

constexpr std::uint32_t batchRequired = memberBit(Member::first) | memberBit(Member::format) |
                                        memberBit(Member::last) | memberBit(Member::machine) |
                                        memberBit(Member::wires) | memberBit(Member::writer);
constexpr std::uint32_t wireRequired =
    memberBit(Member::wireMachine) | memberBit(Member::seq) | memberBit(Member::atWall) |
    memberBit(Member::atCount) | memberBit(Member::kind) | memberBit(Member::table) |
    memberBit(Member::target) | memberBit(Member::op) | memberBit(Member::fields) |
    memberBit(Member::background) | memberBit(Member::version);

struct NamedMember {
    std::string_view name;
    Member member;
};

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

template <std::size_t N>
Member memberNamed(const std::array<NamedMember, N>& members, std::string_view name) {
    for (const NamedMember& each : members) {
        if (each.name == name) return each.member;
    }
    return Member::none;
}

// Events of nlohmann's reader, taken in the one order the plain form allows. Every
// callback answers false at anything else, which stops the reading; the member set makes
// a repeated member stop it too, as the document would keep only the last.
class WireEvents {
public:
    explicit WireEvents(bool wantBatch) : wantBatch_(wantBatch) {}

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
                values_.background = value;
                return true;
            case Member::groupEnd:
                values_.groupEnd = value;
                return true;
            default:
                return false;
        }
    }
    bool number_integer(std::int64_t value) { return integer(value); }
    bool number_unsigned(std::uint64_t value) {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        return integer(static_cast<std::int64_t>(value));
    }
    bool number_float(double, const std::string&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    // The reader's own buffer is copied, not taken, so that it keeps its room.
    bool string(std::string& value) {
        switch (take()) {
            case Member::machine:
                batch_.machine = value;
                return true;
            case Member::writer:
                batch_.writer = value;
                return true;
            case Member::wireMachine:
                values_.machine = value;
                return true;
            case Member::kind:
                values_.kind = value;
                return true;
            case Member::table:
                values_.table = value;
                return true;
            case Member::op:
                values_.op = value;
                return true;
            case Member::fields:
                values_.fields = value;
                return true;
            case Member::group:
                values_.group = value;
                return true;
            case Member::origin:
                values_.origin = value;
                return true;
            case Member::saw:
                values_.saw = value;
                return true;
            case Member::target: {
                const std::optional<Uuid> id = Uuid::parse(value);
                if (!id) return false;
                values_.target = *id;
                return true;
            }
            default:
                return false;
        }
    }
    bool start_object(std::size_t) {
        if (at_ == At::top) {
            at_ = wantBatch_ ? At::batch : At::wire;
            return true;
        }
        if (at_ == At::wires) {
            at_ = At::wire;
            values_ = ActionSync::Wire::Values{};
            met_ = 0;
            return true;
        }
        if (at_ == At::wire && take() == Member::seen) {
            at_ = At::seen;
            seenMap_.clear();
            return true;
        }
        return false;
    }
    bool key(std::string& name) {
        switch (at_) {
            case At::batch:
                return meet(batchMet_, memberNamed(batchMembers, name));
            case At::wire:
                return meet(met_, memberNamed(wireMembers, name));
            case At::seen:
                if (seenMap_.contains(name)) return false;
                seenKey_ = name;
                pending_ = Member::seenEntry;
                return true;
            default:
                return false;
        }
    }
    bool end_object() {
        switch (at_) {
            case At::batch:
                if ((batchMet_ & batchRequired) != batchRequired) return false;
                at_ = At::done;
                return true;
            case At::seen:
                values_.seen = std::move(seenMap_);
                seenMap_ = {};
                at_ = At::wire;
                return true;
            case At::wire:
                if ((met_ & wireRequired) != wireRequired) return false;
                if (wantBatch_) {
                    batch_.wires.emplace_back(std::move(values_));
                    at_ = At::wires;
                } else {
                    wire_.emplace(std::move(values_));
                    at_ = At::done;
                }
                return true;
            default:
                return false;
        }
    }
    bool start_array(std::size_t) {
        if (at_ != At::batch || take() != Member::wires) return false;
        at_ = At::wires;
        return true;
    }
    bool end_array() {
        if (at_ != At::wires) return false;
        at_ = At::batch;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool done() const { return at_ == At::done; }
    Batch& batch() { return batch_; }
    std::optional<ActionSync::Wire>& wire() { return wire_; }

private:
    enum class At { top, batch, wires, wire, seen, done };

    // The member whose value comes next; a value with none expected stops the reading.
    Member take() { return std::exchange(pending_, Member::none); }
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
                batch_.format = value;
                return true;
            case Member::last:
                batch_.last = value;
                return true;
            case Member::seq:
                values_.seq = value;
                return true;
            case Member::atWall:
                values_.atWall = value;
                return true;
            case Member::atCount:
                values_.atCount = value;
                return true;
            case Member::version:
                values_.version = value;
                return true;
            case Member::seenEntry:
                seenMap_.emplace(std::move(seenKey_), value);
                return true;
            default:
                return false;
        }
    }

    bool wantBatch_;
    At at_ = At::top;
    Member pending_ = Member::none;
    std::uint32_t batchMet_ = 0;
    std::uint32_t met_ = 0;
    Batch batch_;
    ActionSync::Wire::Values values_;
    ActionSync::SeenMap seenMap_;
    std::string seenKey_;
    std::optional<ActionSync::Wire> wire_;
};

bool readWireEvents(WireEvents& reader, std::string_view text) {
    // As the document reader, no text holding a NUL byte is read.
    if (text.find('\0') != std::string_view::npos) return false;
    try {
        return Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true,
                               false) &&
               reader.done();
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<Batch> BatchReader::batch(std::string_view text) {
    WireEvents reader(true);
    if (!readWireEvents(reader, text)) return std::nullopt;
    return std::move(reader.batch());
}

std::optional<ActionSync::Wire> BatchReader::wire(std::string_view text) {
    WireEvents reader(false);
    if (!readWireEvents(reader, text)) return std::nullopt;
    return std::move(reader.wire());
}

}  // namespace quib
