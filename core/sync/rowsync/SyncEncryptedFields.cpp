/*
 * Looks up the encrypted field names of a record type, by enum value or by raw text.
 */
#include "sync/rowsync/SyncEncryptedFields.hpp"

#include <array>
#include <cstddef>

namespace quib {

const std::set<std::string>& syncEncryptedFields(SyncRecordType type) {
    // Indexed by the enum's numeric value, so the sets must follow the order of SyncRecordType; a
    // value past 4 makes at() throw.
    static const std::array<std::set<std::string>, 5> table = {
        std::set<std::string>{"name", "headerValue"},
        std::set<std::string>{"name", "rateMinor", "amountMinor", "prepaidSeconds", "repository"},
        std::set<std::string>{"title"},
        std::set<std::string>{"note"},
        std::set<std::string>{"name", "repository"},
    };
    return table.at(static_cast<std::size_t>(type));
}

const std::set<std::string>& syncEncryptedFields(std::string_view rawType) {
    static const std::set<std::string> none;
    const auto type = syncRecordTypeFromRaw(rawType);
    return type ? syncEncryptedFields(*type) : none;
}

}  // namespace quib
