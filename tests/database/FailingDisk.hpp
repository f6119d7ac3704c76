#pragma once
// Makes SQLite's reads or writes of chosen files fail with EIO, the way a disk with a bad
// sector answers, through SQLite's own hook for the system calls of its file layer. One at a
// time; everything else passes to the system untouched.
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>

namespace quib::testing {

class FailingDisk {
public:
    enum class Call { read, write };
    // Whether the call on the file at `path`, at `offset`, fails.
    using Rule = std::function<bool(const std::string& path, off_t offset)>;

    FailingDisk(Call call, Rule rule) : call_(call) {
        rule_() = std::move(rule);
        unix_ = sqlite3_vfs_find("unix");
        for (const char* name : names()) {
            if (unix_ == nullptr || unix_->xGetSystemCall(unix_, name) == nullptr) continue;
            if (unix_->xSetSystemCall(unix_, name, replacement(name)) == SQLITE_OK) {
                replaced_ = true;
            }
        }
    }
    ~FailingDisk() {
        for (const char* name : names()) {
            if (unix_ != nullptr && unix_->xGetSystemCall(unix_, name) != nullptr) {
                unix_->xSetSystemCall(unix_, name, nullptr);
            }
        }
        rule_() = nullptr;
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // False when this SQLite reads and writes without the positioned calls the hook replaces.
    bool replaced() const { return replaced_; }

private:
    std::array<const char*, 2> names() const {
        return call_ == Call::read ? std::array<const char*, 2>{"pread64", "pread"}
                                   : std::array<const char*, 2>{"pwrite64", "pwrite"};
    }

    static sqlite3_syscall_ptr replacement(const std::string& name) {
        if (name == "pread64") return reinterpret_cast<sqlite3_syscall_ptr>(&failingPread64);
        if (name == "pread") return reinterpret_cast<sqlite3_syscall_ptr>(&failingPread);
        if (name == "pwrite64") return reinterpret_cast<sqlite3_syscall_ptr>(&failingPwrite64);
        return reinterpret_cast<sqlite3_syscall_ptr>(&failingPwrite);
    }

    static Rule& rule_() {
        static Rule rule;
        return rule;
    }

    static bool fails(int fd, off_t offset) {
        if (!rule_()) return false;
        std::array<char, 4096> path{};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t size = ::readlink(link.c_str(), path.data(), path.size() - 1);
        if (size <= 0) return false;
        return rule_()(std::string(path.data(), static_cast<std::size_t>(size)), offset);
    }
    static ssize_t failingPread64(int fd, void* buffer, size_t count, off64_t offset) {
        if (fails(fd, offset)) {
            errno = EIO;
            return -1;
        }
        return ::pread64(fd, buffer, count, offset);
    }
    static ssize_t failingPread(int fd, void* buffer, size_t count, off_t offset) {
        if (fails(fd, offset)) {
            errno = EIO;
            return -1;
        }
        return ::pread(fd, buffer, count, offset);
    }
    static ssize_t failingPwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
        if (fails(fd, offset)) {
            errno = EIO;
            return -1;
        }
        return ::pwrite64(fd, buffer, count, offset);
    }
    static ssize_t failingPwrite(int fd, const void* buffer, size_t count, off_t offset) {
        if (fails(fd, offset)) {
            errno = EIO;
            return -1;
        }
        return ::pwrite(fd, buffer, count, offset);
    }

    Call call_;
    sqlite3_vfs* unix_ = nullptr;
    bool replaced_ = false;
};

}  // namespace quib::testing
