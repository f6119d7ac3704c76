#pragma once
// Batches and wires read straight from their text, without building a JSON document first:
// a shared folder's fetch reads many thousands of wires, and the document and its maps
// cost several times the reading itself.
#include <optional>
#include <string_view>

#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"

namespace quib {

class BatchReader {
public:
    // The batch, exactly as Batch::fromJson(parseJson(text)) makes it; nothing whenever the
    // text is anything but the plain form (a member twice or unknown, a wrong type, text
    // that is not JSON). The caller then takes the document reader, which refuses with its
    // exact error or reads what is unusual but valid.
    static std::optional<Batch> batch(std::string_view text);
    // The same for one wire on its own.
    static std::optional<ActionSync::Wire> wire(std::string_view text);
};

}  // namespace quib
