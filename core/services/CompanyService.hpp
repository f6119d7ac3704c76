#pragma once
// The only writer of companies, and the steps it shares with the project
// service: stopping running timers and unlinking entries from to-dos that go.
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Company.hpp"
#include "model/CompanyHeaderValue.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AppDatabase;
class Calendar;
class Database;

class CompanyService {
public:
    // The error of the company and the project operations; its text is the
    // user's sentence, which names no level.
    class CompanyError : public std::runtime_error {
    public:
        enum class Case { invalidCurrency, emptyName, notFound, invalidMoney, rescaleTooLarge };

        static CompanyError invalidCurrency(std::string upperCode);
        static CompanyError emptyName();
        static CompanyError notFound();
        static CompanyError invalidMoney();
        // A currency change that would carry a figure past its bound; the sentence is
        // RescaleOverrun's.
        static CompanyError rescaleTooLarge(const std::string& sentence);

        Case kind() const { return case_; }
        // The upper-cased code of invalidCurrency; empty for the others.
        const std::string& code() const { return code_; }

        friend bool operator==(const CompanyError& a, const CompanyError& b) {
            return a.case_ == b.case_ && a.code_ == b.code_;
        }

    private:
        CompanyError(Case kind, std::string code, const std::string& sentence)
            : std::runtime_error(sentence), case_(kind), code_(std::move(code)) {}
        Case case_;
        std::string code_;
    };

    explicit CompanyService(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {}

    // A new company, optionally with a first project "General".
    Company add(std::string_view name, const std::string& colorHex, std::string_view currencyCode,
                std::optional<CompanyHeaderValue> headerValue, bool withDefaultProject,
                bool billingEnabled, Instant now) const;
    // Saves an edited company, merged field by field against `loaded` (the
    // company as the caller read it) so that fields the user left alone take
    // what is stored now. Returns the company as saved.
    Company update(Company edited, const std::optional<Company>& loaded, Instant now,
                   const Calendar& calendar) const;
    // Deletes the company with its projects, to-dos and entries; a missing id
    // is no failure.
    void remove(const Uuid& id, Instant now) const;
    // Gives each listed company its position as order; rows already there are
    // not written.
    void reorder(const std::vector<Uuid>& ids, Instant now) const;

    // Trimmed of white space and line breaks at both ends; throws emptyName
    // when nothing is left.
    static std::string requiredName(std::string_view name);
    // The code upper-cased (not trimmed); throws invalidCurrency unless it is
    // a known ISO code.
    static std::string requiredCurrency(std::string_view code);
    // Whether two texts are the same text (canonically equivalent).
    static bool sameText(std::string_view a, std::string_view b);

    // Steps run inside the caller's write transaction and scope.
    // Ends the given running entries at the later of their start and now.
    static void stopEntries(Database& db, const std::vector<TimeEntry>& entries, Instant now);
    // Ends every running entry of the projects, the user's and the agents'.
    static void stopRunningEntries(Database& db, const std::set<Uuid>& projectIds, Instant now);
    // Ends the user's running entries on to-dos of the projects, in an
    // "entry.stop" scope.
    static void stopTodoEntries(Database& db, const std::set<Uuid>& projectIds, Instant now);
    // Detaches entries of other projects from the projects' to-dos, in an
    // "entry.unlink" scope; link copies keep theirs.
    static void unlinkTodoEntries(Database& db, const std::set<Uuid>& projectIds, Instant now);

    // The ids of the projects of a company, archived ones too.
    static std::set<Uuid> projectIds(Database& db, const Uuid& companyId);

    // --- A first company with its first project ---
    struct FirstCompany {
        Company company;
        Project project;
        friend bool operator==(const FirstCompany&, const FirstCompany&) = default;
    };
    // Checks both names, the currency and the rate, then writes the two rows. Touches no
    // setting.
    FirstCompany addWithFirstProject(std::string_view name, const std::string& colorHex,
                                     std::string_view currencyCode, std::string_view projectName,
                                     bool billingEnabled, std::int64_t rateMinor,
                                     Instant now) const;
    // The write alone, for checked values: one transaction, one "company.create" scope, the
    // company after every other (archived and agent ones included), then its project
    // (hourly at the rate with billing on, else non-billable at 0).
    FirstCompany writeFirstCompany(const std::string& name, const std::string& colorHex,
                                   const std::string& upperCode, const std::string& projectName,
                                   bool billingEnabled, std::int64_t rateMinor, Instant now) const;

private:
    // A new company placed after every other one, archived and agents' ones included; inside
    // the caller's write.
    static Company placedCompany(Database& db, const std::string& name, const std::string& colorHex,
                                 const std::string& upperCode, Instant now);
    // A company's first project: hourly while billing is on, else non-billable.
    static Project firstProject(const Company& company, const std::string& name,
                                bool billingEnabled, std::int64_t rateMinor, Instant now);

    std::shared_ptr<AppDatabase> db_;
};

}  // namespace quib
