/*
 * Launches a program with posix_spawn, collects its standard output through a pipe and waits for
 * it to exit, all against one deadline. The work runs in two phases: reading until the output ends
 * or the limit is reached, then waiting for the exit status. When the time runs out in either
 * phase, the child's whole process group is ended and the child reaped before the caller hears of
 * it. Descriptors are held by a small owner type, so each early return closes them.
 */
#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quib {

namespace {

using Clock = std::chrono::steady_clock;

// How long a child that was sent SIGTERM may take to go before it gets SIGKILL.
constexpr std::chrono::milliseconds terminationGrace{200};

// Owns one file descriptor, with -1 for none. It cannot be copied, because two owners would close
// the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Forgetting the number keeps the destructor from closing it again after the system may
        // have given it to another file.
        fd_ = -1;
    }

private:
    int fd_;
};

// Never negative, because poll takes a negative time-out as waiting forever.
int remainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Reaps the child without blocking; true once it has been reaped.
bool reaped(pid_t child, int& status) {
    while (true) {
        const pid_t got = ::waitpid(child, &status, WNOHANG);
        if (got == child) return true;
        if (got < 0 && errno == EINTR) continue;
        return got < 0;  // ECHILD: nothing left to wait for
    }
}

// Ends the child's whole group and reaps the child; never returns before it is reaped.
void endGroup(pid_t child) {
    int status = 0;
    ::kill(-child, SIGTERM);
    const auto deadline = Clock::now() + terminationGrace;
    while (Clock::now() < deadline) {
        if (reaped(child, status)) {
            ::kill(-child, SIGKILL);  // anything it started goes with it
            return;
        }
        ::usleep(5000);
    }
    ::kill(-child, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it is repeated only when a signal
    // interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<ChildProcess::Outcome> ChildProcess::run(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const Environment& environment,
                                                       std::chrono::milliseconds timeout,
                                                       std::size_t outputLimit) {
    const auto deadline = Clock::now() + timeout;
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. The copy that dup2
    // makes on descriptor 1 lacks the flag, so the child keeps its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);

    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once the vector is full, since growing it could move the strings.
    // The strings must stay alive until posix_spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Group 0 gives the child a group whose id is its own pid, which is what lets endGroup signal
    // the negative pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored and blocked signals would pass on to the new program. With the defaults back and an
    // empty mask, SIGTERM can end it, and so can SIGPIPE once the read end is closed.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;
    // While the parent held this end open, read would never report the end of the output.
    writeEnd.reset();

    // Read until the child closes its output, the limit is reached or the time is up.
    Outcome outcome;
    std::array<char, 8192> buffer{};
    bool open = true;
    while (open) {
        pollfd wanted{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&wanted, 1, remainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            endGroup(child);
            return std::nullopt;
        }
        const ssize_t got = ::read(readEnd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            open = false;
        } else {
            // With a limit of 10000 and 8192 bytes held, room is 1808 and the rest of the read is
            // dropped. Reading stops at the limit, so the subtraction cannot wrap.
            const std::size_t room = outputLimit - outcome.output.size();
            outcome.output.append(buffer.data(),
                                  std::min(room, static_cast<std::size_t>(got)));
            if (outcome.output.size() >= outputLimit) open = false;
        }
    }
    // Closed before the wait, so a child that still writes gets SIGPIPE instead of blocking on a
    // full pipe.
    readEnd.reset();

    // The output is closed; the child still has the rest of the time to exit.
    int status = 0;
    // A pidfd becomes readable when the process exits, so poll can sleep until then. Where the
    // call fails, the loop checks every millisecond instead.
    Descriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    while (!reaped(child, status)) {
        if (Clock::now() >= deadline) {
            endGroup(child);
            return std::nullopt;
        }
        if (exited.get() >= 0) {
            pollfd wanted{exited.get(), POLLIN, 0};
            ::poll(&wanted, 1, remainingMilliseconds(deadline));
        } else {
            ::usleep(1000);
        }
    }
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace quib
