#include "Base/Os/OsInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Base/Os/Linux/OsInstanceLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

// The named mutex is an flock on a lock file named after it in a folder of the user's own. The system
// drops the lock when its process ends, which is how an ended instance abandons the mutex. The file
// also holds the window title while the owner's window is up: that is what a later instance looks for.
// On a display the mutex is a socket of the kernel's abstract namespace named after the user, the
// title and the display instead: every run of the user on that display finds it whatever its
// environment, and it leaves no file behind. A second socket, bound while the window is up, stands
// for the title in the file.
static int s_lockFile = -1;
static int s_lockSocket = -1;
static int s_windowSocket = -1;
static sockaddr_un s_windowAddress;
static char s_title[256];
static OsSingleInstanceRaiseProc s_raiseProc;
static unsigned s_waitLimitMs = 1000;

namespace {

constexpr unsigned WAIT_STEP_MS = 250;
constexpr unsigned TITLE_BYTES = 255; // the part of a title that is compared

bool TryLock(int file) {
    return !flock(file, LOCK_EX | LOCK_NB);
}

void Own(int file, const char* title) {
    s_lockFile = file;
    StrCopyA(s_title, title, TITLE_BYTES + 1);
    // A title left by an instance that ended without hiding its window is stale.
    (void)!ftruncate(file, 0);
}

bool WindowRecorded(int file, const char* title) {
    char record[TITLE_BYTES + 1];
    ssize_t bytes = pread(file, record, TITLE_BYTES, 0);
    if (bytes <= 0) return false;
    record[bytes] = 0;
    return strnlen(title, TITLE_BYTES) == (size_t)bytes && !strncmp(record, title, TITLE_BYTES);
}

unsigned ElapsedMs(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole nanoseconds first: dividing a negative nanosecond difference on its own rounds it up to 0, so the
    // wait could end up to a millisecond early.
    int64_t ns = (int64_t)(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
    return (unsigned)(ns / 1000000);
}

void SleepMs(unsigned ms) {
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) && errno == EINTR) {
    }
}

// The abstract socket address "Quillmere-<user id>/<name><suffix>" (a leading zero byte puts it outside the file
// system). False (ENAMETOOLONG) when it does not fit.
bool AbstractAddress(sockaddr_un* address, const char* name, const char* suffix) {
    *address = {};
    address->sun_family = AF_UNIX;
    const size_t room = sizeof address->sun_path - 1;
    if ((size_t)snprintf(address->sun_path + 1, room, "Quillmere-%u/%s%s", (unsigned)getuid(), name, suffix) >= room) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

socklen_t AddressBytes(const sockaddr_un& address) {
    return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + strlen(address.sun_path + 1));
}

// A socket bound to the address, or -1 (errno EADDRINUSE when another process holds it).
int BindAbstract(const sockaddr_un& address) {
    int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    if (!bind(socket, (const sockaddr*)&address, AddressBytes(address))) return socket;
    const int error = errno;
    close(socket);
    errno = error;
    return -1;
}

// Whether a process holds the address: a datagram socket connects to a bound address and to no other.
bool AbstractHeld(const sockaddr_un& address) {
    int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const bool held = !connect(socket, (const sockaddr*)&address, AddressBytes(address));
    close(socket);
    return held;
}

} // namespace

// "Quillmere-<user id>" in the temporary folder base, made for this user alone; a folder of that name that another
// user made, or that others may write, is refused (EACCES), for whoever could write it could hold the lock.
static bool OwnTempFolder(const char* base, char* folder, size_t bytes) {
    size_t length = strlen(base);
    while (length > 1 && base[length - 1] == '/')
        --length;
    if ((size_t)snprintf(folder, bytes, "%.*s/Quillmere-%u", (int)length, base, (unsigned)getuid()) >= bytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (mkdir(folder, 0700) && errno != EEXIST) return false;
    struct stat st;
    if (lstat(folder, &st)) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077)) {
        LogMsgA(LOG_TYPE_ERROR, "OsInstance: %s is not this user's own folder", folder);
        errno = EACCES;
        return false;
    }
    return true;
}

bool IOsInstance::LockFilePath(char* dst, size_t bytes, const char* name) {
    char folder[IOsPath::NATIVE_MAX_BYTES];
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        StrCopyA(folder, runtime, sizeof folder);
    } else {
        char base[IOsPath::NATIVE_MAX_BYTES];
        char16_t temp[MAX_PATH];
        PathGetTempDir(temp, arrsize(temp));
        StrUnicodeToAnsi(base, temp, sizeof base);
        if (!OwnTempFolder(base, folder, sizeof folder)) return false;
    }
    size_t length = strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        folder[--length] = 0;
    if ((size_t)snprintf(dst, bytes, "%s/%s", folder, name) < bytes) return true;
    errno = ENAMETOOLONG;
    return false;
}

void IOsInstance::SetWaitLimit(unsigned ms) {
    s_waitLimitMs = ms;
}

// Waits for the lock's owner to show its window (1: raised) or to end (0: the lock is this instance's now); 1 with
// *failed set when neither happens within the limit. tryLock takes the lock when it is free, shown tells whether the
// owner's window is up.
template <class TryLock, class Shown>
static unsigned AwaitOwner(const char* title, unsigned* failed, TryLock tryLock, Shown shown) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (shown()) {
            // The owner may have ended just now, leaving its record behind.
            if (tryLock()) return 0;
            if (s_raiseProc) s_raiseProc(title);
            return 1;
        }
        unsigned elapsed = ElapsedMs(start);
        if (elapsed >= s_waitLimitMs) break;
        SleepMs(s_waitLimitMs - elapsed < WAIT_STEP_MS ? s_waitLimitMs - elapsed : WAIT_STEP_MS);
        if (tryLock()) return 0;
    }
    *failed = 1;
    return 1;
}

// On a display: the lock is an abstract socket, which every run of the user on the display finds.
static unsigned CheckOnDisplay(const char* name, const char* title, unsigned* failed) {
    sockaddr_un lock;
    auto tryLock = [&] {
        s_lockSocket = BindAbstract(lock);
        return s_lockSocket >= 0;
    };
    if (AbstractAddress(&lock, name, "") && AbstractAddress(&s_windowAddress, name, "/window")) {
        if (tryLock()) return 0;
        if (errno == EADDRINUSE)
            return AwaitOwner(title, failed, tryLock, [] { return AbstractHeld(s_windowAddress); });
    }
    LogMsgA(LOG_TYPE_ERROR, "CreateMutexA() failed with GetLastError() %x", OsGetLastError());
    *failed = 1;
    return 1;
}

unsigned OsCheckSingleInstance(const char* title, unsigned* failed) {
    ASSERT(title);
    ASSERT(failed);
    *failed = 0;
    // One instance per display: the display's name without its screen number (":1.0" is ":1").
    char name[256];
    StrPrintfA(name, arrsize(name), "QM-Mutex-Window-%s", title);
    const char* display = getenv("DISPLAY");
    const bool displayed = display && *display;
    if (displayed) {
        const char* colon = strrchr(display, ':');
        const char* screen = colon ? strchr(colon, '.') : nullptr;
        int chars = screen ? (int)(screen - display) : (int)strlen(display);
        size_t used = strlen(name);
        snprintf(name + used, sizeof name - used, "-%.*s", chars, display);
    }
    for (char* p = name; *p; ++p) {
        if (*p == '/') *p = '_';
    }
    if (displayed) return CheckOnDisplay(name, title, failed);
    // Without a display the runs share no screen, and each environment's runtime folder keeps its own lock file.
    char path[IOsPath::NATIVE_MAX_BYTES];
    bool named = IOsInstance::LockFilePath(path, sizeof path, name);
    int file = named ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (file >= 0 && TryLock(file)) {
        Own(file, title);
        return 0;
    }
    if (file < 0) {
        LogMsgA(LOG_TYPE_ERROR, "CreateMutexA() failed with GetLastError() %x", OsGetLastError());
        file = named ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (file < 0) {
            LogMsgA(LOG_TYPE_ERROR, "OpenMutexA() failed with GetLastError() %x", OsGetLastError());
            *failed = 1;
            return 1;
        }
    }
    auto tryLock = [&] {
        if (!TryLock(file)) return false;
        Own(file, title);
        return true;
    };
    const unsigned result = AwaitOwner(title, failed, tryLock, [&] { return WindowRecorded(file, title); });
    if (result) close(file);
    return result;
}

void OsSingleInstanceSetWindow(bool shown) {
    if (s_lockSocket >= 0) {
        if (shown && s_windowSocket < 0) s_windowSocket = BindAbstract(s_windowAddress);
        if (!shown && s_windowSocket >= 0) {
            close(s_windowSocket);
            s_windowSocket = -1;
        }
        return;
    }
    if (s_lockFile < 0) return;
    size_t bytes = shown ? strlen(s_title) : 0;
    if (bytes) (void)!pwrite(s_lockFile, s_title, bytes, 0);
    (void)!ftruncate(s_lockFile, (off_t)bytes);
}

void OsSingleInstanceSetRaiseProc(OsSingleInstanceRaiseProc proc) {
    s_raiseProc = proc;
}
