/*
 * Checks where updates are looked for and whether a build may look at all. UpdateFeed supplies the
 * feed address, the request headers and the hosts whose cookies are concerned. UpdateGate weighs
 * the bundle identifier, the environment, the debug flag and the public key, and answers with
 * either a feed address or one reason for refusal. A released build gets the built-in address,
 * while a test build must bring its own feed and run in a scratch setup.
 */
#include "app/UpdateFeed.hpp"

#include <gtest/gtest.h>

#include "app/UpdateGate.hpp"
#include "support/BuildSettings.hpp"

namespace quib {
namespace {

using Reason = UpdateGate::Reason;
using Decision = UpdateGate::Decision;

// 32 bytes of Base64: 44 characters with one "=".
const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

TEST(UpdateFeedTest, AddressHeadersAndUserAgent) {
    EXPECT_EQ(UpdateFeed::address(),
              "https://" + std::string(BuildSettings::webHost) + "/updates/appcast.xml");
    EXPECT_EQ(UpdateFeed::downloadHost(), BuildSettings::downloadHost);
    EXPECT_EQ(UpdateFeed::userAgent(""), "Quib/");
    EXPECT_EQ(UpdateFeed::userAgent("1.0.0"), "Quib/1.0.0");
    const auto all = UpdateFeed::allHeaders("2.4");
    // The whole map is compared, so a header that is added or dropped fails the test too. The
    // encoding "identity" asks for an uncompressed answer.
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"Accept", "*/*"},
                                                       {"Accept-Language", "*"},
                                                       {"Accept-Encoding", "identity"},
                                                       {"User-Agent", "Quib/2.4"}}));
}

TEST(UpdateFeedTest, CookieHosts) {
    const std::string feed = "https://Example.com/updates/appcast.xml";
    // The list holds the feed's host, the download host and the host of the third address,
    // lowercased and without repeats. The third host equals the second here, so two entries
    // remain.
    EXPECT_EQ(UpdateFeed::cookieHosts(feed, "dl.example.com", "https://dl.example.com/x.xml"),
              (std::vector<std::string>{"example.com", "dl.example.com"}));
    // An address that cannot be parsed adds no entry and does not spoil the other two.
    EXPECT_EQ(UpdateFeed::cookieHosts(feed, "dl.example.com", "not an address"),
              (std::vector<std::string>{"example.com", "dl.example.com"}));
    // Only the bare host counts: the user name and the port 8080 are dropped.
    EXPECT_EQ(UpdateFeed::cookieHosts(feed, "DL.example.com", "http://user@test.local:8080/f"),
              (std::vector<std::string>{"example.com", "dl.example.com", "test.local"}));
    // The build's own hosts: one entry when they are the same host.
    const auto own = UpdateFeed::cookieHosts(UpdateFeed::address());
    // Hosts come back in lower case, so this also requires the build setting to be written that
    // way.
    EXPECT_EQ(own.front(), BuildSettings::webHost);
    EXPECT_EQ(own.size(), BuildSettings::webHost == BuildSettings::downloadHost ? 1u : 2u);
}

TEST(UpdateFeedTest, CookieDomains) {
    EXPECT_TRUE(UpdateFeed::cookie(".example.com", "example.com"));
    EXPECT_TRUE(UpdateFeed::cookie(".example.com", "dl.Example.com"));
    // A leading dot covers the host itself and its subdomains, but the match must begin at a dot.
    // Comparing only the ending would let badexample.com through.
    EXPECT_FALSE(UpdateFeed::cookie(".example.com", "badexample.com"));
    EXPECT_TRUE(UpdateFeed::cookie("Example.com", "example.com"));
    // Without the leading dot the cookie belongs to that one host, and a subdomain does not match.
    EXPECT_FALSE(UpdateFeed::cookie("example.com", "dl.example.com"));
}

TEST(UpdateGateTest, Decisions) {
    const Environment none;
    const Environment dataDir = {{"QUIB_DATA_DIR", ""}};
    const Environment suiteOnly = {{"QUIB_DEFAULTS_SUITE", "/tmp/s.plist"}};
    const Environment feedOnly = {{"QUIB_UPDATE_FEED", "https://test.local/feed.xml"}};
    // A complete scratch setup. The feed has spaces around it and capitals in it: the gate trims
    // it but hands the capitals back unchanged, as the last row expects.
    const Environment scratch = {{"QUIB_UPDATE_FEED", " HTTPS://Test.local/feed.xml\n"},
                                 {"QUIB_DATA_DIR", "/tmp/d"},
                                 {"QUIB_DEFAULTS_SUITE", "/tmp/s.plist"}};
    // Takes the environment by value, so a changed copy is returned and scratch stays intact for
    // the other rows.
    const auto with = [&](Environment base, std::string name, std::string value) {
        base[name] = value;
        return base;
    };
    const std::string app = "com.dravilon.quib";
    const std::string test = "com.dravilon.quib.update-test";
    struct Case {
        const char* name;
        std::optional<std::string> bundle;
        Environment environment;
        bool debug;
        std::optional<std::string> key;
        Decision decision;
    };
    // The key is checked first, so a bad key hides a missing identifier. A test build then needs a
    // usable feed, and after that both the scratch folder and the suite; the debug flag does not
    // stop it. Keys of 31, 32 and 33 bytes all take 44 Base64 characters, so the decoded size has
    // to be checked, not the length of the text. Identifiers are trimmed and compared without
    // regard to case.
    const Case cases[] = {
        {"released", app, none, false, key32, Decision::allowed(UpdateFeed::address())},
        {"key trimmed", app, none, false, "  " + key32 + "\n",
         Decision::allowed(UpdateFeed::address())},
        {"no key", app, none, false, std::nullopt, Decision::refused(Reason::noPublicKey)},
        {"empty key", app, none, false, "", Decision::refused(Reason::noPublicKey)},
        {"31 bytes", app, none, false,
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", Decision::refused(Reason::noPublicKey)},
        {"33 bytes", app, none, false, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g",
         Decision::refused(Reason::noPublicKey)},
        {"stray character", app, none, false,
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdH*8=", Decision::refused(Reason::noPublicKey)},
        {"key before identifier", std::nullopt, none, false, "x",
         Decision::refused(Reason::noPublicKey)},
        {"no identifier", std::nullopt, none, false, key32,
         Decision::refused(Reason::noBundleIdentifier)},
        {"blank identifier", " \n", none, false, key32,
         Decision::refused(Reason::noBundleIdentifier)},
        {"capitals and a space", "COM.DRAVILON.QUIB ", none, false, key32,
         Decision::allowed(UpdateFeed::address())},
        {"scratch folder", app, dataDir, false, key32, Decision::refused(Reason::scratchRun)},
        {"scratch suite", app, suiteOnly, false, key32, Decision::refused(Reason::scratchRun)},
        {"debug", app, none, true, key32, Decision::refused(Reason::debugBuild)},
        {"released ignores the feed", app, feedOnly, false, key32,
         Decision::allowed(UpdateFeed::address())},
        {"test without feed", test, none, false, key32, Decision::refused(Reason::noTestFeed)},
        {"ftp feed", test, with(scratch, "QUIB_UPDATE_FEED", "ftp://test.local/f"), false, key32,
         Decision::refused(Reason::noTestFeed)},
        {"file feed", test, with(scratch, "QUIB_UPDATE_FEED", "file:///tmp/f.xml"), false, key32,
         Decision::refused(Reason::noTestFeed)},
        {"host-less feed", test, with(scratch, "QUIB_UPDATE_FEED", "http:///f.xml"), false, key32,
         Decision::refused(Reason::noTestFeed)},
        {"capital scheme, no folder", test,
         Environment{{"QUIB_UPDATE_FEED", "HTTPS://test.local/f"}, {"QUIB_DEFAULTS_SUITE", "s"}},
         false, key32, Decision::refused(Reason::testBuildOutsideScratch)},
        {"suite of spaces", test, with(scratch, "QUIB_DEFAULTS_SUITE", "   "), false, key32,
         Decision::refused(Reason::testBuildOutsideScratch)},
        {"test build, debug too", test, scratch, true, key32,
         Decision::allowed("HTTPS://Test.local/feed.xml")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateGate::decide(c.bundle, c.environment, c.debug, c.key), c.decision)
            << c.name;
    }
}

TEST(UpdateGateTest, FromTheInformationDictionary) {
    const std::map<std::string, std::any> info = {
        {std::string(UpdateGate::publicKeyInfoName), std::any(key32)}};
    EXPECT_EQ(UpdateGate::decide("com.dravilon.quib", info, {}, false).feed(),
              UpdateFeed::address());
    // A value that is not text counts as a missing key and gives an ordinary refusal, where an
    // unchecked std::any_cast to a string would throw.
    const std::map<std::string, std::any> notText = {
        {std::string(UpdateGate::publicKeyInfoName), std::any(42)}};
    EXPECT_EQ(UpdateGate::decide("com.dravilon.quib", notText, {}, false),
              Decision::refused(Reason::noPublicKey));
    // The sentence is built from the same constant that names the dictionary entry, so the two
    // cannot drift apart.
    EXPECT_EQ(UpdateGate::sentence(Reason::noPublicKey),
              "the bundle has no valid " + std::string(UpdateGate::publicKeyInfoName));
    EXPECT_EQ(UpdateGate::sentence(Reason::scratchRun),
              "QUIB_DATA_DIR or QUIB_DEFAULTS_SUITE is set");
}

}  // namespace
}  // namespace quib
