// Values read back from the preferences store that another process (the app, another run,
// an older version) wrote: the waiting idle question and the notice's keys. An input that
// begins like a property list is read as the whole store; any other input is the stored
// idle question's data and a stored cut notice's text. Whatever is stored, the readers
// answer (empty for what they cannot read) and never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actionlog/CutNotice.hpp"
#include "model/Calendar.hpp"
#include "platform/PlistFile.hpp"
#include "settings/UserDefaults.hpp"
#include "timers/AppNotices.hpp"
#include "timers/IdlePrompt.hpp"
#include "timers/PendingIdlePrompt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const quib::Calendar london("Europe/London", 2);
    const quib::Instant now{quib::Milliseconds{1773158400000}};
    if (bytes.starts_with("<?xml") || bytes.starts_with("bplist")) {
        quib::PlistValue::Dictionary stored;
        try {
            stored = quib::PlistFile::parse(bytes, "the fuzzed preferences");
        } catch (const quib::PlistDamaged&) {
            return 0;
        }
        quib::UserDefaults store = quib::UserDefaults::inMemory();
        try {
            store.replaceAll(std::move(stored));
        } catch (const quib::DefaultsStoreError&) {
            return 0;  // values no store keeps (a file refuses them alike)
        }
        quib::PendingIdlePrompt::load(store);
        quib::AppNotices::storedNoticeLines(store, now, london);
        quib::AppNotices::storedNotice(store, now, london);
        quib::AppNotices::leftRecoveryText(store, now, london);
        quib::AppNotices::storedZoneNotice(store);
        quib::AppNotices::dismissNotice(store, now, london);
        return 0;
    }
    if (auto prompt = quib::IdlePrompt::decoded(bytes)) {
        try {
            prompt->encoded();
        } catch (const std::invalid_argument&) {
        }
    }
    quib::CutNotice::readStored(bytes);
    return 0;
}
