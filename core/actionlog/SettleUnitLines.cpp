/*
 * Settles one unit of one record by stringing its changes into lines, histories in which each
 * change had seen the one before it, and keeping one line. buildLines takes the changes in the
 * order given and hands the lines that meet to pickLine, which names a winner and notes a meeting
 * where their values differ. settleUnit first sets aside what a decision overruled, then raises
 * questions from the meetings, drops the unit from the changes that lost and stores the winning
 * chain.
 */
#include "actionlog/SettleUnitLines.hpp"

#include <algorithm>
#include <cstddef>

#include "actionlog/SettleUnitQuestions.hpp"

namespace quib::Settle {

namespace {

bool lineHolds(const Line& line, std::size_t item) {
    return std::find(line.chain.begin(), line.chain.end(), item) != line.chain.end();
}

bool heldByOtherLine(const std::vector<Line>& lines, std::size_t which, std::size_t item) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k != which && lineHolds(lines[k], item)) return true;
    }
    return false;
}

bool unitChangesConcurrent(const Run& run, std::size_t a, std::size_t b) {
    return !run.hasSeen(a, b) && !run.hasSeen(b, a);
}

}  // namespace

std::vector<std::size_t> ownItems(const std::vector<Line>& lines, std::size_t which) {
    std::vector<std::size_t> own;
    for (std::size_t item : lines[which].chain) {
        if (!heldByOtherLine(lines, which, item)) own.push_back(item);
    }
    return own;
}

// The first change that sets this line apart from the others. Its last change stands in when other
// lines hold them all, so the chain must not be empty.
std::size_t forkOf(const std::vector<Line>& lines, std::size_t which) {
    for (std::size_t item : lines[which].chain) {
        if (!heldByOtherLine(lines, which, item)) return item;
    }
    return lines[which].chain.back();
}

std::vector<std::string> liveFields(const Run& run, std::size_t item, const std::string& unit) {
    std::vector<std::string> live;
    const Units& units = *run.items[item].units;
    auto at = units.find(unit);
    if (at == units.end()) return live;
    for (const std::string& field : at->second) {
        if (run.carries(item, field)) live.push_back(field);
    }
    return live;
}

// Later changes overwrite earlier ones, so this is what the unit's fields hold at the end of the
// line. Fields no live change of the line sets are absent, which counts as a difference when two
// lines are compared.
Fields lineValues(const Run& run, const Line& line, const std::string& unit) {
    Fields values;
    for (std::size_t item : line.chain) {
        for (const std::string& field : liveFields(run, item, unit)) {
            values[field] = run.items[item].fields.at(field);
        }
    }
    return values;
}

// Gives nothing for an empty list, and a lone remaining line without a meeting. Two different
// lines with the same last change would each rule the other out below; buildLines never makes such
// a pair as long as its items are distinct.
std::optional<Line> pickLine(const Run& run, const std::vector<Line>& lines,
                             const std::string& unit, std::optional<std::size_t> chosen, bool free,
                             std::vector<Meeting>& meetings) {
    std::vector<Line> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Line& a, const Line& b) { return a.chain.back() < b.chain.back(); });
    std::vector<Line> kept;
    for (const Line& line : sorted) {
        if (std::find(kept.begin(), kept.end(), line) != kept.end()) continue;
        // A line whose head another line holds is part of a longer history.
        bool partOfLonger = std::any_of(lines.begin(), lines.end(), [&](const Line& other) {
            return other != line && lineHolds(other, line.chain.back());
        });
        if (partOfLonger) continue;
        kept.push_back(line);
    }
    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1) return kept.front();

    // The line that forks off first in log order wins by default, not the one with the earliest
    // head. For {2, 5} and {2, 3, 7} the forks are 5 and 3, so the second line wins although it
    // sorts last.
    std::size_t winner = 0;
    std::size_t winnerFork = forkOf(kept, 0);
    for (std::size_t k = 1; k < kept.size(); ++k) {
        std::size_t fork = forkOf(kept, k);
        if (fork < winnerFork) {
            winner = k;
            winnerFork = fork;
        }
    }
    // The chosen change overrides that default only when exactly one line holds it. If it lies in
    // a start the lines share, or in none of them, it does not tell them apart.
    if (!free && chosen) {
        std::vector<std::size_t> holding;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (lineHolds(kept[k], *chosen)) holding.push_back(k);
        }
        if (holding.size() == 1) winner = holding.front();
    }

    const Fields first = lineValues(run, kept.front(), unit);
    bool differ = false;
    for (std::size_t k = 1; k < kept.size() && !differ; ++k) {
        differ = lineValues(run, kept[k], unit) != first;
    }
    // Copied before the lines are moved into the meeting.
    Line result = kept[winner];
    if (differ) meetings.push_back(Meeting{std::move(kept), winner});
    return result;
}

// Each item is appended once, so all lines that hold it share the same start up to it. Example: 2
// and 3 both saw 1 but not each other, which gives {1, 2} and {1, 3}. If 4 saw them all, the two
// lines meet, {1, 2} wins by its earlier fork, and only {1, 2, 4} goes on.
LinesBuilt buildLines(const Run& run, const std::vector<std::size_t>& items,
                      const std::string& unit, std::optional<std::size_t> chosen, bool free) {
    LinesBuilt built;
    std::vector<Line> lines;
    for (std::size_t x : items) {
        std::vector<Line> kept;
        std::vector<Line> candidates;
        for (const Line& line : lines) {
            // The longest start of the line whose last item x has seen.
            std::size_t length = 0;
            for (std::size_t k = line.chain.size(); k-- > 0;) {
                std::size_t y = line.chain[k];
                if (y != x && run.hasSeen(x, y)) {
                    length = k + 1;
                    break;
                }
            }
            if (length == 0) {
                kept.push_back(line);
            } else if (length == line.chain.size()) {
                // The whole line was seen, so it ends here: x continues it, or it loses to the
                // candidate that x continues.
                candidates.push_back(line);
            } else {
                // x branches off in the middle. The full line stays as well, since x had not seen
                // its later changes and they still compete.
                Line start{
                    {line.chain.begin(), line.chain.begin() + static_cast<std::ptrdiff_t>(length)}};
                candidates.push_back(std::move(start));
                kept.push_back(line);
            }
        }
        std::optional<Line> picked = pickLine(run, candidates, unit, chosen, free, built.meetings);
        Line next = picked ? std::move(*picked) : Line{};
        next.chain.push_back(x);
        lines = std::move(kept);
        lines.push_back(std::move(next));
    }
    // The lines left over were never joined by a later change, so they meet here.
    if (std::optional<Line> winner = pickLine(run, lines, unit, chosen, free, built.meetings)) {
        built.winner = std::move(*winner);
    }
    return built;
}

void settleUnit(Run& run, const Rec& rec, const std::string& unit,
                const std::vector<std::size_t>& changes) {
    const DecisionKey key{rec.table, rec.id, unit};
    auto governing = run.governing.find(key);
    const bool decided = governing != run.governing.end();
    std::optional<std::size_t> decision;
    std::optional<std::string> chosenText;
    std::optional<std::size_t> chosen;
    if (decided) {
        // A later pick of another question on the key (a company's currency against its
        // projects' money) leaves the pick that chose one of these changes in force.
        const std::optional<Governing> answer = run.decisionNaming(key, [&](const std::string& c) {
            return std::any_of(changes.begin(), changes.end(),
                               [&](std::size_t i) { return run.items[i].id == c; });
        });
        const Governing& inForce = answer ? *answer : governing->second;
        decision = inForce.index;
        chosenText = inForce.chosen;
        for (std::size_t i : changes) {
            if (run.items[i].id == *chosenText) {
                chosen = i;
                break;
            }
        }
    }
    // A decision that names none of these changes does not steer the winner, but what it had seen
    // still counts for the questions below.
    const bool free = !(decided && chosen);

    // What the pick had seen of the unit.
    std::vector<std::size_t> seenByPick;
    if (decided) {
        for (std::size_t t : changes) {
            if (t != *decision && run.hasSeen(*decision, t)) seenByPick.push_back(t);
        }
    }

    // The changes the pick knew of and decided against, and everything built on them.
    std::vector<std::size_t> overruled;
    if (decided && chosen) {
        std::vector<std::size_t> rivals;
        for (std::size_t w : seenByPick) {
            if (w != *chosen && unitChangesConcurrent(run, w, *chosen)) rivals.push_back(w);
        }
        // Say the pick chose 2 and had seen 3, concurrent with 2, and 5, which had seen 3: both 3
        // and 5 are overruled. A change 6 the pick had not seen stays standing even if built on 3,
        // and can meet the line of 2 in a new question.
        for (std::size_t w : seenByPick) {
            bool builtOnRival = std::any_of(rivals.begin(), rivals.end(), [&](std::size_t v) {
                return v == w || run.hasSeen(w, v);
            });
            if (builtOnRival) overruled.push_back(w);
        }
    }
    std::vector<std::size_t> standing;
    for (std::size_t t : changes) {
        if (std::find(overruled.begin(), overruled.end(), t) == overruled.end()) {
            standing.push_back(t);
        }
    }

    LinesBuilt built = buildLines(run, standing, unit, chosen, free);

    // At most one open question per record and unit: the first meeting that needs the user.
    for (const Meeting& meeting : built.meetings) {
        std::vector<std::size_t> heads;
        for (const Line& line : meeting.lines) heads.push_back(line.chain.back());
        if (!questionKind(run, rec.table, unit, heads)) continue;
        if (decided) {
            // A pick that had seen every head leaves nothing open in this meeting, so the search
            // goes on to the next one.
            bool sawAll = std::all_of(heads.begin(), heads.end(),
                                      [&](std::size_t h) { return run.hasSeen(*decision, h); });
            if (sawAll) continue;
        }
        raiseQuestion(run, meeting.lines, meeting.winner, rec, unit, decision, chosenText, false);
        break;
    }

    // The question the pick answered stays, as answered.
    if (decided) {
        // Built from all the pick had seen, overruled changes included, since without them the
        // rivals would not meet again. Only the meetings are used, the last one that counts as a
        // question first; the winner here settles nothing.
        LinesBuilt answered = buildLines(run, seenByPick, unit, chosen, free);
        for (auto meeting = answered.meetings.rbegin(); meeting != answered.meetings.rend();
             ++meeting) {
            std::vector<std::size_t> heads;
            for (const Line& line : meeting->lines) heads.push_back(line.chain.back());
            if (!questionKind(run, rec.table, unit, heads)) continue;
            raiseQuestion(run, meeting->lines, meeting->winner, rec, unit, decision, chosenText,
                          true);
            break;
        }
    }

    // Overruled changes lose the unit here along with those on losing lines. This comes after both
    // builds, because they compare the fields the run still carries.
    for (std::size_t t : changes) {
        if (std::find(built.winner.chain.begin(), built.winner.chain.end(), t) ==
            built.winner.chain.end()) {
            run.dropUnit(t, unit);
        }
    }
    // Stored even when empty. settleSplits reads the chain of the "end" unit and takes its last
    // change as the one that stands.
    run.lineages[RecUnit{rec, unit}] = built.winner.chain;
}

}  // namespace quib::Settle
