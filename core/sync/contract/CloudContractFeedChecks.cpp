// The checks on a name deleted and saved again, on deleting a name never saved, and on the
// zone's change feed.
#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib {

namespace {

// A wait for a listing: up to `polls` listings from the same start, paused between.
struct FeedWait {
    // The last listing made, kept when the wait fails too: the checks read from it what is lacking
    // and take its token.
    CloudContract::Listing last;
    std::int64_t listings = 0;
    bool held = false;
};

// Each round lists again from the same `since`, not from the token just received, so one listing
// must satisfy the condition by itself and changes seen earlier are not lost to it.
template <class Condition>
FeedWait waitForListing(const CloudContract::Run& run, const std::optional<std::string>& since,
                        bool payloads, Condition&& condition) {
    FeedWait wait;
    while (true) {
        wait.last = run.listing(since, payloads);
        ++wait.listings;
        if (condition(wait.last)) {
            wait.held = true;
            return wait;
        }
        // Tested after the condition, so the last listing allowed still counts, and no pause
        // follows it. With `polls` 3 there are at most three listings and two pauses; as `polls`
        // is at least 1, `last` is always filled.
        if (wait.listings >= run.polls()) return wait;
        if (run.pollDelay() > 0) run.pause();
    }
}

// A claim on a batch file that begins and ends at `first`. The random UUID gives each call a file
// name of its own, even for the same key and number.
CloudRecord feedClaim(const std::string& key, std::int64_t first, std::int64_t length) {
    return CloudContract::claimRecord(CloudNames::claimRecord(key, first), length,
                                      Batch::name(first, first, Uuid::random().text()));
}

}  // namespace

// The answer holds an optional error: an empty one means the deletion went through, which is
// different from the name not being in the answers at all.
std::string CloudContract::deleteAnswerText(const CloudDeleteAnswers& answers,
                                            const std::string& name) {
    const auto found = answers.find(name);
    if (found == answers.end()) return "no answer";
    return found->second ? errorText(*found->second) : "ok";
}

// Saves, deletes, saves and reads one name in that order. Each step relies on the one before, so
// the check stops at the first that fails and does not report what merely follows from it.
void CloudContract::recreate(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const CloudRecord claim =
        claimRecord(CloudNames::claimRecord(key, 3), 10, Batch::name(3, 3, Uuid::random().text()));
    run.save({claim}, notes, "first");
    if (!notes.failures.empty()) return;
    const std::string deleted =
        deleteAnswerText(run.store().remove({claim.name}, run.zone()), claim.name);
    notes.observed["delete"] = deleted;
    if (deleted != "ok") {
        notes.failures.push_back("deleting it answered " + deleted);
        return;
    }
    // Sends the claim as it was first built, not the copy the first save returned, so the store
    // gets it as a new record under a name that was used before.
    const CloudAnswers again = run.store().save({claim}, run.zone(), false);
    notes.observed["saveAgain"] = answerText(again, claim.name);
    if (!answeredRecord(again, claim.name)) {
        notes.failures.push_back("saving the deleted name again answered " +
                                 notes.observed["saveAgain"]);
        return;
    }
    const CloudAnswers read = run.store().records({claim.name}, run.zone());
    notes.observed["read"] = answerText(read, claim.name);
    if (!answeredRecord(read, claim.name)) {
        notes.failures.push_back("the record made again cannot be read: " + notes.observed["read"]);
    }
}

// The key is a fresh UUID, so no earlier check in the zone can have saved this name.
void CloudContract::deleteUnknown(Notes& notes, const Run& run) {
    const std::string name = CloudNames::claimRecord(Uuid::random().text(), 1);
    const CloudDeleteAnswers answers = run.store().remove({name}, run.zone());
    notes.observed["answer"] = deleteAnswerText(answers, name);
    const auto found = answers.find(name);
    // Two answers pass: success, or `unknownItem` for this name. Any other error fails the check,
    // and so does an answer without the name. An error thrown by the whole call does not get here;
    // `perform` notes it.
    const bool fine = found != answers.end() &&
                      (!found->second || found->second->code() == CloudErrorCode::unknownItem);
    if (!fine) {
        notes.failures.push_back("deleting a name never saved answered " +
                                 notes.observed["answer"] + ", not success or unknownItem");
    }
}

// Works through one growing history with three tokens: `start` from before the saves, `second`
// after the first three records, `third` after a deletion and a new record. Each listing has to
// show what happened since its token, so the steps cannot change places.
void CloudContract::feed(Notes& notes, const Run& run) {
    const std::string start = run.listing(std::nullopt, true).token;

    const std::string key = Uuid::random().text();
    const std::string writer = Uuid::random().text();
    const std::string fileA = Batch::name(1, 2, writer);
    const std::string bytes = payload(1500, 113);
    const CloudRecord claimA = claimRecord(CloudNames::claimRecord(key, 1),
                                           static_cast<std::int64_t>(bytes.size()), fileA);
    const CloudRecord batch =
        batchRecord(batchRecordName(key, fileA), key, writer, 1, 2, false, bytes, std::nullopt);
    const CloudRecord claimB = feedClaim(key, 7, 1);
    run.save({claimA, batch, claimB}, notes, "save");
    // Without all three records the listings below could not hold, and their failures would only
    // repeat this one.
    if (!notes.failures.empty()) return;
    const std::vector<std::string> three = {claimA.name, batch.name, claimB.name};
    auto holdsAll = [&](const Listing& listing) {
        for (const auto& name : three) {
            if (!listing.changed.contains(name)) return false;
        }
        return true;
    };

    // A listing from the zone's start also returns what other checks left there, so the condition
    // asks for the three names and not for an exact set.
    const FeedWait fromNil = waitForListing(run, std::nullopt, true, holdsAll);
    if (fromNil.held) {
        notes.observed["fromNil"] = "all three after " + std::to_string(fromNil.listings) +
                                    " listing(s), " + std::to_string(fromNil.last.pages) +
                                    " page(s)";
    } else {
        notes.observed["fromNil"] = "missing";
        std::string missing;
        for (const auto& name : three) {
            if (fromNil.last.changed.contains(name)) continue;
            // The first name opens with a quote and each later one with a comma before it, so two
            // names read ["x", "y"].
            missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
        }
        notes.failures.push_back("a listing from nil lacks a record saved: [" + missing + "]");
    }
    const auto listed = fromNil.last.changed.find(batch.name);
    // Compares the bytes, not just the presence of the field, so a payload cut short or altered is
    // observed as "absent" too.
    const bool payloadListed = listed != fromNil.last.changed.end() &&
                               listed->second.encrypted.contains("payload") &&
                               listed->second.encrypted.at("payload") == CloudValue::ofBytes(bytes);
    notes.observed["fromNil.payload"] = payloadListed ? "present" : "absent";
    // When a record was missing, the check has failed already and the payload goes only into the
    // observations.
    if (fromNil.held && !payloadListed) {
        notes.failures.push_back("a listing with payloads lacks the batch's payload");
    }

    const FeedWait sinceToken = waitForListing(run, start, true, holdsAll);
    if (sinceToken.held) {
        notes.observed["sinceToken"] =
            "all three after " + std::to_string(sinceToken.listings) + " listing(s)";
    } else {
        notes.observed["sinceToken"] = "missing";
        notes.failures.push_back("a listing since a token lacks a record saved after it");
    }
    // Comes from the last listing since `start` even if that wait failed, so the steps on deletion
    // still run and add their own findings.
    const std::string second = sinceToken.last.token;

    const std::string deleted =
        deleteAnswerText(run.store().remove({claimB.name}, run.zone()), claimB.name);
    if (deleted != "ok") notes.failures.push_back("deleting a record answered " + deleted);

    const CloudRecord claimC = feedClaim(key, 9, 1);
    run.save({claimC}, notes, "saveE");
    // Both changes must be in the same listing: the new record among the changed and `claimB`
    // among the deleted. `claimB` was saved before `second`, so only its deletion is news here.
    const FeedWait afterDelete = waitForListing(run, second, true, [&](const Listing& listing) {
        return listing.changed.contains(claimC.name) && listing.deleted.contains(claimB.name);
    });
    if (afterDelete.held) {
        notes.observed["afterDelete"] =
            "new record and deletion after " + std::to_string(afterDelete.listings) + " listing(s)";
    } else {
        notes.observed["afterDelete"] = "missing";
        // One sentence covers either lack: if the new record is there, the deletion must be what
        // is missing. When both are missing, only the new record is named.
        notes.failures.push_back(
            std::string("a listing since the last token lacks ") +
            (afterDelete.last.changed.contains(claimC.name) ? "the deletion" : "the new record"));
    }
    const std::string third = afterDelete.last.token;
    // Counts the two older records that nothing touched since `second`, giving 0, 1 or 2. Listing
    // them again is noted but is no failure.
    const auto again = static_cast<int>(afterDelete.last.changed.count(claimA.name) +
                                        afterDelete.last.changed.count(batch.name));
    notes.observed["resent"] =
        again == 0 ? std::string("none") : std::to_string(again) + " record(s) listed again";

    const CloudRecord claimD = feedClaim(key, 11, 1);
    run.save({claimD}, notes, "saveF");
    const std::string gone =
        deleteAnswerText(run.store().remove({claimD.name}, run.zone()), claimD.name);
    if (gone != "ok") notes.failures.push_back("deleting a new record answered " + gone);

    // One listing without a wait, and without payloads as only names matter. The record was made
    // and deleted after `third`, so it may come as deleted or not at all; only a listing as
    // changed fails.
    const Listing last = run.listing(third, false);
    if (last.changed.contains(claimD.name)) {
        notes.observed["createThenDelete"] = "listed as changed";
        notes.failures.push_back(
            "a record made and deleted between two feeds is listed as changed");
    } else {
        notes.observed["createThenDelete"] =
            last.deleted.contains(claimD.name) ? "listed as deleted" : "not listed";
    }
}

void CloudContract::feedNoPayload(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const std::string writer = Uuid::random().text();
    const std::string fileName = Batch::name(1, 1, writer);
    const std::string bytes = payload(3000, 131);
    const CloudRecord record = batchRecord(batchRecordName(key, fileName), key, writer, 1, 1, true,
                                           bytes, std::string(R"({"seq":1})"));
    run.save({record}, notes, "save");
    if (!notes.failures.empty()) return;
    const FeedWait wait = waitForListing(run, std::nullopt, false, [&](const Listing& listing) {
        return listing.changed.contains(record.name);
    });
    if (!wait.held) {
        notes.observed["withoutPayload"] = "missing";
        notes.failures.push_back("a listing without payloads lacks the record saved");
        return;
    }
    const CloudRecord& listed = wait.last.changed.at(record.name);
    // Looks among the plain fields as well, so a payload that moved there is caught and not taken
    // for left out.
    const bool carried = listed.encrypted.contains("payload") || listed.fields.contains("payload");
    notes.observed["withoutPayload.payload"] = carried ? "present" : "absent";
    if (carried) notes.failures.push_back("a listing without payloads carried the payload");
    // The record as saved, less its payload, is what the listing should give. Comparing against it
    // shows any other field that was dropped, added or altered along with the payload.
    CloudRecord expected = record;
    expected.encrypted.erase("payload");
    const auto found = differences(expected, listed);
    notes.observed["withoutPayload.fields"] = found.empty() ? "same" : joined(found);
    if (!found.empty()) {
        notes.failures.push_back("a listing without payloads read " + joined(found));
    }
    // The counterpart: the same record listed with payloads must carry the exact bytes. Otherwise
    // a store that had lost the payload would pass the first half. No wait is needed for the
    // record to appear, as the feed has shown it already.
    const Listing whole = run.listing(std::nullopt, true);
    const auto withPayload = whole.changed.find(record.name);
    const bool present = withPayload != whole.changed.end() &&
                         withPayload->second.encrypted.contains("payload") &&
                         withPayload->second.encrypted.at("payload") == CloudValue::ofBytes(bytes);
    notes.observed["withPayload.payload"] = present ? "present" : "absent";
    if (!present) notes.failures.push_back("a listing with payloads lacks the payload");
}

// The token is taken before the save, so the claim has to come as a change after it, whatever the
// zone held before.
void CloudContract::readYourWrites(Notes& notes, const Run& run) {
    const std::string before = run.listing(std::nullopt, false).token;
    const std::string key = Uuid::random().text();
    const CloudRecord claim =
        claimRecord(CloudNames::claimRecord(key, 2), 4, Batch::name(2, 2, Uuid::random().text()));
    run.save({claim}, notes, "save");
    if (!notes.failures.empty()) return;
    const FeedWait wait = waitForListing(run, before, false, [&](const Listing& listing) {
        return listing.changed.contains(claim.name);
    });
    if (wait.held) {
        // "yes" means the very first listing had it. A claim that shows in the third gives "no"
        // and "3 listing(s)" and still passes; the check fails only when all the polls are used up
        // without it.
        notes.observed["inNextFeed"] = wait.listings == 1 ? "yes" : "no";
        notes.observed["visibleAfter"] = std::to_string(wait.listings) + " listing(s)";
    } else {
        notes.observed["inNextFeed"] = "no";
        notes.observed["visibleAfter"] = "never";
        notes.failures.push_back("a save never showed in the saver's feed after " +
                                 std::to_string(run.polls()) + " listings");
    }
}

}  // namespace quib
