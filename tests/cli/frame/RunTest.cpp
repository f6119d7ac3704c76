/*
 * Runs whole command lines and compares exit code, stdout and stderr, mostly word for word, so a
 * change of wording, wrapping or order in the output shows up here. Most tests call `QuibCLI::run`
 * in this process through the short `run` helper. `DamagedSettings` first writes a good settings
 * file and then spoils it in several ways. The completion scripts and the built executable go
 * through `shellOutput`, because syntax checks, real exit statuses and a closed stdout need a real
 * shell.
 */
#include "cli/frame/QuibCLI.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "cli/CommandFixture.hpp"
#include "cli/frame/HelpText.hpp"
#include "support/Files.hpp"

namespace quib::cli {
namespace {

// Sets just the arguments and the width; the environment, the clock and the notifiers keep what
// `RunInputs` starts with. A test that depends on a home folder or a fixed time has to build its
// own inputs.
CLIResult run(std::vector<std::string> arguments, std::optional<int> columns = std::nullopt) {
    RunInputs inputs;
    inputs.arguments = std::move(arguments);
    inputs.terminalColumns = columns;
    return QuibCLI::run(inputs);
}

// Also holds every failure to an empty stdout, so a script that pipes the output on gets nothing
// it could take for a result. The texts are compared whole, final newline included.
void expectFailure(const CLIResult& result, int code, const std::string& stderrText) {
    EXPECT_EQ(result.exitCode, code);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, stderrText);
}

TEST(Run, AnswersTheVersionWhereverItIsAsked) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 {"-V"},
                                                 {"-v"},
                                                 {"status", "--version"},
                                                 {"--json", "-v"},
                                                 {"todo", "add", "-V"}}) {
        EXPECT_EQ(run(args), (CLIResult{0, "quib-cli 1.0.0\n", ""})) << args.back();
    }
    // After "--" it is a word, not a request.
    EXPECT_NE(run({"start", "--", "--version"}).standardOutput, "quib-cli 1.0.0\n");
}

TEST(Run, AnswersUnknownWordsWithNearNames) {
    struct Case {
        std::vector<std::string> args;
        std::string stderrText;
    };
    // The expected texts show how a refusal is built. An option is cut at its `=` before it is
    // named, so `--frob=3` is reported as `--frob`, and of the cluster `-xj` only the unknown `-x`
    // is named. Where a corrected command is offered, it is put together from the typed words:
    // `-10m` is joined to the long name `--project`, and `-5m` moves behind the `--` that is
    // already there, ahead of `x y`, which gets its quotes back. `weak` is compared with the
    // periods as well as the verbs, which is how `week` is found.
    const std::vector<Case> cases = {
        {{"statsu"},
         "error: `statsu` is not a quib-cli command. Did you mean `status`?\n"
         "Run `quib-cli --help` for the commands.\n"},
        {{"todo", "ad", "x"},
         "error: `ad` is not a verb of `quib-cli todo`. Did you mean `add`?\n"
         "Run `quib-cli todo --help` for the list.\n"},
        {{"entry", "weak"},
         "error: `weak` is not a verb of `quib-cli entry`, nor a period for `quib-cli entry list`. "
         "Did you mean `week`?\nRun `quib-cli entry --help` for the list.\n"},
        {{"status", "--styl", "plain"},
         "error: Unknown option '--styl'. Did you mean `--style`?\n"
         "Run `quib-cli status --help` for its options.\n"},
        {{"status", "--frob=3"},
         "error: Unknown option '--frob'; `quib-cli status` takes:\n"
         "  --style\n  --json\n  --data-dir\n  --help\n"},
        {{"start", "fix", "-xj"},
         "error: Unknown option '-x'. Run `quib-cli start --help` for its options.\n"},
        {{"--data-dir", "/tmp/d"},
         "error: --data-dir goes with a command, as in `quib-cli status --data-dir <folder>`. "
         "Run `quib-cli --help` for the commands.\n"},
        {{"start", "fix", "-p", "-10m"},
         "error: -10m starts with a dash, so it is read as an option; join it to --project with =, "
         "as in: quib-cli start fix --project=-10m\n"},
        {{"start", "fix", "-5m", "--", "x y"},
         "error: -5m starts with a dash, so it is read as options; put it after --, as in: "
         "quib-cli start fix -- -5m \"x y\"\n"},
        {{"help", "status", "extra"},
         "error: `quib-cli status` takes no verb; `quib-cli help status` is its help.\n"},
        {{"completion", "powershell"},
         "error: \"powershell\" is not a value for <shell>; it takes one of:\n  zsh\n  bash\n  "
         "fish\n"},
        {{"status", "--style", "boxd"},
         "error: \"boxd\" is not a value for --style. Did you mean `boxed`?\n"
         "It takes one of: auto, boxed, plain.\n"},
    };
    for (const auto& c : cases) expectFailure(run(c.args), 1, c.stderrText);
}

TEST(Run, AFirstWordWithNoNearNameListsTheCommands) {
    const auto result = run({"frobnicate"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    // `rfind(text, 0)` can match at position 0 only, so a result of 0 means "starts with". The
    // first two commands and the last two are pinned; the ones between them can change without
    // touching this test.
    EXPECT_EQ(result.standardError.rfind(
                  "error: `frobnicate` is not a quib-cli command; the commands are:\n"
                  "  status\n  start\n",
                  0),
              0u);
    EXPECT_NE(result.standardError.find("\n  completion\n  help\n"), std::string::npos);
    // The hidden command still routes, but it must not be listed.
    EXPECT_EQ(result.standardError.find("seed-sample-data"), std::string::npos);
}

TEST(Run, FailuresUnderJSONAreOneObjectOnStderr) {
    auto result = run({"-j", "statsu"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    const Json failure = Json::parse(result.standardError);
    EXPECT_EQ(failure["code"], 1);
    // The JSON sentence drops the `error: ` prefix and the line that points to the help; the names
    // to choose from travel as a list in `candidates`.
    EXPECT_EQ(failure["error"], "`statsu` is not a quib-cli command. Did you mean `status`?");
    EXPECT_EQ(failure["candidates"].back(), "help");

    // --json alone asks for JSON, so its own refusal is JSON too.
    EXPECT_EQ(
        run({"--json"}).standardError,
        "{\n  \"code\": 1,\n  \"error\": \"--json goes with a command, as in `quib-cli status "
        "--json`. Run `quib-cli --help` for the commands.\"\n}\n");

    // The `=` form and the two-word form count as the same option, so this is two folders. The
    // `--json` at the very end still decides how the refusal is printed.
    result = run({"status", "--data-dir=/a", "--data-dir", "/b", "--json"});
    EXPECT_EQ(result.standardError,
              "{\n  \"code\": 1,\n  \"error\": \"--data-dir was given more than once; give one "
              "folder.\"\n}\n");

    // A plain parse failure keeps only the sentence.
    result = run({"completion", "-j"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError,
              "{\n  \"code\": 1,\n  \"error\": \"Missing expected argument '<shell>'\"\n}\n");
}

TEST(Run, RefusesDataDirTwiceOrWithConfig) {
    expectFailure(run({"status", "--data-dir=/a", "--data-dir", "/b"}), 1,
                  "error: --data-dir was given more than once; give one folder.\n");
    expectFailure(
        run({"config", "list", "--data-dir", "/x"}), 1,
        "error: Settings are per Mac, not per database; `quib-cli config` takes no --data-dir.\n");
    // For `config` the words behind `--` are looked at too, so the refusal is the same as without
    // it.
    expectFailure(
        run({"config", "list", "--", "--data-dir"}), 1,
        "error: Settings are per Mac, not per database; `quib-cli config` takes no --data-dir.\n");
    // One before "--" and one after it is one folder and a word.
    EXPECT_EQ(run({"start", "--data-dir", "/nonexistent-a", "--", "--data-dir", "/b"})
                  .standardError.rfind("error: no database at /nonexistent-a/quib.sqlite\n", 0),
              0u);
}

TEST(Run, RefusesAnOptionTheCommandDoesNotTake) {
    // The `-5` is taken as the value of `--rate`, so the refusal is about the one option and not
    // about a second unknown one.
    expectFailure(run({"report", "--rate", "-5"}), 1,
                  "error: Unknown option '--rate'; `quib-cli report` takes:\n  --from\n  --to\n"
                  "  --company\n  --agent-time\n  --no-agent-time\n  --csv\n  --breakdown\n"
                  "  --progress\n  --style\n  --json\n"
                  "  --data-dir\n  --help\n");
}

TEST(Run, PrintsTheRootHelpWithItsSections) {
    // No arguments at all is a request for help and not a mistake: the page goes to stdout and the
    // exit code is 0.
    const auto bare = run({});
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_EQ(bare.standardError, "");
    EXPECT_EQ(
        bare.standardOutput.rfind(
            "OVERVIEW: Track time from the command line, on the same data as the Quib app.\n", 0),
        0u);
    EXPECT_NE(
        bare.standardOutput.find("\n  quib-cli company add Acme          # the first one creates "
                                 "the database\n"),
        std::string::npos);
    EXPECT_NE(bare.standardOutput.find("\nUSAGE: quib-cli <command> [<options>]\n"),
              std::string::npos);
    EXPECT_NE(bare.standardOutput.find("\n  -V, --version           Show the version.\n"),
              std::string::npos);
    EXPECT_EQ(bare.standardOutput.find("seed-sample-data"), std::string::npos);
    EXPECT_NE(
        bare.standardOutput.find("\n\nGLOBAL OPTIONS (on every command, before or after it):\n"),
        std::string::npos);
    const std::string tail =
        "`quib-cli help completion` says where to put it. `man quib-cli` is the manual.\n";
    // Compares the end of the page. The subtraction relies on the page being longer than `tail`;
    // with a shorter one it would wrap round and `substr` would throw.
    EXPECT_EQ(bare.standardOutput.substr(bare.standardOutput.size() - tail.size()), tail);
    // Compares exit code, stdout and stderr in one go, so the three ways of asking must agree in
    // all of them.
    EXPECT_EQ(run({"--help"}), bare);
    EXPECT_EQ(run({"help"}), bare);
}

TEST(Run, PrintsTheHelpOfAGroup) {
    const auto result = run({"todo", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    // The whole page is pinned, layout included. Descriptions start after 26 characters, and their
    // continuation lines are indented by the same 26, so a new verb or a longer description has to
    // keep to that column.
    EXPECT_EQ(result.standardOutput,
              "OVERVIEW: To-dos: list, add, start, stop, done, reopen, rename, move or delete.\n"
              "\n"
              "A to-do is a piece of work on a project. `quib-cli todo` on its own lists\n"
              "today's. A to-do is named by its title, by part of it when only one to-do\n"
              "matches, or by its id. A title of several words needs no quotes, except in\n"
              "`rename`; quote one that has a character your shell reads, such as & * $ ; or '.\n"
              "\n"
              "EXAMPLES:\n"
              "  quib-cli todo                          # today's to-dos\n"
              "  quib-cli todo add Fix login bug -p Website\n"
              "  quib-cli todo start login              # part of a title\n"
              "  quib-cli todo done \"Fix login bug\"\n"
              "\n"
              "USAGE: quib-cli todo [<subcommand>]\n"
              "\n"
              "OPTIONS:\n"
              "  -h, --help              Show help information.\n"
              "\n"
              "SUBCOMMANDS:\n"
              "  list (default)          List today's to-dos: the open ones and those finished\n"
              "                          today.\n"
              "  add                     Add a to-do for today.\n"
              "  start                   Start a to-do's timer (the same as `quib-cli start\n"
              "                          <title>`).\n"
              "  stop                    Stop a to-do's timer (the same as `quib-cli stop\n"
              "                          <title>`).\n"
              "  done                    Mark a to-do as done and stop its timer.\n"
              "  reopen                  Open a finished to-do again.\n"
              "  rename                  Give a to-do a new title.\n"
              "  move                    Move a to-do to another project of the same company.\n"
              "  delete                  Delete a to-do and stop its timer.\n"
              "\n"
              "  See 'quib-cli help <subcommand>' for detailed help.\n");
    // A group named without a verb and without a default one shows its help.
    EXPECT_EQ(run({"app"}).standardOutput, run({"help", "app"}).standardOutput);
}

TEST(Run, PrintsTheHelpOfACommandWithExamplesUnwrapped) {
    // At 40 columns `OVERVIEW: Print a shell completion` takes 34 characters, and ` script` would
    // make it 41, so the line breaks before that word. The example commands run past the width on
    // purpose: broken over two lines they could not be pasted.
    const auto result = run({"help", "completion"}, 40);
    EXPECT_EQ(result.exitCode, 0);
    const std::string& text = result.standardOutput;
    EXPECT_EQ(text.rfind("OVERVIEW: Print a shell completion\nscript for zsh, bash or fish.\n", 0),
              0u);
    EXPECT_NE(
        text.find(
            "\nEXAMPLES:\n"
            "  quib-cli completion zsh > ~/.zsh/completions/_quib-cli    # a folder on your "
            "$fpath\n"
            "  quib-cli completion bash > ~/.local/share/bash-completion/completions/quib-cli\n"
            "  quib-cli completion fish > ~/.config/fish/completions/quib-cli.fish\n\n"),
        std::string::npos);
    // The section on global options belongs to the root page and is not repeated under a command.
    EXPECT_EQ(text.find("GLOBAL OPTIONS"), std::string::npos);
    // Asked for without a width, the page keeps the usage line whole, which makes it simple to
    // search for.
    const std::string wide = run({"completion", "--help"}).standardOutput;
    EXPECT_NE(wide.find("\nUSAGE: quib-cli completion <shell> [--json]\n"), std::string::npos);
    EXPECT_NE(wide.find("\nARGUMENTS:\n  <shell>                 The shell: zsh, bash or fish.\n"),
              std::string::npos);
    // A repeatable option shows its dots after the bracket.
    EXPECT_NE(run({"report", "-h"}).standardOutput.find("[--company <company>]..."),
              std::string::npos);
}

TEST(Run, AboutPrintsThePageAsTextOrJSON) {
    const auto text = run({"about"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.standardError, "");
    const std::string& page = text.standardOutput;
    EXPECT_EQ(page.rfind("Quib 1.0.0 (104)\n", 0), 0u);
    // With no width given the summary stays one long line, so it can be matched as a single
    // string.
    EXPECT_NE(
        page.find("\n\nQuib is a time tracker that lives in the menu bar. Organise your work as "
                  "Company \u203A Project \u203A To-do, start a timer in one click, see what "
                  "you've earned today, and export the week as CSV or PDF. Your data stays on "
                  "this Mac, or in your own private iCloud.\n\n"),
        std::string::npos);
    // Only the label and the scheme are checked, so an address can change without breaking the
    // test. The spaces after the shorter labels line the three addresses up in one column.
    EXPECT_NE(page.find("\nWebsite:        https://"), std::string::npos);
    EXPECT_NE(page.find("\nPrivacy policy: https://"), std::string::npos);
    EXPECT_NE(page.find("\nTerms:          https://"), std::string::npos);
    EXPECT_NE(page.find("\n\nBuilt with:\n  SQLite: keeps the database. Public domain. "),
              std::string::npos);
    EXPECT_TRUE(page.ends_with("\n`quib-cli about --notices` prints their licences in full.\n"));

    const Json json = Json::parse(run({"about", "-j"}).standardOutput);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // The loop takes the keys in the order the parsed object yields them, which is alphabetical
    // here, so the expected list is sorted too. A new key has to be added at its sorted place.
    EXPECT_EQ(keys, (std::vector<std::string>{"acknowledgements", "build", "copyright", "links",
                                              "name", "summary", "version"}));
    EXPECT_EQ(json["build"], 104);
    EXPECT_EQ(json["acknowledgements"][0]["use"], "Keeps the database");
    // The full licence texts are left out unless `--notices` asks for them.
    for (const auto& entry : json["acknowledgements"]) EXPECT_FALSE(entry.contains("notice"));
    const Json withNotices = Json::parse(run({"about", "--notices", "-j"}).standardOutput);
    for (const auto& entry : withNotices["acknowledgements"]) {
        EXPECT_FALSE(entry["notice"].get<std::string>().empty()) << entry["name"];
    }
    const auto notices = run({"about", "--notices"}).standardOutput;
    EXPECT_EQ(notices.rfind("SQLite (Public domain)\n", 0), 0u);
    // As text, `--notices` replaces the page and does not add to it, so the heading of the short
    // list must be gone.
    EXPECT_EQ(notices.find("Built with:"), std::string::npos);
}

TEST(Run, CompletionPrintsAScriptPerShell) {
    const auto zsh = run({"completion", "zsh"});
    const auto bash = run({"completion", "bash"});
    const auto fish = run({"completion", "fish"});
    for (const auto* result : {&zsh, &bash, &fish}) {
        EXPECT_EQ(result->exitCode, 0);
        EXPECT_EQ(result->standardError, "");
        // Every shown command and verb, and options with their fixed values, are completed.
        for (const char* word : {"status", "todo", "logsync", "completion", "last-week", "boxed",
                                 "data-dir", "no-agent-time"}) {
            EXPECT_NE(result->standardOutput.find(word), std::string::npos) << word;
        }
    }
    EXPECT_EQ(zsh.standardOutput.rfind("#compdef quib-cli\n", 0), 0u);
    // `-o default` lets bash fall back to its own file name completion when the function offers
    // nothing, as for the folder after `--data-dir`.
    EXPECT_NE(bash.standardOutput.find("complete -o default -F _quib_cli quib-cli\n"),
              std::string::npos);
    EXPECT_NE(fish.standardOutput.find(
                  "complete -c quib-cli -n 'test (__quib_cli_path) = \"quib-cli todo\"' "
                  "-a 'add' -d 'Add a to-do for today.'\n"),
              std::string::npos);
    EXPECT_NE(zsh.standardOutput, bash.standardOutput);
    // The shell's name is matched without regard to case and then carried on in its canonical
    // spelling: `ZSH` gives the same script, and `Zsh` comes back as `zsh` in the JSON.
    EXPECT_EQ(run({"completion", "ZSH"}), zsh);
    EXPECT_EQ(run({"completion", "bash"}), bash);

    const Json json = Json::parse(run({"completion", "Zsh", "-j"}).standardOutput);
    EXPECT_EQ(json["shell"], "zsh");
    EXPECT_EQ(json["script"].get<std::string>(), zsh.standardOutput);
}

// Returns what the command wrote to stdout; a caller that wants stderr has to redirect it in the
// command. `status` receives the raw value from `pclose`, not the exit code: 0 means success, and
// anything else has to go through `WEXITSTATUS` first. It is -1 if the pipe could not be opened.
std::string shellOutput(const std::string& command, int& status) {
    // The owner closes the pipe if appending to the string throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t n;
    // Appends by the count that `fread` returns, so the last, partly filled block adds only its
    // own bytes. The loop ends when a read yields nothing.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), n);
    // `release` gives up ownership before the close; otherwise the destructor would call `pclose`
    // a second time on the same pipe.
    status = pclose(pipe.release());
    return output;
}

TEST(Run, TheBashScriptParsesAndCompletes) {
    const std::string path = ::testing::TempDir() + "quib-completion.bash";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before bash opens it.
    std::ofstream(path) << run({"completion", "bash"}).standardOutput;
    int status = 0;
    // `-n` makes bash read the script for syntax without running it. The completion itself is
    // tried separately below.
    shellOutput("bash -n " + path + " 2>&1", status);
    EXPECT_EQ(status, 0);
    // Completing `quib-cli todo d` offers the verbs that begin with d.
    const std::string output = shellOutput(
        "bash -c 'source " + path +
            "; COMP_WORDS=(quib-cli todo d); COMP_CWORD=2; _quib_cli; echo \"${COMPREPLY[*]}\"'",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "done delete\n");
}

TEST(Run, TheZshAndFishScriptsParse) {
    for (const std::string shell : {"zsh", "fish"}) {
        int status = 0;
        // `command -v` succeeds only if the shell can be found, so a machine without it reports a
        // skip and not a failure.
        shellOutput("command -v " + shell + " >/dev/null", status);
        if (status != 0) GTEST_SKIP() << shell << " is not installed";
        const std::string path = ::testing::TempDir() + "quib-completion." + shell;
        std::ofstream(path) << run({"completion", shell}).standardOutput;
        shellOutput(shell + " -n " + path + " 2>&1", status);
        EXPECT_EQ(status, 0) << shell;
    }
}

// A settings file that cannot be read: each run says so once, ahead of its own words, and
// goes on with the default settings; the file is never written over.
class DamagedSettings : public testing::CommandTest {
protected:
    // The place under the fixture's folder where the runs keep their settings. The tests damage
    // the file directly at this path, because no command would write such content.
    std::filesystem::path settingsFile() const {
        return root / "config" / "quib" / "com.dravilon.quib.plist";
    }
    // Ends in a newline, so the text of a following error can be appended to it and the two
    // compared as one string.
    std::string warning(const std::string& condition) const {
        return "warning: The preferences file " + settingsFile().string() + " " + condition +
               ". Quib goes on with the default settings, and `quib-cli config set` will not "
               "write over the file until it is moved away.\n";
    }
    // Moves on by one character after each match, so overlapping matches count as well: `aa` is
    // found twice in `aaa`. Used to prove that a message names the file exactly once.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(DamagedSettings, EveryRunSaysSoOnceAndGoesOnWithTheDefaults) {
    // Stores a value other than the default. After the damage an answer of `monday` can then only
    // come from the defaults, and not from the file.
    ok({"config", "set", "week.start", "sunday"});
    ok({"company", "add", "Acme"});
    ASSERT_EQ(ok({"config", "get", "week.start"}), "sunday\n");
    // Keeps the healthy bytes, from which the truncated case cuts its first half.
    const std::string written = readFile(settingsFile());
    // Clears the path first, whatever stands there, and then writes the text in binary mode so
    // that the bytes on disk are exactly the ones given.
    const auto put = [&](const std::string& text) {
        std::filesystem::remove_all(settingsFile());
        std::ofstream(settingsFile(), std::ios::binary) << text;
    };
    struct Damage {
        std::string name;
        std::function<void()> make;
        std::string condition;
    };
    // Each entry starts from what the one before it left behind. The folder comes last, and its
    // `remove` counts on finding a plain file at the path.
    const std::vector<Damage> damages = {
        {"garbage", [&] { put("garbage\n"); }, "is damaged (it is not a property list)"},
        {"truncated", [&] { put(written.substr(0, written.size() / 2)); },
         "is damaged (it is not a property list)"},
        {"a list at the top", [&] { put("<plist><array/></plist>"); },
         "is damaged (its top level is not a dictionary)"},
        {"a folder",
         [&] {
             std::filesystem::remove(settingsFile());
             std::filesystem::create_directory(settingsFile());
         },
         "is not a file"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.make();
        const bool folder = std::filesystem::is_directory(settingsFile());
        // A folder has no bytes to compare later, so it gets an empty string here and is checked
        // for emptiness at the end of the loop instead.
        const std::string damaged = folder ? std::string() : readFile(settingsFile());
        const std::string warned = warning(damage.condition);

        // Reading a setting still succeeds with exit code 0; the warning goes to stderr and leaves
        // the answer on stdout as it is.
        EXPECT_EQ(run({"config", "get", "week.start"}), (CLIResult{0, "monday\n", warned}));
        const CLIResult listed = run({"company", "list", "--json"});
        EXPECT_EQ(listed.exitCode, 0);
        EXPECT_EQ(listed.standardError, warned);
        // stdout has to parse as JSON on its own, which fails if the warning ever slips into it.
        // The one company shows that the database is not affected by the broken settings.
        EXPECT_EQ(parseJson(listed.standardOutput).size(), 1u) << listed.standardOutput;
        // A failure says it too, before its own line.
        const CLIResult missing = run({"config", "get", "no.such"});
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_EQ(missing.standardError.rfind(warned + "error: No setting is called", 0), 0u);

        // The refused write names the damage itself: once, and under --json as one object.
        for (const bool json : {false, true}) {
            // Writing is the one thing that must fail, since saving one key would mean replacing a
            // file that could not be read.
            std::vector<std::string> set = {"config", "set", "week.start", "sunday"};
            if (json) set.push_back("--json");
            const CLIResult refused = run(set);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.standardOutput, "");
            // The refusal already names the file, so the general warning has to be held back;
            // printed as well, it would make the count 2. Under `--json` it would also put text in
            // front of the object and break the parse below.
            EXPECT_EQ(count(refused.standardError, settingsFile().string()), 1u)
                << refused.standardError;
            if (json) EXPECT_NO_THROW(parseJson(refused.standardError));
        }
        // A hook's run prints nothing beyond its own reply.
        EXPECT_EQ(run({"agent", "event", "stop"}), (CLIResult{0, "", ""}));

        if (folder) {
            EXPECT_TRUE(std::filesystem::is_empty(settingsFile()));
        } else {
            // Compared after all the runs of this round, the refused writes among them, so none of
            // them may have touched a byte.
            EXPECT_EQ(readFile(settingsFile()), damaged);
        }
    }
    // Moved away, the file is written afresh and nothing is said.
    std::filesystem::remove_all(settingsFile());
    EXPECT_EQ(run({"config", "set", "week.start", "sunday"}),
              (CLIResult{0, "Set week.start to sunday.\n", ""}));
}

// End to end: the real binary.
TEST(Binary, AnswersItsVersionTypoAndHelp) {
    int status = 0;
    // `QUIB_CLI_BINARY` expands to a string literal, which is why it can stand next to another
    // literal and be joined to it without an operator.
    EXPECT_EQ(shellOutput(QUIB_CLI_BINARY " --version", status), "quib-cli 1.0.0\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shellOutput(QUIB_CLI_BINARY " statsu 2>/dev/null", status), "");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The order of the redirections matters: stderr is first sent to where stdout points, the
    // pipe, and then stdout alone goes to `/dev/null`. The other way round both would be lost.
    EXPECT_EQ(shellOutput(QUIB_CLI_BINARY " statsu 2>&1 >/dev/null", status),
              "error: `statsu` is not a quib-cli command. Did you mean `status`?\n"
              "Run `quib-cli --help` for the commands.\n");
    shellOutput(QUIB_CLI_BINARY " completion bash | bash -n", status);
    // A pipeline's status is that of its last command, so this is the verdict of `bash -n` on the
    // script.
    EXPECT_EQ(status, 0);
    const std::string help = shellOutput(QUIB_CLI_BINARY, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(help.rfind("OVERVIEW: Track time from the command line", 0), 0u);
}

TEST(Binary, AFailedWriteOfStdoutIsNeverASuccess) {
    int status = 0;
    // stderr is joined to the pipe before stdout is closed, so the message can still be read while
    // the write of the version fails.
    const std::string err = shellOutput(QUIB_CLI_BINARY " --version 2>&1 >&-", status);
    EXPECT_EQ(err, "error: could not write to stdout (Bad file descriptor).\n");
    // The version request itself is fine, so the exit code 1 comes from the failed write alone.
    // Without it a script would take the missing output for a success.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace quib::cli
