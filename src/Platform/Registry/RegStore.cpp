/*
 * Keeps each scope's keys and values as one flat list of records that is loaded whole, changed in
 * memory and written back whole. A Reg call builds a CRegStore on its stack, and Open takes the
 * lock and parses the file. The call then works on the records and uses Save if it changed them,
 * and the destructor frees them and drops the lock. Open must come first because it sets the file
 * name and scope that Save uses. A writer holds the exclusive lock from its read to its rename, so
 * two writers cannot lose each other's changes.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/Registry/Reg.h"

namespace {

constexpr uint32_t REG_FILE_MAGIC = 0x47455256; // "VREG"
constexpr uint32_t REG_FILE_VERSION = 1;
constexpr uint16_t REG_RECORD_VALUE = 1;
constexpr unsigned REG_NATIVE_BYTES = MAX_PATH * 3 + 64;
// The added name is 13 characters and the longest suffix below is 5, so the paths built in Open
// and Save fit without being cut.
constexpr unsigned REG_FILE_BYTES = REG_NATIVE_BYTES + 16; // the folder with "/Registry.dat"
constexpr unsigned REG_SIDE_BYTES = REG_FILE_BYTES + 8;    // the store's name with ".lock", ".new" or ".bad"
constexpr uint32_t REG_MAX_FILE_BYTES = 64u << 20;         // far beyond what the program stores

// Owns its three blocks, which FreeRecord releases. Adding a record to m_records hands them over,
// so the local copy must not be freed afterwards.
struct RegRecord {
    char16_t* key;
    char16_t* name; // null: the key's own record
    uint32_t type;
    uint32_t bytes;
    uint8_t* data;
};

// One scope's records while a call holds its lock.
class CRegStore {
public:
    CRegStore() = default;
    // A copy would free the same records and close the same descriptor a second time.
    CRegStore(const CRegStore&) = delete;
    CRegStore& operator=(const CRegStore&) = delete;
    ~CRegStore() {
        for (unsigned i = 0; i < m_records.Count(); ++i)
            FreeRecord(m_records[i]);
        // Closing the descriptor also releases the flock, so the lock outlasts Save.
        if (m_lock >= 0) close(m_lock);
    }

    unsigned Open(unsigned scope, bool forWrite);
    unsigned Save();

    // Scans for the key's own record and gives its index or -1. Value records with the same key
    // are passed over. An index is good only until the next Delete.
    int FindKey(const char16_t* key) const {
        for (unsigned i = 0; i < m_records.Count(); ++i) {
            const RegRecord& record = m_records[i];
            if (!record.name && !StrCmpI(record.key, key)) return (int)i;
        }
        return -1;
    }
    // The root has no record of its own, so "" exists even in an empty store and can hold values.
    bool KeyExists(const char16_t* key) const { return !key[0] || FindKey(key) >= 0; }
    int FindValue(const char16_t* key, const char16_t* name) const {
        for (unsigned i = 0; i < m_records.Count(); ++i) {
            const RegRecord& record = m_records[i];
            if (record.name && !StrCmpI(record.key, key) && !StrCmpI(record.name, name)) return (int)i;
        }
        return -1;
    }
    bool HasSubKeys(const char16_t* key) const;
    void AddKey(const char16_t* key, unsigned chars);
    void SetValue(const char16_t* key, const char16_t* name, uint32_t type, const void* data, uint32_t bytes);
    const RegRecord& Record(unsigned index) const { return m_records[index]; }
    void Delete(unsigned index) {
        FreeRecord(m_records[index]);
        // The order has to survive: Parse refuses a value that comes before its key's record.
        m_records.DeleteOrdered(index);
    }
    // The key's own record and its values.
    void DeleteKey(const char16_t* key) {
        // Runs from the last record to the first, so a deletion moves only records already
        // visited. With matches at 3 and 4, 4 goes first and 3 is still in its place.
        for (unsigned i = m_records.Count(); i--;) {
            if (!StrCmpI(m_records[i].key, key)) Delete(i);
        }
    }

private:
    static void FreeRecord(RegRecord& record) {
        MemFree(record.key);
        MemFree(record.name);
        MemFree(record.data);
    }
    bool Parse(const uint8_t* bytes, uint32_t size);

    TArray<RegRecord> m_records;
    char m_file[REG_FILE_BYTES] = {};
    unsigned m_scope = 0;
    // Stays -1 for a reader that could not open the lock file.
    int m_lock = -1;
    bool m_damaged = false;
};

#ifdef VANDREL_TEST_HOOKS
char16_t s_machineFolder[MAX_PATH];
#endif

// Makes each folder on the way by cutting the string at every '/' and putting it back:
// "/home/u/.config" tries "/home", "/home/u", then the whole path. The scan starts at the second
// character, so a leading '/' is not cut to an empty path, and path itself must not be empty. An
// existing name counts as success.
bool MakeFolders(char* path, mode_t mode) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        bool ok = !mkdir(path, mode) || errno == EEXIST;
        *p = '/';
        if (!ok) return false;
    }
    return !mkdir(path, mode) || errno == EEXIST;
}

// The scope's folder, created for the user scope when asked; false with errno set when there is none.
bool ScopeFolder(unsigned scope, char (&folder)[REG_NATIVE_BYTES], bool create) {
    if (scope == REG_SCOPE_MACHINE) {
        char16_t dir[MAX_PATH];
#ifdef VANDREL_TEST_HOOKS
        if (s_machineFolder[0])
            StrCopy(dir, s_machineFolder, MAX_PATH);
        else
#endif
            PathGetProgramDir(dir, MAX_PATH);
        StrToUtf8(folder, sizeof folder, dir);
        return true;
    }
    char product[MAX_PATH * 3];
    StrToUtf8(product, sizeof product, ProductGetName());
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int length;
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME, so the store's place
    // does not depend on the working directory through that variable.
    if (config && config[0] == '/')
        length = snprintf(folder, sizeof folder, "%s/%s", config, product);
    else if (home && home[0])
        length = snprintf(folder, sizeof folder, "%s/.config/%s", home, product);
    else {
        errno = ENOENT;
        return false;
    }
    // snprintf returns the length it needed, so a result equal to the buffer size already means a
    // cut path, which would name a different folder.
    if (length < 0 || (size_t)length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return false;
    }
    return !create || MakeFolders(folder, 0700);
}

// Takes the highest byte first: the bytes 34 12 (hex) give 0x12, then 0x1234. The caller checks
// that the bytes are there, and at most 4 fit the result.
uint32_t ReadLe(const uint8_t* p, unsigned bytes) {
    uint32_t value = 0;
    for (unsigned i = bytes; i--;)
        value = value << 8 | p[i];
    return value;
}

void WriteLe(TArray<uint8_t>* out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->Add((uint8_t)(value >> (8 * i)));
}

// A UTF-16 text of `chars` characters from the file, terminated; null when it runs past the end or holds a
// terminator of its own.
char16_t* ReadText(const uint8_t* bytes, uint32_t size, uint32_t* pos, uint32_t chars) {
    // *pos must not be past size, or the subtraction would wrap. With size 20 and *pos 12, 8 bytes
    // remain: 4 characters pass and 5 fail.
    if (chars > REG_MAX_NAME || size - *pos < chars * 2) return nullptr;
    char16_t* text = (char16_t*)ALLOC((chars + 1) * sizeof(char16_t));
    for (uint32_t i = 0; i < chars; ++i) {
        text[i] = (char16_t)ReadLe(bytes + *pos + 2 * i, 2);
        // An inner terminator would make the text shorter for StrCmpI and WriteText than the
        // length stored in the file.
        if (!text[i]) {
            MemFree(text);
            return nullptr;
        }
    }
    text[chars] = 0;
    *pos += chars * 2;
    return text;
}

// The length is written in two bytes; RegKeyCreate and RegValueWrite hold keys and names to
// REG_MAX_NAME, which fits.
void WriteText(TArray<uint8_t>* out, const char16_t* text) {
    unsigned chars = StrLen(text);
    WriteLe(out, chars, 2);
    for (unsigned i = 0; i < chars; ++i)
        WriteLe(out, text[i], 2);
}

} // namespace

// Reads the 12-byte header and then exactly count records, giving up at the first thing that is
// wrong. Each check compares with size - pos, which cannot wrap because pos never passes size. On
// false the records read so far are still in m_records, and Open clears them.
bool CRegStore::Parse(const uint8_t* bytes, uint32_t size) {
    if (size < 12 || ReadLe(bytes, 4) != REG_FILE_MAGIC || ReadLe(bytes + 4, 4) != REG_FILE_VERSION) return false;
    uint32_t count = ReadLe(bytes + 8, 4);
    uint32_t pos = 12;
    for (uint32_t i = 0; i < count; ++i) {
        // Zeroed so that FreeRecord can take a record that failed halfway.
        RegRecord record = {};
        bool ok = false;
        if (size - pos >= 2) {
            uint32_t chars = ReadLe(bytes + pos, 2);
            pos += 2;
            record.key = ReadText(bytes, size, &pos, chars);
        }
        if (record.key && size - pos >= 2) {
            uint32_t flags = ReadLe(bytes + pos, 2);
            pos += 2;
            if (flags == 0) {
                ok = FindKey(record.key) < 0 && record.key[0];
            } else if (flags == REG_RECORD_VALUE && size - pos >= 2) {
                uint32_t chars = ReadLe(bytes + pos, 2);
                pos += 2;
                record.name = ReadText(bytes, size, &pos, chars);
                if (record.name && size - pos >= 8) {
                    record.type = ReadLe(bytes + pos, 4);
                    record.bytes = ReadLe(bytes + pos + 4, 4);
                    pos += 8;
                    // A value needs its key's record earlier in the file and no twin, so FindValue
                    // has at most one match. The length is checked before MemDup reads that many
                    // bytes.
                    if (record.bytes <= size - pos && KeyExists(record.key) && FindValue(record.key, record.name) < 0) {
                        record.data = (uint8_t*)MemDup(bytes + pos, record.bytes, 0, __FILE__, __LINE__);
                        pos += record.bytes;
                        ok = true;
                    }
                }
            }
        }
        if (!ok) {
            FreeRecord(record);
            return false;
        }
        m_records.Add(record);
    }
    // Bytes left after the last record also make the file damaged.
    return pos == size;
}

unsigned CRegStore::Open(unsigned scope, bool forWrite) {
    m_scope = scope;
    char folder[REG_NATIVE_BYTES];
    // A read of a store never written makes no folder: a run that changes nothing leaves nothing behind.
    if (!ScopeFolder(scope, folder, forWrite)) return errno;
    // The store is replaced on every change, so writing needs the folder, not only the file.
    if (forWrite && access(folder, W_OK)) return errno;
    char lockFile[REG_SIDE_BYTES];
    snprintf(m_file, sizeof m_file, "%s/Registry.dat", folder);
    snprintf(lockFile, sizeof lockFile, "%s.lock", m_file);

    // A store that cannot be written is still read, without its lock, as a limited account reads the machine's.
    // A read makes no lock file: a store that was never written has none, and every change replaces the store
    // whole, so a read without the lock still sees one version or the other.
    m_lock = open(lockFile, forWrite ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    if (m_lock < 0) {
        if (forWrite) return errno;
    } else if (flock(m_lock, forWrite ? LOCK_EX : LOCK_SH)) {
        return errno;
    }

    int fd = open(m_file, O_RDONLY | O_CLOEXEC);
    // A store not yet written is an empty one, so lookups then answer ENOENT by themselves.
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat st;
    uint8_t* bytes = nullptr;
    bool read = false;
    if (!fstat(fd, &st) && st.st_size <= REG_MAX_FILE_BYTES) {
        uint32_t size = (uint32_t)st.st_size;
        // The extra byte keeps the request above zero for an empty file, which Parse then refuses
        // as shorter than its header.
        bytes = (uint8_t*)ALLOC(size + 1);
        read = pread(fd, bytes, size, 0) == (ssize_t)size;
        if (read && !Parse(bytes, size)) {
            for (unsigned i = 0; i < m_records.Count(); ++i)
                FreeRecord(m_records[i]);
            m_records.Free();
            m_damaged = true;
        }
    }
    int error = errno;
    close(fd);
    MemFree(bytes);
    // A file that could not be read is an error, not an empty store; otherwise the next Save would
    // replace records that were never loaded.
    if (!read) return error ? error : EIO;
    if (m_damaged) LogMsgA(LOG_TYPE_ERROR, "Registry: damaged store %s is read as empty", m_file);
    return 0;
}

// Builds the whole file in memory, writes it under the ".new" name and renames it over the store,
// so readers see the old or the new version. Call it only after Open with forWrite: writers share
// that one ".new" name, and the exclusive lock keeps them apart.
unsigned CRegStore::Save() {
    // A damaged store is kept aside for inspection rather than overwritten.
    if (m_damaged) {
        char aside[REG_SIDE_BYTES];
        snprintf(aside, sizeof aside, "%s.bad", m_file);
        // The rename replaces an earlier ".bad" file, so only the latest damaged store is kept.
        if (rename(m_file, aside)) return errno;
        LogMsgA(LOG_TYPE_ERROR, "Registry: damaged store moved to %s", aside);
        m_damaged = false;
    }
    TArray<uint8_t> out;
    WriteLe(&out, REG_FILE_MAGIC, 4);
    WriteLe(&out, REG_FILE_VERSION, 4);
    WriteLe(&out, m_records.Count(), 4);
    for (unsigned i = 0; i < m_records.Count(); ++i) {
        const RegRecord& record = m_records[i];
        WriteText(&out, record.key);
        WriteLe(&out, record.name ? REG_RECORD_VALUE : 0, 2);
        // A key's record ends at its flags, and Parse expects the next record there.
        if (!record.name) continue;
        WriteText(&out, record.name);
        WriteLe(&out, record.type, 4);
        WriteLe(&out, record.bytes, 4);
        if (record.bytes) out.AddBytes(record.data, record.bytes);
    }

    char newFile[REG_SIDE_BYTES];
    snprintf(newFile, sizeof newFile, "%s.new", m_file);
    // O_TRUNC drops what an interrupted run left behind. The machine's file may be readable by
    // other accounts, subject to the umask; the user's is private.
    int fd = open(newFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, m_scope == REG_SCOPE_USER ? 0600 : 0666);
    if (fd < 0) return errno;
    // The data must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    bool ok = write(fd, out.Ptr(), out.Count()) == (ssize_t)out.Count() && !fdatasync(fd);
    // Taken before close, which can change errno.
    int error = errno;
    close(fd);
    if (ok && !rename(newFile, m_file)) return 0;
    if (ok) error = errno;
    unlink(newFile);
    LogMsgA(LOG_TYPE_ERROR, "Registry: cannot write %s (%s)", m_file, strerror(error));
    return error;
}

// Matches the first length characters and then wants a separator: for "Soft", "Soft\App" counts
// and "Software" does not. After a match other[length] is at worst the terminator.
bool CRegStore::HasSubKeys(const char16_t* key) const {
    unsigned length = StrLen(key);
    for (unsigned i = 0; i < m_records.Count(); ++i) {
        const char16_t* other = m_records[i].key;
        if (!StrCmpI(other, key, length) && other[length] == u'\\') return true;
    }
    return false;
}

// Takes only the first chars characters, so RegKeyCreate can pass prefixes of one path. A key that
// exists keeps its record and its spelling.
void CRegStore::AddKey(const char16_t* key, unsigned chars) {
    char16_t* copy = (char16_t*)ALLOC((chars + 1) * sizeof(char16_t));
    MemCopy(copy, key, chars * sizeof(char16_t));
    copy[chars] = 0;
    if (FindKey(copy) >= 0) {
        MemFree(copy);
        return;
    }
    RegRecord record = {copy, nullptr, 0, 0, nullptr};
    m_records.Add(record);
}

// The key must exist already, or the saved file would hold a value that Parse refuses. The old
// data is freed before the new is copied, so data must not point into this store.
void CRegStore::SetValue(const char16_t* key, const char16_t* name, uint32_t type, const void* data, uint32_t bytes) {
    int index = FindValue(key, name);
    if (index < 0) {
        RegRecord record = {StrDup(key), StrDup(name), 0, 0, nullptr};
        index = (int)m_records.Add(record);
    }
    // Taken after Add, which may move the records.
    RegRecord& record = m_records[(unsigned)index];
    MemFree(record.data);
    record.type = type;
    record.bytes = bytes;
    record.data = bytes ? (uint8_t*)MemDup(data, bytes, 0, __FILE__, __LINE__) : nullptr;
}

// With forWrite this can leave a new user folder and lock file behind, though it writes no store.
unsigned RegKeyOpen(unsigned scope, const char16_t* path, bool forWrite) {
    CRegStore store;
    if (unsigned error = store.Open(scope, forWrite)) return error;
    return store.KeyExists(path) ? 0 : ENOENT;
}

unsigned RegKeyCreate(unsigned scope, const char16_t* path) {
    if (StrLen(path) > REG_MAX_NAME) return ENAMETOOLONG;
    CRegStore store;
    if (unsigned error = store.Open(scope, true)) return error;
    // Leaves before Save, so creating an existing key does not rewrite the file.
    if (store.KeyExists(path)) return 0;
    for (unsigned i = 0;; ++i) {
        // For "A\B\C" this adds the first 1, 3 and 5 characters: "A", "A\B" and "A\B\C", parents
        // first.
        if (path[i] == u'\\' || !path[i]) store.AddKey(path, i);
        if (!path[i]) break;
    }
    return store.Save();
}

unsigned RegKeyDelete(unsigned scope, const char16_t* path) {
    CRegStore store;
    if (unsigned error = store.Open(scope, true)) return error;
    int index = store.FindKey(path);
    // The root is never found, having no record, yet it exists; deleting it is refused rather than
    // reported as missing.
    if (index < 0) return path[0] ? ENOENT : EACCES;
    if (store.HasSubKeys(path)) return ENOTEMPTY;
    store.DeleteKey(path);
    return store.Save();
}

unsigned RegValueRead(unsigned scope, const char16_t* path, const char16_t* name, uint32_t* type, void* data,
                      uint32_t* bytes) {
    CRegStore store;
    if (unsigned error = store.Open(scope, false)) return error;
    if (!store.KeyExists(path)) return ENOENT;
    int index = store.FindValue(path, name);
    if (index < 0) return ENOENT;
    const RegRecord& record = store.Record((unsigned)index);
    *type = record.type;
    // Kept before *bytes is overwritten. With room for 4 and a value of 10 bytes, the caller gets
    // EOVERFLOW, *bytes 10 and no data, and can retry with a larger buffer.
    uint32_t room = *bytes;
    *bytes = record.bytes;
    if (!data) return 0;
    if (record.bytes > room) return EOVERFLOW;
    if (record.bytes) MemCopy(data, record.data, record.bytes);
    return 0;
}

unsigned RegValueWrite(unsigned scope, const char16_t* path, const char16_t* name, uint32_t type, const void* data,
                       uint32_t bytes) {
    if (StrLen(name) > REG_MAX_NAME || bytes > REG_MAX_FILE_BYTES) return ENAMETOOLONG;
    CRegStore store;
    if (unsigned error = store.Open(scope, true)) return error;
    if (!store.KeyExists(path)) return ENOENT;
    store.SetValue(path, name, type, data, bytes);
    return store.Save();
}

unsigned RegValueDelete(unsigned scope, const char16_t* path, const char16_t* name) {
    CRegStore store;
    if (unsigned error = store.Open(scope, true)) return error;
    int index = store.FindValue(path, name);
    // A missing key ends here too, as it has no values.
    if (index < 0) return ENOENT;
    store.Delete((unsigned)index);
    return store.Save();
}

#ifdef VANDREL_TEST_HOOKS
void RegSetMachineFolderForTest(const char16_t* folder) {
    if (folder)
        StrCopy(s_machineFolder, folder, MAX_PATH);
    else
        s_machineFolder[0] = 0;
}
#endif
