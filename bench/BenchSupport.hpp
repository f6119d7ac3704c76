// What the in-process benchmarks share: a throwaway copy of a kept data folder, so that no
// run changes the database it was given, the timing of a bare program run, the floor a
// benchmark that starts one is set against, and callgrind's collection switches.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
// The collection switches, where valgrind's header is here; a build without it times only.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quib::bench {

// A copy of a data folder in a temporary folder of its own, removed at the end. A shared
// folder's copy keeps its files' and folders' times, as the folder the Macs share keeps them:
// a copy dated now would be a folder just written, which a pass must read again.
class FolderCopy {
public:
    enum class Times { now, kept };

    FolderCopy(const std::filesystem::path& source, std::string_view label,
               Times times = Times::now) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("quib-" + std::string(label) + "-XXXXXX"))
                .string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        folder_ = root_ / "data";
        std::filesystem::copy(source, folder_, std::filesystem::copy_options::recursive);
        if (times == Times::kept) keepTimes(source);
    }
    ~FolderCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    void keepTimes(const std::filesystem::path& source) const {
        const auto keep = [](const std::filesystem::path& from, const std::filesystem::path& to) {
            struct stat info {};
            if (::lstat(from.c_str(), &info) != 0) return;
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        };
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
            keep(entry.path(), folder_ / std::filesystem::relative(entry.path(), source));
        }
        keep(source, folder_);
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

// Whether `folder` holds a database to copy; says so on standard error when it does not.
inline bool holdsDatabase(const std::filesystem::path& folder) {
    if (std::filesystem::exists(folder / "quib.sqlite")) return true;
    std::fprintf(stderr, "error: %s holds no database\n", folder.c_str());
    return false;
}

// The data folder a bench copies from, its first argument: nothing, after saying why on
// standard error, when it is missing or holds no database.
inline std::optional<std::filesystem::path> dataFolderArgument(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [benchmark flags]\n", argv[0]);
        return std::nullopt;
    }
    std::filesystem::path folder = argv[1];
    if (!holdsDatabase(folder)) return std::nullopt;
    return folder;
}

// The smoke form, which bench/smoke runs (it sets QUIB_BENCH_SMOKE): each case once on the
// smallest fixture, to show the bench still runs to its end, not to time it. A bench that
// makes what it runs on, or counts its cases in sizes of its own, takes its smallest here.
inline bool smokeForm() {
    return std::getenv("QUIB_BENCH_SMOKE") != nullptr;
}

// `sizes` as a rule; `smoke` in the smoke form.
template <class Size>
std::vector<Size> sizes(std::initializer_list<Size> sizes, std::initializer_list<Size> smoke) {
    return smokeForm() ? std::vector<Size>(smoke) : std::vector<Size>(sizes);
}

// The library's CSV reporter takes its counter columns from the first runs it is given and
// aborts the process on a later run's counter that is not among them, so a program whose cases
// count different things (or are interleaved at random, when any may come first) ends there.
// This one holds the runs and gives them all at the end, in one call: the columns are every
// counter any case reported, blank where a case has none. (The library marks its CSV reporter
// deprecated; it is the format the scripts read.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class WholeCSVReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override { return csv_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        runs_.insert(runs_.end(), runs.begin(), runs.end());
    }
    void Finalize() override {
        if (!runs_.empty()) csv_.ReportRuns(runs_);
        csv_.Finalize();
    }

private:
    benchmark::CSVReporter csv_;
    std::vector<Run> runs_;
};
#pragma GCC diagnostic pop

// Whether the flags ask for CSV; looked at before Initialize takes the flags it knows out.
inline bool asksForCSV(int argc, char** argv) {
    return std::any_of(argv + 1, argv + argc, [](const char* flag) {
        return std::string_view(flag) == "--benchmark_format=csv";
    });
}

// Runs the registered cases: CSV through WholeCSVReporter, any other format as the library
// writes it.
inline void runSpecified(bool csv) {
    if (csv) {
        WholeCSVReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
}

// Hands the arguments from `first` on to the benchmark library and runs the registered
// cases; under callgrind, collection starts here, so the set-up before is not counted.
// Answers 2 for an argument the library does not know, else 0.
inline int runBenchmarks(int argc, char** argv, int first) {
    std::vector<char*> rest{argv[0]};
    for (int i = first; i < argc; ++i) rest.push_back(argv[i]);
    int count = static_cast<int>(rest.size());
    const bool csv = asksForCSV(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    CALLGRIND_START_INSTRUMENTATION;
    runSpecified(csv);
    benchmark::Shutdown();
    return 0;
}

// Starts `words` once per iteration with only `environment`, its output to the null device,
// and waits for it.
inline void timeBareRun(benchmark::State& state, std::vector<std::string> words,
                        std::vector<std::string> environment) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = -1;
        if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("the program could not be started");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace quib::bench
