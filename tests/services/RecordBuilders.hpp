/*
 * Fills in model structs in memory with random ids and plain defaults; nothing reaches a database
 * until the caller inserts the result. Parents are passed as records and linked by id, so a
 * company is built before its projects, and a project before its to-dos and entries.
 */
#pragma once
// Records as the test fixtures seed them: a fresh id, the given fields, and created on
// 2025-01-01 unless a field says otherwise. Each fixture sets what its tests need beyond these.
#include <optional>
#include <string>
#include <utility>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

inline Instant fixtureCreatedAt() {
    return *parseStoredInstant("2025-01-01 00:00:00.000");
}

inline Company newCompany(const std::string& name, const std::string& code,
                          std::optional<std::string> agent, std::int64_t sortOrder) {
    Company c;
    c.id = Uuid::random();
    c.name = name;
    c.colorHex = "#336699";
    c.currencyCode = code;
    c.sortOrder = sortOrder;
    c.agent = std::move(agent);
    // Records share this one stamp, so sorting by creation leaves them tied unless a test sets its
    // own times.
    c.createdAt = c.updatedAt = fixtureCreatedAt();
    return c;
}

// Copies the company's currency as it is now; a later change to the company doesn't follow. Cap
// amount and reset are left at the struct's defaults for the caller to set.
inline Project newProject(const Company& company, const std::string& name, BillingType type,
                          std::int64_t rate) {
    Project p;
    p.id = Uuid::random();
    p.companyId = company.id;
    p.name = name;
    p.billingType = type;
    p.rateMinor = rate;
    p.currencyCode = company.currencyCode;
    p.createdAt = p.updatedAt = fixtureCreatedAt();
    return p;
}

// The day is stored as given, without a check that it is a date.
inline PlanItem newTodo(const Project& project, const std::string& title,
                        const std::string& plannedDay) {
    PlanItem t;
    t.id = Uuid::random();
    t.projectId = project.id;
    t.title = title;
    t.plannedDay = plannedDay;
    t.createdAt = t.updatedAt = fixtureCreatedAt();
    return t;
}

// Created and last changed at its start.
inline TimeEntry newEntry(const Project& project, Instant start, std::optional<Instant> end,
                          std::optional<Uuid> todo, std::optional<std::string> deviceKey,
                          std::optional<std::string> agentSession) {
    // No end means a running entry. The end isn't compared with the start, so a test can build
    // empty or backwards spans.
    TimeEntry e;
    e.id = Uuid::random();
    e.projectId = project.id;
    e.planItemId = todo;
    e.startedAt = start;
    e.endedAt = end;
    e.deviceKey = std::move(deviceKey);
    e.agentSession = std::move(agentSession);
    e.createdAt = e.updatedAt = start;
    return e;
}

}  // namespace quib::testing
