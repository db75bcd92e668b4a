/*
 * Decodes glyph codes nibble by nibble into spans of equal coverage. FontRleOpen reads the header
 * and loads the first span; each read uses up part of the current span and loads the next while
 * pixels remain. The reader has no end bound, so new bytes must first pass FontRleCheck, which
 * walks the same format with limits. Both walks must change together, or the checker would accept
 * codes that the reader takes differently.
 */
#include "Base/Rtl/Error.h"
#include "Engine/Gr/Fnt/FntLocal.h"

using namespace IFnt;

// Entries 0 and 15 must stay 0 and 255: they are the levels that carry a run length, and
// FontRleOpen also takes the starting level of the run types from them.
const uint8_t IFnt::FONT_RLE_LEVELS[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                           198, 206, 214, 222, 231, 239, 247, 255};

namespace {

constexpr uint32_t RLE_TYPE_RUNS_CLEAR = 0x0;
constexpr uint32_t RLE_TYPE_LEVELS = 0x1;
constexpr uint32_t RLE_TYPE_RUNS_OPAQUE = 0xF;

uint32_t ReadNibble(FontRle* reader) {
    uint32_t nibble;
    if (reader->m_phase) {
        // The pointer moves after the high nibble alone, so while m_phase is 1 the current byte is
        // half used.
        nibble = *reader->m_byte++ >> 4;
        reader->m_phase = 0;
    } else {
        nibble = *reader->m_byte & 0xF;
        reader->m_phase = 1;
    }
    return nibble;
}

void FontRleNextSpan(FontRle* reader) {
    const uint32_t rleType = reader->m_rleType;
    if (rleType == RLE_TYPE_RUNS_CLEAR || rleType == RLE_TYPE_RUNS_OPAQUE) {
        // Run types store no levels; each span is the opposite of the one before.
        reader->m_spanValue = (uint8_t)(255 - reader->m_spanValue);
        reader->m_spanCount = FontRleReadRunLength(reader);
        return;
    }
    ASSERT(rleType == 0x1);
    uint32_t level = ReadNibble(reader);
    reader->m_spanValue = FONT_RLE_LEVELS[level];
    // In type 1, nibble 5 is a single pixel of 165, while nibbles 0 and 3 are four pixels of 0.
    reader->m_spanCount = (level == 0 || level == 15) ? FontRleReadRunLength(reader) : 1;
}

// The same walk over bounded bytes, for codes that nobody has checked yet.
struct CChecker {
    const uint8_t* byte;
    const uint8_t* end;
    uint32_t phase;
    const char* fault;

    bool Nibble(uint32_t* nibble) {
        // One test serves both phases: with phase 1 the byte was already found to be inside when
        // its low nibble was read.
        if (byte == end) return Fail("it is cut short");
        if (phase) {
            *nibble = *byte++ >> 4;
            phase = 0;
        } else {
            *nibble = *byte & 0xF;
            phase = 1;
        }
        return true;
    }
    bool Number(uint32_t* value) {
        uint32_t a, b, c, d;
        if (!Nibble(&a)) return false;
        if (a < 8) {
            *value = a;
            return true;
        }
        if (!Nibble(&b)) return false;
        if (b < 15) {
            *value = (a & 7) | b << 3;
            return true;
        }
        if (!Nibble(&c) || !Nibble(&d)) return false;
        *value = (a & 7) | c << 3 | d << 7;
        return true;
    }
    // Runs never pass the pixels left, so the sum cannot overflow.
    bool RunLength(uint32_t remaining, uint32_t* length) {
        uint32_t n;
        if (!Nibble(&n)) return false;
        *length = n + 1;
        while (n == 15) {
            // Tested inside the loop too, so a long row of 15s stops once it passes the glyph.
            if (*length > remaining) return Fail("a run passes its last pixel");
            if (!Nibble(&n)) return false;
            *length += n;
        }
        return *length <= remaining || Fail("a run passes its last pixel");
    }
    bool Fail(const char* rule) {
        fault = rule;
        return false;
    }
};

} // namespace

// Small numbers take one nibble, those up to 119 two, and the rest four, with a second nibble of
// 15 as the escape. Nibbles 10 and 3 give 2 + 24 = 26; the largest value is 7 + 120 + 1920 = 2047.
uint32_t IFnt::FontRleReadNumber(FontRle* reader) {
    uint32_t a = ReadNibble(reader);
    if (a < 8) return a;
    uint32_t b = ReadNibble(reader);
    if (b < 15) return (a & 7) | b << 3;
    uint32_t c = ReadNibble(reader);
    uint32_t d = ReadNibble(reader);
    return (a & 7) | c << 3 | d << 7;
}

// A nibble of 15 means that another follows: 15, 15, 4 is 16 + 15 + 4 = 35 pixels, and exactly 16
// needs 15, 0. A run is at least one pixel long.
uint32_t IFnt::FontRleReadRunLength(FontRle* reader) {
    uint32_t n = ReadNibble(reader);
    uint32_t length = n + 1;
    while (n == 15) {
        n = ReadNibble(reader);
        length += n;
    }
    return length;
}

void IFnt::FontRleOpen(FontRle* reader, const uint8_t* code) {
    reader->m_byte = code;
    reader->m_phase = 0;
    reader->m_top = FontRleReadNumber(reader);
    reader->m_width = FontRleReadNumber(reader) + 1;
    reader->m_height = FontRleReadNumber(reader) + 1;
    reader->m_rleType = ReadNibble(reader);
    // Both sizes are stored less one, so there is at least one pixel and a first span to load. The
    // largest product, 2048 x 2048, fits easily.
    reader->m_remaining = reader->m_width * reader->m_height;
    // The complement, so that the first toggle of a run type gives its starting level.
    reader->m_spanValue = (uint8_t)~FONT_RLE_LEVELS[reader->m_rleType];
    FontRleNextSpan(reader);
}

int IFnt::FontRleReadPixel(FontRle* reader, uint8_t* value) {
    if (!reader->m_remaining) return 0;
    ASSERT(reader->m_spanCount);
    *value = reader->m_spanValue;
    --reader->m_remaining;
    // No span is loaded after the last pixel; that would read into the next code and spoil
    // FontRleEnd.
    if (!--reader->m_spanCount && reader->m_remaining) FontRleNextSpan(reader);
    return 1;
}

int IFnt::FontRleReadSpan(FontRle* reader, uint8_t* value, uint32_t* count) {
    uint32_t& m_remaining = reader->m_remaining;
    uint32_t& m_spanCount = reader->m_spanCount;
    if (!m_remaining) return 0;
    ASSERT(m_spanCount);
    ASSERT(m_remaining >= m_spanCount);
    *value = reader->m_spanValue;
    *count = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining) FontRleNextSpan(reader);
    return 1;
}

// May return less than maxCount before the end, because it stops at the span's border, so callers
// loop. Zero means no pixels are left or none were asked for.
uint32_t IFnt::FontRleReadRun(FontRle* reader, uint32_t maxCount, uint8_t* value) {
    uint32_t& m_remaining = reader->m_remaining;
    uint32_t& m_spanCount = reader->m_spanCount;
    if (!m_remaining || !maxCount) return 0;
    ASSERT(m_spanCount);
    uint32_t advance = maxCount < m_spanCount ? maxCount : m_spanCount;
    ASSERT(advance <= m_remaining);
    *value = reader->m_spanValue;
    m_remaining -= advance;
    m_spanCount -= advance;
    if (!m_spanCount && m_remaining) FontRleNextSpan(reader);
    return advance;
}

// Returns 0 if the code ends before n pixels are passed; skipping nothing succeeds.
int IFnt::FontRleSkip(FontRle* reader, uint32_t n) {
    while (n) {
        uint8_t value;
        uint32_t advance = FontRleReadRun(reader, n, &value);
        if (!advance) return 0;
        n -= advance;
    }
    return 1;
}

const uint8_t* IFnt::FontRleEnd(const FontRle* reader) {
    // Codes start on whole bytes, so a half-used byte counts in full: five nibbles take three
    // bytes. This is the code's end once all pixels are read.
    return reader->m_byte + reader->m_phase;
}

// The code's length, or 0 with the broken rule in checker->fault.
static uint32_t Check(CChecker* checker, const uint8_t* code) {
    uint32_t top, width, height, type;
    if (!checker->Number(&top) || !checker->Number(&width) || !checker->Number(&height) || !checker->Nibble(&type))
        return 0;
    if (type != RLE_TYPE_RUNS_CLEAR && type != RLE_TYPE_LEVELS && type != RLE_TYPE_RUNS_OPAQUE) {
        checker->Fail("its run type is unknown");
        return 0;
    }
    uint32_t remaining = (width + 1) * (height + 1);
    while (remaining) {
        // Levels between 0 and 15 have no run length and keep this single pixel.
        uint32_t span = 1;
        if (type == RLE_TYPE_LEVELS) {
            uint32_t level;
            if (!checker->Nibble(&level)) return 0;
            if ((level == 0 || level == 15) && !checker->RunLength(remaining, &span)) return 0;
        } else if (!checker->RunLength(remaining, &span)) {
            return 0;
        }
        remaining -= span;
    }
    return (uint32_t)(checker->byte + checker->phase - code);
}

uint32_t IFnt::FontRleCheck(const uint8_t* code, const uint8_t* end, const char** fault) {
    CChecker checker = {code, end, 0, nullptr};
    // A valid code has a header and at least one span, so its length is never 0 and 0 can mean
    // failure. *fault is left alone on success.
    uint32_t length = Check(&checker, code);
    if (!length) *fault = checker.fault;
    return length;
}
