#include "actionlog/SettleCurrency.hpp"

#include <algorithm>

#include "actionlog/SettleMoneyWorth.hpp"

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

}  // namespace quib::Settle
