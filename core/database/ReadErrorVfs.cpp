/*
 * Puts a thin layer over SQLite's default file system so that a read failing with EIO is reported
 * as a read error, not as a corrupt file system. name() registers the layer on first use, openFile
 * places the system's file object behind the layer's own, and the methods in layerMethods pass
 * calls on to that inner object. Reads are the one operation whose result is changed.
 */
#include "database/ReadErrorVfs.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quib {

namespace {

constexpr const char* layerName = "quib-unix";

// A file of this layer: SQLite's own file lives in the bytes right after it.
struct LayerFile {
    // Must stay the first member: SQLite holds a pointer to this base, and innerOf casts it back
    // to the whole struct.
    sqlite3_file base;
    sqlite3_file* inner;
};

// Set by registerLayer before the layer is registered, so openFile finds it filled in; not changed
// afterwards.
sqlite3_vfs* innerVfs = nullptr;

sqlite3_file* innerOf(sqlite3_file* file) {
    return reinterpret_cast<LayerFile*>(file)->inner;
}

int closeFile(sqlite3_file* file) {
    // Frees nothing itself, since SQLite owns the block holding both file objects.
    return innerOf(file)->pMethods->xClose(innerOf(file));
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    // Cleared first so that an EIO left by some earlier call cannot be taken for this read's
    // error. SQLite goes on to report the corrupt-file-system code as database corruption, while
    // SQLITE_IOERR_READ remains an I/O error.
    errno = 0;
    const int rc = innerOf(file)->pMethods->xRead(innerOf(file), buffer, amount, offset);
    // The system's layer leaves the read's errno in place when it answers.
    if (rc == SQLITE_IOERR_CORRUPTFS && errno == EIO) return SQLITE_IOERR_READ;
    return rc;
}

int writeFile(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    // Offsets and sizes pass through unchanged here and below, because the layer stores nothing of
    // its own in the file.
    return innerOf(file)->pMethods->xWrite(innerOf(file), buffer, amount, offset);
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
    return innerOf(file)->pMethods->xTruncate(innerOf(file), size);
}

int syncFile(sqlite3_file* file, int flags) {
    return innerOf(file)->pMethods->xSync(innerOf(file), flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return innerOf(file)->pMethods->xFileSize(innerOf(file), size);
}

int lockFile(sqlite3_file* file, int level) {
    return innerOf(file)->pMethods->xLock(innerOf(file), level);
}

int unlockFile(sqlite3_file* file, int level) {
    return innerOf(file)->pMethods->xUnlock(innerOf(file), level);
}

int checkReservedLock(sqlite3_file* file, int* reserved) {
    return innerOf(file)->pMethods->xCheckReservedLock(innerOf(file), reserved);
}

int fileControl(sqlite3_file* file, int operation, void* argument) {
    return innerOf(file)->pMethods->xFileControl(innerOf(file), operation, argument);
}

int sectorSize(sqlite3_file* file) {
    return innerOf(file)->pMethods->xSectorSize(innerOf(file));
}

int deviceCharacteristics(sqlite3_file* file) {
    return innerOf(file)->pMethods->xDeviceCharacteristics(innerOf(file));
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    // A method table of version 1 ends before the shared-memory members, so the version must be
    // tested before the pointer is read.
    if (inner->iVersion < 2 || inner->xShmMap == nullptr) return SQLITE_IOERR_SHMMAP;
    return inner->xShmMap(innerOf(file), region, size, extend, mapped);
}

int shmLock(sqlite3_file* file, int offset, int count, int flags) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    if (inner->iVersion < 2 || inner->xShmLock == nullptr) return SQLITE_IOERR_SHMLOCK;
    return inner->xShmLock(innerOf(file), offset, count, flags);
}

void shmBarrier(sqlite3_file* file) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    if (inner->iVersion >= 2 && inner->xShmBarrier != nullptr) inner->xShmBarrier(innerOf(file));
}

int shmUnmap(sqlite3_file* file, int deleteFlag) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    // Without shared-memory support nothing was mapped, so there is nothing to undo and this
    // succeeds.
    if (inner->iVersion < 2 || inner->xShmUnmap == nullptr) return SQLITE_OK;
    return inner->xShmUnmap(innerOf(file), deleteFlag);
}

int fetchPage(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    // A null page with SQLITE_OK tells SQLite that no mapping is available, and it reads through
    // xRead instead.
    if (inner->iVersion < 3 || inner->xFetch == nullptr) {
        *page = nullptr;
        return SQLITE_OK;
    }
    return inner->xFetch(innerOf(file), offset, amount, page);
}

int unfetchPage(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    const sqlite3_io_methods* inner = innerOf(file)->pMethods;
    if (inner->iVersion < 3 || inner->xUnfetch == nullptr) return SQLITE_OK;
    return inner->xUnfetch(innerOf(file), offset, page);
}

// The order is that of sqlite3_io_methods. The table claims version 3 whatever the inner file
// offers, which is why the wrappers for later members test the inner version themselves.
const sqlite3_io_methods layerMethods = {
    3,           closeFile,    readFile,    writeFile,         truncateFile,
    syncFile,    fileSize,     lockFile,    unlockFile,        checkReservedLock,
    fileControl, sectorSize,   deviceCharacteristics, shmMap,  shmLock,
    shmBarrier,  shmUnmap,     fetchPage,   unfetchPage,
};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* layered = reinterpret_cast<LayerFile*>(file);
    // Points just past this struct, into the extra room that szOsFile asks SQLite to allocate.
    layered->inner = reinterpret_cast<sqlite3_file*>(layered + 1);
    // Cleared before the open, so the test below does not read leftover memory if the inner open
    // fails early.
    layered->inner->pMethods = nullptr;
    const int rc = innerVfs->xOpen(innerVfs, name, layered->inner, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    layered->base.pMethods = layered->inner->pMethods != nullptr ? &layerMethods : nullptr;
    return rc;
}

// SQLite keeps the pointer it is given at registration, so this needs static lifetime.
sqlite3_vfs layer{};

void registerLayer() {
    // A null name asks for the default file system, which the layer then copies.
    innerVfs = sqlite3_vfs_find(nullptr);
    if (innerVfs == nullptr) std::abort();
    // Everything but the opening of files is the system layer's own, called with its own data.
    layer = *innerVfs;
    // The copy carries the default's link in SQLite's list of file systems; registration sets the
    // layer's own.
    layer.pNext = nullptr;
    layer.zName = layerName;
    // Room for both objects: if LayerFile takes 16 bytes and the inner file 120, SQLite allocates
    // 136 for each file.
    layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + innerVfs->szOsFile;
    layer.xOpen = openFile;
    // The 0 leaves the default unchanged, so only connections opened with this layer's name go
    // through it.
    if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) std::abort();
}

}  // namespace

const char* ReadErrorVfs::name() {
    static std::once_flag once;
    // Threads asking at the same time wait until the one registration is done, so the returned
    // name can be used for opening at once.
    std::call_once(once, registerLayer);
    return layerName;
}

}  // namespace quib
