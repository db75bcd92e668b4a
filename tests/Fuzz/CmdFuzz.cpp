// Command lines: whatever the text and the response file it names, parsing reports what it cannot read, reads
// only inside its texts and never ends the program; every definition gives a value afterwards.
// Input: u16 bytes of the command line, the command line (UTF-16, little-endian), then the bytes of the
// response file "r" in the working folder, which the command line names as "@r" (files may name it again).
#include <cstdint>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Base/Rtl/Cmd.h"
#include "FuzzFile.h"

namespace {

const CmdArgDef kDefs[] = {
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"log", 1},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"sound", 2},
    {CMD_ARG_SWITCH | CMD_TYPE_FLOAT, u"scale", 3},
    {CMD_ARG_SWITCH | CMD_TYPE_INT, u"offset", 4},
    {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"password", 5},
    {CMD_ARG_SWITCH | CMD_TYPE_STRING | CMD_FLAG_CASE_SENSITIVE, u"Map", 6},
    {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", 7},
    {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"portal", 8},
    {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 9},
    {CMD_ARG_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, 10},
};

void Report(const char16_t* message, unsigned, const char16_t*, const char16_t*, void*) {
    if (!message) abort();
}

bool TakeEveryOther(const char16_t* token, void* param) {
    if (!token) abort();
    return ++*(unsigned*)param % 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Relative response-file names are found in the fuzzing folder.
    static bool s_inFolder = chdir(FuzzFolder().Path()) == 0;
    if (!s_inFolder) abort();
    if (size < 2 || size > (1u << 16)) return 0;
    size_t lineBytes = data[0] | data[1] << 8;
    if (lineBytes > size - 2) lineBytes = size - 2;
    std::u16string line;
    for (size_t at = 2; at + 1 < 2 + lineBytes; at += 2)
        line.push_back((char16_t)(data[at] | data[at + 1] << 8));
    FuzzWriteFile("r", data + 2 + lineBytes, size - 2 - lineBytes);

    HCmdParser parser = CmdParserCreate(kDefs, sizeof kDefs / sizeof kDefs[0]);
    if (!parser) abort();
    unsigned extras = 0;
    CmdParse(parser, line.c_str(), Report, TakeEveryOther, &extras);
    for (const CmdArgDef& def : kDefs) {
        unsigned_ptr value = CmdGetValue(parser, def.id);
        if ((def.flags & CMD_TYPE_MASK) == CMD_TYPE_STRING) {
            const char16_t* text = (const char16_t*)value;
            if (!text) abort();
            while (*text)
                ++text;
        }
    }
    HandleClose(parser);
    return 0;
}
