/*
 * Keeps, per database connection, the machine key it writes under, its clock skew and an optional
 * holder of the key, all in registries looked up by connection id. Announcing a machine first
 * moves the connection to the newest key of its chain, then sees that this key's device row has a
 * name. The registries are not part of the database, so a rollback doesn't restore them; hooks on
 * the transaction put the former key back instead.
 */
#include "actionlog/MachineIdentity.hpp"

#include <atomic>
#include <memory>

#include "actionlog/ActionScope.hpp"
#include "actionlog/DeviceRows.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/LoggingTriggers.hpp"
#include "database/MachineChain.hpp"
#include "platform/HardwareIdentity.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

// Allocated once and never destroyed, as are the other registries here, so a connection closed
// late in the program's exit still finds them.
ConnectionRegistry<std::string>& machines() {
    static auto* registry = new ConnectionRegistry<std::string>();
    return *registry;
}

ConnectionRegistry<double>& clockSkews() {
    static auto* registry = new ConnectionRegistry<double>();
    return *registry;
}

ConnectionRegistry<KeyHolder>& keyHolders() {
    static auto* registry = new ConnectionRegistry<KeyHolder>();
    return *registry;
}

void switchConnection(std::uint64_t id, std::string_view key) {
    std::string next = canonicalMachineKey(key);
    std::optional<std::string> old = machines().exchange(id, next);
    if (!old) return;
    std::optional<KeyHolder> holder = keyHolders().get(id);
    if (!holder) return;
    holder->withLock([&](std::optional<std::string>& held) {
        // The holder follows only while it still holds the key being replaced, compared in
        // canonical form. An empty holder, one with an unreadable key or one that already holds
        // another key is left as it is.
        if (!held) return;
        auto heldId = Uuid::parse(*held);
        if (heldId && heldId->text() == *old) held = next;
    });
}

// A switch made by an announce is undone when its transaction rolls back. The
// hooks that watch for that stay registered until the next announce on the
// connection, which runs outside any hook and can remove them.
struct PendingUndo {
    Database::HookToken commitToken = 0;
    Database::HookToken rollbackToken = 0;
    // Shared by both hooks and the pending list; true once either hook has run, which is what
    // allows the hooks to be removed.
    std::shared_ptr<bool> settled;
};

ConnectionRegistry<std::vector<PendingUndo>>& pendingUndos() {
    static auto* registry = new ConnectionRegistry<std::vector<PendingUndo>>();
    return *registry;
}

std::atomic<std::string (*)()> nameSource{nullptr};

std::string systemComputerName() {
    if (auto source = nameSource.load()) return source();
    return computerName();
}

// Undos whose transaction is still open are kept, as a second announce in the same transaction may
// find the first one's hooks still needed.
void dropSettledUndos(Database& db) {
    std::uint64_t id = connectionId(db);
    auto pending = pendingUndos().get(id);
    if (!pending) return;
    std::vector<PendingUndo> keep;
    for (const PendingUndo& undo : *pending) {
        if (*undo.settled) {
            db.removeHook(undo.commitToken);
            db.removeHook(undo.rollbackToken);
        } else {
            keep.push_back(undo);
        }
    }
    if (keep.empty()) {
        pendingUndos().erase(id);
    } else {
        pendingUndos().set(id, std::move(keep));
    }
}

void registerUndo(Database& db, const std::string& previousKey) {
    auto settled = std::make_shared<bool>(false);
    std::uint64_t id = connectionId(db);
    PendingUndo undo;
    undo.settled = settled;
    undo.commitToken = db.addCommitHook([settled] {
        *settled = true;
        return false;
    });
    // Captures the connection's id and the former key by value, since the hook runs long after
    // this call's arguments are gone.
    undo.rollbackToken = db.addRollbackHook([settled, id, previousKey] {
        if (*settled) return;
        *settled = true;
        switchConnection(id, previousKey);
    });
    auto pending = pendingUndos().get(id).value_or(std::vector<PendingUndo>{});
    pending.push_back(std::move(undo));
    pendingUndos().set(id, std::move(pending));
}

std::optional<Device> deviceOf(Database& db, const std::string& key) {
    auto id = Uuid::parse(key);
    if (!id) return std::nullopt;
    return fetchDevice(db, *id);
}

}  // namespace

std::string MachineIdentity::machineOf(Database& db) {
    return machines().get(connectionId(db)).value_or(std::string(memoryMachine));
}

double MachineIdentity::clockSkewOf(Database& db) {
    return clockSkews().get(connectionId(db)).value_or(0.0);
}

void MachineIdentity::bindMachine(Database& db, std::string_view key) {
    std::uint64_t id = connectionId(db);
    // Binding starts the connection afresh: the skew falls back to 0 and the key holder isn't
    // told, whereas `switchMachine` keeps the skew and updates the holder.
    machines().set(id, canonicalMachineKey(key));
    clockSkews().erase(id);
}

void MachineIdentity::switchMachine(Database& db, std::string_view key) {
    switchConnection(connectionId(db), key);
}

void MachineIdentity::setClockSkew(Database& db, double seconds) {
    // The comparison also catches negative zero, which is stored as plain 0.0.
    clockSkews().set(connectionId(db), seconds == 0 ? 0.0 : seconds);
}

void MachineIdentity::setKeyHolder(Database& db, KeyHolder holder) {
    keyHolders().set(connectionId(db), std::move(holder));
}

std::string MachineIdentity::computerName() {
    // Goes through the helper because an unqualified `computerName()` in this member would find
    // the member itself and recurse without end.
    return systemComputerName();
}

void MachineIdentity::setComputerNameSource(std::string (*source)()) {
    nameSource = source;
}

// Returns the keys the connection has left behind, oldest first, or nothing when its key was
// already the newest. It has to run inside a write transaction, outside any hook.
std::vector<std::string> MachineIdentity::announceMachine(Database& db, Instant at) {
    dropSettledUndos(db);
    std::string key = machineOf(db);
    auto id = Uuid::parse(key);
    if (!id) return {};
    key = id->text();
    // Always inside a scope's transaction, which has read the schema already.
    if (!db.schemaHasTable("device")) return {};
    std::optional<Device> existing = deviceOf(db, key);

    // Without a rejoin recorded for this key, the list stays at the key alone, its last element
    // equals `key`, and no switch follows.
    std::vector<std::string> keys{key};
    if (db.schemaHasTable("log_rejoined") &&
        db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_rejoined WHERE UPPER(old) = UPPER(?))",
                         {key}) != 0) {
        keys = readMachineChain(db, key).keys;
    }
    std::vector<std::string> earlier;
    if (keys.back() != key) {
        switchMachine(db, keys.back());
        // `key` still names the old key here, which is what the undo has to restore; it is
        // replaced only below. For a chain A, B, C on a connection at A, the connection moves to
        // C, a rollback returns it to A, and `earlier` is {A, B}.
        registerUndo(db, key);
        earlier.assign(keys.begin(), keys.end() - 1);
        key = keys.back();
        existing = deviceOf(db, key);
    }
    // An existing name is never overwritten. From here on each return hands back `earlier`, so the
    // caller learns of a switch even when no row is written.
    if (existing && !existing->name.empty()) return earlier;

    std::string name = systemComputerName();
    if (name.empty()) name = "This machine";
    auto newestId = Uuid::parse(key);
    if (!newestId) return earlier;
    existing = fetchDevice(db, *newestId);
    if (existing && !existing->name.empty()) return earlier;
    // A computer name that normalizes to nothing gets the same fallback as an empty one.
    std::string cleaned = normalizedMachineName(name).value_or("This machine");

    ScopeSettings settings;
    settings.background = true;
    ActionScope::scope(
        db, ActionKind::machineAnnounce,
        [&] { announceDeviceRow(db, existing, cleaned, *newestId, at); }, settings);
    return earlier;
}

// Gives a key switch made outside `announceMachine` the same undo. The caller passes the key from
// before the switch, while the transaction that is to guard it is still open.
void MachineIdentity::undoOnRollback(Database& db, const std::string& previousKey) {
    dropSettledUndos(db);
    registerUndo(db, previousKey);
}

}  // namespace quib
