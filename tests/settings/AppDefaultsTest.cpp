/*
 * Checks how QUIB_DEFAULTS_SUITE selects the preferences store: unset gives the app's own domain,
 * a domain name gives a file in the config folder, a path gives a file at that path, and a blank
 * value or a folder is refused. Environments are passed in as maps whose HOME and XDG entries
 * point into a temporary folder, so stores resolved through them land there. Further cases cover
 * the one-time copy from the legacy domain, the throwaway stores, and the checks that tie window
 * state and a data folder to the active suite.
 */
#include "settings/AppDefaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::string noPreferences =
    "$QUIB_DEFAULTS_SUITE names no preferences; give a domain, or the path of a .plist file.";

class AppDefaultsTest : public ::testing::Test {
protected:
    // The config and data folders are named in the environment but not created, so a test can tell
    // whether some call made them.
    void SetUp() override {
        fs::create_directories(folder / "home");
        // The mode is set in a separate step because create_directories uses default permissions,
        // while the XDG rules want a runtime folder that its owner alone can enter.
        fs::create_directories(folder / "run");
        ::chmod((folder / "run").c_str(), 0700);
        environment = {{"HOME", (folder / "home").string()},
                       {"XDG_CONFIG_HOME", (folder / "config").string()},
                       {"XDG_DATA_HOME", (folder / "data").string()},
                       {"XDG_RUNTIME_DIR", (folder / "run").string()}};
    }

    // Works on a copy, so the fixture's own environment keeps standing for the case where no suite
    // is set.
    Environment with(std::string suite) const {
        Environment changed = environment;
        changed["QUIB_DEFAULTS_SUITE"] = std::move(suite);
        return changed;
    }

    // Turns the exception into its text so that accepted and refused values fit in one table. An
    // empty result means that suite returned without throwing.
    std::string refusal(const Environment& env) const {
        try {
            AppDefaults::suite(env);
        } catch (const AppDefaults::SuiteRefusal& refused) {
            return refused.message;
        }
        return "";
    }

    TempFolder folder;
    Environment environment;
};

TEST_F(AppDefaultsTest, SuiteNamesAndRefusals) {
    struct Case {
        std::string value;
        std::string refusal;
    };
    std::string home = (folder / "home").string();
    // A blank value is refused, unlike an unset variable, which gives no suite at all. Both ~ and
    // ~/ lead to HOME, which exists as a folder, and the message quotes the value as it was typed
    // rather than the expanded path.
    const Case cases[] = {
        {"", noPreferences},
        {"   ", noPreferences},
        {"\n\t ", noPreferences},
        {"~", "$QUIB_DEFAULTS_SUITE ~ is a folder; give a domain, or the path of a .plist file."},
        {home, "$QUIB_DEFAULTS_SUITE " + home +
                   " is a folder; give a domain, or the path of a .plist file."},
        {"~/", "$QUIB_DEFAULTS_SUITE ~/ is a folder; give a domain, or the path of a .plist file."},
        {"com.example.other", ""},
        {" com.example.other ", ""},
        {"/tmp/quib-prefs-that-do-not-exist", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        auto env = with(c.value);
        EXPECT_EQ(refusal(env), c.refusal);
        if (c.refusal.empty()) {
            // An accepted value comes back exactly as set: " com.example.other " keeps its spaces
            // here, so code that needs the bare name has to trim it.
            EXPECT_EQ(AppDefaults::suite(env), c.value);
        }
    }
    EXPECT_EQ(AppDefaults::suite(environment), std::nullopt);
    EXPECT_TRUE(AppDefaults::SuiteRefusal("a") == AppDefaults::SuiteRefusal("a"));
    EXPECT_STREQ(AppDefaults::SuiteRefusal("why").what(), "why");
}

TEST_F(AppDefaultsTest, SuiteFileOnlyForPaths) {
    std::string home = (folder / "home").string();
    struct Case {
        std::string value;
        std::optional<fs::path> file;
    };
    // Unlike suite, this lookup trims the value, expands the tilde and completes the suffix: "
    // /tmp/prefs  " becomes /tmp/prefs.plist, while a path already ending in .plist gets no second
    // suffix. A domain or a blank value gives no file here.
    const Case cases[] = {
        {"/tmp/prefs", fs::path("/tmp/prefs.plist")},
        {"/tmp/prefs.plist", fs::path("/tmp/prefs.plist")},
        {"  /tmp/prefs  ", fs::path("/tmp/prefs.plist")},
        {"~/prefs", fs::path(home + "/prefs.plist")},
        {"com.example.other", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AppDefaults::suiteFile(with(c.value)), c.file);
    }
    EXPECT_EQ(AppDefaults::suiteFile(environment), std::nullopt);
}

TEST_F(AppDefaultsTest, ToolStoreIsTheAppDomainUnderTheConfigFolder) {
    auto store = AppDefaults::sharedStore(environment);
    // Nothing has created the config folder before this test, so the existence check after the
    // write also proves that its folders were made on the way.
    EXPECT_EQ(store.filePath(), folder / "config" / "quib" / "com.dravilon.quib.plist");
    store.setBool("billingEnabled", false);
    EXPECT_TRUE(fs::exists(folder / "config" / "quib" / "com.dravilon.quib.plist"));
    // Without XDG_CONFIG_HOME the folder is ~/.config/quib.
    Environment bare = environment;
    bare.erase("XDG_CONFIG_HOME");
    EXPECT_EQ(AppDefaults::sharedStore(bare).filePath(),
              folder / "home" / ".config" / "quib" / "com.dravilon.quib.plist");
}

TEST_F(AppDefaultsTest, NamedSuitesOpenTheirOwnFiles) {
    auto domain = AppDefaults::sharedStore(with("com.example.other"));
    EXPECT_EQ(domain.filePath(), folder / "config" / "quib" / "com.example.other.plist");
    // The path is given without a suffix and the store adds it, following the same rule as
    // suiteFile; the comparison further down depends on both agreeing.
    auto path = AppDefaults::sharedStore(with((folder / "suite").string()));
    EXPECT_EQ(path.filePath(), folder / "suite.plist");
    // The update service is handed the same file the store writes.
    EXPECT_EQ(AppDefaults::suiteFile(with((folder / "suite").string())), path.filePath());
    // A domain that is no plain file name gives no store of its own: the app's domain.
    EXPECT_EQ(AppDefaults::sharedStore(with("a/b")).filePath(),
              folder / "config" / "quib" / "com.dravilon.quib.plist");
}

TEST_F(AppDefaultsTest, RefusedSuiteUsesAPrivateThrowawayStore) {
    auto store = AppDefaults::sharedStore(with("   "));
    ASSERT_TRUE(store.filePath().has_value());
    EXPECT_EQ(store.filePath()->filename(),
              "quib-refused-defaults-" + std::to_string(::getpid()) + ".plist");
    struct stat status {};
    // lstat looks at the entry itself and does not follow links, so a symbolic link to a folder
    // would fail the S_ISDIR check below.
    ASSERT_EQ(::lstat(store.filePath()->parent_path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // 0077 selects the permission bits of group and others: 0700 & 0077 is 0, whereas 0755 & 0077
    // would leave 0055.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    store.setBool("x", true);
    // The real preferences stay untouched.
    EXPECT_FALSE(fs::exists(folder / "config" / "quib" / "com.dravilon.quib.plist"));
    // One refused-suite store per process.
    EXPECT_EQ(AppDefaults::sharedStore(with("~")).filePath(), store.filePath());
}

TEST_F(AppDefaultsTest, LegacyDomainIsCopiedOnceAndLeftInPlace) {
    auto legacy = *AppDefaults::openSuite(AppDefaults::legacyDomain, environment);
    legacy.setInt("weekStart", 3);
    legacy.setString("theme", "mint");
    EXPECT_TRUE(AppDefaults::migrateLegacyDomain(AppDefaults::legacyDomain, AppDefaults::appDomain,
                                                 environment));
    auto app = *AppDefaults::openSuite(AppDefaults::appDomain, environment);
    EXPECT_EQ(app.storedInt("weekStart"), 3);
    EXPECT_EQ(app.storedString("theme"), "mint");
    EXPECT_EQ(legacy.dictionaryRepresentation().size(), 2u);
    // A target holding any key is never written again.
    app.remove("theme");
    legacy.setString("extra", "x");
    // The two edits above make a second copy visible: theme would come back or extra would appear.
    // The target still holds weekStart, and that one key is enough to block the copy.
    EXPECT_FALSE(AppDefaults::migrateLegacyDomain(AppDefaults::legacyDomain, AppDefaults::appDomain,
                                                  environment));
    EXPECT_FALSE(app.contains("extra"));
    EXPECT_FALSE(app.contains("theme"));
}

TEST_F(AppDefaultsTest, ToolStoreRunsTheCopyWhenItTakesTheAppDomain) {
    AppDefaults::openSuite(AppDefaults::legacyDomain, environment)
        ->setBool("billingEnabled", false);
    // The named suite is opened first and must see nothing of the legacy value. The call after it
    // takes the app's domain and finds the value already copied, without an explicit call to
    // migrateLegacyDomain.
    EXPECT_EQ(AppDefaults::sharedStore(with("com.example.other")).storedBool("billingEnabled"),
              std::nullopt);
    EXPECT_EQ(AppDefaults::sharedStore(environment).storedBool("billingEnabled"), false);
}

TEST_F(AppDefaultsTest, NothingToCopyCopiesNothing) {
    EXPECT_FALSE(AppDefaults::migrateLegacyDomain(AppDefaults::legacyDomain, AppDefaults::appDomain,
                                                  environment));
    // With no legacy data, not even an empty target file may be left behind.
    EXPECT_FALSE(fs::exists(folder / "config" / "quib" / "com.dravilon.quib.plist"));
}

TEST_F(AppDefaultsTest, AppStoreInATestHostIsAFreshThrowawayStore) {
    // With true as the second argument, two calls in one process give two different files, in
    // contrast to the refused-suite store, which is shared by the whole process.
    auto first = AppDefaults::buildAppStore(environment, true);
    auto second = AppDefaults::buildAppStore(environment, true);
    // Both paths are optional, so they are checked before the dereference below.
    ASSERT_TRUE(first.filePath() && second.filePath());
    EXPECT_NE(first.filePath(), second.filePath());
    EXPECT_TRUE(first.filePath()->filename().string().starts_with(
        "quib-test-defaults-" + std::to_string(::getpid()) + "-"));
    // A named suite wins over the test store.
    EXPECT_EQ(AppDefaults::buildAppStore(with("com.example.other"), true).filePath(),
              folder / "config" / "quib" / "com.example.other.plist");
    auto replacement = UserDefaults::inMemory();
    // A store set by hand takes precedence: store hands back this replacement instead of one
    // chosen from the environment.
    AppDefaults::setStore(replacement);
    EXPECT_TRUE(AppDefaults::store(environment) == replacement);
}

TEST_F(AppDefaultsTest, KeepsWindowStateOnlyWithTheAppDomain) {
    EXPECT_TRUE(AppDefaults::keepsWindowState(environment));
    EXPECT_TRUE(AppDefaults::keepsWindowState(with("com.dravilon.quib")));
    EXPECT_FALSE(AppDefaults::keepsWindowState(with("com.example.other")));
    // The name is compared without trimming, so one leading space makes even the app's own domain
    // count as another suite.
    EXPECT_FALSE(AppDefaults::keepsWindowState(with(" com.dravilon.quib")));
    EXPECT_FALSE(AppDefaults::keepsWindowState(with("  ")));
}

TEST_F(AppDefaultsTest, HoldsStateComparesTheFolderWithTheExpectedOne) {
    // data is a real folder, link leads to it, and standard is the default data folder, which is
    // quib below XDG_DATA_HOME.
    fs::path data = folder / "home" / "Data";
    fs::create_directories(data);
    fs::create_directory_symlink(data, folder / "link");
    fs::path standard = folder / "data" / "quib";
    fs::create_directories(standard);

    // With no folder given there is nothing to compare, and the answer is yes.
    EXPECT_TRUE(AppDefaults::holdsState(std::nullopt, environment));
    // Another suite without a data folder: every folder.
    EXPECT_TRUE(AppDefaults::holdsState(folder / "anything", with("com.example.other")));
    EXPECT_TRUE(AppDefaults::holdsState(folder / "anything", with("")));
    // Another suite with a data folder given by tilde, the folder given through a link.
    auto other = with("com.example.other");
    other["QUIB_DATA_DIR"] = "~/Data";
    EXPECT_TRUE(AppDefaults::holdsState(folder / "link", other));
    // Appending an empty part adds a trailing separator, so a plain text comparison of the two
    // paths would fail here.
    EXPECT_TRUE(AppDefaults::holdsState(data / "", other));
    EXPECT_FALSE(AppDefaults::holdsState(standard, other));
    // The app's domain compares with the default data folder, not QUIB_DATA_DIR.
    auto own = with("com.dravilon.quib");
    own["QUIB_DATA_DIR"] = data.string();
    EXPECT_FALSE(AppDefaults::holdsState(data, own));
    EXPECT_TRUE(AppDefaults::holdsState(standard, own));
    // An unset suite follows the same rule as the app's domain, and the "." in the path must not
    // count as a difference.
    EXPECT_TRUE(AppDefaults::holdsState(folder / "data" / "." / "quib", environment));
}

}  // namespace
}  // namespace quib
