/*
 * Finds a query inside a name, ignoring the differences that folding removes, and reports the best
 * place as a character range with a tier. A Query folds its text once and can then be matched
 * against many names. Plain text on both sides is compared byte by byte; anything else goes
 * character by character, with the result mapped back to the unfolded name. Lower tiers are
 * better, and among equal tiers the leftmost place wins.
 */
#include "app/AddToDoMatch.hpp"

#include "app/ComposerText.hpp"

namespace quib {

namespace {

std::vector<std::string> foldedCharacters(std::string_view text) {
    const std::string folded = ComposerText::fold(text);
    const std::vector<std::size_t> cuts = ComposerText::boundaries(folded);
    std::vector<std::string> out;
    // The cuts include both ends of the text, so there is one more of them than there are
    // characters.
    out.reserve(cuts.size() - 1);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        out.emplace_back(folded.substr(cuts[i], cuts[i + 1] - cuts[i]));
    }
    return out;
}

bool asciiWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The tier of a window at `j`, given whether the characters before it and at it are letters
// or numbers.
int tierAt(std::size_t j, bool beforeIsWord, bool atIsWord) {
    // In "Web shop", "web" is at the start (0), "shop" starts a word (1) and "eb" lies inside one
    // (2). A window that starts on punctuation or a space is also 2, unless it opens the name.
    if (j == 0) return 0;
    if (beforeIsWord) return 2;
    if (atIsWord) return 1;
    return 2;
}

}  // namespace

AddToDoMatch::Query::Query(std::string_view query) {
    // Only one of folded_ and characters_ is filled; ascii_ tells match which to read.
    if (ComposerText::fastPath(query)) {
        ascii_ = true;
        folded_ = ComposerText::fold(query);
    } else {
        characters_ = foldedCharacters(query);
    }
}

std::optional<AddToDoMatch::Found> AddToDoMatch::match(const Query& query, std::string_view name) {
    const std::size_t h = query.ascii_ ? query.folded_.size() : query.characters_.size();
    if (h == 0) return Found{{0, 0}, 0};

    std::optional<Found> best;
    if (query.ascii_ && ComposerText::fastPath(name)) {
        // One byte a character on both sides, folded by table.
        const std::string folded = ComposerText::fold(name);
        if (folded.size() < h) return std::nullopt;
        for (std::size_t j = 0; j + h <= folded.size(); ++j) {
            if (folded.compare(j, h, query.folded_) != 0) continue;
            const int tier = tierAt(j, j > 0 && asciiWordCharacter(folded[j - 1]),
                                    asciiWordCharacter(folded[j]));
            // The strict comparison keeps the leftmost of equal tiers. For "an" in "Banana and",
            // index 1 gives tier 2, index 3 does not replace it, and index 7 does with tier 1,
            // giving the range 7 to 9.
            if (!best || tier < best->tier) {
                best = Found{{static_cast<int>(j), static_cast<int>(j + h)}, tier};
            }
            if (tier == 0) break;
        }
        return best;
    }

    std::vector<std::string> wanted;
    // A plain query against a name off the fast path is split into one-character strings so both
    // sides compare alike.
    if (query.ascii_) {
        for (char c : query.folded_) wanted.emplace_back(1, c);
    }
    const std::vector<std::string>& q = query.ascii_ ? wanted : query.characters_;

    // Each character of the name folded alone, remembering which character each folded one
    // came from (one may fold to several).
    std::vector<std::string> folded;
    std::vector<int> from;
    const std::vector<std::size_t> cuts = ComposerText::boundaries(name);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        for (std::string& each : foldedCharacters(name.substr(cuts[k], cuts[k + 1] - cuts[k]))) {
            folded.push_back(std::move(each));
            from.push_back(static_cast<int>(k));
        }
    }
    if (folded.size() < h) return std::nullopt;
    for (std::size_t j = 0; j + h <= folded.size(); ++j) {
        if (!std::equal(q.begin(), q.end(), folded.begin() + static_cast<std::ptrdiff_t>(j))) {
            continue;
        }
        const int tier = tierAt(j, j > 0 && ComposerText::isLetterOrNumber(folded[j - 1]),
                                ComposerText::isLetterOrNumber(folded[j]));
        // The range counts characters of the original name, end exclusive. If the character at
        // index 3 folds to two, both map to 3, and a match ending on either one ends at 4.
        if (!best || tier < best->tier) best = Found{{from[j], from[j + h - 1] + 1}, tier};
        if (tier == 0) break;
    }
    return best;
}

}  // namespace quib
