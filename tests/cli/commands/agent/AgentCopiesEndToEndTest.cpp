// What happens to the copies of agent time on the user's own projects, driven as a user drives
// them: the hooks `agent install claude` writes, run by /bin/sh with the agent's payloads on
// standard input, and the real binary, each run at a chosen wall-clock time under faketime so
// that the day's compaction two days later runs too. Time and money are read from `report`
// before and after each act and after the compaction.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

// One project's line of a report: its seconds and its money in minor units.
struct Booked {
    std::int64_t seconds = 0;
    std::int64_t minor = 0;
    friend bool operator==(const Booked&, const Booked&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Booked& b) {
        return out << b.seconds << " s, " << b.minor << " minor";
    }
};

// One machine's folders: home, settings, data and the agent's settings file.
struct Machine {
    Environment environment;
};

class AgentCopiesEndToEnd : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!quib::testing::fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
        work = root / "work";
        fs::create_directories(work);
        here = machine("here");
    }

    Machine machine(const std::string& name) const {
        const fs::path home = root / name;
        Machine made;
        made.environment = {{"HOME", (home / "home").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_DATA_HOME", (home / "share").string()},
                            {"QUIB_DATA_DIR", (home / "data").string()},
                            {"QUIB_CLAUDE_SETTINGS", (home / "claude" / "settings.json").string()},
                            {"PATH", "/usr/bin:/bin"},
                            {"TZ", "UTC"}};
        fs::create_directories(home / "claude");
        return made;
    }

    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    struct Ran {
        int status = -1;
        std::string out;
        std::string err;
    };
    // The line run by /bin/sh in the work folder with the machine's environment only, the
    // wall clock standing at `when` ("2024-05-01 09:00:00"), `input` on standard input.
    Ran shell(const Machine& on, const std::string& when, const std::string& line,
              const std::string& input = "") const {
        const fs::path in = root / "stdin";
        const fs::path err = root / "stderr";
        std::ofstream(in) << input;
        std::string command = "cd " + quoted(work.string()) + " && env -i";
        for (const auto& [name, value] : quib::testing::withFakeTimePassing(on.environment, when))
            command += " " + name + "=" + quoted(value);
        // Each line runs under a process of its own that is gone once the line has run: the
        // agent a hook reports is gone after each turn, so its entry ends at its last activity
        // and its copy is made, as when the agent is closed after the turn.
        command += " timeout 120 /bin/sh -c " + quoted(line) + " <" + quoted(in.string()) +
                   " 2>" + quoted(err.string());
        Ran ran;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return ran;
        std::array<char, 4096> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            ran.out.append(buffer.data(), n);
        }
        ran.status = WEXITSTATUS(::pclose(pipe));
        std::ifstream errors(err);
        ran.err.assign(std::istreambuf_iterator<char>(errors), {});
        return ran;
    }
    // The tool at `when`; expects success and answers standard output.
    std::string tool(const Machine& on, const std::string& when, const std::string& arguments) {
        const Ran ran = shell(on, when, std::string(QUIB_CLI_BINARY) + " " + arguments);
        EXPECT_EQ(ran.status, 0) << arguments << "\n" << ran.err;
        return ran.out;
    }
    Json toolJson(const Machine& on, const std::string& when, const std::string& arguments) {
        return parseJson(tool(on, when, arguments + " --json"));
    }

    // The command line installed for the agent's event.
    std::string hookLine(const Machine& on, const std::string& hook) const {
        std::ifstream file(on.environment.at("QUIB_CLAUDE_SETTINGS"));
        const Json written = Json::parse(file);
        return written.at("hooks").at(hook).at(0).at("hooks").at(0).at("command");
    }
    void hook(const Machine& on, const std::string& event, const std::string& when,
              const Json& payload) {
        const Ran ran = shell(on, when, hookLine(on, event), payload.dump());
        EXPECT_EQ(ran.status, 0) << event << "\n" << ran.err;
        EXPECT_EQ(ran.out, "") << event;
    }
    // One turn of the agent in the work folder: the user's prompt, then the agent's stop.
    void turn(const Machine& on, const std::string& session, const std::string& prompt,
              const std::string& from, const std::string& to) {
        const Json payload{{"session_id", session}, {"cwd", work.string()}, {"prompt", prompt}};
        hook(on, "UserPromptSubmit", from, payload);
        hook(on, "Stop", to, payload);
    }

    // Acme (EUR) with Website at 90.00 and Support at 80.00 an hour, the hooks installed, and
    // the work folder's repository linked to Website.
    void setUpMachine(const Machine& on) {
        tool(on, day1 + "08:00:00", "agent install claude");
        tool(on, day1 + "08:00:01", "company add Acme --currency EUR");
        tool(on, day1 + "08:00:02", "project add Website -c Acme --rate 90");
        tool(on, day1 + "08:00:03", "project add Support -c Acme --rate 80");
        tool(on, day1 + "08:01:00", "agent link -p Website");
    }

    // What the report of the period gives the project; nothing when it is not listed.
    Booked booked(const Machine& on, const std::string& when, const std::string& project,
                  const std::string& period = "week") {
        Booked found;
        const Json report = toolJson(on, when, "report " + period);
        for (const Json& company : report.at("companies")) {
            for (const Json& line : company.at("projects")) {
                if (line.at("name") != project) continue;
                found.seconds = line.at("seconds").get<std::int64_t>();
                found.minor = line.at("earned").at("amountMinor").get<std::int64_t>();
            }
        }
        return found;
    }
    std::int64_t uncopied(const Machine& on, const std::string& when) {
        return toolJson(on, when, "report week").at("agentTime").at("uncopiedSeconds");
    }
    // The ids of the user's entries on the project that began at the clock, in the week.
    std::vector<std::string> entriesAt(const Machine& on, const std::string& when,
                                       const std::string& project, const std::string& clock) {
        std::vector<std::string> ids;
        for (const Json& entry : toolJson(on, when, "entry list week")) {
            if (entry.at("project") == project &&
                entry.at("startedAt").get<std::string>().find("T" + clock) != std::string::npos) {
                ids.push_back(entry.at("id"));
            }
        }
        return ids;
    }
    std::int64_t snapshots(const Machine& on) const {
        AppDatabase::OpenOptions options;
        options.directory = on.environment.at("QUIB_DATA_DIR");
        options.readOnly = true;
        options.environment = on.environment;
        return AppDatabase::onDisk(options)->writer().scalarInteger(
            "SELECT COUNT(*) FROM log_snapshot");
    }

    // Sync on through one shared folder on both; `first` joins it as its first machine, then
    // `second` joins it.
    void joinBoth(const Machine& first, const Machine& second) {
        const fs::path shared = root / "shared";
        fs::create_directories(shared);
        for (const Machine* on : {&first, &second}) {
            tool(*on, day1 + "08:02:00", "config set logsync.path folder");
            tool(*on, day1 + "08:02:01", "config set logsync.folder " + quoted(shared.string()));
            tool(*on, day1 + "08:02:02", "config set logsync.enabled on");
        }
        tool(first, day1 + "08:03:00", "logsync now");
        EXPECT_EQ(tool(first, day1 + "08:04:01", "logsync now")
                      .rfind("Joined the folder as its first Mac.\n", 0),
                  0u);
        EXPECT_EQ(tool(second, day1 + "08:05:00", "logsync now").rfind("Joined the folder: ", 0),
                  0u);
    }
    // A pass on each, `first` then `second`, a minute apart from `when` on.
    void syncBoth(const Machine& first, const Machine& second, const std::string& when,
                  const std::string& later) {
        tool(first, when, "logsync now");
        tool(second, later, "logsync now");
    }
    // The entries of the week as the machine lists them, without what only its own clock
    // decides.
    Json entriesOf(const Machine& on, const std::string& when) {
        Json entries = toolJson(on, when, "entry list week");
        for (Json& entry : entries) entry.erase("deviceKey");
        return entries;
    }

    const std::string day1 = "2024-05-01 ";
    const std::string day3 = "2024-05-03 ";
    const Booked halfHour{1800, 4500};
    const Booked none{0, 0};
    fs::path work;
    Machine here;
};

TEST_F(AgentCopiesEndToEnd, UnlinkingKeepsTheCopyThroughTheCompactionAndALinkAgain) {
    setUpMachine(here);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    EXPECT_EQ(booked(here, day1 + "10:00:00", "Website"), halfHour);

    EXPECT_NE(tool(here, day1 + "10:01:00", "agent unlink").find(") has no rule now."),
              std::string::npos);
    EXPECT_EQ(booked(here, day1 + "10:02:00", "Website"), halfHour);

    // Two days later any write folds the log; linking again makes no second copy.
    tool(here, day3 + "10:00:00", "company add Other");
    EXPECT_EQ(snapshots(here), 1);
    EXPECT_EQ(booked(here, day3 + "10:01:00", "Website"), halfHour);
    tool(here, day3 + "10:02:00", "agent link -p Website");
    EXPECT_EQ(booked(here, day3 + "10:03:00", "Website"), halfHour);
    EXPECT_EQ(uncopied(here, day3 + "10:03:00"), 0);
}

TEST_F(AgentCopiesEndToEnd, AnUnlinkOnOneMacKeepsTheSameCopyOnBoth) {
    Machine other = machine("other");
    setUpMachine(here);
    joinBoth(here, other);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    syncBoth(here, other, day1 + "09:31:00", day1 + "09:32:00");
    EXPECT_EQ(booked(other, day1 + "09:33:00", "Website"), halfHour);

    tool(here, day1 + "10:00:00", "agent unlink");
    syncBoth(here, other, day1 + "10:01:00", day1 + "10:02:00");
    for (const Machine* on : {&here, &other}) {
        EXPECT_EQ(booked(*on, day1 + "10:03:00", "Website"), halfHour);
    }
    EXPECT_EQ(entriesOf(other, day1 + "10:03:00"), entriesOf(here, day1 + "10:03:00"));

    // Two days later the passes fold the log; both still hold the copy, and the same one.
    tool(here, day3 + "10:00:00", "company add Other");
    syncBoth(here, other, day3 + "10:01:00", day3 + "10:02:00");
    syncBoth(here, other, day3 + "10:03:00", day3 + "10:04:00");
    for (const Machine* on : {&here, &other}) {
        EXPECT_EQ(snapshots(*on), 1);
        EXPECT_EQ(booked(*on, day3 + "10:05:00", "Website"), halfHour);
    }
    EXPECT_EQ(entriesOf(other, day3 + "10:05:00"), entriesOf(here, day3 + "10:05:00"));
}

TEST_F(AgentCopiesEndToEnd, ACopyEditedAndDeletedOnOneMacStaysDeletedOnBoth) {
    Machine other = machine("other");
    setUpMachine(here);
    joinBoth(here, other);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    syncBoth(here, other, day1 + "09:31:00", day1 + "09:32:00");
    EXPECT_EQ(booked(other, day1 + "09:33:00", "Website"), halfHour);

    const std::vector<std::string> copy = entriesAt(here, day1 + "10:00:00", "Website", "09:00");
    ASSERT_EQ(copy.size(), 1u);
    tool(here, day1 + "10:01:00", "entry edit " + copy[0] + " -n 'my note'");
    tool(here, day1 + "10:02:00", "entry delete " + copy[0] + " -y");
    syncBoth(here, other, day1 + "10:03:00", day1 + "10:04:00");
    syncBoth(here, other, day1 + "10:05:00", day1 + "10:06:00");
    for (const Machine* on : {&here, &other}) {
        EXPECT_EQ(booked(*on, day1 + "10:07:00", "Website"), none);
    }

    tool(here, day3 + "10:00:00", "company add Other");
    syncBoth(here, other, day3 + "10:01:00", day3 + "10:02:00");
    syncBoth(here, other, day3 + "10:03:00", day3 + "10:04:00");
    for (const Machine* on : {&here, &other}) {
        EXPECT_EQ(snapshots(*on), 1);
        EXPECT_EQ(booked(*on, day3 + "10:05:00", "Website"), none);
    }
}

TEST_F(AgentCopiesEndToEnd, ALinkToAnotherProjectLeavesPastCopiesAndSkipsWhereTheyWere) {
    setUpMachine(here);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    turn(here, "s1", "And the logout", day1 + "10:00:00", day1 + "10:20:00");
    EXPECT_EQ(booked(here, day1 + "11:00:00", "Website"), (Booked{3000, 7500}));
    const std::vector<std::string> deleted = entriesAt(here, day1 + "11:00:00", "Website", "10:00");
    ASSERT_EQ(deleted.size(), 1u);
    tool(here, day1 + "11:01:00", "entry delete " + deleted[0] + " -y");
    EXPECT_EQ(booked(here, day1 + "11:02:00", "Website"), halfHour);

    tool(here, day1 + "11:03:00", "agent link -p Support");
    EXPECT_EQ(booked(here, day1 + "11:04:00", "Website"), halfHour);
    EXPECT_EQ(booked(here, day1 + "11:04:00", "Support"), none);
    // Only later agent time goes to Support.
    turn(here, "s1", "Answer the ticket", day1 + "12:00:00", day1 + "12:10:00");
    const Booked tenMinutes{600, 1333};
    EXPECT_EQ(booked(here, day1 + "13:00:00", "Support"), tenMinutes);
    EXPECT_EQ(uncopied(here, day1 + "13:00:00"), 0);

    tool(here, day3 + "10:00:00", "company add Other");
    EXPECT_EQ(snapshots(here), 1);
    EXPECT_EQ(booked(here, day3 + "10:01:00", "Website"), halfHour);
    EXPECT_EQ(booked(here, day3 + "10:01:00", "Support"), tenMinutes);
}

TEST_F(AgentCopiesEndToEnd, AnArchivedProjectKeepsItsCopiesAndUnarchivedStillHasThem) {
    setUpMachine(here);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    EXPECT_EQ(booked(here, day1 + "10:00:00", "Website"), halfHour);

    tool(here, day1 + "10:01:00", "project archive Website");
    EXPECT_EQ(booked(here, day1 + "10:02:00", "Website"), halfHour);

    tool(here, day3 + "10:00:00", "project unarchive Website");
    EXPECT_EQ(snapshots(here), 1);
    EXPECT_EQ(booked(here, day3 + "10:01:00", "Website"), halfHour);
}

TEST_F(AgentCopiesEndToEnd, DeletingTheToDoKeepsTheCopiesBookedOnIt) {
    setUpMachine(here);
    turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
    EXPECT_EQ(booked(here, day1 + "10:00:00", "Website"), halfHour);

    tool(here, day1 + "10:01:00", "todo delete 'Fix the login' -p Website -y");
    EXPECT_EQ(booked(here, day1 + "10:02:00", "Website"), halfHour);
    const Json entries = toolJson(here, day1 + "10:02:00", "entry list");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].contains("todo")) << entries[0].dump();

    tool(here, day3 + "10:00:00", "company add Other");
    EXPECT_EQ(booked(here, day3 + "10:01:00", "Website"), halfHour);
}

// What the user made of the copy, then deleted, stays deleted, after the compaction too.
TEST_F(AgentCopiesEndToEnd, WhatIsDeletedOfAnEditedSplitOrDuplicatedCopyStaysDeleted) {
    struct Variant {
        const char* name;
        // The command that changes the copy (its id appended), then what the project holds.
        std::string change;
        Booked changed;
        // The clocks, on day one, of the entries then deleted one after the other.
        std::vector<std::string> deletes;
        Booked left;
    };
    const std::vector<Variant> variants{
        {"edited", "entry edit {} -n 'my note'", halfHour, {"09:00"}, none},
        {"split, one piece deleted",
         "entry split {} --at 09:15",
         halfHour,
         {"09:15"},
         Booked{900, 2250}},
        {"split, both deleted", "entry split {} --at 09:15", halfHour, {"09:15", "09:00"}, none},
        {"duplicated, the duplicate then the original deleted",
         "entry duplicate {}",
         Booked{3600, 9000},
         {"09:30", "09:00"},
         none},
    };
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& variant = variants[i];
        SCOPED_TRACE(variant.name);
        here = machine("variant" + std::to_string(i));
        setUpMachine(here);
        turn(here, "s1", "Fix the login", day1 + "09:00:00", day1 + "09:30:00");
        EXPECT_EQ(booked(here, day1 + "10:00:00", "Website"), halfHour);

        const std::vector<std::string> copy =
            entriesAt(here, day1 + "10:00:00", "Website", "09:00");
        ASSERT_EQ(copy.size(), 1u);
        std::string change = variant.change;
        change.replace(change.find("{}"), 2, copy[0]);
        tool(here, day1 + "10:01:00", change);
        EXPECT_EQ(booked(here, day1 + "10:02:00", "Website"), variant.changed);

        int minute = 3;
        for (const std::string& clock : variant.deletes) {
            const std::string when = day1 + "10:0" + std::to_string(minute++) + ":00";
            const std::vector<std::string> ids = entriesAt(here, when, "Website", clock);
            ASSERT_EQ(ids.size(), 1u) << clock;
            EXPECT_NE(tool(here, when, "entry delete " + ids[0] + " -y").find("Deleted: "),
                      std::string::npos);
        }
        EXPECT_EQ(booked(here, day1 + "11:00:00", "Website"), variant.left);
        EXPECT_EQ(uncopied(here, day1 + "11:00:00"), 0);

        tool(here, day3 + "10:00:00", "company add Other");
        EXPECT_EQ(snapshots(here), 1);
        EXPECT_EQ(booked(here, day3 + "10:01:00", "Website"), variant.left);
    }
}

}  // namespace
}  // namespace quib::cli
