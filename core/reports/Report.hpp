#pragma once
// A report of a date range under a company filter: made once from the inputs
// of one database read, then only read. Derived members are pure functions of
// the fields, computed on each access.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Calendar.hpp"
#include "model/CurrencyTotal.hpp"
#include "model/InstantRange.hpp"
#include "reports/CompanyTotal.hpp"
#include "reports/ReportEntry.hpp"
#include "reports/ReportProgressItem.hpp"
#include "reports/ReportQuestion.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Report {
    InstantRange range{};
    std::vector<ReportEntry> entries{};  // latest start first
    std::vector<CompanyTotal> companies{};
    std::vector<CurrencyTotal> currencies{};  // one per currency, never mixed
    double totalSeconds = 0;
    Instant now{};  // running entries count up to it
    Calendar calendar{};
    std::optional<std::set<Uuid>> companyIds{};  // none: every company
    int billingIncrementMinutes = 0;             // 0: no rounding
    std::vector<ReportProgressItem> progress{};
    bool billingEnabled = true;
    std::vector<ReportEntry> agentEntries{};  // latest start first
    std::vector<CompanyTotal> agents{};
    bool countsAgentTime = false;
    std::vector<ReportQuestion> openQuestions{};

    // Holds no entry and no money; flat money alone is not empty.
    bool isEmpty() const;
    std::optional<Uuid> soleCompanyId() const;
    bool isOneCompany() const { return soleCompanyId().has_value(); }
    // The one company of a one-company filter.
    std::optional<Uuid> companyId() const;
    bool includesNow() const { return range.contains(now); }
    bool billsInIncrements() const { return billingIncrementMinutes > 0; }
    std::optional<std::string> roundingNote() const;
    std::optional<double> billedSeconds() const;
    double agentSeconds() const;
    bool hasRunning() const { return runningCount() > 0; }
    long long runningCount() const;
    std::vector<CurrencyTotal> flatCurrencies() const;
    std::vector<CurrencyTotal> timeCurrencies() const;
    std::optional<std::string> openQuestionsNote() const;

    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace quib
