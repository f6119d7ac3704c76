/*
 * Checks that a request survives the trip into a string map and back, that decoding turns away
 * malformed requests and those meant for another data folder, and that the instance lock can be
 * probed from a different process. The request tests encode with userInfo and hand the map to
 * decode together with a folder, which both sides bring to one normalized form. The lock tests
 * need two processes: in one the parent holds while a forked child probes, in the other a child
 * holds while the parent probes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/HeldInChild.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppRequest.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using RequestKind = AppRequest::Kind;
using Info = AppRequest::UserInfo;

// Gives a test its own new folder and deletes it with its contents at the end of the scope.
// Declare it first in a test: locals are destroyed in reverse order, so locks on files inside it
// are gone before the folder is.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // named string.
        std::string pattern = (fs::temp_directory_path() / "quib-request-XXXXXX").string();
        path_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(AppRequest, RoundTripsEveryRequest) {
    TempDir dir;
    // The values are picked to show loss: a padded id must keep its spaces, 250 ms must survive
    // the text form, and -1500 ms lies before the epoch.
    const AppRequest requests[] = {
        AppRequest::idleAnswered(IdleResponse::discardAndContinue),
        AppRequest::openLink("https://example.com/a?b=c"),
        AppRequest::setAside(" batch 7 "),
        AppRequest::noticeDismissed(Instant(Milliseconds(1'700'000'000'250))),
        AppRequest::noticeDismissed(Instant(Milliseconds(-1'500))),
        AppRequest::simple(RequestKind::syncNow),
        AppRequest::simple(RequestKind::logSyncNow),
        AppRequest::simple(RequestKind::openPopover),
        AppRequest::simple(RequestKind::quit),
        AppRequest::simple(RequestKind::checkForUpdates),
    };
    for (const auto& request : requests) {
        Info info = request.userInfo(dir.path());
        EXPECT_EQ(info.at("request"), AppRequest::requestName(request.kind));
        EXPECT_EQ(AppRequest::decode(info, dir.path()), request) << info.at("request");
    }
    // The loop compares names with requestName itself, so only this line pins a literal name, and
    // one that differs from its enumerator.
    EXPECT_EQ(AppRequest::simple(RequestKind::openPopover).userInfo(dir.path()).at("request"),
              "open");
}

TEST(AppRequest, AcceptsOnlyRequestsForItsOwnFolder) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directory(data);
    fs::create_directory_symlink(data, dir.path() / "link");
    const std::string own = AppRequest::normalizedDataDir(data);

    // Through a link, or with a trailing "/.", the folder is the same.
    for (const fs::path& sent :
         {dir.path() / "link", fs::path(data.string() + "/."), fs::path(data.string() + "/")}) {
        Info info = AppRequest::simple(RequestKind::quit).userInfo(sent);
        EXPECT_EQ(info.at("dataDir"), own);
        EXPECT_EQ(AppRequest::decode(info, data), AppRequest::simple(RequestKind::quit));
    }
    EXPECT_EQ(AppRequest::decode(Info{{"request", "quit"}}, data), std::nullopt);
    // A sibling folder whose path merely begins with the right one, which a prefix comparison
    // would let through.
    EXPECT_EQ(AppRequest::decode(Info{{"request", "quit"}, {"dataDir", own + "2"}}, data),
              std::nullopt);
    EXPECT_EQ(AppRequest::decode(std::nullopt, data), std::nullopt);
}

TEST(AppRequest, RefusesMalformedRequests) {
    TempDir dir;
    const std::string own = AppRequest::normalizedDataDir(dir.path());
    struct Case {
        Info extra;
        std::optional<AppRequest> expected;
    };
    // Matching is exact: a trailing space in "sync-now " or the capital in "Quit" is enough for a
    // refusal, while a field the request has no use for is ignored. The time is in seconds, so
    // "1.5" becomes 1500 ms, and "nan" is refused although common number parsers read it.
    const Case cases[] = {
        {{{"request", "idle-answered"}, {"response", "Keep"}}, std::nullopt},
        {{{"request", "idle-answered"}}, std::nullopt},
        {{{"request", "idle-answered"}, {"response", "discard-and-continue"}},
         AppRequest::idleAnswered(IdleResponse::discardAndContinue)},
        {{{"request", "set-aside"}, {"id", ""}}, std::nullopt},
        {{{"request", "notice-dismissed"}, {"at", "yesterday"}}, std::nullopt},
        {{{"request", "notice-dismissed"}, {"at", "nan"}}, std::nullopt},
        {{{"request", "notice-dismissed"}, {"at", "0"}},
         AppRequest::noticeDismissed(Instant(Milliseconds(0)))},
        {{{"request", "notice-dismissed"}, {"at", "1.5"}},
         AppRequest::noticeDismissed(Instant(Milliseconds(1500)))},
        {{{"request", "open-link"}, {"link", "not a link"}}, std::nullopt},
        {{{"request", "open-link"}}, std::nullopt},
        {{{"request", "sync-now "}}, std::nullopt},
        {{{"request", "Quit"}}, std::nullopt},
        {{{"request", "open"}, {"id", "ignored"}}, AppRequest::simple(RequestKind::openPopover)},
    };
    for (const auto& c : cases) {
        Info info = c.extra;
        // Every case gets the right folder, so a refusal can come only from the fields under test.
        info["dataDir"] = own;
        EXPECT_EQ(AppRequest::decode(info, dir.path()), c.expected) << info.at("request");
    }
}

TEST(IdleResponse, NamesAreExact) {
    EXPECT_EQ(idleResponseNamed("keep"), IdleResponse::keep);
    EXPECT_EQ(idleResponseNamed("discard"), IdleResponse::discard);
    EXPECT_EQ(idleResponseNamed("discard-and-continue"), IdleResponse::discardAndContinue);
    EXPECT_EQ(idleResponseNamed("Keep"), std::nullopt);
    EXPECT_EQ(idleResponseNamed("discard and continue"), std::nullopt);
    EXPECT_EQ(idleResponseNamed(" keep"), std::nullopt);
}

// Runs the probes in a child process, so the answer is what another process sees.
std::pair<bool, bool> probeFromChild(const fs::path& dir) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {false, false};
    pid_t pid = ::fork();
    if (pid == 0) {
        char answer[2] = {AppInstanceLock::isHeld(dir) ? '1' : '0',
                          AppInstanceLock::isSurelyFree(dir) ? '1' : '0'};
        // _exit ends the child on the spot. Returning instead would run the rest of the test a
        // second time and let the child's TempDir delete the folder the parent still uses.
        ssize_t written = ::write(pipeFds[1], answer, 2);
        ::_exit(written == 2 ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent has closed its write end, so read sees end of file if the child dies early. The
    // 'x' marks then stay and come out as false.
    char answer[2] = {'x', 'x'};
    ssize_t got = ::read(pipeFds[0], answer, 2);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(got, 2);
    return {answer[0] == '1', answer[1] == '1'};
}

TEST(AppInstanceLock, ProbesSeeAnotherProcessesLock) {
    TempDir dir;
    // No lock file: neither probe can tell.
    EXPECT_FALSE(AppInstanceLock::isHeld(dir.path()));
    EXPECT_FALSE(AppInstanceLock::isSurelyFree(dir.path()));

    // Once the file exists unlocked, the probes can tell: the pair is (held, surely free).
    std::ofstream(dir.path() / "app.lock").put('x');
    EXPECT_EQ(probeFromChild(dir.path()), std::make_pair(false, true));

    {
        auto held = AppInstanceLock::claim(dir.path());
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(probeFromChild(dir.path()), std::make_pair(true, false));
        // The lock belongs to the open file: a second claim fails even in this process.
        EXPECT_FALSE(AppInstanceLock::claim(dir.path()).has_value());
    }
    EXPECT_EQ(probeFromChild(dir.path()), std::make_pair(false, true));
}

TEST(AppInstanceLock, ChildHoldsParentProbes) {
    TempDir dir;
    // Neither level exists yet, so a successful claim also shows that missing folders are created.
    const fs::path folder = dir.path() / "nested" / "folder";
    testing::HeldInChild child([&] { return AppInstanceLock::claim(folder); });
    ASSERT_TRUE(child.took());
    EXPECT_TRUE(AppInstanceLock::isHeld(folder));
    EXPECT_FALSE(AppInstanceLock::isSurelyFree(folder));
    EXPECT_FALSE(AppInstanceLock::claim(folder).has_value());
    ASSERT_TRUE(child.release());
    // The system lets go of the lock with the process.
    EXPECT_FALSE(AppInstanceLock::isHeld(folder));
    EXPECT_TRUE(AppInstanceLock::isSurelyFree(folder));
}

}  // namespace
}  // namespace quib
