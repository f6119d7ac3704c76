/*
 * Turns one hook's JSON input into calls on the session service and gives back the text to print.
 * A long enough sleep is cut out first, then the event's own branch runs, then a reconcile.
 * Nothing is kept here between hooks: what an earlier one left is read back from the session's
 * row, whose folder, transcript path, linked to-do and title source decide what this one may do. A
 * title comes from the prompt's text or from the transcript, and an error while finding one does
 * not stop the event.
 */
#include "agents/ClaudeCodeHandle.hpp"

#include <algorithm>
#include <vector>

#include "agents/AgentRules.hpp"
#include "agents/SessionTitles.hpp"
#include "model/Agent.hpp"
#include "services/AgentService.hpp"

namespace quib::ClaudeCode {

namespace {

// The last `adviceToDos` unfinished to-dos of the project, oldest first.
std::vector<std::string> adviceTitles(const AgentSessionService& service, const Uuid& projectId) {
    std::vector<PlanItem> open = service.openTodos(projectId);
    std::vector<std::string> titles;
    // With 20 open to-dos and a limit of 15, `skip` is 5 and the items at 5 to 19 are listed. The
    // sizes are compared first because they are unsigned: 3 - 15 would wrap to a huge number.
    std::size_t skip = open.size() > adviceToDos ? open.size() - adviceToDos : 0;
    for (std::size_t i = skip; i < open.size(); ++i) titles.push_back(open[i].title);
    return titles;
}

// The stored repository key as an identity: its last non-empty "/" piece as the name.
RepositoryIdentity storedIdentity(const std::string& key) {
    std::string name;
    std::size_t end = key.size();
    // Looks for pieces from the right, passing over empty ones: in "a/app/" the first round finds
    // nothing after the slash at 5, the second takes "app" from index 2.
    while (end > 0) {
        std::size_t slash = key.rfind('/', end - 1);
        std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) {
            name = key.substr(start, end - start);
            break;
        }
        if (slash == std::string::npos) break;
        end = slash;
    }
    return RepositoryIdentity(key, name.empty() ? key : name);
}

// At a stop, a title already taken from the transcript stays; at the session's end a later one may
// replace it.
enum class TitleRule { stop, end };

// A transcript title, where the session's title may still come from it. Never fails.
void titleFromTranscript(const Payload& payload, const HandleContext& context, TitleRule titleRule,
                         Instant now, const Calendar& calendar) {
    try {
        std::optional<AgentSession> row = context.service.session(payload.session);
        if (!row) return;
        std::optional<AgentTitleSource> source = row->titleSource;
        // A title from the prompt is provisional and may be replaced. With no title source yet,
        // the session must also have no linked to-do, so that a to-do it was given keeps its name.
        bool goOn = source == AgentTitleSource::prompt ||
                    (titleRule == TitleRule::end && source == AgentTitleSource::transcript) ||
                    (!source && !row->planItemId);
        if (!goOn) return;
        std::optional<std::string> path = payload.transcript ? payload.transcript : row->transcript;
        if (!path) return;
        std::optional<std::string> title = SessionTitles::fromTranscript(*path, payload.session);
        if (!title) return;
        std::string cleaned = AgentService::cleanTitle(*title);
        if (cleaned.empty()) return;
        context.service.autoName(payload.session, cleaned, AgentTitleSource::transcript, now,
                                 calendar);
    } catch (...) {
        // Titles are a convenience: the event's time is already written.
    }
}

}  // namespace

std::string handle(Event event, std::string_view input, const HandleContext& context, Instant now,
                   const Calendar& calendar) {
    std::optional<Payload> read = Payload::read(input);
    // A subagent's hook leaves here, before the sleep cut and the reconcile, so it changes no
    // session.
    if (!read || read->subagent) return {};
    const Payload& payload = *read;
    const AgentSessionService& service = context.service;
    const AgentPresence& presence = context.presence;
    const Agent& agent = Agent::claude();

    // The sleep must be over by `now` and have lasted at least `shortestSleep`: 59 seconds are
    // left in, 60 are cut.
    if (context.lastSleep && context.lastSleep->upper <= now &&
        context.lastSleep->upper - context.lastSleep->lower >= AgentRules::span(shortestSleep)) {
        service.cutGap(*context.lastSleep, now, presence);
    }

    // A hook runs within its time-out of its launch: an older launcher (a shell the command
    // was typed in, a script playing hooks in turn) tells nothing of when it was sent. It is
    // still the same launcher when it runs the next hook.
    std::optional<HookLaunch> launch = context.launched;
    // A launch 12 seconds old loses its time, one exactly 10 seconds old keeps it; the rest of
    // `launch` is passed on either way.
    if (launch && launch->at && now - *launch->at > AgentRules::span(hookTimeout)) {
        launch->at.reset();
    }

    std::string reply;
    switch (event) {
        case Event::sessionStart: {
            if (!payload.directory) break;
            RepositoryIdentity repository = context.resolver.identity(*payload.directory);
            std::optional<Project> project =
                service.opened(agent, payload.session, repository, payload.directory,
                               context.process, payload.transcript, presence, now);
            if (!project) break;
            // Read after opened(), so a to-do linked to a resumed session is seen.
            std::optional<AgentSession> row = service.session(payload.session);
            bool hasToDo = row && row->planItemId;
            bool advise = false;
            // A compacted session is not asked again, and a resumed one is asked when it has no
            // to-do yet. A missing or different source follows the setting.
            if (!payload.source) {
                advise = context.asksToName;
            } else if (*payload.source == "compact") {
                advise = false;
            } else if (*payload.source == "resume") {
                advise = context.asksToName && !hasToDo;
            } else {
                advise = context.asksToName;
            }
            if (advise) {
                reply = hookReply(event, namingAdvice(context.command, payload.session,
                                                      adviceTitles(service, project->id)));
            }
            break;
        }
        case Event::prompt: {
            // Read before prompted(), so it still tells whether the session was known: the advice
            // below is for one that was not.
            std::optional<AgentSession> before = service.session(payload.session);
            std::optional<std::string> folder = payload.directory;
            if (!folder && before) folder = before->directory;
            if (!folder) break;
            // For an unchanged folder the stored key is reused and the resolver is not asked; a
            // new folder or a row without a repository needs it.
            RepositoryIdentity repository =
                before && before->directory == folder && before->repository
                    ? storedIdentity(*before->repository)
                    : context.resolver.identity(*folder);
            bool fromUser = !isSystemPrompt(payload.prompt);
            std::optional<TimeEntry> entry =
                service.prompted(agent, payload.session, repository, folder, fromUser, payload.turn,
                                 context.process, payload.transcript, presence, now, launch);
            if (context.asksToName && !before && entry) {
                reply = hookReply(event, namingAdvice(context.command, payload.session,
                                                      adviceTitles(service, entry->projectId)));
            }
            if (fromUser && entry && payload.prompt) {
                try {
                    std::optional<AgentSession> row = service.session(payload.session);
                    // The row is read again after prompted(), and a session with a linked to-do
                    // keeps that name.
                    if (row && !row->planItemId) {
                        std::optional<std::string> title = SessionTitles::fromPrompt(
                            *payload.prompt, SessionTitles::branch(*folder, context.environment));
                        std::string cleaned = title ? AgentService::cleanTitle(*title) : "";
                        if (!cleaned.empty()) {
                            service.autoName(payload.session, cleaned, AgentTitleSource::prompt,
                                             now, calendar);
                        }
                    }
                } catch (...) {
                    // Titles are a convenience: the prompt's time is already written.
                }
            }
            break;
        }
        case Event::stop: {
            bool stillWorking = std::any_of(
                payload.backgroundKinds.begin(), payload.backgroundKinds.end(),
                [](const std::string& kind) { return stillWorkingKinds().contains(kind); });
            // An error from either of these two calls leaves handle() and skips the title and the
            // reconcile; the title step catches its own.
            service.turnEnded(payload.session, stillWorking, payload.turn, presence, now, launch);
            service.seen(payload.session, context.process, payload.transcript, presence, now);
            titleFromTranscript(payload, context, TitleRule::stop, now, calendar);
            break;
        }
        case Event::idle:
            // A notification without a kind counts as idle; another kind leads straight to the
            // reconcile.
            if (!payload.notification || *payload.notification == "idle_prompt") {
                service.idled(payload.session, presence, now, launch);
            }
            break;
        case Event::sessionEnd:
            // Done before sessionEnded(), so autoName() works on a session this event has not
            // ended yet.
            titleFromTranscript(payload, context, TitleRule::end, now, calendar);
            service.sessionEnded(payload.session, now, presence);
            break;
    }
    // Reached also by the branches that broke off early for want of a folder or project.
    service.reconcile(now, presence);
    return reply;
}

}  // namespace quib::ClaudeCode
