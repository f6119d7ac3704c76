/*
 * Turns CloudIndexAnswers into compact bytes and back. The fields are written without names, so
 * order alone tells them apart: each write function has a read function that must take the same
 * fields in the same sequence. encode puts the magic bytes first and then the fields; decode
 * checks the magic, reads the fields and requires that nothing is left. A Malformed thrown at any
 * depth ends in decode as no answer, so a caller never gets a half-filled one.
 */
#include "sync/cloud/CloudIndexAnswers.hpp"

#include <algorithm>

#include "sync/CompactReader.hpp"
#include "sync/CompactWriter.hpp"

namespace quib {

namespace {

using Malformed = CompactReader::Malformed;

// "QIA" and a version byte: bytes of any other layout read as none.
constexpr std::uint8_t magic[4] = {'Q', 'I', 'A', 3};

// A field added, removed or moved here needs the same change in readRow and a new version byte in
// magic; otherwise bytes stored earlier would be read with their fields shifted.
void writeRow(CompactWriter& out, const PathIndexRow& row) {
    out.text(row.name);
    out.text(row.type);
    out.maybeText(row.key);
    out.maybeInteger(row.first);
    out.maybeInteger(row.last);
    out.maybeText(row.writer);
    out.maybeInteger(row.format);
    out.maybeInteger(row.size);
    out.maybeReal(row.modified);
    // Three states are kept apart: not known, false and true.
    out.maybe(row.endsGroup, [&](bool v) { out.flag(v); });
    out.maybeText(row.head);
    out.maybeText(row.state);
    out.maybeText(row.batch);
    out.maybeInteger(row.length);
}

// Each read is a statement of its own because the order matters; as arguments of one function call
// they could run in any order.
PathIndexRow readRow(CompactReader& in) {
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

void writeSkipped(CompactWriter& out, const std::vector<Skipped>& list) {
    out.number(list.size());
    for (const Skipped& item : list) {
        out.text(item.name);
        out.maybeText(item.key);
        // The reason goes out as its text and not as the enum's number, so reordering the enum
        // leaves stored bytes readable.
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

std::vector<Skipped> readSkipped(CompactReader& in) {
    std::vector<Skipped> list;
    const std::uint64_t n = in.count(12);
    list.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        Skipped item;
        item.name = in.text();
        item.key = in.maybeText();
        const auto why = Skipped::whyOf(in.text());
        // A reason this build does not know spoils the whole decode; the entry is not skipped or
        // given a default.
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

// A claim's id is "<key>/<digits>" and the batch it names mostly a listed one of that key:
// such a batch is written as its place among the listed ids.
std::size_t keyPrefix(const std::string& claim) {
    // The slash is counted too: "K/7" gives 2, the length of "K/". Zero means there is no slash,
    // and then the claim's batch can only be written in full.
    const auto slash = claim.find('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

void writeChain(CompactWriter& out, const PathChain& chain) {
    const std::set<std::string>& listed = chain.listed();
    // The listed ids go first because the batches and the claims' places after them are both
    // expressed against this list.
    out.texts(listed);
    out.subset(chain.batches(), listed);
    // A set has no positions, so pointers to its ids are laid out in set order. They stay valid
    // because the chain is not changed while it is written.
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
        // Rebuilds the full id the batch would have under the claim's key: claim "K/7" with batch
        // "b" gives "K/b".
        id.assign(claim, 0, keyPrefix(claim)).append(batch);
        // Binary search works because order follows the set's ascending order, the same comparison
        // as used here.
        const auto found = std::lower_bound(
            order.begin(), order.end(), id,
            [](const std::string* entry, const std::string& wanted) { return *entry < wanted; });
        if (keyPrefix(claim) > 0 && found != order.end() && **found == id) {
            // Places are counted from 1 because 0 marks a name written in full. With "K/a" and
            // "K/b" listed, "K/b" is written as 2; the reader takes entry 1 of its own list and
            // cuts off "K/" to get "b" back.
            out.number(static_cast<std::uint64_t>(found - order.begin()) + 1);
        } else {
            out.number(0);
            out.text(batch);
        }
    }
}

PathChain readChain(CompactReader& in) {
    std::set<std::string> listed = in.textSet();
    std::set<std::string> batches = in.subset(listed);
    // These pointers lead into listed, which is why it is moved into the chain only after the loop
    // has finished with them.
    std::vector<const std::string*> order;
    order.reserve(listed.size());
    for (const auto& id : listed) order.push_back(&id);
    std::map<std::string, std::string> claims;
    const std::uint64_t n = in.count(2);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string claim = in.text();
        const std::uint64_t place = in.number();
        if (place == 0) {
            // Claims were written in map order, so each belongs at the end and the hint makes the
            // insert cheap. Entries out of order would still land correctly, only more slowly.
            claims.emplace_hint(claims.end(), std::move(claim), in.text());
            continue;
        }
        const std::size_t prefix = keyPrefix(claim);
        // Valid places run from 1 to the number of listed ids, and a claim without a key has no
        // prefix to cut off.
        if (place > order.size() || prefix == 0) throw Malformed{};
        const std::string& id = *order[place - 1];
        // The listed id must begin with the claim's own key and slash; otherwise the cut below
        // would give a name belonging to another key. An id shorter than the prefix also fails
        // here, so substr cannot start past its end.
        if (id.compare(0, prefix, claim, 0, prefix) != 0) throw Malformed{};
        claims.emplace_hint(claims.end(), std::move(claim), id.substr(prefix));
    }
    PathChain chain;
    chain.editListed() = std::move(listed);
    chain.editBatches() = std::move(batches);
    chain.editClaims() = std::move(claims);
    return chain;
}

// What the analysis found past the chains' ends: batches no claim stands for, and claims
// passed over for a newer batch.
void writeBeyondChains(CompactWriter& out, const Fetched& fetched) {
    out.texts(fetched.keys);
    out.number(fetched.unclaimed.size());
    for (const PathUnclaimed& batch : fetched.unclaimed) {
        out.text(batch.key);
        out.text(batch.name);
        out.integer(batch.first);
        out.integer(batch.last);
        out.maybeReal(batch.modified);
    }
    out.number(fetched.oldClaims.size());
    for (const PathOldClaim& claim : fetched.oldClaims) {
        out.text(claim.key);
        out.integer(claim.seq);
        out.text(claim.named);
        out.text(claim.newer);
    }
}

// Appends to the two lists, so it expects a Fetched whose lists are still empty, as decode's new
// one is.
void readBeyondChains(CompactReader& in, Fetched& fetched) {
    fetched.keys = in.textSet();
    const std::uint64_t unclaimed = in.count(5);
    for (std::uint64_t i = 0; i < unclaimed; ++i) {
        PathUnclaimed batch;
        batch.key = in.text();
        batch.name = in.text();
        batch.first = in.integer();
        batch.last = in.integer();
        batch.modified = in.maybeReal();
        fetched.unclaimed.push_back(std::move(batch));
    }
    const std::uint64_t old = in.count(4);
    for (std::uint64_t i = 0; i < old; ++i) {
        PathOldClaim claim;
        claim.key = in.text();
        claim.seq = in.integer();
        claim.named = in.text();
        claim.newer = in.text();
        fetched.oldClaims.push_back(std::move(claim));
    }
}

// Size and time are each optional, so a stamp with only one of them comes back just so.
void writeStamps(CompactWriter& out, const CloudIndexAnswers::Stamps& stamps) {
    out.number(stamps.size());
    for (const auto& [id, stamp] : stamps) {
        out.text(id);
        out.maybeInteger(stamp.size);
        out.maybeReal(stamp.modified);
    }
}

CloudIndexAnswers::Stamps readStamps(CompactReader& in) {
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

// encode leaves these batches out and does not check for them. An answer holding some would come
// back without them and look complete, so this must be asked before the answer is kept for
// storing.
bool CloudIndexAnswers::storable(const Fetched& fetched) {
    return fetched.batches.empty();
}

// These four are the parts of a listing that encode does not write; a listing with anything in one
// of them would lose it on the way through.
bool CloudIndexAnswers::storable(const OwnListing& own) {
    return own.batches.empty() && own.offChain.empty() && own.conflictCopies.empty() &&
           own.chainOver.empty();
}

Blob CloudIndexAnswers::encode() const {
    Blob bytes(std::begin(magic), std::end(magic));
    CompactWriter out(bytes);
    out.maybeText(token);
    out.maybeText(header);
    // Separate from the version byte in magic: that one guards the byte layout and is checked in
    // decode, while this one is handed back for the caller to compare.
    out.integer(pathFormat);
    out.number(rows);
    out.flag(allBatchesLocked);
    out.flag(anyUnread);
    out.texts(batchlessClaims);
    out.texts(lockedBatches);
    out.maybe(pathRow, [&](const PathIndexRow& row) { writeRow(out, row); });
    out.texts(orphansHeld);
    // The three answers are optional independently of one another, so a path can store its
    // position without a fetch or its own listing.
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
                  [&](const Compaction::Head& head) { out.head(head); });
        writeBeyondChains(out, answer.fetched);
    });
    out.maybe(own, [&](const Own& answer) {
        // Relies on the rule that a present Own holds a listing.
        const OwnListing& listing = *answer.own;
        out.flag(answer.fromListing);
        out.texts(answer.keys);
        writeStamps(out, answer.checked);
        out.maybeText(answer.mark);
        out.texts(listing.ids);
        out.seqs(listing.highest);
        // The chain is written against ids, so ids must already be out; decode needs them in the
        // same order to resolve it.
        out.subset(listing.chain, listing.ids);
        writeStamps(out, listing.stamps);
        writeSkipped(out, listing.unverified);
        writeSkipped(out, listing.skipped);
        out.seqs(listing.reach);
    });
    return bytes;
}

std::optional<CloudIndexAnswers> CloudIndexAnswers::decode(const Blob& bytes) {
    // The length is tested first so that the comparison never reads past the end of a shorter
    // input.
    if (bytes.size() < sizeof magic ||
        !std::equal(std::begin(magic), std::end(magic), bytes.begin())) {
        return std::nullopt;
    }
    CompactReader in(bytes.data() + sizeof magic, bytes.data() + bytes.size());
    try {
        CloudIndexAnswers answers;
        answers.token = in.maybeText();
        answers.header = in.maybeText();
        answers.pathFormat = in.integer();
        answers.rows = in.number();
        answers.allBatchesLocked = in.flag();
        answers.anyUnread = in.flag();
        // The writer uses texts for vectors and sets alike; the reading side has to choose
        // textList or textSet to suit the field.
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
            answer.fetched.snapshot = in.maybe<Compaction::Head>([&] { return in.head(); });
            readBeyondChains(in, answer.fetched);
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
            // The listing is filled as a local value and becomes shared and const only once
            // complete.
            answer.own = std::make_shared<const OwnListing>(std::move(listing));
            return answer;
        });
        // Left-over bytes mean the writer and this reader disagree on the layout, so even fields
        // that read well are dropped.
        if (!in.done()) return std::nullopt;
        return answers;
    } catch (const Malformed&) {
        // Only malformed input becomes no answer; other exceptions, such as running out of memory,
        // pass through to the caller.
        return std::nullopt;
    }
}

}  // namespace quib
