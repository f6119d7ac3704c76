/*
 * Turns a few fields into a complete run of the command line inside the test process. SetUp lays
 * out the folders and files and sets a PATH; a test may then change `executable`, PATH or the
 * tree. linkInputs reads those values at each call and adds a link service with its own candidate
 * folders, runLinks passes the result to QuibCLI::run, and jsonOf does the same with -j and parses
 * the output.
 */
#pragma once
// A temporary machine for `install` and `uninstall`: a home, an app layout with the tool and
// its manual page, and link folders of its own, so no run can touch the real /usr/local/bin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "settings/CLILinkService.hpp"

namespace quib::cli::testing {

class LinkCommandTest : public CommandTest {
protected:
    // The tool and its page are one-byte files, enough for linking since nothing here executes
    // them. ~/bin, the starting folder and the fallback exist from the start, while the Homebrew
    // folder is just a path until a test creates it.
    void SetUp() override {
        CommandTest::SetUp();
        home = root / "home";
        app = root / "Apps/Quib.app";
        tool = app / "Contents/MacOS/quib-cli";
        page = app / "Contents/Resources/man/man1/quib-cli.1";
        homebrew = root / "opt/homebrew/bin";
        fallback = root / "usr/local/bin";
        started = root / "work";
        for (const auto& folder : {home / "bin", started, fallback}) {
            std::filesystem::create_directories(folder);
        }
        write(tool);
        write(page);
        executable = tool;
        setPath({(home / "bin").string(), "/usr/bin"});
    }

    // Creates missing parent folders and replaces old content. The stream is a temporary that
    // closes at the end of its statement, so the bytes are written before the mode is set;
    // owner_all includes the execute bit a tool needs.
    static void write(const std::filesystem::path& file, const std::string& bytes = "x") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // Takes the link's place first and its target second, the reverse of create_symlink. The
    // target need not exist, but the place must be free or this throws.
    static void link(const std::filesystem::path& at, const std::filesystem::path& to) {
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(to, at);
    }
    // Follows one step and no further. Where there is no link it returns an empty string instead
    // of throwing, so the caller's comparison fails with a readable message.
    static std::string readLink(const std::filesystem::path& at) {
        std::error_code ec;
        return std::filesystem::read_symlink(at, ec).string();
    }
    // Replaces the whole value, joined with colons: /a and /b become /a:/b. It sets the fixture's
    // environment entry and leaves the test process's own PATH alone.
    void setPath(const std::vector<std::string>& folders) {
        std::string value;
        for (const auto& folder : folders) value += (value.empty() ? "" : ":") + folder;
        environment["PATH"] = value;
    }

    RunInputs linkInputs(std::vector<std::string> arguments) const {
        RunInputs made = inputs(std::move(arguments));
        made.agentRuntime.command = executable.string();
        made.agentRuntime.currentDirectory = started.string();
        const std::vector<std::string> candidates = {"~/.local/bin", "~/bin", homebrew.string(),
                                                     fallback.string()};
        const std::string last = fallback.string();
        // Captures the folder lists by value, because the function is called after linkInputs has
        // returned and its locals are gone. These lists keep the search for links inside the
        // temporary tree.
        made.linkService = [candidates, last](const std::filesystem::path& file,
                                              std::vector<std::string> path,
                                              std::filesystem::path folder) {
            return CLILinkService(file, std::move(path), std::move(folder), candidates, last);
        };
        return made;
    }
    CLIResult runLinks(std::vector<std::string> arguments) const {
        return QuibCLI::run(linkInputs(std::move(arguments)));
    }
    // For runs that should succeed: it expects exit code 0 and an empty standard error before
    // parsing. Use runLinks for a refusal, or where a note is expected.
    Json jsonOf(std::vector<std::string> arguments) const {
        arguments.push_back("-j");
        const CLIResult result = runLinks(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        return parseJson(result.standardOutput);
    }

    std::filesystem::path home, app, tool, page, homebrew, fallback, started;
    std::filesystem::path executable;  // the tool's file as argument 0 names it
};

// Skips the test as root, for whom every folder is writable.
#define QUIB_SKIP_AS_ROOT()                                                               \
    do {                                                                                  \
        if (::geteuid() == 0) GTEST_SKIP() << "runs as root, who needs no administrator"; \
    } while (false)

}  // namespace quib::cli::testing
