/*
 * Decides whether lines of one unit that met with different results raise a question, and builds
 * it. questionKind chooses by table, unit and the actions at the lines' heads; raiseQuestion asks
 * it first and leaves the run untouched when it gives none. Otherwise each line becomes a side,
 * and the question and its members are appended to the run as a pair, one entry to each list.
 */
#include "actionlog/SettleUnitQuestions.hpp"

#include <algorithm>
#include <numeric>

namespace quib::Settle {

std::optional<Kind> questionKind(const Run& run, std::string_view table, std::string_view unit,
                                 const std::vector<std::size_t>& heads) {
    if (heads.empty()) return std::nullopt;
    auto every = [&](auto&& test) {
        return std::all_of(heads.begin(), heads.end(),
                           [&](std::size_t h) { return test(run.items[h]); });
    };
    // One head that is not background work is enough to go on to the tests below.
    if (every([](const Item& item) { return item.background; })) return std::nullopt;
    if (table == "time_entry" && (unit == "end" || unit == "startedAt")) {
        // Concurrent stops alone were settled with the yields.
        if (every([](const Item& item) { return item.action->kind == "entry.stop"; })) {
            return std::nullopt;
        }
        return Kind::time;
    }
    if (table == "time_entry" && unit == "place") {
        // A single head of another kind, say entry.trim beside entry.edit, means no question about
        // the place.
        bool userMoves = every([](const Item& item) {
            const std::string& kind = item.action->kind;
            return kind == "entry.edit" || kind == "entry.refile" || kind == "entry.unlink";
        });
        if (userMoves) return Kind::move;
        return std::nullopt;
    }
    if (table == "project" && unit == "money") return Kind::money;
    if (table == "company" && unit == "currency") return Kind::money;
    return std::nullopt;
}

void raiseQuestion(Run& run, const std::vector<Line>& lines, std::size_t winner, const Rec& rec,
                   const std::string& unit, std::optional<std::size_t> decision,
                   const std::optional<std::string>& /*chosen*/, bool closed) {
    std::vector<std::size_t> heads;
    // Each line needs at least one item, since back() of an empty chain is undefined.
    for (const Line& line : lines) heads.push_back(line.chain.back());
    std::optional<Kind> kind = questionKind(run, rec.table, unit, heads);
    if (!kind) return;

    std::vector<std::size_t> forks;
    for (std::size_t k = 0; k < lines.size(); ++k) forks.push_back(forkOf(lines, k));
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Forks {7, 3} give the order {1, 0}, so winner 0 becomes provisional 1. Lines with equal
    // forks keep their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return forks[a] < forks[b]; });

    Question question;
    question.kind = *kind;
    question.table = rec.table;
    question.record = rec.id;
    question.unit = unit;
    std::vector<std::size_t> members;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const std::size_t k = order[position];
        if (k == winner) question.provisional = position;
        const Item& head = run.items[lines[k].chain.back()];
        Side side{head.id, head.machine, {}, lineValues(run, lines[k], unit)};
        // Items shared with another line are left out, so no item enters the members twice.
        for (std::size_t own : ownItems(lines, k)) {
            side.actions.push_back(run.items[own].id);
            members.push_back(own);
        }
        question.sides.push_back(std::move(side));
    }
    // Own items were gathered side by side: {3, 9} and {5} become 3, 5, 9.
    std::sort(members.begin(), members.end());
    if (members.empty()) return;

    // An open question under a pick is anchored at what the pick had not seen, so a
    // change after the pick asks again under a new id.
    std::size_t anchor = run.anchor(members, closed ? std::nullopt : decision);
    question.id = questionId(rec.id, unit, run.items[anchor].id);
    if (closed && decision) question.closedBy = run.items[*decision].id;
    run.questions.push_back(std::move(question));
    run.apartOf.push_back(std::move(members));
}

}  // namespace quib::Settle
