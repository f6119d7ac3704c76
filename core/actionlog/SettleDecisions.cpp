/*
 * Sorts stored picks by the question they answer and works out, for each question, which pick
 * governs. Picks are judged in run order: one that had not seen a pick already standing is
 * overruled, otherwise it joins the standing ones and the last of them governs. The outcome goes
 * into the run as governing, earlierStanding and out, and groups are set out only after the picks
 * of all questions have been judged.
 */
#include "actionlog/SettleDecisions.hpp"

#include <algorithm>

namespace quib::Settle {

namespace {

std::optional<std::string> quotedField(const FieldRow& fields, std::string_view name) {
    auto at = fields.find(name);
    if (at == fields.end()) return std::nullopt;
    return unquoted(at->second);
}

}  // namespace

void applyDecisions(Run& run) {
    std::map<DecisionKey, std::vector<std::size_t>> byKey;
    std::map<std::size_t, std::string> chosenOf;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const Item& item = run.items[i];
        if (!item.isDecision || item.action->op != "insert") continue;
        std::optional<std::string> table = quotedField(item.fields, "tbl");
        auto recordText = item.fields.find("record");
        std::optional<Uuid> record =
            recordText == item.fields.end() ? std::nullopt : recordID(recordText->second);
        std::optional<std::string> unitName = quotedField(item.fields, "unit");
        std::optional<std::string> chosen = quotedField(item.fields, "chosen");
        // A row that does not name its question governs nothing and is not overruled.
        if (!table || !record || !unitName || !chosen) continue;
        byKey[DecisionKey{*table, *record, *unitName}].push_back(i);
        chosenOf[i] = *chosen;
    }

    std::vector<std::size_t> overruled;
    for (const auto& [key, decisions] : byKey) {
        std::vector<std::size_t> standing;
        for (std::size_t d : decisions) {
            const Item& item = run.items[d];
            bool stands = standing.empty() || item.isBase;
            if (!stands) {
                // A standing snapshot decision before it never counts against it.
                stands = std::all_of(standing.begin(), standing.end(), [&](std::size_t s) {
                    if (run.items[s].isBase && s < d) return true;
                    // The clock tells how far into the other machine's actions this pick had seen.
                    // If a standing pick is that machine's seq 5, a later pick whose clock for it
                    // reads 4 is overruled, while one reading 5 stands and takes over.
                    return run.clockValue(d, run.items[s].machine) >= run.items[s].action->seq;
                });
            }
            if (stands) {
                standing.push_back(d);
            } else {
                overruled.push_back(d);
            }
        }
        // The first pick of a key stands unconditionally, so standing is never empty here. The
        // picks it took over from are kept oldest first.
        run.governing[key] = Governing{standing.back(), chosenOf.at(standing.back())};
        if (standing.size() > 1) {
            std::vector<Governing>& earlier = run.earlierStanding[key];
            for (std::size_t k = 0; k + 1 < standing.size(); ++k) {
                earlier.push_back(Governing{standing[k], chosenOf.at(standing[k])});
            }
        }
    }

    // Nothing an overruled pick did in its write is applied.
    std::sort(overruled.begin(), overruled.end());
    for (std::size_t d : overruled) {
        for (std::size_t member : run.groups[run.groupOf[d]]) run.out.insert(member);
    }
}

}  // namespace quib::Settle
