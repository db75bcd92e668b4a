// Glyph codes of the program's bitmap fonts, written as the glyph reader takes them: nibbles low first, a header of
// three numbers (top, width - 1, height - 1), the code type, then the spans. For tests and the content kit.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

class CGlyphWriter {
public:
    std::vector<uint8_t> bytes;

    void Nibble(unsigned n) {
        if (m_high)
            bytes.back() |= (uint8_t)(n << 4);
        else
            bytes.push_back((uint8_t)n);
        m_high = !m_high;
    }
    void Number(unsigned v) {
        if (v < 8) return Nibble(v);
        Nibble((v & 7) | 8);
        if (v < 120) return Nibble(v >> 3);
        Nibble(15);
        Nibble((v >> 3) & 15);
        Nibble(v >> 7);
    }
    void RunLength(unsigned length) {
        unsigned n = std::min(length - 1, 15u);
        Nibble(n);
        unsigned rest = length - 1 - n;
        while (n == 15) {
            n = std::min(rest, 15u);
            Nibble(n);
            rest -= n;
        }
    }
    // A code starts at a whole byte.
    void EndCode() { m_high = false; }

private:
    bool m_high = false;
};

// One glyph code of width x height level nibbles (0 clear to 15 full coverage) row by row, its first row top rows
// below the top of the cell. Grey levels are coded pixel by pixel (type 1) with runs of clear and full coverage;
// a glyph of clear and full pixels only alternates runs (type 0 or 15, after its first pixel).
inline std::vector<uint8_t> GlyphCode(unsigned top, unsigned width, unsigned height, const uint8_t* levels) {
    const size_t pixels = (size_t)width * height;
    const bool grey = std::any_of(levels, levels + pixels, [](uint8_t level) { return level && level != 15; });
    CGlyphWriter writer;
    writer.Number(top);
    writer.Number(width - 1);
    writer.Number(height - 1);
    writer.Nibble(grey ? 1 : levels[0]);
    for (size_t i = 0; i < pixels;) {
        const unsigned level = levels[i];
        if (grey) writer.Nibble(level);
        size_t run = 1;
        if (!grey || level == 0 || level == 15) {
            while (i + run < pixels && levels[i + run] == level)
                ++run;
            writer.RunLength((unsigned)run);
        }
        i += run;
    }
    writer.EndCode();
    return writer.bytes;
}
