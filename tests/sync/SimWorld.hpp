#pragma once
// Several Macs in one process, each a data folder of its own opened as the tool opens it,
// writing through the services and the timer service and exchanging their logs directly:
// what each sends is what the other's position lacks. Everything random comes from one
// seed and every clock from one virtual time, so a run that fails replays exactly from
// its seed. Faults (interrupted receives, deliveries cut short, doubled or reversed, a Mac
// cut off for a while, a Mac whose clock runs ahead) stop before the closing exchange, and
// then every Mac must hold one history.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// What a run draws its faults from; every chance is out of 100.
struct SimFaults {
    int interruptedReceive = 25;  // a receive stopped after a seeded number of steps
    int cutDelivery = 20;         // only the first part of the wires arrives
    int doubledDelivery = 15;     // some wires arrive twice
    int reversedDelivery = 15;    // the wires arrive last first
    int cutOffMachine = 10;       // per round: one Mac hears nothing for two to four rounds
    bool skewedMachine = true;    // the last Mac runs ten minutes ahead for a few rounds
};

struct SimOptions {
    int machines = 4;
    int rounds = 8;         // rounds of work and faulty deliveries
    int operationsMax = 3;  // each Mac does up to this many operations a round
    int deliveriesMax = 5;  // deliveries between random pairs a round
    int closingRounds = 3;  // full exchanges allowed before the Macs must agree
    // Writes each Mac's new actions and each exchange to standard error, with whether the
    // receiver's tables are still what its log gives: to find where a failing seed goes
    // astray.
    bool trace = false;
    SimFaults faults;
};

// The outcome of one run: empty `problems` when every Mac agreed.
struct SimReport {
    std::uint64_t seed = 0;
    std::vector<std::string> problems;
    int closingRoundsUsed = 0;  // full exchanges until the Macs agreed
    int operations = 0;         // operations the services carried out
    int refusedOperations = 0;  // operations the services refused (no write)
    int deliveries = 0;
    int interruptions = 0;  // receives stopped and rolled back, then retried
    int joins = 0;
    int rebuilds = 0;            // receives that rewrote the log from an earlier point
    int heldAhead = 0;           // receives that held actions of a clock running ahead
    int cuts = 0;                // timers cut by another Mac's stop
    std::int64_t actions = 0;    // actions in the agreed log
    std::int64_t questions = 0;  // open questions in the agreed log
    std::int64_t writers = 0;    // machines whose actions the agreed log holds

    // "seed N" and the problems, one a line, for a failing test's message.
    std::string describe() const;
};

class SimWorld {
public:
    SimWorld(std::uint64_t seed, SimOptions options);
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // The rounds with faults, then full exchanges until the Macs agree or the closing
    // rounds are spent.
    SimReport run();

    // The parts of a run, for tests that drive one step by step.
    void workRound(int round);
    void fullExchange();
    // Every difference between the Macs and every Mac's own fault, one line each.
    std::vector<std::string> disagreements();

    // One random operation of that Mac through the services or the timer service.
    void act(int machine);
    const SimReport& report() const { return report_; }

    // One Mac's state as lines: its nine tables, its log, inbox and open questions.
    std::vector<std::string> stateOf(int machine);
    // The open questions the Mac's whole log gives when rebuilt from nothing; it keeps
    // what it holds.
    std::vector<std::string> rebuiltQuestions(int machine);
    std::shared_ptr<AppDatabase> database(int machine) const;
    const std::string& keyOf(int machine) const;
    Instant now() const { return now_; }

    // Ships `from`'s log, as much as `to`'s position lacks, into `to`: the join while `to`
    // never joined, else a receive. `interruptAfter` stops the receive after that many
    // hundreds of SQLite steps, rolls it back and receives again.
    void deliver(int from, int to, std::optional<int> interruptAfter = std::nullopt);

private:
    struct Machine {
        std::filesystem::path folder;
        std::shared_ptr<AppDatabase> app;
        std::string key;
        double skewSeconds = 0;
        int cutOffRounds = 0;
    };

    std::uint64_t draw();
    std::uint64_t below(std::uint64_t bound);
    bool chance(int percent);

    Instant machineNow(const Machine& machine) const;
    void receiveInto(int machine, std::vector<ActionSync::Wire> wires,
                     std::optional<int> interruptAfter);
    void operate(int machine);
    void count(const ActionSync::Receipt& receipt);
    void traceExchange(int machine, std::size_t wires, const ActionSync::Receipt& receipt);
    void setSkew(int machine, double seconds);

    std::uint64_t seed_;
    SimOptions options_;
    std::uint64_t state_;
    Uuid::SeededSource ids_;
    Instant now_;
    std::unique_ptr<TestClock> clock_;
    std::filesystem::path root_;
    std::vector<Machine> machines_;
    SimReport report_;
};

}  // namespace quib::testing
