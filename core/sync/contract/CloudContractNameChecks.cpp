// The checks on a taken record name: a new record under it is refused, and an atomic pair
// whose claim is taken saves nothing.
#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib {

namespace {

// Tries to save over names that are already taken and then reads back to see that the first
// writer's data stayed. Both checks begin with a save that must succeed, and stop if it leaves a
// failure in the notes. Afterwards they look at the error codes and at the stored records, because
// a store could report a refusal and still have written something. Payloads made from different
// seeds, or different file names, show whose record is there.
bool holdsPayload(const CloudRecord& record, const std::string& bytes) {
    const auto found = record.encrypted.find("payload");
    return found != record.encrypted.end() && found->second == CloudValue::ofBytes(bytes);
}

}  // namespace

void CloudContract::createOnly(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const std::string writer = Uuid::random().text();
    const std::string fileName = Batch::name(5, 9, writer);
    const std::string firstPayload = payload(1024, 41);
    const CloudRecord first = batchRecord(batchRecordName(key, fileName), key, writer, 5, 9, false,
                                          firstPayload, std::nullopt);
    run.save({first}, notes, "first");
    if (!notes.failures.empty()) return;

    // The last variant repeats the first payload, so a store that lets an identical record through
    // is caught too.
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"other", payload(1024, 53)}, {"other2", payload(512, 67)}, {"same", firstPayload}};
    int present = 0;
    for (const auto& [label, bytes] : variants) {
        // Copying the first record keeps its name and other fields, so the payload is the only
        // thing that can differ.
        CloudRecord variant = first;
        variant.encrypted.insert_or_assign("payload", CloudValue::ofBytes(bytes));
        const CloudAnswers answers = run.store().save({variant}, run.zone(), false);
        const std::string text = answerText(answers, first.name);
        notes.observed[label + ".answer"] = text;
        // A save that succeeded or had no answer gives nullopt, which also differs from the
        // expected code.
        if (failureCode(answers, first.name) != CloudErrorCode::serverRecordChanged) {
            notes.failures.push_back("saving a taken name (" + label + ") answered " + text +
                                     ", not serverRecordChanged");
            continue;
        }
        // The lookup and the get cannot fail here, since failureCode has just found a CloudError
        // under this name.
        const auto& server = std::get<CloudError>(answers.at(first.name)).serverRecord();
        // A missing server record is noted but is not a failure; one that is present with a
        // different payload is.
        if (!server) {
            notes.observed[label + ".serverRecord"] = "absent";
            continue;
        }
        ++present;
        if (holdsPayload(*server, firstPayload)) {
            notes.observed[label + ".serverRecord"] = "present, the first record";
        } else {
            notes.observed[label + ".serverRecord"] =
                "present, " + joined(differences(first, *server));
            notes.failures.push_back("serverRecord (" + label + ") is not the record first saved");
        }
    }
    // For three refusals that all carried the server's record this reads "3 of 3".
    notes.observed["serverRecordPresent"] =
        std::to_string(present) + " of " + std::to_string(variants.size());

    const CloudAnswers read = run.store().records({first.name}, run.zone());
    if (const CloudRecord* kept = answeredRecord(read, first.name)) {
        if (holdsPayload(*kept, firstPayload)) {
            notes.observed["kept"] = "the first record";
        } else {
            notes.observed["kept"] = "changed";
            notes.failures.push_back("a refused save changed the record");
        }
    } else {
        notes.failures.push_back("reading the first record back answered " +
                                 answerText(read, first.name));
    }
}

// Two writers use the same key and claim number 1, so their claim names are equal while their
// batch names differ. The second pair must fail as a whole because of its claim.
void CloudContract::atomicPair(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const std::string claimName = CloudNames::claimRecord(key, 1);
    const std::string writerA = Uuid::random().text();
    const std::string fileA = Batch::name(1, 3, writerA);
    const std::string payloadA = payload(800, 79);
    const CloudRecord batchA =
        batchRecord(batchRecordName(key, fileA), key, writerA, 1, 3, false, payloadA, std::nullopt);
    const CloudRecord claimA =
        claimRecord(claimName, static_cast<std::int64_t>(payloadA.size()), fileA);
    run.save({claimA, batchA}, notes, "first");
    if (!notes.failures.empty()) return;

    const std::string writerB = Uuid::random().text();
    const std::string fileB = Batch::name(1, 4, writerB);
    // Both payloads are 800 bytes, so the two claims have equal lengths and differ in the batch
    // they name.
    const std::string payloadB = payload(800, 97);
    const CloudRecord batchB =
        batchRecord(batchRecordName(key, fileB), key, writerB, 1, 4, false, payloadB, std::nullopt);
    const CloudRecord claimB =
        claimRecord(claimName, static_cast<std::int64_t>(payloadB.size()), fileB);
    // The last argument asks for an atomic save; with false the new batch could be stored without
    // its claim.
    const CloudAnswers answers = run.store().save({claimB, batchB}, run.zone(), true);
    notes.observed["claim"] = answerText(answers, claimName);
    notes.observed["batch"] = answerText(answers, batchB.name);
    if (failureCode(answers, claimName) != CloudErrorCode::serverRecordChanged) {
        notes.failures.push_back("the taken claim answered " + notes.observed["claim"] +
                                 ", not serverRecordChanged");
    }
    // The batch's own name is free, so its expected code says that it failed because of the other
    // record in the request.
    if (failureCode(answers, batchB.name) != CloudErrorCode::batchRequestFailed) {
        notes.failures.push_back("its batch answered " + notes.observed["batch"] +
                                 ", not batchRequestFailed");
    }

    const CloudAnswers read = run.store().records({batchB.name, claimName}, run.zone());
    notes.observed["batchAfter"] = answerText(read, batchB.name);
    // Only unknownItem proves that the batch is not there; another error leaves it open, and so
    // fails too.
    if (failureCode(read, batchB.name) != CloudErrorCode::unknownItem) {
        notes.failures.push_back("the sibling was saved after all, or could not be read: " +
                                 notes.observed["batchAfter"]);
    }
    const CloudRecord* claim = answeredRecord(read, claimName);
    // The empty iterator is a placeholder for an unread claim, and the test on claim below keeps
    // it from being compared.
    const auto named = claim ? claim->fields.find("batch") : CloudFields::const_iterator{};
    if (claim && named != claim->fields.end() && named->second == CloudValue::ofString(fileA)) {
        notes.observed["claimAfter"] = "the first writer's";
    } else {
        // May read "ok" beside the failure, when the claim could be read but names a different
        // batch.
        notes.observed["claimAfter"] = answerText(read, claimName);
        notes.failures.push_back("the claim no longer names the first writer's batch");
    }
}

}  // namespace quib
