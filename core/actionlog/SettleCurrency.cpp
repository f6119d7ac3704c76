#include "actionlog/SettleCurrency.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/ActionLog.hpp"
#include "model/Currency.hpp"
#include "model/MoneyLimits.hpp"
#include "model/Project.hpp"

namespace quib::Settle {

namespace {

// The project's company as the change states it, else as the currency change saw it.
std::optional<Uuid> companyOfChange(const Run& run, std::size_t change, std::size_t currency) {
    const Item& item = run.items[change];
    auto own = item.fields.find("companyId");
    if (own != item.fields.end()) return recordID(own->second);
    std::optional<std::string> seen = run.lastSeenValue(item.rec, "companyId", currency);
    if (!seen) return std::nullopt;
    return recordID(*seen);
}

std::vector<std::size_t> clashesOf(const Run& run, const Rec& company, std::size_t w) {
    std::vector<std::size_t> clashes;
    auto below = run.children.find(company);
    if (below == run.children.end()) return clashes;
    for (const Rec& project : below->second) {
        if (project.table != "project") continue;
        for (std::size_t a : run.itemsOf(project)) {
            const Item& item = run.items[a];
            if (!run.touches(a, "money")) continue;
            if (item.background || item.action->kind == "project.rescale") continue;
            if (a == w || run.groupOf[a] == run.groupOf[w]) continue;
            if (run.hasSeen(a, w) || run.hasSeen(w, a)) continue;
            std::optional<Uuid> owner = companyOfChange(run, a, w);
            if (owner && *owner == company.id) clashes.push_back(a);
        }
    }
    std::sort(clashes.begin(), clashes.end());
    return clashes;
}

struct Amount {
    std::string_view field;
    std::int64_t most;
};

// A project's rate before its amount, as the refusals of a currency change name them.
constexpr std::array<Amount, 2> amounts{
    {{"rateMinor", MoneyLimits::maxRateMinor}, {"amountMinor", MoneyLimits::maxAmountMinor}}};

std::optional<std::int64_t> integerLiteral(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || at != end || text.empty()) return std::nullopt;
    return value;
}

bool sameDigits(const std::string& a, const std::string& b) {
    return Currency(a).minorUnitDigits() == Currency(b).minorUnitDigits();
}

// A rescale that would carry the figure past its bound, and past where it stood, stops at
// the larger of the two: a stored figure from before the bounds does not grow, and no
// settled figure leaves the range every report total stays exact in.
std::int64_t heldAtBound(std::int64_t moved, std::int64_t before, std::int64_t most, bool& held) {
    if (moved > most && moved > before) {
        held = true;
        return std::max(most, before);
    }
    if (moved < -most && moved < before) {
        held = true;
        return std::min(-most, before);
    }
    return moved;
}

// The currency a company's projects are in, and a project's own, over what one machine had
// seen (a viewer item) or over the whole run (no viewer).
class Worth {
public:
    Worth(const Run& run, const Rec& company, const std::vector<CurrencyTurn>& turns)
        : run_(run), company_(company) {
        for (const CurrencyTurn& turn : turns) {
            turnOf_.emplace(turn.change, &turn);
            for (std::size_t rescale : turn.rescales) turnOfRescale_.emplace(rescale, &turn);
        }
    }

    // The company's currency code, unquoted; none when no action states one.
    std::optional<std::string> companyCurrency(std::optional<std::size_t> viewer) const {
        std::optional<std::string> code;
        for (std::size_t i : run_.itemsOf(company_)) {
            if (!inView(i, viewer)) continue;
            const Item& item = run_.items[i];
            const auto text = item.fields.find("currencyCode");
            if (text == item.fields.end() || item.isDelete) continue;
            if (item.action->op == "insert") {
                if (!viewer && !run_.carries(i, "currencyCode")) continue;
                if (std::optional<std::string> stated = unquoted(text->second)) code = stated;
                continue;
            }
            const auto turn = turnOf_.find(i);
            if (turn == turnOf_.end() || !stands(*turn->second, viewer)) continue;
            if (std::optional<std::string> stated = unquoted(text->second)) code = stated;
        }
        return code;
    }

    // The currency the project's money is in: its company's, unless the project kept one of
    // its own (its last stated code came with another company, or differs in digits from
    // what its company showed where it was stated).
    std::optional<std::string> projectCurrency(const Rec& project,
                                               std::optional<std::size_t> viewer) const {
        const std::vector<std::size_t>& list = run_.itemsOf(project);
        for (auto at = list.rbegin(); at != list.rend(); ++at) {
            const std::size_t b = *at;
            if (!inView(b, viewer)) continue;
            const Item& item = run_.items[b];
            const auto text = item.fields.find("currencyCode");
            if (text == item.fields.end() || item.isDelete) continue;
            if (!viewer && run_.isOut(b)) continue;
            if (const auto turn = turnOfRescale_.find(b); turn != turnOfRescale_.end()) {
                if (!stands(*turn->second, viewer)) continue;
                return companyCurrency(viewer);
            }
            const std::optional<std::string> code = unquoted(text->second);
            if (!code) continue;
            if (companyOf(project, b) == company_.id) {
                const std::optional<std::string> shown = companyCurrency(b);
                if (!shown || sameDigits(*code, *shown)) return companyCurrency(viewer);
            }
            return code;
        }
        return companyCurrency(viewer);
    }

private:
    bool inView(std::size_t i, std::optional<std::size_t> viewer) const {
        return !viewer || run_.hasSeen(*viewer, i);
    }

    std::optional<Uuid> companyOf(const Rec& project, std::size_t b) const {
        const Item& item = run_.items[b];
        if (auto own = item.fields.find("companyId"); own != item.fields.end()) {
            return recordID(own->second);
        }
        std::optional<std::string> seen = run_.lastSeenValue(project, "companyId", b);
        return seen ? recordID(*seen) : std::nullopt;
    }

    // Whether the currency change stands for the viewer: as the currency step decided over
    // the whole run, or as it decides with the clashes and the pick the viewer had seen.
    bool stands(const CurrencyTurn& turn, std::optional<std::size_t> viewer) const {
        if (!viewer) return run_.carries(turn.change, "currencyCode");
        if (!run_.hasSeen(*viewer, turn.change)) return true;
        const std::size_t w = turn.change;
        if (turn.lostBefore) {
            // The earliest of concurrent currency changes stands where no pick says more.
            for (std::size_t rival : run_.itemsOf(company_)) {
                if (rival >= w) break;
                const Item& item = run_.items[rival];
                if (item.action->op != "update" || item.fields.count("currencyCode") == 0) continue;
                if (run_.hasSeen(w, rival) || !run_.hasSeen(*viewer, rival)) continue;
                return false;
            }
            return true;
        }
        std::vector<std::size_t> seen;
        for (std::size_t clash : turn.clashes) {
            if (run_.hasSeen(*viewer, clash)) seen.emplace_back(clash);
        }
        if (seen.empty()) return true;
        auto governing = run_.governing.find(DecisionKey{company_.table, company_.id, "currency"});
        if (governing != run_.governing.end() && run_.hasSeen(*viewer, governing->second.index)) {
            const std::string& chosen = governing->second.chosen;
            for (std::size_t clash : turn.clashes) {
                if (run_.items[clash].id == chosen) return false;
            }
            if (chosen == run_.items[w].id) return true;
        }
        return w < seen.front();
    }

    const Run& run_;
    const Rec& company_;
    std::map<std::size_t, const CurrencyTurn*> turnOf_;
    std::map<std::size_t, const CurrencyTurn*> turnOfRescale_;
};

// The project's company as its last live change of "companyId" states it.
std::optional<Uuid> settledCompany(const Run& run, const Rec& project) {
    const std::vector<std::size_t>& list = run.itemsOf(project);
    for (auto at = list.rbegin(); at != list.rend(); ++at) {
        if (run.carries(*at, "companyId")) return recordID(run.items[*at].fields.at("companyId"));
    }
    return std::nullopt;
}

}  // namespace

Fields moneyFields(const Fields& fields, std::string_view table) {
    Fields money;
    for (const auto& [field, text] : fields) {
        if (unit(table, field) == std::optional<std::string>("money")) money.emplace(field, text);
    }
    return money;
}

void settleCurrency(Run& run, const Rec& company) {
    const std::vector<std::size_t> changes = run.itemsOf(company);
    std::vector<CurrencyTurn> turns;
    for (std::size_t w : changes) {
        const Item& change = run.items[w];
        if (change.fields.count("currencyCode") == 0 || change.action->op != "update" ||
            run.isOut(w)) {
            continue;
        }
        std::vector<std::size_t> rescales;
        for (std::size_t g : run.groups[run.groupOf[w]]) {
            if (run.items[g].action->kind == "project.rescale" && !run.isOut(g)) {
                rescales.push_back(g);
            }
        }
        // A currency change that already lost takes its restated amounts with it.
        if (!run.carries(w, "currencyCode")) {
            for (std::size_t g : rescales) run.out.insert(g);
            turns.push_back({w, std::move(rescales), {}, true});
            continue;
        }

        std::vector<std::size_t> clashes = clashesOf(run, company, w);
        turns.push_back({w, rescales, clashes, false});
        if (clashes.empty()) continue;
        const bool currencyFirst = w < clashes.front();

        auto governing = run.governing.find(DecisionKey{company.table, company.id, "currency"});
        std::optional<std::size_t> decision;
        bool currencyStands = currencyFirst;
        if (governing != run.governing.end()) {
            decision = governing->second.index;
            const std::string& chosen = governing->second.chosen;
            bool projectChosen = std::any_of(clashes.begin(), clashes.end(), [&](std::size_t a) {
                return run.items[a].id == chosen;
            });
            currencyStands = !projectChosen && (chosen == change.id || currencyFirst);
        }

        if (currencyStands) {
            for (std::size_t a : clashes) run.dropUnit(a, "money");
        } else {
            run.dropped[w].insert("currencyCode");
            for (std::size_t g : rescales) run.out.insert(g);
        }

        std::vector<std::size_t> members = clashes;
        members.push_back(w);
        std::sort(members.begin(), members.end());

        std::vector<std::size_t> currencyItems = rescales;
        currencyItems.push_back(w);
        std::sort(currencyItems.begin(), currencyItems.end());
        Side currencySide{
            change.id, change.machine, {}, {{"currencyCode", change.fields.at("currencyCode")}}};
        for (std::size_t i : currencyItems) currencySide.actions.push_back(run.items[i].id);
        const Item& lastClash = run.items[clashes.back()];
        Side projectSide{
            lastClash.id, lastClash.machine, {}, moneyFields(lastClash.fields.toFields(), "project")};
        for (std::size_t a : clashes) projectSide.actions.push_back(run.items[a].id);

        run.askBetween(Kind::money, company, "currency", std::move(currencySide),
                       std::move(projectSide), currencyFirst, currencyStands, decision,
                       std::move(members));
    }
    restateMoney(run, company, turns);
}

void restateMoney(Run& run, const Rec& company, const std::vector<CurrencyTurn>& turns) {
    const bool asked = std::any_of(turns.begin(), turns.end(), [](const CurrencyTurn& turn) {
        return turn.lostBefore || !turn.clashes.empty();
    });
    if (!asked) return;
    auto below = run.children.find(company);
    if (below == run.children.end()) return;

    // Worked out in full before any item changes: every view reads the fields as written.
    struct Change {
        std::size_t item;
        Fields fields;
        std::vector<Restatement> restated;
    };
    std::vector<Change> changes;
    const Worth worth(run, company, turns);
    for (const Rec& project : below->second) {
        if (project.table != "project" || settledCompany(run, project) != company.id) continue;
        const std::optional<std::string> settled = worth.projectCurrency(project, std::nullopt);
        if (!settled) continue;
        const Currency to(*settled);
        for (std::size_t a : run.itemsOf(project)) {
            const Item& item = run.items[a];
            if (run.isOut(a) || item.isDelete) continue;
            // A new row takes every field its insert states, dropped or not.
            const bool insert = item.action->op == "insert";
            auto applies = [&](std::string_view field) {
                return item.fields.count(field) != 0 &&
                       (insert || run.carries(a, std::string(field)));
            };
            const bool code = applies("currencyCode");
            if (!code && !applies("amountMinor") && !applies("rateMinor")) continue;
            std::optional<std::string> written;
            if (const auto own = item.fields.find("currencyCode"); own != item.fields.end()) {
                written = unquoted(own->second);
            } else {
                written = worth.projectCurrency(project, a);
            }
            if (!written || sameDigits(*written, *settled)) continue;
            const Currency from(*written);

            Change change{a, item.fields.toFields(), {}};
            for (const Amount& amount : amounts) {
                if (!applies(amount.field)) continue;
                std::string& literal = change.fields.at(std::string(amount.field));
                const std::optional<std::int64_t> minor = integerLiteral(literal);
                if (!minor) continue;
                bool held = false;
                const std::int64_t moved = heldAtBound(Project::rescaledMinor(*minor, from, to),
                                                       *minor, amount.most, held);
                if (moved == *minor) continue;
                std::string text = std::to_string(moved);
                change.restated.push_back(
                    {std::string(amount.field), literal, from.code(), text, to.code(), held});
                literal = std::move(text);
            }
            if (code) change.fields.at("currencyCode") = "'" + to.code() + "'";
            changes.push_back(std::move(change));
        }
    }
    for (Change& change : changes) {
        run.actions[change.item].fields = encodeFieldsJSON(change.fields);
        run.items[change.item].fields = FieldRow(std::move(change.fields));
        if (change.restated.empty()) continue;
        if (!run.restated)
            run.restated = std::make_unique<std::map<std::size_t, std::vector<Restatement>>>();
        (*run.restated)[change.item] = std::move(change.restated);
    }
}

}  // namespace quib::Settle
