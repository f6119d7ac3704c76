/*
 * Builds one merged log from a seeded generator. Each round picks a writing machine, decides
 * whether it first catches up with the others, and appends its changes under one group and one
 * wall time. Two tables carry the state between rounds: the seq a machine has reached, and the
 * seqs it has received from the others, from which the seen text of its actions is written. A flag
 * per record decides between an insert and a later change, so a deleted record is inserted anew
 * the next time it is picked.
 */
#pragma once
// Merged logs made from a fixed seed, for the settling properties and the benchmark:
// machines write change groups on records, now and then without having received the
// other machines' latest work, so that some changes are concurrent.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// At least one machine and one record are needed once there are groups, because the picks draw
// from 0 to count - 1. Zero groups give an empty log.
struct LogShape {
    std::uint64_t seed = 1;
    int machines = 3;
    int groups = 100;
    int records = 20;
    // The share of groups written without first receiving the others' latest work.
    double stale = 0.2;
    // Records changed in each group.
    int perGroup = 1;
    // Decisions, baselines, background work, stops, splits and lower-case keys.
    bool varied = true;
};

inline std::vector<LoggedAction> generateLog(const LogShape& shape) {
    std::mt19937_64 random(shape.seed);
    // Every call draws from the one generator, so adding, removing or reordering a draw changes
    // all that follows for the same seed. A share of 0 never comes true.
    auto chance = [&](double p) {
        return std::uniform_real_distribution<double>(0, 1)(random) < p;
    };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    std::vector<std::string> keys;
    for (int m = 0; m < shape.machines; ++m) {
        Uuid::Bytes bytes{};
        // The first byte starts at 0xA0, so a key holds a letter and the lower-casing further down
        // has something to change.
        bytes[0] = static_cast<std::uint8_t>(0xA0 + m);
        bytes[6] = 0x40;
        bytes[8] = 0x80;
        keys.push_back(Uuid(bytes).text());
    }
    std::vector<Uuid> records;
    std::vector<bool> isEntry;
    std::vector<bool> exists;
    for (int r = 0; r < shape.records; ++r) {
        Uuid::Bytes bytes{};
        bytes[0] = static_cast<std::uint8_t>(r >> 8);
        bytes[1] = static_cast<std::uint8_t>(r);
        bytes[6] = 0x40;
        bytes[8] = 0x80;
        bytes[15] = 0x5A;
        records.push_back(Uuid(bytes));
        // Odd records are entries and even ones projects, so the project of entry r is always
        // record r - 1.
        isEntry.push_back(r % 2 == 1);
        exists.push_back(false);
    }
    auto literal = [](const Uuid& id) {
        std::string out = "X'";
        for (char c : id.text()) {
            if (c != '-') out.push_back(c);
        }
        return out + "'";
    };

    const std::size_t n = static_cast<std::size_t>(shape.machines);
    std::vector<std::int64_t> last(n, 0);
    // known[m][o] is the highest seq of machine o that machine m has received; last[o] is the
    // highest that o has written. The gap between them is what makes changes concurrent.
    std::vector<std::vector<std::int64_t>> known(n, std::vector<std::int64_t>(n, 0));
    std::vector<LoggedAction> log;
    std::int64_t wall = 1'700'000'000'000;

    for (int g = 0; g < shape.groups; ++g) {
        const std::size_t m = static_cast<std::size_t>(pick(shape.machines));
        // Catching up copies the whole row: with last at {4, 2, 0}, machine 2 then names seq 4 and
        // seq 2 of the other two. A stale group keeps the older row, so it misses whatever was
        // written since.
        if (!chance(shape.stale)) known[m] = last;
        std::string seen;
        for (std::size_t o = 0; o < n; ++o) {
            // The machine's own key is left out, and so is a machine it has heard nothing from.
            // The text is made once, before the group's first action, so all actions of the group
            // carry the same one.
            if (o == m || known[m][o] == 0) continue;
            std::string key = keys[o];
            if (shape.varied && chance(0.1)) {
                for (char& c : key)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            seen += (seen.empty() ? "{" : ",") + ("\"" + key + "\":" + std::to_string(known[m][o]));
        }
        if (!seen.empty()) seen += "}";
        const std::string group = "g" + std::to_string(g);
        // The wall clock rises by 1 to 2000 for each group, so no two groups share a wall time,
        // though two may share the stamp in whole seconds.
        wall += 1 + pick(2000);

        // Appends one action of the current machine on record r. Both last and known must move
        // with the seq, or the machine's own row would fall behind its work.
        auto add = [&](std::size_t r, std::string op, std::string kind, std::string fields,
                       bool background = false) {
            LoggedAction action;
            action.machine = keys[m];
            action.seq = ++last[m];
            known[m][m] = action.seq;
            action.atWall = wall;
            // The count cycles through 0, 1 and 2 with the length of the log, so within a group it
            // can fall: an action added at length 2 gets 2, the next one 0.
            action.atCount = static_cast<std::int64_t>(log.size() % 3);
            action.kind = std::move(kind);
            action.group = group;
            action.table = isEntry[r] ? "time_entry" : "project";
            action.target = records[r];
            action.op = std::move(op);
            action.fields = std::move(fields);
            action.background = background;
            // A machine that has heard from nobody leaves seen unset instead of writing an empty
            // object.
            if (!seen.empty()) action.seen = seen;
            log.push_back(std::move(action));
        };

        for (int k = 0; k < shape.perGroup; ++k) {
            const std::size_t r = static_cast<std::size_t>(pick(shape.records));
            const std::string stamp = std::to_string(wall / 1000);
            // With five possible values, concurrent changes sometimes agree and sometimes differ.
            const std::string value = "'v" + std::to_string(pick(5)) + "'";
            // Existence is kept for the log as a whole, not per machine, so a stale machine may
            // update a record whose insert its seen text does not cover.
            if (!exists[r]) {
                exists[r] = true;
                std::string fields = "{\"id\":\"" + literal(records[r]) + "\",\"createdAt\":\"" +
                                     stamp + "\",\"updatedAt\":\"" + stamp + "\",";
                if (isEntry[r]) {
                    fields += "\"startedAt\":\"" + stamp +
                              "\",\"endedAt\":\"NULL\",\"projectId\":\"" + literal(records[r - 1]) +
                              "\",\"note\":\"''\"}";
                    add(r, "insert", shape.varied && chance(0.1) ? "entry.baseline" : "entry.add",
                        fields);
                } else {
                    fields += "\"name\":\"" + value + "\",\"rateMinor\":\"100\"}";
                    add(r, "insert", "project.create", fields);
                }
            } else if (isEntry[r]) {
                // Without variety only the first two cases are drawn, the plain edit and the stop.
                switch (shape.varied ? pick(6) : pick(2)) {
                    case 0:
                        add(r, "update", "entry.edit",
                            "{\"note\":\"" + value + "\",\"updatedAt\":\"" + stamp + "\"}");
                        break;
                    case 1:
                        add(r, "update", "entry.stop",
                            "{\"endedAt\":\"" + std::to_string(wall / 1000 + pick(3)) +
                                "\",\"stretches\":\"'[]'\",\"updatedAt\":\"" + stamp + "\"}");
                        break;
                    case 2:
                        add(r, "update", "entry.trim",
                            "{\"endedAt\":\"" + std::to_string(wall / 1000 - pick(3)) + "\"}");
                        break;
                    case 3:
                        add(r, "update", "entry.stretch", "{\"stretches\":\"'[1]'\"}", true);
                        break;
                    case 4: {
                        // A split: the cut, the new half, and a fresh record id for the half.
                        add(r, "update", "entry.split", "{\"endedAt\":\"" + stamp + "\"}");
                        Uuid::Bytes bytes = records[r].bytes();
                        // These two bytes are zero in the ids made above. Group 300 writes 44 and
                        // 1 here, so halves cut from one record in different groups get different
                        // ids.
                        bytes[14] = static_cast<std::uint8_t>(g);
                        bytes[13] = static_cast<std::uint8_t>(g >> 8);
                        // The copy keeps the cut's machine, wall time, group, kind and seen text.
                        // It cannot go through add, which takes an index into records, and the
                        // half has none, so no later round changes it.
                        LoggedAction half = log.back();
                        half.seq = ++last[m];
                        known[m][m] = half.seq;
                        half.target = Uuid(bytes);
                        half.op = "insert";
                        half.fields = "{\"id\":\"" + literal(half.target) + "\",\"startedAt\":\"" +
                                      stamp + "\"}";
                        log.push_back(std::move(half));
                        break;
                    }
                    default:
                        add(r, "delete", "entry.delete", "{}");
                        // The next pick of this record takes the insert branch again, under the
                        // same id.
                        exists[r] = false;
                        break;
                }
            } else {
                switch (shape.varied ? pick(5) : pick(2)) {
                    case 0:
                        add(r, "update", "project.edit",
                            "{\"name\":\"" + value + "\",\"updatedAt\":\"" + stamp + "\"}");
                        break;
                    case 1:
                        add(r, "update", "project.edit",
                            "{\"rateMinor\":\"" + std::to_string(100 + pick(4)) +
                                "\",\"updatedAt\":\"" + stamp + "\"}");
                        break;
                    case 2:
                        add(r, "update", "project.rescale",
                            "{\"rateMinor\":\"" + std::to_string(90 + pick(4)) + "\"}", true);
                        break;
                    case 3: {
                        add(r, "update", "project.edit", "{\"name\":\"" + value + "\"}");
                        LoggedAction pickRow = log.back();
                        // The decision follows the edit in the same group, so it needs the next
                        // seq of the same machine.
                        pickRow.seq = ++last[m];
                        known[m][m] = pickRow.seq;
                        pickRow.table = "decision";
                        pickRow.kind = "decision.create";
                        pickRow.op = "insert";
                        pickRow.target =
                            Uuid(Uuid::Bytes{static_cast<std::uint8_t>(g),
                                             static_cast<std::uint8_t>(g >> 8), 0xDE, 0xC1});
                        // The chosen action is the first one of a random machine, whether or not
                        // that action changed this record's name.
                        pickRow.fields =
                            "{\"tbl\":\"'project'\",\"record\":\"" + literal(records[r]) +
                            "\",\"unit\":\"'name'\",\"chosen\":\"'" +
                            keys[static_cast<std::size_t>(pick(shape.machines))] + ":1'\"}";
                        log.push_back(std::move(pickRow));
                        break;
                    }
                    default:
                        add(r, "update", "project.baseline",
                            "{\"name\":\"" + value + "\",\"updatedAt\":\"" + stamp + "\"}");
                        break;
                }
            }
        }
    }
    return log;
}

}  // namespace quib::testing
