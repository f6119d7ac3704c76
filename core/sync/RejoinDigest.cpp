/*
 * Compares texts where either side may stand as its SHA-256 digest. sameValue and differs both end
 * in textsMatch, which tries plain equality before it hashes.
 */
#include "sync/RejoinDigest.hpp"

#include "support/Crypto.hpp"

namespace quib::Rejoin {

namespace {

// Whether `value` may be compared through its digest against `candidate`.
bool digestOf(std::string_view candidate, std::string_view value) {
    if (value == unknownValue || value.starts_with('#')) return false;
    // The shape test runs first, so ordinary unequal texts cost no hash.
    return isDigest(candidate) && digest(value) == candidate;
}

// Either side may be the digest, so both directions are tried. Two digests match only as equal
// texts, and "?" matches only another "?".
bool textsMatch(std::string_view a, std::string_view b) {
    return a == b || digestOf(a, b) || digestOf(b, a);
}

}  // namespace

std::string digest(std::string_view value) {
    std::string out(digestPrefix);
    out += hexLower(sha256(value));
    return out;
}

bool isDigest(std::string_view text) {
    if (text.size() != digestLength || !text.starts_with(digestPrefix)) return false;
    for (char c : text.substr(digestPrefix.size())) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'a' && c <= 'f';
        if (!digit && !letter) return false;
    }
    return true;
}

bool sameValue(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return textsMatch(*a, *b);
}

bool differs(const std::vector<std::string>& fields, const std::map<std::string, std::string>& a,
             const std::map<std::string, std::string>& b) {
    for (const std::string& field : fields) {
        auto mine = a.find(field);
        // The test runs one way: a listed field that only b holds is no difference, so swapping
        // the maps can change the answer.
        if (mine == a.end()) continue;
        auto theirs = b.find(field);
        if (theirs == b.end()) return true;
        if (!textsMatch(mine->second, theirs->second)) return true;
    }
    return false;
}

}  // namespace quib::Rejoin
