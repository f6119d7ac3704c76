/*
 * Decides which time zone names count as real, resolves typed text to one of them, suggests near
 * matches, and reconciles the TZ variable with the zone in use. The lookups share two lists built
 * on first use and kept for the life of the process: the known names and, at the same indexes,
 * their lowercase forms. For TZ, adoptTZ() only reaches a decision and applyTZ() carries it out,
 * changing the environment, the C library's zone and ICU's default. Zones are compared by their id
 * text, so two aliases of one zone count as different.
 */
#include "model/RecordedZone.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>

#include "model/IcuStrings.hpp"

namespace quib {

namespace {

// The id ICU gives a zone made from the text, or none when ICU does not know it.
std::optional<std::string> madeZoneId(std::string_view name) {
    // Neither an empty text nor one with an embedded NUL reaches ICU.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icuString(name)));
    if (!zone) return std::nullopt;
    icu::UnicodeString id;
    zone->getID(id);
    // For an id it does not know, ICU returns a zone called Etc/Unknown rather than null.
    if (id == icu::UnicodeString(u"Etc/Unknown")) return std::nullopt;
    return utf8String(id);
}

// White space and line breaks, as Unicode's White_Space property has them.
icu::UnicodeString trimmedUnicode(std::string_view text) {
    // The indexes below move by whole code points, so a surrogate pair is never split.
    icu::UnicodeString s = icuString(text);
    int32_t begin = 0;
    int32_t end = s.length();
    while (begin < end && u_isUWhiteSpace(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t before = s.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(s.char32At(before))) break;
        end = before;
    }
    return icu::UnicodeString(s, begin, end - begin);
}

std::string lowered(const icu::UnicodeString& text) {
    // toLower changes the string in place, so it works on a copy. The root locale keeps the result
    // the same for every user; under Turkish rules "I" would become a dotless i.
    icu::UnicodeString copy = text;
    return utf8String(copy.toLower(icu::Locale::getRoot()));
}

// Skips empty pieces: "america/new_york" gives "new_york" and "europe/" gives "europe". A text of
// slashes alone comes back whole.
std::string lastPiece(std::string_view name) {
    std::string_view last;
    std::size_t begin = 0;
    // The test allows begin to equal the size, as it does after a trailing slash; substr then
    // gives an empty piece and the loop ends.
    while (begin <= name.size()) {
        std::size_t slash = name.find('/', begin);
        std::string_view piece = name.substr(
            begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        if (!piece.empty()) last = piece;
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    return std::string(last.empty() ? name : last);
}

// User-perceived characters, each in its composed form so that canonically
// equivalent spellings compare equal.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    // In ASCII each byte is one character, except that CR LF counts as a single one, so a text
    // with CR takes the long way.
    bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\r';
    });
    if (plain) {
        for (char c : text) out.emplace_back(1, c);
        return out;
    }
    icu::UnicodeString s = icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a working iterator and normalizer the text is split into bytes, so the comparison
    // still works but measures bytes.
    if (U_FAILURE(status) || !it || !nfc) {
        for (char c : text) out.emplace_back(1, c);
        return out;
    }
    // The iterator refers to s, which must stay alive and unchanged while it runs.
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // A fresh status for each piece: one that fails to normalize is kept as it was and does
        // not affect the next.
        UErrorCode st = U_ZERO_ERROR;
        icu::UnicodeString piece = nfc->normalize(s.tempSubStringBetween(start, end), st);
        out.push_back(utf8String(U_SUCCESS(st) ? piece : s.tempSubStringBetween(start, end)));
    }
    return out;
}

// `row` is scratch space, kept by the caller across the many names one lookup measures.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         std::vector<std::size_t>& row) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    // Levenshtein distance in one row instead of a full table. Before row[j] is overwritten it
    // holds the value from the previous row, and diagonal holds that row's value at j - 1. For
    // "rom" against "rome" the row starts as 0 1 2 3 4 and ends as 3 2 1 0 1, so the distance is
    // 1.
    row.resize(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Counts letter numbers and other numbers, such as Roman numeral signs and fractions, as well as
// decimal digits.
bool hasNumeric(const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        int8_t type = u_charType(text.char32At(i));
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
            return true;
        }
    }
    return false;
}

// Common zone abbreviations, which name a clock rather than a place: a typed
// abbreviation gets no suggestions.
const std::set<std::string, std::less<>>& abbreviations() {
    static const std::set<std::string, std::less<>> names{
        "ADT",  "AKDT", "AKST", "ART", "AST",  "BDT",  "BRST", "BRT", "BST",  "CAT", "CDT",
        "CEST", "CET",  "CLST", "CLT", "COT",  "CST",  "EAT",  "EDT", "EEST", "EET", "EST",
        "GMT",  "GST",  "HKT",  "HST", "ICT",  "IRST", "IST",  "JST", "KST",  "MDT", "MSD",
        "MSK",  "MST",  "NDT",  "NST", "NZDT", "NZST", "PDT",  "PET", "PHT",  "PKT", "PST",
        "SGT",  "TRT",  "UTC",  "WAT", "WEST", "WET",  "WIT"};
    return names;
}

}  // namespace

// Looser than isReal(): whatever ICU can build a zone from passes, including custom offsets such
// as GMT+05:00.
bool RecordedZone::makesZone(std::string_view name) {
    return madeZoneId(name).has_value();
}

bool RecordedZone::isReal(std::string_view name) {
    if (name == "UTC") return true;
    if (name.find('\0') != std::string_view::npos) return false;
    // Apart from UTC and GMT a name needs a slash, which rules out abbreviations such as EST even
    // though ICU knows them.
    if (name != "GMT" && name.find('/') == std::string_view::npos) return false;
    // Refuses the fixed offsets such as Etc/GMT+5; the bare Etc/GMT is exactly 7 long and goes on
    // to the check below.
    if (name.starts_with("Etc/GMT") && name.size() > 7) return false;
    auto id = madeZoneId(name);
    // The name must come back exactly as given, so case matters here; canonical() is the lookup
    // that accepts another case.
    return id && *id == name;
}

const std::vector<std::string>& RecordedZone::allNames() {
    static const std::vector<std::string> names = [] {
        // The set removes duplicates and fixes the byte order that the lookups and suggestions
        // follow.
        std::set<std::string> set;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
        if (U_SUCCESS(status) && ids) {
            while (const icu::UnicodeString* id = ids->snext(status)) {
                if (U_FAILURE(status)) break;
                std::string name = utf8String(*id);
                if (isReal(name)) set.insert(std::move(name));
            }
        }
        // Added outside the enumeration, so the list has at least this name even if ICU fails to
        // list any.
        set.insert("UTC");
        return std::vector<std::string>(set.begin(), set.end());
    }();
    return names;
}

namespace {

// A known zone's name in the forms the lookups below compare. Lowering some 600 names through
// ICU and splitting their cities into characters on every lookup cost far more than the
// comparisons, so it is done once.
struct NameForms {
    std::string lower;
    // The last piece of the name in lowercase, such as "new_york".
    std::string city;
    std::vector<std::string> cityCharacters;
};

// Entry i belongs to allNames()[i]. canonical() and nearest() index both lists together, so
// nothing may be skipped or reordered here.
const std::vector<NameForms>& nameForms() {
    static const std::vector<NameForms> forms = [] {
        std::vector<NameForms> out;
        out.reserve(RecordedZone::allNames().size());
        for (const std::string& name : RecordedZone::allNames()) {
            NameForms form;
            form.lower = lowered(icuString(name));
            form.city = lowered(icuString(lastPiece(name)));
            form.cityCharacters = characters(form.city);
            out.push_back(std::move(form));
        }
        return out;
    }();
    return forms;
}

}  // namespace

// An exact name returns before the lists are needed; otherwise case is ignored, so " europe/PARIS
// " gives "Europe/Paris". Empty text matches nothing and gives none.
std::optional<std::string> RecordedZone::canonical(std::string_view typed) {
    std::string trimmed = utf8String(trimmedUnicode(typed));
    if (isReal(trimmed)) return trimmed;
    std::string lower = lowered(icuString(trimmed));
    const std::vector<std::string>& names = allNames();
    const std::vector<NameForms>& forms = nameForms();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (forms[i].lower == lower) return names[i];
    }
    return std::nullopt;
}

// Works in two stages: names that contain the text or whose city starts with its last piece, and,
// when there are none, cities within a small edit distance. Texts of one or two characters, with
// numbers, or equal to a known abbreviation get no suggestions.
std::vector<std::string> RecordedZone::nearest(std::string_view typed, std::size_t limit) {
    std::vector<std::string> result;
    if (limit == 0) return result;
    icu::UnicodeString trimmed = trimmedUnicode(typed);
    std::string q = lowered(trimmed);
    auto qCharacters = characters(q);
    if (qCharacters.size() <= 2) return result;
    if (hasNumeric(trimmed)) return result;
    icu::UnicodeString upper = trimmed;
    if (abbreviations().contains(utf8String(upper.toUpper(icu::Locale::getRoot())))) return result;

    std::string key = lastPiece(q);
    const std::vector<std::string>& names = allNames();
    const std::vector<NameForms>& forms = nameForms();

    for (std::size_t i = 0; i < names.size(); ++i) {
        // Matching anywhere in the name takes at least 4 characters; a shorter text such as "rom"
        // can still match by the start of the city.
        bool contains = qCharacters.size() >= 4 && forms[i].lower.find(q) != std::string::npos;
        if (contains || forms[i].city.starts_with(key)) {
            result.push_back(names[i]);
            if (result.size() == limit) break;
        }
    }
    if (!result.empty()) return result;

    auto keyCharacters = characters(key);
    // One edit for every three characters, and at least one: "romme" allows 1 and "pariss" allows
    // 2, which reaches "paris" at distance 1. The key can be shorter than three characters because
    // it is just the piece after the last slash.
    std::size_t tolerance = keyCharacters.size() > 2 ? keyCharacters.size() / 3 : 1;
    std::vector<std::pair<std::size_t, std::string>> candidates;
    std::vector<std::size_t> row;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The distance is at least the difference in length: a city that much longer or
        // shorter is out of reach without the work of measuring it.
        const std::size_t cityLength = forms[i].cityCharacters.size();
        const std::size_t keyLength = keyCharacters.size();
        // The lengths are unsigned, so the smaller is subtracted from the larger to keep the
        // difference from wrapping.
        if ((cityLength > keyLength ? cityLength - keyLength : keyLength - cityLength) >
            tolerance) {
            continue;
        }
        std::size_t d = editDistance(forms[i].cityCharacters, keyCharacters, row);
        if (d <= tolerance) candidates.emplace_back(d, names[i]);
    }
    // Pairs sort by distance first and then by name, so the closest come first and ties have a
    // fixed order.
    std::sort(candidates.begin(), candidates.end());
    for (auto& [d, name] : candidates) {
        if (result.size() == limit) break;
        result.push_back(std::move(name));
    }
    return result;
}

// Peels off the spellings TZ allows around a name: outer blanks, one leading colon, and a path up
// to the last "zoneinfo/". ":/usr/share/zoneinfo/Europe/Paris" becomes "Europe/Paris".
std::optional<std::string> RecordedZone::namedByTZ(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    constexpr std::string_view marker = "zoneinfo/";
    if (auto at = value.rfind(marker); at != std::string_view::npos) {
        value.remove_prefix(at + marker.size());
    }
    auto name = canonical(value);
    // canonical() accepts UTC without asking ICU, so this makes sure that ICU can build the zone.
    if (!name || !madeZoneId(*name)) return std::nullopt;
    return name;
}

// An empty result means TZ stays as it is: it is unset, empty, or already a zone ICU can make.
// ":Europe/Paris" is not one, but namedByTZ() finds the name in it, and that becomes the new
// value.
RecordedZone::TZAdoption RecordedZone::adoptTZ(const Environment& environment, bool daysZoneIsNamed,
                                               std::string_view currentZoneId) {
    auto tz = environment.find("TZ");
    if (tz == environment.end() || tz->second.empty()) return {};
    if (madeZoneId(tz->second)) return {};
    auto named = namedByTZ(tz->second);
    if (!named) {
        // The message is about the zone days are cut in, so it is left out when that zone is named
        // by other means.
        if (daysZoneIsNamed) return {};
        return {"TZ=" + tz->second +
                    " names no time zone Quib knows; days are cut in this Mac's (" +
                    std::string(currentZoneId) + ").",
                std::nullopt};
    }
    return {std::nullopt, *named};
}

void RecordedZone::applyTZ(const TZAdoption& adoption) {
    // The order below matters: tzset reads the variable that setenv has just written, and ICU
    // keeps its own default, which has to be detected again afterwards. adoptDefault takes
    // ownership of the detected zone.
    if (!adoption.newTZ) return;
    ::setenv("TZ", adoption.newTZ->c_str(), 1);
    ::tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

// Reads ICU's default, so after applyTZ() it reflects the adopted zone.
std::string RecordedZone::currentZoneId() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return utf8String(id);
}

// Gives the zone's id only when it is real and TZ, if set, names the same one. "Europe/Paris"
// passes with TZ ":Europe/Paris" and gives none with "Asia/Tokyo" or a value that names no zone.
std::optional<std::string> RecordedZone::identifier(std::string_view zoneId,
                                                    std::optional<std::string_view> tz) {
    if (!isReal(zoneId)) return std::nullopt;
    if (!tz || tz->empty()) return std::string(zoneId);
    auto named = madeZoneId(*tz);
    if (!named) named = namedByTZ(*tz);
    if (!named) return std::nullopt;
    if (*named == zoneId) return std::string(zoneId);
    return std::nullopt;
}

std::optional<std::string> RecordedZone::shown(const std::optional<std::string>& name) {
    if (!name || !isReal(*name)) return std::nullopt;
    return name;
}

}  // namespace quib
