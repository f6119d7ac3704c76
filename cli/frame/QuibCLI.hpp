#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentRuntime.hpp"
#include "cli/frame/PipedInput.hpp"
#include "cli/frame/Terminal.hpp"
#include "cli/output/CommandOutput.hpp"
#include "platform/HostFacts.hpp"
#include "platform/HttpsPost.hpp"
#include "settings/AppRequest.hpp"
#include "settings/AppVersion.hpp"
#include "settings/CLILinkService.hpp"
#include "support/Instant.hpp"

namespace quib {
struct ReportPDF;
}

namespace quib::cli {

// Draws a laid-out report into a PDF's bytes; none when the drawing fails.
using PDFDrawing = std::function<std::optional<std::string>(const ReportPDF& document)>;

// Hands a request to the app running on a data folder.
using AppNotifier = std::function<void(const AppRequest& request, const std::filesystem::path&)>;

// The link service `install` and `uninstall` drive, for the tool's own file, the folders of
// PATH and the home folder; it names the folders to choose among and the one to fall back on.
using LinkServiceMaker =
    std::function<CLILinkService(const std::filesystem::path& executable,
                                 std::vector<std::string> path, std::filesystem::path home)>;

// The standard folders: ~/.local/bin, ~/bin, /opt/homebrew/bin, then /usr/local/bin.
CLILinkService standardLinkService(const std::filesystem::path& executable,
                                   std::vector<std::string> path, std::filesystem::path home);

// Whether this is a development build, which posts problem reports only to a test service.
#ifdef NDEBUG
inline constexpr bool developmentBuild = false;
#else
inline constexpr bool developmentBuild = true;
#endif

// Everything a run takes from the process, as values, so any caller can drive it.
struct RunInputs {
    std::vector<std::string> arguments;  // without the program path
    Environment environment;
    Instant now{};
    // The zone of the calendar days are cut in; dates in JSON show its wall clock.
    std::string calendarZone = "UTC";
    std::optional<int> terminalColumns;
    ConfirmFunction confirm;  // empty when nobody can be asked
    AskFunction ask;
    // Tell the running app; empty ones tell nobody.
    std::function<void()> notifier;          // the data changed
    std::function<void()> settingsNotifier;  // the settings changed
    AppNotifier appNotifier;
    // The clock and the sleep of a command that waits (`update check`). Empty: a clock that
    // starts at `now` and moves only by the sleeps, so a run reads no clock of its own.
    std::function<Instant()> clock;
    std::function<void(double seconds)> sleep;
    AgentRuntime agentRuntime = AgentRuntime::none();
    // Empty: the standard folders (standardLinkService).
    LinkServiceMaker linkService;
    // Empty: the PDF renderer draws.
    PDFDrawing drawPDF;
    // Takes what the run is done with but need not take apart, for a process that ends right
    // after: the operating system reclaims it faster. Only what holds nothing still to reach a
    // disk is handed over. Empty: the run takes everything apart itself.
    std::function<void(std::shared_ptr<const void>)> leaveUntilExit;
    // Writes stdout while the run goes, for an output too long to hold whole (a year's JSON);
    // the result's stdout is then what follows the pieces. Empty: all of it is in the result.
    TextPieces outputPieces;
    // What `--note -` reads; empty: nothing is piped.
    PipedInput pipedInput;
    // Empty: this machine's facts.
    std::optional<HostFacts> hostFacts;
    // Empty: the libcurl client.
    HttpsPost::Function httpsPost;
    // A development build posts only to a host QUIB_CRASH_HOST names.
    bool isDevelopmentBuild = developmentBuild;
};

struct QuibCLI {
    static constexpr const char* version = AppVersion::current;

    // One command line to one result; never throws and never writes.
    static CLIResult run(const RunInputs& inputs);
};

// Global options typed before the command words move behind them.
std::vector<std::string> movingGlobalOptions(const std::vector<std::string>& arguments);
void takeLeadingGlobalOptions(std::vector<std::string>& arguments, std::vector<std::string>& into);
bool isGroupCommand(const std::string& word);
// A negative number or a day offset is joined to the option that takes it: --rate=-5.
std::vector<std::string> joiningDashValues(const std::vector<std::string>& arguments);

}  // namespace quib::cli
