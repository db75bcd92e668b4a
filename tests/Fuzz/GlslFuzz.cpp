// Shader tokens to GLSL: whatever the words, the translation stays inside the stream and ends in text; a stream
// without an end token, or with an unknown opcode, gives "#error".
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/Gles3/GlLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the kind and flip mask, the second the vertex format; the rest are the tokens.
    static const uint32_t s_versions[] = {0xFFFE0101, 0xFFFE0200, 0xFFFE0300, 0xFFFF0101,
                                          0xFFFF0104, 0xFFFF0200, 0xFFFF0300};
    std::vector<uint32_t> tokens(1 + (size - 2) / 4);
    tokens[0] = s_versions[data[0] % 7];
    if (size > 2) memcpy(tokens.data() + 1, data + 2, (size - 2) / 4 * 4);
    static const char* const s_names[] = {"grWorldViewProj", "grBones", "grLight"};
    static const uint32_t s_words[] = {0 | 4 << 16, 53 | 30 << 16, 4 | 1 << 16};
    GlShaderConstants constants = {3, s_names, s_words};
    TArray<char> text;
    GlShaderGlslTranslate(tokens.data(), (unsigned)tokens.size(), constants, 0x1FF | (uint32_t)data[1] << 8,
                          data[0] >> 3, data[0] >> 5, &text);
    if (!text.Count() || text[text.Count() - 1] != 0) __builtin_trap();
    bool ended = false;
    for (unsigned i = 1; i < tokens.size() && !ended; ++i)
        ended = (tokens[i] & 0xFFFF) == 0xFFFF;
    if (!ended && !strstr(text.Ptr(), "#error")) __builtin_trap();
    return 0;
}
