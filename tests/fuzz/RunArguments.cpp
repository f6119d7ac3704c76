// The argument list of one run of the tool, as a user or a script types it: the input's
// bytes split at NUL bytes into arguments. All runs of one fuzzing process share one
// throwaway home, data folder and preferences file, seeded once with a company and a
// project, so commands find something to work on. A run must answer, never crash.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/frame/QuibCLI.hpp"

namespace {

struct Home {
    std::filesystem::path root;
    quib::Environment environment;

    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quib-fuzz-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ::abort();
        root = pattern;
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()},
                       {"TMPDIR", (root / "tmp").string()},
                       {"QUIB_DATA_DIR", (root / "data").string()},
                       {"QUIB_DEFAULTS_SUITE", (root / "prefs" / "quib.plist").string()}};
        std::filesystem::create_directories(root / "tmp");
        run({"company", "add", "Acme"});
        run({"project", "add", "Website", "-c", "Acme"});
        run({"start", "Fix login bug", "-p", "Website"});
    }
    ~Home() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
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
// here, before any input is timed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
    return 0;
}
