/*
 * Builds the default name of an export file by joining up to three hyphenated parts (title, scope,
 * first and last day) and adding the format's extension. Titles, labels and company names are
 * reduced to a-z and 0-9 by fileNameSlug. For the scope, fileScopePart either slugs a ready label
 * or hands the chosen companies to chosenAreasPart, which names each through areaNamePart. Where
 * slugs alone would be ambiguous, the start of an id or a hash of the id set is appended. The
 * transliterator in toLatin is the only state that outlives a call.
 */
#include "cli/commands/export/ExportFileName.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "model/DayKey.hpp"
#include "support/Crypto.hpp"

namespace quib::cli {

namespace {

// Counted in bytes, which equal characters here because slugs are plain ASCII. It limits one
// company's slug in areaNamePart and the whole joined name in chosenAreasPart.
constexpr std::size_t longestPart = 64;

bool outsideLatin(const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Steps by code point, since a character may take two UTF-16 units. The step comes before
        // the continue below, or a non-letter would hold the loop in place for good.
        i += U16_LENGTH(c);
        if (!u_isalpha(c)) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_SUCCESS(status) && script != USCRIPT_LATIN && script != USCRIPT_COMMON &&
            script != USCRIPT_INHERITED) {
            return true;
        }
    }
    return false;
}

// Creating the transliterator costs far more than a whole export, so only text that needs
// it pays for it.
void toLatin(icu::UnicodeString& text) {
    // Built on the first call and kept. A failed creation is kept as null and not tried again; the
    // text then stays as it was, and fileNameSlug treats its non-Latin letters as separators.
    static std::unique_ptr<icu::Transliterator> latin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "Any-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    if (latin) latin->transliterate(text);
}

void stripMarks(icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return;
    // NFD splits "é" into "e" and a combining accent, and the loop below drops the accent. A
    // letter that does not decompose, such as "ø", is kept and later separates runs in the slug.
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    }
    text = kept;
}

std::string lowerHex8(const Uuid& id) {
    std::string text = id.text().substr(0, 8);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool allFileNameDigits(std::string_view text) {
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    // The unit is chosen by the byte count, before rounding: 1,048,575 bytes is 1023.999 KB, which
    // rounds to "1024 KB", and one byte more gives "1.0 MB".
    if (bytes < 1024 * 1024) {
        return std::to_string(static_cast<std::int64_t>(std::round(static_cast<double>(bytes) / 1024.0))) +
               " KB";
    }
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1024.0 / 1024.0);
}

std::string fileNameSlug(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Transliteration comes before stripMarks because its Latin output can carry accents of its
    // own.
    if (outsideLatin(unicode)) toLatin(unicode);
    stripMarks(unicode);
    // The root locale keeps the slug the same for each user; Turkish rules would turn "I" into a
    // dotless "ı", which the a-z test below rejects.
    unicode.toLower(icu::Locale::getRoot());
    std::string slug;
    bool inRun = false;
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        i += U16_LENGTH(c);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            // A hyphen is written only when a new run starts after earlier output, so a slug has
            // no leading, trailing or doubled hyphen: "A & B1" gives "a-b1".
            if (!inRun && !slug.empty()) slug += '-';
            slug += static_cast<char>(c);
            inRun = true;
        } else {
            inRun = false;
        }
    }
    return slug;
}

bool splitsMoreThanOneWay(const std::vector<std::string>& parts,
                          const std::set<std::string>& known) {
    std::vector<std::string> tokens;
    for (const std::string& part : parts) {
        std::size_t from = 0;
        while (from <= part.size()) {
            // For the last token find returns npos, which min turns into the end of the part; from
            // then passes the size and ends the loop.
            const std::size_t to = std::min(part.find('-', from), part.size());
            if (to > from) tokens.push_back(part.substr(from, to - from));
            from = to + 1;
        }
    }
    const std::size_t n = tokens.size();
    // ways[k] is the number of ways the first k tokens read as known names. With parts "a-b" and
    // "c" and known names "a", "a-b", "b-c" and "c", ways[1] and ways[2] are 1 and ways[3] is 2,
    // since both "a" + "b-c" and "a-b" + "c" fit.
    std::vector<int> ways(n + 1, 0);
    ways[0] = 1;
    for (std::size_t end = 1; end <= n; ++end) {
        for (std::size_t start = 0; start < end; ++start) {
            if (ways[start] == 0) continue;
            std::string joined = tokens[start];
            for (std::size_t i = start + 1; i < end; ++i) joined += "-" + tokens[i];
            // Capped at 2, because only "more than one" matters and the count then cannot
            // overflow.
            if (known.contains(joined)) ways[end] = std::min(ways[end] + ways[start], 2);
        }
    }
    return ways[n] > 1;
}

std::string areaSetHash(const std::set<Uuid>& ids) {
    std::vector<std::string> texts;
    for (const Uuid& id : ids) texts.push_back(id.text());
    // Sorting the texts ties the hash to their text order, whatever order Uuid itself compares in.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ",";
        joined += text;
    }
    const auto digest = sha256(joined);
    std::string hash;
    for (std::size_t i = 0; i < 4; ++i) hash += fmt::format("{:02x}", digest[i]);
    return hash;
}

bool isReservedScopeSlug(const std::string& slug, const LevelNames& names) {
    const LevelNames::Words words = names.words(LevelNames::Level::company);
    const std::string plural = fileNameSlug(words.plural);
    const std::string singular = fileNameSlug(words.singular);
    if (slug == fileNameSlug("All " + words.plural)) return true;
    if (slug == "all-" + plural) return true;
    const std::string pluralTail = "-" + plural;
    // Only digits before the plural make a slug reserved: with the word "companies",
    // "12-companies" is reserved and "acme-companies" is not.
    if (slug.size() > pluralTail.size() && slug.ends_with(pluralTail) &&
        allFileNameDigits(std::string_view(slug).substr(0, slug.size() - pluralTail.size()))) {
        return true;
    }
    const std::string singularHead = singular + "-";
    if (slug.starts_with(singularHead)) {
        const std::string_view rest = std::string_view(slug).substr(singularHead.size());
        // One or two letters after the singular are reserved, so "company-b" and "company-ab" are,
        // while "company-abc" is free.
        if ((rest.size() == 1 || rest.size() == 2) &&
            std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            return true;
        }
    }
    return false;
}

std::string areaNamePart(const ScopeArea& area, const std::vector<ScopeArea>& areas,
                         const LevelNames& names) {
    std::string slug = fileNameSlug(area.name);
    bool collides = false;
    for (const ScopeArea& other : areas) {
        // Slugs are compared, not names: "Müller" and "Muller" both give "muller". The test holds
        // for both companies, so each gets its id and neither depends on list order.
        if (other.id != area.id && fileNameSlug(other.name) == slug) {
            collides = true;
            break;
        }
    }
    bool cut = false;
    if (slug.size() > longestPart) {
        // Cutting to 55 and back to the last hyphen drops a word that may be broken. With a hyphen
        // and eight id characters the part is at most 55 + 1 + 8 = 64, which is longestPart.
        slug.resize(55);
        if (const std::size_t dash = slug.rfind('-'); dash != std::string::npos) slug.resize(dash);
        cut = true;
    }
    if (!cut && !collides && !slug.empty() && !isReservedScopeSlug(slug, names)) return slug;
    return slug.empty() ? lowerHex8(area.id) : slug + "-" + lowerHex8(area.id);
}

std::string chosenAreasPart(const std::set<Uuid>& chosen, const std::vector<ScopeArea>& areas,
                            const LevelNames& names) {
    std::vector<std::string> parts;
    std::set<Uuid> named;
    for (const ScopeArea& area : areas) {
        if (chosen.contains(area.id)) {
            parts.push_back(areaNamePart(area, areas, names));
            named.insert(area.id);
        }
    }
    // Chosen ids that match no area still get a part, the start of the id, so they are not
    // silently left out of the name. They follow the named areas in sorted order.
    std::vector<std::string> unknown;
    for (const Uuid& id : chosen) {
        if (!named.contains(id)) unknown.push_back(id.text());
    }
    std::sort(unknown.begin(), unknown.end());
    for (const std::string& text : unknown) {
        std::string part = text.substr(0, 8);
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        parts.push_back(part);
    }
    std::string name;
    for (const std::string& part : parts) name += (name.empty() ? "" : "-") + part;
    if (parts.size() >= 2) {
        std::set<std::string> known;
        // The known names cover the areas that were not chosen too, because the joined name could
        // be read as theirs. A lone part needs no check: a joined name that equals a known one
        // already counts as a second reading and takes the hash.
        for (const ScopeArea& area : areas) known.insert(areaNamePart(area, areas, names));
        for (const std::string& text : unknown) {
            std::string part = text.substr(0, 8);
            for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            known.insert(part);
        }
        if (splitsMoreThanOneWay(parts, known)) name += "-" + areaSetHash(chosen);
    }
    // A name that is too long gives way to the count in words and the hash, which tells apart two
    // sets of the same size.
    if (name.size() <= longestPart) return name;
    return fileNameSlug(names.count(static_cast<std::int64_t>(chosen.size()),
                                    LevelNames::Level::company)) +
           "-" + areaSetHash(chosen);
}

std::string fileScopePart(const ExportOptions& options) {
    const bool csv = options.format == ExportFormat::csv;
    const std::optional<std::set<Uuid>>& chosen = options.areaIds();
    if (chosen && !chosen->empty()) {
        // With replaceNames set, a CSV still names its companies, while other formats use the slug
        // of fileScope(). An absent or empty choice skips this block and falls to the label below.
        if (!options.replaceNames || csv) {
            std::vector<ScopeArea> areas;
            for (const ExportArea& area : options.context().areas) {
                areas.push_back(ScopeArea{area.id, area.name});
            }
            return chosenAreasPart(*chosen, areas, options.levelNames());
        }
        return fileNameSlug(options.fileScope());
    }
    return fileNameSlug(csv ? options.areasLabel() : options.fileScope());
}

std::string defaultFileName(const ExportOptions& options, const Report& report,
                            const Calendar& calendar) {
    const std::string first = DayKey(report.range.lower, calendar).string();
    // The range's upper end is exclusive, so one second is taken off: a week ending at midnight on
    // 5 October has 4 October as its last day.
    const std::string last = DayKey(report.range.upper - std::chrono::seconds(1), calendar).string();
    std::string name;
    for (const std::string& part :
         {fileNameSlug(options.fileTitle()), fileScopePart(options), first + "-to-" + last}) {
        // A title without usable characters gives an empty part; skipping it avoids a stray
        // hyphen.
        if (part.empty()) continue;
        if (!name.empty()) name += "-";
        name += part;
    }
    return name + "." + std::string(ExportFormats::pathExtension(options.format));
}

}  // namespace quib::cli
