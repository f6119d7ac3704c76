#pragma once
// `status`: what runs, here and as far as this Mac knows on the others, what today came to
// per company and in all, the agents' time, and everything that waits for the user. It only
// reads, each fact in a read of its own, so a store or settings file that is missing only
// leaves its facts out.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/Rejoin.hpp"
#include "agents/AgentLine.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/IdlePromptDTO.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"
#include "model/Company.hpp"
#include "model/TimeEntry.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct StatusCommand {
    TableOptions table;

    struct Output {
        struct CompanyToday {
            Uuid id;
            std::string name;
            std::int64_t seconds = 0;
            std::string duration;
            bool running = false;
            // Billing on and some project counted today billable.
            std::optional<MoneyDTO> earned;

            Json toJson() const;
        };
        struct AgentToday {
            struct Agent {
                std::string agent;  // "" when the company names none
                std::string name;
                Uuid companyId;
                std::int64_t seconds = 0;
                std::string duration;
                std::int64_t sessions = 0;
                std::vector<std::string> repositories;

                Json toJson() const;
            };
            bool counted = false;
            std::int64_t seconds = 0;
            std::string duration;
            std::vector<Agent> agents;

            Json toJson() const;
        };

        Instant now{};
        std::string today;
        std::vector<EntryDTO> running;
        std::vector<CompanyToday> companies;
        std::int64_t todaySeconds = 0;
        std::string todayDuration;
        std::optional<std::vector<MoneyDTO>> billableToday;  // only with billing on
        std::optional<std::vector<MoneyDTO>> retainerToday;  // only when some retainer counts
        std::optional<IdlePromptDTO> idlePrompt;
        std::optional<std::string> notice;
        std::optional<AgentToday> agentToday;
        std::optional<std::int64_t> leftByTheApp;
        std::optional<std::string> zoneNotice;
        std::optional<std::int64_t> needsDecision;
        std::optional<std::vector<std::string>> overruled;
        std::optional<Rejoin::Reason> needsRejoin;  // written as null when none
        std::string timeZone;
        std::optional<Instant> offlineSince;
        std::optional<std::string> offlineReason;

        // Exactly the record's keys: absent values are left out, but for needsRejoin.
        Json toJson(std::string_view zoneId) const;
    };

    // What the text says beyond the record.
    struct TextFacts {
        // The waiting idle question as one sentence.
        std::optional<std::string> idleQuestion;
        // " (as of 12:04)" while the sync is offline, else empty.
        std::string asOf;
        // The offline line of the sync freshness.
        std::optional<std::string> syncLine;
        // The timers a crashed app left running, each with the end it will get.
        std::vector<TimeEntry> leftByTheApp;
        // The Mac that forgot this one, when it is forgotten and the log names it.
        std::optional<std::string> forgottenBy;
    };

    CommandOutput run(CLIContext& context) const;

    // The text's lines, laid out from the record and the facts.
    std::vector<std::string> lines(const Output& record, const TextFacts& facts,
                                   const CLIContext& context) const;

    // Per timer on another Mac, the time its machine last changed the log, when that lies a
    // minute or more after the timer's start; nothing under the older row sync. One read,
    // one look-up per machine.
    static std::map<Uuid, Instant> elsewhereLastChanges(const std::vector<TimeEntry>& elsewhere,
                                                        const std::optional<SyncConfig>& config,
                                                        const std::optional<std::string>& here,
                                                        const CLIContext& context);
    // The user's companies of today: the active ones, and an archived one with time today,
    // in list order. Their time and money today count every project, archived ones included,
    // priced as a report of the day prices them.
    static std::vector<Company> todayCompanies(const DaySnapshot& snapshot);
    static Output::CompanyToday companyToday(const Company& company, const DaySnapshot& snapshot);
    static Output::AgentToday::Agent agent(const Company& company,
                                           const std::vector<AgentLine>& lines,
                                           const DaySnapshot& snapshot);
    static std::vector<std::string> companyRow(const Output::CompanyToday& company, bool billing,
                                               bool timerColumn);
    static std::vector<std::string> agentRow(const Output::AgentToday::Agent& agent);
};

}  // namespace quib::cli
