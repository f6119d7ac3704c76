#pragma once
// The confirmation questions before a company or project is deleted and
// before a company's currency changes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Company.hpp"
#include "model/CurrencyRounding.hpp"
#include "model/Project.hpp"

namespace quib {

struct CompanyPrompt {
    std::string title{};
    std::string message{};
    std::string confirmTitle{};

    static CompanyPrompt deleteCompany(std::string_view name);
    static CompanyPrompt deleteProject(std::string_view name, double trackedSeconds);
    // A short length from a minute on, else a precise one.
    static std::string recorded(double seconds);
    static CompanyPrompt currencyChange(std::string_view companyName, std::string_view code,
                                        double trackedSeconds,
                                        const std::vector<CurrencyRounding>& rounding,
                                        std::string_view locale);
    // The question when the company has tracked time or some rate or fee
    // would be rounded; none when the change needs no confirmation.
    static std::optional<CompanyPrompt> currencyChangeIfAsked(const Company& company,
                                                              const std::vector<Project>& projects,
                                                              std::string_view code,
                                                              double trackedSeconds,
                                                              std::string_view locale);

    // The locale's name of a currency, or the code when it has none.
    static std::string currencyName(std::string_view code, std::string_view locale);
    // The symbol a currency-style formatter uses for the code, or the code.
    static std::string currencySymbol(std::string_view code, std::string_view locale);

    friend bool operator==(const CompanyPrompt&, const CompanyPrompt&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::CompanyPrompt> {
    std::size_t operator()(const quib::CompanyPrompt& prompt) const noexcept;
};
