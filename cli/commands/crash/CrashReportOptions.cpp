/*
 * Turns the typed options into a problem report, and failures into errors the command line can
 * print. `of` copies the options out of the parsed command; `report` checks them, finds the log,
 * gets the note through noteIn and has the service compose the report. What goes wrong on the way
 * leaves as a CLIError, by way of crashCLIError when it is not one already.
 */
#include "cli/commands/crash/CrashReportOptions.hpp"

#include "cli/commands/crash/CrashRecords.hpp"
#include "cli/frame/ToolName.hpp"
#include "crash/CrashReportService.hpp"
#include "crash/CrashWatch.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

CrashReportOptions CrashReportOptions::of(const ParsedCommand& command) {
    CrashReportOptions options;
    options.id = command.value("id");
    options.noLog = command.flag("noLog");
    options.note = command.value("note");
    options.replyTo = command.value("replyTo");
    return options;
}

// Stdin is read only for a note of exactly "-"; without a note the result is empty and the input
// is left alone.
std::optional<std::string> CrashReportOptions::noteIn(const CrashScene& scene) const {
    if (!note) return std::nullopt;
    if (*note != "-") return note;
    const auto piped = scene.input();
    if (!piped) {
        throw CLIError::usage(
            "--note - reads the note from stdin, and nothing was piped in: `echo \"what "
            "happened\" | " +
            tool + " crash send --note - --yes`.");
    }
    // This counts bytes, so 65,536 still pass, and the limit in characters is not checked here.
    if (piped->size() >= 65'537) {
        throw CLIError::usage("The note piped in is longer than a report takes (" +
                              std::to_string(CrashReport::longestNote) +
                              " characters at most); nothing was cut or sent.");
    }
    return piped;
}

CrashReportOptions::Built CrashReportOptions::report(const CrashScene& scene) const {
    if (noLog && id) {
        throw CLIError::usage("--no-log makes a report with no crash log, so it takes no id; " +
                              *id + " was given.");
    }
    try {
        Built built;
        // The log is looked up before the note is read, so a wrong id fails without waiting on
        // stdin. With --no-log the log stays empty and the service gets a null pointer.
        if (!noLog) {
            built.log =
                scene.service.crashLog(id ? std::optional<std::string_view>(*id) : std::nullopt);
        }
        const std::string text = noteIn(scene).value_or("");
        const std::string salt = Uuid::random().text();
        built.report = scene.service.report(built.log ? &*built.log : nullptr, text,
                                            replyTo.value_or(""), salt);
        return built;
    } catch (const CLIError&) {
        throw;
    } catch (...) {
        throw crashCLIError(std::current_exception());
    }
}

// `failure` must hold an exception, as rethrowing an empty pointer is undefined. The specific
// types are caught before std::exception, which would otherwise take those derived from it.
CLIError crashCLIError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CLIError& error) {
        return error;
    } catch (const CrashReportService::Problem& problem) {
        using Case = CrashReportService::Problem::Case;
        switch (problem.kind()) {
            case Case::noMatch:
                return CLIError::notFound(
                    problem.errorDescription() + " `" + tool + " crash list --all` shows them.",
                    {});
            case Case::ambiguous: {
                const std::string& described = problem.errorDescription();
                // Keeps the words before the first ": " and passes the matches apart: "Two match:
                // A, B" becomes "Two match:". Without a ": " the whole text is kept.
                return CLIError::ambiguous(described.substr(0, described.find(": ")) + ":",
                                           problem.matches());
            }
            case Case::notAnId:
            case Case::none:
                return CLIError::usage(problem.errorDescription());
        }
        return CLIError::usage(problem.errorDescription());
    } catch (const CrashReport::Problem& problem) {
        return CLIError::usage(problem.errorDescription());
    } catch (const std::exception& error) {
        return CLIError::usage(error.what());
    } catch (...) {
        return CLIError::usage("Something unexpected went wrong.");
    }
}

Json crashRecordNow(const CrashScene& scene, const CrashLog& log) {
    const std::string incident = log.incident();
    // Without a store nothing counts as offered, and the test keeps the null store from being
    // dereferenced.
    const bool offered =
        scene.service.store && CrashWatch::in(*scene.service.store, "").hasOffered(incident);
    return crashRecord(log, offered, scene.service.sent().hasSent(incident));
}

}  // namespace quib::cli
