// Sound scripts from hostile files: whatever the name table and the bytecode, loading and running (and running
// again after a reset) stay inside the code, the stack and the variables, every run ends within its instruction
// limit, and a wait is at most 300 s. Sound is off, so what scripts play only makes handles.
//
// Input: a flags byte (bit 0 no name chunk, bit 1 no code chunk, bit 2 the script's sound has no handle), the
// name chunk's length in bytes, the name chunk, then the bytecode.
#include <cstdint>
#include <cstdlib>

#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0];
    const unsigned nameBytes = data[1] < size - 2 ? data[1] : (unsigned)(size - 2);
    const uint8_t* names = data + 2;
    const uint8_t* code = names + nameBytes;
    const unsigned codeBytes = (unsigned)(size - 2 - nameBytes);

    HRiff riff = RiffCreate(SND_RIFF_TYPE_SCRIPT);
    if (!(flags & 1)) {
        RiffWriteChunkBegin(riff, 1)->AddBytes(names, nameBytes);
        RiffWriteChunkEnd(riff, 1);
    }
    if (!(flags & 2)) {
        RiffWriteChunkBegin(riff, 2)->AddBytes(code, codeBytes);
        RiffWriteChunkEnd(riff, 2);
    }
    TArray<uint8_t> file;
    RiffSave(riff, &file);
    HandleClose(riff);

    HSndScriptCode script = ISnd::ScriptCodeCreate(u"sounds/script.snd", file.Ptr(), file.Count());
    if (!script) std::abort();
    SndPlayInfo info = {};
    info.flags = flags & 4 ? (uint32_t)SND_FLAG_NO_HANDLE_MARK : 0;
    HSndScriptContext context = ISnd::ScriptContextCreate(script, &info);
    for (int pass = 0; pass < 2; ++pass) {
        for (int run = 0; run < 16; ++run) {
            unsigned ms = SndScriptRun(context);
            if (ms > 300000) std::abort();
            if (!ms) break;
        }
        SndScriptReset(context);
    }
    SndScriptStop(context, 0);
    HandleClose(context);
    HandleClose(script);
    SndShutdown(); // frees the category that plays made on demand
    return 0;
}
