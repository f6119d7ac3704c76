#pragma once
// The data block of the HTML report page: every figure the page draws, as plain values.
// Ids are short and local to one block ("c1", "p1", "t1", "e1"); amounts are exact
// decimals in major units. Optional members are left out of the JSON when unset.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Decimal.hpp"
#include "support/Json.hpp"

namespace quib {

class JsonStream;

struct ReportHTMLData {
    struct Period {
        std::string start;  // first day, "yyyy-MM-dd"
        std::string end;    // last day, inclusive
        std::string label;
        friend bool operator==(const Period&, const Period&) = default;
    };

    struct Scope {
        std::string kind;  // "all", "company" or "several"
        std::optional<std::string> companyId;
        std::optional<std::vector<std::string>> companyIds;
        // Written under the key "and": names added after "All <companies>".
        std::optional<std::vector<std::string>> and_;
        friend bool operator==(const Scope&, const Scope&) = default;
    };

    struct Words {
        std::string singular;
        std::string plural;
        friend bool operator==(const Words&, const Words&) = default;
    };

    struct Levels {
        Words company;
        Words project;
        Words todo;
        friend bool operator==(const Levels&, const Levels&) = default;
    };

    struct BrandingData {
        std::optional<std::string> name;
        std::optional<std::string> secondLine;
        std::optional<std::string> logoDataURI;
        bool showQuibBranding = true;
        friend bool operator==(const BrandingData&, const BrandingData&) = default;
    };

    struct Billing {
        bool enabled = false;
        friend bool operator==(const Billing&, const Billing&) = default;
    };

    struct Privacy {
        bool anonymisedNames = false;
        bool hiddenTodos = false;
        bool hiddenMoney = false;
        friend bool operator==(const Privacy&, const Privacy&) = default;
    };

    struct Color {
        std::string dark;
        std::string light;
        friend bool operator==(const Color&, const Color&) = default;
    };

    struct TodoData {
        std::string id;
        std::string title;
        friend bool operator==(const TodoData&, const TodoData&) = default;
    };

    struct ProjectData {
        std::string id;
        std::string name;
        std::optional<Decimal> rate;
        Color color;
        std::optional<std::vector<TodoData>> todos;
        friend bool operator==(const ProjectData&, const ProjectData&) = default;
    };

    struct CompanyData {
        std::string id;
        std::string name;
        std::optional<std::string> currency;
        Color color;
        std::vector<ProjectData> projects;
        friend bool operator==(const CompanyData&, const CompanyData&) = default;
    };

    struct EntryData {
        std::string id;
        std::string projectId;
        std::optional<std::string> todoId;
        std::string start;  // wall clock "yyyy-MM-dd'T'HH:mm:ss"
        std::string end;
        std::int64_t seconds = 0;
        std::optional<Decimal> amount;
        std::optional<std::string> from;
        friend bool operator==(const EntryData&, const EntryData&) = default;
    };

    struct FlatData {
        std::optional<std::string> companyId;
        std::string currency;
        Decimal amount;
        friend bool operator==(const FlatData&, const FlatData&) = default;
    };

    std::int64_t version = 1;
    std::string title;
    Period period;
    std::string generatedAt;
    std::string timeZone;
    Scope scope;
    Levels levelNames;
    BrandingData branding;
    Billing billing;
    Privacy privacy;
    std::string colorBy = "automatic";
    bool entriesTable = true;
    std::vector<CompanyData> companies;
    std::vector<EntryData> entries;
    std::optional<std::vector<FlatData>> flat;
    std::optional<std::string> provisionalNote;

    friend bool operator==(const ReportHTMLData&, const ReportHTMLData&) = default;

    // Compact, keys in byte order, absent members left out, amounts as exact numbers.
    void write(JsonStream& out) const;
    // The same, with the values of the entries' array written by `entries` in place of the
    // member's: for a writer that makes each entry as it writes it.
    void write(JsonStream& out, const std::function<void(JsonStream&)>& entries) const;
    // Reads a block back: every always-present key is required (JsonDecodeError names the
    // first one missing or of the wrong type); optional keys may be absent or null; unknown
    // keys are ignored.
    static ReportHTMLData decode(const Json& json);
};

}  // namespace quib
