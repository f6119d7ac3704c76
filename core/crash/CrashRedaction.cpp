/*
 * Cuts a crash log down to listed fields, then replaces the names of the user and the machine in
 * what is left. text() runs the two stages in that order: header() and body() copy allowed members
 * one nesting level at a time, and blanked() walks the copy and passes its strings through
 * replacingNames(). The names become compiled patterns in buildRules(), which the constructor and
 * both setters call, so the rules follow the home folder and the names. They run in order, home
 * folder first and longer names before shorter ones, each on the text the one before it left.
 */
#include "crash/CrashRedaction.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "crash/CrashText.hpp"
#include "model/GraphemeCount.hpp"
#include "support/Utf8Check.hpp"

namespace quib {

// Rules are held by shared pointer to const, so copies of a redaction share the compiled patterns.
// That works because an ICU pattern does not change once compiled; the state of a search lives in
// a matcher made for each use.
struct CrashRedaction::Rule {
    std::unique_ptr<icu::RegexPattern> pattern;
    // The literal the pattern looks for, case-folded: a text whose folded form does not
    // hold it cannot match, so the pattern is not run on it.
    std::string foldedLiteral;
    icu::UnicodeString replacement;
};

namespace {

using RedactionRule = CrashRedaction::Rule;

bool isAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text and the rule literals must be folded by this same function, or the search for a literal
// would miss matches. For ASCII the short path gives what ICU's default folding gives; other text
// can change length, as "Straße" becomes "strasse", so positions in the folded form do not fit the
// original.
std::string foldedText(std::string_view utf8) {
    if (isAsciiText(utf8)) {
        std::string folded(utf8);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string folded;
    text.toUTF8String(folded);
    return folded;
}

// The text itself, and what stands between the quotes when it is written as a JSON string
// (slashes plain) when that differs.
std::vector<std::string> formsOf(const std::string& text) {
    std::vector<std::string> forms{text};
    if (!isValidUtf8(text)) return forms;
    std::string quoted;
    appendJsonString(quoted, text);
    // Drops the two outer quotes. The name Ann "Bo" Lee gets the second form Ann \"Bo\" Lee, which
    // finds it in a text value that itself holds JSON.
    std::string escaped = quoted.substr(1, quoted.size() - 2);
    if (escaped != text) forms.push_back(std::move(escaped));
    return forms;
}

// Every ASCII mark quoted, so that each character of the text matches itself.
std::string patternLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters and digits stay bare because a backslash would give some of them a meaning, such
        // as \d or \b. Bytes of 0x80 and above stay bare too, since a backslash between them would
        // split a UTF-8 sequence. "ann.lee" becomes "ann\.lee", where the dot matches only a dot.
        const bool mark =
            byte < 0x80 && byte > 0x20 && byte != 0x7F &&
            !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (mark) out += '\\';
        out += c;
    }
    return out;
}

icu::UnicodeString unicodeOf(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::shared_ptr<const RedactionRule> compiledRule(const std::string& pattern,
                                                  const std::string& literal,
                                                  const std::string& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // Only the literal is matched without regard to case, inside the pattern's "(?i:…)": made
    // case-insensitive as a whole, ICU closes the letter and digit classes of the look-arounds
    // over case, which was nearly all the cost of a run that composes a report.
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodeOf(pattern), 0, where, status));
    if (U_FAILURE(status) || !compiled) return nullptr;
    auto rule = std::make_shared<RedactionRule>();
    rule->pattern = std::move(compiled);
    rule->foldedLiteral = foldedText(literal);
    rule->replacement = unicodeOf(replacement);
    return rule;
}

// Every match replaced by the rule's text, inserted as it stands; whether any was.
bool applyRule(const RedactionRule& rule, icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    icu::UnicodeString out;
    // End of the previous match, in UTF-16 units. With the home folder /Users/ann and the text "at
    // /Users/ann/x", the match is 3 to 13: "at " is copied, "~" added, and "/x" follows after the
    // loop.
    std::int32_t last = 0;
    bool matched = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        if (U_FAILURE(status)) break;
        out.append(text, last, start - last);
        out.append(rule.replacement);
        last = end;
        matched = true;
    }
    if (!matched) return false;
    out.append(text, last, text.length() - last);
    // The matcher refers to the text it was made on rather than to a copy, so it has to go before
    // that text is replaced.
    matcher.reset();
    text = std::move(out);
    return true;
}

// The union of the eight field lists, built on first use. blanked() leaves these keys alone, so a
// user whose login is "signal" does not turn the field "signal" into "USER".
const CrashRedaction::FieldSet& knownFields() {
    static const CrashRedaction::FieldSet known = [] {
        CrashRedaction::FieldSet all;
        for (const auto* set :
             {&CrashRedaction::headerFields(), &CrashRedaction::bodyFields(),
              &CrashRedaction::terminationFields(), &CrashRedaction::threadFields(),
              &CrashRedaction::frameFields(), &CrashRedaction::imageFields(),
              &CrashRedaction::bundleInfoFields(), &CrashRedaction::exceptionFields()}) {
            all.insert(set->begin(), set->end());
        }
        return all;
    }();
    return known;
}

const CrashRedaction::FieldSet& headerTimeFields() {
    static const CrashRedaction::FieldSet fields{"timestamp"};
    return fields;
}

const CrashRedaction::FieldSet& bodyTimeFields() {
    static const CrashRedaction::FieldSet fields{"captureTime", "procLaunch"};
    return fields;
}

// The members of `object` whose keys are allowed; times in UTC text, unreadable ones left out.
Json keptMembers(const Json& object, const CrashRedaction::FieldSet& allowed,
                 const CrashRedaction::FieldSet* times = nullptr) {
    Json kept = Json::object();
    // Anything but an object yields an empty object, so callers can rely on the type of the
    // result.
    if (!object.is_object() || allowed.empty()) return kept;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!allowed.contains(member.key())) continue;
        if (times && times->contains(member.key())) {
            // A time is rewritten rather than copied; a value that is no string, or that cannot be
            // read as a time, drops the member.
            if (!member->is_string()) continue;
            const auto moment = CrashLog::date(member->get_ref<const std::string&>());
            if (!moment) continue;
            kept[member.key()] = CrashLog::utcText(*moment);
            continue;
        }
        kept[member.key()] = *member;
    }
    return kept;
}

Json keptFrames(const Json& frames, std::optional<std::size_t> limit) {
    Json kept = Json::array();
    for (const auto& frame : frames) {
        // The limit counts frames kept, so an entry that is no object does not use it up. The
        // first frames of the list are the ones that stay.
        if (limit && kept.size() >= *limit) break;
        if (!frame.is_object()) continue;
        kept.push_back(keptMembers(frame, CrashRedaction::frameFields()));
    }
    return kept;
}

std::string localSuffixed(std::string name) {
    return name + ".local";
}

}  // namespace

const CrashRedaction::FieldSet& CrashRedaction::headerFields() {
    static const FieldSet fields{"app_name",   "app_version", "build_version",
                                 "bundleID",   "bug_type",    "os_version",
                                 "slice_uuid", "incident_id", "timestamp"};
    return fields;
}

// A name listed here lets its whole value through the first pass. body() filters the nested
// objects, frames, threads and images again by their own lists, while others such as "asi" and
// "crashInfo" go in whole and are only blanked. A nested field added here needs a filter in body()
// if parts of it must stay behind.
const CrashRedaction::FieldSet& CrashRedaction::bodyFields() {
    static const FieldSet fields{"exception",  "termination", "faultingThread",
                                 "asi",        "crashInfo",   "lastExceptionBacktrace",
                                 "threads",    "usedImages",  "bundleInfo",
                                 "osVersion",  "modelCode",   "cpuType",
                                 "translated", "procName",    "procPath",
                                 "procRole",   "captureTime", "procLaunch",
                                 "uptime",     "wakeTime",    "sip",
                                 "isCorpse"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::terminationFields() {
    static const FieldSet fields{"code", "flags", "namespace", "indicator", "reasons"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::threadFields() {
    static const FieldSet fields{"id", "triggered", "name", "queue", "frames"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::frameFields() {
    static const FieldSet fields{"imageIndex",     "imageOffset", "symbol",
                                 "symbolLocation", "sourceFile",  "sourceLine"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::imageFields() {
    static const FieldSet fields{"uuid",
                                 "base",
                                 "size",
                                 "arch",
                                 "name",
                                 "path",
                                 "CFBundleIdentifier",
                                 "CFBundleShortVersionString",
                                 "CFBundleVersion",
                                 "source"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::bundleInfoFields() {
    static const FieldSet fields{"CFBundleIdentifier", "CFBundleShortVersionString",
                                 "CFBundleVersion"};
    return fields;
}

const CrashRedaction::FieldSet& CrashRedaction::exceptionFields() {
    static const FieldSet fields{"type", "signal", "codes", "rawCodes", "subtype", "message"};
    return fields;
}

CrashRedaction::CrashRedaction(std::string home, std::vector<Name> names)
    : home_(std::move(home)), names_(std::move(names)) {
    buildRules();
}

// A fact the host cannot give adds no name, and a missing home folder becomes an empty string, for
// which buildRules() makes no rule.
CrashRedaction CrashRedaction::system(const Environment& environment, const HostFacts& facts) {
    const auto folder = homeFolder(environment);
    std::vector<Name> names;
    if (auto login = facts.loginName()) names.push_back({std::move(*login), "USER"});
    if (auto full = facts.fullName()) names.push_back({std::move(*full), "USER"});
    if (auto computer = facts.computerName()) names.push_back({std::move(*computer), "MAC"});
    if (auto host = facts.localHostName()) {
        // Copied here because the next line moves the string away; the order of the two matters.
        names.push_back({*host, "MAC"});
        names.push_back({localSuffixed(std::move(*host)), "MAC"});
    }
    return CrashRedaction(folder ? folder->string() : std::string(), std::move(names));
}

void CrashRedaction::setHome(std::string home) {
    home_ = std::move(home);
    buildRules();
}

void CrashRedaction::setNames(std::vector<Name> names) {
    names_ = std::move(names);
    buildRules();
}

void CrashRedaction::buildRules() {
    rules_.clear();
    std::string folder = home_;
    // With the closing slash gone, "/Users/ann/" also matches a path that ends at "/Users/ann". A
    // home of "/" shrinks to nothing and gets no rule, as it would otherwise match in countless
    // places.
    if (folder.ends_with('/')) folder.pop_back();
    if (folder.size() >= 2) {
        for (const auto& form : formsOf(folder)) {
            // The folder must not follow a letter, digit or underscore, and must be followed by
            // the end of the text, a slash, white space or one of the listed marks.
            // "/Users/ann/Desktop" becomes "~/Desktop", while "/Users/anna" and "/Users/ann-old"
            // stay as they are.
            auto rule = compiledRule(
                "(?<![\\p{L}\\p{N}_])(?i:" + patternLiteral(form) + ")(?![^/\\s\"'),;:\\]}])", form,
                "~");
            if (rule) rules_.push_back(std::move(rule));
        }
    }
    struct Trimmed {
        std::string name;
        std::size_t characters;
        // Points into names_, which must not change while the rules are being built.
        const std::string* replacement;
    };
    std::vector<Trimmed> sorted;
    for (const auto& pair : names_) {
        std::string name = CrashText::trimmed(pair.name);
        const std::size_t characters = graphemeCount(name);
        sorted.push_back({std::move(name), characters, &pair.replacement});
    }
    // Longer names go first, or a short one would break up a long one: "Ann" before "Ann Lee"
    // would leave "USER Lee". In the same way "anns-mac.local" becomes "MAC" and not "MAC.local".
    // Names of equal length keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Trimmed& a, const Trimmed& b) {
        return a.characters > b.characters;
    });
    for (const auto& each : sorted) {
        // Measured after trimming, so blank names drop out here too. A name of one or two
        // characters would hit ordinary words: "Al" would also blank "al".
        if (each.characters < shortestName) continue;
        for (const auto& form : formsOf(each.name)) {
            // A name counts only as a whole word, where a letter, digit or underscore on either
            // side prevents a match. "ann" is replaced in "Ann's" and "ann-mbp" but not in
            // "annotate" or "ann_2".
            auto rule = compiledRule(
                "(?<![\\p{L}\\p{N}_])(?i:" + patternLiteral(form) + ")(?![\\p{L}\\p{N}_])", form,
                *each.replacement);
            if (rule) rules_.push_back(std::move(rule));
        }
    }
}

std::string CrashRedaction::replacingNames(std::string_view text) const {
    std::string folded = foldedText(text);
    std::optional<icu::UnicodeString> unicode;
    for (const auto& rule : rules_) {
        // A cheap search that spares most texts the conversion to UTF-16 and the pattern run.
        // Finding the literal is no match yet, since the pattern also checks its neighbours.
        if (folded.find(rule->foldedLiteral) == std::string::npos) continue;
        if (!unicode) unicode = unicodeOf(text);
        if (applyRule(*rule, *unicode)) {
            std::string changed;
            unicode->toUTF8String(changed);
            // The folded copy has to follow each change, or later rules would be chosen by text
            // that is no longer there.
            folded = foldedText(changed);
        }
    }
    // A text that holds none of the literals comes back byte for byte. Once converted, malformed
    // UTF-8 comes back as U+FFFD even if no pattern matched.
    if (!unicode) return std::string(text);
    std::string out;
    unicode->toUTF8String(out);
    return out;
}

// The cache is keyed by the text alone and knows nothing of the rules. One cache must therefore
// serve one set of rules: after setHome() or setNames() an old one would still hand out the
// earlier results.
std::string CrashRedaction::blankedText(const std::string& text, Cache* cache) const {
    if (!cache) return replacingNames(text);
    if (const auto found = cache->find(text); found != cache->end()) return found->second;
    std::string blanked = replacingNames(text);
    cache->emplace(text, blanked);
    return blanked;
}

// Works through objects and arrays to any depth and builds a new value; numbers, booleans and null
// come back unchanged.
Json CrashRedaction::blanked(const Json& value, Cache* cache) const {
    if (value.is_string()) return blankedText(value.get_ref<const std::string&>(), cache);
    if (value.is_object()) {
        Json out = Json::object();
        const auto& known = knownFields();
        for (auto member = value.begin(); member != value.end(); ++member) {
            const std::string& key = member.key();
            Json item = blanked(*member, cache);
            if (known.contains(key)) {
                out[key] = std::move(item);
            } else {
                // Two keys may blank alike; the later one in key order stands, as in any
                // object written twice under one key.
                out[blankedText(key, cache)] = std::move(item);
            }
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(blanked(element, cache));
        return out;
    }
    return value;
}

Json CrashRedaction::header(const CrashLog& log) const {
    return keptMembers(log.header, headerFields(), &headerTimeFields());
}

Json CrashRedaction::body(const CrashLog& log, bool otherThreads, bool images,
                          std::optional<std::size_t> frameLimit) const {
    Json kept = keptMembers(log.body, bodyFields(), &bodyTimeFields());
    // Looks a field up in the log itself, not in the filtered copy; null when the body is no
    // object or lacks the key.
    const auto source = [&log](std::string_view key) -> const Json* {
        if (!log.body.is_object()) return nullptr;
        const auto found = log.body.find(key);
        return found == log.body.end() ? nullptr : &*found;
    };
    const std::pair<const char*, const FieldSet*> nested[] = {{"termination", &terminationFields()},
                                                              {"bundleInfo", &bundleInfoFields()},
                                                              {"exception", &exceptionFields()}};
    // The first pass copied these values whole, so each is replaced by its filtered form. One that
    // is no object cannot be filtered by member and is removed: an "exception" holding plain text
    // does not get through.
    for (const auto& [key, fields] : nested) {
        const Json* value = source(key);
        if (value && value->is_object()) {
            kept[key] = keptMembers(*value, *fields);
        } else {
            kept.erase(key);
        }
    }
    if (const Json* backtrace = source("lastExceptionBacktrace");
        backtrace && backtrace->is_array()) {
        kept["lastExceptionBacktrace"] = keptFrames(*backtrace, frameLimit);
    } else {
        kept.erase("lastExceptionBacktrace");
    }
    if (const Json* threads = source("threads"); threads && threads->is_array()) {
        Json list = Json::array();
        for (const auto& thread : *threads) {
            if (!thread.is_object()) continue;
            if (!otherThreads) {
                const auto triggered = thread.find("triggered");
                // Only a real boolean true marks the crashed thread; a missing value, 1 or "true"
                // leaves the thread out. If no thread is marked, the list ends up empty.
                if (triggered == thread.end() || !triggered->is_boolean() ||
                    !triggered->get<bool>()) {
                    continue;
                }
            }
            Json one = keptMembers(thread, threadFields());
            // The limit holds for each thread by itself: with 256 and two threads, up to 512
            // frames can stay.
            if (const auto frames = one.find("frames"); frames != one.end() && frames->is_array()) {
                *frames = keptFrames(*frames, frameLimit);
            }
            list.push_back(std::move(one));
        }
        kept["threads"] = std::move(list);
    }
    if (!images) {
        kept.erase("usedImages");
    } else if (const Json* list = source("usedImages"); list && list->is_array()) {
        Json imagesKept = Json::array();
        for (const auto& image : *list) {
            if (image.is_object()) imagesKept.push_back(keptMembers(image, imageFields()));
        }
        kept["usedImages"] = std::move(imagesKept);
    }
    return kept;
}

std::optional<std::string> CrashRedaction::text(const CrashLog& log, bool otherThreads, bool images,
                                                std::optional<std::size_t> frameLimit,
                                                Cache* cache) const {
    try {
        // Filtering comes before blanking, so no work goes into fields that are dropped. A failure
        // in either half gives up the whole text, but what the cache has gathered stays usable for
        // the next try.
        const Json head = blanked(header(log), cache);
        const Json rest = blanked(body(log, otherThreads, images, frameLimit), cache);
        std::string out = writeJson(head, {.pretty = false, .escapeSlashes = false});
        out += '\n';
        out += writeJsonPretty(rest);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quib
