#pragma once
// The store of preferences: one dictionary of property-list values, kept in a file
// shared by the command-line tool and the app, or in memory for throwaway use.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/PlistValue.hpp"

namespace quib {

// A write that could not be made: the file is damaged, or it cannot be written.
// The message is a whole sentence naming the file; nothing was changed.
class DefaultsStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies are handles to the same store. Reads see changes made by other processes to the
// file (the file is re-read when it changed on disk). Reads never fail and never write; a
// damaged file reads as empty and its damage is reported by damage(). Every write locks the
// file, re-reads it and applies only its own change, so writers in several processes never
// lose each other's keys. Safe to use from several threads.
class UserDefaults {
public:
    // A store over the property-list file at the path; the file need not exist yet.
    static UserDefaults file(std::filesystem::path path);
    // A store that lives only in this process, empty at first.
    static UserDefaults inMemory();

    // For a process that runs one command and ends: from now on every store over one file
    // shares one state, so the file is read once for the whole process, and reads stop looking
    // at the file for what other processes change meanwhile. The stores' own writes still lock,
    // re-read and merge, and are seen by every reader. Long-lived users (an app, the tests)
    // never call it. Cannot be undone.
    static void readOncePerProcess();

    // The file behind the store; none for an in-memory store.
    std::optional<std::filesystem::path> filePath() const;
    // When the file exists but cannot be read as a property list: the sentence saying so.
    std::optional<std::string> damage() const;
    // The same, worded to follow the file's path: "is damaged (it is not a property list)",
    // "is not a file", "cannot be read (Permission denied)".
    std::optional<std::string> damageCondition() const;

    // Whatever the key holds, of any kind; none when absent.
    std::optional<PlistValue> object(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Every key and value as they stand now.
    PlistValue::Dictionary dictionaryRepresentation() const;

    // Strict typed reads: a key that holds a value of another kind reads as absent.
    std::optional<std::string> storedString(std::string_view key) const;
    // An integer, never a boolean or a real.
    std::optional<std::int64_t> storedInt(std::string_view key) const;
    // The lenient integer reading: an integer, a real cut toward zero, a boolean as 0 or 1,
    // or a text that is a whole decimal number gives its value; anything else (or nothing) 0.
    std::int64_t integerReading(std::string_view key) const;
    // A real, or an integer as its double value; never a boolean.
    std::optional<double> storedDouble(std::string_view key) const;
    std::optional<bool> storedBool(std::string_view key) const;
    std::optional<Instant> storedDate(std::string_view key) const;
    std::optional<PlistValue::Array> storedArray(std::string_view key) const;
    std::optional<PlistValue::Dictionary> storedDictionary(std::string_view key) const;
    std::optional<PlistValue::Data> storedData(std::string_view key) const;

    // The boolean only when the value is a boolean; anything else (or nothing) is absent.
    static std::optional<bool> strictBool(const std::optional<PlistValue>& value);

    // Writes keep the kind they are given. Each throws DefaultsStoreError and changes
    // nothing when the store cannot be written.
    void set(std::string_view key, PlistValue value);
    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);
    void setString(std::string_view key, std::string value);
    void setDate(std::string_view key, Instant value);
    void setArray(std::string_view key, PlistValue::Array value);
    void setDictionary(std::string_view key, PlistValue::Dictionary value);
    void setData(std::string_view key, PlistValue::Data value);
    void remove(std::string_view key);

    // Several changes as one write: the function sees the current dictionary (re-read under
    // the lock) and edits it; all its changes land together or none does. The function must
    // not use the store itself.
    void update(const std::function<void(PlistValue::Dictionary&)>& change);
    // Replaces every key with the given dictionary in one write.
    void replaceAll(PlistValue::Dictionary dictionary);

    // Drops what was read so the next read goes to the file again.
    void reload();

    // The same underlying store.
    friend bool operator==(const UserDefaults& a, const UserDefaults& b) {
        return a.state_ == b.state_;
    }

private:
    struct State;
    explicit UserDefaults(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace quib
