#pragma once
// Which fields of each record type travel encrypted end to end, readable only on the
// account's own Macs: names, notes, rates and the like. Everything else travels plain.
#include <set>
#include <string>
#include <string_view>

#include "database/SyncRecordType.hpp"

namespace quib {

const std::set<std::string>& syncEncryptedFields(SyncRecordType type);
// By the record's type text: only the five exact raw values have any.
const std::set<std::string>& syncEncryptedFields(std::string_view rawType);

}  // namespace quib
