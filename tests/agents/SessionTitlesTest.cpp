/*
 * Checks where a session's title comes from: the text of a prompt, the title lines of a
 * transcript, or a repository's branch as a prefix. The prompt tests are pure text in and text
 * out. The file tests write transcripts and hand-made .git layouts into a temporary folder and
 * read them back through SessionTitles. Several cases pin limits on reading: long prompts, a
 * transcript read from its tail, and FIFOs that must not block.
 */
#include "agents/SessionTitles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Leaves the branch out by default, so that the cleaning and shortening tests see the title
// without a prefix.
std::optional<std::string> title(const std::string& prompt,
                                 const std::optional<std::string>& branch = std::nullopt) {
    return SessionTitles::fromPrompt(prompt, branch);
}

TEST(SessionTitlesPromptTest, DropsMachineMaterial) {
    // Machine tags lose their content too, in either case of letters, and an unclosed one swallows
    // the rest; ordinary tags such as <b> lose only the markup. A prompt that is a slash command
    // gives no title, but one starting with a path does. A line holding nothing but quotes counts
    // as blank, so the next line is used. "\x07" and "after" are separate literals because the hex
    // escape would otherwise take in the a and the f.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"<system-reminder>\nthis is\nmachine text\n</system-reminder>\n\nFix the login bug",
         "Fix the login bug"},
        {"<system-reminder>a</system-reminder><command-name>/x</command-name>", std::nullopt},
        {"Before <bash-stdout>never closed\nmore", "Before"},
        {"<b>bold</b> text", "bold text"},
        {"<SYSTEM-REMINDER attr=\"1\">x</System-Reminder>Real", "Real"},
        {"a < b and <br/> c", "a < b and c"},
        {"/compact", std::nullopt},
        {"  /review 12", std::nullopt},
        {"/usr/bin is slow", "/usr/bin is slow"},
        {"Say \u201chello\u201d to Bob's team", "Say hello to Bob's team"},
        {"'quoted' `code` it\u2019s", "quoted code it\u2019s"},
        {"[Pasted text #1 +20 lines] please summarise", "please summarise"},
        {"see [Image #2] and [Pasted text #3", "see and [Pasted text #3"},
        {"\x1b[31mred\x1b[0m text", "red text"},
        {"\x1b]0;title\x07" "after", "after"},
        {"cut \x1b[3", "cut"},
        {"tab\tand   spaces\x01here", "tab and spaces here"},
        {"   \n\"\"\n  real line\nsecond", "real line"},
        {"", std::nullopt},
    };
    for (const auto& [prompt, expected] : cases) {
        EXPECT_EQ(title(prompt), expected) << prompt;
    }
}

TEST(SessionTitlesPromptTest, LongPromptsAreReadAsFarAsTheFirstLineNeeds) {
    const std::string log(40000, 'x');
    EXPECT_EQ(title("Why does this fail?\n" + log), "Why does this fail?");
    EXPECT_EQ(title("<system-reminder>" + log + "</system-reminder>\nReal title"), "Real title");
    // Blank lines in front don't use up the reading limit, even 30000 of them.
    EXPECT_EQ(title(std::string(30000, '\n') + "  After blank lines"), "After blank lines");
    // The two bytes of é lie at offsets 16383 and 16384, behind nothing but spaces. The expected
    // answer is no title, rather than one that starts with half a character.
    EXPECT_EQ(title(std::string(16383, ' ') + "\u00e9t\u00e9 " + log), std::nullopt);
    // The closing > comes more than 16400 bytes after the tag opens and is not reached, so "<b" is
    // kept as plain text and "kept" never shows up. The machine block above is skipped whole
    // despite its 40000 bytes.
    EXPECT_EQ(title("<b" + std::string(16400, ' ') + ">kept"), "<b");
}

TEST(SessionTitlesPromptTest, ShortensAtASpaceWithAnEllipsis) {
    const std::string sentence =
        "Refactor the settings loader so that every preference, including the hidden ones, "
        "is read once at start-up and kept in a single place, then update all callers and the "
        "tests that depend on the old behaviour, and finally write the notes for the release.";
    const auto made = title(sentence);
    ASSERT_TRUE(made);
    // The sixtieth character falls inside "including", so the cut goes back to the space after
    // "preference,", and the comma is dropped before the ellipsis.
    EXPECT_EQ(*made, "Refactor the settings loader so that every preference\u2026");

    // Without a space to go back to, the cut falls at exactly 60 characters. The ellipsis comes on
    // top of the 60, and a text of exactly 60 is left alone.
    EXPECT_EQ(title(std::string(61, 'x')), std::string(60, 'x') + "\u2026");
    EXPECT_EQ(title(std::string(60, 'y')), std::string(60, 'y'));
    // Punctuation left hanging by the cut goes as well, here the comma, the space and the dash.
    EXPECT_EQ(title("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, - bbbbbbbbbb"),
              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026");
    std::string combining;
    // An e of one byte and an accent of two form one character, so 61 of them are one too many.
    // The result is 60 times 3 bytes plus 3 for the ellipsis, 183 in all; a limit counted in code
    // points would cut after 30.
    for (int i = 0; i < 61; ++i) combining += "e\u0301";
    const auto cut = title(combining);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 60u * 3 + 3);  // sixty characters of two scalars each, then "…"
}

TEST(SessionTitlesPromptTest, BranchInFront) {
    EXPECT_EQ(title("Fix the login bug", "feature/login"), "feature/login: Fix the login bug");
    // The branch is trimmed before it is compared, so " main " is still the default branch and
    // adds no prefix.
    EXPECT_EQ(title("Fix the login bug", " main "), "Fix the login bug");
    EXPECT_EQ(title("Fix the login bug", "master"), "Fix the login bug");
    EXPECT_EQ(title("Fix the login bug", "  "), "Fix the login bug");
    // A branch only goes in front of a title; it doesn't stand in for a missing one.
    EXPECT_EQ(title("/compact", "feature/login"), std::nullopt);
}

// GoogleTest builds a new fixture for each test, so the files one test writes are not seen by the
// next.
class SessionTitlesFileTest : public ::testing::Test {
protected:
    // Only names the path. Nothing exists there until a test writes the file or makes a FIFO of
    // it.
    fs::path transcript() const { return folder / "t.jsonl"; }
    static std::string titleLine(const std::string& type, const std::string& session,
                                 const std::string& text) {
        const std::string member = type == "custom-title" ? "customTitle" : "aiTitle";
        return R"({"type":")" + type + R"(","sessionId":")" + session + R"(",")" + member +
               R"(":")" + text + "\"}\n";
    }
    TempFolder folder;
};

TEST_F(SessionTitlesFileTest, CustomTitleWinsOverGeneratedAndOtherSessionsAreIgnored) {
    // The custom title stands before both generated ones, so it wins by its kind and not by its
    // place. The last line contains "custom-title" but is not JSON, and must be passed over
    // without spoiling the result.
    TempFolder::write(transcript(),
                      titleLine("custom-title", "s1", "  Set by the user\\u0007 ") +
                          "{\"type\":\"user\",\"sessionId\":\"s1\"}\n" +
                          titleLine("ai-title", "s1", "Older generated") +
                          titleLine("ai-title", "s1", "Newest generated") +
                          titleLine("custom-title", "s2", "Another session") + "not json \"custom-title\"\n");
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s1"), "Set by the user");
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s2"), "Another session");
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), ""), std::nullopt);
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s3"), std::nullopt);

    // A custom title of blanks counts as none, although it is the last line. Among the generated
    // titles the later one wins.
    TempFolder::write(transcript(), titleLine("ai-title", "s1", "Older generated") +
                                        titleLine("ai-title", "s1", "Newest generated") +
                                        titleLine("custom-title", "s1", "   "));
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s1"), "Newest generated");
}

TEST_F(SessionTitlesFileTest, LargeTranscriptIsReadFromItsTail) {
    std::string text = titleLine("custom-title", "s1", "Far too early");
    // Pushes the custom title out of the tail. It would win over the generated one if the whole
    // file were read.
    text += std::string(300000, 'x') + "\n";
    text += titleLine("ai-title", "s1", "Near the end");
    TempFolder::write(transcript(), text);
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s1"), "Near the end");

    // A first line cut by the tail is dropped, even when what is left would parse.
    std::string cut = " " + titleLine("ai-title", "s1", "Cut line");
    // Pads cut to one byte more than the tail, so the tail starts just after the leading space.
    // What it sees first is then a complete JSON object, which must still be dropped because
    // reading began in the middle of a line.
    cut += std::string(SessionTitles::transcriptTail - cut.size() + 1, '\n');
    TempFolder::write(transcript(), std::string(10, 'y') + cut);
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s1"), std::nullopt);
}

TEST_F(SessionTitlesFileTest, FifoOrFolderAsTranscriptGivesNothingAtOnce) {
    // Opening a FIFO for reading normally waits for a writer, and here none ever comes, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(transcript().c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SessionTitles::fromTranscript(transcript().string(), "s1"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(SessionTitles::fromTranscript(folder.path().string(), "s1"), std::nullopt);
    EXPECT_EQ(SessionTitles::fromTranscript((folder / "missing").string(), "s1"), std::nullopt);
}

TEST_F(SessionTitlesFileTest, BranchOfARepositoryAndOfAWorktree) {
    TempFolder::write(folder / "repo" / ".git" / "HEAD", "ref: refs/heads/feature/login\n");
    fs::create_directories(folder / "repo" / "src" / "deep");
    // The search climbs from the given folder through its parents until it finds .git.
    EXPECT_EQ(SessionTitles::branch((folder / "repo" / "src" / "deep").string()), "feature/login");
    EXPECT_EQ(SessionTitles::branch("  " + (folder / "repo").string() + "\n"), "feature/login");

    // The blank first line is skipped, but the next one starts with a space and is not accepted as
    // a ref. The good line after it is not tried.
    TempFolder::write(folder / "repo" / ".git" / "worktrees" / "w" / "HEAD",
                      "\n ref: refs/heads/x\nref: refs/heads/wt-branch\n");
    // In a worktree .git is a file. Its relative path counts from the folder that holds it, so
    // this one leads from wt to repo/.git/worktrees/w.
    TempFolder::write(folder / "wt" / ".git", "gitdir: ../repo/.git/worktrees/w\n");
    EXPECT_EQ(SessionTitles::branch((folder / "wt").string()), std::nullopt);  // first line wins
    TempFolder::write(folder / "repo" / ".git" / "worktrees" / "w" / "HEAD",
                      "\nref: refs/heads/wt-branch  \n");
    EXPECT_EQ(SessionTitles::branch((folder / "wt").string()), "wt-branch");

    // A detached HEAD holds a commit id instead of a ref, so there is no branch to name.
    TempFolder::write(folder / "repo" / ".git" / "HEAD", "3f2a9c1b0e4d5f6a7b8c9d0e1f2a3b4c5d6e7f80\n");
    EXPECT_EQ(SessionTitles::branch((folder / "repo").string()), std::nullopt);
    // The default branch is already left out here, as well as when fromPrompt builds the prefix.
    TempFolder::write(folder / "repo" / ".git" / "HEAD", "ref: refs/heads/main\n");
    EXPECT_EQ(SessionTitles::branch((folder / "repo").string()), std::nullopt);

    TempFolder::write(folder / "bad" / ".git", "nothing here\n");
    EXPECT_EQ(SessionTitles::branch((folder / "bad").string()), std::nullopt);
    TempFolder::write(folder / "big" / ".git", "gitdir: /x\n" + std::string(70000, ' '));
    EXPECT_EQ(SessionTitles::branch((folder / "big").string()), std::nullopt);
    EXPECT_EQ(SessionTitles::branch(" "), std::nullopt);

    TempFolder::write(folder / "home" / "r" / ".git" / "HEAD", "ref: refs/heads/dev\n");
    // The tilde is resolved with the HOME passed in, so the test doesn't depend on the user's own
    // home folder.
    EXPECT_EQ(SessionTitles::branch("~/r", {{"HOME", (folder / "home").string()}}), "dev");
}

TEST_F(SessionTitlesFileTest, AFifoAsHeadIsNotRead) {
    fs::create_directories(folder / "repo" / ".git");
    // HEAD is reached through a normal .git folder here, so the refusal to wait on a FIFO must
    // also hold for the files behind it.
    ASSERT_EQ(::mkfifo((folder / "repo" / ".git" / "HEAD").c_str(), 0600), 0);
    EXPECT_EQ(SessionTitles::branch((folder / "repo").string()), std::nullopt);
}

}  // namespace
}  // namespace quib
