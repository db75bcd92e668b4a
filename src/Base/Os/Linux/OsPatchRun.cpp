/*
 * Starts a program image detached, handing it the arguments this process was given. The command
 * line is rebuilt as text around the new path, split into an argument vector and spawned; a
 * restart is the same run with the program's own path.
 */
#include <cerrno>

#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Os/OsCmd.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

void IOsPatch::MakeCommandLine(char16_t* dst, unsigned chars, const char16_t* commandLine, const char16_t* path,
                               bool image) {
    const char16_t* p = commandLine;
    if (*p == u'"') {
        const char16_t* quote = StrChr(p + 1, u'"');
        // An unclosed quote takes the rest of the line as the program token, leaving no arguments.
        p = quote ? quote + 1 : p + StrLen(p);
    }
    // The blank stays with the arguments: "/a b/x" -w in quotes, run as /p/x.tmp, gives "/p/x.tmp"
    // -w.
    const char16_t* arguments = StrChr(p, u' ');
    StrPrintf(dst, chars, u"\"%s\"%s%s", path, arguments ? arguments : u"", image ? u" -image" : u"");
}

unsigned IOsPatch::OsPatchRun(const char16_t* path, bool image) {
    char16_t commandLine[COMMAND_LINE_CHARS];
    MakeCommandLine(commandLine, COMMAND_LINE_CHARS, OsGetCommandLine(), path, image);
    char native[IOsPath::NATIVE_PATH_BYTES];
    unsigned argc;
    char** argv = OsCommandLineToArgv(commandLine, &argc);

    // The new program inherits no descriptor but the standard three, as a process created without handle
    // inheritance; the current environment and folder go with it, and it outlives this one.
    int error = ENAMETOOLONG;
    // ENAMETOOLONG stands for both a path that does not convert and an empty argument vector, as
    // neither reaches the spawn.
    if (IOsPath::ToNative(native, path) && argc) {
        argv[0] = native;
        error = OsSpawnDetached(argv);
    }
    MemFree(argv);
    if (!error) return 1;
    LogMsg(LOG_TYPE_ERROR, u"CreateProcess(%s) failed [%u]", commandLine, OsErrorFromErrno(error));
    return 0;
}

unsigned OsPatchRestart() {
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    return IOsPatch::OsPatchRun(program, false);
}

int OsMediaCenterRestart() {
    return 0;
}
