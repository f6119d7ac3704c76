/*
 * Condenses companies, projects and time entries into a summary for each agent company with
 * running sessions, and words it for display. The entry point indexes projects by id, then a local
 * helper filters, sorts and gathers each company's entries. The text methods work from the
 * finished line alone.
 */
#include "agents/AgentLine.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace quib {
namespace {

std::optional<AgentLine> lineFor(const Company& company,
                                 const std::map<Uuid, const Project*>& projects,
                                 const std::vector<TimeEntry>& entries) {
    std::vector<const TimeEntry*> running;
    for (const TimeEntry& entry : entries) {
        if (entry.endedAt || !entry.agentSession) continue;
        // Dropping entries whose project isn't listed also keeps the later projects.at from
        // throwing.
        auto project = projects.find(entry.projectId);
        if (project == projects.end() || project->second->companyId != company.id) continue;
        running.push_back(&entry);
    }
    if (running.empty()) return std::nullopt;
    // Ties go by the id's upper-case text, which orders as its bytes do.
    std::stable_sort(running.begin(), running.end(), [](const TimeEntry* a, const TimeEntry* b) {
        if (a->startedAt != b->startedAt) return a->startedAt < b->startedAt;
        return a->id < b->id;
    });

    AgentLine line;
    line.companyId = company.id;
    line.agent = company.agent.value_or("");
    line.name = company.name;
    line.colorHex = company.colorHex;
    // Running entries of sessions s1, s1, s2 in api, web, api count as 2 sessions and list "api,
    // web".
    std::set<std::string> sessions;
    for (const TimeEntry* entry : running) {
        sessions.insert(*entry->agentSession);
        const std::string& repository = projects.at(entry->projectId)->name;
        // The linear search keeps start order, which a set would lose. It compares names, so two
        // projects with the same name appear once.
        if (std::find(line.repositories.begin(), line.repositories.end(), repository) ==
            line.repositories.end()) {
            line.repositories.push_back(repository);
        }
    }
    line.sessions = sessions.size();
    return line;
}

}  // namespace

std::vector<AgentLine> AgentLine::lines(const std::vector<Company>& companies,
                                        const std::vector<Project>& projects,
                                        const std::vector<TimeEntry>& entries) {
    std::map<Uuid, const Project*> byId;
    // The map points into the caller's vector, which must stay unchanged while lines are built.
    // For a duplicate id, emplace keeps the first project.
    for (const Project& project : projects) byId.emplace(project.id, &project);
    std::vector<AgentLine> result;
    for (const Company& company : companies) {
        if (!company.agent) continue;
        if (auto line = lineFor(company, byId, entries)) result.push_back(std::move(*line));
    }
    return result;
}

std::string AgentLine::sessionsText() const {
    if (sessions == 1) return "1 session";
    return std::to_string(sessions) + " sessions";
}

std::string AgentLine::repositoriesText() const {
    std::string text;
    const std::size_t shown = std::min(repositories.size(), namedRepositories);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += repositories[i];
    }
    // Five repositories give three names and " +2"; exactly three give no suffix.
    if (repositories.size() > namedRepositories) {
        text += " +" + std::to_string(repositories.size() - namedRepositories);
    }
    return text;
}

std::string AgentLine::text() const {
    std::string joined;
    for (const std::string& part : {name, sessionsText(), repositoriesText()}) {
        // Skipping empty parts avoids a stray separator, for instance when the company name is
        // empty.
        if (part.empty()) continue;
        if (!joined.empty()) joined += " \u00B7 ";
        joined += part;
    }
    return joined;
}

}  // namespace quib
