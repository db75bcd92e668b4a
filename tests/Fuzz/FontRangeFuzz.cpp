// Glyph range files: whatever the bytes, a font reads the range or refuses it (then every character of it lays
// out as missing), and measuring and building a text model of its characters stay inside the file.
// Input: u8 character count, u8 options (bit 0 automatic metrics, the rest text flags), then the range file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFontLocal.h"
#include "Support/TempDir.h"

namespace {

void Check(bool holds) {
    if (!holds) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 16384) return 0;
    static CTempDir s_dir;
    std::string path = s_dir.File("range");
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(data + 2, 1, size - 2, file);
    fclose(file);

    uint32_t count = data[0];
    const uint32_t cell[2] = {18, 21};
    // Refusals are logged; a queue keeps them out of the output.
    LogQueue* quiet = LogQueueCreate(0);
    HGrFont font = GrFontCreate(data[1] & 1, cell);
    GrFontAddRange(font, 33, 33 + count, s_dir.FileW("range").c_str());
    std::u16string text;
    for (uint32_t i = 0; i <= count; ++i)
        text += (char16_t)(33 + i);

    uint32_t chars = 0;
    float width = 0;
    GrFontMeasureText(font, text.c_str(), (uint32_t)text.size(), 1e9f, 21, data[1] & 0xFE, &chars, &width);
    Check(chars == text.size());
    GrFontRange& range = IGrFontResolve(font)->m_ranges[0];
    // An empty range is never looked in.
    Check(range.state == GR_FONT_RANGE_LOADED || range.state == GR_FONT_RANGE_FAILED || !count);
    // A refused range is all missing characters, the one past it included (a mnemonic '_' would take no room).
    if (range.state == GR_FONT_RANGE_FAILED && !(data[1] & GR_FONT_MNEMONICS)) Check(width == (float)(6 * text.size()));

    const float pos[3] = {0, 0, 0}, clip[4] = {-1000, -1000, 1000, 1000};
    const uint32_t color = 0xFFFFFFFF;
    HGrModel model = GrFontCreateTextModel(font, text.c_str(), (uint32_t)text.size(), 21, pos, clip, &color,
                                           (data[1] & 0xFE) | (data[1] & 0x80 ? 0x100 : 0));
    HandleClose(model);
    HandleClose(font);
    LogQueueDestroy(quiet);
    return 0;
}
