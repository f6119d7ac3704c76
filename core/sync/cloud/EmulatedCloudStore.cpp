/*
 * Keeps zones and records in SQLite and answers as a cloud record service would, with failures
 * that can be switched on. Several stores may share one backing, while sign-in state, limits and
 * faults belong to the single store. A record operation first passes enter, which plays the faults
 * and account checks, then takes the backing's mutex and does its work in one write transaction.
 * Each write of a record takes the zone's next change number; the change feed, its tokens and the
 * records' change tags are all built on that number. Faults that lose an answer are played after
 * the transaction, so the write itself stays done.
 */
#include "sync/cloud/EmulatedCloudStore.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "sync/cloud/CloudNames.hpp"

namespace quib {

namespace {

// The script can run on a store that already exists: tables are made only when missing and the
// counter row is inserted only once. A deleted record stays in `record` with gone = 1 so that the
// feed can report it. `value` has no declared type, so SQLite keeps a value as it was bound
// instead of converting it.
constexpr std::string_view storeSchema = R"(
CREATE TABLE IF NOT EXISTS store_meta(id INTEGER PRIMARY KEY CHECK (id = 1),
    incarnations INTEGER NOT NULL);
INSERT OR IGNORE INTO store_meta(id, incarnations) VALUES (1, 0);
CREATE TABLE IF NOT EXISTS account(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
    generation INTEGER NOT NULL, quota INTEGER);
CREATE TABLE IF NOT EXISTS zone(account INTEGER NOT NULL, name TEXT NOT NULL,
    state TEXT NOT NULL, incarnation INTEGER NOT NULL, changeNo INTEGER NOT NULL,
    floor INTEGER NOT NULL, PRIMARY KEY (account, name));
CREATE TABLE IF NOT EXISTS record(account INTEGER NOT NULL, zone TEXT NOT NULL,
    name TEXT NOT NULL, type TEXT NOT NULL, generation INTEGER NOT NULL,
    modified INTEGER NOT NULL, changeNo INTEGER NOT NULL, gone INTEGER NOT NULL,
    bytes INTEGER NOT NULL, PRIMARY KEY (account, zone, name));
CREATE INDEX IF NOT EXISTS record_feed ON record(account, zone, changeNo);
CREATE TABLE IF NOT EXISTS field(account INTEGER NOT NULL, zone TEXT NOT NULL,
    record TEXT NOT NULL, encrypted INTEGER NOT NULL, key TEXT NOT NULL,
    kind INTEGER NOT NULL, value, PRIMARY KEY (account, zone, record, encrypted, key));
)";

// A token is this prefix, then the incarnation, the floor and the change number, split by single
// blanks: "quib-emulated-feed 1 3 0 12" means incarnation 3, floor 0, change 12. The trailing
// blank belongs to the prefix, as the parser cuts exactly its length.
constexpr std::string_view tokenPrefix = "quib-emulated-feed 1 ";
constexpr std::string_view payloadKey = "payload";

Blob blobOf(std::string_view bytes) {
    return Blob(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// Each text as its length in eight little-endian bytes, then its bytes: any bytes survive.
Blob packStrings(const CloudValue::Strings& texts) {
    // The list {"ab"} becomes ten bytes: 2, seven zeros, then the two letters. An empty list
    // becomes an empty blob, which unpackStrings reads back as an empty list.
    Blob out;
    for (const auto& text : texts) {
        std::uint64_t size = text.size();
        for (unsigned i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

// Reads until fewer than eight bytes remain for a length, or a length runs past the end; the texts
// read up to there are returned and the rest is dropped without an error.
CloudValue::Strings unpackStrings(std::string_view packed) {
    CloudValue::Strings texts;
    std::size_t at = 0;
    while (at + 8 <= packed.size()) {
        std::uint64_t size = 0;
        for (unsigned i = 0; i < 8; ++i) {
            size |= std::uint64_t{static_cast<std::uint8_t>(packed[at + i])} << (8 * i);
        }
        at += 8;
        // Compared by subtraction because at + size could wrap around for a huge length; at never
        // exceeds the packed size here.
        if (size > packed.size() - at) break;
        texts.emplace_back(packed.substr(at, size));
        at += size;
    }
    return texts;
}

// The kind picks the one accessor that holds a value, so the dereferences cannot meet an empty
// optional. The same kind number is stored beside the value, as strings, bytes and lists can't be
// told apart by column type alone.
DatabaseValue storedValue(const CloudValue& value) {
    switch (value.kind()) {
        case 0:
            return *value.intValue();
        case 1:
            return *value.string();
        case 2:
            return blobOf(*value.bytes());
        case 3:
            return value.date()->time_since_epoch().count();
        case 4:
            return packStrings(*value.strings());
        default:
            return *value.doubleValue();
    }
}

// A stored value seen where its row holds it, as the kind it was saved as; none when it does
// not hold that kind. A text or bytes value of no bytes reads as empty.
std::optional<CloudValue> viewedValue(std::int64_t kind, const ColumnView& value) {
    using Kind = ColumnView::Kind;
    const bool number = value.kind == Kind::integer;
    const std::string_view bytes =
        value.kind == Kind::text || value.kind == Kind::blob ? value.bytes : std::string_view();
    // Kinds 0, 3 and 5 demand the matching column type and give none otherwise. Kinds 1, 2 and 4
    // take text or blob alike, and any other column type reads as no bytes.
    switch (kind) {
        case 0:
            if (number) return CloudValue::ofInt(value.integer);
            return std::nullopt;
        case 1:
            return CloudValue::ofString(std::string(bytes));
        case 2:
            return CloudValue::ofBytes(std::string(bytes));
        case 3:
            if (number) return CloudValue::ofDate(Instant(Milliseconds(value.integer)));
            return std::nullopt;
        case 4:
            return CloudValue::ofStrings(unpackStrings(bytes));
        case 5:
            if (value.kind == Kind::real) return CloudValue::ofDouble(value.real);
            return std::nullopt;
        // A kind number outside 0 to 5 gives none, and takeField then leaves that field out of the
        // record.
        default:
            return std::nullopt;
    }
}

std::string joinedKeys(const std::set<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

// Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx), so a
// two-byte letter such as C3 A9 counts once.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Nineteen digits are as many as the largest 64-bit number has; from_chars reports a
// nineteen-digit value that still does not fit. The whole text must be consumed, so "12x" gives
// none, as do "" and "-5".
std::optional<std::int64_t> tokenNumber(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > 19) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// A record's version: every write of it takes the zone's next change number, and a zone made
// again starts a new incarnation, so no two versions of one name share a tag.
std::string changeTagOf(std::int64_t incarnation, std::int64_t changeNo) {
    // The dash keeps the parts apart: incarnation 1 with change 12 gives "1-12", incarnation 11
    // with change 2 gives "11-2".
    return std::to_string(incarnation) + "-" + std::to_string(changeNo);
}

// A record read back, and the encrypted keys this handle could not read.
struct ReadRecord {
    CloudRecord record;
    std::set<std::string> unreadable;
    // The account's key generation at the time of writing; readable compares it with the account's
    // present one.
    std::int64_t generation = 0;
    std::int64_t bytes = 0;  // what the stored version weighs against the quota
    // Plain values read before every encrypted key of the record is known.
    std::vector<std::pair<std::string, CloudValue>> plain;
};

}  // namespace

// A copy of the zone's row, taken by liveZone at the start of a transaction. nextChange moves the
// row on but not this copy, so after a write changeNo here is behind. Tokens with a number below
// floor may have missed deletions that are no longer kept.
struct EmulatedCloudStore::Zone {
    std::int64_t account = 0;
    std::string name;
    std::int64_t incarnation = 0;
    std::int64_t changeNo = 0;
    std::int64_t floor = 0;
    std::int64_t generation = 0;  // the account's keys now
};

// These keys count only when they come encrypted. A plain value under one of them is passed over
// by takeField on every read, and save removes it from the record it answers with.
const std::set<std::string>& EmulatedCloudStore::encryptedOnlyKeys() {
    static const std::set<std::string> keys = {"head", "machine", "payload", "writer"};
    return keys;
}

// Codes that say something about the call, the zone or the connection rather than about one
// record's content. markUnreadableBatch passes them on unchanged.
const std::set<CloudErrorCode>& EmulatedCloudStore::ordinaryFailureCodes() {
    using C = CloudErrorCode;
    static const std::set<CloudErrorCode> codes = {
        C::serverRecordChanged, C::batchRequestFailed, C::partialFailure,     C::zoneNotFound,
        C::userDeletedZone,     C::encryptedDataReset, C::changeTokenExpired, C::unknownItem,
        C::networkUnavailable,  C::networkFailure,     C::serverResponseLost, C::operationCancelled,
        C::serviceUnavailable,  C::requestRateLimited, C::zoneBusy,           C::quotaExceeded,
        C::notAuthenticated,    C::limitExceeded,
    };
    return codes;
}

// Stands for an answer lost on the way, so the caller can't conclude from it whether a write took
// place. It serves both as a thrown failure of a whole call and as the outcome of one name.
CloudError EmulatedCloudStore::noAnswer() {
    return CloudError(CloudErrorCode::serverResponseLost, std::nullopt, std::nullopt,
                      "CloudKit gave no answer for this record");
}

// For a name that parses as a batch, a failure outside the ordinary codes is reported as
// decryptFailed, keeping its other details. With such a name `other` becomes decryptFailed, while
// `unknownItem` stays what it is; with a name that does not parse as a batch, `other` stays too.
CloudError EmulatedCloudStore::markUnreadableBatch(const CloudError& error, std::string_view name) {
    if (error.code() == CloudErrorCode::decryptFailed ||
        ordinaryFailureCodes().contains(error.code())) {
        return error;
    }
    if (CloudNames::parse(name, CloudNames::batchType)) {
        return error.withCode(CloudErrorCode::decryptFailed);
    }
    return error;
}

// For a backing in memory this is the only run of the schema. For a file it is the second one and
// changes nothing.
EmulatedCloudStore::Backing::Backing(std::unique_ptr<Database> db) : db_(std::move(db)) {
    db_->executeScript(storeSchema);
}

// Defaulted here, where Database is a complete type, which the unique_ptr needs to delete it.
EmulatedCloudStore::Backing::~Backing() = default;

// Every call makes a new, empty store. Two stores see each other's records only when both are
// given the same pointer.
std::shared_ptr<EmulatedCloudStore::Backing> EmulatedCloudStore::Backing::inMemory() {
    return std::shared_ptr<Backing>(
        new Backing(std::make_unique<Database>(Database::openInMemory(false))));
}

std::shared_ptr<EmulatedCloudStore::Backing> EmulatedCloudStore::Backing::file(
    const std::filesystem::path& path) {
    Database::OpenOptions options;
    options.foreignKeys = false;
    // How long a connection waits for a lock held by another one before it gives up: thirty
    // seconds.
    options.busyTimeoutMs = 30'000;
    auto db = std::make_unique<Database>(Database::open(path.string(), options));
    // Readers in other processes never wait on a writer, and a killed writer leaves the
    // last committed state.
    db->executeScript("PRAGMA journal_mode = WAL;");
    Database& raw = *db;
    // The journal mode is set before this, because SQLite can't switch to WAL inside a
    // transaction. Creating the tables in one transaction keeps another process that opens the
    // same file from meeting half a schema.
    writeTransaction(raw, [&] { raw.executeScript(storeSchema); });
    return std::shared_ptr<Backing>(new Backing(std::move(db)));
}

EmulatedCloudStore::EmulatedCloudStore(std::shared_ptr<Backing> backing, Clock clock,
                                       std::string account)
    : EmulatedCloudStore(std::move(backing), std::move(clock), std::move(account), Limits{}) {}

EmulatedCloudStore::EmulatedCloudStore(std::shared_ptr<Backing> backing, Clock clock,
                                       std::string account, Limits limits)
    : backing_(std::move(backing)),
      clock_(std::move(clock)),
      account_(std::move(account)),
      limits_(limits) {}

// Only this store is signed out. The account name and its stored records stay, and the methods
// that change the backing without calling enter still act on that account.
void EmulatedCloudStore::signOut() {
    signedOut_ = true;
}

// Later calls find their rows through the new account's id, so another account's zones are out of
// reach without being deleted. The account's own row is made by accountId when first needed. A
// not-ready state set before is not lifted here.
void EmulatedCloudStore::signIn(std::string account) {
    signedOut_ = false;
    account_ = std::move(account);
}

void EmulatedCloudStore::setNotReady(bool notReady) {
    notReady_ = notReady;
}

// The gate in front of the service calls. The order decides which failure shows when several are
// set: no network first, then a busy service, then the account's state. It runs before the mutex
// is taken and before anything is written.
void EmulatedCloudStore::enter(Use use) {
    if (faults_.noNetwork) {
        throw CloudError(CloudErrorCode::networkUnavailable, std::nullopt, std::nullopt,
                         "The Internet connection appears to be offline.");
    }
    // Each refused call uses one up: with busyCalls at 2 the next two calls throw busyCode and the
    // third goes through. A call refused for lack of network does not count.
    if (faults_.busyCalls > 0) {
        --faults_.busyCalls;
        throw CloudError(faults_.busyCode, faults_.busyRetryAfter);
    }
    // accountStatus reports a signed-out or unready account as its result, so those two states
    // must not throw for it.
    if (use == Use::account) return;
    if (signedOut_) {
        throw CloudError(CloudErrorCode::notAuthenticated, std::nullopt, std::nullopt,
                         "no iCloud account is signed in");
    }
    if (notReady_) throw CloudError(CloudErrorCode::accountTemporarilyUnavailable);
}

// Must run inside a write transaction when create is set, since it may insert. A new account
// starts at key generation 1 with no quota. Without create an unknown account gives 0, which is no
// id that SQLite hands out by itself here, as those start at 1.
std::int64_t EmulatedCloudStore::accountId(Database& db, bool create) {
    if (auto row = db.queryRow("SELECT id FROM account WHERE name = ?", {account_})) {
        return row->integer("id");
    }
    if (!create) return 0;
    db.execute("INSERT INTO account(name, generation, quota) VALUES (?, 1, NULL)", {account_});
    return db.lastInsertRowId();
}

// Every record operation starts here, so zone failures are found before any record is looked at.
// It makes the account's row when that is missing, but never a zone; only saveZone does that.
EmulatedCloudStore::Zone EmulatedCloudStore::liveZone(Database& db, const std::string& zone) {
    const std::int64_t account = accountId(db, true);
    const auto row = db.queryRow(
        "SELECT z.state, z.incarnation, z.changeNo, z.floor, a.generation FROM zone z "
        "JOIN account a ON a.id = z.account WHERE z.account = ? AND z.name = ?",
        {account, zone});
    if (!row)
        throw CloudError(CloudErrorCode::zoneNotFound, std::nullopt, std::nullopt,
                         "zone " + zone + " does not exist");
    const std::string state = row->text("state");
    // A zone the user deleted and one that was reset keep their rows, so the caller learns why the
    // zone is unusable instead of just zoneNotFound. Both states end with the next saveZone.
    if (state == "userDeleted") throw CloudError(CloudErrorCode::userDeletedZone);
    if (state == "reset") throw CloudError(CloudErrorCode::encryptedDataReset);
    return Zone{account,
                zone,
                row->integer("incarnation"),
                row->integer("changeNo"),
                row->integer("floor"),
                row->integer("generation")};
}

// Two things are needed to read encrypted fields: this store must have the keys, and the record
// must have been written under the account's present generation.
bool EmulatedCloudStore::readable(std::int64_t generation, std::int64_t accountGeneration) const {
    return !faults_.keysMissing && generation == accountGeneration;
}

// Counts names as passed, duplicates included; exactly maxNames is still allowed. It throws for
// the whole call, before the transaction begins.
void EmulatedCloudStore::checkNames(std::size_t count) const {
    if (count > limits_.maxNames) {
        throw CloudError(CloudErrorCode::limitExceeded, std::nullopt, std::nullopt,
                         "more than " + std::to_string(limits_.maxNames) + " records in one call");
    }
}

namespace {

// Stops the whole call when a column holds another type than the code writes, rather than passing
// on a made-up value. It is a DatabaseError, so it does not look like a failure of the service.
[[noreturn]] void notHeld(std::string_view column, std::string_view wanted) {
    throw DatabaseError("column " + std::string(column) + " does not hold " + std::string(wanted),
                        SQLITE_MISMATCH);
}

// The record's own columns from a row of name, type, generation, modified, changeNo, bytes.
ReadRecord recordOfRow(std::span<const ColumnView> row, std::int64_t incarnation) {
    // Both helpers check the column's type before using it. Texts are copied out, because a view
    // only points into the row the statement stands on. Columns after the sixth are ignored, which
    // lets the feed add `gone` at the end.
    const auto number = [&](std::size_t at, std::string_view column) {
        if (row[at].kind != ColumnView::Kind::integer) notHeld(column, "an integer");
        return row[at].integer;
    };
    const auto text = [&](std::size_t at, std::string_view column) {
        if (row[at].kind != ColumnView::Kind::text) notHeld(column, "a text");
        return std::string(row[at].bytes);
    };
    ReadRecord read;
    read.record.name = text(0, "name");
    read.record.type = text(1, "type");
    read.generation = number(2, "generation");
    read.record.modified = Instant(Milliseconds(number(3, "modified")));
    read.record.changeTag = changeTagOf(incarnation, number(4, "changeNo"));
    read.bytes = number(5, "bytes");
    return read;
}

// One field of a record from a row of encrypted, key, kind, value. A value is made only when
// it is used; a plain one waits in `plain` until the record's every encrypted key is known.
void takeField(ReadRecord& read, std::span<const ColumnView> row, bool payloads, bool canRead) {
    if (row[1].kind != ColumnView::Kind::text) notHeld("key", "a text");
    const std::string_view key = row[1].bytes;
    // With payloads off the queries already leave these rows out; the test here keeps the rule for
    // any other query.
    if (!payloads && key == payloadKey) return;
    // Read through a lambda so that the kind is checked only for a field that is really taken.
    const auto kind = [&] {
        if (row[2].kind != ColumnView::Kind::integer) notHeld("kind", "an integer");
        return row[2].integer;
    };
    if (row[0].kind != ColumnView::Kind::integer) notHeld("encrypted", "an integer");
    // Without keys only the field's name is noted. records turns the noted names into a
    // decryptFailed message, and settleFields uses them to drop plain copies, so an unreadable
    // field is never replaced by its plain twin.
    if (row[0].integer != 0) {
        if (!canRead) {
            read.unreadable.emplace(key);
        } else if (auto value = viewedValue(kind(), row[3])) {
            read.record.encrypted.emplace(std::string(key), std::move(*value));
        }
        return;
    }
    // A value that only ever travels encrypted is not believed when it comes plain.
    if (EmulatedCloudStore::encryptedOnlyKeys().contains(std::string(key))) return;
    if (auto value = viewedValue(kind(), row[3])) read.plain.emplace_back(key, std::move(*value));
}

// The plain values kept, but for a plain copy of a key the record holds encrypted.
void settleFields(ReadRecord& read) {
    for (auto& [key, value] : read.plain) {
        if (read.record.encrypted.contains(key) || read.unreadable.contains(key)) continue;
        read.record.fields.emplace(std::move(key), std::move(value));
    }
    read.plain.clear();
}

// Gives none for a name never stored and for a deleted one alike. canRead covers only missing
// keys; the caller must still compare the generation through readable before it hands out
// encrypted fields.
std::optional<ReadRecord> loadRecord(Database& db, std::int64_t account, std::int64_t incarnation,
                                     const std::string& zone, const std::string& name,
                                     bool payloads, bool canRead) {
    std::vector<ColumnView> views;
    std::optional<ReadRecord> read;
    {
        Statement head = db.prepare(
            "SELECT name, type, generation, modified, changeNo, bytes FROM record "
            "WHERE account = ? AND zone = ? AND name = ? AND gone = 0");
        head.bind(1, account).bind(2, zone).bind(3, name);
        const Statement::Hold hold(head);
        if (!head.step()) return std::nullopt;
        head.readViews(views);
        // The record's columns are copied here, so `views` can be filled again by the field query
        // below.
        read = recordOfRow(views, incarnation);
    }
    // Without payloads their rows are never reached, so a payload's pages are never read.
    Statement fields =
        db.prepare(payloads ? "SELECT encrypted, key, kind, value FROM field "
                              "WHERE account = ? AND zone = ? AND record = ?"
                            : "SELECT encrypted, key, kind, value FROM field "
                              "WHERE account = ? AND zone = ? AND record = ? AND key <> 'payload'");
    fields.bind(1, account).bind(2, zone).bind(3, name);
    const Statement::Hold hold(fields);
    while (fields.step()) {
        fields.readViews(views);
        takeField(*read, views, payloads, canRead);
    }
    settleFields(*read);
    return read;
}

// Replaces the whole record and must run in the transaction that took changeNo. The caller has
// already checked tags, limits and quota.
void writeRecord(Database& db, std::int64_t account, const std::string& zone,
                 const CloudRecord& record, std::int64_t generation, Instant modified,
                 std::int64_t changeNo) {
    // The old fields go first: a key missing from the new version would otherwise live on, and one
    // present in both would break the primary key on insert.
    db.execute("DELETE FROM field WHERE account = ? AND zone = ? AND record = ?",
               {account, zone, record.name});
    // The key is account, zone and name, so a deleted name's row is replaced and becomes live
    // again with gone = 0. A name therefore has one row and appears in the feed once, at its
    // latest change.
    db.execute(
        "INSERT OR REPLACE INTO record(account, zone, name, type, generation, modified, changeNo, "
        "gone, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
        {account, zone, record.name, record.type, generation,
         std::int64_t{modified.time_since_epoch().count()}, changeNo, record.byteSize()});
    auto put = [&](const CloudFields& fields, bool encrypted) {
        for (const auto& [key, value] : fields) {
            // A key held both ways is kept encrypted only.
            if (!encrypted && record.encrypted.contains(key)) continue;
            db.execute(
                "INSERT INTO field(account, zone, record, encrypted, key, kind, value) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {account, zone, record.name, std::int64_t{encrypted ? 1 : 0}, key,
                 static_cast<std::int64_t>(value.kind()), storedValue(value)});
        }
    };
    put(record.fields, false);
    put(record.encrypted, true);
}

// Raises the number and reads it back, so a new zone's first change is 1. Both statements must
// share the caller's write transaction, or two writers could read the same number.
std::int64_t nextChange(Database& db, std::int64_t account, const std::string& zone) {
    db.execute("UPDATE zone SET changeNo = changeNo + 1 WHERE account = ? AND name = ?",
               {account, zone});
    return db.scalarInteger("SELECT changeNo FROM zone WHERE account = ? AND name = ?",
                            {account, zone});
}

// Removes live and deleted records without leaving any trace for the feed. The zone's own row is
// left to the caller, which must remove it, change its state or give it a new incarnation so that
// old tokens stop working.
void clearZoneRecords(Database& db, std::int64_t account, const std::string& zone) {
    db.execute("DELETE FROM field WHERE account = ? AND zone = ?", {account, zone});
    db.execute("DELETE FROM record WHERE account = ? AND zone = ?", {account, zone});
}

// A write that was carried out and whose answer, or one record's answer, is lost on the way
// back, as a faulty connection loses it.
template <class Answers>
Answers withAnswerFaults(EmulatedCloudStore::Faults& faults, Answers answers) {
    // Loses the answer of the whole call and uses up one count. It throws before leaveOut is
    // looked at, so that one stays set for a later call.
    if (faults.loseAnswers > 0) {
        --faults.loseAnswers;
        throw EmulatedCloudStore::noAnswer();
    }
    // Works once, on the first call whose answers hold the name; calls without that name leave it
    // set.
    if (faults.leaveOut) {
        if (auto left = answers.find(*faults.leaveOut); left != answers.end()) {
            left->second = EmulatedCloudStore::noAnswer();
            faults.leaveOut.reset();
        }
    }
    return answers;
}

}  // namespace

// Signed out wins over not ready when both are set. No network and a busy service still throw from
// enter.
CloudAccount EmulatedCloudStore::accountStatus() {
    enter(Use::account);
    if (signedOut_) return CloudAccount::noAccount;
    if (notReady_) return CloudAccount::temporarilyUnavailable;
    return CloudAccount::available;
}

// The account's name is the user record's name here, so no database access and no lock are needed.
std::string EmulatedCloudStore::userRecordName() {
    enter(Use::zone);
    return account_;
}

// Saving a live zone changes nothing, so the call can be repeated. A zone that is missing, deleted
// by the user or reset starts over empty, with change number 0 and a new incarnation.
void EmulatedCloudStore::saveZone(const std::string& zone) {
    enter(Use::writeZone);
    // Stores sharing this backing use one connection, so their operations take turns here. Other
    // processes are kept apart by SQLite's own locks.
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        const auto row =
            db.queryRow("SELECT state FROM zone WHERE account = ? AND name = ?", {account, zone});
        if (row && row->text("state") == "live") return;
        // The counter is kept for the whole store rather than in the zone's row, because
        // deleteZone removes that row. If a zone is made as incarnation 1, deleted and made again
        // as 2, its first record is tagged "2-1", and tag "1-1" or a token of incarnation 1 no
        // longer matches.
        db.execute("UPDATE store_meta SET incarnations = incarnations + 1 WHERE id = 1");
        const std::int64_t incarnation =
            db.scalarInteger("SELECT incarnations FROM store_meta WHERE id = 1");
        clearZoneRecords(db, account, zone);
        db.execute(
            "INSERT OR REPLACE INTO zone(account, name, state, incarnation, changeNo, floor) "
            "VALUES (?, ?, 'live', ?, 0, 0)",
            {account, zone, incarnation});
    });
    // Runs after the transaction, so the zone exists even though the caller sees a failure; saving
    // again finds it live. The count is shared with save and remove.
    if (faults_.loseAnswers > 0) {
        --faults_.loseAnswers;
        throw noAnswer();
    }
}

// The name is checked before enter, so a refused zone gives invalidArguments even offline and uses
// up no busy call.
void EmulatedCloudStore::deleteZone(const std::string& zone) {
    constexpr std::string_view testPrefix = "QuibActions-test-";
    constexpr std::string_view contractPrefix = "QuibContract-";
    // Something must follow the prefix: "QuibContract-" alone has 13 characters, as many as the
    // prefix, and is refused. The prefixes are plain ASCII, so their size in bytes is also their
    // number of characters.
    const std::size_t length = characterCount(zone);
    const bool test = zone.starts_with(testPrefix) && length > testPrefix.size();
    const bool contract = zone.starts_with(contractPrefix) && length > contractPrefix.size();
    if (!test && !contract) {
        throw CloudError(CloudErrorCode::invalidArguments, std::nullopt, std::nullopt,
                         "Quib deletes only test and contract zones, never " + zone);
    }
    enter(Use::writeZone);
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        // A zone in any state counts as existing, so one the user deleted or one that was reset
        // can be removed too. Afterwards its row is gone and calls on it fail with zoneNotFound.
        if (!db.queryRow("SELECT 1 FROM zone WHERE account = ? AND name = ?", {account, zone})) {
            throw CloudError(CloudErrorCode::zoneNotFound);
        }
        clearZoneRecords(db, account, zone);
        db.execute("DELETE FROM zone WHERE account = ? AND name = ?", {account, zone});
    });
}

// Delivers one page of changes after the token, or from the beginning. It first picks the page's
// records in feed order, then reads all their fields with one query, and at last sorts by name and
// builds the next token.
CloudChanges EmulatedCloudStore::changes(const std::string& zone,
                                         const std::optional<std::string>& since, bool payloads) {
    enter(Use::zone);
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    // A write transaction although this only reads records, because liveZone may have to insert
    // the account's row. It also keeps the two queries below on the same state of the zone.
    return writeTransaction(db, [&] {
        const Zone live = liveZone(db, zone);
        // Change numbers start at 1 and the query takes those above `from`, so 0 means everything.
        std::int64_t from = 0;
        if (since) {
            const std::string_view token = *since;
            std::optional<std::int64_t> incarnation;
            std::optional<std::int64_t> number;
            // The history's floor when the token was handed out, where it says: before the
            // number, so that the number stays the token's end.
            std::optional<std::int64_t> floorThen;
            // Two forms are read: incarnation and number, or incarnation, floor and number. In the
            // first form floorThen stays empty, and the token is then held strictly to the present
            // floor.
            if (token.starts_with(tokenPrefix)) {
                const std::string_view rest = token.substr(tokenPrefix.size());
                const std::size_t blank = rest.find(' ');
                if (blank != std::string_view::npos) {
                    incarnation = tokenNumber(rest.substr(0, blank));
                    std::string_view tail = rest.substr(blank + 1);
                    const std::size_t second = tail.find(' ');
                    if (second != std::string_view::npos) {
                        floorThen = tokenNumber(tail.substr(0, second));
                        // A middle part that is no number spoils the whole token; clearing the
                        // incarnation leads to the failure below.
                        if (!floorThen) incarnation.reset();
                        tail = tail.substr(second + 1);
                    }
                    number = tokenNumber(tail);
                }
            }
            if (!incarnation || !number) {
                throw CloudError(CloudErrorCode::changeTokenExpired, std::nullopt, std::nullopt,
                                 "the change token kept does not read back");
            }
            // A token handed out since the history was last lost stays good below the floor:
            // it continues a reading from the beginning, which needs no lost history.
            const bool sinceLoss = floorThen && *floorThen == live.floor;
            // Suppose history expired at change 10, so the floor is 10. A token with floor 0 and
            // number 4 is refused, as deletions after 4 may be lost. One with floor 0 and number
            // 10 is good, since it had seen them all, and so is one with floor 10 and number 4. A
            // number above the zone's changeNo is refused as well.
            if (*incarnation != live.incarnation || (*number < live.floor && !sinceLoss) ||
                *number > live.changeNo) {
                throw CloudError(CloudErrorCode::changeTokenExpired, std::nullopt, std::nullopt,
                                 "the zone no longer keeps changes since this token");
            }
            from = *number;
        }
        // Read from the beginning, a name deleted before is nobody's news.
        CloudChanges page;
        std::vector<ReadRecord> read;
        std::int64_t reached = live.changeNo;
        std::vector<ColumnView> views;
        {
            // Asks for one row more than a page holds, only to learn whether another page follows.
            // Deleted names are included only when a token was given.
            Statement rows = db.prepare(
                "SELECT name, type, generation, modified, changeNo, bytes, gone FROM record "
                "WHERE account = ? AND zone = ? AND changeNo > ? AND (gone = 0 OR ?) "
                "ORDER BY changeNo LIMIT ?");
            rows.bind(1, live.account)
                .bind(2, zone)
                .bind(3, from)
                .bind(4, std::int64_t{since ? 1 : 0})
                .bind(5, static_cast<std::int64_t>(limits_.pageSize + 1));
            const Statement::Hold hold(rows);
            std::size_t taken = 0;
            while (rows.step()) {
                // With a page size of 2 and three rows waiting, the third row sets moreComing and
                // is not taken. `reached` still stands at the second row, so the next page starts
                // with the third.
                if (taken == limits_.pageSize) {
                    page.moreComing = true;
                    break;
                }
                ++taken;
                rows.readViews(views);
                ReadRecord one = recordOfRow(views, live.incarnation);
                // Moved on before the record is sorted into deleted, failed or changed, so the
                // token also passes a record that failed. The next page does not repeat it; the
                // reader has to ask for it by name.
                if (views[4].kind == ColumnView::Kind::integer) reached = views[4].integer;
                if (views[6].kind != ColumnView::Kind::integer || views[6].integer != 0) {
                    page.deleted.push_back(std::move(one.record.name));
                    continue;
                }
                const std::string& name = one.record.name;
                if (auto failing = faults_.failNames.find(name);
                    failing != faults_.failNames.end()) {
                    page.failed.emplace(name,
                                        markUnreadableBatch(CloudError(failing->second), name));
                    continue;
                }
                read.push_back(std::move(one));
            }
            // On the last page the token jumps to the zone's newest number, past changes that gave
            // no row. Read from the beginning with live records at 3 and 5 and a deletion at 7,
            // the token says 7, so the next call does not report that deletion.
            if (!page.moreComing) reached = live.changeNo;
        }
        if (!read.empty()) {
            // Every field of the page's records in one reading, the records walked in the
            // order of the feed and each one's fields beside it.
            std::unordered_map<std::string_view, std::size_t> byName;
            byName.reserve(read.size());
            // The keys are views into the names held in `read`, so that vector must not grow and
            // no name may be moved until the fields are read.
            for (std::size_t i = 0; i < read.size(); ++i) byName.emplace(read[i].record.name, i);
            // SQLite does not reorder a CROSS JOIN, so `record` stays the outer table and the
            // fields of one record arrive together.
            Statement fields = db.prepare(
                payloads ? "SELECT f.record, f.encrypted, f.key, f.kind, f.value FROM record r "
                           "CROSS JOIN field f ON f.account = r.account AND f.zone = r.zone AND "
                           "f.record = r.name WHERE r.account = ? AND r.zone = ? AND "
                           "r.changeNo > ? AND r.changeNo <= ? AND r.gone = 0"
                         : "SELECT f.record, f.encrypted, f.key, f.kind, f.value FROM record r "
                           "CROSS JOIN field f ON f.account = r.account AND f.zone = r.zone AND "
                           "f.record = r.name WHERE r.account = ? AND r.zone = ? AND "
                           "r.changeNo > ? AND r.changeNo <= ? AND r.gone = 0 AND "
                           "f.key <> 'payload'");
            // The same bounds as the page: `reached` is the last row taken or, on the last page,
            // the zone's newest number, so no record of a later page is read.
            fields.bind(1, live.account).bind(2, zone).bind(3, from).bind(4, reached);
            const Statement::Hold hold(fields);
            ReadRecord* current = nullptr;
            while (fields.step()) {
                fields.readViews(views);
                if (views[0].kind != ColumnView::Kind::text) notHeld("record", "a text");
                // The lookup is repeated only when the name changes. Should rows of different
                // records be mixed, the result would be the same, only slower.
                if (current == nullptr || current->record.name != views[0].bytes) {
                    const auto found = byName.find(views[0].bytes);
                    // A record the page fails has its fields left unread.
                    current = found == byName.end() ? nullptr : &read[found->second];
                    if (current == nullptr) continue;
                }
                // Leaves out the record's name in front, so that the columns line up with what
                // takeField expects. The generation is not looked at until the records are
                // settled.
                takeField(*current, std::span(views).subspan(1), payloads, !faults_.keysMissing);
            }
        }
        // Sorts positions instead of the records themselves, which spares moving whole records
        // around. Until here `read` is in the order of change numbers, while the page lists its
        // records by name.
        std::vector<std::size_t> order(read.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return read[a].record.name < read[b].record.name;
        });
        page.changed.reserve(read.size());
        for (const std::size_t i : order) {
            settleFields(read[i]);
            // Must follow settleFields, which needs the encrypted keys to recognise plain copies;
            // cleared earlier, such a copy would pass as an ordinary field. Unlike records, the
            // feed does not fail an unreadable record but delivers it without encrypted fields.
            if (!readable(read[i].generation, live.generation)) read[i].record.encrypted.clear();
            page.changed.push_back(std::move(read[i].record));
        }
        std::sort(page.deleted.begin(), page.deleted.end());
        // Written in the three-part form read above. The present floor goes along so that a
        // reading begun after history expired can go on to its next page.
        page.token = std::string(tokenPrefix) + std::to_string(live.incarnation) + " " +
                     std::to_string(live.floor) + " " + std::to_string(reached);
        return page;
    });
}

CloudAnswers EmulatedCloudStore::records(const std::vector<std::string>& names,
                                         const std::string& zone) {
    return records(names, zone, true);
}

// Answers each distinct name with its record or with a failure of its own; only a failure of the
// call or the zone is thrown. Without payloads the payload is not read at all, so a payload that
// can't be decrypted does not fail its record then.
CloudAnswers EmulatedCloudStore::records(const std::vector<std::string>& names,
                                         const std::string& zone, bool payloads) {
    enter(Use::zone);
    checkNames(names.size());
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    CloudAnswers answers = writeTransaction(db, [&] {
        const Zone live = liveZone(db, zone);
        CloudAnswers found;
        for (const auto& name : names) {
            // A name asked for twice is looked up once and has one answer.
            if (found.contains(name)) continue;
            // Comes before the lookup, so a name set to fail does so whether or not it is stored.
            if (auto failing = faults_.failNames.find(name); failing != faults_.failNames.end()) {
                found.emplace(name, markUnreadableBatch(CloudError(failing->second), name));
                continue;
            }
            auto read = loadRecord(db, live.account, live.incarnation, zone, name, payloads,
                                   !faults_.keysMissing);
            if (!read) {
                found.emplace(name, CloudError(CloudErrorCode::unknownItem));
                continue;
            }
            // The fields were read because this store has keys, but they belong to another
            // generation. Their names are moved to the unreadable ones before the values are
            // dropped, so the message below can list them.
            if (!readable(read->generation, live.generation)) {
                for (const auto& [key, value] : read->record.encrypted)
                    read->unreadable.insert(key);
                read->record.encrypted.clear();
            }
            // One unreadable field fails the whole record, with a message such as "encrypted
            // fields unreadable: head, writer". A record without encrypted fields is delivered
            // even when the keys are missing.
            if (!read->unreadable.empty()) {
                found.emplace(
                    name,
                    CloudError(CloudErrorCode::decryptFailed, std::nullopt, std::nullopt,
                               "encrypted fields unreadable: " + joinedKeys(read->unreadable)));
                continue;
            }
            found.emplace(name, std::move(read->record));
        }
        return found;
    });
    // A fetch can lose the answer for one name only; loseAnswers is counted down by saveZone, save
    // and remove and is not touched here.
    if (faults_.leaveOut) {
        if (auto left = answers.find(*faults_.leaveOut); left != answers.end()) {
            left->second = noAnswer();
            faults_.leaveOut.reset();
        }
    }
    return answers;
}

// Works in two passes inside one transaction: the first judges every record and writes nothing,
// the second writes those that fit. That is why an atomic save can be turned down as a whole
// before any record is changed.
CloudAnswers EmulatedCloudStore::save(const std::vector<CloudRecord>& records,
                                      const std::string& zone, bool atomically) {
    enter(Use::writeZone);
    checkNames(records.size());
    // The limit on the whole call is checked before the lock and throws, so no record gets an
    // answer of its own. The limit for a single record is applied further down and fails just that
    // record.
    std::int64_t callBytes = 0;
    for (const auto& record : records) callBytes += record.byteSize();
    if (callBytes > limits_.maxCallBytes) {
        throw CloudError(CloudErrorCode::limitExceeded, std::nullopt, std::nullopt,
                         "the request is too large");
    }
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    CloudAnswers answers = writeTransaction(db, [&] {
        const Zone live = liveZone(db, zone);
        const auto quota = db.scalar("SELECT quota FROM account WHERE id = ?", {live.account});
        // What the account holds is summed over every record, so only when a quota needs it.
        std::int64_t used = 0;
        if (std::holds_alternative<std::int64_t>(quota)) {
            used = db.scalarInteger(
                "SELECT COALESCE(SUM(bytes), 0) FROM record WHERE account = ? AND gone = 0",
                {live.account});
        }
        std::map<std::string, CloudError> failures;
        std::set<std::string> seen;
        // Points into the caller's vector, which outlives the transaction.
        std::vector<const CloudRecord*> fit;
        for (const auto& record : records) {
            // emplace keeps the first failure noted for a name; a later one for the same name is
            // ignored.
            auto fail = [&](CloudError error) { failures.emplace(record.name, std::move(error)); };
            if (auto failing = faults_.failNames.find(record.name);
                failing != faults_.failNames.end()) {
                fail(CloudError(failing->second));
                continue;
            }
            if (record.byteSize() > limits_.maxRecordBytes) {
                fail(CloudError(CloudErrorCode::limitExceeded, std::nullopt, std::nullopt,
                                "record too large"));
                continue;
            }
            // A second record of the same name in one call fails if the first one fit, and carries
            // no server record. In an atomic call this turns down everything; otherwise the first
            // one is still saved.
            if (seen.contains(record.name)) {
                fail(CloudError(CloudErrorCode::serverRecordChanged));
                continue;
            }
            // Read with its payload, because a conflict answers with the server's whole record.
            auto existing = loadRecord(db, live.account, live.incarnation, zone, record.name, true,
                                       !faults_.keysMissing);
            if (existing && !readable(existing->generation, live.generation)) {
                existing->record.encrypted.clear();
            }
            // No tag and nothing stored creates the record, and a tag equal to the stored one
            // replaces it. The other three combinations fail here and in the two tests below.
            if (!record.changeTag && existing) {
                fail(CloudError(CloudErrorCode::serverRecordChanged, std::nullopt,
                                std::move(existing->record), "record to insert already exists"));
                continue;
            }
            if (record.changeTag && !existing) {
                fail(CloudError(CloudErrorCode::unknownItem, std::nullopt, std::nullopt,
                                "record to save no longer exists"));
                continue;
            }
            // `existing` surely holds a record here, as a tag without a stored record has already
            // failed above.
            if (record.changeTag && existing->record.changeTag != record.changeTag) {
                fail(CloudError(CloudErrorCode::serverRecordChanged, std::nullopt,
                                std::move(existing->record), "record changed on the server"));
                continue;
            }
            const std::int64_t replaced = existing ? existing->bytes : 0;
            // The version being replaced gives its bytes back first. With a quota of 100, 90 in
            // use and a record growing from 30 to 35, the sum is 90 - 30 + 35 = 95 and fits.
            // Without a quota get_if gives null and nothing is compared.
            if (const auto* limit = std::get_if<std::int64_t>(&quota);
                limit && used - replaced + record.byteSize() > *limit) {
                fail(CloudError(CloudErrorCode::quotaExceeded));
                continue;
            }
            // Counted at once, although nothing is written yet, so that later records of this call
            // are measured with the earlier ones included.
            used += record.byteSize() - replaced;
            seen.insert(record.name);
            fit.push_back(&record);
        }
        CloudAnswers out;
        // Nothing has been written yet, so returning here leaves the zone as it was. If A fits and
        // B is too large, A is answered with batchRequestFailed and B with limitExceeded, so the
        // caller can find the cause.
        if (atomically && !failures.empty()) {
            for (const auto& record : records) {
                if (!failures.contains(record.name) && !out.contains(record.name)) {
                    out.emplace(record.name, CloudError(CloudErrorCode::batchRequestFailed));
                }
            }
            for (auto& [name, error] : failures) out.insert_or_assign(name, error);
            return out;
        }
        // Read once, so all records of one call carry the same modification time.
        const Instant now = toInstant(clock_());
        for (const CloudRecord* record : fit) {
            // Each record takes a number of its own: three records saved in a zone at change 7 get
            // 8, 9 and 10, in the order they were passed.
            const std::int64_t change = nextChange(db, live.account, zone);
            writeRecord(db, live.account, zone, *record, live.generation, now, change);
            CloudRecord saved = *record;
            // The tag of the version just written; a caller that keeps it can replace the record
            // next time without fetching it again.
            saved.changeTag = changeTagOf(live.incarnation, change);
            // The answer shows what a later read would give. Plain copies of encrypted keys are
            // not stored by writeRecord, and plain values under the encrypted-only keys are passed
            // over by takeField.
            std::erase_if(saved.fields, [&](const auto& field) {
                return record->encrypted.contains(field.first) ||
                       encryptedOnlyKeys().contains(field.first);
            });
            saved.modified = now;
            // A store without keys doesn't show encrypted fields, not even those it has just saved
            // itself.
            if (faults_.keysMissing) saved.encrypted.clear();
            out.emplace(record->name, std::move(saved));
        }
        for (auto& [name, error] : failures) {
            // If the first of two records with the same name was saved, its success stands and the
            // second one's failure is dropped, since a name has one answer.
            if (!out.contains(name)) out.emplace(name, error);
        }
        return out;
    });
    // The transaction is over by now: an answer lost here leaves the records saved, and a repeated
    // save without tags meets them as serverRecordChanged.
    return withAnswerFaults(faults_, std::move(answers));
}

// Deletes whatever version is stored, without asking for a change tag. Each name succeeds or fails
// by itself, and the others are still deleted.
CloudDeleteAnswers EmulatedCloudStore::remove(const std::vector<std::string>& names,
                                              const std::string& zone) {
    enter(Use::writeZone);
    checkNames(names.size());
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    CloudDeleteAnswers answers = writeTransaction(db, [&] {
        const Zone live = liveZone(db, zone);
        CloudDeleteAnswers out;
        for (const auto& name : names) {
            if (out.contains(name)) continue;
            if (auto failing = faults_.failNames.find(name); failing != faults_.failNames.end()) {
                out.emplace(name, CloudError(failing->second));
                continue;
            }
            // A name deleted earlier still has a row, so gone = 0 is needed for a second delete to
            // answer unknownItem.
            if (!db.queryRow("SELECT 1 FROM record WHERE account = ? AND zone = ? AND name = ? "
                             "AND gone = 0",
                             {live.account, zone, name})) {
                out.emplace(name, CloudError(CloudErrorCode::unknownItem));
                continue;
            }
            const std::int64_t change = nextChange(db, live.account, zone);
            db.execute("DELETE FROM field WHERE account = ? AND zone = ? AND record = ?",
                       {live.account, zone, name});
            // The row stays to carry the deletion into the feed, under a new change number so that
            // readers past the record's last change see it. With bytes at 0 it no longer counts
            // against the quota.
            db.execute(
                "UPDATE record SET gone = 1, bytes = 0, changeNo = ? "
                "WHERE account = ? AND zone = ? AND name = ?",
                {change, live.account, zone, name});
            out.emplace(name, std::nullopt);
        }
        return out;
    });
    return withAnswerFaults(faults_, std::move(answers));
}

// Works without enter, so it takes effect even while the store is signed out or offline. Nothing
// stored is removed when the quota is below what is in use. A save is then refused while its total
// stays above: with a quota of 50 and 90 in use, shrinking a record from 30 to 20 still gives 80.
void EmulatedCloudStore::setQuota(std::optional<std::int64_t> bytes) {
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        DatabaseValue value;
        if (bytes) value = *bytes;
        db.execute("UPDATE account SET quota = ? WHERE id = ?", {value, account});
    });
}

// The zone's row stays with a state of its own, so later calls fail with userDeletedZone until
// saveZone makes the zone anew. For a zone that does not exist nothing happens.
void EmulatedCloudStore::userDeletesZone(const std::string& zone) {
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        clearZoneRecords(db, account, zone);
        db.execute("UPDATE zone SET state = 'userDeleted' WHERE account = ? AND name = ?",
                   {account, zone});
    });
}

// Reaches every zone of the account, and other accounts keep theirs. The generation rises, for
// example from 1 to 2, and records saved from then on carry the new one. A zone the user had
// deleted also turns to 'reset', so its failure changes to encryptedDataReset.
void EmulatedCloudStore::resetEncryptedData() {
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        db.execute("UPDATE account SET generation = generation + 1 WHERE id = ?", {account});
        db.execute("DELETE FROM field WHERE account = ?", {account});
        db.execute("DELETE FROM record WHERE account = ?", {account});
        db.execute("UPDATE zone SET state = 'reset' WHERE account = ?", {account});
    });
}

// Forgets the deletions but keeps the live records. Setting the floor goes with it: a reader whose
// token is older could no longer be told which names went, so changes refuses that token and the
// reader has to start from the beginning.
void EmulatedCloudStore::expireHistory(const std::string& zone) {
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const std::int64_t account = accountId(db, true);
        db.execute("UPDATE zone SET floor = changeNo WHERE account = ? AND name = ?",
                   {account, zone});
        db.execute("DELETE FROM record WHERE account = ? AND zone = ? AND gone = 1",
                   {account, zone});
    });
}

// Puts a record into a live zone past the checks of save: no faults, limits, quota or tag
// comparison apply, and a tag on the given record is ignored. It is meant for states that save
// would not store, such as a key held both plain and encrypted.
void EmulatedCloudStore::plant(const CloudRecord& record, const std::string& zone) {
    std::lock_guard guard(backing_->mutex_);
    Database& db = *backing_->db_;
    writeTransaction(db, [&] {
        const Zone live = liveZone(db, zone);
        // Stored exactly as given, a plain copy of an encrypted key included.
        db.execute("DELETE FROM field WHERE account = ? AND zone = ? AND record = ?",
                   {live.account, zone, record.name});
        // Takes a change number like any save, so the record appears in the feed and gets a new
        // tag.
        const std::int64_t change = nextChange(db, live.account, zone);
        db.execute(
            "INSERT OR REPLACE INTO record(account, zone, name, type, generation, modified, "
            "changeNo, gone, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
            {live.account, zone, record.name, record.type, live.generation,
             std::int64_t{toInstant(clock_()).time_since_epoch().count()}, change,
             record.byteSize()});
        // Whether a field is encrypted is part of the table's key, so the plain and the encrypted
        // copy of one key get separate rows.
        auto put = [&](const CloudFields& fields, bool encrypted) {
            for (const auto& [key, value] : fields) {
                db.execute(
                    "INSERT OR REPLACE INTO field(account, zone, record, encrypted, key, kind, "
                    "value) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {live.account, zone, record.name, std::int64_t{encrypted ? 1 : 0}, key,
                     static_cast<std::int64_t>(value.kind()), storedValue(value)});
            }
        };
        put(record.fields, false);
        put(record.encrypted, true);
    });
}

}  // namespace quib
