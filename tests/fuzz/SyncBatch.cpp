// A batch or a single wire from a shared folder, written by another Mac, a file-sync client
// or anyone with access: refused with a decoding error or read; what is read writes as text
// that reads back to the same text, and its wires give their ids, seen texts and snapshot
// heads without failing. The direct reader answers nothing but what the document reader
// answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/BatchReader.hpp"
#include "actionlog/CompactionHead.hpp"
#include "model/JsonDecodeError.hpp"
#include "support/Json.hpp"

namespace {

void readWire(const quib::ActionSync::Wire& wire) {
    if (wire.id().empty()) std::abort();
    (void)wire.seenText();
    (void)quib::Compaction::Head::fromWire(wire);
    const std::string written = wire.encoded();
    if (quib::ActionSync::Wire::decode(written).encoded() != written) std::abort();
}

// The document reader's answer, or nothing when it refuses the text.
template <class Value>
std::optional<Value> fromDocument(std::string_view text) {
    try {
        return Value::fromJson(quib::parseJson(text));
    } catch (const quib::JsonParseError&) {
    } catch (const quib::JsonDecodeError&) {
    }
    return std::nullopt;
}

void compareReaders(std::string_view text) {
    if (const auto direct = quib::BatchReader::batch(text)) {
        if (fromDocument<quib::Batch>(text) != direct) std::abort();
    }
    if (const auto direct = quib::BatchReader::wire(text)) {
        if (fromDocument<quib::ActionSync::Wire>(text) != direct) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareReaders(text);
    try {
        const quib::Batch batch = quib::Batch::decode(text);
        const std::string written = batch.encoded();
        if (quib::Batch::decode(written).encoded() != written) std::abort();
        (void)batch.matchesName(batch.machine, batch.first, batch.last, batch.writer);
        for (const auto& wire : batch.wires) readWire(wire);
        return 0;
    } catch (const quib::JsonParseError&) {
        return 0;
    } catch (const quib::JsonDecodeError&) {
    }
    try {
        readWire(quib::ActionSync::Wire::decode(text));
    } catch (const quib::JsonParseError&) {
    } catch (const quib::JsonDecodeError&) {
    }
    return 0;
}
