// Glyph codes for test fonts, written from pictures: one string per glyph row, '.' clear, '#' full coverage, and
// '1' to '9', 'a' to 'e' the grey levels of those level nibbles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/Fnt/GlyphWriter.h"

namespace gr_test {

inline unsigned GlyphLevel(char c) {
    if (c == '.') return 0;
    if (c == '#') return 15;
    return c <= '9' ? (unsigned)(c - '0') : (unsigned)(c - 'a' + 10);
}

// One glyph code: rows of equal width, the first drawn top rows below the top of the cell.
inline std::vector<uint8_t> GlyphCode(unsigned top, const std::vector<std::string>& rows) {
    std::vector<uint8_t> levels;
    for (const std::string& row : rows)
        for (char c : row)
            levels.push_back((uint8_t)GlyphLevel(c));
    return ::GlyphCode(top, (unsigned)rows[0].size(), (unsigned)rows.size(), levels.data());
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
