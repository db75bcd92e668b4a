/*
 * Maps the OsReg calls onto the RegKey and RegValue functions of the registry layer, which take a
 * scope and a path. An opened key is a handle on an object holding scope, path and granted access;
 * the two predefined keys stand for an empty path with full access. Each operation resolves its
 * key, checks write access where it changes something, and passes names through the eight-bit
 * filter before the registry call. Errors come back in errno, which success leaves as it was, so a
 * caller that tests it must clear it first.
 */
#include <cerrno>

#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/Registry/Reg.h"

namespace {

// Passed both when a handle is created and when it is looked up, so the two uses must stay the
// same.
constexpr uint32_t OS_REG_KEY = HandleKey("oreg");
constexpr unsigned OS_REG_ANSI_NAME_BYTES = 260;

// What an opened key's handle refers to. It owns path, which OpenOrCreate allocates and the
// destructor frees.
class COsRegKey : public HandleObject {
public:
    ~COsRegKey() override { MemFree(path); }
    unsigned scope = 0;
    // Access asked for at opening; ResolveForWrite checks later writes against it.
    unsigned access = 0;
    char16_t* path = nullptr;
};

// Process-wide switch: it affects names and strings in later calls, while keys already open keep
// the path they were joined with.
bool s_ansi;

// The key's scope and path; false for a null key.
bool Resolve(HOsRegKey key, unsigned* scope, const char16_t** path, unsigned* access) {
    *path = u"";
    *access = OS_REG_ACCESS_ALL;
    if (key == OS_REG_LOCAL_MACHINE) {
        *scope = REG_SCOPE_MACHINE;
        return true;
    }
    if (key == OS_REG_CURRENT_USER) {
        *scope = REG_SCOPE_USER;
        return true;
    }
    // errno is not touched here, so a null key makes the callers return without an error code.
    if (!key) return false;
    // The path handed out still belongs to the object and is usable only while the handle stays
    // open.
    COsRegKey* object = (COsRegKey*)HandleGetObject(key, OS_REG_KEY);
    ASSERT(object);
    *scope = object->scope;
    *path = object->path;
    *access = object->access;
    return true;
}

// A name as the eight-bit registry calls would see it: cut to 259 bytes and read back.
const char16_t* AnsiName(const char16_t* name, char16_t (&buffer)[OS_REG_ANSI_NAME_BYTES]) {
    // The result is either name itself or the caller's buffer, so that buffer must live as long as
    // the result is used.
    if (!s_ansi) return name;
    char ansi[OS_REG_ANSI_NAME_BYTES];
    StrUnicodeToAnsi(ansi, name, sizeof ansi);
    StrAnsiToUnicode(buffer, ansi, OS_REG_ANSI_NAME_BYTES);
    return buffer;
}

// base joined with name, empty levels dropped; null (errno set) when it is too long.
char16_t* JoinPath(const char16_t* base, const char16_t* name) {
    char16_t ansiBuffer[OS_REG_ANSI_NAME_BYTES];
    name = AnsiName(name, ansiBuffer);
    // Two extra units: one for the separator between base and name, one for the terminator.
    unsigned chars = StrLen(base) + StrLen(name) + 2;
    char16_t* path = (char16_t*)ALLOC(chars * sizeof(char16_t));
    StrCopy(path, base, chars);
    unsigned length = StrLen(path);
    bool separator = length != 0;
    // A backslash only marks a separator as due; it is written before the next ordinary character.
    // Base "Software" with name "\A\\B\" gives "Software\A\B", and below an empty base the leading
    // backslash vanishes too.
    for (const char16_t* p = name; *p; ++p) {
        if (*p == u'\\') {
            separator = length != 0;
            continue;
        }
        if (separator) path[length++] = u'\\';
        separator = false;
        path[length++] = *p;
    }
    path[length] = 0;
    if (length > REG_MAX_NAME) {
        MemFree(path);
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return path;
}

// Shared by opening and creating. The joined path is freed on failure and otherwise passes to the
// new key object. Only opening tells the registry layer whether writing is wanted; in both cases
// the access is recorded in the object.
HOsRegKey OpenOrCreate(HOsRegKey key, const char16_t* keyName, unsigned access, bool create) {
    ASSERT(key);
    ASSERT(keyName);
    unsigned scope;
    const char16_t* base;
    unsigned baseAccess;
    Resolve(key, &scope, &base, &baseAccess);
    char16_t* path = JoinPath(base, keyName);
    if (!path) return nullptr;
    int error = create ? RegKeyCreate(scope, path) : RegKeyOpen(scope, path, (access & OS_REG_ACCESS_WRITE) != 0);
    if (error) {
        MemFree(path);
        errno = error;
        return nullptr;
    }
    COsRegKey* object = new (__FILE__, __LINE__) COsRegKey;
    object->scope = scope;
    object->access = access;
    object->path = path;
    return (HOsRegKey)HandleCreate(object, "OsRegKey", OS_REG_KEY, nullptr, nullptr);
}

// Scope and path of a key that may be written; false (errno set) for a read-only one.
bool ResolveForWrite(HOsRegKey key, unsigned* scope, const char16_t** path) {
    unsigned access;
    if (!Resolve(key, scope, path, &access)) return false;
    if (access & OS_REG_ACCESS_WRITE) return true;
    errno = EACCES;
    return false;
}

} // namespace

void OsRegSetAnsiMode(bool ansi) {
    s_ansi = ansi;
}

HOsRegKey OsRegOpenKey(HOsRegKey key, const char16_t* keyName, unsigned access) {
    return OpenOrCreate(key, keyName, access, false);
}

HOsRegKey OsRegCreateKey(HOsRegKey key, const char16_t* keyName, unsigned access) {
    return OpenOrCreate(key, keyName, access, true);
}

void OsRegClose(HOsRegKey key) {
    // The predefined keys have no object behind them, so there is no handle to close.
    if (key && key != OS_REG_LOCAL_MACHINE && key != OS_REG_CURRENT_USER) HandleClose(key);
}

void OsRegDeleteKey(HOsRegKey key, const char16_t* keyName) {
    ASSERT(keyName);
    unsigned scope;
    const char16_t* base;
    // The access checked is that of the parent key, as keyName itself is never opened.
    if (!ResolveForWrite(key, &scope, &base)) return;
    char16_t* path = JoinPath(base, keyName);
    if (!path) return;
    if (int error = RegKeyDelete(scope, path)) errno = error;
    MemFree(path);
}

void OsRegDeleteValue(HOsRegKey key, const char16_t* value) {
    ASSERT(value);
    unsigned scope;
    const char16_t* path;
    if (!ResolveForWrite(key, &scope, &path)) return;
    char16_t nameBuffer[OS_REG_ANSI_NAME_BYTES];
    if (int error = RegValueDelete(scope, path, AnsiName(value, nameBuffer))) errno = error;
}

// Reads in two steps, first type and size, then the data into a buffer of that size. The string is
// emptied up front and filled only on success, so every failure leaves it empty.
void OsRegReadString(HOsRegKey key, const char16_t* value, unsigned chars, char16_t* string) {
    ASSERT(value);
    ASSERT(chars);
    ASSERT(string);
    string[0] = 0;
    unsigned scope;
    const char16_t* path;
    unsigned access;
    if (!Resolve(key, &scope, &path, &access)) return;
    char16_t nameBuffer[OS_REG_ANSI_NAME_BYTES];
    value = AnsiName(value, nameBuffer);

    uint32_t type = 0;
    uint32_t bytes = 0;
    if (int error = RegValueRead(scope, path, value, &type, nullptr, &bytes)) {
        errno = error;
        return;
    }
    if (type != REG_TYPE_STRING) {
        errno = EINVAL;
        return;
    }
    // Stored as UTF-16; an odd last byte is no whole character.
    unsigned valueChars = bytes / 2;
    // The extra unit holds the terminator and also covers an odd last byte: 5 bytes count as 2
    // characters in a 6-byte buffer.
    char16_t* text = (char16_t*)ALLOC((valueChars + 1) * sizeof(char16_t));
    int error = RegValueRead(scope, path, value, &type, text, &bytes);
    // The second read may report another size if the value changed in between; the smaller count
    // keeps the terminator inside the buffer.
    text[bytes / 2 < valueChars ? bytes / 2 : valueChars] = 0;
    if (!error && type == REG_TYPE_STRING) {
        if (s_ansi) {
            // The eight-bit call reads into a buffer of `chars` bytes.
            unsigned ansiBytes = StrUtf8Bytes(text);
            // The limit is in bytes here: three characters of three UTF-8 bytes each exceed chars
            // = 8, though 4 units would hold them.
            if (ansiBytes > chars) {
                error = EOVERFLOW;
            } else {
                char* ansi = (char*)ALLOC(ansiBytes);
                StrUnicodeToAnsi(ansi, text, ansiBytes);
                StrAnsiToUnicode(string, ansi, chars);
                MemFree(ansi);
            }
        } else if (bytes > chars * sizeof(char16_t)) {
            error = EOVERFLOW;
        } else {
            MemCopy(string, text, (valueChars < chars ? valueChars : chars) * sizeof(char16_t));
            if (valueChars < chars) string[valueChars] = 0;
            // A stored value need not end in a terminator. With chars = 4, eight bytes holding
            // "abcd" come back as "abc".
            string[chars - 1] = 0;
        }
    }
    MemFree(text);
    if (error) errno = error;
}

// Returns 1 only for a DWORD value of exactly four bytes. They are assembled low byte first, so 78
// 56 34 12 reads as 0x12345678 whatever the host's byte order.
unsigned OsRegReadDword(HOsRegKey key, const char16_t* value, uint32_t* result) {
    ASSERT(value);
    ASSERT(result);
    unsigned scope;
    const char16_t* path;
    unsigned access;
    if (!Resolve(key, &scope, &path, &access)) return 0;
    char16_t nameBuffer[OS_REG_ANSI_NAME_BYTES];
    uint8_t data[4];
    uint32_t type = 0;
    uint32_t bytes = sizeof data;
    int error = RegValueRead(scope, path, AnsiName(value, nameBuffer), &type, data, &bytes);
    if (error || type != REG_TYPE_DWORD || bytes != sizeof data) {
        errno = error ? error : EINVAL;
        *result = 0;
        return 0;
    }
    *result = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    return 1;
}

void OsRegWriteString(HOsRegKey key, const char16_t* value, const char16_t* string) {
    ASSERT(value);
    ASSERT(string);
    unsigned scope;
    const char16_t* path;
    if (!ResolveForWrite(key, &scope, &path)) return;
    char16_t nameBuffer[OS_REG_ANSI_NAME_BYTES];
    value = AnsiName(value, nameBuffer);

    const char16_t* text = string;
    char16_t* widened = nullptr;
    if (s_ansi) {
        unsigned ansiBytes = StrUtf8Bytes(string);
        char* ansi = (char*)ALLOC(ansiBytes);
        StrUnicodeToAnsi(ansi, string, ansiBytes);
        // One UTF-8 byte never decodes to more than one UTF-16 unit, so as many units as bytes are
        // enough.
        widened = (char16_t*)ALLOC(ansiBytes * sizeof(char16_t));
        StrAnsiToUnicode(widened, ansi, ansiBytes);
        MemFree(ansi);
        text = widened;
    }
    // Little-endian UTF-16 with its terminator, written field by field.
    unsigned chars = StrLen(text) + 1;
    // The terminator is stored as well: "ab" becomes the six bytes 61 00 62 00 00 00.
    uint8_t* data = (uint8_t*)ALLOC(chars * 2);
    for (unsigned i = 0; i < chars; ++i) {
        data[2 * i] = (uint8_t)text[i];
        data[2 * i + 1] = (uint8_t)(text[i] >> 8);
    }
    if (int error = RegValueWrite(scope, path, value, REG_TYPE_STRING, data, chars * 2)) errno = error;
    MemFree(data);
    MemFree(widened);
}

void OsRegWriteDword(HOsRegKey key, const char16_t* value, uint32_t data) {
    ASSERT(value);
    unsigned scope;
    const char16_t* path;
    if (!ResolveForWrite(key, &scope, &path)) return;
    char16_t nameBuffer[OS_REG_ANSI_NAME_BYTES];
    uint8_t bytes[4] = {(uint8_t)data, (uint8_t)(data >> 8), (uint8_t)(data >> 16), (uint8_t)(data >> 24)};
    if (int error = RegValueWrite(scope, path, AnsiName(value, nameBuffer), REG_TYPE_DWORD, bytes, sizeof bytes))
        errno = error;
}

// The user's key is tried only when the machine's key cannot be opened; a machine key that lacks
// the value leaves dest empty.
void OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT(dest);
    ASSERT(chars);
    dest[0] = 0;
    char16_t keyName[MAX_PATH];
    StrPrintf(keyName, MAX_PATH, u"Software\\%s", programName);
    HOsRegKey key = OsRegOpenKey(OS_REG_LOCAL_MACHINE, keyName, OS_REG_ACCESS_READ);
    if (!key) key = OsRegOpenKey(OS_REG_CURRENT_USER, keyName, OS_REG_ACCESS_READ);
    if (!key) return;
    OsRegReadString(key, valueName, chars, dest);
    OsRegClose(key);
}
