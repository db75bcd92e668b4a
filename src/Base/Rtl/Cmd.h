// A table-driven parser of command-line text: named switches (flags and switches with values), positional
// arguments and "@" response files. User errors go to a report callback and never end the program;
// definition errors and look-ups of undefined ids are fatal.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// The type word of a definition.
enum : unsigned {
    // Low byte: the argument's kind.
    CMD_ARG_SWITCH = 0x00,   // named
    CMD_ARG_OPTIONAL = 0x01, // positional; any non-zero kind but 2 is optional
    CMD_ARG_REQUIRED = 0x02, // positional
    CMD_ARG_KIND_MASK = 0xFF,

    CMD_TYPE_FLAG = 0x000,
    CMD_TYPE_FLOAT = 0x100,
    CMD_TYPE_INT = 0x200,
    CMD_TYPE_STRING = 0x300,
    CMD_TYPE_UNSIGNED = 0x400,
    CMD_TYPE_MASK = 0xFF00,

    CMD_FLAG_DEFAULT_ON = 0x20000,       // giving the flag turns it off
    CMD_FLAG_CASE_SENSITIVE = 0x1000000, // otherwise A-Z and a-z match
};

// A positional definition has no name.
struct CmdArgDef {
    unsigned flags;
    const char16_t* name;
    unsigned id;
};

enum : unsigned {
    CMD_REPORT_INVALID_ARGUMENT = 0, // "Invalid argument: %s": skipped, the parse goes on
    CMD_REPORT_INVALID_FILE = 1,     // "Invalid file: %s": ends the parse
    CMD_REPORT_INVALID_VALUE = 2,    // "Argument %s invalid value: %s": the parse goes on
    CMD_REPORT_TOO_FEW = 3,          // "Too few arguments"
    CMD_REPORT_TOO_MANY = 4,         // "Too many arguments: %s": ends the parse
};

using CmdReportProc = void (*)(const char16_t* message, unsigned kind, const char16_t* argument, const char16_t* value,
                               void* userData);
// Decides about a positional argument beyond the definitions: true takes it.
using CmdExtraArgProc = bool (*)(const char16_t* token, void* userData);

DECLARE_HANDLE(HCmdParser);

// Closed with HandleClose. The definitions must outlive the parser.
HCmdParser CmdParserCreate(const CmdArgDef* def, unsigned count);
// text null: the process command line without its first token, the program path. True when everything
// parsed without a report; report and extra may be null.
bool CmdParse(HCmdParser parser, const char16_t* text, CmdReportProc report, CmdExtraArgProc extra, void* userData);
// A flag's 0 or 1, a number, a float's bits, or a string (valid until the parser is closed).
unsigned_ptr CmdGetValue(HCmdParser parser, unsigned id);
