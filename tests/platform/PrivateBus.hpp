/*
 * Starts a dbus-daemon as a child process, reads its address from a pipe, and stops it on
 * destruction.
 */
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quib::testing {

// A private session bus for one test, so nothing reaches the user's own bus.
class PrivateBus {
public:
    PrivateBus() {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--print-address",
                    "--nofork", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reading blocks until the daemon prints its address line. The parent has closed its own
        // write end, so a daemon that fails to start ends the loop with an empty address, and
        // available() is then false.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        address_ = line;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting after the signal reaps the child, so no zombie stays behind.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool available() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

inline bool haveDbusDaemon() {
    return ::access("/usr/bin/dbus-daemon", X_OK) == 0;
}

}  // namespace quib::testing
