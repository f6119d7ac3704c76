/*
 * Exercises the preferences store through its public handles, both the in-memory kind and the kind
 * backed by a plist file. File tests build their path inside a TempFolder and mostly write through
 * one handle and read through another, so the values compared have passed through the disk. One
 * table of stored values and expected readings serves two tests by way of a shared checker. The
 * later tests turn to damaged, locked, vanishing and concurrently written files. Where a case
 * needs a second process or a switch that lasts for the whole process, it runs in a child and
 * reports through the exit status.
 */
#include "settings/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "TempFolder.hpp"
#include "platform/PlistFile.hpp"

namespace quib {
namespace {

using testing::TempFolder;

// The readings expected for one stored value. An empty field means that reader must report
// absence, so a row ending in {} expects all four to find nothing.
struct Read {
    std::optional<std::string> string;
    std::optional<std::int64_t> integer;
    std::optional<double> real;
    std::optional<bool> boolean;
};

struct StrictCase {
    const char* name;
    PlistValue stored;
    Read expected;
};

const StrictCase strictCases[] = {
    {"integer 1", PlistValue::integer(1), {std::nullopt, 1, 1.0, std::nullopt}},
    {"string true", PlistValue::string("true"), {"true", std::nullopt, std::nullopt, std::nullopt}},
    {"string YES", PlistValue::string("YES"), {"YES", std::nullopt, std::nullopt, std::nullopt}},
    {"string 42", PlistValue::string("42"), {"42", std::nullopt, std::nullopt, std::nullopt}},
    {"boolean true", PlistValue::boolean(true), {std::nullopt, std::nullopt, std::nullopt, true}},
    {"boolean false",
     PlistValue::boolean(false),
     {std::nullopt, std::nullopt, std::nullopt, false}},
    {"real 5.0", PlistValue::real(5.0), {std::nullopt, std::nullopt, 5.0, std::nullopt}},
    {"integer 5", PlistValue::integer(5), {std::nullopt, 5, 5.0, std::nullopt}},
    {"integer min",
     PlistValue::integer(std::numeric_limits<std::int64_t>::min()),
     {std::nullopt, std::numeric_limits<std::int64_t>::min(),
      static_cast<double>(std::numeric_limits<std::int64_t>::min()), std::nullopt}},
    {"date", PlistValue::date(Instant(Milliseconds(0))), {}},
    {"array", PlistValue::array({PlistValue::integer(1)}), {}},
    {"data", PlistValue::data({1, 2}), {}},
};

void expectReads(const UserDefaults& store, const StrictCase& c) {
    // The rows share the checks below, so without the trace a failure would not tell which row it
    // came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.storedString("key"), c.expected.string);
    EXPECT_EQ(store.storedInt("key"), c.expected.integer);
    EXPECT_EQ(store.storedDouble("key"), c.expected.real);
    EXPECT_EQ(store.storedBool("key"), c.expected.boolean);
    // The static helper takes the optional that object() returns and has to agree with storedBool,
    // including on absence.
    EXPECT_EQ(UserDefaults::strictBool(store.object("key")), c.expected.boolean);
}

TEST(UserDefaultsTest, TypedReadsNeverConvertBetweenKinds) {
    for (const auto& c : strictCases) {
        // Each row gets a store of its own, so a value left by the row before cannot satisfy a
        // read.
        auto memory = UserDefaults::inMemory();
        memory.set("key", c.stored);
        expectReads(memory, c);
    }
}

TEST(UserDefaultsTest, TypedReadsKeepKindsThroughTheFile) {
    TempFolder folder;
    for (const auto& c : strictCases) {
        auto path = folder / "prefs.plist";
        // The writing handle is gone by the end of this statement, so the value must already be on
        // disk. The rows reuse one file, so from the second on a value is also replaced by one of
        // another kind.
        UserDefaults::file(path).set("key", c.stored);
        // A fresh handle reads what is on disk, not a cache.
        expectReads(UserDefaults::file(path), c);
    }
}

TEST(UserDefaultsTest, MissingKeyReadsAbsentEverywhere) {
    auto store = UserDefaults::inMemory();
    EXPECT_FALSE(store.object("none"));
    EXPECT_FALSE(store.storedString("none"));
    EXPECT_FALSE(store.storedInt("none"));
    EXPECT_FALSE(store.storedDouble("none"));
    EXPECT_FALSE(store.storedBool("none"));
    // An absent value passed straight in stays absent and does not turn into false.
    EXPECT_FALSE(UserDefaults::strictBool(std::nullopt));
}

TEST(UserDefaultsTest, TypedSettersWriteTheirKind) {
    TempFolder folder;
    auto store = UserDefaults::file(folder / "prefs.plist");
    store.setBool("b", true);
    store.setInt("i", 60);
    // A whole number is chosen on purpose: 300.0 has to come back as a real, not shrink to the
    // integer 300 on its way through the file.
    store.setDouble("d", 300.0);
    store.setString("s", " x ");
    // This instant is a whole number of seconds, 1700000000, so the check says nothing about
    // fractions of a second.
    store.setDate("t", Instant(Milliseconds(1700000000000)));
    store.setArray("a", {PlistValue::string("one")});
    store.setDictionary("m", {{"k", PlistValue::integer(1)}});
    store.setData("x", {9});
    auto fresh = UserDefaults::file(folder / "prefs.plist");
    EXPECT_EQ(fresh.object("b"), PlistValue::boolean(true));
    EXPECT_EQ(fresh.object("i"), PlistValue::integer(60));
    EXPECT_EQ(fresh.object("d"), PlistValue::real(300.0));
    EXPECT_EQ(fresh.object("s"), PlistValue::string(" x "));
    EXPECT_EQ(fresh.storedDate("t"), Instant(Milliseconds(1700000000000)));
    EXPECT_EQ(fresh.storedArray("a")->size(), 1u);
    EXPECT_EQ(fresh.storedDictionary("m")->at("k"), PlistValue::integer(1));
    EXPECT_EQ(fresh.storedData("x"), PlistValue::Data{9});
    // The removal goes through the second handle and is looked for through the first, which must
    // drop a key it wrote itself and keep the others.
    fresh.remove("i");
    EXPECT_FALSE(store.contains("i"));
    EXPECT_TRUE(store.contains("b"));
}

TEST(UserDefaultsTest, AStoreSeesWhatAnotherHandleWrote) {
    TempFolder folder;
    auto app = UserDefaults::file(folder / "prefs.plist");
    auto tool = UserDefaults::file(folder / "prefs.plist");
    app.setBool("billingEnabled", true);
    // This read makes sure app has the value true in hand before the other handle changes it, so
    // the later reads show that app notices the change.
    EXPECT_EQ(app.storedBool("billingEnabled"), true);
    tool.setBool("billingEnabled", false);
    tool.setInt("weekStart", 3);
    EXPECT_EQ(app.storedBool("billingEnabled"), false);
    EXPECT_EQ(app.storedInt("weekStart"), 3);
    // Copies share one store.
    UserDefaults copy = app;
    // Equality means sharing one store, not holding equal contents: app and tool see the same
    // values from the same file and still differ.
    EXPECT_TRUE(copy == app);
    EXPECT_FALSE(copy == tool);
}

// A run that only reads its preferences still clears what a writer killed before its rename
// left beside the file.
TEST(UserDefaultsTest, AStoresFirstReadClearsAKilledWritersTemporaryFile) {
    TempFolder folder;
    // The valid file is written before the leftover is planted, so this writer cannot be the one
    // that clears it.
    UserDefaults::file(folder / "prefs.plist").setInt("weekStart", 3);
    const auto abandoned = folder / ".prefs.plist.tmp-0123456789abcdef";
    TempFolder::write(abandoned, "<?xml half");
    ASSERT_TRUE(std::filesystem::exists(abandoned));
    // A read is all that this new handle does, so the cleanup checked next can only come from
    // reading.
    EXPECT_EQ(UserDefaults::file(folder / "prefs.plist").storedInt("weekStart"), 3);
    EXPECT_FALSE(std::filesystem::exists(abandoned));
}

TEST(UserDefaultsTest, DamagedFileReadsEmptyIsReportedAndIsNotOverwritten) {
    TempFolder folder;
    auto path = folder / "prefs.plist";
    // The temporary stream closes at the end of the statement, which puts the text on disk before
    // the store looks at the file.
    std::ofstream(path) << "not a plist";
    auto store = UserDefaults::file(path);
    // Reading a damaged file gives absence rather than an exception. The damage is told
    // separately, and only a write throws.
    EXPECT_FALSE(store.storedBool("billingEnabled"));
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    ASSERT_TRUE(store.damage().has_value());
    EXPECT_NE(store.damage()->find(path.string()), std::string::npos);
    try {
        store.setBool("billingEnabled", false);
        FAIL() << "a damaged file was written";
    } catch (const DefaultsStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos);
    }
    std::ifstream in(path);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, "not a plist");
    // Once the file is mended, the store reads it again.
    std::filesystem::remove(path);
    // The handle is the one that met the damage, so this shows that the refusal is not permanent:
    // with the bad file gone the write succeeds and the report is cleared.
    store.setInt("weekStart", 4);
    EXPECT_EQ(store.storedInt("weekStart"), 4);
    EXPECT_FALSE(store.damage());
}

TEST(UserDefaultsTest, RefusedWritesChangeNothingInMemoryOrOnDisk) {
    TempFolder folder;
    // The list hands out copies of the handles, which still reach the same store, and both kinds
    // go through the same steps.
    for (auto store : {UserDefaults::inMemory(), UserDefaults::file(folder / "p.plist")}) {
        store.setString("kept", "yes");
        // The length 3 is needed: built from the literal alone, the string would end at the zero
        // byte and be a plain "a", which holds nothing to refuse.
        EXPECT_THROW(store.setString("bad", std::string("a\0b", 3)), DefaultsStoreError);
        // The callback changes the dictionary and then throws. The change must be dropped and the
        // callback's own exception must come through unwrapped.
        EXPECT_THROW(store.update([](PlistValue::Dictionary& d) {
            d["half"] = PlistValue::integer(1);
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        auto all = store.dictionaryRepresentation();
        // A count of one rules out both "bad" and "half", whichever refused write might have left
        // something behind.
        EXPECT_EQ(all.size(), 1u);
        EXPECT_EQ(all.count("kept"), 1u);
    }
}

TEST(UserDefaultsTest, UnwritableFolderGivesASentenceAndKeepsTheCache) {
    // Permission bits do not stop root, so the write below would succeed and the test would prove
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    TempFolder folder;
    auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    auto store = UserDefaults::file(locked / "prefs.plist");
    // Read and execute without write let the owner list and enter the folder but create nothing in
    // it.
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    try {
        store.setBool("x", true);
        // A non-fatal failure lets the test go on to restore the permissions; a fatal one would
        // return here and leave the folder locked.
        ADD_FAILURE() << "the write succeeded";
    } catch (const DefaultsStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot"), std::string::npos);
    }
    // Write permission comes back before the temporary folder is removed, since entries of a
    // locked folder cannot be deleted.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // The refused value must not linger in memory, where it would look saved although no file
    // holds it.
    EXPECT_FALSE(store.contains("x"));
}

TEST(UserDefaultsTest, TwoProcessesWritingTheSameStoreLoseNothing) {
    TempFolder folder;
    auto store = UserDefaults::file(folder / "prefs.plist");
    store.setString("before", "kept");
    constexpr int perProcess = 25;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The handle made before the fork, as a tool and an app would each hold one.
            int failures = 0;
            // The keys run from child0.0 to child1.24 and no two writes share one, so a missing
            // key can only mean that one process overwrote the other's work.
            for (int i = 0; i < perProcess; ++i) {
                try {
                    store.setInt("child" + std::to_string(child) + "." + std::to_string(i), i);
                } catch (...) {
                    // Failures are counted because an exception leaving this block would carry the
                    // child on into the rest of the test program.
                    ++failures;
                }
            }
            // Ending with _exit skips destructors and exit handlers. Otherwise the child's copy of
            // the temporary folder would delete the directory that the parent and the other child
            // still use.
            _exit(failures == 0 ? 0 : 1);
        }
        children[child] = pid;
    }
    // Both children must have ended before the parent counts the keys.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto all = store.dictionaryRepresentation();
    // One key from before the fork and 25 from each child make 51.
    EXPECT_EQ(all.size(), 1u + 2u * perProcess);
    EXPECT_EQ(store.storedString("before"), "kept");
    EXPECT_EQ(store.storedInt("child0.24"), 24);
    EXPECT_EQ(store.storedInt("child1.0"), 0);
}

TEST(UserDefaultsTest, AStoreOverAMissingFileSeesItAppearAndGoAway) {
    TempFolder folder;
    const auto path = folder / "prefs.plist";
    auto reader = UserDefaults::file(path);
    EXPECT_FALSE(reader.contains("weekStart"));
    // The second question comes when the absence is already known, and that must not keep the
    // store from noticing the file written next.
    EXPECT_FALSE(reader.contains("weekStart"));
    UserDefaults::file(path).setInt("weekStart", 2);
    EXPECT_EQ(reader.storedInt("weekStart"), 2);
    std::filesystem::remove(path);
    EXPECT_FALSE(reader.contains("weekStart"));
    // A file that went away counts as an empty store, not as damage.
    EXPECT_FALSE(reader.damage());
}

// The switch holds for the rest of a process, so it is tried in a process of its own.
TEST(UserDefaultsTest, AShortProcessReadsTheFileOnceForEveryStore) {
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, so the switch starts unset and the folder and file above the exit check are made
    // again for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const auto path = folder / "prefs.plist";
    UserDefaults::file(path).setInt("weekStart", 2);
    EXPECT_EXIT(
        {
            UserDefaults::readOncePerProcess();
            std::string problem;
            auto first = UserDefaults::file(path);
            if (first.storedInt("weekStart") != 2) problem += "the file was not read; ";
            // Another process changes the file after the read.
            PlistFile(path).update([](PlistValue::Dictionary& values) {
                // PlistFile goes to the disk without passing through a UserDefaults handle, so the
                // stores of this process are not told that 2 became 5.
                values.insert_or_assign("weekStart", PlistValue::integer(5));
            });
            auto later = UserDefaults::file(folder.path() / "." / "prefs.plist");
            if (!(later == first)) problem += "a later store read the file again; ";
            if (later.storedInt("weekStart") != 2) problem += "the file was read again; ";
            // A write still merges with the file and is seen by every store.
            later.setInt("dayStart", 6);
            if (first.storedInt("dayStart") != 6 || first.storedInt("weekStart") != 5) {
                // The write takes in the file's current contents before adding its key, so first
                // moves from the 2 it had held to the 5 on disk and gains dayStart as well.
                problem += "the write was not merged or not seen; ";
            }
            std::fputs(problem.empty() ? "ok\n" : (problem + "\n").c_str(), stderr);
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^ok\n$");
    // The switch stayed in that process: here every store keeps a state of its own.
    EXPECT_FALSE(UserDefaults::file(path) == UserDefaults::file(path));
}

TEST(UserDefaultsTest, TheLenientIntegerReading) {
    UserDefaults store = UserDefaults::inMemory();
    struct Case {
        PlistValue value;
        std::int64_t reading;
    };
    // Reals are cut toward zero, so 3.9 gives 3 and -3.9 gives -3, and 1e300, far beyond 64 bits,
    // gives 0. Strings may have blanks around them and a sign, but the whole rest must be a
    // number: "4x" gives 0, not 4.
    const Case cases[] = {
        {PlistValue::integer(-7), -7},
        {PlistValue::real(3.9), 3},
        {PlistValue::real(-3.9), -3},
        {PlistValue::real(1e300), 0},
        {PlistValue::boolean(true), 1},
        {PlistValue::string(" 17\t"), 17},
        {PlistValue::string("-4"), -4},
        {PlistValue::string("+4"), 4},
        {PlistValue::string("4x"), 0},
        {PlistValue::string(""), 0},
        {PlistValue::date(fromUnixSeconds(5)), 0},
    };
    for (const Case& c : cases) {
        store.set("n", c.value);
        EXPECT_EQ(store.integerReading("n"), c.reading);
    }
    // Absence reads as 0 too, so a caller cannot tell it from a stored 0 or an unreadable value by
    // this method.
    EXPECT_EQ(store.integerReading("missing"), 0);
}

}  // namespace
}  // namespace quib
