// The command-line switches: parsed once at start-up into fixed arrays of flags, strings and values that
// every module reads by id afterwards. Ids without a switch are reserved and read 0 or empty.
#pragma once

enum : unsigned {
    PARAM_FLAG_FIRST = 0, // 44 flags
    PARAM_AUTOLOGIN = 1,
    PARAM_BMP = 2,
    PARAM_DIAG = 4,
    PARAM_DSOUND = 5,
    PARAM_IMAGE = 6,
    PARAM_NOFQDN = 9,
    PARAM_FQDN = 10,
    PARAM_GLES = 11, // the OpenGL ES graphics device was chosen; set by the program, no switch
    PARAM_LODFULL = 14,
    PARAM_LOG = 15,
    PARAM_MUTE = 18,
    PARAM_NOPATCHUI = 21,
    PARAM_NOSHADERS = 22,
    PARAM_NOSOUND = 23,
    PARAM_NOUI = 24,
    PARAM_OLDFOV = 25,
    PARAM_SME = 26,
    PARAM_PERF = 27,
    PARAM_MCE = 29,
    PARAM_REPAIR = 30,
    PARAM_RESETMAP = 31,
    PARAM_SNDASIO = 32,
    PARAM_SNDFASTBUF = 33,
    PARAM_SNDWINMM = 34,
    PARAM_UNINSTALL = 37,
    PARAM_UPDATE = 38,
    PARAM_WINDOWED = 40,
    PARAM_PREFRESETLOCAL = 41,
    PARAM_EXIT = 42,
    PARAM_UISIZENORMAL = 43,

    PARAM_STRING_FIRST = 44, // 12 strings of at most 259 characters
    PARAM_AUTHSRV = 45,
    PARAM_CHARACTER = 46,
    PARAM_EMAIL = 47,
    PARAM_MAP = 48,
    PARAM_RECORD = 49, // the start-up records the run's events into this file
    PARAM_PASSWORD = 50,
    PARAM_PLAYBACK = 51, // the start-up replays this record file instead of playing
    PARAM_PORTALDLL = 53,
    PARAM_PORTAL = 54,

    PARAM_VALUE_FIRST = 56, // 6 unsigned values
    PARAM_PORT = 56,
    PARAM_PORTAL_PORT = 57, // no switch sets it: the portal switch's host is served on the default port
    PARAM_FPS = 58,
    PARAM_STRESS = 60,
    PARAM_SAI = 61,
};

// The entry point hands over the process's own arguments, so that the parse can overwrite a password
// given there in place, hidden from other users of the machine.
void ParamSetArgv(int argc, char** argv);
// Parses the process command line once; later calls do nothing. Unknown switches, stray words and malformed
// values are skipped: whatever cannot be read keeps its default.
void ParamParseCommandLine();
// The start-up calls this once it has taken the login data: every copy of the password switch is cleared.
void ParamWipePassword();

unsigned ParamGetFlag(unsigned flag);
const char16_t* ParamGetString(unsigned string); // never null
unsigned ParamGetValue(unsigned value);
bool ParamSetFlag(unsigned flag, unsigned value);
bool ParamSetString(unsigned string, const char16_t* text); // cut to 259 characters
