#include "Base/Os/OsCmd.h"
#include "Base/Rtl/CmdLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

using namespace ICmd;

// Double-quoted tokens keep their blanks.
static const char16_t s_separators[] = u" \"\t\r\n\x1A";
// Where a switch name ends: a separator or one of these.
static const char16_t s_nameEnds[] = u" \"\t\r\n\x1A-/=:+";

namespace {

struct ParseContext {
    CParser* parser;
    CmdReportProc report;
    CmdExtraArgProc extra;
    void* userData;
    unsigned pending; // record waiting for its value in the next token, or CMD_NO_RECORD
    unsigned positionalTaken;
    bool ok;
    bool ended;
};

} // namespace

static void Report(ParseContext* context, unsigned kind, const char16_t* argument, const char16_t* value) {
    static const char16_t* const s_messages[] = {
        u"Invalid argument: %s", u"Invalid file: %s",       u"Argument %s invalid value: %s",
        u"Too few arguments",    u"Too many arguments: %s",
    };
    context->ok = false;
    if (!context->report) return;
    TArray<char16_t> message;
    if (kind == CMD_REPORT_INVALID_VALUE) {
        StrArrayPrintf(&message, s_messages[kind], argument, value);
    } else {
        StrArrayPrintf(&message, s_messages[kind], argument);
    }
    context->report(message.Ptr(), kind, argument, value, context->userData);
    // The value may be a password.
    ICmd::Wipe(message.Ptr(), message.Count() * sizeof(char16_t));
}

static bool NamesEqual(const ArgRecord& arg, const char16_t* a, const char16_t* b, unsigned chars) {
    if (!chars) return true;
    return !((arg.flags & CMD_FLAG_CASE_SENSITIVE) ? StrCmp(a, b, chars) : StrCmpI(a, b, chars));
}

// The named definition whose name, after its first shared characters (equal to shared), is the longest
// prefix of text; an exact match of the whole text wins at once, and of equally long matches the later one.
// consumed receives how much of text the name covers.
static unsigned MatchName(const CParser* parser, const char16_t* shared, unsigned sharedLength, const char16_t* text,
                          unsigned textLength, unsigned* consumed) {
    unsigned best = CMD_NO_RECORD;
    unsigned bestLength = 0;
    for (unsigned index = 0; index < parser->m_args.Count(); ++index) {
        const ArgRecord& arg = parser->m_args[index];
        if ((arg.flags & CMD_ARG_KIND_MASK) != CMD_ARG_SWITCH || !arg.name) continue;
        if (arg.nameLength <= sharedLength || arg.nameLength - sharedLength > textLength) continue;
        unsigned length = arg.nameLength - sharedLength;
        if (!NamesEqual(arg, arg.name, shared, sharedLength)) continue;
        if (!NamesEqual(arg, arg.name + sharedLength, text, length)) continue;
        if (length == textLength) {
            *consumed = length;
            return index;
        }
        if (length >= bestLength) {
            best = index;
            bestLength = length;
        }
    }
    *consumed = bestLength;
    return best;
}

static void SetFromText(ParseContext* context, ArgRecord* arg, const char16_t* text) {
    if (!SetValue(arg, text)) Report(context, CMD_REPORT_INVALID_VALUE, arg->name ? arg->name : u"", text);
}

// A token starting with '-' or '/': one switch, or several flags run together.
static void ParseSwitches(ParseContext* context, const char16_t* token) {
    CParser* parser = context->parser;
    const char16_t* cursor = token;    // its introducer is read as a new switch's
    unsigned previous = CMD_NO_RECORD; // the flag just set in this token
    while (*cursor) {
        if (*cursor == u'-' || *cursor == u'/') {
            ++cursor;
            previous = CMD_NO_RECORD;
        }
        unsigned textLength = 0;
        while (cursor[textLength] && !StrChr(s_nameEnds, cursor[textLength]))
            ++textLength;

        // After a flag the text may leave out the start it shares with that flag's name: after "xy" the text
        // "z" is tried as "xyz", then "xz", then "z".
        unsigned consumed = 0;
        unsigned match = CMD_NO_RECORD;
        if (previous == CMD_NO_RECORD) {
            match = MatchName(parser, nullptr, 0, cursor, textLength, &consumed);
        } else {
            const ArgRecord& flag = parser->m_args[previous];
            for (unsigned shared = flag.nameLength + 1; shared-- && match == CMD_NO_RECORD;) {
                match = MatchName(parser, flag.name, shared, cursor, textLength, &consumed);
            }
        }
        if (match == CMD_NO_RECORD) {
            // A typo costs only its own token: the switches after it still count.
            Report(context, CMD_REPORT_INVALID_ARGUMENT, token, nullptr);
            return;
        }

        ArgRecord* arg = &parser->m_args[match];
        const char16_t* after = cursor + consumed;
        if (*after == u'=' || *after == u':') {
            SetFromText(context, arg, after + 1);
            return;
        }
        if ((arg->flags & CMD_TYPE_MASK) != CMD_TYPE_FLAG) {
            if (*after) {
                SetFromText(context, arg, after);
            } else {
                context->pending = match;
            }
            return;
        }
        if (*after == u'+' || *after == u'-') {
            SetFromText(context, arg, *after == u'+' ? u"+" : u"-");
            ++after;
        } else {
            SetFromText(context, arg, u"");
        }
        cursor = after;
        previous = match;
    }
}

static void ParseText(ParseContext* context, const char16_t* text, unsigned depth);

static void ParseResponseFile(ParseContext* context, const char16_t* path, unsigned depth) {
    TArray<char16_t> contents;
    if (depth >= CMD_MAX_RESPONSE_DEPTH) LogMsg(LOG_TYPE_ERROR, u"Cmd: response files nested too deep at %s", path);
    if (depth >= CMD_MAX_RESPONSE_DEPTH || !ReadResponseFile(path, &contents)) {
        Report(context, CMD_REPORT_INVALID_FILE, path, nullptr);
        context->ended = true;
        return;
    }
    const char16_t* data = contents.Ptr();
    ASSERT(*data == UNICODE_BOM);
    ParseText(context, data + 1, depth + 1);
    ICmd::Wipe(contents.Ptr(), contents.Count() * sizeof(char16_t));
}

static void ParsePositional(ParseContext* context, const char16_t* token) {
    CParser* parser = context->parser;
    if (context->positionalTaken < parser->m_positional.Count()) {
        unsigned index = parser->m_positional[context->positionalTaken++];
        SetFromText(context, &parser->m_args[index], token);
        return;
    }
    if (context->extra && context->extra(token, context->userData)) return;
    Report(context, CMD_REPORT_TOO_MANY, token, nullptr);
    context->ended = true;
}

static void ParseText(ParseContext* context, const char16_t* text, unsigned depth) {
    // Room for the longest token up front: a growing token would leave copies of a password behind.
    TArray<char16_t> token;
    token.SetCount(StrLen(text) + 1, 0);
    const char16_t* cursor = text;
    while (!context->ended && StrTokenizeArray(&cursor, s_separators, &token)) {
        const char16_t* chars = token.Ptr();
        if (context->pending != CMD_NO_RECORD) {
            ArgRecord* arg = &context->parser->m_args[context->pending];
            context->pending = CMD_NO_RECORD;
            SetFromText(context, arg, chars);
        } else if (chars[0] == u'-' || chars[0] == u'/') {
            ParseSwitches(context, chars);
        } else if (chars[0] == u'@') {
            ParseResponseFile(context, chars + 1, depth);
        } else {
            ParsePositional(context, chars);
        }
        ICmd::Wipe(token.Ptr(), token.Count() * sizeof(char16_t));
        token.Trunc(0);
    }
    ICmd::Wipe(token.Ptr(), token.Capacity() * sizeof(char16_t));
}

bool CmdParse(HCmdParser parser, const char16_t* text, CmdReportProc report, CmdExtraArgProc extra, void* userData) {
    ParseContext context = {GetParser(parser), report, extra, userData, CMD_NO_RECORD, 0, true, false};
    if (!text) {
        text = OsGetCommandLine();
        TArray<char16_t> program;
        StrTokenizeArray(&text, s_separators, &program);
    }
    ParseText(&context, text, 0);
    if (!context.ended && context.positionalTaken < context.parser->m_requiredCount) {
        Report(&context, CMD_REPORT_TOO_FEW, nullptr, nullptr);
    }
    return context.ok;
}
