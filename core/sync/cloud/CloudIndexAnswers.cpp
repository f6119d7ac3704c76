#include "sync/cloud/CloudIndexAnswers.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quib {

namespace {

// "QIA" and a version byte: bytes of any other layout read as none.
constexpr std::uint8_t magic[4] = {'Q', 'I', 'A', 1};

// Numbers as eight bytes, little end first; texts by the length they share with the text
// written before them and the rest: sets and maps of file ids come sorted, and share most
// of their key and digits with their neighbour.
class Writer {
public:
    explicit Writer(Blob& into) : out_(into) {}

    void number(std::uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
        }
    }
    void integer(std::int64_t value) { number(static_cast<std::uint64_t>(value)); }
    void flag(bool value) { out_.push_back(value ? 1 : 0); }
    void real(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        number(bits);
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
        need(8);
        std::uint64_t value = 0;
        for (int byte = 0; byte < 8; ++byte) {
            value |= static_cast<std::uint64_t>(at_[byte]) << (8 * byte);
        }
        at_ += 8;
        return value;
    }
    std::int64_t integer() { return static_cast<std::int64_t>(number()); }
    bool flag() {
        need(1);
        const std::uint8_t value = *at_++;
        if (value > 1) throw Malformed{};
        return value == 1;
    }
    double real() {
        const std::uint64_t bits = number();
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
    std::vector<std::string> textList() {
        std::vector<std::string> values;
        const std::uint64_t n = count(16);
        values.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) values.push_back(text());
        return values;
    }
    std::set<std::string> textSet() {
        std::set<std::string> values;
        const std::uint64_t n = count(16);
        for (std::uint64_t i = 0; i < n; ++i) values.emplace_hint(values.end(), text());
        return values;
    }
    std::map<std::string, std::int64_t> seqs() {
        std::map<std::string, std::int64_t> values;
        const std::uint64_t n = count(24);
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
    const std::uint64_t n = in.count(40);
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
    const std::uint64_t n = in.count(24);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string key = in.text();
        head.folded.emplace_hint(head.folded.end(), std::move(key), in.textList());
    }
    return head;
}

void writeChain(Writer& out, const PathChain& chain) {
    out.texts(chain.batches());
    out.texts(chain.listed());
    out.number(chain.claims().size());
    for (const auto& [claim, batch] : chain.claims()) {
        out.text(claim);
        out.text(batch);
    }
}

PathChain readChain(Reader& in) {
    PathChain chain;
    chain.editBatches() = in.textSet();
    chain.editListed() = in.textSet();
    auto& claims = chain.editClaims();
    const std::uint64_t n = in.count(32);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string claim = in.text();
        claims.emplace_hint(claims.end(), std::move(claim), in.text());
    }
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
    const std::uint64_t n = in.count(18);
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
        out.texts(listing.chain);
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
            listing.chain = in.textSet();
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
