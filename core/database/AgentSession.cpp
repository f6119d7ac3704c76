/*
 * Converts an agent session to and from one database row, and its state and title source to and
 * from the names stored for them. toColumns and fromColumns share no list of fields: they agree
 * only by position, 0 to 24, so a column added, removed or moved in one must change at the same
 * place in the other. Empty optionals are written as null and come back empty.
 */
#include "database/AgentSession.hpp"

#include <limits>

namespace quib {

std::string_view rawName(AgentSessionState state) {
    // Everything but working is written as waiting, so a third state would need its own case here
    // and in the lookup below.
    return state == AgentSessionState::working ? "working" : "waiting";
}

// The match is exact, case included: "Working" gives nothing. fromColumns passes this function to
// the row reader to decode column 7.
std::optional<AgentSessionState> agentSessionStateNamed(std::string_view raw) {
    if (raw == "working") return AgentSessionState::working;
    if (raw == "waiting") return AgentSessionState::waiting;
    return std::nullopt;
}

std::string_view rawName(AgentTitleSource source) {
    // No default case, so a compiler that checks switches over enums can point out a source that
    // was added without a name.
    switch (source) {
        case AgentTitleSource::prompt:
            return "prompt";
        case AgentTitleSource::transcript:
            return "transcript";
        case AgentTitleSource::agent:
            return "agent";
        case AgentTitleSource::user:
            return "user";
    }
    // Reached only by a value outside the four named sources; no stored name matches the empty
    // text it returns.
    return "";
}

std::optional<AgentTitleSource> agentTitleSourceNamed(std::string_view raw) {
    // Compares against rawName, so the spellings stand in one place. A new source has to join this
    // list too, or its stored name is not recognised on reading.
    for (AgentTitleSource source : {AgentTitleSource::prompt, AgentTitleSource::transcript,
                                    AgentTitleSource::agent, AgentTitleSource::user}) {
        if (rawName(source) == raw) return source;
    }
    return std::nullopt;
}

// Leaves out turnStartedAt, turn, processBoot, processTicks, promptLauncher, seenBoot and
// seenBootMillis. They keep their defaults, so a caller that has values for them sets them
// afterwards.
AgentSession::AgentSession(std::string session_, std::string agent_, std::optional<Uuid> entryId_,
                           std::optional<Uuid> projectId_, std::optional<Uuid> planItemId_,
                           std::optional<std::string> repository_,
                           std::optional<std::string> directory_, AgentSessionState state_,
                           std::optional<Instant> promptedAt_, std::optional<Instant> turnEndedAt_,
                           Instant seenAt_, std::optional<std::int32_t> pid_,
                           std::optional<Instant> processStartedAt_,
                           std::optional<std::string> transcript_,
                           std::optional<AgentTitleSource> titleSource_,
                           std::optional<std::string> autoTitle_, std::optional<Uuid> madeToDo_,
                           Instant createdAt_)
    : session(std::move(session_)),
      agent(std::move(agent_)),
      entryId(entryId_),
      projectId(projectId_),
      planItemId(planItemId_),
      repository(std::move(repository_)),
      directory(std::move(directory_)),
      state(state_),
      promptedAt(promptedAt_),
      turnEndedAt(turnEndedAt_),
      seenAt(seenAt_),
      pid(pid_),
      processStartedAt(processStartedAt_),
      transcript(std::move(transcript_)),
      titleSource(titleSource_),
      autoTitle(std::move(autoTitle_)),
      madeToDo(madeToDo_),
      createdAt(createdAt_) {}

std::vector<ColumnValue> AgentSession::toColumns() const {
    // The place in this list is the index fromColumns reads: session is 0, state 7, pid 13,
    // createdAt 19 and seenBootMillis 24. Swapping two columns of the same type would still
    // compile and would mix up their values.
    return {columnValue(session),
            columnValue(agent),
            columnValue(entryId),
            columnValue(projectId),
            columnValue(planItemId),
            columnValue(repository),
            columnValue(directory),
            ColumnValue(std::string(rawName(state))),
            columnValue(promptedAt),
            columnValue(turnStartedAt),
            columnValue(turn),
            columnValue(turnEndedAt),
            columnValue(seenAt),
            pid ? ColumnValue(std::int64_t{*pid}) : ColumnValue(),
            columnValue(processStartedAt),
            columnValue(transcript),
            titleSource ? ColumnValue(std::string(rawName(*titleSource))) : ColumnValue(),
            columnValue(autoTitle),
            columnValue(madeToDo),
            columnValue(createdAt),
            columnValue(processBoot),
            processTicks ? ColumnValue(*processTicks) : ColumnValue(),
            columnValue(promptLauncher),
            columnValue(seenBoot),
            seenBootMillis ? ColumnValue(*seenBootMillis) : ColumnValue()};
}

// Needs all 25 values in the order of toColumns; the null tests below index the span directly, up
// to values[24].
AgentSession AgentSession::fromColumns(std::span<const ColumnValue> values) {
    const ColumnReader row(databaseTableName, columnNames, values);
    AgentSession s;
    s.session = row.text(0);
    s.agent = row.text(1);
    s.entryId = row.optionalUuid(2);
    s.projectId = row.optionalUuid(3);
    s.planItemId = row.optionalUuid(4);
    s.repository = row.optionalText(5);
    s.directory = row.optionalText(6);
    s.state = row.choice<AgentSessionState>(7, agentSessionStateNamed);
    s.promptedAt = row.optionalInstant(8);
    s.turnStartedAt = row.optionalInstant(9);
    s.turn = row.optionalText(10);
    s.turnEndedAt = row.optionalInstant(11);
    s.seenAt = row.instant(12);
    // Tested before the number is read, so that null leaves the process id empty and not 0.
    if (!isNull(values[13])) {
        std::int64_t pid = row.integer(13);
        // The column holds 64 bits and the field 32. Without this check the cast would wrap, and
        // 4,294,967,297 would turn into process id 1.
        if (pid < std::numeric_limits<std::int32_t>::min() ||
            pid > std::numeric_limits<std::int32_t>::max()) {
            throw ColumnDecodeError(databaseTableName, "pid", "the process id is out of range");
        }
        s.pid = static_cast<std::int32_t>(pid);
    }
    s.processStartedAt = row.optionalInstant(14);
    s.transcript = row.optionalText(15);
    // May be null, unlike the state in column 7: a session can have no title source yet, and
    // toColumns writes null for it.
    s.titleSource = row.optionalChoice<AgentTitleSource>(16, agentTitleSourceNamed);
    s.autoTitle = row.optionalText(17);
    s.madeToDo = row.optionalUuid(18);
    s.createdAt = row.instant(19);
    s.processBoot = row.optionalText(20);
    // Null stays empty, so an unknown tick count is not mistaken for a count of 0. Column 24 is
    // treated the same way.
    if (!isNull(values[21])) s.processTicks = row.integer(21);
    s.promptLauncher = row.optionalText(22);
    s.seenBoot = row.optionalText(23);
    if (!isNull(values[24])) s.seenBootMillis = row.integer(24);
    return s;
}

}  // namespace quib
