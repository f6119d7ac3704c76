// Makes file-system calls of the real tool fail the way a full disk, a failing device or a
// read-only folder makes them fail, without touching the tool: loaded with LD_PRELOAD, it
// stands in front of the C library's calls and answers some of them with an error. Only
// calls on paths under QUIB_FAULT_ROOT are looked at; everything else passes untouched.
//
//   QUIB_FAULT_ROOT   the folder whose files may fail (the data folder and preferences)
//   QUIB_FAULT        rules separated by ';', each  CLASSES:N[+]:ERRNO[:PART]
//                       CLASSES  classes joined by ',': read, write, fsync, truncate, openr
//                                (open to read), openw (open an existing file to write),
//                                create (open that makes a file), mkdir, unlink, rename
//                                (rename and link), norepl (the exclusive rename alone),
//                                link (link alone)
//                       N        the Nth call of those classes fails; with '+' it and every
//                                later one (a disk that stays full)
//                       ERRNO    ENOSPC, EIO, EROFS, EACCES, EDQUOT, EPERM, EXDEV or EINVAL;
//                                or STOP: the process stops itself (SIGSTOP) at that call,
//                                which goes through once it is continued, as a process does
//                                that hangs on a folder that does not answer
//                       PART     only paths holding this text count
//   QUIB_FAULT_LOG    a file that gets one line per call looked at ("class path") and one
//                     per failure made ("FAIL class path"), so a harness can count the
//                     calls of a command and see that its failure happened
//
// Built for the fault-injection tests only; never part of the tool.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Class : unsigned {
    Read = 1u << 0,
    Write = 1u << 1,
    Fsync = 1u << 2,
    Truncate = 1u << 3,
    OpenRead = 1u << 4,
    OpenWrite = 1u << 5,
    Create = 1u << 6,
    MakeFolder = 1u << 7,
    Unlink = 1u << 8,
    Rename = 1u << 9,
    NoReplace = 1u << 10,
    Link = 1u << 11,
};

struct ClassName {
    const char* name;
    Class value;
};
constexpr ClassName classNames[] = {
    {"read", Read},      {"write", Write},     {"fsync", Fsync},      {"truncate", Truncate},
    {"openr", OpenRead}, {"openw", OpenWrite}, {"create", Create},    {"mkdir", MakeFolder},
    {"unlink", Unlink},  {"rename", Rename},   {"norepl", NoReplace}, {"link", Link},
};

// A call may be of more than one class (a link is a rename too); it is logged by the first.
const char* nameOf(unsigned value) {
    for (const ClassName& entry : classNames) {
        if ((entry.value & value) != 0) return entry.name;
    }
    return "?";
}

struct ErrnoName {
    const char* name;
    int value;
};
constexpr ErrnoName errnoNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EROFS", EROFS},
                                    {"EACCES", EACCES}, {"EDQUOT", EDQUOT}, {"EPERM", EPERM},
                                    {"EXDEV", EXDEV},   {"EINVAL", EINVAL}};

struct Rule {
    unsigned classes = 0;
    long nth = 0;
    bool sticky = false;
    int error = 0;
    bool stop = false;
    char part[256] = {};
    long seen = 0;
};

constexpr int maxRules = 8;
Rule rules[maxRules];
int ruleCount = 0;
char root[4096] = {};
std::size_t rootLength = 0;
char logPath[4096] = {};
bool configured = false;
// The shim's own calls (reading /proc, writing its log) must not be looked at again.
thread_local bool inside = false;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void configure() {
    if (configured) return;
    configured = true;
    if (const char* value = std::getenv("QUIB_FAULT_ROOT")) {
        std::snprintf(root, sizeof root, "%s", value);
        rootLength = std::strlen(root);
        while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = '\0';
    }
    if (const char* value = std::getenv("QUIB_FAULT_LOG")) {
        std::snprintf(logPath, sizeof logPath, "%s", value);
    }
    const char* text = std::getenv("QUIB_FAULT");
    if (text == nullptr) return;
    char copy[2048];
    std::snprintf(copy, sizeof copy, "%s", text);
    char* save = nullptr;
    for (char* spec = strtok_r(copy, ";", &save); spec && ruleCount < maxRules;
         spec = strtok_r(nullptr, ";", &save)) {
        Rule rule;
        char* fields[4] = {};
        int count = 0;
        char* fieldSave = nullptr;
        for (char* field = strtok_r(spec, ":", &fieldSave); field && count < 4;
             field = strtok_r(nullptr, ":", &fieldSave)) {
            fields[count++] = field;
        }
        if (count < 3) continue;
        char* classSave = nullptr;
        for (char* name = strtok_r(fields[0], ",", &classSave); name;
             name = strtok_r(nullptr, ",", &classSave)) {
            for (const ClassName& entry : classNames) {
                if (std::strcmp(entry.name, name) == 0) rule.classes |= entry.value;
            }
        }
        rule.nth = std::strtol(fields[1], nullptr, 10);
        rule.sticky = std::strchr(fields[1], '+') != nullptr;
        for (const ErrnoName& entry : errnoNames) {
            if (std::strcmp(entry.name, fields[2]) == 0) rule.error = entry.value;
        }
        rule.stop = std::strcmp(fields[2], "STOP") == 0;
        if (count == 4) std::snprintf(rule.part, sizeof rule.part, "%s", fields[3]);
        if (rule.classes != 0 && rule.nth > 0 && (rule.error != 0 || rule.stop)) {
            rules[ruleCount++] = rule;
        }
    }
}

bool underRoot(const char* path) {
    if (rootLength == 0 || path == nullptr) return false;
    return std::strncmp(path, root, rootLength) == 0 &&
           (path[rootLength] == '/' || path[rootLength] == '\0');
}

// The absolute path of a path argument; relative paths are taken from the current folder.
bool absolute(int dirfd, const char* path, char* out, std::size_t size) {
    if (path == nullptr) return false;
    if (path[0] == '/') {
        std::snprintf(out, size, "%s", path);
        return true;
    }
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t length = ::readlink(link, base, sizeof base - 1);
        if (length <= 0) return false;
        base[length] = '\0';
    }
    std::snprintf(out, size, "%s/%s", base, path);
    return true;
}

bool pathOfDescriptor(int fd, char* out, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, out, size - 1);
    if (length <= 0) return false;
    out[length] = '\0';
    return true;
}

void note(const char* prefix, unsigned what, const char* path) {
    if (logPath[0] == '\0') return;
    static auto openCall = real<int (*)(const char*, int, ...)>("open");
    static auto writeCall = real<ssize_t (*)(int, const void*, size_t)>("write");
    static auto closeCall = real<int (*)(int)>("close");
    const int fd = openCall(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[4400];
    const int length = std::snprintf(line, sizeof line, "%s%s %s\n", prefix, nameOf(what), path);
    if (length > 0) {
        writeCall(fd, line,
                  std::size_t(length) < sizeof line ? std::size_t(length) : sizeof line - 1);
    }
    closeCall(fd);
}

// The error the call must fail with, or 0 to let it through.
int decide(unsigned what, const char* path) {
    if (!underRoot(path)) return 0;
    note("", what, path);
    int error = 0;
    bool stop = false;
    for (int i = 0; i < ruleCount; ++i) {
        Rule& rule = rules[i];
        if ((rule.classes & what) == 0) continue;
        if (rule.part[0] != '\0' && std::strstr(path, rule.part) == nullptr) continue;
        ++rule.seen;
        if (rule.seen == rule.nth || (rule.sticky && rule.seen > rule.nth)) {
            if (rule.stop) {
                stop = true;
            } else if (error == 0) {
                error = rule.error;
            }
        }
    }
    if (stop) {
        note("STOP ", what, path);
        ::raise(SIGSTOP);
    }
    if (error != 0) note("FAIL ", what, path);
    return error;
}

// Both helpers answer 0 when the call may go ahead.
int checkPath(unsigned what, int dirfd, const char* path) {
    if (inside) return 0;
    inside = true;
    configure();
    int error = 0;
    char full[8192];
    if (absolute(dirfd, path, full, sizeof full)) error = decide(what, full);
    inside = false;
    return error;
}

int checkDescriptor(Class what, int fd) {
    if (inside) return 0;
    inside = true;
    configure();
    int error = 0;
    char full[8192];
    if (pathOfDescriptor(fd, full, sizeof full)) error = decide(what, full);
    inside = false;
    return error;
}

Class openClass(int dirfd, const char* path, int flags) {
    if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0) return OpenRead;
    if ((flags & O_CREAT) != 0) {
        struct stat status {};
        if (::fstatat(dirfd, path, &status, 0) != 0) return Create;
    }
    return OpenWrite;
}

int openChecked(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
    if (!inside) {
        inside = true;
        const Class what = openClass(dirfd, path, flags);
        inside = false;
        if (const int error = checkPath(what, dirfd, path)) {
            errno = error;
            return -1;
        }
    }
    if (dirfd == AT_FDCWD && std::strncmp(symbol, "open", 4) == 0) {
        static auto openCall = real<int (*)(const char*, int, ...)>("open");
        static auto open64Call = real<int (*)(const char*, int, ...)>("open64");
        return std::strcmp(symbol, "open64") == 0 ? open64Call(path, flags, mode)
                                                   : openCall(path, flags, mode);
    }
    static auto openatCall = real<int (*)(int, const char*, int, ...)>("openat");
    static auto openat64Call = real<int (*)(int, const char*, int, ...)>("openat64");
    return std::strcmp(symbol, "openat64") == 0 ? openat64Call(dirfd, path, flags, mode)
                                                 : openatCall(dirfd, path, flags, mode);
}

mode_t modeArgument(int flags, va_list arguments) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(arguments, unsigned int));
    }
    return 0;
}

}  // namespace

#define FAIL_IF(expression)          \
    do {                             \
        if (const int e_ = (expression)) { \
            errno = e_;              \
            return -1;               \
        }                            \
    } while (false)

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openChecked("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openChecked("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openChecked("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openChecked("openat64", dirfd, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    FAIL_IF(checkDescriptor(Read, fd));
    static auto call = real<ssize_t (*)(int, void*, size_t)>("read");
    return call(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    FAIL_IF(checkDescriptor(Read, fd));
    static auto call = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return call(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    FAIL_IF(checkDescriptor(Read, fd));
    static auto call = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return call(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    FAIL_IF(checkDescriptor(Write, fd));
    static auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
    return call(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    FAIL_IF(checkDescriptor(Write, fd));
    static auto call = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return call(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    FAIL_IF(checkDescriptor(Write, fd));
    static auto call = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return call(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    FAIL_IF(checkDescriptor(Write, fd));
    static auto call = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return call(fd, parts, count);
}

int fsync(int fd) {
    FAIL_IF(checkDescriptor(Fsync, fd));
    static auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

int fdatasync(int fd) {
    FAIL_IF(checkDescriptor(Fsync, fd));
    static auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}

int ftruncate(int fd, off_t length) {
    FAIL_IF(checkDescriptor(Truncate, fd));
    static auto call = real<int (*)(int, off_t)>("ftruncate");
    return call(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    FAIL_IF(checkDescriptor(Truncate, fd));
    static auto call = real<int (*)(int, off64_t)>("ftruncate64");
    return call(fd, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    if (const int error = checkDescriptor(Write, fd)) return error;
    static auto call = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return call(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    if (const int error = checkDescriptor(Write, fd)) return error;
    static auto call = real<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    return call(fd, offset, length);
}

int mkdir(const char* path, mode_t mode) {
    FAIL_IF(checkPath(MakeFolder, AT_FDCWD, path));
    static auto call = real<int (*)(const char*, mode_t)>("mkdir");
    return call(path, mode);
}

int unlink(const char* path) {
    FAIL_IF(checkPath(Unlink, AT_FDCWD, path));
    static auto call = real<int (*)(const char*)>("unlink");
    return call(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    FAIL_IF(checkPath(Unlink, dirfd, path));
    static auto call = real<int (*)(int, const char*, int)>("unlinkat");
    return call(dirfd, path, flags);
}

int remove(const char* path) {
    FAIL_IF(checkPath(Unlink, AT_FDCWD, path));
    static auto call = real<int (*)(const char*)>("remove");
    return call(path);
}

int rmdir(const char* path) {
    FAIL_IF(checkPath(Unlink, AT_FDCWD, path));
    static auto call = real<int (*)(const char*)>("rmdir");
    return call(path);
}

int rename(const char* from, const char* to) {
    FAIL_IF(checkPath(Rename, AT_FDCWD, to));
    static auto call = real<int (*)(const char*, const char*)>("rename");
    return call(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    FAIL_IF(checkPath(Rename, toDir, to));
    static auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
    return call(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    FAIL_IF(checkPath((flags & RENAME_NOREPLACE) != 0 ? Rename | NoReplace : Rename, toDir, to));
    static auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return call(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    FAIL_IF(checkPath(Rename | Link, AT_FDCWD, to));
    static auto call = real<int (*)(const char*, const char*)>("link");
    return call(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    FAIL_IF(checkPath(Rename | Link, toDir, to));
    static auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return call(fromDir, from, toDir, to, flags);
}

// The tool moves a new file into place with the renameat2 system call itself.
long syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& value : a) value = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_renameat2) {
        const unsigned what = (a[4] & RENAME_NOREPLACE) != 0 ? Rename | NoReplace : Rename;
        FAIL_IF(checkPath(what, int(a[2]), reinterpret_cast<const char*>(a[3])));
    }
    static auto call = real<long (*)(long, ...)>("syscall");
    return call(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"
