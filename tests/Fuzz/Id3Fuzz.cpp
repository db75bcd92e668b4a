// ID3 tags for the sound engine's tag reader: whatever the bytes, it refuses the file, or answers a damaged or
// short file, keeps the window inside the file and leaves nothing allocated.
#include <cstdint>
#include <cstdlib>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmePluginRegistry.h"
#include "SmeSound.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

SmePluginRegistry* Registry() {
    static SmePluginRegistry* registry = [] {
        SmePluginRegistry* made = nullptr;
        if (SmePluginRegistry::Create(&made) != SME_OK) std::abort();
        return made;
    }();
    return registry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SmeFile* file = SmeFileCreate<SmeMemoryFile>(nullptr);
    if (!file) std::abort();
    if (file->Open(data, 0, (uint32_t)size, false, nullptr) != SME_OK) {
        SmeFileRelease(file);
        return 0;
    }
    SmeCodec* codec = nullptr;
    if (Registry()->CreateCodec(SmeTagCodecDescription(), &codec) != SME_OK) std::abort();
    codec->state.file = file;
    codec->state.fileSize = file->length;
    const SmeResult opened = codec->desc.open(&codec->state, SME_MODE_SOFTWARE, nullptr);
    if (opened != SME_ERR_UNSUPPORTED && opened != SME_ERR_FILE_BAD) std::abort();
    uint32_t start = 0, at = 0;
    file->GetStart(&start);
    file->Tell(&at);
    if (start > size || (opened == SME_ERR_UNSUPPORTED && at != 0)) std::abort();
    if (codec->tags) {
        int total = 0;
        codec->tags->Count(&total, nullptr);
        // Every tag takes at least a frame header or a field of the file.
        if ((size_t)total > size / 6 + 1) std::abort();
    }
    codec->state.file = nullptr;
    codec->Release();
    SmeFileRelease(file);
    return 0;
}
