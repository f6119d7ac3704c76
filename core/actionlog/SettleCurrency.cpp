#include "actionlog/SettleCurrency.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

bool isCurrencyChange(const Run& run, std::size_t i) {
    const Item& item = run.items[i];
    return item.fields.count("currencyCode") != 0 && item.action->op == "update" && !run.isOut(i);
}

std::vector<std::size_t> rescalesOf(const Run& run, std::size_t change) {
    std::vector<std::size_t> rescales;
    for (std::size_t g : run.groups[run.groupOf[change]]) {
        if (run.items[g].action->kind == "project.rescale" && !run.isOut(g)) rescales.push_back(g);
    }
    return rescales;
}

bool shareOne(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    return std::any_of(a.begin(), a.end(),
                       [&](std::size_t i) { return std::binary_search(b.begin(), b.end(), i); });
}

void mergeInto(std::vector<std::size_t>& into, const std::vector<std::size_t>& more) {
    into.insert(into.end(), more.begin(), more.end());
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
}

// Money changes the turn's line made to projects its clashes change, after one of its
// changes and apart from a clash of the same project. Were they left to the project's own
// money once the clashes stand, the question would come back between the two.
std::vector<std::size_t> followersOf(const Run& run, const Rec& company, const CurrencyTurn& turn) {
    std::set<Rec> projects;
    for (std::size_t c : turn.clashes) projects.insert(run.items[c].rec);
    std::vector<std::size_t> followers;
    for (const Rec& project : projects) {
        for (std::size_t f : run.itemsOf(project)) {
            const Item& item = run.items[f];
            if (!run.touches(f, "money")) continue;
            if (item.background || item.action->kind == "project.rescale") continue;
            if (std::binary_search(turn.clashes.begin(), turn.clashes.end(), f)) continue;
            if (!run.hasSeen(f, turn.change)) continue;
            const bool apart = std::any_of(turn.clashes.begin(), turn.clashes.end(), [&](auto c) {
                return run.items[c].rec == project && !run.hasSeen(f, c) && !run.hasSeen(c, f);
            });
            if (!apart) continue;
            std::optional<Uuid> owner = companyOfChange(run, f, turn.change);
            if (owner && *owner == company.id) followers.push_back(f);
        }
    }
    std::sort(followers.begin(), followers.end());
    return followers;
}

// Whether a decision's chosen side is one of the turn's: a change of its line or a clash.
bool namesTurn(const Run& run, const CurrencyTurn& turn, const std::string& chosen) {
    const auto named = [&](std::size_t i) { return run.items[i].id == chosen; };
    return std::any_of(turn.changes.begin(), turn.changes.end(), named) ||
           std::any_of(turn.clashes.begin(), turn.clashes.end(), named);
}

// The last standing decision on the company's currency that chose a side of the turn, of
// those the viewer had seen (all of them without a viewer). A company can be asked about
// several currency changes, and a pick answers the one it named.
std::optional<Governing> turnDecision(const Run& run, const Rec& company, const CurrencyTurn& turn,
                                      std::optional<std::size_t> viewer) {
    const DecisionKey key{company.table, company.id, "currency"};
    const auto governing = run.governing.find(key);
    if (governing == run.governing.end()) return std::nullopt;
    const auto usable = [&](const Governing& decision) {
        return (!viewer || run.hasSeen(*viewer, decision.index)) &&
               namesTurn(run, turn, decision.chosen);
    };
    if (usable(governing->second)) return governing->second;
    const auto earlier = run.earlierStanding.find(key);
    if (earlier == run.earlierStanding.end()) return std::nullopt;
    for (auto at = earlier->second.rbegin(); at != earlier->second.rend(); ++at) {
        if (usable(*at)) return *at;
    }
    return std::nullopt;
}

// Whether the currency side of a turn stands: as the decision that answers it chose, else
// when its first change comes before the first of its clashes.
bool currencyStandsFor(const Run& run, const CurrencyTurn& turn,
                       const std::optional<Governing>& decision, std::size_t firstClash) {
    if (decision) {
        const bool projectChosen =
            std::any_of(turn.clashes.begin(), turn.clashes.end(),
                        [&](std::size_t c) { return run.items[c].id == decision->chosen; });
        return !projectChosen;
    }
    return turn.change < firstClash;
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
            for (std::size_t change : turn.changes) turnOf_.emplace(change, &turn);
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
            // A pick the viewer had seen between the currencies says which stood there.
            if (const std::optional<bool> picked = pickedBetweenCurrencies(w, *viewer)) {
                return *picked;
            }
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
        return currencyStandsFor(run_, turn, turnDecision(run_, company_, turn, viewer),
                                 seen.front());
    }

    // Of the picks standing on the company's currency that the viewer had seen, the last that
    // chose one of its currency changes: whether that change is w or one after it on its line
    // (w stands), or one apart from w or after such a one (w gave way). None when no pick the
    // viewer had seen chose a currency change.
    std::optional<bool> pickedBetweenCurrencies(std::size_t w, std::size_t viewer) const {
        const DecisionKey key{company_.table, company_.id, "currency"};
        std::optional<std::size_t> chosen;
        const auto choice = [&](const Governing& decision) -> std::optional<std::size_t> {
            if (!run_.hasSeen(viewer, decision.index)) return std::nullopt;
            for (std::size_t c : run_.itemsOf(company_)) {
                const Item& item = run_.items[c];
                if (item.id == decision.chosen && item.action->op == "update" &&
                    item.fields.count("currencyCode") != 0) {
                    return c;
                }
            }
            return std::nullopt;
        };
        const auto last = run_.governing.find(key);
        if (last == run_.governing.end()) return std::nullopt;
        chosen = choice(last->second);
        if (!chosen) {
            if (const auto earlier = run_.earlierStanding.find(key);
                earlier != run_.earlierStanding.end()) {
                for (auto at = earlier->second.rbegin(); at != earlier->second.rend() && !chosen;
                     ++at) {
                    chosen = choice(*at);
                }
            }
        }
        if (!chosen) return std::nullopt;
        return *chosen == w || run_.hasSeen(*chosen, w);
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
    std::set<std::size_t> joined;  // later changes asked about with an earlier one
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const std::size_t w = changes[k];
        if (!isCurrencyChange(run, w) || joined.count(w) != 0) continue;
        CurrencyTurn turn{w, {w}, rescalesOf(run, w), {}, {}, false};
        // A currency change that already lost takes its restated amounts with it.
        if (!run.carries(w, "currencyCode")) {
            for (std::size_t g : turn.rescales) run.out.insert(g);
            turn.lostBefore = true;
            turns.push_back(std::move(turn));
            continue;
        }
        turn.clashes = clashesOf(run, company, w);
        if (turn.clashes.empty()) {
            turns.push_back(std::move(turn));
            continue;
        }
        // The line's later changes that met some of the same changes apart: the person is
        // asked once, about the currency the line ends in. The changes a clash is apart from
        // follow one another, so the first later change that met none of them ends the turn.
        for (std::size_t later = k + 1; later < changes.size(); ++later) {
            const std::size_t next = changes[later];
            if (!isCurrencyChange(run, next) || !run.carries(next, "currencyCode")) continue;
            if (!run.hasSeen(next, turn.changes.back())) continue;
            const std::vector<std::size_t> theirs = clashesOf(run, company, next);
            if (!shareOne(theirs, turn.clashes)) break;
            turn.changes.push_back(next);
            mergeInto(turn.rescales, rescalesOf(run, next));
            mergeInto(turn.clashes, theirs);
            joined.insert(next);
        }
        turn.followers = followersOf(run, company, turn);

        const std::optional<Governing> decision = turnDecision(run, company, turn, std::nullopt);
        const bool currencyFirst = w < turn.clashes.front();
        const bool currencyStands = currencyStandsFor(run, turn, decision, turn.clashes.front());
        if (currencyStands) {
            for (std::size_t a : turn.clashes) run.dropUnit(a, "money");
        } else {
            for (std::size_t change : turn.changes) run.dropped[change].insert("currencyCode");
            for (std::size_t g : turn.rescales) run.out.insert(g);
            for (std::size_t f : turn.followers) run.dropUnit(f, "money");
        }

        std::vector<std::size_t> members = turn.clashes;
        members.insert(members.end(), turn.changes.begin(), turn.changes.end());
        members.insert(members.end(), turn.followers.begin(), turn.followers.end());
        std::sort(members.begin(), members.end());

        std::vector<std::size_t> currencyItems = turn.changes;
        currencyItems.insert(currencyItems.end(), turn.rescales.begin(), turn.rescales.end());
        currencyItems.insert(currencyItems.end(), turn.followers.begin(), turn.followers.end());
        std::sort(currencyItems.begin(), currencyItems.end());
        const Item& last = run.items[turn.changes.back()];
        Side currencySide{
            last.id, last.machine, {}, {{"currencyCode", last.fields.at("currencyCode")}}};
        for (std::size_t i : currencyItems) currencySide.actions.push_back(run.items[i].id);
        const Item& lastClash = run.items[turn.clashes.back()];
        Side projectSide{
            lastClash.id, lastClash.machine, {}, moneyFields(lastClash.fields.toFields(), "project")};
        for (std::size_t a : turn.clashes) projectSide.actions.push_back(run.items[a].id);

        const std::optional<std::size_t> decisionIndex =
            decision ? std::optional<std::size_t>(decision->index) : std::nullopt;
        const std::string anchor = run.items[run.anchor(members, decisionIndex)].id;
        run.askBetween(Kind::money, company, "currency", std::move(currencySide),
                       std::move(projectSide), currencyFirst, currencyStands, decisionIndex,
                       std::move(members));
        // The unit pass may have asked about the same change against another machine's
        // currency change, under the id of the same anchor: one question would be stored in
        // place of the other, and a pick of it would answer the other unseen.
        Question& asked = run.questions.back();
        const bool taken = std::any_of(run.questions.begin(), run.questions.end() - 1,
                                       [&](const Question& q) { return q.id == asked.id; });
        if (taken) asked.id = questionId(company.id, "currency", "money " + anchor);
        turns.push_back(std::move(turn));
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
    std::map<std::size_t, std::string> writtenIn;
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
            if (written) writtenIn.emplace(a, *written);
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
    if (!writtenIn.empty()) {
        if (!run.moneyCurrencies) run.moneyCurrencies = std::make_unique<Run::MoneyCurrencies>();
        run.moneyCurrencies->writtenIn.merge(writtenIn);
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
