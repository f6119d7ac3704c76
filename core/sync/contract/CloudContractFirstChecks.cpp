// The checks on the account, on the first save of the path's three kinds of record, and on
// encrypted fields.
#include <chrono>
#include <variant>

#include "actionlog/Batch.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib {

// Builds the records that the checks send, reads the answers that come back per record name, and
// runs three checks with them. A check writes what it saw to notes.observed and what broke the
// contract to notes.failures. The two saving checks here follow one path: build records under
// fresh random keys, save them, read them back by name and compare them with what was sent. The
// small answer helpers look up a single name, so one record's failure can be reported without
// hiding the others.
std::string CloudContract::batchRecordName(const std::string& key, const std::string& fileName) {
    // An empty optional becomes the key plus "-invalid", so a caller gets a string in either case.
    // firstSave passes its built names through CloudNames::parse and reports one that is not
    // taken.
    return CloudNames::batchRecord(key, fileName).value_or(key + "-invalid");
}

// Splits a batch into plain fields, which hold the format, the range and the group flag, and
// encrypted ones, which hold the machine, writer, payload and head. The encrypted check relies on
// this split when it looks for encrypted keys among the plain fields.
CloudRecord CloudContract::batchRecord(const std::string& name, const std::string& key,
                                       const std::string& writer, std::int64_t first,
                                       std::int64_t last, bool endsGroup, std::string payloadBytes,
                                       const std::optional<std::string>& head) {
    CloudRecord out{name, std::string(CloudNames::batchType), {}, {}, std::nullopt};
    out.fields = {{"format", CloudValue::ofInt(1)},
                  {"first", CloudValue::ofInt(first)},
                  {"last", CloudValue::ofInt(last)},
                  {"endsGroup", CloudValue::ofInt(endsGroup ? 1 : 0)}};
    out.encrypted = {{"machine", CloudValue::ofString(key)},
                     {"writer", CloudValue::ofString(writer)},
                     {"payload", CloudValue::ofBytes(std::move(payloadBytes))}};
    // Without a head the key is left out altogether rather than stored empty.
    if (head) out.encrypted.insert_or_assign("head", CloudValue::ofBytes(*head));
    return out;
}

// A claim carries no encrypted fields. The length is that of the batch payload in the callers that
// pair the two, and fileName ties the claim to one batch, which atomicPair uses to tell whose
// claim survived.
CloudRecord CloudContract::claimRecord(const std::string& name, std::int64_t length,
                                       const std::string& fileName) {
    CloudRecord out{name, std::string(CloudNames::claimType), {}, {}, std::nullopt};
    out.fields = {{"format", CloudValue::ofInt(1)},
                  {"length", CloudValue::ofInt(length)},
                  {"batch", CloudValue::ofString(fileName)}};
    return out;
}

// An empty list gives an empty string; "a" and "b" give "a, b".
std::string CloudContract::joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += ", ";
        out += text;
    }
    return out;
}

// Keeps three outcomes apart: the name is missing from the answers, it holds an error, or it holds
// something else, which reads as "ok".
std::string CloudContract::answerText(const CloudAnswers& answers, const std::string& name) {
    const auto found = answers.find(name);
    if (found == answers.end()) return "no answer";
    if (const auto* error = std::get_if<CloudError>(&found->second)) return errorText(*error);
    return "ok";
}

// Returns null both for a missing name and for an error, so callers turn to answerText for the
// reason. The pointer points into answers and is valid only while that map lives and keeps the
// entry.
const CloudRecord* CloudContract::answeredRecord(const CloudAnswers& answers,
                                                 const std::string& name) {
    const auto found = answers.find(name);
    return found == answers.end() ? nullptr : std::get_if<CloudRecord>(&found->second);
}

// A missing answer and a success both give nullopt. Comparing the result with one expected code
// therefore fails for either of them, which is what the checks on refused saves want.
std::optional<CloudErrorCode> CloudContract::failureCode(const CloudAnswers& answers,
                                                         const std::string& name) {
    const auto found = answers.find(name);
    if (found == answers.end()) return std::nullopt;
    if (const auto* error = std::get_if<CloudError>(&found->second)) return error->code();
    return std::nullopt;
}

CloudContract::CheckOperation CloudContract::operation(Check check) {
    switch (check) {
        case Check::userRecord:
            return userRecord;
        case Check::firstSave:
            return firstSave;
        case Check::encrypted:
            return encrypted;
        case Check::createOnly:
            return createOnly;
        case Check::atomicPair:
            return atomicPair;
        case Check::recreate:
            return recreate;
        case Check::deleteUnknown:
            return deleteUnknown;
        case Check::feed:
            return feed;
        case Check::feedNoPayload:
            return feedNoPayload;
        case Check::readYourWrites:
            return readYourWrites;
        case Check::limits:
            return limits;
        case Check::staleToken:
            return staleToken;
    }
    // Reached only by a value that matches no case, and gives a value-initialized operation. A new
    // Check needs its own case above, or it ends up here.
    return {};
}

// The record name is a constant, so two path records in one zone compete for the same name even
// though each call draws a new pathId.
CloudRecord CloudContract::pathRecord(const std::vector<std::string>& from) {
    const Instant now = toInstant(std::chrono::system_clock::now());
    CloudRecord record{std::string(CloudNames::pathRecord),
                       std::string(CloudNames::pathType),
                       {},
                       {},
                       std::nullopt};
    record.fields = {{"format", CloudValue::ofInt(1)},
                     {"pathId", CloudValue::ofString(Uuid::random().text())},
                     {"madeAt", CloudValue::ofDate(fromUnixSeconds(unixSeconds(now)))},
                     {"from", CloudValue::ofStrings(from)}};
    return record;
}

// Both questions are asked even when the account is not available, so the notes can show the
// status and the name together.
void CloudContract::userRecord(Notes& notes, const Run& run) {
    const CloudAccount account = run.store().accountStatus();
    const std::string status(cloudAccountText(account));
    notes.observed["accountStatus"] = status;
    if (account != CloudAccount::available) {
        notes.failures.push_back("the account is " + status + ", not available");
    }
    const std::string name = run.store().userRecordName();
    notes.observed["userRecordName"] = name;
    if (name.empty()) notes.failures.push_back("the user record name is empty");
}

// Saves one record of each kind in a single non-atomic call, then reads all three back. The claim
// and the batch share a key and a file name, and the claim's length is the payload's size, here
// 2048.
void CloudContract::firstSave(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const std::string writer = Uuid::random().text();
    const std::string fileName = Batch::name(1, 2, writer);
    const std::string payloadBytes = payload(2048, 17);
    const std::vector<CloudRecord> records = {
        pathRecord({Uuid::random().text()}),
        claimRecord(CloudNames::claimRecord(key, 1), static_cast<std::int64_t>(payloadBytes.size()),
                    fileName),
        batchRecord(batchRecordName(key, fileName), key, writer, 1, 2, true, payloadBytes,
                    std::string(R"({"seq":1})"))};

    for (const auto& record : records) {
        // Names are tested before the save, so a badly built name shows up as the contract's own
        // mistake and not just as a store error. The check still goes on to save.
        if (!CloudNames::parse(record.name, record.type)) {
            notes.failures.push_back("the contract built a name CloudNames does not take: " +
                                     record.name);
        }
    }
    const CloudAnswers saved = run.store().save(records, run.zone(), false);
    for (const auto& record : records) {
        const std::string& type = record.type;
        if (const CloudRecord* copy = answeredRecord(saved, record.name)) {
            notes.observed["save." + type] = "ok";
            // The modification date is expected on the copy the server returns; the records built
            // here are sent without one.
            notes.observed["save." + type + ".modified"] = copy->modified ? "present" : "absent";
            if (!copy->modified) {
                notes.failures.push_back("the server's " + type +
                                         " came with no modification date");
            }
            // An answer filed under the right name could still hold another record, so the copy's
            // own name and type are compared too.
            if (copy->name != record.name || copy->type != type) {
                notes.failures.push_back("the server answered " + copy->type + " " + copy->name +
                                         " for " + type + " " + record.name);
            }
        } else {
            const std::string text = answerText(saved, record.name);
            notes.observed["save." + type] = text;
            notes.failures.push_back("saving a " + type + " answered " + text);
        }
    }
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.name);
    // The read runs even if some saves failed; a record that was not saved then gets a second
    // failure, from the read.
    const CloudAnswers readBack = run.store().records(names, run.zone());
    for (const auto& record : records) {
        const std::string& type = record.type;
        if (const CloudRecord* copy = answeredRecord(readBack, record.name)) {
            const auto found = differences(record, *copy);
            // An empty list of differences is noted as "same", otherwise the differences are
            // joined into one text.
            notes.observed["read." + type] = found.empty() ? "same" : joined(found);
            if (!found.empty()) notes.failures.push_back(type + " read back with " + joined(found));
        } else {
            const std::string text = answerText(readBack, record.name);
            notes.observed["read." + type] = text;
            notes.failures.push_back("reading a " + type + " answered " + text);
        }
    }
}

// Saves one batch with all four encrypted fields set, head included, reads it back and looks at it
// twice: once for equal content and once for encrypted keys that turned up among the plain fields.
void CloudContract::encrypted(Notes& notes, const Run& run) {
    const std::string key = Uuid::random().text();
    const std::string writer = Uuid::random().text();
    const std::string fileName = Batch::name(1, 1, writer);
    const CloudRecord record =
        batchRecord(batchRecordName(key, fileName), key, writer, 1, 1, false, payload(4096, 29),
                    std::string(R"({"seq":1,"head":true})"));
    const CloudAnswers saved = run.store().save({record}, run.zone(), false);
    notes.observed["save"] = answerText(saved, record.name);
    if (!answeredRecord(saved, record.name)) {
        notes.failures.push_back("saving a record with encrypted fields answered " +
                                 notes.observed["save"]);
        // Without a saved record the read could only repeat the same failure, so the check ends
        // here.
        return;
    }
    const CloudAnswers readBack = run.store().records({record.name}, run.zone());
    notes.observed["read"] = answerText(readBack, record.name);
    const CloudRecord* copy = answeredRecord(readBack, record.name);
    if (!copy) {
        notes.failures.push_back("reading it back answered " + notes.observed["read"]);
        return;
    }
    const auto found = differences(record, *copy);
    notes.observed["roundTrip"] = found.empty() ? "same" : joined(found);
    if (!found.empty()) {
        notes.failures.push_back("encrypted fields read back with " + joined(found));
    }
    std::vector<std::string> leaked;
    // Goes by the keys that were sent, so an unrelated extra plain field is not counted as a leak.
    // If "payload" came back in both maps, leaked would hold "payload".
    for (const auto& [name, value] : record.encrypted) {
        if (copy->fields.contains(name)) leaked.push_back(name);
    }
    if (!leaked.empty()) {
        notes.observed["leaked"] = joined(leaked);
        notes.failures.push_back("encrypted keys came back among the plain fields: " +
                                 joined(leaked));
    }
}

}  // namespace quib
