// `logo` through `run`: show, set and remove, what each prints and reports, and the refusals
// that leave the stored logo as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cli/CommandFixture.hpp"
#include "cli/commands/export/ExportFileName.hpp"
#include "cli/commands/logo/GreyPNG.hpp"
#include "support/Files.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

// Runs `logo` in a work folder of its own, apart from the data folder that holds the stored logo,
// and counts the notices each run sends. The counters add up over a whole test, so the expected
// numbers are running totals.
class LogoCommandsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        work = root / "work";
        fs::create_directories(work);
        // The commands open the database read-only: it must be there.
        writable();
    }
    // Tests go through here rather than plain `run`, because it makes bare file names resolve in
    // `work` and hooks up both counters.
    CLIResult exec(std::vector<std::string> arguments) {
        RunInputs made = inputs(std::move(arguments));
        made.agentRuntime.currentDirectory = work.string();
        made.notifier = [this] { ++dataNotices; };
        made.settingsNotifier = [this] { ++settingsNotices; };
        return QuibCLI::run(made);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(work / name, std::ios::binary) << bytes;
    }
    fs::path stored() const { return dataDir / "branding-logo.png"; }

    fs::path work;
    int dataNotices = 0;
    int settingsNotices = 0;
};

TEST_F(LogoCommandsTest, ShowsNoLogoAloneOrAsTheDefaultVerb) {
    // The bare command and `show` must answer alike, in text and in JSON.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"logo"}, {"logo", "show"}}) {
        EXPECT_EQ(exec(arguments), (CLIResult{0, "No logo set.\n", ""}));
        std::vector<std::string> json = arguments;
        json.push_back("--json");
        EXPECT_EQ(parseJson(exec(json).standardOutput), Json({{"hasLogo", false}}));
    }
}

TEST_F(LogoCommandsTest, SetsShowsKeepsAndRemovesTheLogo) {
    // At 512 by 256 the image is too large to keep as it is: it is stored at half size, 256 by
    // 128, with its proportions kept.
    write("big.png", greyPNG(512, 256, 90));
    const CLIResult set = exec({"logo", "set", "big.png"});
    EXPECT_EQ(set, (CLIResult{0, "Set the logo from " + (work / "big.png").string() +
                                     " (256\u00D7128).\n", ""}));
    EXPECT_EQ(settingsNotices, 1);
    ASSERT_TRUE(fs::is_regular_file(stored()));
    // The size is read from the stored file, since it depends on how the image was encoded; the
    // JSON and the text must both report it.
    const auto bytes = static_cast<std::int64_t>(fs::file_size(stored()));

    const Json shown = parseJson(exec({"logo", "--json"}).standardOutput);
    EXPECT_EQ(shown, Json({{"hasLogo", true},
                           {"path", stored().string()},
                           {"bytes", bytes},
                           {"width", 256},
                           {"height", 128}}));
    EXPECT_EQ(exec({"logo", "show"}).standardOutput,
              stored().string() + " \u00B7 256\u00D7128 \u00B7 " + sizeText(bytes) + "\n");

    // The same image again changes nothing that counts, and says so.
    const CLIResult again = exec({"logo", "set", "big.png", "--json"});
    const Json record = parseJson(again.standardOutput);
    EXPECT_EQ(record["unchanged"], true);
    EXPECT_EQ(exec({"logo", "set", "big.png"}).standardOutput,
              "Unchanged: the logo is already this image.\n");
    // Still 1 after two more sets of the same image: a set that changes nothing sends no notice.
    EXPECT_EQ(settingsNotices, 1);

    // A smaller image stands as it is; "~" is the run's home.
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "small.png", std::ios::binary) << greyPNG(40, 20, 200);
    EXPECT_EQ(exec({"logo", "set", "~/small.png"}).standardOutput,
              "Set the logo from " + (root / "home" / "small.png").string() + " (40\u00D720).\n");
    EXPECT_EQ(settingsNotices, 2);

    EXPECT_EQ(exec({"logo", "remove"}), (CLIResult{0, "Removed the logo.\n", ""}));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(exec({"logo", "remove"}).standardOutput, "Unchanged: no logo is set.\n");
    EXPECT_EQ(parseJson(exec({"logo", "remove", "--json"}).standardOutput),
              Json({{"hasLogo", false}, {"unchanged", true}}));
    // Two real sets and one real removal make three; the repeated sets and removals add nothing. A
    // logo change goes out as a settings notice and never as a data notice.
    EXPECT_EQ(settingsNotices, 3);
    EXPECT_EQ(dataNotices, 0);
    // The images given were left alone.
    EXPECT_EQ(readFile(work / "big.png"), greyPNG(512, 256, 90));
}

TEST_F(LogoCommandsTest, RefusalsLeaveTheStoredLogoAsItWas) {
    write("logo.png", greyPNG(64, 64, 10));
    // A good logo must be in place first, or the comparison after each refusal would have nothing
    // to protect. This set also sends the one notice counted at the end.
    ASSERT_EQ(exec({"logo", "set", "logo.png"}).exitCode, 0);
    const std::string before = readFile(stored());
    // The ending is in capitals, so a check for lower-case "svg" alone would miss it.
    write("a.SVG", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    write("x.png", "not an image at all");
    // A folder with an image's name does exist, so it gets the unreadable-image message, not the
    // one for a missing file.
    fs::create_directories(work / "folder.png");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A name of blanks counts as no name at all and gets the usage message.
    const std::vector<Case> cases = {
        {{"logo", "set", "  "}, "logo set needs an image file: quib-cli logo set <file>."},
        {{"logo", "set", "missing.png"}, "No file at " + (work / "missing.png").string() + "."},
        {{"logo", "set", "a.SVG"},
         "An SVG logo can only be set in the Quib app, which draws it; give a PNG, JPEG or HEIC."},
        {{"logo", "set", "x.png"},
         (work / "x.png").string() + " is not an image Quib can read; give a PNG, JPEG or HEIC."},
        {{"logo", "set", "folder.png"},
         (work / "folder.png").string() +
             " is not an image Quib can read; give a PNG, JPEG or HEIC."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exec(c.arguments), (CLIResult{1, "", "error: " + c.message + "\n"}))
            << c.arguments.back();
        // Compares the whole content, so a logo rewritten and left different would show even
        // though the command reported an error.
        EXPECT_EQ(readFile(stored()), before) << c.arguments.back();
    }
    EXPECT_EQ(settingsNotices, 1);
}

TEST_F(LogoCommandsTest, SetWritesOverOnlyAStoredFile) {
    write("logo.png", greyPNG(64, 64, 10));
    write("mine.png", greyPNG(32, 32, 200));
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;
    };
    // Each case puts something other than a regular file at the logo's path; `what` is the wording
    // the error must use for it.
    const std::vector<Case> cases = {
        {"a symbolic link",
         [this](const fs::path& at) { fs::create_symlink(work / "mine.png", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        c.make(stored());
        // `symlink_status` looks at the link itself. Plain `status` would follow it to mine.png
        // and report a regular file, hiding whether the link had been replaced.
        const fs::file_type before = fs::symlink_status(stored()).type();
        EXPECT_EQ(exec({"logo", "set", "logo.png"}),
                  (CLIResult{1, "",
                             "error: Could not write " + stored().string() + ": it is " + c.what +
                                 ", not a file, and only a file is ever replaced.\n"}))
            << c.what;
        EXPECT_EQ(fs::symlink_status(stored()).type(), before) << c.what;
        // Frees the path for the next case, which could not be created over it. For the link, this
        // removes the link and not mine.png.
        fs::remove(stored());
    }
    // The image behind the link still has its own bytes, so the refused set did not write through
    // the link.
    EXPECT_EQ(readFile(work / "mine.png"), greyPNG(32, 32, 200));
    EXPECT_EQ(settingsNotices, 0);
    // With the path free the same command succeeds, which shows that the refusals came from what
    // stood there and not from the image.
    EXPECT_EQ(exec({"logo", "set", "logo.png"}).exitCode, 0);
}

}  // namespace
}  // namespace quib::cli::testing
