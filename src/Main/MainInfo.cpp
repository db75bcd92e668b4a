/*
 * Turns MainStartupInfo into a flat byte record and back, so that it can travel as the data of the
 * create event that MainEventInit reads. The record has no tags, lengths or version: a field is
 * known only by its position. Writer and Reader each move a cursor through the bytes, and the
 * write and read functions must therefore name the same fields in the same order with the same
 * sizes. A new field goes into both at the same place, and MAIN_STARTUP_INFO_BYTES must grow with
 * it.
 */
#include "Main/MainLocal.h"

namespace {

// The cursor moves past what was written and checks no end, so the buffer must hold the whole
// record.
struct Writer {
    uint8_t* bytes;
    // Low byte first: 0x11223344 becomes 44 33 22 11.
    void U32(uint32_t value) {
        for (unsigned i = 0; i < 4; ++i)
            *bytes++ = (uint8_t)(value >> (8 * i));
    }
    // Writes the full array of chars units, two bytes each, whatever the text's length, which
    // keeps later fields at fixed offsets.
    void Text(const char16_t* text, unsigned chars) {
        for (unsigned i = 0; i < chars; ++i) {
            *bytes++ = (uint8_t)text[i];
            *bytes++ = (uint8_t)(text[i] >> 8);
        }
    }
};

struct Reader {
    const uint8_t* bytes;
    uint32_t U32() {
        uint32_t value = 0;
        // The cast comes before the shift because a byte of 0x80 or more shifted by 24 would not
        // fit a signed int.
        for (unsigned i = 0; i < 4; ++i)
            value |= (uint32_t)*bytes++ << (8 * i);
        return value;
    }
    // Needs chars of at least 1, as the last unit is overwritten with the terminator.
    void Text(char16_t* text, unsigned chars) {
        for (unsigned i = 0; i < chars; ++i, bytes += 2)
            text[i] = (char16_t)(bytes[0] | bytes[1] << 8);
        text[chars - 1] = 0; // a record from elsewhere may lack its terminator
    }
};

} // namespace

void IMain::MainStartupInfoWrite(const MainStartupInfo* info, uint8_t* bytes) {
    Writer w{bytes};
    w.U32(info->flags);
    w.U32(info->soundEax);
    w.U32(info->soundOptimizeStereo);
    w.Text(info->email, MAIN_EMAIL_CHARS);
    w.U32(info->resetChord);
    w.U32(info->postProcess);
    w.U32(info->soundGlobalFocus);
    w.U32(info->soundHardware3d);
    w.U32(info->soundSoftware3d);
    w.Text(info->password, MAIN_PASSWORD_CHARS);
    w.Text(info->character, MAIN_CHARACTER_CHARS);
    w.U32(info->reflections);
    w.U32(info->shadowQuality);
    w.U32(info->terrainQuality);
    w.U32(info->textureLod);
    w.U32(info->noLod);
    w.U32(info->volMaster);
    w.U32(info->volMusic);
    w.U32(info->volBackground);
    w.U32(info->volDialog);
    w.U32(info->volEffect);
    w.U32(info->volUi);
    w.U32(info->soundQuality);
}

void IMain::MainStartupInfoRead(const uint8_t* bytes, MainStartupInfo* info) {
    Reader r{bytes};
    info->flags = r.U32();
    info->soundEax = r.U32();
    info->soundOptimizeStereo = r.U32();
    r.Text(info->email, MAIN_EMAIL_CHARS);
    info->resetChord = r.U32();
    info->postProcess = r.U32();
    info->soundGlobalFocus = r.U32();
    info->soundHardware3d = r.U32();
    info->soundSoftware3d = r.U32();
    r.Text(info->password, MAIN_PASSWORD_CHARS);
    r.Text(info->character, MAIN_CHARACTER_CHARS);
    info->reflections = r.U32();
    info->shadowQuality = r.U32();
    info->terrainQuality = r.U32();
    info->textureLod = r.U32();
    info->noLod = r.U32();
    info->volMaster = r.U32();
    info->volMusic = r.U32();
    info->volBackground = r.U32();
    info->volDialog = r.U32();
    info->volEffect = r.U32();
    info->volUi = r.U32();
    info->soundQuality = r.U32();
}
