// Glyph codes for test fonts, written from pictures: one string per glyph row, '.' clear, '#' full coverage, and
// '1' to '9', 'a' to 'e' the grey levels of those level nibbles.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace gr_test {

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

inline unsigned GlyphLevel(char c) {
    if (c == '.') return 0;
    if (c == '#') return 15;
    return c <= '9' ? (unsigned)(c - '0') : (unsigned)(c - 'a' + 10);
}

// One glyph code: rows of equal width, the first drawn top rows below the top of the cell.
inline std::vector<uint8_t> GlyphCode(unsigned top, const std::vector<std::string>& rows) {
    std::string pixels;
    for (const std::string& row : rows)
        pixels += row;
    bool grey = pixels.find_first_not_of(".#") != std::string::npos;
    CGlyphWriter writer;
    writer.Number(top);
    writer.Number((unsigned)rows[0].size() - 1);
    writer.Number((unsigned)rows.size() - 1);
    if (grey) {
        writer.Nibble(1);
        for (size_t i = 0; i < pixels.size();) {
            unsigned level = GlyphLevel(pixels[i]);
            writer.Nibble(level);
            size_t run = 1;
            if (level == 0 || level == 15) {
                while (i + run < pixels.size() && pixels[i + run] == pixels[i])
                    ++run;
                writer.RunLength((unsigned)run);
            }
            i += run;
        }
    } else {
        // Alternating runs of clear and full coverage, starting with the first pixel's.
        writer.Nibble(pixels[0] == '#' ? 15 : 0);
        for (size_t i = 0; i < pixels.size();) {
            size_t run = 1;
            while (i + run < pixels.size() && pixels[i + run] == pixels[i])
                ++run;
            writer.RunLength((unsigned)run);
            i += run;
        }
    }
    writer.EndCode();
    return writer.bytes;
}

// A solid box of width x height below top.
inline std::vector<uint8_t> BoxGlyph(unsigned top, unsigned width, unsigned height) {
    return GlyphCode(top, std::vector<std::string>(height, std::string(width, '#')));
}

// count copies of a glyph code, one per character of a range.
inline std::vector<uint8_t> RangeOf(const std::vector<uint8_t>& code, unsigned count) {
    std::vector<uint8_t> range;
    for (unsigned i = 0; i < count; ++i)
        range.insert(range.end(), code.begin(), code.end());
    return range;
}

} // namespace gr_test
