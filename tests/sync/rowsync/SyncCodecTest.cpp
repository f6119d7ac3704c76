/*
 * Follows a database row on its way to the cloud and back. SyncStore::makeRecord turns a row into
 * a SyncRecord, which becomes either stored bytes through SyncRecordArchive or a CloudRecord for
 * the emulated store, and SyncStore::rowValues turns a record back into column values. The
 * fixture's database supplies the column lists, so the row tests follow the tables as they are.
 * The shared ids and zone join the parts, because a row's id becomes the name of its record. The
 * archive and store tests need no database and run without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/rowsync/SyncEncryptedFields.hpp"
#include "sync/rowsync/SyncRecordArchive.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace quib::SyncCodecTest {
namespace {

// The letters in this id matter: text() and lowerText() give different spellings, which the test
// of non-canonical names depends on. With digits alone both would be equal.
const Uuid entryId = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const Uuid projectId = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const std::string zone(SyncStore::defaultZone);

// Rows hold ids as raw bytes while records hold them as text, so rows built by hand need this
// form.
Blob blobOf(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

class SyncCodecTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // A reference into the writer of app, so app has to be declared first: members are initialised
    // in the order of declaration.
    Database& db = app->writer();

    // A whole row of `table`: the given values, NULL elsewhere.
    Row rowOf(const std::string& table, const std::map<std::string, DatabaseValue>& values) {
        // Going through the table's own column list keeps the values in the order of the names,
        // and gives a column added later NULL without a change here. A key in values that matches
        // no column is ignored, so a misspelled one shows up only as a NULL.
        std::vector<std::string> names = db.columnNames(table);
        std::vector<DatabaseValue> row;
        for (const auto& name : names) {
            const auto found = values.find(name);
            row.push_back(found == values.end() ? DatabaseValue() : found->second);
        }
        return Row(names, row);
    }

    // linkCopy and copiesFrozen hold values here, so their absence from a record can't be put down
    // to NULL. endedAt is left out and covers the NULL case.
    Row entryRow() {
        return rowOf("time_entry", {{"id", blobOf(entryId)},
                                    {"projectId", blobOf(projectId)},
                                    {"startedAt", std::string("2025-01-01 09:00:00.000")},
                                    {"note", std::string("wrote the report")},
                                    {"deviceKey", std::string("K")},
                                    {"linkCopy", std::int64_t{0}},
                                    {"copiesFrozen", std::int64_t{1}},
                                    {"createdAt", std::string("2025-01-01 09:00:00.000")},
                                    {"updatedAt", std::string("2025-01-01 09:30:00.250")}});
    }

    // Without system fields the result is a new record with no change tag. With archived ones it
    // takes over their tag and modification time, provided they belong to this very record.
    SyncRecord entryRecord(const std::optional<std::string>& systemFields = std::nullopt) {
        return SyncStore::makeRecord(SyncRecordType::timeEntry, entryRow(),
                                     SyncStore::syncedColumns(db, "time_entry"), zone,
                                     systemFields);
    }
};

TEST_F(SyncCodecTest, ColumnsThatNeverTravelAreLeftOutAndReadOnce) {
    const auto& synced = SyncStore::syncedColumns(db, "time_entry");
    EXPECT_EQ(std::count(synced.begin(), synced.end(), "linkCopy"), 0);
    EXPECT_EQ(std::count(synced.begin(), synced.end(), "copiesFrozen"), 0);
    EXPECT_EQ(synced.front(), "id");
    // Compares addresses, not contents: the second call must return the same list object, not an
    // equal copy read again from the database.
    EXPECT_EQ(&SyncStore::syncedColumns(db, "time_entry"), &synced);
    const auto& required = SyncStore::requiredColumns(db, "company");
    EXPECT_TRUE(required.contains("name"));
    EXPECT_FALSE(required.contains("headerValue"));
    // linkCopy is never sent, so no incoming record could meet a demand for it.
    EXPECT_FALSE(SyncStore::requiredColumns(db, "time_entry").contains("linkCopy"));
}

TEST_F(SyncCodecTest, ATimeEntryTravelsWithItsNoteEncryptedAndItsProjectAsText) {
    const SyncRecord record = entryRecord();
    EXPECT_EQ(record.type, "TimeEntry");
    EXPECT_EQ(record.name, entryId.text());
    EXPECT_EQ(record.zone, "quib");
    EXPECT_FALSE(record.fields.contains("linkCopy"));
    EXPECT_FALSE(record.fields.contains("copiesFrozen"));
    // The id travels as the record's name, and a second copy among the fields could disagree with
    // it.
    EXPECT_FALSE(record.fields.contains("id"));
    // An encrypted field must be absent from the plain fields as well as present among the
    // encrypted ones, or its text would also travel in the open.
    EXPECT_FALSE(record.fields.contains("note"));
    EXPECT_EQ(record.encryptedValue("note"), CloudValue::ofString("wrote the report"));
    EXPECT_EQ(record.field("projectId"), CloudValue::ofString(projectId.text()));
    EXPECT_EQ(record.field("startedAt"),
              CloudValue::ofDate(*parseStoredInstant("2025-01-01 09:00:00.000")));
    // A NULL column gives no field at all, and on the way back no entry in the values, instead of
    // an explicit NULL.
    EXPECT_FALSE(record.fields.contains("endedAt"));
    EXPECT_FALSE(record.changeTag);

    // The way back: the id is rebuilt from the record's name, projectId turns from text into bytes
    // again, and dates return to the stored text with their milliseconds, so 09:30:00.250 must not
    // come back as 09:30:00.000.
    const auto values = SyncStore::rowValues(record, SyncStore::syncedColumns(db, "time_entry"));
    EXPECT_EQ(values.at("id"), DatabaseValue(blobOf(entryId)));
    EXPECT_EQ(values.at("projectId"), DatabaseValue(blobOf(projectId)));
    EXPECT_EQ(values.at("note"), DatabaseValue(std::string("wrote the report")));
    EXPECT_EQ(values.at("updatedAt"), DatabaseValue(std::string("2025-01-01 09:30:00.250")));
    EXPECT_FALSE(values.contains("endedAt"));
    EXPECT_FALSE(values.contains("linkCopy"));
}

TEST_F(SyncCodecTest, ACompanyWithoutAHeaderSendsOnlyItsName) {
    const Row row = rowOf("company", {{"id", blobOf(projectId)},
                                      {"name", std::string("Acme")},
                                      {"sortOrder", 1.5},
                                      {"isArchived", std::int64_t{0}}});
    const SyncRecord record = SyncStore::makeRecord(
        SyncRecordType::company, row, SyncStore::syncedColumns(db, "company"), zone, std::nullopt);
    // headerValue is NULL in this row and must not appear even as a key without a value, because
    // that form stands for an encrypted field that could not be read.
    EXPECT_EQ(record.encrypted.size(), 1u);
    EXPECT_EQ(record.encryptedValue("name"), CloudValue::ofString("Acme"));
    EXPECT_EQ(record.field("sortOrder"), CloudValue::ofDouble(1.5));
    const auto values = SyncStore::rowValues(record, SyncStore::syncedColumns(db, "company"));
    EXPECT_EQ(values.at("sortOrder"), DatabaseValue(1.5));
    EXPECT_EQ(values.at("isArchived"), DatabaseValue(std::int64_t{0}));
}

// Each bad value costs only its own column: rowValues neither converts it nor throws, and the good
// field beside them still comes through.
TEST_F(SyncCodecTest, ValuesOfTheWrongKindAndNonCanonicalNamesGiveNoValue) {
    SyncRecord record("TimeEntry", entryId.lowerText(), zone);
    record.setField("projectId", CloudValue::ofInt(7));
    record.setField("planItemId", CloudValue::ofString("not a uuid"));
    // The text is a well-formed stored time, yet it is refused, because a date column takes only a
    // date value.
    record.setField("startedAt", CloudValue::ofString("2025-01-01 09:00:00.000"));
    record.setField("deviceKey", CloudValue::ofStrings({"K"}));
    // note is read from the encrypted fields alone, so a plain value under the same name counts
    // for nothing.
    record.setField("note", CloudValue::ofString("plain copy of an encrypted field"));
    // The explicit length keeps the zero byte. Built from the literal alone, the string would end
    // before it and be empty.
    record.setField("stretches", CloudValue::ofBytes(std::string("\x00\xff", 2)));
    const auto values = SyncStore::rowValues(record, SyncStore::syncedColumns(db, "time_entry"));
    EXPECT_FALSE(values.contains("id"));
    EXPECT_FALSE(values.contains("projectId"));
    EXPECT_FALSE(values.contains("planItemId"));
    EXPECT_FALSE(values.contains("startedAt"));
    EXPECT_FALSE(values.contains("deviceKey"));
    EXPECT_FALSE(values.contains("note"));
    EXPECT_EQ(values.at("stretches"), DatabaseValue(Blob{0x00, 0xff}));
    // Only the canonical spelling is accepted. If lower case passed too, one row could answer to
    // two record names.
    EXPECT_EQ(SyncStore::recordId(entryId.lowerText()), std::nullopt);
    EXPECT_EQ(SyncStore::recordId(entryId.text()), entryId);
}

TEST_F(SyncCodecTest, StoredSystemFieldsCountOnlyForTheSameRecord) {
    SyncRecord confirmed("TimeEntry", entryId.text(), zone);
    confirmed.changeTag = "3-14";
    confirmed.modified = fromUnixSeconds(1'766'000'000);
    // The tag and time come from the archive, while the contents still come from the row.
    const SyncRecord changed = entryRecord(SyncStore::archiveSystemFields(confirmed));
    EXPECT_EQ(changed.changeTag, "3-14");
    EXPECT_EQ(changed.modified, confirmed.modified);
    EXPECT_EQ(changed.encryptedValue("note"), CloudValue::ofString("wrote the report"));

    // An archive of another record is readable but does not match. Using its tag would claim a
    // server version this record never had, so the result must equal one made with no archive at
    // all. The zone counts in the same way as the name.
    SyncRecord other = confirmed;
    other.name = projectId.text();
    const SyncRecord fresh = entryRecord(SyncStore::archiveSystemFields(other));
    EXPECT_FALSE(fresh.changeTag);
    EXPECT_EQ(fresh, entryRecord());
    SyncRecord elsewhere = confirmed;
    elsewhere.zone = "another";
    EXPECT_FALSE(entryRecord(SyncStore::archiveSystemFields(elsewhere)).changeTag);

    // Bytes that can't be read as an archive throw, unlike a readable archive of the wrong record,
    // which is just ignored.
    EXPECT_THROW(entryRecord(std::string("not an archive")), SyncRecordArchive::Unreadable);
}

TEST_F(SyncCodecTest, TheNewerLocalEditWinsOnlyWhenStrictlyLater) {
    SyncRecord server("Company", projectId.text(), zone);
    server.changeTag = "1-9";
    server.setField("updatedAt", CloudValue::ofDate(fromUnixSeconds(1'766'000'000)));
    server.setField("colorHex", CloudValue::ofString("#000000"));
    server.setField("agent", CloudValue::ofString("server only"));
    server.setEncrypted("name", CloudValue::ofString("Server name"));
    server.setEncrypted("headerValue", CloudValue::ofString("Server header"));

    SyncRecord local("Company", projectId.text(), zone);
    local.setField("updatedAt", server.field("updatedAt"));
    local.setField("colorHex", CloudValue::ofString("#ffffff"));
    local.setEncrypted("name", CloudValue::ofString("Local name"));
    // Both carry the same updatedAt, and a tie goes to the server, so there is nothing to send
    // again.
    EXPECT_EQ(SyncStore::newerLocal(local, server), std::nullopt);

    // One millisecond is enough to make the local edit the later one.
    local.setField("updatedAt",
                   CloudValue::ofDate(fromUnixSeconds(1'766'000'000) + Milliseconds(1)));
    // The merge starts from the server's record and lays the local values over it. It keeps the
    // server's tag, so the next save counts as an edit of version 1-9. It also keeps agent, a
    // plain field that only the server has. headerValue is dropped, though: an encrypted field
    // missing from the local record counts as cleared.
    const auto merged = SyncStore::newerLocal(local, server);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->changeTag, "1-9");
    EXPECT_EQ(merged->field("colorHex"), CloudValue::ofString("#ffffff"));
    EXPECT_EQ(merged->field("agent"), CloudValue::ofString("server only"));
    EXPECT_EQ(merged->encryptedValue("name"), CloudValue::ofString("Local name"));
    EXPECT_FALSE(merged->encrypted.contains("headerValue"));
    EXPECT_EQ(merged->field("updatedAt"), local.field("updatedAt"));

    // Without a local time the edit can't be shown to be later, so the server's version stands.
    local.setField("updatedAt", std::nullopt);
    EXPECT_EQ(SyncStore::newerLocal(local, server), std::nullopt);
}

TEST_F(SyncCodecTest, UnreadableFieldsAreListedEncryptedOnesOrMissingRequiredOnes) {
    SyncRecord entry("TimeEntry", entryId.text(), zone);
    // A key without a value means the field arrived but could not be read. It is listed even
    // though nothing is required here.
    entry.encrypted.emplace("note", std::nullopt);
    EXPECT_EQ(SyncStore::unreadableFields(entry, {}), std::set<std::string>{"note"});

    SyncRecord link("RepositoryLink", entryId.text(), zone);
    link.setEncrypted("repository", CloudValue::ofString("quib"));
    // name is missing altogether. Since the table requires it, its absence is reported just as an
    // unreadable value would be.
    EXPECT_EQ(SyncStore::unreadableFields(link, SyncStore::requiredColumns(db, "repository_link")),
              std::set<std::string>{"name"});
    link.setEncrypted("name", CloudValue::ofString("quib"));
    EXPECT_TRUE(SyncStore::unreadableFields(link, SyncStore::requiredColumns(db, "repository_link"))
                    .empty());

    // A type text that is not known has no encrypted fields, so nothing is listed, even with an
    // unreadable entry and a required name. The same goes for a known type in another case, such
    // as company for Company.
    SyncRecord unknown("Invoice", entryId.text(), zone);
    unknown.encrypted.emplace("name", std::nullopt);
    EXPECT_TRUE(SyncStore::unreadableFields(unknown, {"name"}).empty());
    SyncRecord spelledOtherwise("company", entryId.text(), zone);
    EXPECT_TRUE(SyncStore::unreadableFields(spelledOtherwise, {"name"}).empty());
}

TEST(SyncEncryptedFieldsTest, EachTypeHasItsOwnAndOnlyExactTypeTextsHaveAny) {
    EXPECT_EQ(syncEncryptedFields(SyncRecordType::project),
              (std::set<std::string>{"name", "rateMinor", "amountMinor", "prepaidSeconds",
                                     "repository"}));
    EXPECT_EQ(syncEncryptedFields("PlanItem"), std::set<std::string>{"title"});
    // The type text is neither folded to one case nor trimmed before it is looked up.
    EXPECT_TRUE(syncEncryptedFields("planitem").empty());
    EXPECT_TRUE(syncEncryptedFields("PlanItem ").empty());
}

TEST(SyncRecordArchiveTest, AWholeRecordReadsBackTheSame) {
    SyncRecord record("Project", projectId.text(), zone);
    record.changeTag = "2-40";
    record.modified = fromUnixSeconds(1'766'000'000) + Milliseconds(5);
    // The magnitude is 2^53 + 1, which a double can't hold, so the value survives only if integers
    // are never read through floating point.
    record.setField("sortOrder", CloudValue::ofInt(-9'007'199'254'740'993));
    // A whole number stored as a double must come back as a double, not as the integer 1.
    record.setField("weight", CloudValue::ofDouble(1.0));
    record.setField("share", CloudValue::ofDouble(0.1));
    record.setField("blob", CloudValue::ofBytes(std::string("\x00\xff\x80/", 4)));
    record.setField("createdAt", CloudValue::ofDate(Instant(Milliseconds(-1))));
    record.setField("tags", CloudValue::ofStrings({"a/b", "", "é"}));
    record.setEncrypted("name", CloudValue::ofString("Site"));
    // The unreadable state has to survive too. If the key were lost, the field would look as if it
    // had never been sent.
    record.encrypted.emplace("repository", std::nullopt);
    const std::string bytes = SyncRecordArchive::whole(record);
    EXPECT_EQ(SyncRecordArchive::read(bytes), record);
    // Slashes are written escaped, so a/b appears in the bytes with a backslash before its slash.
    EXPECT_NE(bytes.find("a\\/b"), std::string::npos);

    // systemFields keeps what identifies the record and its version, and none of its values.
    const auto head = SyncRecordArchive::read(SyncRecordArchive::systemFields(record));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->changeTag, record.changeTag);
    EXPECT_EQ(head->modified, record.modified);
    EXPECT_TRUE(head->fields.empty());
    EXPECT_TRUE(head->encrypted.empty());
}

// The stored system fields are exactly the head object's JSON as the stored formats write
// it, whatever the texts hold and whichever optional members there are.
TEST(SyncRecordArchiveTest, SystemFieldsAreTheHeadsStoredJson) {
    struct Case {
        std::string type, name, zone;
        std::optional<std::string> changeTag;
        std::optional<Instant> modified;
    };
    // The texts hold slashes, quotes, a backslash, a control character and bytes that are not
    // valid UTF-8. One time lies before 1970, and each optional member is absent once.
    const std::vector<Case> cases = {
        {"TimeEntry", entryId.text(), zone, "3-7", fromUnixSeconds(1'766'000'000)},
        {"Company", "a/b \"c\" \\", "z\xC3\xA9", std::nullopt, Instant(Milliseconds(-5))},
        {"", "\x01\xff\xfe", "", std::string("\xe2\x80\xa8</x>"), std::nullopt},
    };
    for (const Case& c : cases) {
        SyncRecord record(c.type, c.name, c.zone);
        record.changeTag = c.changeTag;
        record.modified = c.modified;
        Json head = Json::object();
        head["format"] = 1;
        head["type"] = c.type;
        head["name"] = c.name;
        head["zone"] = c.zone;
        // An absent optional member is left out of the object, not written as null.
        if (c.changeTag) head["changeTag"] = *c.changeTag;
        if (c.modified) head["modified"] = std::int64_t{c.modified->time_since_epoch().count()};
        // The comparison is of bytes, so member order, spacing and escaping count as well as the
        // meaning of the JSON.
        EXPECT_EQ(SyncRecordArchive::systemFields(record),
                  writeJson(head, {.pretty = false, .escapeSlashes = true}))
            << c.name;
    }
}

TEST(SyncRecordArchiveTest, BytesThatDoNotOpenThrowAndThoseWithoutARecordGiveNone) {
    // These fail as a whole: no JSON object, a format that is missing or not 1, a text one byte
    // over maxBytes, or nesting that is too deep. The last one also lacks a type and a name, yet
    // it throws instead of giving none, so the nesting is refused before the members are looked
    // at.
    const std::vector<std::string> unopened = {
        "",
        "not json",
        "[1]",
        R"({"format":2,"type":"Company","name":"A","zone":"quib"})",
        R"({"type":"Company","name":"A","zone":"quib"})",
        std::string(SyncRecordArchive::maxBytes + 1, ' '),
        R"({"format":1,"fields":{"a":{"strings":[[[[[[["deep"]]]]]]]}}})",
    };
    for (const auto& bytes : unopened) {
        EXPECT_THROW(SyncRecordArchive::read(bytes), SyncRecordArchive::Unreadable)
            << bytes.substr(0, 60);
    }
    // These open as format 1, but their members make no record. One bad member is enough to lose
    // the whole record, even an optional changeTag or a single field. Among the cases are a value
    // with two kinds at once and an integer one above the largest that 64 signed bits hold,
    // 9223372036854775807.
    const std::vector<std::string> empty = {
        R"({"format":1,"type":"Company","zone":"quib"})",
        R"({"format":1,"type":"Company","name":7,"zone":"quib"})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","changeTag":5})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","fields":{"a":{"int":"1"}}})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","fields":{"a":{"bytes":"%%%="}}})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","fields":{"a":{"int":1,"string":"1"}}})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","fields":{"a":{"int":9223372036854775808}}})",
        R"({"format":1,"type":"Company","name":"A","zone":"quib","encrypted":[]})",
    };
    for (const auto& bytes : empty)
        EXPECT_EQ(SyncRecordArchive::read(bytes), std::nullopt) << bytes;
}

TEST(SyncRecordStoreTest, ARecordGoesToTheStoreAndComesBackWithItsVersion) {
    auto backing = EmulatedCloudStore::Backing::inMemory();
    const Instant now = fromUnixSeconds(1'766'000'000);
    // The clock is fixed, so the modification time given by the store can be compared exactly.
    EmulatedCloudStore store(backing, [now] { return now; });
    store.saveZone(zone);
    SyncRecord record("Company", projectId.text(), zone);
    record.setField("sortOrder", CloudValue::ofDouble(2.5));
    record.setEncrypted("name", CloudValue::ofString("Acme"));
    record.encrypted.emplace("headerValue", std::nullopt);
    // A field that could not be read here is left out of what is sent, so it does not go up as an
    // empty value.
    EXPECT_FALSE(record.cloudRecord().encrypted.contains("headerValue"));

    const auto saved = store.save({record.cloudRecord()}, zone, false).at(record.name);
    // The last argument names the fields that could not be read. They come back as keys without a
    // value, which the last two checks on back tell apart from fields that are absent.
    const SyncRecord back =
        SyncRecord::fromCloud(std::get<CloudRecord>(saved), zone, {"headerValue"});
    EXPECT_TRUE(back.changeTag);
    EXPECT_EQ(back.modified, now);
    EXPECT_EQ(back.field("sortOrder"), CloudValue::ofDouble(2.5));
    EXPECT_EQ(back.encryptedValue("name"), CloudValue::ofString("Acme"));
    EXPECT_TRUE(back.encrypted.contains("headerValue"));
    EXPECT_FALSE(back.encryptedValue("headerValue"));

    // The copy carries the tag from the first save, so the store takes it as an edit of the
    // current version and answers with a new tag.
    SyncRecord edited = back;
    edited.setEncrypted("name", CloudValue::ofString("Acme Ltd"));
    const auto replaced = store.save({edited.cloudRecord()}, zone, false).at(record.name);
    ASSERT_TRUE(std::holds_alternative<CloudRecord>(replaced));
    EXPECT_NE(std::get<CloudRecord>(replaced).changeTag, back.changeTag);
}

}  // namespace
}  // namespace quib::SyncCodecTest
