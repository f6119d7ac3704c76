// Reading and writing the level words in the shared defaults store.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

namespace {

// Texts that differ only in how an accent is encoded are the same word.
bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return false;
    icu::UnicodeString na = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString nb = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && na == nb;
}

// Stores the text unless the key already holds exactly it; an empty text is not stored
// under a key that holds nothing. Returns whether the dictionary changed.
bool putText(PlistValue::Dictionary& dict, const std::string& key, const std::string& text,
             bool skipEmptyWhenAbsent) {
    auto found = dict.find(key);
    if (found == dict.end()) {
        if (skipEmptyWhenAbsent && text.empty()) return false;
    } else if (const std::string* s = found->second.asString(); s && sameText(*s, text)) {
        return false;
    }
    dict.insert_or_assign(key, PlistValue::string(text));
    return true;
}

bool apply(const LevelNames& names, PlistValue::Dictionary& dict) {
    bool changed = false;
    const std::string presetKey = LevelNames::presetKey;
    const std::string raw(LevelNames::rawValue(names.preset));
    if (dict.count(presetKey) || names.preset != LevelNames::Preset::freelancer) {
        changed |= putText(dict, presetKey, raw, false);
    }
    for (LevelNames::Level level : LevelNames::allLevels()) {
        auto held = names.custom.find(level);
        for (bool plural : {false, true}) {
            const std::string key = LevelNames::storeKey(level, plural);
            if (held != names.custom.end()) {
                const std::string& word = plural ? held->second.plural : held->second.singular;
                changed |= putText(dict, key, word, true);
            } else if (dict.erase(key) > 0) {
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace

LevelNames LevelNames::read(const UserDefaults& store) {
    LevelNames names;
    if (auto raw = store.storedString(presetKey)) {
        if (auto chosen = presetNamed(*raw)) names.preset = *chosen;
    }
    for (Level level : allLevels()) {
        auto singularWord = storedWord(store.storedString(storeKey(level, false)));
        auto pluralWord = storedWord(store.storedString(storeKey(level, true)));
        if (!singularWord && !pluralWord) continue;
        names.custom[level] = Words{singularWord.value_or(""), pluralWord.value_or("")};
    }
    return names;
}

void LevelNames::write(UserDefaults& store) const {
    PlistValue::Dictionary current = store.dictionaryRepresentation();
    if (!apply(*this, current)) return;
    // Decided again under the store's lock, so a concurrent writer's keys are respected.
    store.update([this](PlistValue::Dictionary& dict) { apply(*this, dict); });
}

}  // namespace quib
