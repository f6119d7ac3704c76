// The hook-side work whose cost grows with outside input: a payload carrying a long pasted
// prompt, a large transcript, and naming a folder's repository with git (set against one bare
// run of git in the same process, so the two figures come from the same machine state).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.hpp"
#include "agents/ClaudeCode.hpp"
#include "agents/GitRepositoryResolver.hpp"
#include "agents/SessionTitles.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch folder for the files the benchmarks read; removed at exit.
// Kept on the heap so that it outlives the static destructors that run before the clean-up.
const fs::path& scratch() {
    static const fs::path* folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quib-agent-bench-XXXXXX").string();
        auto* made = new fs::path(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code error;
            fs::remove_all(scratch(), error);
        });
        return made;
    }();
    return *folder;
}

std::string pastedPrompt() {
    std::string prompt = "Please look at this log and tell me why the sync stops:\n";
    const std::string line =
        "2024-05-01 09:00:00.123 sync[4242] warning: record 0AE6246A skipped (\"stale\")\n";
    while (prompt.size() < 100 * 1000) prompt += line;
    return prompt;
}

void promptPayload(benchmark::State& state) {
    std::string escaped;
    for (char c : pastedPrompt()) {
        if (c == '\n') escaped += "\\n";
        else if (c == '"') escaped += "\\\"";
        else escaped.push_back(c);
    }
    const std::string bytes = R"({"session_id":"0b8f5c1e-9d7a-4c3b-8e2f-1a2b3c4d5e6f",)"
                              R"("cwd":"/home/ann/work","prompt":")" + escaped + "\"}";
    for (auto _ : state) {
        const auto payload = quib::ClaudeCode::Payload::read(bytes);
        const bool system = quib::ClaudeCode::isSystemPrompt(payload->prompt);
        auto title = quib::SessionTitles::fromPrompt(*payload->prompt, std::string("feature/x"));
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(title);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(promptPayload)->Unit(benchmark::kMillisecond);

void transcriptTitle(benchmark::State& state) {
    const fs::path path = scratch() / "transcript.jsonl";
    if (!fs::exists(path)) {
        std::ofstream out(path);
        const std::string line =
            R"({"type":"assistant","sessionId":"s1","message":{"content":"Working on the parser )"
            R"(and its tests, one file at a time, with notes."}})"
            "\n";
        for (std::size_t written = 0; written < 50u * 1000 * 1000; written += line.size()) {
            out << line;
        }
        out << R"({"type":"ai-title","sessionId":"s1","aiTitle":"Parser errors"})" << "\n";
        for (int i = 0; i < 200; ++i) out << line;
    }
    for (auto _ : state) {
        auto title = quib::SessionTitles::fromTranscript(path.string(), "s1");
        if (!title) state.SkipWithError("no title");
        benchmark::DoNotOptimize(title);
    }
}
BENCHMARK(transcriptTitle)->Unit(benchmark::kMillisecond);

const fs::path& repository() {
    static const fs::path folder = [] {
        const fs::path made = scratch() / "repo";
        const std::string line = "/usr/bin/git init -q '" + made.string() + "' && /usr/bin/git -C '" +
                                 made.string() +
                                 "' remote add origin git@codehost:Owner/Repo.git";
        if (std::system(line.c_str()) != 0) std::abort();
        return made;
    }();
    return folder;
}

quib::Environment gitEnvironment() {
    return {{"HOME", scratch().string()}, {"PATH", "/usr/bin:/bin"}};
}

void resolverIdentity(benchmark::State& state) {
    const quib::GitRepositoryResolver resolver("/usr/bin/git", 2.0, gitEnvironment());
    const std::string folder = repository().string();
    for (auto _ : state) {
        auto identity = resolver.identity(folder);
        if (identity.key != "codehost/owner/repo") state.SkipWithError("wrong identity");
        benchmark::DoNotOptimize(identity);
    }
}
BENCHMARK(resolverIdentity)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: git config --get started with nothing around it, its output to the null device.
void bareGitConfig(benchmark::State& state) {
    quib::bench::timeBareRun(state,
                             {"/usr/bin/git", "-C", repository().string(), "config", "--get",
                              "remote.origin.url"},
                             {"HOME=" + scratch().string(), "PATH=/usr/bin:/bin"});
}
BENCHMARK(bareGitConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
