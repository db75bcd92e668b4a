/*
 * Builds a parser from a table of argument definitions and keeps the values. CmdParserCreate makes
 * one record per definition with its initial value, orders the positional ones and maps ids to
 * records; SetValue then converts text according to a record's type, and CmdGetValue looks the
 * result up by id. Values of all types share one integer field, so the caller has to know the type
 * to interpret it.
 */
#include <string.h>

#include "Base/Rtl/CmdLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

using namespace ICmd;

void ICmd::Wipe(void* data, size_t bytes) {
    if (data) explicit_bzero(data, bytes);
}

// A string value may be a password: its copy is cleared before the memory goes back.
static void FreeOwnedString(ArgRecord* arg) {
    if (!arg->ownedString) return;
    Wipe(arg->ownedString, StrBytes(arg->ownedString));
    MemFree(arg->ownedString);
    arg->ownedString = nullptr;
}

CParser::~CParser() {
    // ArgRecord has no destructor of its own, so the string copies must be released here.
    for (unsigned index = 0; index < m_args.Count(); ++index)
        FreeOwnedString(&m_args[index]);
}

CParser* ICmd::GetParser(HCmdParser parser) {
    CParser* ptr = (CParser*)HandleGetObject(parser, CMD_PARSER_KEY);
    ASSERT(ptr);
    return ptr;
}

static unsigned_ptr InitialValue(unsigned flags) {
    unsigned argType = flags & CMD_TYPE_MASK;
    switch (argType) {
    case CMD_TYPE_FLAG: return (flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
    case CMD_TYPE_FLOAT:
    case CMD_TYPE_INT:
    case CMD_TYPE_UNSIGNED: return 0;
    // Points to a literal that must not be freed, which is why ownedString records ownership apart
    // from value.
    case CMD_TYPE_STRING: return (unsigned_ptr)u"";
    default: ASSERT_SWITCH(argType);
    }
}

HCmdParser CmdParserCreate(const CmdArgDef* def, unsigned count) {
    CParser* parser = new (__FILE__, __LINE__) CParser;
    unsigned largestId = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        bool flagged = !(def[loop].flags & CMD_ARG_KIND_MASK);
        ASSERT(flagged || !def[loop].name);
        ArgRecord* arg = parser->m_args.Push();
        arg->flags = def[loop].flags;
        arg->name = def[loop].name;
        arg->id = def[loop].id;
        arg->value = InitialValue(def[loop].flags);
        arg->ownedString = nullptr;
        arg->nameLength = def[loop].name ? StrLen(def[loop].name) : 0;
        arg->given = 0;
        if (def[loop].id > largestId) largestId = def[loop].id;
        if ((def[loop].flags & CMD_ARG_KIND_MASK) == CMD_ARG_REQUIRED) {
            parser->m_positional.Add(loop);
            ++parser->m_requiredCount;
        }
    }
    // A second pass, so that the required arguments come first whatever the table order: optional
    // A, required B, optional C gives B, A, C.
    for (unsigned loop = 0; loop < count; ++loop) {
        unsigned kind = def[loop].flags & CMD_ARG_KIND_MASK;
        if (kind && kind != CMD_ARG_REQUIRED) parser->m_positional.Add(loop);
    }

    // Sized by the ids in use, but never more than twice the definitions: sparse ids are searched.
    unsigned mapCount = count ? (largestId < 2 * count - 1 ? largestId + 1 : 2 * count) : 0;
    // Ids 1, 2, 3 give 4 entries; ids 1, 2, 100 give 6, and 100 is left to the search. Comparing
    // before adding 1 keeps the largest possible id from wrapping.
    parser->m_idMap.SetCount(mapCount);
    for (unsigned index = 0; index < mapCount; ++index)
        parser->m_idMap[index] = CMD_NO_RECORD;
    // Runs backwards so that the earliest definition writes its entry last.
    for (unsigned loop = count; loop--;) {
        if (def[loop].id < mapCount) parser->m_idMap[def[loop].id] = loop; // the first of equal ids wins
    }
    return (HCmdParser)HandleCreate(parser, "HCmdParser", CMD_PARSER_KEY, nullptr, nullptr);
}

unsigned_ptr CmdGetValue(HCmdParser parser, unsigned id) {
    CParser* ptr = GetParser(parser);
    ArgRecord* arg = nullptr;
    if (id < ptr->m_idMap.Count()) {
        // An empty entry means that the id is undefined, since every defined id below the map's
        // size was entered; there is no need to search, and the assertion below fires.
        unsigned index = ptr->m_idMap[id];
        if (index != CMD_NO_RECORD) arg = &ptr->m_args[index];
    } else {
        // Stops at the first match, so equal ids resolve as they do in the map.
        for (unsigned index = 0; index < ptr->m_args.Count() && !arg; ++index) {
            if (ptr->m_args[index].id == id) arg = &ptr->m_args[index];
        }
    }
    ASSERT(arg);
    return arg->value;
}

// Numbers are read like the runtime library's strtod, strtol and strtoul (base 0); only a conversion that
// reaches the end of the text is clean, and the converted prefix is kept either way.
static bool ReadNumber(ArgRecord* arg, unsigned argType, const char16_t* text) {
    if (argType == CMD_TYPE_INT) {
        const char16_t* end;
        // Cast to unsigned first, so a negative number keeps just its 32 bits in a wider value: -1
        // is stored as 0xFFFFFFFF.
        arg->value = (unsigned)StrToInt(text, &end, 0);
        return !*end;
    }
    if (argType == CMD_TYPE_UNSIGNED) {
        const char16_t* end;
        arg->value = StrToUnsigned(text, &end, 0);
        return !*end;
    }
    TArray<char> narrow;
    // Room for three bytes per char16_t, the most UTF-8 can need, and the terminator: 4 characters
    // give 13.
    unsigned bytes = 3 * StrLen(text) + 1;
    narrow.SetCount(bytes);
    StrUnicodeToAnsi(narrow.Ptr(), text, bytes);
    const char* end;
    float value = StrToFloatA(narrow.Ptr(), &end);
    unsigned bits;
    // Copies the bit pattern instead of converting the number: 1.0 is stored as 0x3F800000.
    MemCopy(&bits, &value, sizeof bits);
    arg->value = bits;
    return !*end;
}

bool ICmd::SetValue(ArgRecord* arg, const char16_t* text) {
    // Set before the conversion, so an argument with a bad value still counts as given.
    arg->given = 1;
    unsigned argType = arg->flags & CMD_TYPE_MASK;
    switch (argType) {
    case CMD_TYPE_FLAG:
        if (!*text) {
            // A bare flag flips its default, while + and - set it regardless of the default.
            arg->value = (arg->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        } else if (!StrCmp(text, u"+")) {
            arg->value = 1;
        } else if (!StrCmp(text, u"-")) {
            arg->value = 0;
        } else {
            return false;
        }
        return true;
    case CMD_TYPE_FLOAT:
    case CMD_TYPE_INT:
    case CMD_TYPE_UNSIGNED: return ReadNumber(arg, argType, text);
    case CMD_TYPE_STRING:
        // A repeated argument replaces its earlier string, whose copy would otherwise leak.
        FreeOwnedString(arg);
        arg->ownedString = StrDup(text);
        arg->value = (unsigned_ptr)arg->ownedString;
        return true;
    default: ASSERT_SWITCH(argType);
    }
}
