// WAV files for the sound engine's WAV codec: whatever the bytes, open either refuses them or gives a format whose
// reads and seeks stay inside the data, and a refused file leaves nothing allocated.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmePluginRegistry.h"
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
    if (Registry()->CreateCodec(SmeWavCodecDescription(), &codec) != SME_OK) std::abort();
    codec->file = file;
    codec->state.file = file;
    codec->state.fileSize = file->length;
    const SmeResult opened = codec->desc.open(&codec->state, SME_MODE_SOFTWARE, nullptr);
    if (opened == SME_OK) {
        SmeWaveFormat wave = {};
        if (codec->GetWaveFormat(0, &wave) != SME_OK) std::abort();
        if (wave.lengthBytes > size) std::abort(); // the data chunk lies inside the file
        std::vector<unsigned char> buffer(4096);
        uint32_t total = 0;
        for (int i = 0; i < 64; ++i) {
            uint32_t got = 0;
            const SmeResult result = codec->Read(buffer.data(), (uint32_t)buffer.size(), &got);
            if (got > buffer.size()) std::abort();
            total += got;
            if (result != SME_OK || got == 0) break;
        }
        if (wave.format >= 1 && wave.format <= 5 && total > wave.lengthBytes) std::abort();
        codec->SetPosition(0, wave.lengthSamples / 2, SME_TIMEUNIT_PCM);
        uint32_t got = 0;
        codec->Read(buffer.data(), (uint32_t)buffer.size(), &got);
    } else if (opened != SME_ERR_UNSUPPORTED && opened != SME_ERR_FILE_BAD && opened != SME_ERR_FILE_EOF) {
        std::abort();
    }
    codec->Release();
    return 0;
}
