// The hooks as `agent install` writes them, run by /bin/sh the way the agent runs them, against
// the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "model/AgentStretch.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class AgentHooks : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        settings = root / "claude" / "settings.json";
        fs::create_directories(settings.parent_path());
        fs::create_directories(root / "work");
        environment["QUIB_CLAUDE_SETTINGS"] = settings.string();
        environment["PATH"] = "/usr/bin:/bin";
    }

    // Runs the shell line with only the given environment (this fixture's unless told) and
    // the text on standard input; answers the exit status and standard output.
    std::pair<int, std::string> shell(const std::string& line, const std::string& input) const {
        return shell(line, input, environment);
    }
    std::pair<int, std::string> shell(const std::string& line, const std::string& input,
                                      const Environment& given) const {
        return finish(popen(command(line, input, given, "").c_str(), "r"));
    }
    std::string command(const std::string& line, const std::string& input, const Environment& given,
                        const std::string& name) const {
        const fs::path in = root / ("stdin" + name);
        std::ofstream(in) << input;
        std::string command = "cd '" + (root / "work").string() + "' && exec env -i";
        for (const auto& [key, value] : given) command += " " + key + "='" + value + "'";
        return command + " /bin/sh -c " + shellQuoted(line) + " < '" + in.string() + "'";
    }
    static std::pair<int, std::string> finish(FILE* pipe) {
        std::string output;
        if (!pipe) return {-1, output};
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        return {WEXITSTATUS(pclose(pipe)), output};
    }
    static std::string shellQuoted(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::pair<int, std::string> binary(const std::string& arguments) const {
        return binary(arguments, environment);
    }
    std::pair<int, std::string> binary(const std::string& arguments,
                                       const Environment& given) const {
        return shell(std::string(QUIB_CLI_BINARY) + " " + arguments, "", given);
    }

    // A hook the agent has launched but that runs late, as an asynchronous one may: the
    // shell the agent started for it exists from the launch on and runs the hook line once
    // it is let go.
    struct HeldHook {
        FILE* pipe = nullptr;
        fs::path gate;
    };
    HeldHook launchHeld(const std::string& line, const std::string& input, const Environment& given,
                        const std::string& name) const {
        HeldHook held{nullptr, root / ("gate-" + name)};
        const std::string wait =
            "while [ ! -e '" + held.gate.string() + "' ]; do sleep 0.01; done; ";
        held.pipe = popen((wait + command(line, input, given, name)).c_str(), "r");
        return held;
    }
    static std::pair<int, std::string> letGo(const HeldHook& held) {
        std::ofstream(held.gate) << "go";
        return finish(held.pipe);
    }

    // This fixture's environment with the wall clock moved by `seconds` and the boot clock
    // left alone, as an NTP step or a wake from sleep moves them.
    Environment clockMoved(std::int64_t seconds) const {
        Environment moved = quib::testing::withFakeClock(
            environment, (seconds < 0 ? "" : "+") + std::to_string(seconds) + "s");
        moved["NO_FAKE_STAT"] = "1";
        return moved;
    }
    // The same with the wall clock reading `when` now.
    Environment clockAt(Instant when) const {
        const Instant real = toInstant(std::chrono::system_clock::now());
        return clockMoved(std::chrono::ceil<std::chrono::seconds>(when - real).count());
    }

    // The session's agent entries, oldest first.
    std::vector<TimeEntry> entriesOf(const std::string& session) const {
        auto db = openDatabase();
        return fetchRecords<TimeEntry>(db->writer(), "\"agentSession\" = ?", {columnValue(session)},
                                       "\"startedAt\"");
    }
    // The `agent sessions --json` row of that session; null when it is not listed.
    Json listed(const std::string& session, const Environment& given) const {
        const auto [status, text] = binary("agent sessions --json", given);
        EXPECT_EQ(status, 0) << text;
        for (const Json& row : parseJson(text)) {
            if (row.at("session") == session) return row;
        }
        return Json();
    }
    // Its state there, or nothing when it is not listed.
    std::string stateOf(const std::string& session, const Environment& given) const {
        const Json row = listed(session, given);
        return row.is_object() ? row.at("state").get<std::string>() : std::string();
    }
    std::string payload(const std::string& session, const std::string& extra = "") const {
        return R"({"session_id":")" + session + R"(","cwd":")" + (root / "work").string() + R"(")" +
               extra + "}";
    }

    // The command line of the hook the agent runs for that event.
    std::string hookLine(const std::string& hook) const {
        std::ifstream file(settings);
        const Json written = Json::parse(file);
        return written.at("hooks").at(hook).at(0).at("hooks").at(0).at("command");
    }

    fs::path settings;
};

TEST_F(AgentHooks, TheInstalledLinesRecordASessionAndNeverFail) {
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    EXPECT_NE(hookLine("Stop").find(QUIB_CLI_BINARY), std::string::npos) << hookLine("Stop");

    const std::string payload = R"({"session_id":"e2e","cwd":")" + (root / "work").string() +
                                R"(","prompt":"check the hooks"})";
    EXPECT_EQ(shell(hookLine("UserPromptSubmit"), payload), std::make_pair(0, std::string()));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(shell(hookLine("Stop"), payload), std::make_pair(0, std::string()));
    EXPECT_EQ(shell(hookLine("SessionEnd"), payload), std::make_pair(0, std::string()));

    const auto [listed, text] = binary("agent list --json");
    ASSERT_EQ(listed, 0) << text;
    const Json row = parseJson(text).at(0);
    EXPECT_EQ(row["installed"], true);
    EXPECT_EQ(row["sessions"], 0);
    EXPECT_GE(row["todaySeconds"].get<std::int64_t>(), 2) << text;

    auto db = openDatabase();
    const auto entry = db->writer().queryRow(
        "SELECT COUNT(*) AS n, SUM(endedAt IS NULL) AS running FROM time_entry "
        "WHERE agentSession = 'e2e'");
    EXPECT_EQ(entry->integer("n"), 1);
    EXPECT_EQ(entry->integer("running"), 0);
    db.reset();

    // With the data folder gone every hook still succeeds, silently, and creates nothing.
    fs::remove_all(dataDir);
    for (const char* hook : {"SessionStart", "UserPromptSubmit", "Stop", "SessionEnd"}) {
        EXPECT_EQ(shell(hookLine(hook), payload), std::make_pair(0, std::string())) << hook;
    }
    EXPECT_FALSE(fs::exists(dataDir / "quib.sqlite"));
}

// The wall clock stepped while an agent works (the boot clock untouched) is no sign that the
// agent went away: its session goes on recording in one entry, whether or not it writes a
// transcript, and however far the clock stepped; and the step is none of its time.
TEST_F(AgentHooks, AStepOfTheWallClockNeverEndsALiveSession) {
    if (!quib::testing::fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    struct Step {
        std::int64_t seconds;
        const char* session;
        bool transcript;  // the agent writes one, last just before the step
    };
    for (const Step& step : {Step{10, "ahead-10s", false}, Step{600, "ahead-10min", false},
                             Step{-600, "back-10min", false}, Step{3600, "ahead-1h", false},
                             Step{3600, "ahead-1h-written", true}, Step{7200, "ahead-2h", false},
                             Step{7200, "ahead-2h-written", true}}) {
        SCOPED_TRACE(step.session);
        const fs::path transcript = root / (std::string(step.session) + ".jsonl");
        const std::string written =
            step.transcript ? R"(,"transcript_path":")" + transcript.string() + R"(")" : "";
        const std::string asked = payload(step.session, R"(,"prompt":"keep recording")" + written);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(shell(hookLine("UserPromptSubmit"), asked), std::make_pair(0, std::string()));
        ASSERT_EQ(entriesOf(step.session).size(), 1u);
        const Uuid entry = entriesOf(step.session).front().id;
        const Instant started = entriesOf(step.session).front().startedAt;
        if (step.transcript)
            std::ofstream(transcript) << R"({"type":"assistant"})"
                                      << "\n";

        const Environment moved = clockMoved(step.seconds);
        const Json row = listed(step.session, moved);
        ASSERT_TRUE(row.is_object()) << "the live session is no longer listed";
        EXPECT_EQ(row.at("entryId"), entry.text());
        EXPECT_EQ(row.at("state"), "working");

        // The agent's own hooks under the moved clock: its turn ends and it is prompted again,
        // all in the entry that was running.
        EXPECT_EQ(shell(hookLine("Stop"), payload(step.session, written), moved),
                  std::make_pair(0, std::string()));
        // The boot clock tells that the Stop came after the prompt, also under a clock stepped
        // back to before it.
        EXPECT_EQ(stateOf(step.session, moved), "waiting") << "the Stop ends the turn";
        EXPECT_EQ(shell(hookLine("UserPromptSubmit"), asked, moved),
                  std::make_pair(0, std::string()));
        const std::vector<TimeEntry> entries = entriesOf(step.session);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().id, entry);
        EXPECT_TRUE(entries.front().isRunning());
        EXPECT_EQ(stateOf(step.session, moved), "working");

        // The session's end closes that entry as long after its start as the session really
        // ran (at least a second, so that it outlasts its start second), wherever the wall
        // clock now stands.
        std::this_thread::sleep_until(began + std::chrono::milliseconds(1100));
        EXPECT_EQ(shell(hookLine("SessionEnd"), payload(step.session, written), moved),
                  std::make_pair(0, std::string()));
        const auto ran =
            std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - began);
        const std::vector<TimeEntry> ended = entriesOf(step.session);
        ASSERT_EQ(ended.size(), 1u);
        ASSERT_TRUE(ended.front().endedAt.has_value());
        EXPECT_GE(*ended.front().endedAt, started + std::chrono::seconds(1));
        EXPECT_LE(*ended.front().endedAt, started + ran)
            << "recorded until " << storedInstantText(*ended.front().endedAt);
    }
}

// A step of the wall clock mid-turn, back or ahead, is none of the agent's time and loses none
// of it: the turn's entry lasts as long as the session really ran, and so does its copy on a
// linked project, with or without a transcript. Two hours that the boot clock counts as well
// are time.
TEST_F(AgentHooks, AStepOfTheWallClockMidTurnNeitherLosesNorInventsAgentTime) {
    if (!quib::testing::fakeTimeLibrary())
        GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
    environment["TZ"] = "UTC";
    struct Case {
        std::int64_t step;
        bool linkedWithTranscript;  // works in a folder linked to a project of its own, and
                                    // writes a transcript
        std::string session{};
        fs::path folder{};
        std::chrono::steady_clock::time_point began{};
        Milliseconds ran{};
    };
    std::vector<Case> cases;
    for (const std::int64_t step : {-600, 7200, 28800}) {
        for (const bool linkedWithTranscript : {false, true}) {
            Case c{step, linkedWithTranscript};
            c.session = (linkedWithTranscript ? "linked" : "plain") + std::to_string(step);
            c.folder = linkedWithTranscript ? root / c.session : root / "work";
            cases.push_back(c);
        }
    }
    std::vector<std::string> setUp{"agent install claude", "company add Acme --currency EUR"};
    for (const Case& c : cases) {
        if (!c.linkedWithTranscript) continue;
        fs::create_directories(c.folder);
        setUp.push_back("project add " + c.session + " -c Acme --rate 90");
        setUp.push_back("agent link '" + c.folder.string() + "' -p " + c.session);
    }
    for (const std::string& line : setUp) {
        const auto [status, said] = binary(line);
        ASSERT_EQ(status, 0) << line << "\n" << said;
    }
    const auto payloadOf = [&](const Case& c, const std::string& extra) {
        std::string text =
            R"({"session_id":")" + c.session + R"(","cwd":")" + c.folder.string() + R"(")" + extra;
        if (c.linkedWithTranscript) {
            text += R"(,"transcript_path":")" + (root / (c.session + ".jsonl")).string() + R"(")";
        }
        return text + "}";
    };

    // Each session's prompt on the real clock; the agent works at least a second.
    for (Case& c : cases) {
        c.began = std::chrono::steady_clock::now();
        ASSERT_EQ(
            shell(hookLine("UserPromptSubmit"), payloadOf(c, R"(,"prompt":"fix the parser")")),
            std::make_pair(0, std::string()));
        if (c.linkedWithTranscript) {
            std::ofstream(root / (c.session + ".jsonl")) << R"({"type":"assistant"})"
                                                         << "\n";
        }
    }
    std::this_thread::sleep_until(cases.back().began + std::chrono::milliseconds(1100));
    // The wall clock steps; the turn's Stop and the session's end come on it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.session);
        const Environment moved = clockMoved(c.step);
        EXPECT_EQ(shell(hookLine("Stop"), payloadOf(c, ""), moved),
                  std::make_pair(0, std::string()));
        EXPECT_EQ(shell(hookLine("SessionEnd"), payloadOf(c, ""), moved),
                  std::make_pair(0, std::string()));
        c.ran =
            std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - c.began);
    }

    const auto [listedStatus, listedText] = binary("agent time today --json");
    ASSERT_EQ(listedStatus, 0) << listedText;
    const Json listed = parseJson(listedText);
    const auto [reportStatus, reportText] = binary("report today --json");
    ASSERT_EQ(reportStatus, 0) << reportText;
    const Json report = parseJson(reportText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        std::vector<Json> rows;
        for (const Json& row : listed.at("entries")) {
            if (row.value("session", "") == c.session) rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), 1u) << "the session's time is listed, once";
        const std::int64_t seconds = rows[0].at("seconds");
        EXPECT_GE(seconds, 1);
        EXPECT_LE(seconds, std::chrono::ceil<std::chrono::seconds>(c.ran).count());
        if (!c.linkedWithTranscript) continue;
        EXPECT_EQ(rows[0].at("copiedTo").size(), 1u) << rows[0].dump();
        // The copy bills what was worked, not the step: 90.00 an hour, to the cent.
        std::optional<Json> line;
        for (const Json& company : report.at("companies")) {
            for (const Json& project : company.at("projects")) {
                if (project.at("name") == c.session) line = project;
            }
        }
        ASSERT_TRUE(line.has_value()) << reportText;
        EXPECT_EQ(line->at("seconds"), seconds);
        const std::int64_t minor = line->at("earned").at("amountMinor");
        EXPECT_GE(minor, seconds * 9000 / 3600) << line->dump();
        EXPECT_LE(minor, (seconds * 9000 + 3599) / 3600) << line->dump();
    }

    // Both clocks two hours on, as across a sleep the boot clock counts that nothing cut out,
    // or real work: that is two hours of the agent's.
    const auto at = [&](const char* when) {
        return quib::testing::withFakeTimePassing(environment, std::string("2024-05-01 ") + when);
    };
    const std::string slept = payload("slept", R"(,"prompt":"fix the parser")");
    EXPECT_EQ(shell(hookLine("UserPromptSubmit"), slept, at("09:00:00")),
              std::make_pair(0, std::string()));
    EXPECT_EQ(shell(hookLine("Stop"), payload("slept"), at("11:00:00")),
              std::make_pair(0, std::string()));
    EXPECT_EQ(shell(hookLine("SessionEnd"), payload("slept"), at("11:00:01")),
              std::make_pair(0, std::string()));
    const std::vector<TimeEntry> entries = entriesOf("slept");
    ASSERT_EQ(entries.size(), 1u);
    using namespace std::chrono;
    const Instant nine = toInstant(sys_days{year{2024} / May / 1} + hours(9));
    EXPECT_EQ(entries[0].startedAt, nine);
    EXPECT_EQ(entries[0].endedAt, nine + seconds(7201));
}

// Hooks played in order by one shell, as a script or a wrapper plays them: the Stop ends the
// turn its prompt began, however shortly before the prompt that shell started, and the wait
// that follows is recorded.
TEST_F(AgentHooks, AStopFromTheShellThatSentThePromptEndsItsTurn) {
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    for (const bool pause : {true, false}) {
        const std::string session = pause ? "one-shell" : "at-once";
        SCOPED_TRACE(session);
        const fs::path asked = root / (session + "-prompt");
        const fs::path stopped = root / (session + "-stop");
        std::ofstream(asked) << payload(session, R"(,"prompt":"Fix the login bug")");
        std::ofstream(stopped) << R"({"session_id":")" + session + R"("})";
        const std::string script = "{ " + hookLine("UserPromptSubmit") + "; } < '" +
                                   asked.string() + "'; " + (pause ? "sleep 2; " : "") + "{ " +
                                   hookLine("Stop") + "; } < '" + stopped.string() + "'";
        ASSERT_EQ(shell(script, ""), std::make_pair(0, std::string()));

        EXPECT_EQ(stateOf(session, environment), "waiting");
        std::vector<TimeEntry> entries = entriesOf(session);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries.front().isRunning());
        std::vector<AgentStretch> stretches = AgentStretch::of(entries.front());
        ASSERT_FALSE(stretches.empty());
        EXPECT_EQ(stretches.back().kind, AgentStretch::Kind::waiting);
        EXPECT_FALSE(stretches.back().end.has_value());
        if (!pause) continue;

        // The finished entry keeps the wait from the Stop on.
        ASSERT_EQ(shell(hookLine("SessionEnd"), R"({"session_id":")" + session + R"("})"),
                  std::make_pair(0, std::string()));
        entries = entriesOf(session);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries.front().endedAt.has_value());
        stretches = AgentStretch::of(entries.front());
        ASSERT_FALSE(stretches.empty());
        EXPECT_EQ(stretches.back().kind, AgentStretch::Kind::waiting);
        EXPECT_EQ(stretches.back().end, entries.front().endedAt);
    }
}

// A turn's Stop sent before the next prompt, but run after it (the hook is asynchronous), is
// no end of the turn that began in between: that turn runs on until its own Stop.
TEST_F(AgentHooks, AStopThatRunsAfterTheNextPromptLeavesTheNewTurnWorking) {
    if (!quib::testing::fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps installs it)";
    const auto [installed, said] = binary("agent install claude");
    ASSERT_EQ(installed, 0) << said;
    environment["TZ"] = "UTC";
    // A morning ahead of the real clock: the wall clock is set to it once, before the session
    // starts, and every run below reads it so set while real time passes.
    const Instant today =
        std::chrono::floor<std::chrono::days>(toInstant(std::chrono::system_clock::now()));
    struct Case {
        const char* session;
        bool promptIds;  // the prompts carry a prompt_id; the Stops, as seen in the wild, never
        int day;
    };
    for (const Case& c : {Case{"no-ids", false, 1}, Case{"prompt-ids", true, 2}}) {
        SCOPED_TRACE(c.session);
        const Instant nine = today + std::chrono::days(c.day) + std::chrono::hours(9);
        const Environment morning = clockAt(nine);
        const auto began = std::chrono::steady_clock::now();
        auto prompt = [&](const char* id) {
            return payload(c.session,
                           std::string(R"(,"prompt":"work on it")") +
                               (c.promptIds ? R"(,"prompt_id":")" + std::string(id) + R"(")" : ""));
        };
        ASSERT_EQ(shell(hookLine("UserPromptSubmit"), prompt("p1"), morning).first, 0);
        // The entry outlasts its start second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));

        // The first turn ends and the queued prompt begins the second; the first turn's Stop
        // is launched first but runs only after the prompt has been recorded.
        const HeldHook lateStop =
            launchHeld(hookLine("Stop"), payload(c.session), morning, c.session);
        ASSERT_NE(lateStop.pipe, nullptr);
        ASSERT_EQ(shell(hookLine("UserPromptSubmit"), prompt("p2"), morning).first, 0);
        EXPECT_EQ(letGo(lateStop), std::make_pair(0, std::string()));
        EXPECT_EQ(stateOf(c.session, morning), "working");

        // The second turn's own Stop, then the session ends.
        EXPECT_EQ(shell(hookLine("Stop"), payload(c.session), morning).first, 0);
        EXPECT_EQ(stateOf(c.session, morning), "waiting");
        EXPECT_EQ(shell(hookLine("SessionEnd"), payload(c.session), morning).first, 0);
        const auto ran =
            std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - began);

        const std::vector<TimeEntry> entries = entriesOf(c.session);
        ASSERT_EQ(entries.size(), 1u);
        const TimeEntry& entry = entries.front();
        ASSERT_TRUE(entry.endedAt.has_value());
        // The moved clock is set to a whole second, up to one ahead of the morning.
        EXPECT_GE(entry.startedAt, nine);
        EXPECT_LT(entry.startedAt, nine + std::chrono::seconds(5));
        EXPECT_GE(*entry.endedAt, entry.startedAt + std::chrono::seconds(1));
        EXPECT_LE(*entry.endedAt, nine + std::chrono::seconds(1) + ran)
            << "recorded until " << storedInstantText(*entry.endedAt);
    }
}

}  // namespace
}  // namespace quib::cli
