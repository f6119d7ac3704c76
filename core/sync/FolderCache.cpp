#include "sync/FolderCache.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace quib {

namespace {

// "QFC" and a version byte: bytes of any other layout read as none.
constexpr std::uint8_t magic[4] = {'Q', 'F', 'C', 1};

// Counts as seven bits a byte, low bits first, the top bit telling that more follow; signed
// numbers folded so that small negative ones stay short; dates as their eight bytes. A text
// is written as the length it shares with the text before it and the rest: the maps come
// sorted by file id, and neighbours share their key and most of their digits.
class Writer {
public:
    explicit Writer(Blob& into) : out_(into) {}

    void number(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    void integer(std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        number((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    }
    void byte(std::uint8_t value) { out_.push_back(value); }
    void real(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int at = 0; at < 8; ++at) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * at)));
    }
    void maybeReal(const std::optional<double>& value) {
        byte(value ? 1 : 0);
        if (value) real(*value);
    }
    void text(std::string_view value) {
        const std::size_t limit = std::min(value.size(), last_.size());
        std::size_t shared = 0;
        while (shared < limit && value[shared] == last_[shared]) ++shared;
        number(shared);
        number(value.size() - shared);
        out_.insert(out_.end(), value.begin() + static_cast<std::ptrdiff_t>(shared), value.end());
        last_.assign(value);
    }
    void seqs(const std::map<std::string, std::int64_t>& values) {
        number(values.size());
        for (const auto& [name, value] : values) {
            text(name);
            integer(value);
        }
    }

private:
    Blob& out_;
    std::string last_;
};

struct Malformed {};

class Reader {
public:
    Reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}

    bool done() const { return at_ == end_; }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            need(1);
            const std::uint8_t next = *at_++;
            value |= static_cast<std::uint64_t>(next & 0x7f) << shift;
            if ((next & 0x80) == 0) return value;
        }
        throw Malformed{};
    }
    std::int64_t integer() {
        const std::uint64_t folded = number();
        return static_cast<std::int64_t>((folded >> 1) ^ (~(folded & 1) + 1));
    }
    std::uint8_t byte(std::uint8_t most) {
        need(1);
        const std::uint8_t value = *at_++;
        if (value > most) throw Malformed{};
        return value;
    }
    double real() {
        need(8);
        std::uint64_t bits = 0;
        for (int at = 0; at < 8; ++at) bits |= static_cast<std::uint64_t>(at_[at]) << (8 * at);
        at_ += 8;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::optional<double> maybeReal() {
        if (byte(1) == 0) return std::nullopt;
        return real();
    }
    const std::string& text() {
        const std::uint64_t shared = number();
        const std::uint64_t rest = number();
        if (shared > last_.size()) throw Malformed{};
        need(rest);
        last_.resize(shared);
        last_.append(reinterpret_cast<const char*>(at_), rest);
        at_ += rest;
        return last_;
    }
    // A count of entries each at least `least` bytes long: no count promises more than the
    // bytes left hold, so none loops past them.
    std::uint64_t count(std::uint64_t least) {
        const std::uint64_t value = number();
        if (value > static_cast<std::uint64_t>(end_ - at_) / least) throw Malformed{};
        return value;
    }
    std::map<std::string, std::int64_t> seqs() {
        std::map<std::string, std::int64_t> values;
        const std::uint64_t n = count(3);
        for (std::uint64_t i = 0; i < n; ++i) {
            std::string name = text();
            values.emplace_hint(values.end(), std::move(name), integer());
        }
        return values;
    }

private:
    void need(std::uint64_t bytes) const {
        if (bytes > static_cast<std::uint64_t>(end_ - at_)) throw Malformed{};
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::string last_;
};

void writeHead(Writer& out, const Compaction::Head& head) {
    out.text(head.key);
    out.integer(head.cut);
    out.text(head.maker);
    out.seqs(head.covers);
    out.seqs(head.walls);
    out.number(head.folded.size());
    for (const auto& [key, names] : head.folded) {
        out.text(key);
        out.number(names.size());
        for (const std::string& name : names) out.text(name);
    }
}

Compaction::Head readHead(Reader& in) {
    Compaction::Head head;
    head.key = in.text();
    head.cut = in.integer();
    head.maker = in.text();
    head.covers = in.seqs();
    head.walls = in.seqs();
    const std::uint64_t keys = in.count(3);
    for (std::uint64_t i = 0; i < keys; ++i) {
        std::string key = in.text();
        std::vector<std::string> names(in.count(2));
        for (std::string& name : names) name = in.text();
        head.folded.emplace_hint(head.folded.end(), std::move(key), std::move(names));
    }
    return head;
}

std::uint8_t kindByte(RootedFolder::Kind kind) {
    switch (kind) {
        case RootedFolder::Kind::file: return 0;
        case RootedFolder::Kind::folder: return 1;
        case RootedFolder::Kind::other: return 2;
    }
    return 2;
}

RootedFolder::Kind kindOf(std::uint8_t value) {
    if (value == 0) return RootedFolder::Kind::file;
    if (value == 1) return RootedFolder::Kind::folder;
    return RootedFolder::Kind::other;
}

}  // namespace

Blob FolderCache::encode() const {
    Blob bytes(std::begin(magic), std::end(magic));
    Writer out(bytes);
    out.text(pathId);
    out.number(listings.size());
    for (const auto& [key, listing] : listings) {
        out.text(key);
        out.real(listing.modified);
        out.number(listing.entries.size());
        for (const RootedFolder::Entry& entry : listing.entries) {
            out.text(entry.name);
            out.byte(kindByte(entry.kind));
        }
    }
    out.number(verified.size());
    for (const auto& [fileId, record] : verified) {
        out.text(fileId);
        out.integer(record.size);
        out.maybeReal(record.modified);
        out.byte(static_cast<std::uint8_t>((record.endsGroup ? 1 : 0) | (record.head ? 2 : 0)));
        if (record.head) writeHead(out, *record.head);
    }
    out.number(claims.size());
    for (const auto& [claimKey, claim] : claims) {
        out.text(claimKey);
        out.integer(claim.size);
        out.maybeReal(claim.modified);
        out.text(claim.batch);
        out.integer(claim.length);
    }
    return bytes;
}

std::optional<FolderCache> FolderCache::decode(const Blob& bytes) {
    if (bytes.size() < sizeof magic || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        return std::nullopt;
    }
    try {
        Reader in(bytes.data() + sizeof magic, bytes.data() + bytes.size());
        FolderCache cache;
        cache.pathId = in.text();
        // Each map is written in its own order; one that is not is no cache of ours.
        const std::uint64_t keys = in.count(11);
        for (std::uint64_t i = 0; i < keys; ++i) {
            std::string key = in.text();
            if (!cache.listings.empty() && !(cache.listings.rbegin()->first < key)) {
                throw Malformed{};
            }
            Listing listing;
            listing.modified = in.real();
            listing.entries.resize(in.count(3));
            for (RootedFolder::Entry& entry : listing.entries) {
                entry.name = in.text();
                entry.kind = kindOf(in.byte(2));
            }
            cache.listings.emplace_hint(cache.listings.end(), std::move(key), std::move(listing));
        }
        const std::uint64_t files = in.count(5);
        for (std::uint64_t i = 0; i < files; ++i) {
            std::string fileId = in.text();
            if (!cache.verified.empty() && !(cache.verified.rbegin()->first < fileId)) {
                throw Malformed{};
            }
            PathVerified record;
            record.size = in.integer();
            record.modified = in.maybeReal();
            const std::uint8_t flags = in.byte(3);
            record.endsGroup = (flags & 1) != 0;
            if ((flags & 2) != 0) record.head = readHead(in);
            cache.verified.emplace_hint(cache.verified.end(), std::move(fileId), std::move(record));
        }
        const std::uint64_t claimCount = in.count(7);
        for (std::uint64_t i = 0; i < claimCount; ++i) {
            std::string claimKey = in.text();
            if (!cache.claims.empty() && !(cache.claims.rbegin()->first < claimKey)) {
                throw Malformed{};
            }
            Claim claim;
            claim.size = in.integer();
            claim.modified = in.maybeReal();
            claim.batch = in.text();
            claim.length = in.integer();
            cache.claims.emplace_hint(cache.claims.end(), std::move(claimKey), std::move(claim));
        }
        if (!in.done()) return std::nullopt;
        return cache;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace quib
