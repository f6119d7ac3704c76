#include "export/ReportHTML.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "export/ReportPDFScope.hpp"
#include "export/ReportPageTemplate.hpp"
#include "export/ReportWallTexts.hpp"
#include "model/CaseMapping.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/MoneyMath.hpp"
#include "reports/ProjectSlice.hpp"
#include "support/JsonStream.hpp"

namespace quib {
namespace {

using Data = ReportHTMLData;
using Level = LevelNames::Level;

struct Clipped {
    const ReportEntry* entry;
    Instant start;
    Instant end;
};

Instant wholeSecond(Instant t) {
    return Instant{std::chrono::floor<std::chrono::seconds>(t)};
}

bool pricedByTime(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours;
}

std::string shortId(char letter, std::size_t n) {
    // One a part of a year's entries: made in a buffer, short enough to need no allocation.
    std::array<char, 24> text{};
    text[0] = letter;
    const auto end = std::to_chars(text.data() + 1, text.data() + text.size(), n).ptr;
    return std::string(text.data(), end);
}

// A project's to-do, looked up once or twice for each entry of a year.
struct ProjectTodoHash {
    std::size_t operator()(const std::pair<Uuid, Uuid>& key) const noexcept {
        const std::size_t project = std::hash<Uuid>{}(key.first);
        return project ^ (std::hash<Uuid>{}(key.second) + 0x9E3779B97F4A7C15ull + (project << 6));
    }
};

Data::Color color(const std::string& hex) {
    return {hex, Company::lightVariant(hex).value_or(hex)};
}

// The end of the calendar day holding `t`. Entries come in order of their start, so the
// day found last is kept: the calendar is asked about once per day, not once per part.
class DayEnds {
public:
    explicit DayEnds(const Calendar& calendar) : calendar_(calendar) {}

    Instant after(Instant t) {
        if (known_ && lo_ <= t && t < hi_) return hi_;
        if (known_ && t >= hi_) {
            const Instant next = calendar_.startOfNextDay(hi_);
            if (t < next) {
                lo_ = hi_;
                hi_ = next;
                return hi_;
            }
        }
        lo_ = calendar_.startOfDay(t);
        hi_ = calendar_.startOfNextDay(t);
        known_ = true;
        return hi_;
    }

private:
    const Calendar& calendar_;
    bool known_ = false;
    Instant lo_{};
    Instant hi_{};
};

}  // namespace

std::vector<std::int64_t> ReportHTML::apportion(std::int64_t amount,
                                                const std::vector<double>& weights) {
    const std::size_t n = weights.size();
    std::vector<std::int64_t> parts(n, 0);
    if (n == 0) return parts;
    if (n == 1) {
        parts[0] = amount;
        return parts;
    }
    double total = 0;
    for (double w : weights) total += w;
    if (!(total > 0)) {
        parts[0] = amount;
        return parts;
    }
    std::vector<double> distance(n, 0);
    money::Int128 assigned = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double share = weights[i] * static_cast<double>(amount) / total;
        const double base = std::trunc(share);
        // A share at the very top of the range rounds to 2^63 as a double, which no
        // int64_t holds; the correction below settles the unit it loses.
        constexpr double kLimit = 9223372036854775808.0;
        parts[i] = base >= kLimit   ? INT64_MAX
                   : base < -kLimit ? INT64_MIN
                                    : static_cast<std::int64_t>(base);
        distance[i] = std::fabs(share - base);
        assigned += parts[i];
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return distance[a] > distance[b]; });
    money::Int128 left = static_cast<money::Int128>(amount) - assigned;
    const int step = left > 0 ? 1 : -1;
    for (std::size_t k = 0; left != 0; k = (k + 1) % n) {
        parts[order[k]] += step;
        left -= step;
    }
    return parts;
}

namespace {

// "2024-03-31T23:05:09", the text the wall texts give, made in a buffer of the caller's.
class WallDateTime {
public:
    std::string_view read(const ReportWallTexts& wall) {
        const std::string& date = wall.date();
        if (date.size() + 1 + wall.time().size() > text_.size()) {
            long_ = wall.dateTime();
            return long_;
        }
        char* at = std::copy(date.begin(), date.end(), text_.data());
        *at++ = 'T';
        at = std::copy(wall.time().begin(), wall.time().end(), at);
        return std::string_view(text_.data(), static_cast<std::size_t>(at - text_.data()));
    }

private:
    std::array<char, 48> text_{};
    std::string long_;
};

// An amount in minor units as the text of its exact decimal in major units, as
// Decimal::text gives it: the fraction's trailing zeros left out, and none but "0" for zero.
// The currency's digits are asked once per run of one currency.
class MajorAmounts {
public:
    void append(std::string& out, std::int64_t minorUnits, const Currency& currency) {
        if (!known_ || code_ != currency.code()) {
            code_ = currency.code();
            digits_ = currency.minorUnitDigits();
            known_ = true;
        }
        if (digits_ < 0 || digits_ > 18) {
            out += currency.toMajor(minorUnits).text();
            return;
        }
        const std::uint64_t magnitude = minorUnits < 0 ? 0 - static_cast<std::uint64_t>(minorUnits)
                                                       : static_cast<std::uint64_t>(minorUnits);
        std::uint64_t scale = 1;
        for (int i = 0; i < digits_; ++i) scale *= 10;
        const std::uint64_t whole = magnitude / scale;
        std::uint64_t fraction = magnitude % scale;
        int places = digits_;
        while (places > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        std::array<char, 48> text{};
        char* at = text.data();
        if (minorUnits < 0) *at++ = '-';
        at = std::to_chars(at, text.data() + 24, whole).ptr;
        if (places > 0) {
            *at++ = '.';
            // The fraction's leading zeros, then its figures.
            char* const last = at + places;
            for (char* digit = last; digit != at;) {
                *--digit = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            at = last;
        }
        out.append(text.data(), static_cast<std::size_t>(at - text.data()));
    }

private:
    bool known_ = false;
    std::string code_;
    int digits_ = 0;
};

// What the data block and the page written straight share: every member of the block but
// its entries, worked out once, and the entries' day parts, made one by one for whichever
// writes them.
class PageBlock {
public:
    // One day part of an entry, valid during the call that is given it.
    struct Part {
        const std::string& id;
        const std::string& projectId;
        const std::string* todoId;
        std::string_view start;
        std::string_view end;
        std::int64_t seconds;
        // Set when the part shows money: its share in minor units of `currency`.
        std::optional<std::int64_t> amountMinor;
        const Currency& currency;
        const std::string* from;
    };

    explicit PageBlock(const ReportHTMLInput& input);

    // The block without its entries.
    Data data;

    std::size_t clippedCount() const { return clipped.size(); }
    // Calls `take(const Part&)` for every part in the block's order.
    template <class Take>
    void eachPart(Take&& take) const;

private:
    const ReportHTMLInput& input;
    std::vector<Clipped> clipped;
    std::unordered_map<std::pair<Uuid, Uuid>, std::string, ProjectTodoHash> todoIds;
    std::unordered_map<Uuid, std::string> companyIds;
    std::unordered_map<Uuid, std::string> projectIds;
};

PageBlock::PageBlock(const ReportHTMLInput& given) : input(given) {
    const Report& report = input.report;
    const Calendar& calendar = input.calendar;
    const bool money = input.moneyShown();

    // Clip to the range, whole seconds, and order by start then by id.
    const Instant lower = wholeSecond(report.range.lower);
    const Instant upper = wholeSecond(report.range.upper);
    clipped.reserve(report.entries.size());
    for (const ReportEntry& entry : report.entries) {
        const Instant start = std::max(wholeSecond(entry.startedAt), lower);
        const Instant end = std::min(wholeSecond(entry.endedAt.value_or(report.now)), upper);
        if (end > start) clipped.push_back({&entry, start, end});
    }
    // A report holds its entries newest first: turned round, they are mostly in order
    // already, and only a list that is not strictly ordered needs the sort.
    const auto before = [](const Clipped& a, const Clipped& b) {
        if (a.start != b.start) return a.start < b.start;
        // Ids in the order of their texts: upper-case hex digits sort as the bytes they
        // stand for, so the bytes are compared instead of a text made for each entry.
        return a.entry->id < b.entry->id;
    };
    const auto strictly = [&](const std::vector<Clipped>& list) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (!before(list[i - 1], list[i])) return false;
        }
        return true;
    };
    std::reverse(clipped.begin(), clipped.end());
    if (!strictly(clipped)) {
        std::reverse(clipped.begin(), clipped.end());
        if (!strictly(clipped)) {
            std::vector<std::size_t> order(clipped.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return before(clipped[a], clipped[b]); });
            std::vector<Clipped> sorted;
            sorted.reserve(clipped.size());
            for (std::size_t i : order) sorted.push_back(clipped[i]);
            clipped = std::move(sorted);
        }
    }

    // Entries come in runs of one project and one to-do: a repeat of the last one is known.
    std::unordered_set<Uuid> inView;
    const Uuid* lastInView = nullptr;
    for (const Clipped& c : clipped) {
        if (lastInView && *lastInView == c.entry->projectId) continue;
        inView.insert(c.entry->projectId);
        lastInView = &c.entry->projectId;
    }

    // To-dos, once per project, numbered over the whole report.
    std::unordered_map<Uuid, std::vector<Data::TodoData>> todosOf;
    if (input.showTodos) {
        const ReportEntry* lastNumbered = nullptr;
        for (const Clipped& c : clipped) {
            const ReportEntry& e = *c.entry;
            if (!e.planItemId || !e.planItemTitle) continue;
            if (lastNumbered && lastNumbered->projectId == e.projectId &&
                lastNumbered->planItemId == e.planItemId) {
                continue;
            }
            lastNumbered = &e;
            auto key = std::make_pair(e.projectId, *e.planItemId);
            if (todoIds.count(key)) continue;
            std::string id = shortId('t', todoIds.size() + 1);
            todoIds.emplace(key, id);
            todosOf[e.projectId].push_back({std::move(id), *e.planItemTitle});
        }
    }

    // Companies and their projects in view.
    const bool reportWideColours =
        report.coloring != ReportColoring::automatic || report.isOneCompany();
    for (const CompanyTotal& total : report.companies) {
        const Company& company = total.company;
        std::vector<ProjectSlice> ownSlices;
        if (!reportWideColours) ownSlices = ProjectSlice::build({total}, ReportColoring::automatic);
        auto projectColor = [&](const Project& project) -> std::string {
            const ProjectSlice* found = nullptr;
            if (reportWideColours) {
                found = report.slice(project.id);
            } else {
                for (const auto& s : ownSlices) {
                    if (s.projectId == project.id) found = &s;
                }
            }
            if (found) return found->colorHex;
            std::string own = casemapping::trimWhitespaceAndNewlines(project.colorHex.value_or(""));
            return own.empty() ? company.colorHex : own;
        };
        const std::string code = casemapping::upper(company.currencyCode);
        const Currency currency(code);
        std::vector<Data::ProjectData> projects;
        std::int64_t flat = 0;
        for (const ProjectTotal& pt : total.projects) {
            flat = money::saturatingAdd(flat, pt.flatMinor);
            const Project& project = pt.project;
            if (!inView.count(project.id)) continue;
            Data::ProjectData p;
            p.id = shortId('p', projectIds.size() + 1);
            projectIds.emplace(project.id, p.id);
            p.name = project.name;
            if (money && pricedByTime(project.billingType) && project.rateMinor >= 1) {
                p.rate = currency.toMajor(project.rateMinor);
            }
            p.color = color(projectColor(project));
            if (input.showTodos) {
                auto found = todosOf.find(project.id);
                p.todos = found == todosOf.end() ? std::vector<Data::TodoData>{} : found->second;
            }
            projects.push_back(std::move(p));
        }
        const bool filteredToIt = report.companyIds && report.companyIds->count(company.id) > 0;
        if (projects.empty() && !(money && filteredToIt && flat != 0)) continue;
        Data::CompanyData c;
        c.id = shortId('c', data.companies.size() + 1);
        companyIds.emplace(company.id, c.id);
        c.name = company.name;
        if (money) c.currency = code;
        c.color = color(company.colorHex);
        c.projects = std::move(projects);
        data.companies.push_back(std::move(c));
    }

    // Retainers and fixed fees: money no entry carries.
    if (money) {
        std::vector<Data::FlatData> flat;
        for (const CompanyTotal& total : report.companies) {
            if (total.projects.empty()) continue;
            std::int64_t sum = 0;
            for (const ProjectTotal& pt : total.projects)
                sum = money::saturatingAdd(sum, pt.flatMinor);
            if (sum == 0) continue;
            const std::string code = casemapping::upper(total.company.currencyCode);
            Data::FlatData f;
            if (auto found = companyIds.find(total.company.id); found != companyIds.end()) {
                f.companyId = found->second;
            }
            f.currency = code;
            f.amount = Currency(code).toMajor(sum);
            flat.push_back(std::move(f));
        }
        if (!flat.empty()) data.flat = std::move(flat);
    }

    // Period, time and zone.
    const DayKey first(report.range.lower, calendar);
    DayKey last(report.range.upper - std::chrono::seconds(1), calendar);
    if (last < first) last = first;
    data.period.start = first.string();
    data.period.end = last.string();
    data.period.label = ReportPDFScope::rangeText(first.start(calendar), last.start(calendar),
                                                  "MMM", calendar, input.locale);
    data.generatedAt = internetDateTime(input.generatedAt, calendar.zoneId());
    data.timeZone = input.timeZone ? *input.timeZone : calendar.zoneId();

    // Scope.
    if (!report.companyIds) {
        data.scope.kind = "all";
        if (!input.scopeAgents.empty()) data.scope.and_ = input.scopeAgents;
    } else if (report.companyIds->size() == 1 &&
               companyIds.count(*report.companyIds->begin()) > 0) {
        data.scope.kind = "company";
        data.scope.companyId = companyIds.at(*report.companyIds->begin());
    } else {
        data.scope.kind = "several";
        std::vector<std::string> listed;
        for (const CompanyTotal& total : report.companies) {
            if (!report.companyIds->count(total.company.id)) continue;
            if (auto found = companyIds.find(total.company.id); found != companyIds.end()) {
                listed.push_back(found->second);
            }
        }
        data.scope.companyIds = std::move(listed);
    }

    auto words = [&](Level level) {
        const auto w = input.levelNames.words(level);
        return Data::Words{w.singular, w.plural};
    };
    data.levelNames = {words(Level::company), words(Level::project), words(Level::todo)};

    const Branding& branding = input.branding.branding;
    data.branding.name = Branding::nonEmptyTrimmed(branding.name);
    data.branding.secondLine = Branding::nonEmptyTrimmed(branding.secondLine);
    data.branding.logoDataURI = input.branding.logoDataURI();
    data.branding.showQuibBranding = branding.showQuibBranding;

    data.version = ReportHTML::version;
    data.title = input.title;
    data.billing.enabled = report.billingEnabled;
    data.privacy = {input.anonymised, !input.showTodos, !money};
    data.colorBy = report.coloring == ReportColoring::byCompany   ? "company"
                   : report.coloring == ReportColoring::byProject ? "project"
                                                                  : "automatic";
    data.entriesTable = input.showEntries;
    data.provisionalNote = input.provisionalNote;
}

template <class Take>
void PageBlock::eachPart(Take&& take) const {
    const Calendar& calendar = input.calendar;
    const bool money = input.moneyShown();
    // Texts made again for every part, in the same buffers.
    std::string id = "e";
    WallDateTime start;
    WallDateTime end;
    std::array<char, 24> digits{};
    const std::string* projectId = nullptr;
    Uuid lastProject{};
    bool todoKnown = false;
    Uuid lastTodo{};
    const std::string* foundTodo = nullptr;
    DayEnds dayEnds(calendar);
    ReportWallTexts wall(calendar);
    std::size_t entryCount = 0;
    std::vector<std::pair<Instant, Instant>> parts;
    std::vector<double> lengths;
    for (const Clipped& c : clipped) {
        const ReportEntry& e = *c.entry;
        // Entries come in runs of one project and one to-do: the last ones found are kept.
        if (!projectId || lastProject != e.projectId) {
            auto project = projectIds.find(e.projectId);
            projectId = project == projectIds.end() ? nullptr : &project->second;
            lastProject = e.projectId;
            todoKnown = false;
        }
        if (!projectId) continue;
        id.resize(1);
        id.append(digits.data(),
                  std::to_chars(digits.data(), digits.data() + digits.size(), ++entryCount).ptr);
        const std::string* todoId = nullptr;
        if (input.showTodos && e.planItemId) {
            if (!todoKnown || lastTodo != *e.planItemId) {
                auto found = todoIds.find({e.projectId, *e.planItemId});
                foundTodo = found == todoIds.end() ? nullptr : &found->second;
                lastTodo = *e.planItemId;
                todoKnown = true;
            }
            todoId = foundTodo;
        }
        parts.clear();
        lengths.clear();
        for (Instant from = c.start; from < c.end && parts.size() < 400;) {
            const Instant dayEnd = dayEnds.after(from);
            const Instant to = dayEnd > from ? std::min(dayEnd, c.end) : c.end;
            parts.emplace_back(from, to);
            lengths.push_back(std::chrono::duration<double>(to - from).count());
            from = to;
        }
        const bool priced = money && pricedByTime(e.billingType);
        // A part alone takes the whole amount, as apportion gives it.
        std::vector<std::int64_t> amounts;
        if (priced && parts.size() > 1) amounts = ReportHTML::apportion(e.amountMinor, lengths);
        const std::string* from = nullptr;
        if (!input.copySources.empty()) {
            if (auto found = input.copySources.find(e.id); found != input.copySources.end()) {
                from = &found->second;
            }
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            wall.read(parts[i].first);
            const std::string_view startText = start.read(wall);
            wall.read(parts[i].second);
            const std::string_view endText = end.read(wall);
            std::optional<std::int64_t> amount;
            if (priced) amount = parts.size() == 1 ? e.amountMinor : amounts[i];
            take(Part{id, *projectId, todoId, startText, endText,
                      static_cast<std::int64_t>(std::llround(lengths[i])), amount, e.currency,
                      from});
        }
    }
}

// The entries' parts written as the data block's own writer writes each of its entries
// (compact, keys in byte order), straight from the part: ids, clock texts and amounts are
// texts made here that no escape changes; the copy's source is escaped as any text.
class PartWriter {
public:
    explicit PartWriter(JsonStream& stream) : stream_(stream), escapes_(stream.escapes()) {
        if (stream.isPretty()) throw std::logic_error("the page's data block is written compact");
    }

    void write(const PageBlock::Part& part) {
        std::string& out = stream_.rawValue();
        amount_.clear();
        if (part.amountMinor) amounts_.append(amount_, *part.amountMinor, part.currency);
        // Every text but the copy's source is short: laid out in a buffer, added in one go.
        const std::size_t room = 128 + amount_.size() + part.end.size() + part.id.size() +
                                 part.projectId.size() + part.start.size() +
                                 (part.todoId ? part.todoId->size() : 0);
        std::string spill;
        if (room > buffer_.size()) spill.resize(room);
        char* const begin = spill.empty() ? buffer_.data() : spill.data();
        char* at = begin;
        if (part.amountMinor) {
            at = put(at, "{\"amount\":");
            at = put(at, amount_);
            at = put(at, ",\"end\":\"");
        } else {
            at = put(at, "{\"end\":\"");
        }
        at = put(at, part.end);
        if (part.from) {
            at = put(at, "\",\"from\":");
            out.append(begin, static_cast<std::size_t>(at - begin));
            // Not one of ours: escaped as any text.
            appendJsonString(out, *part.from, escapes_);
            at = put(begin, ",\"id\":\"");
        } else {
            at = put(at, "\",\"id\":\"");
        }
        at = put(at, part.id);
        at = put(at, "\",\"projectId\":\"");
        at = put(at, part.projectId);
        at = put(at, "\",\"seconds\":");
        at = std::to_chars(at, at + 24, part.seconds).ptr;
        at = put(at, ",\"start\":\"");
        at = put(at, part.start);
        if (part.todoId) {
            at = put(at, "\",\"todoId\":\"");
            at = put(at, *part.todoId);
        }
        at = put(at, "\"}");
        out.append(begin, static_cast<std::size_t>(at - begin));
    }

private:
    static char* put(char* at, std::string_view text) {
        if (text.empty()) return at;
        std::memcpy(at, text.data(), text.size());
        return at + text.size();
    }

    JsonStream& stream_;
    JsonStringEscapes escapes_;
    MajorAmounts amounts_;
    std::string amount_;
    std::array<char, 512> buffer_{};
};

}  // namespace

ReportHTMLData ReportHTML::data(const ReportHTMLInput& input) {
    PageBlock block(input);
    block.data.entries.reserve(block.clippedCount() + block.clippedCount() / 8);
    block.eachPart([&](const PageBlock::Part& part) {
        Data::EntryData entry;
        entry.id = part.id;
        entry.projectId = part.projectId;
        if (part.todoId) entry.todoId = *part.todoId;
        entry.start = std::string(part.start);
        entry.end = std::string(part.end);
        entry.seconds = part.seconds;
        if (part.amountMinor) entry.amount = part.currency.toMajor(*part.amountMinor);
        if (part.from) entry.from = *part.from;
        block.data.entries.push_back(std::move(entry));
    });
    return std::move(block.data);
}

std::string ReportHTML::json(const ReportHTMLInput& input) {
    const PageBlock block(input);
    std::string out;
    // About 130 bytes per entry part dominate the size of a long report.
    out.reserve(1024 + block.clippedCount() * 170 + block.data.companies.size() * 256);
    JsonStream stream(out, {.slashes = false, .htmlSafe = true});
    PartWriter writer(stream);
    block.data.write(stream, [&](JsonStream&) {
        block.eachPart([&](const PageBlock::Part& part) { writer.write(part); });
    });
    return out;
}

std::string ReportHTML::render(const ReportHTMLInput& input) {
    return fill(reportPageTemplate(), input.title, json(input));
}

std::string ReportHTML::jsonText(const ReportHTMLData& data) {
    std::string out;
    // About 130 bytes per entry part dominate the size of a long report.
    out.reserve(1024 + data.entries.size() * 160 + data.companies.size() * 256);
    JsonStream stream(out, {.slashes = false, .htmlSafe = true});
    data.write(stream);
    return out;
}

std::string ReportHTML::escapedTitle(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ReportHTML::fill(std::string_view pageTemplate, std::string_view title,
                             std::string_view json) {
    // The data's place is found in the template itself, never in a title written into it:
    // a title that happens to hold the placeholder must not take the data block.
    const auto data = pageTemplate.find(dataPlaceholder);
    if (data == std::string_view::npos) throw RenderError(RenderError::Case::missingPlaceholder);
    const std::string escaped = escapedTitle(title);
    std::size_t titles = 0;
    for (auto at = pageTemplate.find(titlePlaceholder); at != std::string_view::npos;
         at = pageTemplate.find(titlePlaceholder, at + titlePlaceholder.size())) {
        ++titles;
    }
    // One string of the page's final size.
    std::string page;
    page.reserve(pageTemplate.size() + titles * escaped.size() + json.size());
    auto appendWithTitles = [&](std::string_view part) {
        std::size_t from = 0;
        for (auto at = part.find(titlePlaceholder); at != std::string_view::npos;
             at = part.find(titlePlaceholder, from)) {
            page.append(part, from, at - from);
            page += escaped;
            from = at + titlePlaceholder.size();
        }
        page.append(part, from);
    };
    appendWithTitles(pageTemplate.substr(0, data));
    page += json;
    appendWithTitles(pageTemplate.substr(data + dataPlaceholder.size()));
    return page;
}

}  // namespace quib
