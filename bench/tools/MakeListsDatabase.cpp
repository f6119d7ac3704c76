// Builds the database the list timings run on: years of one busy person's work, written
// through the services so the rows and the action log look as real use leaves them.
//
//   bench_MakeListsDatabase <data folder> [entries]
//
// 50 companies with 10 projects each, and 200,000 finished entries (or as many as given)
// spread evenly over the five years before a fixed day (at 200,000 some thirteen minutes
// apart, each nearly as long).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "model/Company.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "support/Instant.hpp"

namespace {

constexpr int companies = 50;
constexpr int projectsPerCompany = 10;
constexpr int defaultEntries = 200'000;
constexpr int entriesPerWrite = 2'000;

const std::vector<quib::BillingType> billing = {
    quib::BillingType::hourly,          quib::BillingType::cappedHourly,
    quib::BillingType::monthlyRetainer, quib::BillingType::fixedFee,
    quib::BillingType::prepaidHours,    quib::BillingType::nonBillable};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <data folder> [entries]\n", argv[0]);
        return 2;
    }
    int entries = defaultEntries;
    if (argc == 3) {
        const std::string_view text = argv[2];
        const char* last = text.data() + text.size();
        const auto [stop, problem] = std::from_chars(text.data(), last, entries);
        if (problem != std::errc() || stop != last || entries < 1) {
            std::fprintf(stderr, "error: the count of entries must be a whole number above 0\n");
            return 2;
        }
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        quib::AppDatabase::OpenOptions options;
        options.directory = folder;
        options.createIfMissing = true;
        options.groupEndSteps = quib::DataServices::groupEndSteps();
        auto app = quib::AppDatabase::onDisk(options);

        // 2024-05-01 07:00 UTC; five years of work end here.
        const quib::Instant end{quib::Milliseconds{1714546800000}};
        const quib::Instant start = end - std::chrono::days(5 * 365);

        const quib::CompanyService companyService(app);
        const quib::ProjectService projectService(app);
        std::vector<quib::Uuid> projectIds;
        std::vector<std::string> colours;
        for (int c = 0; c < companies; ++c) {
            const auto company = companyService.add(
                "Client " + std::to_string(c + 1), quib::Company::nextColorHex(colours),
                c % 3 == 0 ? "EUR" : "USD", std::nullopt, false, true, start);
            colours.push_back(company.colorHex);
            for (int p = 0; p < projectsPerCompany; ++p) {
                const auto type = billing[static_cast<std::size_t>(p) % billing.size()];
                const auto project =
                    projectService.add(company.id, "Project " + std::to_string(p + 1), type, 9'500,
                                       500'000, 40 * 3600, std::nullopt, std::nullopt, start);
                projectIds.push_back(project.id);
            }
        }

        const auto step = (end - start) / entries;
        const auto length = step * 9 / 10;
        for (int done = 0; done < entries; done += entriesPerWrite) {
            app->write([&] {
                quib::ActionScope::scope(app->writer(), quib::ActionKind::entryAdd, [&] {
                    for (int i = done; i < done + entriesPerWrite && i < entries; ++i) {
                        const quib::Instant begins = start + step * i;
                        const auto& project =
                            projectIds[static_cast<std::size_t>(i * 31) % projectIds.size()];
                        quib::TimeEntryService::addInWrite(*app, project, std::nullopt, begins,
                                                           begins + length, std::nullopt,
                                                           std::string("UTC"), end);
                    }
                });
            });
        }
        std::printf("%s: %d companies, %zu projects, %d entries\n", folder.c_str(), companies,
                    projectIds.size(), entries);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
