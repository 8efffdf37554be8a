#pragma once

#include <sqlite3.h>

#include <cstring>
#include <functional>

// A disk that fails where a test says: an SQLite file system over the default one, installed as the
// default while the object lives. Before each write, sync and truncation of a main database file or
// its rollback journal it asks the hook, which may answer with an error code (SQLITE_IOERR_WRITE for
// an I/O error, SQLITE_FULL for a full disk) that the call then returns without touching the file.
// Syncs reach no disk, so that tests that sync often stay quick.
class FaultVfs {
public:
    using Hook = std::function<int()>;

    // readHook, when given, is asked before each read of such a file in the same way.
    explicit FaultVfs(Hook hook, Hook readHook = {})
        : m_hook(std::move(hook)), m_readHook(std::move(readHook)) {
        m_base = sqlite3_vfs_find(nullptr);
        m_vfs = *m_base;
        m_vfs.zName = "lumeno-test-faults";
        m_vfs.szOsFile = int(sizeof(File)) + m_base->szOsFile;
        m_vfs.pAppData = this;
        m_vfs.xOpen = &FaultVfs::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FaultVfs() {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_base, 1);
    }
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

private:
    struct File {
        sqlite3_file base;
        FaultVfs* owner;
        bool watched;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

    static int injected(File* f) { return f->watched && f->owner->m_hook ? f->owner->m_hook() : SQLITE_OK; }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FaultVfs*>(vfs->pAppData);
        File* f = of(file);
        std::memset(f, 0, sizeof(File));
        const int rc = self->m_base->xOpen(self->m_base, name, f->real(), flags, outFlags);
        if (rc != SQLITE_OK) {
            f->base.pMethods = nullptr;
            return rc;
        }
        f->owner = self;
        f->watched = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
        f->base.pMethods = &Methods;
        return rc;
    }

    static int close(sqlite3_file* f) {
        sqlite3_file* real = of(f)->real();
        return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    }
    static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        if (of(f)->watched && of(f)->owner->m_readHook) {
            if (const int rc = of(f)->owner->m_readHook())
                return rc;
        }
        return of(f)->real()->pMethods->xRead(of(f)->real(), buffer, amount, offset);
    }
    static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        if (const int rc = injected(of(f)))
            return rc;
        return of(f)->real()->pMethods->xWrite(of(f)->real(), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        if (const int rc = injected(of(f)))
            return rc;
        return of(f)->real()->pMethods->xTruncate(of(f)->real(), size);
    }
    // A test's files need not survive a power cut: a sync that does not fail returns at once.
    static int sync(sqlite3_file* f, int) { return injected(of(f)); }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
        return of(f)->real()->pMethods->xFileSize(of(f)->real(), size);
    }
    static int lock(sqlite3_file* f, int level) {
        return of(f)->real()->pMethods->xLock(of(f)->real(), level);
    }
    static int unlock(sqlite3_file* f, int level) {
        return of(f)->real()->pMethods->xUnlock(of(f)->real(), level);
    }
    static int checkReservedLock(sqlite3_file* f, int* out) {
        return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg) {
        return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
    static int deviceCharacteristics(sqlite3_file* f) {
        return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
    }

    // Version 1: no shared memory and no memory mapping, which rollback-journal files do without.
    static constexpr sqlite3_io_methods Methods = {
        1,
        &FaultVfs::close,
        &FaultVfs::read,
        &FaultVfs::write,
        &FaultVfs::truncate,
        &FaultVfs::sync,
        &FaultVfs::fileSize,
        &FaultVfs::lock,
        &FaultVfs::unlock,
        &FaultVfs::checkReservedLock,
        &FaultVfs::fileControl,
        &FaultVfs::sectorSize,
        &FaultVfs::deviceCharacteristics,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };

    Hook m_hook;
    Hook m_readHook;
    sqlite3_vfs* m_base = nullptr;
    sqlite3_vfs m_vfs{};
};
