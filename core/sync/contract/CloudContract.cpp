/*
 * Turns a set of checks into one report. `run` settles the zone's name and the order, makes the
 * zone, puts each check through `Run::perform`, deletes the zone and leaves the verdict to
 * `Report::make`. A check reaches the store through its `Run`, and what it adds to its `Notes`
 * becomes its result: no failure sentence means passed. The JSON writer and reader share one set
 * of keys, so a key changed in one must change in the other.
 */
#include "sync/contract/CloudContract.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

// Indexed by the value of `Check`, so the order here must be the enum's: `feed` has the value 7
// and finds the eighth text. A stored report holds these texts too, so after a change to one,
// reports that carry the old text no longer read back.
constexpr std::array<std::string_view, 12> contractCheckNames = {
    "userRecord",    "firstSave", "encrypted",     "createOnly",     "atomicPair", "recreate",
    "deleteUnknown", "feed",      "feedNoPayload", "readYourWrites", "limits",     "staleToken",
};

// Serves a run that was given no clock. The report's times and each check's duration come from the
// same clock, so a caller that passes its own decides both.
Instant contractNow() {
    return toInstant(std::chrono::system_clock::now());
}

double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// The differences of one kind of fields, in ascending order of their names.
void fieldDifferences(const CloudFields& expected, const CloudFields& actual,
                      const std::string& prefix, std::vector<std::string>& out) {
    // The union of both sides' names, so that a field found on one side only is met too. With a=1,
    // b=2 expected and b=3, c=4 read, the sentences are "a absent", "b differs" and "c extra".
    std::set<std::string> names;
    for (const auto& [name, value] : expected) names.insert(name);
    for (const auto& [name, value] : actual) names.insert(name);
    for (const auto& name : names) {
        const auto wanted = expected.find(name);
        const auto got = actual.find(name);
        if (got == actual.end()) {
            out.push_back(prefix + name + " absent");
        } else if (wanted == expected.end()) {
            out.push_back(prefix + name + " extra");
        } else if (!(wanted->second == got->second)) {
            out.push_back(prefix + name + " differs");
        }
    }
}

// The reference points into `object`, which must outlive it. A missing key throws the report's own
// error, so a caller of `fromJson` has one type to catch.
const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw CloudContract::UnreadableReport(std::string("the report has no \"") + key + "\"");
    }
    return *found;
}

std::string textMember(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) {
        throw CloudContract::UnreadableReport(std::string("\"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

bool boolMember(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_boolean()) {
        throw CloudContract::UnreadableReport(std::string("\"") + key + "\" is not a boolean");
    }
    return value.get<bool>();
}

// Only a missing key gives none: a key that is there with a null or a number still throws, through
// `textMember`.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return textMember(object, key);
}

Instant timeMember(const Json& object, const char* key) {
    const auto time = parseInternetDateTime(textMember(object, key));
    if (!time) {
        throw CloudContract::UnreadableReport(std::string("\"") + key + "\" is not a date-time");
    }
    return *time;
}

// One item of another kind refuses the whole list; nothing is skipped or converted. `key` serves
// only the error's wording.
std::vector<std::string> texts(const Json& value, const char* key) {
    if (!value.is_array()) {
        throw CloudContract::UnreadableReport(std::string("\"") + key + "\" is not a list");
    }
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) {
            throw CloudContract::UnreadableReport(std::string("\"") + key + "\" holds a non-text");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Reads what `json` writes for one check. The name must lead back to a `Check`, and each value
// under "observed" must be a text, because `CheckResult` can hold nothing else.
CloudContract::CheckResult resultFromJson(const Json& object) {
    if (!object.is_object()) throw CloudContract::UnreadableReport("a result is not an object");
    CloudContract::CheckResult result;
    const std::string name = textMember(object, "check");
    const auto check = CloudContract::checkNamed(name);
    if (!check) throw CloudContract::UnreadableReport("\"" + name + "\" is no check");
    result.check = *check;
    result.passed = boolMember(object, "passed");
    const Json& observed = member(object, "observed");
    if (!observed.is_object())
        throw CloudContract::UnreadableReport("\"observed\" is not an object");
    for (const auto& [key, value] : observed.items()) {
        if (!value.is_string())
            throw CloudContract::UnreadableReport("an observation is not a text");
        result.observed[key] = value.get<std::string>();
    }
    result.failures = texts(member(object, "failures"), "failures");
    const Json& seconds = member(object, "seconds");
    // Whole numbers pass as well as fractions, so a duration written as 2 reads back as 2.0.
    if (!seconds.is_number()) throw CloudContract::UnreadableReport("\"seconds\" is not a number");
    result.seconds = seconds.get<double>();
    return result;
}

}  // namespace

// `run` goes through this array to order its checks and `checkNamed` to find a name, so a check
// left out here would neither run nor be read from a report.
const std::array<CloudContract::Check, 12>& CloudContract::allChecks() {
    static const std::array<Check, 12> checks = {
        Check::userRecord,    Check::firstSave,      Check::encrypted,     Check::createOnly,
        Check::atomicPair,    Check::recreate,       Check::deleteUnknown, Check::feed,
        Check::feedNoPayload, Check::readYourWrites, Check::limits,        Check::staleToken,
    };
    return checks;
}

std::string_view CloudContract::checkName(Check check) {
    return contractCheckNames[static_cast<std::size_t>(check)];
}

std::optional<CloudContract::Check> CloudContract::checkNamed(std::string_view name) {
    for (const Check check : allChecks()) {
        if (checkName(check) == name) return check;
    }
    return std::nullopt;
}

CloudContract::Report CloudContract::Report::make(
    std::string zoneName, Instant begun, Instant ended, std::optional<std::string> setupFailure,
    std::vector<CheckResult> checkResults, bool deleted, std::optional<std::string> cleanupText) {
    Report report;
    // A setup failure or an empty list settles the verdict before any result is looked at; without
    // the second test a run of no checks would count as passed. From there one failed result is
    // enough to turn it.
    report.passed = !setupFailure && !checkResults.empty();
    for (const auto& result : checkResults) report.passed = report.passed && result.passed;
    report.zone = std::move(zoneName);
    report.startedAt = begun;
    report.finishedAt = ended;
    report.setup = std::move(setupFailure);
    report.results = std::move(checkResults);
    report.zoneDeleted = deleted;
    report.cleanup = std::move(cleanupText);
    return report;
}

std::vector<std::string> CloudContract::Report::lines() const {
    std::vector<std::string> out;
    out.push_back("Contract in " + zone + ": " + (passed ? "passed" : "FAILED"));
    if (setup) out.push_back("  setup: " + *setup);
    for (const auto& result : results) {
        out.push_back(std::string("  ") + (result.passed ? "pass" : "FAIL") + " " +
                      std::string(checkName(result.check)));
        for (const auto& failure : result.failures) out.push_back("       " + failure);
    }
    // The cleanup text shows only for a zone left behind. When the zone turned out to be gone
    // already, that note is found in the JSON form alone.
    if (!zoneDeleted) {
        out.push_back("  the zone " + zone + " was not deleted: " + cleanup.value_or("unknown"));
    }
    return out;
}

std::string CloudContract::Report::json() const {
    Json object = Json::object();
    object["zone"] = zone;
    object["startedAt"] = internetDateTime(startedAt, "UTC");
    object["finishedAt"] = internetDateTime(finishedAt, "UTC");
    // Left out when there is no failure, not written as null, which `optionalText` would refuse on
    // reading. The same holds for "cleanup" below.
    if (setup) object["setup"] = *setup;
    Json list = Json::array();
    for (const auto& result : results) {
        Json item = Json::object();
        item["check"] = std::string(checkName(result.check));
        item["passed"] = result.passed;
        item["observed"] = Json::object();
        for (const auto& [key, value] : result.observed) item["observed"][key] = value;
        item["failures"] = Json::array();
        for (const auto& failure : result.failures) item["failures"].push_back(failure);
        // JSON has no form for infinity or NaN, so such a duration is stored as 0 and the report
        // stays readable.
        item["seconds"] = std::isfinite(result.seconds) ? result.seconds : 0.0;
        list.push_back(std::move(item));
    }
    object["results"] = std::move(list);
    object["zoneDeleted"] = zoneDeleted;
    if (cleanup) object["cleanup"] = *cleanup;
    object["passed"] = passed;
    JsonWriteOptions options;
    options.pretty = true;
    options.escapeSlashes = true;
    return writeJson(object, options);
}

CloudContract::Report CloudContract::Report::fromJson(std::string_view text) {
    Json object;
    // The parser's own exceptions are turned into `UnreadableReport` here; the checks on the
    // members below throw that type themselves.
    try {
        object = parseJson(text);
    } catch (const std::exception& error) {
        throw UnreadableReport(std::string("the report is not JSON: ") + error.what());
    }
    if (!object.is_object()) throw UnreadableReport("the report is not an object");
    Report report;
    report.zone = textMember(object, "zone");
    report.startedAt = timeMember(object, "startedAt");
    report.finishedAt = timeMember(object, "finishedAt");
    report.setup = optionalText(object, "setup");
    const Json& stored = member(object, "results");
    if (!stored.is_array()) throw UnreadableReport("\"results\" is not a list");
    for (const auto& item : stored) report.results.push_back(resultFromJson(item));
    report.zoneDeleted = boolMember(object, "zoneDeleted");
    report.cleanup = optionalText(object, "cleanup");
    report.passed = boolMember(object, "passed");
    return report;
}

// Brings the settings into range once, so the checks need not test them: `polls` of 0 or -3
// becomes 1. NaN needs its own test because it compares false with 0. The store is held by
// reference and must outlive the run.
CloudContract::Run::Run(CloudStore& store, std::string zone, std::int64_t polls, double pollDelay,
                        Pause pause, Clock clock)
    : store_(store),
      zone_(std::move(zone)),
      polls_(polls < 1 ? 1 : polls),
      pollDelay_(std::isnan(pollDelay) || pollDelay < 0 ? 0 : pollDelay),
      pause_(std::move(pause)),
      clock_(clock ? std::move(clock) : Clock(contractNow)) {}

void CloudContract::Run::pause() const {
    if (pause_) pause_(pollDelay_);
}

// Goes through the records sent, not the answers received, so a name the store left out is noticed
// as "no answer". A record refused does not stop the others. A caller that needs them all saved
// looks at `notes.failures` afterwards.
std::map<std::string, CloudRecord> CloudContract::Run::save(const std::vector<CloudRecord>& records,
                                                            Notes& notes,
                                                            const std::string& label) const {
    const CloudAnswers answers = store_.save(records, zone_, false);
    std::map<std::string, CloudRecord> saved;
    for (const auto& record : records) {
        const auto answer = answers.find(record.name);
        std::string text = "no answer";
        if (answer != answers.end()) {
            if (const auto* stored = std::get_if<CloudRecord>(&answer->second)) {
                saved[record.name] = *stored;
                continue;
            }
            text = errorText(std::get<CloudError>(answer->second));
        }
        // Two unsaved records of one type share this key and the later text stays, while the
        // failures get a sentence for each.
        notes.observed[label + "." + record.type] = text;
        notes.failures.push_back(label + ": saving a " + record.type + " answered " + text);
    }
    return saved;
}

// Folds the pages into the state after the last one: a name is in `changed` or in `deleted`, not
// in both, as whichever came later moves it over. Within a page the deletions are applied after
// the changes, so a name in both ends up deleted.
CloudContract::Listing CloudContract::Run::listing(const std::optional<std::string>& since,
                                                   bool payloads) const {
    Listing listing;
    std::optional<std::string> token = since;
    while (true) {
        const CloudChanges page = store_.changes(zone_, token, payloads);
        ++listing.pages;
        for (const auto& record : page.changed) {
            listing.changed[record.name] = record;
            listing.deleted.erase(record.name);
        }
        for (const auto& name : page.deleted) {
            listing.changed.erase(name);
            listing.deleted.insert(name);
        }
        listing.token = page.token;
        token = page.token;
        if (!page.moreComing) break;
        // Tested after the page that ends the feed has left the loop, so a feed of exactly
        // `pageLimit` pages still succeeds. Without the limit, a store that keeps promising more
        // would hold the run forever. In a check, the throw becomes its failure.
        if (listing.pages >= pageLimit) {
            throw CloudError(CloudErrorCode::other, std::nullopt, std::nullopt,
                             std::string("the feed kept saying more is coming"));
        }
    }
    return listing;
}

CloudContract::CheckResult CloudContract::Run::perform(Check check,
                                                       const CheckOperation& operation) const {
    const Instant started = clock_();
    Notes notes;
    // The notes live outside the `try`, so what a check observed before a throw is kept beside the
    // failure. An empty operation throws in here as well and so becomes an ordinary failed check.
    try {
        if (!operation) throw std::logic_error("no operation for this check");
        operation(notes, *this);
    } catch (...) {
        const std::string text = errorText(std::current_exception());
        notes.observed["thrown"] = text;
        notes.failures.push_back("a call threw " + text);
    }
    CheckResult result;
    result.check = check;
    result.passed = notes.failures.empty();
    result.observed = std::move(notes.observed);
    result.failures = std::move(notes.failures);
    result.seconds = secondsBetween(started, clock_());
    return result;
}

CloudContract::Report CloudContract::run(CloudStore& store, const std::vector<Check>& checks,
                                         const std::optional<std::string>& zone, std::int64_t polls,
                                         double pollDelay, const Operations& operations,
                                         Pause pause, Clock clock) {
    if (!clock) clock = contractNow;
    const Instant startedAt = clock();
    const std::string name = zone ? *zone : std::string(zonePrefix) + Uuid::random().text();
    std::vector<Check> chosen;
    // Walking `allChecks` instead of the caller's list gives the fixed order and drops duplicates:
    // asked for feed, userRecord, feed, the run does userRecord and then feed.
    for (const Check check : allChecks()) {
        if (std::find(checks.begin(), checks.end(), check) != checks.end()) chosen.push_back(check);
    }
    // The report of a run that never got to its checks. Each chosen check is listed as failed with
    // the setup's sentence, so a reader of the results alone sees why.
    auto failedSetup = [&](const std::string& setup) {
        std::vector<CheckResult> results;
        for (const Check check : chosen) results.push_back({check, false, {}, {setup}, 0});
        return Report::make(name, startedAt, clock(), setup, std::move(results), false,
                            std::string("not made"));
    };
    // Must come before the first store call: the run deletes its zone at the end, so a name
    // without the prefix could cost an existing zone its records. The bare prefix is refused too,
    // as nothing would follow it.
    if (!name.starts_with(zonePrefix) || name.size() <= zonePrefix.size()) {
        return failedSetup("the zone " + name + " does not start " + std::string(zonePrefix) +
                           ": nothing was called");
    }
    try {
        store.saveZone(name);
    } catch (...) {
        return failedSetup("saving the zone answered " + errorText(std::current_exception()));
    }
    const Run frame(store, name, polls, pollDelay, std::move(pause), clock);
    std::vector<CheckResult> results;
    for (const Check check : chosen) {
        // A throw from `operations` is swallowed and leaves `operation` empty, as a missing
        // `operations` does. `perform` then fails this check with "no operation for this check",
        // and the remaining ones still run.
        CheckOperation operation;
        try {
            if (operations) operation = operations(check);
        } catch (...) {
        }
        results.push_back(frame.perform(check, operation));
    }
    bool deleted = false;
    std::optional<std::string> cleanup;
    try {
        store.deleteZone(name);
        deleted = true;
    } catch (const CloudError& error) {
        // A zone that no longer exists is what the deletion was to bring about, so it counts as
        // deleted, with "already gone" as the note. Any other error leaves the zone reported as
        // not deleted.
        deleted = error.code() == CloudErrorCode::zoneNotFound;
        cleanup = deleted ? std::string("already gone") : errorText(error);
    } catch (...) {
        cleanup = errorText(std::current_exception());
    }
    return Report::make(name, startedAt, clock(), std::nullopt, std::move(results), deleted,
                        std::move(cleanup));
}

std::vector<std::string> CloudContract::differences(const CloudRecord& expected,
                                                    const CloudRecord& actual) {
    std::vector<std::string> out;
    fieldDifferences(expected.fields, actual.fields, "", out);
    fieldDifferences(expected.encrypted, actual.encrypted, "encrypted ", out);
    // Only the type that was read is named, so "type X" means X arrived where another was
    // expected.
    if (expected.type != actual.type) out.push_back("type " + actual.type);
    return out;
}

std::string CloudContract::errorText(const std::exception& error) {
    if (const auto* cloud = dynamic_cast<const CloudError*>(&error)) {
        std::string text(cloudErrorCodeText(cloud->code()));
        if (cloud->message()) text += " (" + *cloud->message() + ")";
        return text;
    }
    return std::string("thrown: ") + error.what();
}

// Rethrowing is the way to look inside the pointer, which must hold an exception. Something thrown
// that is no `std::exception` has no description to give and gets a fixed text.
std::string CloudContract::errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return errorText(thrown);
    } catch (...) {
        return "thrown: an error without a description";
    }
}

std::string CloudContract::payload(std::int64_t count, std::uint8_t seed) {
    if (count <= 0) return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    // Written through the raw buffer: the checks make tens of megabytes of it.
    char* out = bytes.data();
    unsigned value = seed;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte follows from the one before, so equal arguments give equal bytes and a check
        // can compare what it reads back. From seed 113 the first is (181 * 113 + 59) % 256 = 32
        // and the next 219; the seed itself is not written. The sequence repeats after 256 bytes
        // and passes through every value, zero included, so it is no text.
        value = (181 * value + 59) % 256;
        out[i] = static_cast<char>(static_cast<unsigned char>(value));
    }
    return bytes;
}

}  // namespace quib
