// The real binary on two data folders sharing one folder, each Mac with its own home, settings
// folder and data folder, when the folder holds litter a shared folder really gets: a name
// that only looks like a batch's under this Mac's key, the temporaries of passes that were
// killed, and damage to this Mac's own files (plain text under its next batch's name, a batch
// cut short, a claim emptied). After the litter and one more pass on each Mac (and one to take the last news), the
// companies both added since stand on both, neither is behind, nothing either had is gone,
// and nothing is left waiting. Only the first Mac's join goes through `run`, whose
// clock can step past the minute a first Mac waits for; it runs an hour behind, so that
// nothing it writes is ahead of the other Mac's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "support/Uuid.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncDamagedFolder : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
              std::chrono::hours{1};
    }

    std::string ok(const Environment& mac, const std::string& arguments) const {
        return quib::testing::runToolOk(mac, arguments, root / "stderr");
    }
    Json okJson(const Environment& mac, const std::string& arguments) const {
        return parseJson(ok(mac, arguments + " --json"));
    }
    std::vector<std::string> companies(const Environment& mac) const {
        std::vector<std::string> names;
        for (const Json& company : okJson(mac, "company list")) {
            names.push_back(company.at("name").get<std::string>());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    void configure(const Environment& mac) const {
        ok(mac, "config set logsync.path folder");
        ok(mac, "config set logsync.folder '" + shared.string() + "'");
        ok(mac, "config set logsync.enabled on");
    }
    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.value("here", false)) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine is here";
        return "";
    }

    // A joins the empty folder as its first Mac with Acme, B joins it, and each sends one
    // more batch: A's folder then holds two batches with their claims.
    void joinBoth() {
        const Environment& macA = macs[0];
        configure(macA);
        environment = macA;
        dataDir = macA.at("QUIB_DATA_DIR");
        CommandTest::ok({"company", "add", "Acme"});
        CommandTest::ok({"logsync", "now"});
        now += std::chrono::seconds{60};
        ASSERT_EQ(CommandTest::ok({"logsync", "now"}).rfind("Joined the folder as its first Mac.", 0),
                  0u);
        configure(macs[1]);
        ok(macs[1], "logsync now");
        ok(macA, "company add Mid");
        ok(macs[1], "company add Bee");
        ok(macA, "logsync now");
        ok(macs[1], "logsync now");
        ok(macA, "logsync now");
        ASSERT_EQ(companies(macA), (std::vector<std::string>{"Acme", "Bee", "Mid"}));
        ASSERT_EQ(companies(macs[1]), companies(macA));
    }

    // A's batch files and claims, by name.
    std::vector<std::string> ownFiles(const std::string& key, bool claims) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(shared / key)) {
            const std::string name = entry.path().filename().string();
            if (claims ? name.ends_with(".claim") : name.ends_with(".quibbatch")) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path shared;
    std::vector<Environment> macs;
};

std::string twoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The name a batch of one seq takes: both seqs padded to 19 digits, then the writer.
std::string batchOfOne(std::int64_t seq, const std::string& key) {
    std::string digits = std::to_string(seq);
    digits.insert(0, 19 - digits.size(), '0');
    return digits + "-" + digits + "-" + key + ".quibbatch";
}

// The seq after the last one this Mac's batches in `keyFolder` hold.
std::int64_t nextSeq(const fs::path& keyFolder) {
    std::int64_t last = 0;
    for (const auto& entry : fs::directory_iterator(keyFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".quibbatch")) last = std::max<std::int64_t>(last, std::stoll(name.substr(20, 19)));
    }
    return last + 1;
}

// The file of `keyFolder` ending in `suffix` whose name sorts last: the newest batch or claim.
fs::path newest(const fs::path& keyFolder, const std::string& suffix) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(keyFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(suffix) && (found.empty() || name > found.filename().string())) {
            found = entry.path();
        }
    }
    return found;
}

void setHoursOld(const fs::path& file, int hours) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours{hours});
}

TEST_F(LogSyncDamagedFolder, LitterAndDamagedOwnFilesStopNeitherMac) {
    using Places = std::function<std::vector<std::string>(const std::string&, const std::string&)>;
    const Places none = [](const std::string&, const std::string&) {
        return std::vector<std::string>{};
    };
    struct Case {
        const char* name;
        // Litters the folder; given the folder, A's and B's keys.
        std::function<void(const fs::path&, const std::string&, const std::string&)> damage;
        // What A's next pass says of it; nothing of skipped files when empty.
        std::string said;
        // Files below the folder that stay, and that go, given A's and B's keys.
        Places staying;
        Places gone;
    };
    const std::string young = ".tmp-" + Uuid::random().text();
    const std::string staleA = ".tmp-" + Uuid::random().text();
    const std::string staleB = ".tmp-" + Uuid::random().text();
    const std::string staleRoot = ".tmp-" + Uuid::random().text();
    const std::vector<Case> cases = {
        {"a name that only looks like a batch's",
         [](const fs::path& folder, const std::string& a, const std::string&) {
             std::ofstream(folder / a / (batchOfOne(6, a) + ".x")) << "scratch\n";
         },
         "Skipped: 1 file; `quib-cli logsync status` names them.",
         [](const std::string& a, const std::string&) {
             return std::vector<std::string>{a + "/" + batchOfOne(6, a) + ".x"};
         },
         none},
        {"temporaries of killed passes, old and young",
         [&](const fs::path& folder, const std::string& a, const std::string& b) {
             for (const fs::path& file : {folder / a / staleA, folder / b / staleB,
                                          folder / staleRoot, folder / b / young}) {
                 std::ofstream(file) << "half";
             }
             setHoursOld(folder / a / staleA, 2);
             setHoursOld(folder / b / staleB, 25);
             setHoursOld(folder / staleRoot, 2);
         },
         "",
         [&](const std::string&, const std::string& b) {
             return std::vector<std::string>{b + "/" + young};
         },
         [&](const std::string& a, const std::string& b) {
             return std::vector<std::string>{a + "/" + staleA, b + "/" + staleB, staleRoot};
         }},
        {"plain text under the name of this Mac's next batch",
         [](const fs::path& folder, const std::string& a, const std::string&) {
             std::ofstream(folder / a / batchOfOne(nextSeq(folder / a), a)) << "not a batch\n";
         },
         "Moved 1 unreadable file of this Mac's aside.", none, none},
        {"an own batch cut to half its bytes",
         [](const fs::path& folder, const std::string& a, const std::string&) {
             const fs::path batch = newest(folder / a, ".quibbatch");
             fs::resize_file(batch, fs::file_size(batch) / 2);
         },
         "Moved 1 unreadable file of this Mac's aside.", none, none},
        // Emptied where it stands, as a disk would: the folder's listing looks unchanged, yet
        // the next pass finds its own claim changed and gives it back.
        {"an own claim emptied",
         [](const fs::path& folder, const std::string& a, const std::string&) {
             fs::resize_file(newest(folder / a, ".claim"), 0);
         },
         "Moved 1 unreadable file of this Mac's aside.", none, none},
    };
    const fs::path base = root;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Two new Macs on a new folder for each case.
        const fs::path place = base / ("case" + twoDigits(int(i)));
        shared = place / "shared";
        fs::create_directories(shared);
        macs.clear();
        for (const std::string name : {"A", "B"}) {
            const fs::path home = place / ("mac" + name);
            macs.push_back({{"HOME", (home / "home").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"QUIB_DATA_DIR", (home / "data").string()}});
        }
        joinBoth();
        if (HasFatalFailure()) return;
        const Environment& macA = macs[0];
        const Environment& macB = macs[1];
        const std::string a = keyOf(macA);
        const std::string b = keyOf(macB);
        ASSERT_EQ(ownFiles(a, true).size(), 2u);
        const std::vector<std::string> batchesBefore = ownFiles(a, false);
        std::vector<std::uintmax_t> sizesBefore;
        for (const std::string& name : batchesBefore) {
            sizesBefore.push_back(fs::file_size(shared / a / name));
        }

        c.damage(shared, a, b);
        ok(macA, "company add AfterA");
        ok(macB, "company add AfterB");
        const std::string mended = ok(macA, "logsync now");
        EXPECT_EQ(mended.find("not downloaded yet"), std::string::npos) << mended;
        EXPECT_EQ(mended.find("differs from what it sent"), std::string::npos) << mended;
        EXPECT_EQ(mended.find("nothing was sent"), std::string::npos) << mended;
        if (!c.said.empty()) {
            EXPECT_NE(mended.find(c.said), std::string::npos) << mended;
        } else {
            EXPECT_EQ(mended.find("Skipped"), std::string::npos) << mended;
            EXPECT_EQ(mended.find("aside"), std::string::npos) << mended;
        }
        ok(macB, "logsync now");
        ok(macA, "logsync now");
        ok(macB, "logsync now");

        const std::vector<std::string> all{"Acme", "AfterA", "AfterB", "Bee", "Mid"};
        EXPECT_EQ(companies(macA), all);
        EXPECT_EQ(companies(macB), all);
        for (const Environment& mac : macs) {
            const Json status = okJson(mac, "logsync status");
            EXPECT_EQ(status["behind"], Json::array());
            EXPECT_EQ(status["unverified"], Json::array());
            EXPECT_EQ(status["toSend"], 0);
            EXPECT_EQ(status["lastError"], nullptr);
        }
        // Every batch A had stands again whole, and none of its claims is missing.
        for (std::size_t n = 0; n < batchesBefore.size(); ++n) {
            const fs::path batch = shared / a / batchesBefore[n];
            ASSERT_TRUE(fs::exists(batch)) << batchesBefore[n];
            EXPECT_EQ(fs::file_size(batch), sizesBefore[n]) << batchesBefore[n];
        }
        // Its two claims and one for what it sent since, none of them empty.
        EXPECT_EQ(ownFiles(a, true).size(), 3u);
        EXPECT_EQ(ownFiles(a, true).size(), ownFiles(a, false).size());
        for (const std::string& claim : ownFiles(a, true)) {
            EXPECT_GT(fs::file_size(shared / a / claim), 0u) << claim;
        }
        for (const std::string& kept : c.staying(a, b)) {
            EXPECT_TRUE(fs::exists(shared / kept)) << kept;
        }
        for (const std::string& went : c.gone(a, b)) {
            EXPECT_FALSE(fs::exists(shared / went)) << went;
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing
