#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace quib::testing {

// A lock is only shown held by another process where one really holds it: a child takes it,
// says whether it got it, and keeps it until the test lets go, so the test sees both the held
// lock and what the system does with it once its process is gone.
class HeldInChild {
public:
    // `take` runs in the child and returns what holds the lock (empty where it could not).
    template <class Take>
    explicit HeldInChild(Take take) {
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            auto held = take();
            char c = held ? '1' : '0';
            ssize_t w = ::write(ready_[1], &c, 1);
            ssize_t r = ::read(release_[0], &c, 1);
            ::_exit(w == 1 && r >= 0 ? 0 : 1);
        }
        char c = 0;
        took_ = ::read(ready_[0], &c, 1) == 1 && c == '1';
    }
    HeldInChild(const HeldInChild&) = delete;
    HeldInChild& operator=(const HeldInChild&) = delete;
    ~HeldInChild() {
        release();
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }

    bool took() const { return took_; }
    pid_t pid() const { return pid_; }

    // Lets the child go and waits for it to end: whether it ended well.
    bool release() {
        if (pid_ <= 0) return ended_;
        const bool told = ::write(release_[1], "x", 1) == 1;
        int status = 0;
        const bool waited = ::waitpid(pid_, &status, 0) == pid_;
        ended_ = told && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = 0;
        return ended_;
    }

private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = 0;
    bool took_ = false;
    bool ended_ = false;
};

}  // namespace quib::testing
