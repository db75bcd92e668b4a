/*
 * Maps errno values to a small set of codes and turns such codes back into text. Several errno
 * values share a short code, so the way back is not exact: EPERM becomes 4, which is shown with
 * the text of EACCES.
 */
#include <cerrno>
#include <cstring>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

unsigned OsErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENETUNREACH:
    case EHOSTUNREACH: return 3;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR: return 4;
    case EBUSY:
    case ETXTBSY: return 5;
    case ENOMEM:
    case ENOBUFS:
    case EAGAIN: return OS_ERROR_NO_RESOURCES;
    // The errno stays in the low bits, so OsFormatError can mask the flag off and get it back.
    default: return OS_ERROR_OTHER | (unsigned)error;
    }
}

unsigned OsGetLastError() {
    return OsErrorFromErrno(errno);
}

void OsFormatError(unsigned error, unsigned chars, char16_t* dst) {
    ASSERT(chars);
    // The short codes stand for a family of system errors: take the text of its first member.
    int system = (int)error;
    switch (error) {
    case 2: system = ENOENT; break;
    case 3: system = ENOTDIR; break;
    case 4: system = EACCES; break;
    case 5: system = EBUSY; break;
    case OS_ERROR_NO_RESOURCES: system = ENOMEM; break;
    default:
        if (error & OS_ERROR_OTHER) system = (int)(error & ~OS_ERROR_OTHER);
        break;
    }
    char buffer[256];
    // This is the GNU form: the text may lie outside buffer, so only the returned pointer counts.
    const char* text = strerror_r(system, buffer, sizeof buffer);
    StrAnsiToUnicode(dst, text, chars);
    for (char16_t* p = dst; *p; ++p) {
        if (*p == u'\r' || *p == u'\n') *p = u' ';
    }
}
