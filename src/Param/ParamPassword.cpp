#include <string.h>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Param/ParamLocal.h"

static const char s_switchName[] = "password";
constexpr unsigned PARAM_SWITCH_NAME_CHARS = sizeof s_switchName - 1;

// The value of "-password=v", "/password:v" or "-passwordv" (any case); an empty value for "-password"
// alone, whose value is the next argument. Null for any other text.
static char* FindPasswordValue(char* arg) {
    if (arg[0] != '-' && arg[0] != '/') return nullptr;
    for (unsigned index = 0; index < PARAM_SWITCH_NAME_CHARS; ++index) {
        char ch = arg[1 + index];
        if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
        if (ch != s_switchName[index]) return nullptr;
    }
    char* value = arg + 1 + PARAM_SWITCH_NAME_CHARS;
    return *value == '=' || *value == ':' ? value + 1 : value;
}

// Overwrites every occurrence of text in the arguments after the program's.
static void HideText(int argc, char** argv, const char* text) {
    size_t length = strlen(text);
    for (int index = 1; index < argc && length; ++index) {
        for (char* found = argv[index]; (found = strstr(found, text)) != nullptr; found += length)
            memset(found, '*', length);
    }
}

void IParam::HideInArgv(int argc, char** argv, const char16_t* password) {
    // Before the parse the values are copied out of the switches first, so that their other occurrences go too.
    // Room for every value up front: a growing buffer would leave copies of the password behind.
    size_t total = 1;
    for (int index = 1; index < argc; ++index)
        total += strlen(argv[index]) + 1;
    TArray<char> values;
    values.SetCount((unsigned)total, 0);
    for (int index = 1; index < argc; ++index) {
        char* value = FindPasswordValue(argv[index]);
        if (!value) continue;
        bool valueFollows = value == argv[index] + 1 + PARAM_SWITCH_NAME_CHARS && !*value;
        if (valueFollows && index + 1 < argc) value = argv[++index];
        if (!password && *value) values.AddBytes(value, (unsigned)strlen(value) + 1);
        memset(value, '*', strlen(value));
    }
    for (unsigned at = 0; at < values.Count(); at += (unsigned)strlen(values.Ptr() + at) + 1)
        HideText(argc, argv, values.Ptr() + at);
    explicit_bzero(values.Ptr(), values.Capacity());

    if (!password) return;
    // Any other spelling still shows the value itself.
    TArray<char> narrow;
    unsigned bytes = 3 * StrLen(password) + 1;
    narrow.SetCount(bytes);
    StrUnicodeToAnsi(narrow.Ptr(), password, bytes);
    HideText(argc, argv, narrow.Ptr());
    explicit_bzero(narrow.Ptr(), bytes);
}

namespace {

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}

// One argument of a command line by the rules it was joined with (quotes toggle, a backslash run escapes the
// quote after it), so a relaunch that splits the line again finds whole arguments blanked. The argument as
// written runs from *start to the new *cursor; decoded receives it unquoted.
bool NextArgument(char16_t** cursor, char16_t** start, TArray<char16_t>* decoded) {
    char16_t* p = *cursor;
    while (IsBlank(*p))
        ++p;
    if (!*p) return false;
    *start = p;
    decoded->Trunc(0);
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
        unsigned backslashes = 0;
        while (p[backslashes] == u'\\')
            ++backslashes;
        if (p[backslashes] == u'"') {
            for (unsigned i = 0; i < backslashes / 2; ++i)
                decoded->Add(u'\\');
            p += backslashes;
            if (backslashes & 1) {
                decoded->Add(*p);
            } else {
                quoted = !quoted;
            }
            ++p;
        } else if (backslashes) {
            for (unsigned i = 0; i < backslashes; ++i)
                decoded->Add(u'\\');
            p += backslashes;
        } else {
            decoded->Add(*p++);
        }
    }
    decoded->Add(0);
    *cursor = p;
    return true;
}

void Blank(char16_t* start, const char16_t* end) {
    for (char16_t* p = start; p < end; ++p)
        *p = u' ';
}

} // namespace

void IParam::BlankInCommandLine(char16_t* commandLine, const char16_t* password) {
    // The program path follows a rule of its own: up to the next blank, or quoted up to the next quote.
    char16_t* cursor = commandLine;
    if (*cursor == u'"') {
        for (++cursor; *cursor && *cursor != u'"'; ++cursor) {
        }
        if (*cursor) ++cursor;
    } else {
        while (*cursor && !IsBlank(*cursor))
            ++cursor;
    }

    // Room for the longest argument up front: a growing buffer would leave copies of the password behind.
    TArray<char16_t> decoded;
    decoded.SetCount(StrLen(cursor) + 1, 0);
    bool valueFollows = false;
    char16_t* start;
    while (NextArgument(&cursor, &start, &decoded)) {
        const char16_t* text = decoded.Ptr();
        bool isSwitch = text[0] == u'-' || text[0] == u'/';
        // The switch may come run together with flags ("-log-password=v"), its value in the argument
        // itself or in the next one; a name past '=' or ':' is some other switch's value.
        const char16_t* name = isSwitch ? StrStrI(text, u"password") : nullptr;
        for (const char16_t* p = text; name && p < name; ++p) {
            if (*p == u'=' || *p == u':') name = nullptr;
        }
        bool holdsPassword = *password && (isSwitch ? StrStr(text, password) != nullptr : !StrCmp(text, password));
        if (valueFollows || name || holdsPassword) Blank(start, cursor);
        valueFollows = !valueFollows && name && !name[PARAM_SWITCH_NAME_CHARS];
        explicit_bzero(decoded.Ptr(), decoded.Capacity() * sizeof(char16_t));
    }
}
