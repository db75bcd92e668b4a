#include "Param/Param.h"

#include <stdio.h>
#include <string.h>

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Param/ParamLocal.h"

constexpr unsigned PARAM_STRING_CHARS = 260;

static unsigned s_flags[44];
static char16_t s_strings[12][PARAM_STRING_CHARS];
static unsigned s_values[6];
static bool s_parsed;
static int s_argc;
static char** s_argv;

// The order is the parser's: it decides between names that share a start.
static const CmdArgDef s_switches[] = {
    {CMD_TYPE_STRING, u"authsrv", PARAM_AUTHSRV},
    {CMD_TYPE_FLAG, u"autologin", PARAM_AUTOLOGIN},
    {CMD_TYPE_FLAG, u"bmp", PARAM_BMP},
    {CMD_TYPE_STRING, u"character", PARAM_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_DSOUND},
    {CMD_TYPE_STRING, u"email", PARAM_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_EXIT},
    {CMD_TYPE_UNSIGNED, u"fps", PARAM_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_IMAGE},
    {CMD_TYPE_FLAG, u"log", PARAM_LOG},
    {CMD_TYPE_STRING, u"map", PARAM_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_MUTE},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_NOFQDN},
    {CMD_TYPE_FLAG, u"nopatchui", PARAM_NOPATCHUI},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_NOUI},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_OLDFOV},
    {CMD_TYPE_FLAG, u"sme", PARAM_SME},
    {CMD_TYPE_STRING, u"password", PARAM_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_PERF},
    {CMD_TYPE_UNSIGNED, u"port", PARAM_PORT},
    {CMD_TYPE_STRING, u"portal", PARAM_PORTAL},
    {CMD_TYPE_STRING, u"portaldll", PARAM_PORTALDLL},
    {CMD_TYPE_FLAG, u"prefresetlocal", PARAM_PREFRESETLOCAL},
    {CMD_TYPE_FLAG, u"repair", PARAM_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_RESETMAP},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {CMD_TYPE_UNSIGNED, u"sai", PARAM_SAI},
    {CMD_TYPE_UNSIGNED, u"stress", PARAM_STRESS},
    {CMD_TYPE_FLAG, u"uisizenormal", PARAM_UISIZENORMAL},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_WINDOWED},
    // Last, so that no abbreviation of an older switch changes its meaning.
    {CMD_TYPE_STRING, u"record", PARAM_RECORD},
    {CMD_TYPE_STRING, u"playback", PARAM_PLAYBACK},
};

// The table has no positional arguments: a stray word is skipped like an unknown switch, so that the
// switches after it still count.
static bool SkipStrayArgument(const char16_t*, void*) {
    return true;
}

// Runs right after the OS layer has kept the command line (its initialiser comes first by priority) and before
// every other initialiser, so that other users of the machine can read the password in the process's
// arguments only while the loader runs.
static void HidePasswordAtStart(int argc, char** argv, char**) {
    if (argc > 0 && argv) IParam::HideInArgv(argc, argv, nullptr);
}
[[gnu::section(".init_array.00102"),
  gnu::used]] static void (*const s_hidePasswordAtStart)(int, char**, char**) = HidePasswordAtStart;

void ParamSetArgv(int argc, char** argv) {
    s_argc = argc;
    s_argv = argv;
}

void ParamParseCommandLine() {
    if (s_parsed) return;
    s_parsed = true;

    HCmdParser parser = CmdParserCreate(s_switches, arrsize(s_switches));
    ASSERT(parser);
    CmdParse(parser, nullptr, nullptr, SkipStrayArgument, nullptr);
    for (const CmdArgDef* ptr = s_switches; ptr < s_switches + arrsize(s_switches); ++ptr) {
        unsigned_ptr value = CmdGetValue(parser, ptr->id);
        switch (ptr->flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
            s_flags[ptr->id - PARAM_FLAG_FIRST] = (unsigned)value;
            break;
        case CMD_TYPE_STRING:
            ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
            StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], (const char16_t*)value, PARAM_STRING_CHARS);
            break;
        case CMD_TYPE_UNSIGNED:
            ASSERT(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values));
            s_values[ptr->id - PARAM_VALUE_FIRST] = (unsigned)value;
            break;
        default: ASSERT_SWITCH(ptr->flags & CMD_TYPE_MASK);
        }
    }
    HandleClose(parser);

    const char16_t* password = s_strings[PARAM_PASSWORD - PARAM_STRING_FIRST];
    if (*password) {
        if (s_argv) IParam::HideInArgv(s_argc, s_argv, password);
        // The log may not be open yet: the user reads it on standard error too.
        static const char s_warning[] = "Warning: a password on the command line can be read by other users of this "
                                        "computer; save it at the login instead";
        LogMsgA(LOG_TYPE_ERROR, "Param: %s", s_warning);
        fprintf(stderr, "%s\n", s_warning);
    }
}

void ParamWipePassword() {
    char16_t* password = s_strings[PARAM_PASSWORD - PARAM_STRING_FIRST];
    // The command line kept by the OS layer is a heap copy of its own that only the parse reads.
    IParam::BlankInCommandLine(const_cast<char16_t*>(OsGetCommandLine()), password);
    explicit_bzero(password, sizeof s_strings[0]);
}

unsigned ParamGetFlag(unsigned flag) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    return s_flags[flag - PARAM_FLAG_FIRST];
}

const char16_t* ParamGetString(unsigned string) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    return s_strings[string - PARAM_STRING_FIRST];
}

unsigned ParamGetValue(unsigned value) {
    ASSERT(value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0])));
    return s_values[value - PARAM_VALUE_FIRST];
}

bool ParamSetFlag(unsigned flag, unsigned value) {
    ASSERT(flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0])));
    s_flags[flag - PARAM_FLAG_FIRST] = value;
    return true;
}

bool ParamSetString(unsigned string, const char16_t* text) {
    ASSERT(string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0])));
    StrCopy(s_strings[string - PARAM_STRING_FIRST], text, PARAM_STRING_CHARS);
    return true;
}

#ifdef VANDREL_TEST_HOOKS
void IParam::ResetForTest() {
    explicit_bzero(s_strings, sizeof s_strings);
    MemZero(s_flags, sizeof s_flags);
    MemZero(s_values, sizeof s_values);
    s_parsed = false;
    s_argc = 0;
    s_argv = nullptr;
}

void IParam::SetValueForTest(unsigned value, unsigned number) {
    ASSERT(value - PARAM_VALUE_FIRST < arrsize(s_values));
    s_values[value - PARAM_VALUE_FIRST] = number;
}
#endif
