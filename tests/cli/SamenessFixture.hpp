#pragma once
// Outputs compared byte for byte with the files a folder of expected outcomes keeps: the exit
// code, standard output and standard error of each run, taken once from the tool before a
// change meant to leave them alone. The ids every run makes are the same, so --ids and --json
// compare too.
//
// QUIB_WRITE_EXPECTED=1 writes the files from this build instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/QuibCLI.hpp"
#include "support/Uuid.hpp"

namespace quib::cli::testing {

// One run whose outcome a file keeps: the file's name in the folder, without ".txt".
struct SamenessCase {
    std::string name;
    std::vector<std::string> arguments;
};

template <class Base>
class SamenessTest : public Base {
protected:
    explicit SamenessTest(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void SetUp() override {
        ids.emplace(57);
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        ids.reset();
    }

    std::string outcome(const std::vector<std::string>& arguments) const {
        const CLIResult result = this->run(arguments);
        return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" +
               result.standardOutput + "--- stderr\n" + result.standardError;
    }

    // Runs the cases in order: a case that writes leaves its change to the ones after it.
    void expectSame(const std::vector<SamenessCase>& cases) const {
        const bool write = std::getenv("QUIB_WRITE_EXPECTED") != nullptr;
        for (const SamenessCase& one : cases) {
            const std::string got = outcome(one.arguments);
            const std::filesystem::path file = folder_ / (one.name + ".txt");
            if (write) {
                std::filesystem::create_directories(folder_);
                std::ofstream(file, std::ios::binary) << got;
                continue;
            }
            std::ifstream in(file, std::ios::binary);
            ASSERT_TRUE(in) << "no expected file " << file;
            std::ostringstream kept;
            kept << in.rdbuf();
            EXPECT_EQ(got, kept.str()) << one.name;
        }
    }

    std::optional<Uuid::SeededSource> ids;

private:
    std::filesystem::path folder_;
};

}  // namespace quib::cli::testing
