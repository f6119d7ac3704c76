#pragma once
// SQLite's own file layer with one answer changed: a read that the device refused with EIO is an
// I/O error, not damage.
//
// The system's layer answers EIO on a read with SQLITE_IOERR_CORRUPTFS, which SQLite then
// reports as SQLITE_CORRUPT ("database disk image is malformed"): the user would be told the
// database is damaged and be sent to restore it from a backup, when the disk merely failed to
// read it and the file may be whole. Every other call passes straight through.

namespace quib {

class ReadErrorVfs {
public:
    // The layer's name for sqlite3_open_v2, registered (not as the default) on the first call.
    static const char* name();
};

}  // namespace quib
