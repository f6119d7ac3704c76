/*
 * Times turning one in-memory JSON list of 1,000 entries into text, once indented and once compact
 * with slashes escaped; both cases build the same list before their loop, so only the writing is
 * measured.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "support/Json.hpp"

namespace {

// Roughly the shape of a listing of entries as a command prints it.
quib::Json entries(int count) {
    quib::Json list = quib::Json::array();
    for (int i = 0; i < count; ++i) {
        // Seconds and rate change with i, from 3600 and 92.5 up to 4599 and about 102.49, so the
        // number texts differ between entries.
        list.push_back({
            {"id", "0AE6246A-1435-547C-8F2F-64A14C6779D7"},
            {"project", "Client work / design"},
            {"note", "Reviewed the layout with \"Ann\"\tand fixed caf\xC3\xA9 menu"},
            {"startedAt", "2024-05-01T09:00:00+02:00"},
            {"seconds", 3600 + i},
            {"rate", 92.5 + i * 0.01},
            {"billable", i % 2 == 0},
            {"tags", quib::Json::array({"a", "b"})},
            {"endedAt", nullptr},
        });
    }
    return list;
}

void writePretty(benchmark::State& state) {
    const quib::Json list = entries(1000);
    for (auto _ : state) {
        // The string is made and freed within each iteration, so its allocation counts in the
        // time.
        std::string text = quib::writeJsonPretty(list);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(writePretty);

void writeCompactEscapingSlashes(benchmark::State& state) {
    const quib::Json list = entries(1000);
    for (auto _ : state) {
        // The project name holds the only slash of an entry, so a write escapes 1,000 of them.
        std::string text = quib::writeJson(list, {.escapeSlashes = true});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(writeCompactEscapingSlashes);

}  // namespace
