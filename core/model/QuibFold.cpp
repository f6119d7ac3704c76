/*
 * Reduces text to a form in which spellings that should match become equal, and separately tidies
 * names into one line. Folding decodes UTF-8 to scalars, trims, maps width variants, decomposes,
 * strips marks, folds case, recomposes and encodes again; pure ASCII text takes a short path
 * without the tables. The table lookups are binary searches, so the tables have to stay sorted by
 * the field each search compares. The order of the folding steps matters, since later ones rely on
 * the form the earlier ones leave.
 */
#include "model/QuibFold.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <span>

#include "model/FoldTables.hpp"
#include "support/Utf8.hpp"

namespace quib {

namespace {

namespace ft = foldtables;

bool isTrim(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Wider than line ends: it takes in the control characters, tab included, so line() turns them
// into spaces too.
bool isLineBreaker(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// When the whole text is trimmable the erase empties it, and the loop's empty test then keeps
// back() from being called on nothing.
void trim(std::vector<char32_t>& s) {
    auto first = std::find_if_not(s.begin(), s.end(), isTrim);
    s.erase(s.begin(), first);
    while (!s.empty() && isTrim(s.back())) s.pop_back();
}

template <class Range>
bool inRanges(const ft::Table<Range>& table, char32_t c) {
    // Finds the first range that starts after c, so the one before it is the sole candidate. With
    // ranges 10-20 and 30-40, the value 25 lands on the first and fails its high end. This needs
    // sorted ranges that do not overlap.
    auto it = std::upper_bound(table.begin(), table.end(), c,
                               [](char32_t value, const Range& r) { return value < r.low; });
    return it != table.begin() && c <= std::prev(it)->high;
}

// Class 0 stands for a starter, and is also the answer for a scalar the table does not cover.
std::uint8_t combiningClass(char32_t c) {
    if (c < 0x300) return 0;
    const auto& table = ft::combiningClasses;
    auto it =
        std::upper_bound(table.begin(), table.end(), c,
                         [](char32_t value, const ft::FoldClassRange& r) { return value < r.low; });
    if (it == table.begin() || c > std::prev(it)->high) return 0;
    return std::prev(it)->combiningClass;
}

bool isMark(char32_t c) {
    return c >= 0x300 && inRanges(ft::marks, c);
}
bool isCore(char32_t c) {
    return inRanges(ft::core, c);
}

// The result views the pool directly and copies nothing. An entry of length 0 would yield an empty
// span, which differs from none: the callers would then put nothing in place of c.
std::optional<std::span<const char32_t>> mapped(const ft::Table<ft::FoldMapping>& index,
                                                const ft::Table<char32_t>& pool, char32_t c) {
    auto it = std::lower_bound(
        index.begin(), index.end(), c,
        [](const ft::FoldMapping& m, char32_t value) { return m.codePoint < value; });
    if (it == index.end() || it->codePoint != c) return std::nullopt;
    return std::span<const char32_t>(pool.data + it->offset, it->length);
}

std::optional<char32_t> width(char32_t c) {
    const auto& table = ft::widthForms;
    auto it =
        std::lower_bound(table.begin(), table.end(), c,
                         [](const ft::FoldPair& p, char32_t value) { return p.from < value; });
    if (it == table.end() || it->from != c) return std::nullopt;
    return it->to;
}

std::vector<char32_t> decompose(const std::vector<char32_t>& in) {
    std::vector<char32_t> out;
    out.reserve(in.size() + in.size() / 2);
    bool seenNonMark = false;
    for (char32_t c : in) {
        bool mark = isMark(c);
        // Base decompositions apply anywhere, mark decompositions only once a non-mark has been
        // seen, so marks that open the text are not split by the second table.
        if (auto base = mapped(ft::baseDecompositionsIndex, ft::baseDecompositionsScalars, c)) {
            out.insert(out.end(), base->begin(), base->end());
        } else if (auto markParts = seenNonMark ? mapped(ft::markDecompositionsIndex,
                                                         ft::markDecompositionsScalars, c)
                                                : std::nullopt) {
            out.insert(out.end(), markParts->begin(), markParts->end());
        } else {
            out.push_back(c);
        }
        if (!mark) seenNonMark = true;
    }
    return out;
}

// Canonical ordering: a stable insertion sort of each run of non-starters.
void order(std::vector<char32_t>& s) {
    for (std::size_t i = 1; i < s.size(); ++i) {
        std::uint8_t cls = combiningClass(s[i]);
        if (cls == 0) continue;
        std::size_t j = i;
        while (j > 0) {
            std::uint8_t before = combiningClass(s[j - 1]);
            // Stopping at class 0 keeps marks from crossing their starter, and stopping at an
            // equal class keeps the order stable. Classes 230, 220 become 220, 230.
            if (before == 0 || before <= cls) break;
            std::swap(s[j - 1], s[j]);
            --j;
        }
    }
}

void stripMarks(std::vector<char32_t>& s) {
    // The state remembers the latest non-mark, so it governs the whole run of marks after it.
    // Marks before any base are kept, those after a core base are dropped, and those after another
    // base are dropped only in the two ranges tested below.
    enum class Base { none, core, other } state = Base::none;
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (!isMark(c)) {
            state = isCore(c) ? Base::core : Base::other;
            out.push_back(c);
            continue;
        }
        switch (state) {
            case Base::none:
                out.push_back(c);
                break;
            case Base::core:
                break;
            case Base::other:
                if (!((c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489))) out.push_back(c);
                break;
        }
    }
    s = std::move(out);
}

void decomposeOrderStrip(std::vector<char32_t>& s) {
    s = decompose(s);
    order(s);
    stripMarks(s);
}

// The constants of Unicode's arithmetic Hangul composition. kTBase lies one below the first
// trailing consonant, so that index 0 can mean no trailing consonant.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

// Hangul is computed rather than looked up. U+1112 and U+1161 give 0xAC00 + (17 * 0 + 18 * 21) *
// 28 = U+D558, and adding U+11AB, index 4, gives U+D55C. The remainder test admits just syllables
// that have no trailing consonant yet.
std::optional<char32_t> compose(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
        second < kVBase + kVCount) {
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    }
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
        second > kTBase && second < kTBase + kTCount) {
        return first + (second - kTBase);
    }
    // A scalar fits in 21 bits, so the shifted sum is unique to each pair; it needs up to 42 bits,
    // hence the 64-bit type.
    std::uint64_t key = (std::uint64_t{first} << 21) + second;
    const auto& table = ft::compositions;
    auto it = std::lower_bound(
        table.begin(), table.end(), key,
        [](const ft::FoldComposition& p, std::uint64_t value) { return p.key < value; });
    if (it == table.end() || it->key != key) return std::nullopt;
    return it->composite;
}

// Joins each scalar to the latest starter where a composite exists. A scalar kept in between
// blocks the join if its class is 0 or not lower than the newcomer's, which is why the marks must
// already be in canonical order.
void composeAll(std::vector<char32_t>& s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::optional<std::size_t> starter;
    std::uint8_t lastClass = 0;
    for (char32_t c : s) {
        std::uint8_t cls = combiningClass(c);
        if (starter) {
            bool adjacent = out.size() - 1 == *starter;
            bool blocked = !adjacent && (lastClass == 0 || lastClass >= cls);
            if (!blocked) {
                if (auto composite = compose(out[*starter], c)) {
                    out[*starter] = *composite;
                    continue;
                }
            }
        }
        if (cls == 0) starter = out.size();
        lastClass = cls;
        out.push_back(c);
    }
    s = std::move(out);
}

}  // namespace

std::vector<char32_t> QuibFold::scalars(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT works with 32-bit offsets, so text beyond INT32_MAX bytes is not read.
    auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return out;
}

std::vector<char32_t> QuibFold::foldScalars(std::vector<char32_t> s) {
    if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c <= 0x7F; })) {
        trim(s);
        for (char32_t& c : s) {
            if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        }
        return s;
    }
    trim(s);
    for (char32_t& c : s) {
        if (auto w = width(c)) c = *w;
    }
    decomposeOrderStrip(s);
    std::vector<char32_t> folded;
    folded.reserve(s.size());
    for (char32_t c : s) {
        if (auto f = mapped(ft::caseFoldingIndex, ft::caseFoldingScalars, c)) {
            folded.insert(folded.end(), f->begin(), f->end());
        } else {
            folded.push_back(c);
        }
    }
    // Case folding can bring in sequences that decompose or carry marks, so the same pass runs
    // again before composing.
    decomposeOrderStrip(folded);
    composeAll(folded);
    // Stripping can bare white space at the ends: in "a", space, U+0301 the mark shields the space
    // from the first trim and is then removed.
    trim(folded);
    return folded;
}

std::string QuibFold::string(const std::vector<char32_t>& scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
        appendUtf8(out, c);
    }
    return out;
}

std::string QuibFold::fold(std::string_view text) {
    return string(foldScalars(scalars(text)));
}

FoldKey QuibFold::key(std::string_view text) {
    return FoldKey(fold(text));
}

std::string QuibFold::line(std::string_view text) {
    std::vector<char32_t> out;
    for (char32_t c : scalars(text)) {
        // Other white space inside the text, such as U+00A0, is kept as it is.
        if (c == U' ' || isLineBreaker(c)) {
            if (out.empty() || out.back() != U' ') out.push_back(U' ');
        } else {
            out.push_back(c);
        }
    }
    // Trimming comes before the cut, so leading blanks do not use up the 200 scalars.
    trim(out);
    if (out.size() > maxLineScalars) out.resize(maxLineScalars);
    return string(out);
}

}  // namespace quib
