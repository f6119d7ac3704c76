#include "timers/PendingIdlePrompt.hpp"

#include <stdexcept>
#include <string>

#include "platform/LockFile.hpp"
#include "support/Files.hpp"

namespace quib {

void PendingIdlePrompt::save(const std::optional<IdlePrompt>& prompt, UserDefaults store) {
    if (!prompt) {
        store.remove(storeKey);
        return;
    }
    std::string text;
    try {
        text = prompt->encoded();
    } catch (const std::invalid_argument&) {
        // A question that cannot be written down is no question to keep.
        store.remove(storeKey);
        return;
    }
    store.setData(storeKey, PlistValue::Data(text.begin(), text.end()));
}

std::optional<IdlePrompt> PendingIdlePrompt::load(const UserDefaults& store) {
    std::optional<PlistValue::Data> data = store.storedData(storeKey);
    if (!data) return std::nullopt;
    return IdlePrompt::decoded(std::string(data->begin(), data->end()));
}

PendingIdlePrompt::Outcome PendingIdlePrompt::take(
    UserDefaults store, const std::optional<std::filesystem::path>& databaseFile) {
    return take(std::move(store), databaseFile, {});
}

PendingIdlePrompt::Outcome PendingIdlePrompt::take(
    UserDefaults store, const std::optional<std::filesystem::path>& databaseFile,
    const std::function<void(const IdlePrompt&)>& apply) {
    if (!load(store)) return Outcome::none();

    std::optional<LockFile> lock;
    if (databaseFile) {
        try {
            lock = LockFile::claim(databaseFile->parent_path(), lockFileName);
            if (!lock) return Outcome::busy();
        } catch (const FileError&) {
            // A folder that cannot hold the lock must not keep the question from its answer.
        }
    }

    // Read again under the lock: the previous holder may have taken it meanwhile.
    std::optional<IdlePrompt> prompt = load(store);
    if (!prompt) return Outcome::none();

    if (apply) {
        // Rewrites the store as it stands: a store that cannot be written fails here, before
        // the answer is applied, rather than after, when the question could not be removed
        // and would be answered a second time.
        store.update([](PlistValue::Dictionary&) {});
        apply(*prompt);
    }
    // Every write goes to the file at once, so other processes see the removal now.
    store.remove(storeKey);
    return Outcome::taken(std::move(*prompt));
}

}  // namespace quib
