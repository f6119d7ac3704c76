#include "sync/cloud/CloudIndexAnswers.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quib {

namespace {

// "QIA" and a version byte: bytes of any other layout read as none.
constexpr std::uint8_t magic[4] = {'Q', 'I', 'A', 2};

// Counts and lengths as seven bits a byte, low bits first, the top bit telling that more
// follow; signed numbers first folded so that small negative ones stay short; doubles as
// their eight bytes. Texts by the length they share with the text written before them and
// the rest: sets and maps of file ids come sorted, and share most of their key and digits
// with their neighbour. A set that mostly repeats another one is written as which of that
// one's entries it holds.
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
    void flag(bool value) { out_.push_back(value ? 1 : 0); }
    void real(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int byte = 0; byte < 8; ++byte) {
            out_.push_back(static_cast<std::uint8_t>(bits >> (8 * byte)));
        }
    }
    // Which entries of `reference` the set holds, a bit each, then those it holds beyond.
    void subset(const std::set<std::string>& values, const std::set<std::string>& reference) {
        std::vector<std::uint8_t> bits((reference.size() + 7) / 8, 0);
        std::vector<const std::string*> beyond;
        auto at = reference.begin();
        std::size_t index = 0;
        for (const auto& value : values) {
            while (at != reference.end() && *at < value) {
                ++at;
                ++index;
            }
            if (at != reference.end() && *at == value) {
                bits[index / 8] = static_cast<std::uint8_t>(bits[index / 8] | (1u << (index % 8)));
            } else {
                beyond.push_back(&value);
            }
        }
        out_.insert(out_.end(), bits.begin(), bits.end());
        number(beyond.size());
        for (const std::string* value : beyond) text(*value);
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
    template <class T, class F>
    void maybe(const std::optional<T>& value, F&& write) {
        flag(value.has_value());
        if (value) write(*value);
    }
    void maybeInteger(const std::optional<std::int64_t>& value) {
        maybe(value, [&](std::int64_t v) { integer(v); });
    }
    void maybeText(const std::optional<std::string>& value) {
        maybe(value, [&](const std::string& v) { text(v); });
    }
    void maybeReal(const std::optional<double>& value) {
        maybe(value, [&](double v) { real(v); });
    }
    template <class Range>
    void texts(const Range& values) {
        number(values.size());
        for (const auto& value : values) text(value);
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
            const std::uint8_t byte = *at_++;
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        throw Malformed{};
    }
    std::int64_t integer() {
        const std::uint64_t folded = number();
        return static_cast<std::int64_t>((folded >> 1) ^ (~(folded & 1) + 1));
    }
    bool flag() {
        need(1);
        const std::uint8_t value = *at_++;
        if (value > 1) throw Malformed{};
        return value == 1;
    }
    double real() {
        need(8);
        std::uint64_t bits = 0;
        for (int byte = 0; byte < 8; ++byte) {
            bits |= static_cast<std::uint64_t>(at_[byte]) << (8 * byte);
        }
        at_ += 8;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The text is made in place of the one before it: what they share stays.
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
    // bytes left hold, so none reserves or loops past them.
    std::uint64_t count(std::uint64_t least) {
        const std::uint64_t value = number();
        if (value > static_cast<std::uint64_t>(end_ - at_) / least) throw Malformed{};
        return value;
    }
    template <class T, class F>
    std::optional<T> maybe(F&& read) {
        if (!flag()) return std::nullopt;
        return std::optional<T>(read());
    }
    std::optional<std::int64_t> maybeInteger() {
        return maybe<std::int64_t>([&] { return integer(); });
    }
    std::optional<std::string> maybeText() {
        return maybe<std::string>([&] { return text(); });
    }
    std::optional<double> maybeReal() {
        return maybe<double>([&] { return real(); });
    }
    // The entries of `reference`, in its order, that a subset holds, and those beyond it.
    std::set<std::string> subset(const std::set<std::string>& reference) {
        const std::size_t bytes = (reference.size() + 7) / 8;
        need(bytes);
        const std::uint8_t* bits = at_;
        at_ += bytes;
        std::set<std::string> values;
        std::size_t index = 0;
        for (const auto& value : reference) {
            if ((bits[index / 8] >> (index % 8)) & 1) values.emplace_hint(values.end(), value);
            ++index;
        }
        const std::uint64_t n = count(2);
        for (std::uint64_t i = 0; i < n; ++i) values.insert(text());
        return values;
    }
    std::vector<std::string> textList() {
        std::vector<std::string> values;
        const std::uint64_t n = count(2);
        values.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) values.push_back(text());
        return values;
    }
    std::set<std::string> textSet() {
        std::set<std::string> values;
        const std::uint64_t n = count(2);
        for (std::uint64_t i = 0; i < n; ++i) values.emplace_hint(values.end(), text());
        return values;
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

void writeRow(Writer& out, const PathIndexRow& row) {
    out.text(row.name);
    out.text(row.type);
    out.maybeText(row.key);
    out.maybeInteger(row.first);
    out.maybeInteger(row.last);
    out.maybeText(row.writer);
    out.maybeInteger(row.format);
    out.maybeInteger(row.size);
    out.maybeReal(row.modified);
    out.maybe(row.endsGroup, [&](bool v) { out.flag(v); });
    out.maybeText(row.head);
    out.maybeText(row.state);
    out.maybeText(row.batch);
    out.maybeInteger(row.length);
}

PathIndexRow readRow(Reader& in) {
    PathIndexRow row;
    row.name = in.text();
    row.type = in.text();
    row.key = in.maybeText();
    row.first = in.maybeInteger();
    row.last = in.maybeInteger();
    row.writer = in.maybeText();
    row.format = in.maybeInteger();
    row.size = in.maybeInteger();
    row.modified = in.maybeReal();
    row.endsGroup = in.maybe<bool>([&] { return in.flag(); });
    row.head = in.maybeText();
    row.state = in.maybeText();
    row.batch = in.maybeText();
    row.length = in.maybeInteger();
    return row;
}

void writeSkipped(Writer& out, const std::vector<Skipped>& list) {
    out.number(list.size());
    for (const Skipped& item : list) {
        out.text(item.name);
        out.maybeText(item.key);
        out.text(Skipped::rawValue(item.why));
        out.maybeInteger(item.first);
        out.maybeInteger(item.last);
        out.maybeText(item.writer);
        out.maybeInteger(item.size);
        out.maybeInteger(item.claimLength);
        out.flag(item.isClaim);
        out.maybeReal(item.modified);
    }
}

std::vector<Skipped> readSkipped(Reader& in) {
    std::vector<Skipped> list;
    const std::uint64_t n = in.count(12);
    list.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        Skipped item;
        item.name = in.text();
        item.key = in.maybeText();
        const auto why = Skipped::whyOf(in.text());
        if (!why) throw Malformed{};
        item.why = *why;
        item.first = in.maybeInteger();
        item.last = in.maybeInteger();
        item.writer = in.maybeText();
        item.size = in.maybeInteger();
        item.claimLength = in.maybeInteger();
        item.isClaim = in.flag();
        item.modified = in.maybeReal();
        list.push_back(std::move(item));
    }
    return list;
}

void writeHead(Writer& out, const Compaction::Head& head) {
    out.text(head.key);
    out.integer(head.cut);
    out.text(head.maker);
    out.seqs(head.covers);
    out.seqs(head.walls);
    out.number(head.folded.size());
    for (const auto& [key, names] : head.folded) {
        out.text(key);
        out.texts(names);
    }
}

Compaction::Head readHead(Reader& in) {
    Compaction::Head head;
    head.key = in.text();
    head.cut = in.integer();
    head.maker = in.text();
    head.covers = in.seqs();
    head.walls = in.seqs();
    const std::uint64_t n = in.count(3);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string key = in.text();
        head.folded.emplace_hint(head.folded.end(), std::move(key), in.textList());
    }
    return head;
}

// A claim's id is "<key>/<digits>" and the batch it names mostly a listed one of that key:
// such a batch is written as its place among the listed ids.
std::size_t keyPrefix(const std::string& claim) {
    const auto slash = claim.find('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

void writeChain(Writer& out, const PathChain& chain) {
    const std::set<std::string>& listed = chain.listed();
    out.texts(listed);
    out.subset(chain.batches(), listed);
    const std::vector<const std::string*> order = [&] {
        std::vector<const std::string*> all;
        all.reserve(listed.size());
        for (const auto& id : listed) all.push_back(&id);
        return all;
    }();
    out.number(chain.claims().size());
    std::string id;
    for (const auto& [claim, batch] : chain.claims()) {
        out.text(claim);
        id.assign(claim, 0, keyPrefix(claim)).append(batch);
        const auto found = std::lower_bound(
            order.begin(), order.end(), id,
            [](const std::string* entry, const std::string& wanted) { return *entry < wanted; });
        if (keyPrefix(claim) > 0 && found != order.end() && **found == id) {
            out.number(static_cast<std::uint64_t>(found - order.begin()) + 1);
        } else {
            out.number(0);
            out.text(batch);
        }
    }
}

PathChain readChain(Reader& in) {
    std::set<std::string> listed = in.textSet();
    std::set<std::string> batches = in.subset(listed);
    std::vector<const std::string*> order;
    order.reserve(listed.size());
    for (const auto& id : listed) order.push_back(&id);
    std::map<std::string, std::string> claims;
    const std::uint64_t n = in.count(2);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string claim = in.text();
        const std::uint64_t place = in.number();
        if (place == 0) {
            claims.emplace_hint(claims.end(), std::move(claim), in.text());
            continue;
        }
        const std::size_t prefix = keyPrefix(claim);
        if (place > order.size() || prefix == 0) throw Malformed{};
        const std::string& id = *order[place - 1];
        if (id.compare(0, prefix, claim, 0, prefix) != 0) throw Malformed{};
        claims.emplace_hint(claims.end(), std::move(claim), id.substr(prefix));
    }
    PathChain chain;
    chain.editListed() = std::move(listed);
    chain.editBatches() = std::move(batches);
    chain.editClaims() = std::move(claims);
    return chain;
}

void writeStamps(Writer& out, const CloudIndexAnswers::Stamps& stamps) {
    out.number(stamps.size());
    for (const auto& [id, stamp] : stamps) {
        out.text(id);
        out.maybeInteger(stamp.size);
        out.maybeReal(stamp.modified);
    }
}

CloudIndexAnswers::Stamps readStamps(Reader& in) {
    CloudIndexAnswers::Stamps stamps;
    const std::uint64_t n = in.count(4);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string id = in.text();
        PathState::Stamp stamp;
        stamp.size = in.maybeInteger();
        stamp.modified = in.maybeReal();
        stamps.emplace_hint(stamps.end(), std::move(id), stamp);
    }
    return stamps;
}

}  // namespace

bool CloudIndexAnswers::storable(const Fetched& fetched) {
    return fetched.batches.empty();
}

bool CloudIndexAnswers::storable(const OwnListing& own) {
    return own.batches.empty() && own.offChain.empty() && own.conflictCopies.empty() &&
           own.chainOver.empty();
}

Blob CloudIndexAnswers::encode() const {
    Blob bytes(std::begin(magic), std::end(magic));
    Writer out(bytes);
    out.maybeText(token);
    out.maybeText(header);
    out.integer(pathFormat);
    out.number(rows);
    out.flag(allBatchesLocked);
    out.flag(anyUnread);
    out.texts(batchlessClaims);
    out.texts(lockedBatches);
    out.maybe(pathRow, [&](const PathIndexRow& row) { writeRow(out, row); });
    out.texts(orphansHeld);
    out.maybe(position, [&](const Position& answer) {
        out.flag(answer.fromListing);
        out.seqs(answer.position);
    });
    out.maybe(fetch, [&](const Fetch& answer) {
        out.flag(answer.fromListing);
        out.seqs(answer.lacking);
        writeSkipped(out, answer.fetched.skipped);
        out.seqs(answer.fetched.position);
        writeChain(out, answer.fetched.chain);
        out.maybe(answer.fetched.snapshot,
                  [&](const Compaction::Head& head) { writeHead(out, head); });
    });
    out.maybe(own, [&](const Own& answer) {
        const OwnListing& listing = *answer.own;
        out.flag(answer.fromListing);
        out.texts(answer.keys);
        writeStamps(out, answer.checked);
        out.maybeText(answer.mark);
        out.texts(listing.ids);
        out.seqs(listing.highest);
        out.subset(listing.chain, listing.ids);
        writeStamps(out, listing.stamps);
        writeSkipped(out, listing.unverified);
        writeSkipped(out, listing.skipped);
        out.seqs(listing.reach);
    });
    return bytes;
}

std::optional<CloudIndexAnswers> CloudIndexAnswers::decode(const Blob& bytes) {
    if (bytes.size() < sizeof magic ||
        !std::equal(std::begin(magic), std::end(magic), bytes.begin())) {
        return std::nullopt;
    }
    Reader in(bytes.data() + sizeof magic, bytes.data() + bytes.size());
    try {
        CloudIndexAnswers answers;
        answers.token = in.maybeText();
        answers.header = in.maybeText();
        answers.pathFormat = in.integer();
        answers.rows = in.number();
        answers.allBatchesLocked = in.flag();
        answers.anyUnread = in.flag();
        answers.batchlessClaims = in.textList();
        answers.lockedBatches = in.textList();
        answers.pathRow = in.maybe<PathIndexRow>([&] { return readRow(in); });
        answers.orphansHeld = in.textList();
        answers.position = in.maybe<Position>([&] {
            Position answer;
            answer.fromListing = in.flag();
            answer.position = in.seqs();
            return answer;
        });
        answers.fetch = in.maybe<Fetch>([&] {
            Fetch answer;
            answer.fromListing = in.flag();
            answer.lacking = in.seqs();
            answer.fetched.skipped = readSkipped(in);
            answer.fetched.position = in.seqs();
            answer.fetched.chain = readChain(in);
            answer.fetched.snapshot = in.maybe<Compaction::Head>([&] { return readHead(in); });
            return answer;
        });
        answers.own = in.maybe<Own>([&] {
            Own answer;
            answer.fromListing = in.flag();
            answer.keys = in.textSet();
            answer.checked = readStamps(in);
            answer.mark = in.maybeText();
            OwnListing listing;
            listing.ids = in.textSet();
            listing.highest = in.seqs();
            listing.chain = in.subset(listing.ids);
            listing.stamps = readStamps(in);
            listing.unverified = readSkipped(in);
            listing.skipped = readSkipped(in);
            listing.reach = in.seqs();
            answer.own = std::make_shared<const OwnListing>(std::move(listing));
            return answer;
        });
        if (!in.done()) return std::nullopt;
        return answers;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace quib
