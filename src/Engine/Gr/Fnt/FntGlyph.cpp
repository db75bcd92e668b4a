/*
 * Works on run-length glyph codes: it indexes a range of them by character, measures their shape
 * for spacing and draws them into a coverage buffer. A glyph stores just an offset, so later calls
 * must get the same data that was indexed. FontRangeIndex checks the codes with explicit bounds
 * first; the other functions open them with a reader that knows no end.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

namespace {

constexpr uint32_t QUARTERS = 4;

uint32_t Min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

} // namespace

// Codes follow one another, one per character, and termChar is exclusive: from 33 to 36 at most
// three fit. Empty data succeeds with no glyphs, and *glyphCount is written on success alone.
bool FontRangeIndex(FontHash* hash, const uint8_t* data, uint32_t bytes, char16_t firstChar, uint32_t termChar,
                    uint32_t rangeIndex, uint32_t* glyphCount) {
    // Checked whole before the table changes, so a refused range leaves nothing behind.
    uint32_t count = 0;
    for (uint32_t offset = 0; offset < bytes; ++count) {
        if ((uint32_t)firstChar + count >= termChar) {
            LogMsg(LOG_TYPE_ERROR, u"Font range 0x%x - 0x%x: glyph data past the last character at byte %u", firstChar,
                   termChar, offset);
            return false;
        }
        const char* fault;
        uint32_t length = FontRleCheck(data + offset, data + bytes, &fault);
        if (!length) {
            LogMsgA(LOG_TYPE_ERROR, "Font range 0x%x - 0x%x: damaged glyph code at byte %u: %s", firstChar, termChar,
                    offset, fault);
            return false;
        }
        offset += length;
    }

    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FontGlyph glyph;
        offset += FontGlyphInit(&glyph, data, offset, rangeIndex);
        FontHashInsert(hash, (char16_t)(firstChar + i), &glyph);
    }
    *glyphCount = count;
    return true;
}

uint32_t FontGlyphInit(FontGlyph* glyph, const uint8_t* data, uint32_t offset, uint32_t rangeIndex) {
    glyph->offset = offset;
    glyph->rangeIndex = rangeIndex;
    glyph->profile = {};
    FontRle reader;
    FontRleOpen(&reader, data + offset);
    // A code does not store its length, so all its pixels must be passed to find where the next
    // one starts.
    FontRleSkip(&reader, reader.m_remaining);
    return (uint32_t)(FontRleEnd(&reader) - (data + offset));
}

void FontRleGetSize(const FontGlyph* glyph, const uint8_t* data, uint32_t size[2]) {
    FontRle reader;
    FontRleOpen(&reader, data + glyph->offset);
    size[0] = reader.m_width;
    size[1] = reader.m_height;
}

void FontGlyphGetProfile(FontGlyph* glyph, const uint8_t* data, const uint32_t cell[2], uint32_t threshold,
                         int detailed) {
    FontRle reader;
    FontRleOpen(&reader, data + glyph->offset);
    if (detailed) {
        // The three parts add up to cell[1] again, so the quarters divide the cell and not the
        // glyph. Profiles of different glyphs can then be compared quarter by quarter.
        FontProfileCompute(&glyph->profile, &reader, reader.m_top, cell[1] - reader.m_height - reader.m_top, threshold);
    } else {
        const uint32_t size[2] = {reader.m_width, reader.m_height};
        FontProfileInit(&glyph->profile, size);
    }
}

void IFnt::FontProfileCompute(FontGlyphProfile* profile, FontRle* reader, uint32_t top, uint32_t bottom,
                              uint32_t threshold) {
    uint32_t cellHeight = top + reader->m_height + bottom;
    ASSERT(cellHeight);
    uint32_t minX[QUARTERS], maxX[QUARTERS] = {};
    for (uint32_t q = 0; q < QUARTERS; ++q)
        minX[q] = ~0u;
    for (uint32_t r = 0; r < reader->m_height; ++r) {
        // In a cell 21 rows high, row 5 gives 20 / 21 = 0 and row 6 gives 24 / 21 = 1. Min keeps
        // rows beyond the cell in the last quarter.
        uint32_t q = Min(3, QUARTERS * (top + r) / cellHeight);
        for (uint32_t x = 0; x < reader->m_width; ++x) {
            uint8_t value;
            // Read before the threshold test, since faint pixels must also move the reader on.
            FontRleReadPixel(reader, &value);
            if (value < threshold) continue;
            minX[q] = Min(minX[q], x);
            maxX[q] = Max(maxX[q], x);
        }
    }
    for (uint32_t q = 0; q < QUARTERS; ++q) {
        // A quarter without ink keeps left at ~0 and gets width 0, so width must be tested before
        // left is used.
        profile->left[q] = minX[q];
        profile->width[q] = maxX[q] >= minX[q] ? maxX[q] - minX[q] + 1 : 0;
    }
    profile->valid = 1;
}

void IFnt::FontProfileInit(FontGlyphProfile* profile, const uint32_t size[2]) {
    for (uint32_t q = 0; q < QUARTERS; ++q) {
        profile->left[q] = 0;
        profile->width[q] = size[0];
    }
    // Marks the full-width box as unmeasured; FontPenPlace then spaces by box unless it is forced.
    profile->valid = 0;
}

// The clip rectangle is in cell coordinates, and dest stands for its top left corner. A negative
// pitch writes the rows upwards.
void FontRleReadGlyph(const FontGlyph* glyph, uint8_t* dest, const uint8_t* data, int32_t destPitch,
                      const uint32_t clip[4]) {
    FontRle reader;
    FontRleOpen(&reader, data + glyph->offset);
    uint32_t width = reader.m_width, top = reader.m_top;
    uint32_t x0 = clip[0];
    // The outer Max turns a clip that misses the glyph into an empty span instead of a wrapped
    // width: width 10 with clip 12 to 20 gives right = 12 = x0.
    uint32_t right = Max(Min(clip[2], width), x0);
    uint32_t first = Max(clip[1], top);
    uint32_t last = Max(Min(clip[3], top + reader.m_height), first);
    if (right == x0 || last == first) return;

    FontRleSkip(&reader, (first - top) * width + x0);
    dest += (intptr_t)(first - clip[1]) * destPitch;
    for (uint32_t row = first; row < last; ++row) {
        for (uint32_t x = 0; x < right - x0;) {
            uint8_t value;
            uint32_t count = FontRleReadRun(&reader, right - x0 - x, &value);
            ASSERT(count);
            if (value) {
                // Keeping the larger value lets overlapping glyphs share pixels without erasing
                // each other; runs of 0 can therefore be stepped over.
                for (uint32_t end = x + count; x < end; ++x)
                    dest[x] = Max(dest[x], value);
            } else {
                x += count;
            }
        }
        // Passes the clipped right part of this row and the left part of the next. For width 10
        // and columns 2 to 8 that is 10 - 6 = 4 pixels. After the glyph's last row fewer may
        // remain, and the skip just stops.
        FontRleSkip(&reader, width - (right - x0));
        dest += destPitch;
    }
}

void FontDefaultParams(char16_t* firstChar, const uint8_t** data, uint32_t* bytes, uint32_t cell[2]) {
    *firstChar = FONT_DEFAULT_FIRST;
    *data = FontDefaultFont;
    *bytes = FONT_DEFAULT_BYTES;
    cell[0] = FONT_DEFAULT_CX;
    cell[1] = FONT_DEFAULT_CY;
}
