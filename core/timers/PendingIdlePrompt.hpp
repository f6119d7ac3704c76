#pragma once
// The one stored idle question and the lock under which it is answered. The app raises the
// question and saves it in the shared defaults store, so it outlives a quit of the app and can
// be answered from the command line too. The app and any number of command-line runs may try
// to answer at the same moment, so the question is handed out by a take under an exclusive
// lock on "idle-answer.lock" beside the database: one taker gets it, the others learn that it
// is gone or that somebody is answering right now.
#include <filesystem>
#include <functional>
#include <optional>

#include "settings/UserDefaults.hpp"
#include "timers/IdlePrompt.hpp"

namespace quib {

struct PendingIdlePrompt {
    static constexpr const char* storeKey = "pendingIdlePrompt";
    static constexpr const char* lockFileName = "idle-answer.lock";

    struct Outcome {
        enum class Kind {
            taken,  // this caller got the question; it is no longer stored
            none,   // no question is stored (or it vanished before the lock was held)
            busy,   // another holder has the answer lock right now; nothing was changed
        };
        Kind kind = Kind::none;
        std::optional<IdlePrompt> prompt;  // with `taken` only

        static Outcome taken(IdlePrompt prompt) { return {Kind::taken, std::move(prompt)}; }
        static Outcome none() { return {Kind::none, std::nullopt}; }
        static Outcome busy() { return {Kind::busy, std::nullopt}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Stores the question as data under storeKey, replacing any other; none removes the key.
    // Throws DefaultsStoreError when the store cannot be written.
    static void save(const std::optional<IdlePrompt>& prompt, UserDefaults store);
    // The stored question; none when the key is missing, holds no data or the data does not
    // decode. Never fails.
    static std::optional<IdlePrompt> load(const UserDefaults& store);

    // Hands the stored question to this caller and removes it. The lock is taken in the folder
    // of the database file; without a file (a database in memory), or when the lock file
    // cannot be made, the take goes on without a lock. Throws DefaultsStoreError only when
    // the store cannot be written: the question then stays stored and is not handed out.
    static Outcome take(UserDefaults store,
                        const std::optional<std::filesystem::path>& databaseFile);
    // The same, running `apply` on the question under the lock before it is removed. When
    // `apply` throws, the question stays stored, the lock is let go and the failure passes
    // on. The store is checked to be writable before `apply` runs, so an answer is never
    // applied to a question that then cannot be removed.
    static Outcome take(UserDefaults store,
                        const std::optional<std::filesystem::path>& databaseFile,
                        const std::function<void(const IdlePrompt&)>& apply);
};

}  // namespace quib
