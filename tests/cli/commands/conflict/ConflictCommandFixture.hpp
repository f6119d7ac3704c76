#pragma once
// Two data folders whose Macs changed the same records apart and swapped their logs: the
// questions of every shape the merge stores, in this folder (Mac B's) and in Mac A's.
#include <memory>
#include <string>

#include "cli/CommandFixture.hpp"
#include "services/ConflictService.hpp"
#include "services/PickWorld.hpp"

namespace quib::cli::testing {

class ConflictCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        macA = environment;
        macA["QUIB_DATA_DIR"] = (root / "dataA").string();
        macB = environment;
        now = quib::testing::worldTime("2025-03-08 12:00:00.000");
    }

    // Builds the questions in both folders; the folders are let go of afterwards.
    void makeQuestions() {
        const std::shared_ptr<AppDatabase> first = writableAt(macA);
        const std::shared_ptr<AppDatabase> second = writable();
        world = std::make_unique<quib::testing::PickWorld>(first, second);
        world->a.app.reset();
        world->b.app.reset();
    }

    std::shared_ptr<AppDatabase> writableAt(const Environment& mac) {
        const Environment here = environment;
        const std::filesystem::path folder = dataDir;
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
        std::shared_ptr<AppDatabase> opened = writable();
        environment = here;
        dataDir = folder;
        return opened;
    }

    // The one open question of `kind` on `record` in this folder.
    Conflict question(const std::string& kind, const Uuid& record,
                      const std::optional<Uuid>& partner = std::nullopt) {
        quib::testing::QuestionMac here{openDatabase(), ""};
        return quib::testing::PickWorld::question(here, kind, record, partner);
    }
    std::vector<Conflict> openQuestions() {
        quib::testing::QuestionMac here{openDatabase(), ""};
        return quib::testing::PickWorld::openQuestions(here);
    }

    static std::string id8(const Uuid& id) { return id.text().substr(0, 8); }

    Environment macA, macB;
    std::unique_ptr<quib::testing::PickWorld> world;
};

}  // namespace quib::cli::testing
