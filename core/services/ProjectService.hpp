#pragma once
// The writer of the user's projects. Under an agent's own company a project
// is never billable.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BillingType.hpp"
#include "model/CapReset.hpp"
#include "model/Project.hpp"
#include "services/CompanyService.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Calendar;

class ProjectService {
public:
    using ProjectError = CompanyService::CompanyError;

    explicit ProjectService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

    // hourly when the user's billing setting is on, else nonBillable.
    static BillingType newProjectBilling(bool billingEnabled) {
        return billingEnabled ? BillingType::hourly : BillingType::nonBillable;
    }
    // Throws invalidMoney when any of the three is negative.
    static void checkMoney(std::int64_t rateMinor, std::int64_t amountMinor,
                           std::int64_t prepaidSeconds);

    Project add(const Uuid& companyId, std::string_view name, BillingType billingType,
                std::int64_t rateMinor, std::int64_t amountMinor, std::int64_t prepaidSeconds,
                std::optional<CapReset> capReset, std::optional<std::string> colorHex,
                Instant now) const;
    // Saves an edited project merged against `loaded`; returns it as saved.
    Project update(Project edited, const std::optional<Project>& loaded, Instant now,
                   const Calendar& calendar) const;
    // Deletes the project with its to-dos and entries; a missing id is no failure.
    void remove(const Uuid& id, Instant now) const;
    // Positions of the list, whichever companies the projects belong to.
    void reorder(const std::vector<Uuid>& ids, Instant now) const;

private:
    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
