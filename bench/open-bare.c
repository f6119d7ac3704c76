/* The floor under every database command: a bare program that opens a Quib database
 * read-only and prepares one statement, which makes SQLite read the whole schema.
 *
 *   open-bare DATABASE           SQLite's default configuration
 *   open-bare DATABASE tuned     memory statistics off, single-thread mode and an arena
 *                                allocator that frees nothing until the process ends
 *
 * Built and run by bench/open; the tool's own tuned configuration is measured against it. */
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

/* The tuned configuration's allocator, as the tool's own arena: chunks led by their size, cut
 * from 1 MiB blocks whose pages are put in place 128 KiB at a time just ahead of the cursor
 * (MADV_POPULATE_WRITE), freed ones of up to 1 KiB kept in a list
 * per size for the next allocation of that size, nothing given back before the process ends,
 * and requests over a quarter of a block left to the system. The tool's lists for larger sizes
 * and its limit on the blocks do not matter for one schema read. */
enum { blockSize = 1 << 20, populateStep = 128 << 10, header = 8, smallLimit = 1024 };

static char* cursor;
static char* ready;
static char* end;
static void* freeLists[smallLimit / 8 + 1];

static void* arenaMalloc(int n) {
    const size_t size = ((size_t)(n > 0 ? n : 1) + 7u) & ~(size_t)7u;
    if (size > blockSize / 4) {
        char* own = malloc(header + size);
        if (!own) return NULL;
        const uint64_t mark = size | 1u;
        memcpy(own, &mark, sizeof mark);
        return own + header;
    }
    if (size <= smallLimit && freeLists[size / 8]) {
        void* chunk = freeLists[size / 8];
        freeLists[size / 8] = *(void**)chunk;
        return chunk;
    }
    if ((size_t)(ready - cursor) < header + size) {
        if ((size_t)(end - cursor) < header + size) {
            void* block =
                mmap(NULL, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) return NULL;
            cursor = block;
            ready = block;
            end = cursor + blockSize;
        }
        const size_t wanted = (size_t)(cursor + header + size - ready);
        size_t step = (wanted + populateStep - 1) / populateStep * populateStep;
        if (step > (size_t)(end - ready)) step = (size_t)(end - ready);
        madvise(ready, step, MADV_POPULATE_WRITE);
        ready += step;
    }
    const uint64_t length = size;
    memcpy(cursor, &length, sizeof length);
    cursor += header + size;
    return cursor - size;
}

static int arenaSize(void* p) {
    uint64_t length;
    memcpy(&length, (char*)p - header, sizeof length);
    return (int)(length & ~(uint64_t)1);
}

static void arenaFree(void* p) {
    uint64_t length;
    memcpy(&length, (char*)p - header, sizeof length);
    if (length & 1u) {
        free((char*)p - header);
    } else if (length <= smallLimit) {
        *(void**)p = freeLists[length / 8];
        freeLists[length / 8] = p;
    }
}

static int arenaRoundup(int n) {
    return (n + 7) & ~7;
}

static void* arenaRealloc(void* p, int n) {
    const int old = arenaSize(p);
    if (arenaRoundup(n) == old) return p;
    void* grown = arenaMalloc(n);
    if (grown) {
        memcpy(grown, p, (size_t)(old < n ? old : n));
        arenaFree(p);
    }
    return grown;
}

static int arenaInit(void* unused) {
    (void)unused;
    return SQLITE_OK;
}

static void arenaShutdown(void* unused) {
    (void)unused;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: open-bare DATABASE [tuned]\n");
        return 2;
    }
    const int tuned = argc > 2 && strcmp(argv[2], "tuned") == 0;
    if (tuned) {
        static const sqlite3_mem_methods arena = {arenaMalloc,  arenaFree, arenaRealloc,
                                                  arenaSize,    arenaRoundup, arenaInit,
                                                  arenaShutdown, NULL};
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MALLOC, &arena);
    }
    sqlite3* db = NULL;
    const int flags = SQLITE_OPEN_READONLY | (tuned ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    if (sqlite3_open_v2(argv[1], &db, flags, NULL) != SQLITE_OK) {
        fprintf(stderr, "open-bare: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_stmt* statement = NULL;
    if (sqlite3_prepare_v2(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table')",
                           -1, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "open-bare: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_finalize(statement);
    /* The tuned run leaves the connection to the end of the process, as the tool does. */
    if (!tuned) sqlite3_close(db);
    return 0;
}
