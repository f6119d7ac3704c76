/*
 * Reads and changes a dictionary of preferences kept in a property list file or only in memory.
 * The data sits in a shared State whose mutex guards the cache. Typed reads go through object(),
 * which first refreshes the cache if the file's stamp has moved. Setters, remove() and
 * replaceAll() go through update(), which reports a failed write as DefaultsStoreError.
 * readOncePerProcess() has to come before the first file() call, because file() decides at that
 * moment whether stores of one path share a State.
 */
#include "settings/UserDefaults.hpp"

#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/PlistFile.hpp"

namespace quib {

namespace {

// Set once by readOncePerProcess, before the process reads any store.
bool readOnce = false;

}  // namespace

// The mutex guards everything except file, which is filled before the state is handed out and
// which filePath() reads without locking. refresh() does not lock, so its caller must already hold
// the mutex.
struct UserDefaults::State {
    std::optional<PlistFile> file;
    std::mutex mutex;
    PlistValue::Dictionary cache;
    std::optional<PlistFile::Stamp> stamp;  // the version of the file the cache was read from
    bool loaded = false;
    bool absent = false;  // the last read found no file at the path
    std::optional<std::string> damage;
    std::string damageCondition;

    // Re-reads the file when it changed on disk since the cache was filled: a new version,
    // or a file where none stood. Never throws.
    void refresh() {
        if (!file) return;
        // In read-once mode a loaded cache ignores later changes on disk until update() or
        // reload() touches it.
        if (loaded && readOnce) return;
        if (!loaded) file->clearAbandonedTemporaries();
        // Taken before the read: if a damaged file is replaced in between, the older stamp
        // recorded below no longer matches and the next call reads again.
        auto current = file->stamp();
        // Two empty stamps match both when no file exists and after a failed read. absent tells
        // them apart, so a missing file is not read again while a failed read is retried.
        if (loaded && current == stamp && (current || absent)) return;
        absent = false;
        try {
            auto contents = file->read();
            cache = std::move(contents.dictionary);
            stamp = contents.stamp;
            absent = !contents.stamp;
            damage.reset();
        } catch (const PlistDamaged& error) {
            // A damaged file reads as empty. Keeping its stamp avoids parsing it again until it
            // changes.
            cache.clear();
            stamp = current;
            damage = error.what();
            damageCondition = error.condition();
        } catch (const std::system_error& error) {
            cache.clear();
            stamp.reset();
            damageCondition = "cannot be read (" + error.code().message() + ")";
            damage = "The preferences file " + file->path().string() + " " + damageCondition + ".";
        }
        loaded = true;
    }

    // Returns a copy, since the cache may be replaced as soon as the lock is released.
    std::optional<PlistValue> lookup(std::string_view key) {
        std::lock_guard guard(mutex);
        refresh();
        auto found = cache.find(key);
        if (found == cache.end()) return std::nullopt;
        return found->second;
    }
};

UserDefaults::UserDefaults(std::shared_ptr<State> state) : state_(std::move(state)) {}

UserDefaults UserDefaults::file(std::filesystem::path path) {
    if (readOnce) {
        // Held until the process ends, so a store made later finds what an earlier one read.
        static std::mutex registryMutex;
        static auto* const registry = new std::map<std::string, std::shared_ptr<State>>();
        std::lock_guard guard(registryMutex);
        // "/p/./x" and "/p/x" share one state. Links are not resolved, so a file reached through a
        // link under another name gets a separate one.
        std::shared_ptr<State>& shared = (*registry)[path.lexically_normal().string()];
        if (!shared) {
            shared = std::make_shared<State>();
            shared->file.emplace(std::move(path));
        }
        return UserDefaults(shared);
    }
    auto state = std::make_shared<State>();
    state->file.emplace(std::move(path));
    return UserDefaults(std::move(state));
}

// The flag is a plain bool without a lock, so it must be set before other threads use stores. A
// store that file() made earlier keeps its own state.
void UserDefaults::readOncePerProcess() {
    readOnce = true;
}

// With no file, refresh() returns at once, so the cache starts empty and changes only through
// update().
UserDefaults UserDefaults::inMemory() {
    auto state = std::make_shared<State>();
    state->loaded = true;
    return UserDefaults(std::move(state));
}

std::optional<std::filesystem::path> UserDefaults::filePath() const {
    if (!state_->file) return std::nullopt;
    return state_->file->path();
}

std::optional<std::string> UserDefaults::damage() const {
    std::lock_guard guard(state_->mutex);
    state_->refresh();
    return state_->damage;
}

std::optional<std::string> UserDefaults::damageCondition() const {
    std::lock_guard guard(state_->mutex);
    state_->refresh();
    // The condition text outlives a recovery, because only damage is reset; damage therefore
    // decides whether there is one to report.
    if (!state_->damage) return std::nullopt;
    return state_->damageCondition;
}

std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
    return state_->lookup(key);
}

bool UserDefaults::contains(std::string_view key) const {
    return object(key).has_value();
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard guard(state_->mutex);
    state_->refresh();
    return state_->cache;
}

std::optional<std::string> UserDefaults::storedString(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asString() == nullptr) return std::nullopt;
    return *value->asString();
}

std::optional<std::int64_t> UserDefaults::storedInt(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asInt() == nullptr) return std::nullopt;
    return *value->asInt();
}

// Converts where storedInt() insists on an integer: true gives 1, 2.9 gives 2, the text " +7 "
// gives 7, and "7x" or a missing key gives 0. A caller cannot tell a stored 0 from an unusable
// value.
std::int64_t UserDefaults::integerReading(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const auto* whole = value->asInt()) return *whole;
    if (const auto* flag = value->asBool()) return *flag ? 1 : 0;
    if (const auto* real = value->asReal()) {
        // Out of range or not a number: no value a caller could use.
        if (!(*real > -9.2e18 && *real < 9.2e18)) return 0;
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* text = value->asString()) {
        std::string_view digits = *text;
        while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
            digits.remove_prefix(1);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
            digits.remove_suffix(1);
        // from_chars accepts no plus sign, so one is dropped here. "+-5" keeps its plus and so
        // reads as 0, not as -5.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
        std::int64_t parsed = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // The end check rejects trailing text such as "12 h", and a number too large for 64 bits
        // arrives as an error; both give 0.
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return parsed;
    }
    return 0;
}

std::optional<double> UserDefaults::storedDouble(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (const double* real = value->asReal()) return *real;
    // Integers beyond 2^53 may be rounded here.
    if (const std::int64_t* integer = value->asInt()) return static_cast<double>(*integer);
    return std::nullopt;
}

std::optional<bool> UserDefaults::storedBool(std::string_view key) const {
    return strictBool(object(key));
}

std::optional<Instant> UserDefaults::storedDate(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asDate() == nullptr) return std::nullopt;
    return *value->asDate();
}

std::optional<PlistValue::Array> UserDefaults::storedArray(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asArray() == nullptr) return std::nullopt;
    return *value->asArray();
}

std::optional<PlistValue::Dictionary> UserDefaults::storedDictionary(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asDictionary() == nullptr) return std::nullopt;
    return *value->asDictionary();
}

std::optional<PlistValue::Data> UserDefaults::storedData(std::string_view key) const {
    auto value = object(key);
    if (!value || value->asData() == nullptr) return std::nullopt;
    return *value->asData();
}

std::optional<bool> UserDefaults::strictBool(const std::optional<PlistValue>& value) {
    if (!value || value->asBool() == nullptr) return std::nullopt;
    return *value->asBool();
}

// The change runs with the mutex held, so it must not call back into the same store: std::mutex is
// not recursive and the call would deadlock.
void UserDefaults::update(const std::function<void(PlistValue::Dictionary&)>& change) {
    State& state = *state_;
    std::lock_guard guard(state.mutex);
    if (!state.file) {
        // Works on a copy, so a change that throws or a refused value leaves the cache as it was.
        PlistValue::Dictionary changed = state.cache;
        change(changed);
        // The same values a file would refuse are refused here, so a store behaves alike
        // whether it lives in memory or on disk.
        try {
            // Run only for the exception it may throw; the result is dropped.
            PlistFile::serialize(changed);
        } catch (const PlistUnstorable& error) {
            throw DefaultsStoreError(std::string("The preferences were not changed: ") +
                                     error.what() + ".");
        }
        state.cache = std::move(changed);
        return;
    }
    const auto& path = state.file->path();
    try {
        auto contents = state.file->update(change);
        // Cache and stamp come from the same result, so the next refresh() finds them matching and
        // skips the read unless the file has changed again.
        state.cache = std::move(contents.dictionary);
        state.stamp = contents.stamp;
        state.absent = false;
        state.damage.reset();
        state.loaded = true;
    } catch (const PlistDamaged& error) {
        // Makes the next read go back to the file, even in read-once mode, so that damage() can
        // report what was found.
        state.loaded = false;
        throw DefaultsStoreError(error.what());
    } catch (const PlistUnstorable& error) {
        throw DefaultsStoreError("The preferences in " + path.string() +
                                 " were not changed: " + error.what() + ".");
    } catch (const std::system_error& error) {
        throw DefaultsStoreError("The preferences file " + path.string() + " cannot be written (" +
                                 error.code().message() + "); nothing was changed.");
    }
}

void UserDefaults::set(std::string_view key, PlistValue value) {
    // The value is moved into the dictionary, so this change gives the right result only the first
    // time it runs.
    update([&](PlistValue::Dictionary& dictionary) {
        dictionary.insert_or_assign(std::string(key), std::move(value));
    });
}

void UserDefaults::setBool(std::string_view key, bool value) {
    set(key, PlistValue::boolean(value));
}
void UserDefaults::setInt(std::string_view key, std::int64_t value) {
    set(key, PlistValue::integer(value));
}
void UserDefaults::setDouble(std::string_view key, double value) {
    set(key, PlistValue::real(value));
}
void UserDefaults::setString(std::string_view key, std::string value) {
    set(key, PlistValue::string(std::move(value)));
}
void UserDefaults::setDate(std::string_view key, Instant value) {
    set(key, PlistValue::date(value));
}
void UserDefaults::setArray(std::string_view key, PlistValue::Array value) {
    set(key, PlistValue::array(std::move(value)));
}
void UserDefaults::setDictionary(std::string_view key, PlistValue::Dictionary value) {
    set(key, PlistValue::dictionary(std::move(value)));
}
void UserDefaults::setData(std::string_view key, PlistValue::Data value) {
    set(key, PlistValue::data(std::move(value)));
}

void UserDefaults::remove(std::string_view key) {
    update([&](PlistValue::Dictionary& dictionary) {
        auto found = dictionary.find(key);
        // Removing an absent key is no error and leaves the dictionary as it is.
        if (found != dictionary.end()) dictionary.erase(found);
    });
}

// Keys missing from the new dictionary are dropped, including any that another writer has just
// added.
void UserDefaults::replaceAll(PlistValue::Dictionary dictionary) {
    update([&](PlistValue::Dictionary& current) { current = std::move(dictionary); });
}

void UserDefaults::reload() {
    std::lock_guard guard(state_->mutex);
    // An in-memory store keeps its cache, having nothing to read it back from. For a file, every
    // store sharing this state reads anew on its next access.
    if (state_->file) state_->loaded = false;
}

}  // namespace quib
