/*
 * Keeps a run of received wires in arrival order behind one interface, wherever they lie: in a
 * list of its own, in someone else's list, behind another PathWires, or in an unnamed temporary
 * file. What comes in through add is first noted in a running summary, then held in memory until
 * the list passes its limit, after which everything goes to the scratch file as length-prefixed
 * binary records. Reading picks the one source in use, and the summary answers questions about
 * machines and snapshots without another pass. Borrowed lists and views refuse add and work their
 * summary out on first asking.
 */
#include "sync/PathWires.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "database/MachineChain.hpp"
#include "platform/ProcessHeap.hpp"

namespace quib::ActionSync {

// An unnamed file in the temporary folder, gone when closed: each wire's members one after
// another in the order they came, read back as written. Decoding needs no JSON and no SQL,
// where a long join spent more on its scratch than on reading the batches.
class PathWires::Scratch {
public:
    Scratch() {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        // O_TMPFILE takes a folder, not a file name, and makes a file with no entry in it, so
        // nothing is left behind even if the process dies.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Only the errors that mean unnamed files are not supported here lead to the named file;
        // another one, such as a missing permission, goes straight to the failure below.
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // A file system without unnamed files: a named one, its name taken away at once.
            std::string name = (folder / "quib-wires-XXXXXX").string();
            // mkostemp writes the chosen name over the X's in place, so the unlink that follows
            // uses the real name. The open descriptor keeps the file usable once its name is gone.
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.c_str());
        }
        if (fd_ < 0) fail("made");
    }
    // The constructor throws when it gets no descriptor, so here fd_ is open. Closing it frees the
    // disk space, as the file has no name left; a copy would close the same descriptor twice,
    // hence no copying.
    ~Scratch() { ::close(fd_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Appends each wire as a 32-bit length and then its members. The order and widths here must
    // match the reading in forEach exactly, since the records carry no tags: a member added or
    // moved on one side only shifts everything after it.
    void write(const std::vector<Wire>& wires) {
        std::string out;
        // Capped so that a long list does not reserve for all its wires at once: 10 wires reserve
        // 6,400 bytes, and 4,096 or more reserve 2,621,440.
        out.reserve(std::min<std::size_t>(wires.size(), 4096) * 640);
        for (const Wire& wire : wires) {
            const std::size_t at = out.size();
            // Holds the place of the length, which is known only once the members are in.
            put(out, std::uint32_t{0});
            text(out, wire.machine);
            put(out, wire.seq);
            put(out, wire.atWall);
            put(out, wire.atCount);
            text(out, wire.kind);
            maybe(out, wire.group);
            text(out, wire.table);
            out.append(reinterpret_cast<const char*>(wire.target.bytes().data()), 16);
            text(out, wire.op);
            text(out, wire.fields);
            put(out, static_cast<std::uint8_t>(wire.background ? 1 : 0));
            put(out, static_cast<std::uint8_t>(wire.seen ? 1 : 0));
            if (wire.seen) {
                put(out, static_cast<std::uint32_t>(wire.seen->size()));
                for (const auto& [key, seq] : *wire.seen) {
                    text(out, key);
                    put(out, seq);
                }
            }
            put(out, wire.version);
            // Three states in one byte: 0 for absent, 1 for present and false, 2 for present and
            // true.
            put(out, static_cast<std::uint8_t>(!wire.groupEnd ? 0 : *wire.groupEnd ? 2 : 1));
            maybe(out, wire.origin);
            maybe(out, wire.saw);
            // The length leaves out its own four bytes: a record starting at 100 in a buffer that
            // now ends at 350 gets 246. It is copied in by memcpy because the position need not be
            // aligned.
            const auto length = static_cast<std::uint32_t>(out.size() - at - sizeof(std::uint32_t));
            std::memcpy(out.data() + at, &length, sizeof length);
            // Checked only after a whole record, so a flush ends on a record's edge and the buffer
            // holds at most one record beyond the chunk size.
            if (out.size() >= chunk) flush(out);
        }
        flush(out);
    }

    // Reads from the start of the file each time with an offset of its own, so it can be run again
    // and leaves the place of later writes alone. Each wire owns its strings and may be moved from
    // by `take`.
    void forEach(const std::function<void(Wire&&)>& take) {
        std::string buffer;
        std::size_t used = 0;  // of `buffer`, already taken
        off_t offset = 0;
        // At least `wanted` unread bytes in the buffer, unless the file ends first.
        const auto fill = [&](std::size_t wanted) {
            if (buffer.size() - used >= wanted) return true;
            buffer.erase(0, used);
            used = 0;
            // Reads ahead by a chunk, but a record larger than that makes the buffer grow to hold
            // it whole.
            const std::size_t goal = std::max(wanted, chunk);
            while (buffer.size() < goal && offset < end_) {
                const std::size_t have = buffer.size();
                const auto most =
                    std::min<std::size_t>(goal - have, static_cast<std::size_t>(end_ - offset));
                // Grown for the read, then cut back to what came: with 10 bytes there and 100
                // asked for, a read of 60 leaves 70, and the loop goes on for the rest.
                buffer.resize(have + most);
                const ssize_t got = ::pread(fd_, buffer.data() + have, most, offset);
                if (got < 0 && errno == EINTR) {
                    buffer.resize(have);
                    continue;
                }
                if (got < 0) fail("read");
                // end_ promises more bytes, so an end here means the file is shorter than what was
                // written. The system sets no error for it, hence the other wording.
                if (got == 0) fail("read", false);
                buffer.resize(have + static_cast<std::size_t>(got));
                offset += got;
            }
            return buffer.size() - used >= wanted;
        };
        while (fill(sizeof(std::uint32_t))) {
            std::uint32_t length = 0;
            std::memcpy(&length, buffer.data() + used, sizeof length);
            // This may move the unread bytes to the front and reset `used`, so the length is
            // copied out before it and the reader's view is made only after it. The wanted count
            // includes the prefix, which is still unread.
            if (!fill(sizeof length + length)) fail("read", false);
            Reader in{std::string_view(buffer).substr(used + sizeof length, length)};
            used += sizeof length + length;
            Wire wire;
            wire.machine = in.text();
            wire.seq = in.get<std::int64_t>();
            wire.atWall = in.get<std::int64_t>();
            wire.atCount = in.get<std::int64_t>();
            wire.kind = in.text();
            wire.group = in.maybe();
            wire.table = in.text();
            Uuid::Bytes target{};
            std::memcpy(target.data(), in.take(16).data(), 16);
            wire.target = Uuid(target);
            wire.op = in.text();
            wire.fields = in.text();
            wire.background = in.get<std::uint8_t>() != 0;
            if (in.get<std::uint8_t>() != 0) {
                SeenMap seen;
                for (auto count = in.get<std::uint32_t>(); count > 0; --count) {
                    // Read in a statement of its own, because the order in which a call's
                    // arguments are evaluated is not fixed and the key must leave the record
                    // before its number.
                    std::string key = in.text();
                    seen.emplace_hint(seen.end(), std::move(key), in.get<std::int64_t>());
                }
                wire.seen = std::move(seen);
            }
            wire.version = in.get<std::int64_t>();
            // A 0 leaves the member absent, while 1 sets it to false, so absent and false stay
            // apart.
            if (const auto end = in.get<std::uint8_t>(); end != 0) wire.groupEnd = end == 2;
            wire.origin = in.maybe();
            wire.saw = in.maybe();
            take(std::move(wire));
        }
    }

private:
    // Serves both ways: the size at which pending writes go out and the least that a read aims
    // for.
    static constexpr std::size_t chunk = std::size_t{1} << 20;

    // One wire's bytes; a record shorter than its members says is a scratch file that
    // changed under the reader.
    struct Reader {
        std::string_view rest;

        // Every read of a member passes through here, so a damaged length ends in an exception and
        // not in a read past the record.
        std::string_view take(std::size_t count) {
            if (rest.size() < count) fail("read", false);
            const std::string_view taken = rest.substr(0, count);
            rest.remove_prefix(count);
            return taken;
        }
        template <typename T>
        T get() {
            T value{};
            std::memcpy(&value, take(sizeof value).data(), sizeof value);
            return value;
        }
        std::string text() { return std::string(take(get<std::uint32_t>())); }
        std::optional<std::string> maybe() {
            if (get<std::uint8_t>() == 0) return std::nullopt;
            return text();
        }
    };

    template <typename T>
    static void put(std::string& out, T value) {
        // Bytes in the machine's own order, which is enough because the same object reads them
        // back.
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    static void text(std::string& out, std::string_view value) {
        put(out, static_cast<std::uint32_t>(value.size()));
        out.append(value);
    }
    static void maybe(std::string& out, const std::optional<std::string>& value) {
        put(out, static_cast<std::uint8_t>(value ? 1 : 0));
        if (value) text(out, *value);
    }

    // What the system said went wrong, or that the file ended inside a wire.
    [[noreturn]] static void fail(const char* what, bool said = true) {
        throw std::runtime_error(
            std::string("The scratch file of the received actions could not be ") + what + ": " +
            (said ? std::strerror(errno) : "it ends inside an action") + ".");
    }

    // The end moves only past a whole flush: after a failed one the next writes over it.
    void flush(std::string& out) {
        // A write may take only part of the bytes; the loop goes on from there, at a file position
        // worked out from end_ and not from a shared file offset.
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t wrote = ::pwrite(fd_, out.data() + done, out.size() - done,
                                           end_ + static_cast<off_t>(done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) fail("written");
            if (wrote == 0) {
                // A write of nothing sets no error, so one is given here for the message to have a
                // reason.
                errno = ENOSPC;
                fail("written");
            }
            done += static_cast<std::size_t>(wrote);
        }
        end_ += static_cast<off_t>(done);
        out.clear();
    }

    int fd_ = -1;
    off_t end_ = 0;  // what is written so far
};

// Adds one wire to the summary. Machine keys are made canonical first, so that different spellings
// of one machine count as one. Machines a snapshot head covers join `machines` but not `reach`, as
// the path holds no numbers of theirs through it.
void PathWires::Summary::note(const Wire& wire) {
    const std::string machine = canonicalMachineKey(wire.machine);
    // A new machine starts at 0 and the largest number wins whatever the order: 5 and then 3
    // leaves 5.
    std::int64_t& last = reach[machine];
    last = std::max(last, wire.seq);
    machines.insert(machine);
    if (std::optional<Compaction::Head> head = Compaction::Head::fromWire(wire)) {
        for (const auto& [covered, seq] : head->covers) {
            machines.insert(canonicalMachineKey(covered));
        }
    }
    if (wire.seen) {
        for (const auto& [named, seq] : *wire.seen) seen.insert(canonicalMachineKey(named));
    }
    if (Compaction::isSnapshotKey(wire.machine)) {
        // Filed under the key as it came, not the canonical one. An absent group end counts as
        // false.
        snapshots[wire.machine].emplace_back(wire.seq, wire.groupEnd.value_or(false));
    }
}

// The summary starts out present, not empty, because add notes into it without checking.
PathWires::PathWires(std::size_t keptUpTo) : keptUpTo_(keptUpTo), summary_(Summary{}) {}

PathWires::PathWires(std::vector<Wire>&& wires, std::size_t keptUpTo) : PathWires(keptUpTo) {
    add(std::move(wires));
}

PathWires PathWires::borrowing(const std::vector<Wire>& wires) {
    PathWires view;
    view.borrowed_ = &wires;
    view.count_ = wires.size();
    // Dropped so that summary() works it out from the borrowed wires when first asked; a kept
    // empty one would be taken for the answer.
    view.summary_.reset();
    return view;
}

PathWires PathWires::viewing(const PathWires& wires) {
    PathWires view;
    view.viewed_ = &wires;
    view.count_ = wires.size();
    view.summary_.reset();
    return view;
}

// The pointers and the count are exchanged, since a plain move would copy them and leave the
// source still pointing at the wires.
PathWires::PathWires(PathWires&& other) noexcept
    : borrowed_(std::exchange(other.borrowed_, nullptr)),
      viewed_(std::exchange(other.viewed_, nullptr)),
      held_(std::move(other.held_)),
      scratch_(std::move(other.scratch_)),
      keptUpTo_(other.keptUpTo_),
      count_(std::exchange(other.count_, 0)),
      released_(other.released_),
      summary_(std::move(other.summary_)) {}

PathWires& PathWires::operator=(PathWires&& other) noexcept {
    if (this != &other) {
        borrowed_ = std::exchange(other.borrowed_, nullptr);
        viewed_ = std::exchange(other.viewed_, nullptr);
        held_ = std::move(other.held_);
        scratch_ = std::move(other.scratch_);
        keptUpTo_ = other.keptUpTo_;
        count_ = std::exchange(other.count_, 0);
        released_ = other.released_;
        summary_ = std::move(other.summary_);
    }
    return *this;
}

// Defined here, where Scratch is a complete type, as the unique_ptr needs to delete it.
PathWires::~PathWires() = default;

void PathWires::add(std::vector<Wire>&& given) {
    if (borrowed_ != nullptr || viewed_ != nullptr) {
        throw std::logic_error("wires were added to a borrowed list");
    }
    // Taken whole, so that the caller's list holds nothing more once it is here.
    std::vector<Wire> wires = std::move(given);
    // Noted before the wires are moved on below, when their members are still there.
    for (const Wire& wire : wires) summary_->note(wire);
    count_ += wires.size();
    // Once a scratch file exists, later wires go straight to it, so the file alone holds the whole
    // order and held_ stays empty.
    if (scratch_) {
        scratch_->write(wires);
        return;
    }
    if (held_.empty()) {
        held_ = std::move(wires);
    } else {
        held_.insert(held_.end(), std::make_move_iterator(wires.begin()),
                     std::make_move_iterator(wires.end()));
    }
    // The limit itself is still held: with the default, 32,768 wires stay in memory and one more
    // sends them all to the file.
    if (held_.size() > keptUpTo_) writeOut();
}

void PathWires::writeOut() {
    scratch_ = std::make_unique<Scratch>();
    scratch_->write(held_);
    // Swapped with an empty list, since clear would keep the capacity; the memory has to be freed
    // before the heap is asked to give it back.
    std::vector<Wire>().swap(held_);
    releaseFreedHeap();
}

const PathWires::Summary& PathWires::summary() const {
    if (!summary_) {
        summary_.emplace();
        forEach([&](const Wire& wire) { summary_->note(wire); });
    }
    return *summary_;
}

bool PathWires::snapshotsWhole() const {
    // Parts may come in any order, so they are sorted by number and then must read 1, 2, 3 and so
    // on. Numbers 2, 1, 3 pass if 3 ends a group; 1, 3 fails on the gap and 1, 2, 2 on the repeat.
    // With no snapshots the answer is true.
    for (const auto& [machine, parts] : summary().snapshots) {
        std::vector<std::pair<std::int64_t, bool>> sorted = parts;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i].first != static_cast<std::int64_t>(i) + 1) return false;
        }
        // A list is made only when a part is put in it, so there is a last one.
        if (!sorted.back().second) return false;
    }
    return true;
}

// A view passes the call on, so a view of a view works too, and reading goes to wherever the wires
// lie at that moment.
void PathWires::forEach(const std::function<void(const Wire&)>& take) const {
    if (viewed_ != nullptr) {
        viewed_->forEach(take);
    } else if (borrowed_ != nullptr) {
        for (const Wire& wire : *borrowed_) take(wire);
    } else if (scratch_) {
        scratch_->forEach([&](Wire&& wire) { take(wire); });
    } else {
        for (const Wire& wire : held_) take(wire);
    }
}

std::vector<Wire> PathWires::list() const {
    if (viewed_ != nullptr) return viewed_->list();
    if (borrowed_ != nullptr) return *borrowed_;
    if (!scratch_) return held_;
    std::vector<Wire> all;
    all.reserve(count_);
    scratch_->forEach([&](Wire&& wire) { all.push_back(std::move(wire)); });
    return all;
}

// Turns a view into a holder of its own copy, while a borrowed list is returned as it is. Wires
// read back stay in memory past the limit until a later add finds the list too long and writes it
// out again.
const std::vector<Wire>& PathWires::whole() {
    if (viewed_ != nullptr) {
        held_ = viewed_->list();
        viewed_ = nullptr;
    }
    if (borrowed_ != nullptr) return *borrowed_;
    if (scratch_) {
        // The file is let go only after the reading, because list() takes the wires from it.
        held_ = list();
        scratch_.reset();
    }
    return held_;
}

std::vector<Wire> PathWires::takeList() && {
    // Wires that belong to another are copied, never moved out of their owner; only a list held
    // here is given away.
    if (viewed_ != nullptr || borrowed_ != nullptr || scratch_) return list();
    return std::move(held_);
}

void PathWires::release() {
    borrowed_ = nullptr;
    viewed_ = nullptr;
    // The swap frees the list's memory, and dropping the scratch file closes it. The summary is
    // left in place, so machines and reach can still be asked for.
    std::vector<Wire>().swap(held_);
    scratch_.reset();
    count_ = 0;
    released_ = true;
}

}  // namespace quib::ActionSync
