/*
 * Settles a typed text on one company, project, to-do or entry, or throws an error that lists the
 * candidates. An id prefix is tried first; when that gives none, the text is compared with names,
 * a whole name before a part of one. The two general searches, resolveIdPrefix and resolveName,
 * work on positions in parallel lists, and the lookups by kind choose which records to search and
 * in what order: active before archived, open or running before finished. Those lookups use the
 * kind of a CLIError to decide whether a second group gets a turn, so changing which error is
 * thrown changes what is found.
 */
#include "cli/lookup/Lookup.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "cli/frame/CLIError.hpp"
#include "model/CaseMapping.hpp"

namespace quib::cli {

namespace {

// Malformed UTF-8 does not fail here: ICU puts U+FFFD in its place.
icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string noun(LevelNames::Level what) {
    return what == LevelNames::Level::todo ? "title" : "name";
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// as ASCII. An empty text counts as ASCII.
bool isAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Of ASCII, only the letters and digits are letters or numbers.
bool isAsciiWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether one of the key's words (runs of letters and numbers) begins with the typed key.
bool aWordBegins(std::string_view candidateKey, std::string_view typedKey) {
    if (isAsciiText(candidateKey)) {
        for (std::size_t i = 0; i < candidateKey.size(); ++i) {
            if (!isAsciiWordChar(candidateKey[i])) continue;
            // Inside a word already looked at from its first character.
            if (i > 0 && isAsciiWordChar(candidateKey[i - 1])) continue;
            std::size_t end = i;
            while (end < candidateKey.size() && isAsciiWordChar(candidateKey[end])) ++end;
            // The word is cut out before the comparison, so a typed key with a space or hyphen in
            // it never matches here. In "acme web-shop", "shop" matches the word at position 9,
            // and "web-s" matches none.
            if (candidateKey.substr(i, end - i).starts_with(typedKey)) return true;
        }
        return false;
    }
    std::size_t i = 0;
    const std::size_t n = candidateKey.size();
    bool inWord = false;
    while (i < n) {
        UChar32 c = 0;
        std::size_t start = i;
        std::int32_t offset = static_cast<std::int32_t>(i);
        // Moves offset past one character and sets c below zero for malformed bytes, which then
        // count as a separator.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(candidateKey.data()), offset,
                static_cast<std::int32_t>(n), c);
        i = static_cast<std::size_t>(offset);
        // Letters and numbers of any script. A combining mark is in neither group, so it ends a
        // word.
        bool wordChar = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (wordChar && !inWord) {
            // The word runs from here to the next separator.
            std::size_t end = i;
            while (end < n) {
                UChar32 d = 0;
                std::int32_t next = static_cast<std::int32_t>(end);
                U8_NEXT(reinterpret_cast<const std::uint8_t*>(candidateKey.data()), next,
                        static_cast<std::int32_t>(n), d);
                if (!(d >= 0 && (U_GET_GC_MASK(d) & (U_GC_L_MASK | U_GC_N_MASK)) != 0)) break;
                // Moves on only after the character has passed the test, so the separator stays
                // out of the word.
                end = static_cast<std::size_t>(next);
            }
            if (candidateKey.substr(start, end - start).starts_with(typedKey)) return true;
        }
        inWord = wordChar;
    }
    return false;
}

// The user-perceived characters of a text.
std::vector<icu::UnicodeString> graphemes(std::string_view text) {
    icu::UnicodeString unicode = unicodeOf(text);
    std::vector<icu::UnicodeString> clusters;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the segmentation the same whatever the user's language is.
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the text is split by code point, so the ranking becomes coarser but the
    // lookup still works.
    if (U_FAILURE(status) || !it) {
        for (std::int32_t i = 0; i < unicode.length();) {
            std::int32_t next = unicode.moveIndex32(i, 1);
            clusters.emplace_back(unicode, i, next - i);
            i = next;
        }
        return clusters;
    }
    // The iterator refers to this string and does not copy it, so the string must stay alive and
    // unchanged until the loop ends.
    it->setText(unicode);
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        clusters.emplace_back(unicode, start, end - start);
        start = end;
    }
    return clusters;
}

// Compares the characters as stored, without normalizing: an accented letter in one code point
// differs from the same letter followed by a combining accent.
std::size_t sharedStart(const std::vector<icu::UnicodeString>& a,
                        const std::vector<icu::UnicodeString>& b) {
    std::size_t count = 0;
    while (count < a.size() && count < b.size() && a[count] == b[count]) ++count;
    return count;
}

// The same for two ASCII texts without segmenting them: there every character is one
// user-perceived character but a carriage return followed by a line feed, which is one.
std::size_t sharedAsciiStart(std::string_view a, std::string_view b) {
    std::size_t bytes = 0;
    while (bytes < a.size() && bytes < b.size() && a[bytes] == b[bytes]) ++bytes;
    std::size_t count = 0;
    // Counts characters over the shared bytes; the extra step makes a CR LF pair one.
    for (std::size_t i = 0; i < bytes; ++i) {
        if (a[i] == '\r' && i + 1 < bytes && a[i + 1] == '\n') ++i;
        ++count;
    }
    // A carriage return that ends what the two share is a character of its own in both only
    // when neither goes on with a line feed (both cannot, or they would share it).
    if (bytes > 0 && a[bytes - 1] == '\r') {
        // For x CR LF against x CR y, two bytes are shared and counted as two. The CR is half of a
        // pair in the first text, so it is no shared character and the count drops to one.
        const bool aJoins = bytes < a.size() && a[bytes] == '\n';
        const bool bJoins = bytes < b.size() && b[bytes] == '\n';
        if (aJoins || bJoins) --count;
    }
    return count;
}

// Upper case only, because idDigits has already raised the letters.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The typed text with hyphens dropped and ASCII letters upper-cased; any other letter
// fails the hexadecimal test later anyway.
std::string idDigits(std::string_view trimmed) {
    std::string digits;
    for (char c : trimmed) {
        if (c == '-') continue;
        digits += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return digits;
}

// The same bare form that idDigits gives the typed text, so a plain starts_with compares the two.
std::string bareIdText(const Uuid& id) {
    std::string text = id.text();
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

}  // namespace

// Both sides of a name comparison go through here, so "  ACME " and "acme" give one key. A text of
// white space alone gives an empty key, which is part of every other key, so callers that search
// for parts must rule it out.
std::string Lookup::matchKey(std::string_view text) {
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    // Folding changes only the capital letters of ASCII, and no other character folds into
    // ASCII's range from it: most names and titles skip ICU.
    if (isAsciiText(trimmed)) {
        for (char& c : trimmed) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return trimmed;
    }
    icu::UnicodeString unicode = unicodeOf(trimmed);
    // Full folding can change the length: "Straße" becomes "strasse". A position in a key is
    // therefore no position in the name it came from.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string key;
    unicode.toUTF8String(key);
    return key;
}

// Lower is closer. For the typed key "web", "website" gives 0, "acme web" 1, "cobweb" 2 and "shop"
// 3. The order of the tests matters, since a key that passes an earlier one also contains the
// typed text.
int Lookup::closeness(std::string_view candidateKey, std::string_view typedKey) {
    if (candidateKey.starts_with(typedKey)) return 0;
    if (aWordBegins(candidateKey, typedKey)) return 1;
    if (candidateKey.find(typedKey) != std::string_view::npos) return 2;
    return 3;
}

std::size_t Lookup::sharedStart(std::string_view candidateKey, std::string_view typedKey) {
    if (isAsciiText(typedKey) && isAsciiText(candidateKey)) {
        return sharedAsciiStart(candidateKey, typedKey);
    }
    // Qualified because the member of the same name hides the free function here.
    return quib::cli::sharedStart(graphemes(candidateKey), graphemes(typedKey));
}

// Gives positions in keys, the closest first, and leaves none out.
std::vector<std::size_t> Lookup::nearest(const std::vector<std::string>& keys,
                                         std::string_view typedKey) {
    const bool typedAscii = isAsciiText(typedKey);
    // Segmented once, before the loop, as it is the same for every key.
    const std::vector<icu::UnicodeString> typed = graphemes(typedKey);
    std::vector<std::tuple<int, std::size_t, std::size_t>> ranked;  // score, -shared, position
    ranked.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Only where both texts are ASCII is a character a byte (or a CR LF pair); elsewhere
        // a mark may join the character before it.
        const std::size_t shared = typedAscii && isAsciiText(keys[i])
                                       ? sharedAsciiStart(keys[i], typedKey)
                                       : quib::cli::sharedStart(graphemes(keys[i]), typed);
        ranked.emplace_back(closeness(keys[i], typedKey), shared, i);
    }
    // The lower score comes first, then the longer shared start, then the earlier position. As no
    // two positions are equal, the order is fully settled, though std::sort does not keep equal
    // elements in place.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) > std::get<1>(b);
        return std::get<2>(a) < std::get<2>(b);
    });
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const auto& r : ranked) order.push_back(std::get<2>(r));
    return order;
}

// The id is written whole, so the user can type it back as the answer to an ambiguous match.
std::string Lookup::candidateLine(std::string_view label, const Uuid& id) {
    return std::string(label) + " \u00B7 id " + id.text();
}

// ids, when given, must run parallel to labels. For "Acme", "Shop", "Acme" the first and third
// lines get their ids and "Shop" stays short.
std::vector<std::string> Lookup::candidateLabels(const std::vector<std::string>& labels,
                                                 const std::vector<Uuid>* ids) {
    if (ids == nullptr) return labels;
    std::map<std::string, std::size_t> counts;
    for (const std::string& label : labels) ++counts[label];
    std::vector<std::string> result;
    result.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        result.push_back(counts[labels[i]] < 2 ? labels[i] : candidateLine(labels[i], (*ids)[i]));
    }
    return result;
}

// Gives the position in matched of the one name that fits; every other outcome is thrown. ids,
// when given, must have an entry for each position of matched. label is called only to build the
// candidates of an error.
std::size_t Lookup::resolveName(std::string_view text, const std::vector<std::string>& matched,
                                Level what, const LevelNames& names, const std::vector<Uuid>* ids,
                                const std::optional<std::string>& exactFor,
                                const std::function<std::string(std::size_t)>& label) {
    const std::string typed = matchKey(text);
    // An empty key would be found inside every name below.
    if (typed.empty()) throw CLIError::usage(names.words(what).singular + " name is required.");

    // Nothing is skipped here, so a position in keys is also one in matched and ids.
    std::vector<std::string> keys;
    keys.reserve(matched.size());
    for (const std::string& m : matched) keys.push_back(matchKey(m));

    // Candidate texts of some positions, ids only where labels repeat.
    auto candidatesOf = [&](const std::vector<std::size_t>& positions) {
        std::vector<std::string> labels;
        std::vector<Uuid> someIds;
        for (std::size_t i : positions) {
            labels.push_back(label(i));
            if (ids) someIds.push_back((*ids)[i]);
        }
        return candidateLabels(labels, ids ? &someIds : nullptr);
    };
    auto count = [](std::size_t n) { return std::to_string(n); };

    // Whole names are settled before parts, so "web" picks "Web" even beside "Website".
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == typed) whole.push_back(i);
    }
    if (whole.size() == 1) return whole.front();
    if (whole.size() > 1) {
        std::vector<std::string> candidates;
        // Names that are equal as keys cannot be told apart by typing more, so each candidate
        // carries its id here, not only those with repeated labels.
        if (ids) {
            for (std::size_t i : whole) candidates.push_back(candidateLine(label(i), (*ids)[i]));
            throw CLIError::ambiguous(quoted(text) + " matches " + count(whole.size()) + " " +
                                          names.inSentence(what, true) +
                                          " exactly; retry with the id of the one you mean.",
                                      std::move(candidates));
        }
        for (std::size_t i : whole) candidates.push_back(label(i));
        throw CLIError::ambiguous(quoted(text) + " matches " + count(whole.size()) + " " +
                                      names.inSentence(what, true) + "; be more specific.",
                                  std::move(candidates));
    }

    std::vector<std::size_t> parts;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].find(typed) != std::string::npos) parts.push_back(i);
    }
    if (!parts.empty()) {
        // With exactFor set, a part is refused even when it fits a single name; the names it is
        // part of become the candidates.
        if (exactFor) {
            const std::string singular = names.inSentence(what, false);
            throw CLIError::notFound("No " + singular + " is called " + quoted(text) + "; " +
                                         *exactFor + " takes the whole " + noun(what) +
                                         " or the id. " + quoted(text) + " is part of " +
                                         count(parts.size()) + " " + singular + " " + noun(what) +
                                         (parts.size() == 1 ? "" : "s") + ".",
                                     candidatesOf(parts));
        }
        if (parts.size() == 1) return parts.front();
        throw CLIError::ambiguous(quoted(text) + " matches " + count(parts.size()) + " " +
                                      names.inSentence(what, true) + "; be more specific.",
                                  candidatesOf(parts));
    }

    // No key contains the typed one here, so closeness gives 3 for each of them and the shared
    // start decides the order: for "wex", "website" comes before "shop". Every record is listed,
    // and an empty list gives an error without candidates.
    throw CLIError::notFound(noneMatches(text, what, names), candidatesOf(nearest(keys, typed)));
}

std::string Lookup::noneMatches(std::string_view text, Level what, const LevelNames& names) {
    return "No " + names.inSentence(what, false) + " matches " + quoted(text) + ".";
}

// Says only that the text has the form of an id prefix. A name such as "20260310" has it too,
// which is why resolveIdPrefix also looks at names.
bool Lookup::couldBeIdPrefix(std::string_view text) {
    const std::string digits = idDigits(casemapping::trimWhitespaceAndNewlines(text));
    return digits.size() >= 8 && std::all_of(digits.begin(), digits.end(), isHexDigit);
}

// None means that the text settles on no id and the caller may try it as a name; a text that could
// mean several records throws. ids gives the positions, and matched, when given, must run parallel
// to it. Without a level the records are called entries and names are not looked at.
std::optional<std::size_t> Lookup::resolveIdPrefix(
    std::string_view text, const std::vector<Uuid>& ids, std::optional<Level> what,
    const LevelNames& names, const std::vector<std::string>* matched,
    const std::function<std::string(std::size_t)>& label) {
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    const std::string digits = idDigits(trimmed);
    // Too short or not hexadecimal is no error here, as most such texts are ordinary names.
    if (digits.size() < 8) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), isHexDigit)) return std::nullopt;

    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (bareIdText(ids[i]).starts_with(digits)) matches.push_back(i);
    }
    const std::string plural = what ? names.inSentence(*what, true) : "entries";
    auto lines = [&](const std::vector<std::size_t>& positions) {
        std::vector<std::string> result;
        for (std::size_t i : positions) result.push_back(candidateLine(label(i), ids[i]));
        return result;
    };

    // A text can be both the start of an id and a whole name. All 32 digits of an id always mean
    // the id, so this check stops at 31.
    if (matched != nullptr && what && digits.size() <= 31) {
        const std::string typed = matchKey(trimmed);
        std::vector<std::size_t> named;
        for (std::size_t i = 0; i < matched->size(); ++i) {
            if (matchKey((*matched)[i]) == typed) named.push_back(i);
        }
        if (!named.empty()) {
            std::vector<std::size_t> others;
            // Records that bear the name themselves are left out, compared by id, because id and
            // name then point at the same one.
            for (std::size_t i : matches) {
                bool isNamed = std::any_of(named.begin(), named.end(),
                                           [&](std::size_t n) { return ids[n] == ids[i]; });
                if (!isNamed) others.push_back(i);
            }
            // No other record's id starts this way, so the name lookup decides. A project called
            // "20260310" is found by its name here, but if another project's id starts with
            // 20260310, the error below lists both.
            if (others.empty()) return std::nullopt;
            const std::string countPhrase = named.size() == 1
                                                ? "a " + names.inSentence(*what, false)
                                                : std::to_string(named.size()) + " " + plural;
            const std::string othersPhrase =
                others.size() == 1 ? "another" : std::to_string(others.size()) + " others";
            // Those with the name come first, then those whose id starts with the text.
            std::vector<std::string> candidates = lines(named);
            for (std::string& line : lines(others)) candidates.push_back(std::move(line));
            throw CLIError::ambiguous(quoted(text) + " is the " + noun(*what) + " of " +
                                          countPhrase + " and starts the id of " + othersPhrase +
                                          "; give the whole id of the one you mean.",
                                      std::move(candidates));
        }
    }

    if (matches.size() > 1) {
        throw CLIError::ambiguous(quoted(text) + " starts the ids of " +
                                      std::to_string(matches.size()) + " " + plural +
                                      "; give more of the id.",
                                  lines(matches));
    }
    if (matches.size() == 1) return matches.front();
    return std::nullopt;
}

std::string Lookup::companyLabel(const Company& company) {
    return company.isArchived ? company.name + " (archived)" : company.name;
}

std::optional<Company> Lookup::companyByIdPrefix(std::string_view text,
                                                 const std::vector<Company>& companies,
                                                 const LevelNames& names) {
    // Tells the shared search how to read the id, name and label of a company; the name is what
    // lets it notice a text that is both a name and an id prefix.
    IdPrefixMatch<Company> how;
    how.id = [](const Company& c) { return c.id; };
    how.name = [](const Company& c) { return c.name; };
    how.label = companyLabel;
    return byIdPrefix(text, companies, Level::company, names, how);
}

std::optional<PlanItem> Lookup::todoByIdPrefix(
    std::string_view text, const std::vector<PlanItem>& items, const LevelNames& names,
    const std::function<std::string(const PlanItem&)>& label) {
    IdPrefixMatch<PlanItem> how;
    how.id = [](const PlanItem& t) { return t.id; };
    how.name = [](const PlanItem& t) { return t.title; };
    how.label = label;
    return byIdPrefix(text, items, Level::todo, names, how);
}

// Entries have no name to collide with, so no level and no names are passed. The label is the same
// word for each, and the id in the candidate line tells them apart.
std::optional<Uuid> Lookup::entryIdByPrefix(std::string_view text, const std::vector<Uuid>& ids,
                                            const LevelNames& names) {
    auto found = resolveIdPrefix(text, ids, std::nullopt, names, nullptr,
                                 [](std::size_t) { return std::string("entry"); });
    if (!found) return std::nullopt;
    return ids[*found];
}

Company Lookup::company(std::string_view text, const std::vector<Company>& companies,
                        const LevelNames& names) {
    // The id has to come first: a name lookup throws when nothing fits and would leave no chance
    // to try it.
    if (auto found = companyByIdPrefix(text, companies, names)) return *found;
    NameMatch<Company> how;
    how.id = [](const Company& c) { return c.id; };
    how.label = companyLabel;
    return byName(text, companies, Level::company, names, how);
}

Company Lookup::company(std::string_view text, const DaySnapshot& snapshot) {
    return company(text, snapshot.companies, snapshot.names);
}

DaySnapshot::Reach Lookup::reach(const std::optional<std::string>& projectText,
                                 const std::optional<std::string>& companyText,
                                 const LevelNames& names) {
    DaySnapshot::Reach reach = DaySnapshot::Reach::every();
    // A project typed without a company may belong to any of them, so only that case keeps the
    // full reach. With a company, or with neither, the reach is that of the day, narrowed by
    // companiesNamed.
    if (!projectText || companyText) {
        reach = DaySnapshot::Reach::day(companiesNamed(companyText, names));
    }
    // Set last, because the assignment above replaces the whole value.
    reach.runningHistories = true;
    return reach;
}

std::function<std::vector<Uuid>(const std::vector<Company>&)> Lookup::companiesNamed(
    const std::optional<std::string>& companyText, const LevelNames& names) {
    // Gives an empty function, not one that returns an empty list; calling it would throw, so it
    // has to be tested first.
    if (!companyText) return {};
    // Holds copies of the text and the names, since the function may run after the arguments are
    // gone.
    return [text = *companyText, names](const std::vector<Company>& all) {
        // Among the companies a project lookup names one from: own and active. A text that
        // settles on none fails later with the same list, whatever projects are held.
        std::vector<Company> own;
        for (const Company& c : all) {
            if (!c.isArchived && !c.isAgent()) own.push_back(c);
        }
        try {
            return std::vector<Uuid>{company(text, own, names).id};
        } catch (const CLIError&) {
            return std::vector<Uuid>{};
        }
    };
}

// Gives the project back or throws the refusal as a usage error. When archivedRefusal has nothing
// to say, the project passes even without allowArchived.
Project Lookup::checkArchived(const Project& project, bool allowArchived,
                              const DaySnapshot& snapshot) {
    if (allowArchived) return project;
    if (auto refusal = project.archivedRefusal(snapshot.company(project.companyId))) {
        throw CLIError::usage(std::move(*refusal));
    }
    return project;
}

Project Lookup::project(std::string_view text, const std::optional<std::string>& companyText,
                        const DaySnapshot& snapshot, bool allowArchived,
                        bool companyAmongArchived) {
    const LevelNames& names = snapshot.names;
    // A project counts as archived when its company is, even if it is not marked itself.
    std::vector<Project> archived;
    for (const Project& p : snapshot.allProjects) {
        const Company* owner = snapshot.company(p.companyId);
        if (p.isArchived || (owner != nullptr && owner->isArchived)) archived.push_back(p);
    }

    std::vector<Project> active;
    if (companyText) {
        Company owner;
        // Decides whether the company text is looked for among allCompanies or only among the
        // snapshot's companies. The id prefix goes first in both.
        if (companyAmongArchived) {
            if (auto found = companyByIdPrefix(*companyText, snapshot.allCompanies, names)) {
                owner = *found;
            } else {
                NameMatch<Company> how;
                how.id = [](const Company& c) { return c.id; };
                how.label = companyLabel;
                owner = byName(*companyText, snapshot.allCompanies, Level::company, names, how);
            }
        } else {
            owner = company(*companyText, snapshot);
        }
        active = snapshot.projectsOfCompany(owner.id);
        // Both lists are narrowed to the company, so a project elsewhere can neither match nor
        // make the text ambiguous.
        std::erase_if(archived, [&](const Project& p) { return p.companyId != owner.id; });
    } else {
        active = snapshot.projects;
    }
    const auto isActive = [&](const Uuid& id) {
        return std::any_of(active.begin(), active.end(),
                           [&](const Project& p) { return p.id == id; });
    };

    // Active and archived are searched as one list for ids, so a prefix shared between the two is
    // reported as ambiguous and not given to the active one.
    std::vector<Project> everyCandidate = active;
    everyCandidate.insert(everyCandidate.end(), archived.begin(), archived.end());
    IdPrefixMatch<Project> byId;
    byId.id = [](const Project& p) { return p.id; };
    byId.name = [](const Project& p) { return p.name; };
    byId.label = [&](const Project& p) { return snapshot.projectLabel(p); };
    if (auto found = byIdPrefix(text, everyCandidate, Level::project, names, byId)) {
        // Only a project outside the active list has to pass the archive check.
        if (isActive(found->id)) return *found;
        return checkArchived(*found, allowArchived, snapshot);
    }

    // A whole name of an archived project beats a part of an active project's name.
    const std::string typed = matchKey(text);
    const auto named = [&](const Project& p) { return matchKey(p.name) == typed; };
    // With an active "Website" and an archived "Site", "site" means the archived one, which is
    // then refused unless allowArchived is set. An active project of that whole name keeps the
    // archived ones out.
    if (std::none_of(active.begin(), active.end(), named)) {
        auto found = std::find_if(archived.begin(), archived.end(), named);
        if (found != archived.end()) return checkArchived(*found, allowArchived, snapshot);
    }

    NameMatch<Project> how;
    how.id = [](const Project& p) { return p.id; };
    how.label = [&](const Project& p) { return snapshot.qualifiedName(p); };
    try {
        return byTitle(text, active, Level::project, names, how);
    } catch (const CLIError& error) {
        // Only "nothing fits" lets the archived projects in; an ambiguous text among the active
        // ones ends here. The inner handler names this error when it throws, as a bare throw there
        // would pass on the archived one.
        if (error.kind() != CLIError::Case::notFound) throw;
        std::optional<Project> found;
        try {
            // Needs no labels or ids, because a CLIError from this search is dropped.
            found = byTitle(text, archived, Level::project, names);
        } catch (const CLIError&) {
            // The archived projects only get a say when they settle it; otherwise the user
            // hears about the active ones.
            throw error;
        }
        return checkArchived(*found, allowArchived, snapshot);
    }
}

namespace {

// The to-dos a text is looked for among: those of the named project, else those of the named
// company, else every to-do of the day.
std::vector<PlanItem> todoCandidates(const std::optional<std::string>& projectText,
                                     const std::optional<std::string>& companyText,
                                     const DaySnapshot& snapshot, bool allowArchived) {
    std::vector<PlanItem> candidates;
    if (projectText) {
        // A project wins over a company, whose text then only narrows the project lookup. Errors
        // of either lookup pass straight to the caller.
        const Project project =
            Lookup::project(*projectText, companyText, snapshot, allowArchived, false);
        for (const PlanItem& item : snapshot.items) {
            if (item.projectId == project.id) candidates.push_back(item);
        }
    } else if (companyText) {
        const Company company = Lookup::company(*companyText, snapshot);
        for (const PlanItem& item : snapshot.items) {
            if (snapshot.isTodo(item, company)) candidates.push_back(item);
        }
    } else {
        candidates = snapshot.items;
    }
    return candidates;
}

// The key must come from matchKey, or nothing with a capital letter or outer space in the typed
// text would be found.
std::vector<PlanItem> whereTitleIs(const std::vector<PlanItem>& items, const std::string& key) {
    std::vector<PlanItem> result;
    for (const PlanItem& item : items) {
        if (Lookup::matchKey(item.title) == key) result.push_back(item);
    }
    return result;
}

std::vector<PlanItem> open(const std::vector<PlanItem>& items) {
    std::vector<PlanItem> result;
    for (const PlanItem& item : items) {
        if (!item.isCompleted()) result.push_back(item);
    }
    return result;
}

// The to-dos whose timers run, on this machine and on any.
struct RunningTodos {
    std::unordered_set<Uuid> here;
    std::unordered_set<Uuid> anywhere;

    explicit RunningTodos(const DaySnapshot& snapshot) {
        const std::optional<std::string> key = snapshot.deviceKey();
        for (const TimeEntry& entry : snapshot.runningEntries()) {
            // A running entry without a to-do has nothing to add to either set.
            if (!entry.planItemId) continue;
            anywhere.insert(*entry.planItemId);
            // Added to anywhere first, so here is always a part of anywhere.
            if (DaySnapshot::runsHere(entry, key)) here.insert(*entry.planItemId);
        }
    }

    // Keeps the order of items, and a to-do with several running timers appears once.
    static std::vector<PlanItem> among(const std::vector<PlanItem>& items,
                                       const std::unordered_set<Uuid>& running) {
        std::vector<PlanItem> result;
        for (const PlanItem& item : items) {
            if (running.count(item.id)) result.push_back(item);
        }
        return result;
    }
};

NameMatch<PlanItem> todoIds(std::function<std::string(const PlanItem&)> label) {
    NameMatch<PlanItem> how;
    how.id = [](const PlanItem& t) { return t.id; };
    how.label = std::move(label);
    return how;
}

}  // namespace

// Tries the text as an id, then as a whole title, then as a part of an open title and last as a
// part of a finished one. The kind tells the caller which step answered, so a finished to-do is
// never passed off as open.
Lookup::StartMatch Lookup::startMatch(std::string_view text,
                                      const std::optional<std::string>& companyText,
                                      const std::optional<std::string>& projectText,
                                      const DaySnapshot& snapshot) {
    const LevelNames& names = snapshot.names;
    const std::vector<PlanItem> candidates =
        todoCandidates(projectText, companyText, snapshot, false);
    const auto placeLabel = [&](const PlanItem& t) { return snapshot.placeLabel(t); };

    if (auto found = todoByIdPrefix(text, candidates, names, placeLabel)) {
        return {found->isCompleted() ? StartMatch::Kind::finishedWhole : StartMatch::Kind::open,
                *found};
    }

    const std::vector<PlanItem> exact = whereTitleIs(candidates, matchKey(text));
    // The whole title exists, but only on finished to-dos. Of several, the first in candidate
    // order is given, and open to-dos that merely contain the text are not considered.
    if (!exact.empty() && open(exact).empty()) {
        return {StartMatch::Kind::finishedWhole, exact.front()};
    }

    try {
        // When the whole title exists, only its open bearers are searched: of two to-dos called
        // "Send invoice", one finished, the open one is picked without an ambiguity.
        return {StartMatch::Kind::open, byTitle(text, open(exact.empty() ? candidates : exact),
                                                Level::todo, names, todoIds(placeLabel))};
    } catch (const CLIError& error) {
        // Finished to-dos get a turn only when no open one fits; an ambiguous text among the open
        // ones is the user's to settle.
        if (error.kind() != CLIError::Case::notFound) throw;
        std::vector<PlanItem> finished;
        for (const PlanItem& item : candidates) {
            if (item.isCompleted()) finished.push_back(item);
        }
        try {
            return {StartMatch::Kind::finishedPart, byTitle(text, finished, Level::todo, names)};
        } catch (const CLIError&) {
            // Finished to-dos only answer a part that names exactly one of them; otherwise
            // the user is shown the open to-dos they can start.
            throw error;
        }
    }
}

// Prefers the to-do whose timer runs, so a text that fits several can still be settled. After that
// it turns to the open to-dos and finally to all candidates.
PlanItem Lookup::runningTodo(std::string_view text, const std::optional<std::string>& projectText,
                             const std::optional<std::string>& companyText,
                             const DaySnapshot& snapshot, bool countsElsewhere,
                             bool allowArchived) {
    const LevelNames& names = snapshot.names;
    const std::vector<PlanItem> candidates =
        todoCandidates(projectText, companyText, snapshot, allowArchived);

    if (auto found = todoByIdPrefix(text, candidates, names,
                                    [&](const PlanItem& t) { return snapshot.placeLabel(t); })) {
        // An id settles it at once, whether or not the to-do runs or is finished.
        return *found;
    }

    const std::string typed = matchKey(text);
    const std::vector<PlanItem> exact = whereTitleIs(candidates, typed);
    std::vector<PlanItem> pool = exact;
    // Parts are tried only when no whole title fits. The empty key is ruled out because it would
    // bring in every candidate; the searches below then deal with the empty text.
    if (pool.empty() && !typed.empty()) {
        for (const PlanItem& item : candidates) {
            if (matchKey(item.title).find(typed) != std::string::npos) pool.push_back(item);
        }
    }

    const RunningTodos running(snapshot);
    std::vector<PlanItem> preferred = RunningTodos::among(pool, running.here);
    // Timers elsewhere are asked only when none of the pool runs here, so one running here wins
    // over any number on other machines.
    if (preferred.empty() && countsElsewhere)
        preferred = RunningTodos::among(pool, running.anywhere);
    // Two or more running settle nothing, and the choice falls to the titles.
    if (preferred.size() == 1) return preferred.front();

    try {
        return byTitle(text, open(exact.empty() ? candidates : exact), Level::todo, names);
    } catch (const CLIError&) {
        // The last resort below words the failure, with finished to-dos among the candidates.
    }

    // Searches finished to-dos too, so a text that fits only one finished to-do is answered with
    // it. If it still fits several, the "(done)" mark shows which are finished.
    return byTitle(text, candidates, Level::todo, names, todoIds([&](const PlanItem& t) {
                       return snapshot.placeLabel(t) + (t.isCompleted() ? " (done)" : "");
                   }));
}

// Chooses among to-dos already picked out by the caller: the only one running on this machine,
// else the only open one, else by title. Running on other machines does not count.
PlanItem Lookup::doneMatch(std::string_view text, const std::vector<PlanItem>& records,
                           const DaySnapshot& snapshot,
                           const std::function<std::string(const PlanItem&)>& label) {
    const std::vector<PlanItem> runningHere =
        RunningTodos::among(records, RunningTodos(snapshot).here);
    if (runningHere.size() == 1) return runningHere.front();

    std::vector<PlanItem> remaining = open(records);
    // Of three records with two finished, the open one is taken without looking at the text.
    if (remaining.size() == 1) return remaining.front();
    // With everything finished, all records are searched again; otherwise the candidates of an
    // ambiguous text are the open ones alone.
    if (remaining.empty()) remaining = records;
    return byTitle(text, remaining, Level::todo, snapshot.names, todoIds(label));
}

}  // namespace quib::cli
