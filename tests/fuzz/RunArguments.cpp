// The argument list of one run of the tool, as a user or a script types it: the input's
// bytes split at NUL bytes into arguments. Each run starts from the same throwaway home,
// data folder and preferences file, seeded once with a company, a project and a running
// timer so commands find something to work on, and put back as they were after every run:
// an input that crashes does so again on its own. A run must answer, never crash.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/frame/QuibCLI.hpp"
#include "database/SqliteArena.hpp"

namespace {

namespace fs = std::filesystem;

// What a run may change: the data folder, the preferences and what commands write at home.
constexpr const char* changing[] = {"data", "prefs", "home", "config", "share"};

struct Home {
    fs::path root;
    quib::Environment environment;

    Home() {
        // A memory-backed folder where there is one: every run copies the seeded folder back.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
        std::string pattern = (base / "quib-fuzz-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ::abort();
        root = pattern;
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()},
                       {"TMPDIR", (root / "tmp").string()},
                       {"QUIB_DATA_DIR", (root / "data").string()},
                       {"QUIB_DEFAULTS_SUITE", (root / "prefs" / "quib.plist").string()}};
        fs::create_directories(root / "tmp");
        for (const char* part : changing) fs::create_directories(root / part);
        run({"company", "add", "Acme"});
        run({"project", "add", "Website", "-c", "Acme"});
        run({"start", "Fix login bug", "-p", "Website"});
        fs::create_directories(root / "seeded");
        for (const char* part : changing) {
            fs::copy(root / part, root / "seeded" / part, fs::copy_options::recursive);
        }
    }

    void reset() const {
        for (const char* part : changing) {
            fs::remove_all(root / part);
            fs::copy(root / "seeded" / part, root / part, fs::copy_options::recursive);
        }
    }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    quib::cli::CLIResult run(std::vector<std::string> arguments) const {
        quib::cli::RunInputs inputs;
        inputs.arguments = std::move(arguments);
        inputs.environment = environment;
        inputs.now = quib::Instant{quib::Milliseconds{1714546800000}};
        inputs.calendarZone = "Europe/London";
        return quib::cli::QuibCLI::run(inputs);
    }
};

Home* home = nullptr;

}  // namespace

// The first run builds the schema template, which takes longer than an input may; it is done
// here, before any input is timed. SQLite is set up as the tool's own main sets it up: its
// schema parse on every open then costs what it costs the tool, not thousands of sanitized
// allocations.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quib::configureSqliteForShortProcess();
    home = new Home();
    std::atexit([] { delete home; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    if (size == 0) arguments.clear();
    home->run(std::move(arguments));
    home->reset();
    return 0;
}
