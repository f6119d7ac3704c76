// The checks on the store's limits of records a call and bytes a record, and on a change
// token kept from before the zone was made again.
#include <algorithm>
#include <set>

#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib {

namespace {

// Measures how the store behaves at and just past 400 records a call and around 1 MB a record, and
// what it does with a change token that outlived its zone. The helpers build claims and batches
// under random keys, so the saves do not collide with each other's names. In limits the order
// matters: the names saved first are fetched later, and the large batches that were accepted form
// the last, roughly 20 MB fetch. Refusals may come as per-record answers or as an exception, and
// both forms are examined where a limit may be hit.
constexpr std::int64_t largeRecordBytes = 900'000;

// The claim names a batch that is not saved with it; the number n serves as the claim's number and
// as both ends of the batch range.
CloudRecord limitClaim(const std::string& key, std::int64_t n, std::int64_t length,
                       const std::string& writer) {
    return CloudContract::claimRecord(CloudNames::claimRecord(key, n), length,
                                      Batch::name(n, n, writer));
}

// One key is drawn per call and n runs from 1 to count, which keeps the names within a call
// distinct and apart from those of earlier calls.
std::vector<CloudRecord> limitClaims(std::int64_t count, const std::string& writer) {
    const std::string key = Uuid::random().text();
    std::vector<CloudRecord> out;
    for (std::int64_t n = 1; n <= count; ++n) out.push_back(limitClaim(key, n, 1, writer));
    return out;
}

// Counts names that came back as records, so a missing answer weighs the same as an error.
std::int64_t successes(const CloudAnswers& answers, const std::vector<std::string>& names) {
    return std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return CloudContract::answeredRecord(answers, name) != nullptr;
    });
}

std::vector<std::string> namesOf(const std::vector<CloudRecord>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.name);
    return names;
}

// Every batch gets its own random key, so even equal values of k do not lead to a taken name.
CloudRecord limitBatch(const std::string& writer, std::int64_t k, std::string bytes, bool head) {
    const std::string key = Uuid::random().text();
    const std::string fileName = Batch::name(k, k, writer);
    return CloudContract::batchRecord(
        CloudContract::batchRecordName(key, fileName), key, writer, k, k, false, std::move(bytes),
        head ? std::optional<std::string>(R"({"seq":1})") : std::nullopt);
}

}  // namespace

void CloudContract::limits(Notes& notes, const Run& run) {
    const std::string writer = Uuid::random().text();
    CloudStore& store = run.store();

    // These names are kept for the fetches further down, which is why this save comes first.
    const auto claims400 = limitClaims(400, writer);
    const auto names400 = namesOf(claims400);
    const CloudAnswers saved400 = store.save(claims400, run.zone(), false);
    const std::int64_t s400 = successes(saved400, names400);
    notes.observed["save400"] = std::to_string(s400) + " of 400 saved";
    if (s400 != 400) {
        std::string first = "no answer";
        for (const auto& name : names400) {
            // Only the first name without a record is explained, since the failure text carries
            // one reason for the whole call.
            if (!answeredRecord(saved400, name)) {
                first = answerText(saved400, name);
                break;
            }
        }
        notes.failures.push_back("a save of 400 records took " + std::to_string(s400) + ": " +
                                 first);
    }

    // A fresh set rather than the 400 plus one more: reused names would be refused as taken and
    // hide the answer about the limit.
    const auto claims401 = limitClaims(401, writer);
    try {
        const CloudAnswers saved401 = store.save(claims401, run.zone(), false);
        const std::int64_t s401 = successes(saved401, namesOf(claims401));
        std::set<std::string> codes;
        // The set folds equal codes, so 401 answers of limitExceeded leave a single entry.
        for (const auto& [name, answer] : saved401) {
            if (const auto* error = std::get_if<CloudError>(&answer)) {
                codes.insert(std::string(cloudErrorCodeText(error->code())));
            }
        }
        const std::vector<std::string> sorted(codes.begin(), codes.end());
        notes.observed["save401"] =
            "answered per record: " + std::to_string(s401) + " saved, codes " + joined(sorted);
        if (s401 != 0) {
            notes.failures.push_back("a save of 401 records took " + std::to_string(s401));
        }
        // Exactly one code is accepted. An empty list fails as well, as happens when the save
        // succeeds for all 401.
        if (sorted != std::vector<std::string>{"limitExceeded"}) {
            std::string list;
            for (const auto& code : sorted) list += (list.empty() ? "\"" : ", \"") + code + "\"";
            notes.failures.push_back("a save of 401 records answered [" + list +
                                     "], not limitExceeded");
        }
    } catch (const std::exception& error) {
        const std::string text = errorText(error);
        notes.observed["save401"] = "threw " + text;
        // Another kind of exception gives a null pointer here, and that counts as a failure just
        // like a CloudError with a different code.
        const auto* cloud = dynamic_cast<const CloudError*>(&error);
        if (!cloud || cloud->code() != CloudErrorCode::limitExceeded) {
            notes.failures.push_back("a save of 401 records threw " + text + ", not limitExceeded");
        }
    }

    // The payload alone is 1,100,000 bytes, which is over 1 MB whether that is read as 1,000,000
    // or 1,048,576.
    const CloudRecord huge = limitBatch(writer, 1, payload(1'100'000, 149), false);
    const CloudAnswers hugeAnswer = store.save({huge}, run.zone(), false);
    notes.observed["over1MB"] = answerText(hugeAnswer, huge.name);
    if (answeredRecord(hugeAnswer, huge.name)) {
        notes.failures.push_back("a record over 1 MB was saved");
    }

    std::vector<std::string> large;
    int refused = 0;
    // Each record is saved in its own call, so the size of a single record is tested and not the
    // size of a request. The seed runs from 151 to 172, which fits in a uint8_t and varies the
    // payloads.
    for (std::int64_t k = 1; k <= 22; ++k) {
        const CloudRecord record = limitBatch(
            writer, k, payload(largeRecordBytes, static_cast<std::uint8_t>(150 + k)), true);
        const CloudAnswers answer = store.save({record}, run.zone(), false);
        if (answeredRecord(answer, record.name)) {
            large.push_back(record.name);
        } else if (refused++ == 0) {
            notes.observed["save900KB"] = answerText(answer, record.name);
        }
    }
    if (!notes.observed.contains("save900KB")) notes.observed["save900KB"] = "ok";
    if (refused > 0) {
        notes.failures.push_back(std::to_string(refused) + " record(s) of 900 KB were refused: " +
                                 notes.observed["save900KB"]);
    }

    const CloudAnswers read400 = store.records(names400, run.zone());
    const std::int64_t r400 = successes(read400, names400);
    notes.observed["fetch400"] = std::to_string(r400) + " of 400 read";
    // Compared with what was saved, not with 400, so a short save is not reported a second time as
    // a short fetch.
    if (r400 != s400) {
        notes.failures.push_back("a fetch of 400 names read " + std::to_string(r400) + " of the " +
                                 std::to_string(s400) + " saved");
    }

    auto names401 = names400;
    // The extra name has a random key and was not saved, so the call asks for 401 names of which
    // at most 400 exist.
    names401.push_back(CloudNames::claimRecord(Uuid::random().text(), 1));
    // Either outcome is only observed; going over 400 names in a fetch adds no failure.
    try {
        const CloudAnswers read401 = store.records(names401, run.zone());
        notes.observed["fetch401"] = "answered: " + std::to_string(successes(read401, names401)) +
                                     " read, the unknown name " +
                                     answerText(read401, names401.back());
    } catch (const std::exception& error) {
        notes.observed["fetch401"] = "threw " + errorText(error);
    }

    // Nothing was accepted at the large size, so there is nothing to fetch, and this is the last
    // part of the check.
    if (large.empty()) return;
    const auto count = static_cast<std::int64_t>(large.size());
    try {
        const CloudAnswers read = store.records(large, run.zone());
        std::int64_t whole = 0;
        for (const auto& name : large) {
            const CloudRecord* record = answeredRecord(read, name);
            if (!record) continue;
            const auto found = record->encrypted.find("payload");
            if (found == record->encrypted.end()) continue;
            const auto bytes = found->second.bytes();
            // A record counts as whole by its payload length; the bytes themselves are not
            // compared.
            if (bytes && static_cast<std::int64_t>(bytes->size()) == largeRecordBytes) ++whole;
        }
        // With all 22 accepted, this asks for 22 * 900,000 = 19,800,000 payload bytes in one call.
        notes.observed["fetchBytes"] = std::to_string(whole) + " of " + std::to_string(count) +
                                       " read whole, " + std::to_string(count * largeRecordBytes) +
                                       " bytes in one call";
        // An incomplete fetch is noted with the first missing name's answer, but is not a failure.
        if (whole != count) {
            std::string code = "no answer";
            for (const auto& name : large) {
                if (!answeredRecord(read, name)) {
                    code = answerText(read, name);
                    break;
                }
            }
            notes.observed["fetchBytes.code"] = code;
        }
    } catch (const std::exception& error) {
        const std::string text = errorText(error);
        notes.observed["fetchBytes"] = "threw " + text;
        const auto* cloud = dynamic_cast<const CloudError*>(&error);
        // limitExceeded is an accepted way to turn down a fetch this large, so only other
        // exceptions fail.
        if (!cloud || cloud->code() != CloudErrorCode::limitExceeded) {
            notes.failures.push_back("a fetch of about 20 MB threw " + text);
        }
    }
}

void CloudContract::staleToken(Notes& notes, const Run& run) {
    const CloudRecord claim = limitClaim(Uuid::random().text(), 4, 2, Uuid::random().text());
    run.save({claim}, notes, "save");
    // Without the saved claim the last test would find it gone for the wrong reason.
    if (!notes.failures.empty()) return;
    // The token has to be taken after the save and before the zone is deleted, or it would not be
    // a token of the old zone.
    const std::string old = run.listing(std::nullopt, false).token;
    // This removes everything in the run's zone, not just the claim, so records from earlier work
    // there are lost.
    run.store().deleteZone(run.zone());
    run.store().saveZone(run.zone());
    try {
        const CloudChanges changes = run.store().changes(run.zone(), old, false);
        notes.observed["answer"] = "accepted: " + std::to_string(changes.changed.size()) +
                                   " changed, " + std::to_string(changes.deleted.size()) +
                                   " deleted";
        notes.failures.push_back("a token from before the zone was made again was accepted");
    } catch (const std::exception& error) {
        const std::string text = errorText(error);
        notes.observed["answer"] = text;
        const auto* cloud = dynamic_cast<const CloudError*>(&error);
        // Both codes tell the caller that its token is of no more use.
        const bool expected = cloud && (cloud->code() == CloudErrorCode::zoneNotFound ||
                                        cloud->code() == CloudErrorCode::changeTokenExpired);
        if (!expected) {
            notes.failures.push_back("a stale token answered " + text +
                                     ", not zoneNotFound or changeTokenExpired");
        }
    }
    // Listing without a token asks for the zone from the start, so an old record that survived
    // would show up here.
    const Listing after = run.listing(std::nullopt, false);
    if (after.changed.contains(claim.name)) {
        notes.observed["oldRecords"] = "still listed";
        notes.failures.push_back("a record of the deleted zone is listed in the zone made again");
    } else {
        notes.observed["oldRecords"] = "gone";
    }
}

}  // namespace quib
