#pragma once
#include <cstddef>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Handle.h"

constexpr char16_t UNICODE_BOM = 0xFEFF;

namespace ICmd {

constexpr uint32_t CMD_PARSER_KEY = 0x00636D64; // "cmd"
constexpr unsigned CMD_NO_RECORD = (unsigned)-1;
// "@a" naming itself must not recurse until the stack runs out.
constexpr unsigned CMD_MAX_RESPONSE_DEPTH = 8;
constexpr unsigned CMD_MAX_RESPONSE_BYTES = 1 << 20;

struct ArgRecord {
    unsigned flags;
    const char16_t* name;
    unsigned id;
    unsigned_ptr value;
    char16_t* ownedString; // what a string value points to, when set from the text
    unsigned nameLength;
    unsigned given;
};

class CParser : public HandleObject {
public:
    ~CParser() override;

    TArray<ArgRecord> m_args; // one per definition, in table order
    TArray<unsigned> m_idMap; // record index by id; ids past it are searched
    unsigned m_requiredCount = 0;
    TArray<unsigned> m_positional; // the required positional records, then the optional ones
};

CParser* GetParser(HCmdParser parser);
// Sets the argument from its text; false (and the value left) when the text does not read as the type.
bool SetValue(ArgRecord* arg, const char16_t* text);

// The seam through which response files are read: the whole file as UTF-16 text that begins with
// UNICODE_BOM (UTF-16 with either byte-order mark as it is, anything else read as eight-bit text behind an
// added mark); false when it cannot be read.
bool ReadResponseFile(const char16_t* path, TArray<char16_t>* text);

// Clears memory that may have held a password, in a way the compiler keeps.
void Wipe(void* data, size_t bytes);

} // namespace ICmd
