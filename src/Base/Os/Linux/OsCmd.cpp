#include "Base/Os/OsCmd.h"

#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

static char16_t* s_commandLine;

namespace {

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t';
}

void FreeCommandLine() {
    FREE(s_commandLine);
    s_commandLine = nullptr;
}

// Appends one argument; out has room for 2 * length + 3 bytes.
char* AppendArgument(char* out, const char* arg, bool programName) {
    bool quote = !*arg || strpbrk(arg, programName ? " \t" : " \t\"");
    if (!quote) {
        size_t length = strlen(arg);
        memcpy(out, arg, length);
        return out + length;
    }
    *out++ = '"';
    if (programName) {
        // The program-name rule knows no escapes: the path runs to the next quote.
        size_t length = strlen(arg);
        memcpy(out, arg, length);
        out += length;
    } else {
        for (const char* p = arg;; ++p) {
            unsigned backslashes = 0;
            while (*p == '\\') {
                ++p;
                ++backslashes;
            }
            if (!*p) {
                // Doubled so that they do not escape the closing quote.
                for (unsigned i = 0; i < 2 * backslashes; ++i)
                    *out++ = '\\';
                break;
            }
            unsigned count = *p == '"' ? 2 * backslashes + 1 : backslashes;
            for (unsigned i = 0; i < count; ++i)
                *out++ = '\\';
            *out++ = *p;
        }
    }
    *out++ = '"';
    return out;
}

} // namespace

void OsSetCommandLine(int argc, const char* const* argv) {
    size_t bytes = 1;
    for (int i = 0; i < argc; ++i)
        bytes += 2 * strlen(argv[i]) + 3;
    char* text = (char*)ALLOC((unsigned)bytes);
    char* out = text;
    for (int i = 0; i < argc; ++i) {
        if (i) *out++ = ' ';
        out = AppendArgument(out, argv[i], i == 0);
    }
    *out = 0;

    if (!s_commandLine) atexit(FreeCommandLine);
    FREE(s_commandLine);
    // UTF-16 never needs more units than UTF-8 has bytes.
    unsigned chars = (unsigned)(out - text) + 1;
    s_commandLine = (char16_t*)ALLOC(chars * (unsigned)sizeof(char16_t));
    StrAnsiToUnicode(s_commandLine, text, chars);
    explicit_bzero(text, bytes); // it may hold a password
    FREE(text);
}

// Kept before the entry function runs, as a start-up initialiser: the C library hands the program's initialisers
// its arguments, so every program linked with this module (a tool, a test) parses its real command line. Its
// priority puts it first, before the switch table hides a password in the arguments.
static void CaptureCommandLine(int argc, char** argv, char**) {
    if (argc > 0 && argv && argv[0]) OsSetCommandLine(argc, argv);
}
[[gnu::section(".init_array.00101"), gnu::used]] static void (*const s_captureCommandLine)(int, char**,
                                                                                           char**) = CaptureCommandLine;

const char16_t* OsGetCommandLine() {
    return s_commandLine ? s_commandLine : u"";
}

char** OsCommandLineToArgv(const char16_t* commandLine, unsigned* argc) {
    ASSERT(commandLine);
    ASSERT(argc);
    unsigned textBytes = 3 * StrLen(commandLine) + 1;
    char* text = (char*)ALLOC(textBytes);
    StrUnicodeToAnsi(text, commandLine, textBytes);
    size_t length = strlen(text);

    // Every argument but the first takes at least one byte and a blank before it.
    size_t maxArgs = length / 2 + 2;
    size_t pointerBytes = (maxArgs + 1) * sizeof(char*);
    char** argv = (char**)ALLOC((unsigned)(pointerBytes + length + maxArgs));
    char* out = (char*)argv + pointerBytes;
    unsigned count = 0;

    const char* p = text;
    argv[count++] = out;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p)
            *out++ = *p;
        if (*p) ++p;
    } else {
        while (*p && !IsBlank(*p))
            *out++ = *p++;
    }
    *out++ = 0;

    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p) break;
        argv[count++] = out;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            if (*p == '\\') {
                unsigned backslashes = 0;
                while (p[backslashes] == '\\')
                    ++backslashes;
                if (p[backslashes] == '"') {
                    // 2n backslashes and a quote give n and a quote mark; 2n + 1 give n and a quote.
                    for (unsigned i = 0; i < backslashes / 2; ++i)
                        *out++ = '\\';
                    p += backslashes;
                    if (backslashes & 1) *out++ = *p++;
                } else {
                    for (unsigned i = 0; i < backslashes; ++i)
                        *out++ = '\\';
                    p += backslashes;
                }
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                *out++ = *p++;
            }
        }
        *out++ = 0;
    }
    argv[count] = nullptr;
    FREE(text);
    *argc = count;
    return argv;
}
