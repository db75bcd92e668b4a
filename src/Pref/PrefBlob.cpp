/*
 * Turns the preferences of one location, account or character, into a byte blob and sends it.
 * PrefBuildBlob writes a 16-bit version and then tagged sections, each opened by PrefBeginSection
 * and closed by PrefEndSection, which patches in the length once the payload is there. Flags,
 * values and windows are found by presence bitmaps, strings by table order alone, and key bindings
 * are listed where they differ from the defaults. 16-bit numbers go low byte first. The window
 * record reader sits beside the writer whose bits it must mirror.
 */
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

using word = uint16_t;

void IPref::PrefPut8(TArray<uint8_t>* blob, unsigned value) {
    blob->Add((uint8_t)value);
}

void IPref::PrefPut16(TArray<uint8_t>* blob, unsigned value) {
    blob->Add((uint8_t)value);
    blob->Add((uint8_t)(value >> 8));
}

// Returns an index rather than a pointer, since the blob's storage can move while the payload is
// added.
unsigned IPref::PrefBeginSection(TArray<uint8_t>* blob, unsigned tag) {
    PrefPut8(blob, tag);
    unsigned at = blob->Count();
    PrefPut16(blob, 0);
    return at;
}

void IPref::PrefEndSection(TArray<uint8_t>* blob, unsigned at) {
    // The length leaves out its own two bytes. In an account blob the flag section has at = 3;
    // with 16-byte bitmaps its payload is 1 + 32 bytes, so the count is 38 and the length 38 - 3 -
    // 2 = 33.
    unsigned length = blob->Count() - at - 2;
    ASSERT(length <= 0xFFFF);
    (*blob)[at] = (uint8_t)length;
    (*blob)[at + 1] = (uint8_t)(length >> 8);
}

namespace {

// Bytes of a presence bitmap: whole 32-bit words up to the location's highest key, 0 without rows.
template <typename Row, typename Next> unsigned BitmapBytes(unsigned location, Next next) {
    Row row;
    bool any = false;
    uint32_t highest = 0;
    for (unsigned pref = 0; next(location, &pref, &row); ++pref) {
        any = true;
        if (row.key > highest) highest = row.key;
    }
    // Key 31 still fits one word and gives 4 bytes, key 32 needs 8. The result is written as a
    // single byte, so keys must stay below 2016.
    return any ? 4 * (highest / 32 + 1) : 0;
}

unsigned Get16(const uint8_t* data) {
    return data[0] | (unsigned)data[1] << 8;
}

// Zeroed bytes at the end of the blob, for bitmaps filled in later; returns where they start.
unsigned PutZeros(TArray<uint8_t>* blob, unsigned bytes) {
    unsigned at = blob->Count();
    blob->SetCount(at + bytes);
    MemSet(blob->Ptr() + at, 0, bytes);
    return at;
}

// Presence bitmap, then for flags the value bitmap.
void WriteFlags(TArray<uint8_t>* blob, unsigned location) {
    unsigned n = BitmapBytes<PrefFlagInfo>(location, PrefNextFlagAt);
    PrefPut8(blob, n);
    unsigned presence = PutZeros(blob, 2 * n);
    PrefFlagInfo info;
    // Each row of the location gets its presence bit whether the flag is on or off, so the reader
    // can tell an off flag from an absent one. Key 10 lands in byte 1 as bit 2.
    for (unsigned pref = 0; PrefNextFlagAt(location, &pref, &info); ++pref) {
        uint8_t bit = (uint8_t)(1u << (info.key % 8));
        (*blob)[presence + info.key / 8] |= bit;
        if (PrefGetFlag(pref)) (*blob)[presence + n + info.key / 8] |= bit;
    }
}

void WriteKeys(TArray<uint8_t>* blob) {
    const uint32_t* keys = PrefGetKeyBlock();
    const unsigned* defaults = ConstKeyGetDefaultBindings();
    unsigned countAt = blob->Count();
    PrefPut16(blob, 0);
    unsigned count = 0;
    for (const uint32_t* keyPtr = keys; keyPtr != keys + KEYS; ++keyPtr) {
        if (*keyPtr == defaults[keyPtr - keys]) continue;
        ASSERT((keyPtr - keys) <= (word)-1);
        ASSERT(*keyPtr <= (word)-1);
        PrefPut16(blob, (unsigned)(keyPtr - keys));
        PrefPut16(blob, *keyPtr);
        ++count;
    }
    (*blob)[countAt] = (uint8_t)count;
    (*blob)[countAt + 1] = (uint8_t)(count >> 8);
}

// The count byte holds at most 255: a text of 255 characters goes without its terminator, which the reader
// supplies.
void WriteStrings(TArray<uint8_t>* blob, unsigned location) {
    // No key is written: the reader matches texts to preferences by walking the same rows in the
    // same order. So no row may be left out, and an empty text goes as a count of 1 and a lone
    // terminator.
    PrefStringInfo info;
    for (unsigned pref = 0; PrefNextStringAt(location, &pref, &info); ++pref) {
        const char16_t* text = PrefGetString(pref);
        unsigned count = StrLen(text) + 1;
        if (count > 255) count = 255;
        PrefPut8(blob, count);
        for (unsigned i = 0; i < count; ++i)
            PrefPut16(blob, text[i]);
    }
}

unsigned WidthCode(uint32_t value) {
    // The | 1 keeps zero away from __builtin_clz, which is undefined for 0. Codes 0 to 3 stand for
    // 4, 8, 16 and 32 bits; 7 takes 4 bits, but 8 already takes 8 and 32768 takes 32.
    unsigned bits = 32 - (unsigned)__builtin_clz(value | 1);
    return bits >= 16 ? 3 : bits >= 8 ? 2 : bits >= 4 ? 1 : 0;
}

void WriteValues(TArray<uint8_t>* blob, unsigned location) {
    unsigned n = BitmapBytes<PrefValueInfo>(location, PrefNextValueAt);
    PrefPut8(blob, n);
    if (!n) return;
    unsigned presence = PutZeros(blob, n);
    CBitWriterLsb writer;
    writer.Clear();
    writer.Init(blob);
    // Goes by ascending key, not by table row, because the bits carry no key and the reader takes
    // them in bitmap order.
    for (uint32_t key = 0; key < 8 * n; ++key) {
        unsigned pref;
        PrefValueInfo info;
        if (!PrefFindValueByKey(key, &pref, &info) || info.location != location) continue;
        (*blob)[presence + key / 8] |= (uint8_t)(1u << (key % 8));
        uint32_t value = PrefGetStoredValue(pref);
        unsigned code = WidthCode(value);
        writer.Write(code, 2);
        writer.Write(value, 4u << code);
    }
    writer.Flush();
}

int Round(float value) {
    long rounded = std::lround(value);
    return rounded < -32768 ? -32768 : rounded > 65535 ? 65535 : (int)rounded;
}

void WritePair(TArray<uint8_t>* blob, int e, int f, bool compact) {
    if (compact) {
        PrefPut8(blob, (uint8_t)(int8_t)e);
        PrefPut8(blob, (unsigned)f);
    } else {
        // Past 16 bits the numbers are held at the ends of the range rather than wrapped.
        PrefPut16(blob, (unsigned)(e < -32768 ? -32768 : e > 32767 ? 32767 : e) & 0xFFFF);
        PrefPut16(blob, (unsigned)(f > 0xFFFF ? 0xFFFF : f));
    }
}

// A pair is the start and either the size or the far edge, depending on which edge the window is anchored to.
void MakePair(uint32_t flags, uint32_t anchorStart, uint32_t anchorEnd, float position, float size, int* e, int* f) {
    // For an anchored window the second number is itself an edge, so the difference is stored: 10
    // and 210 with the start anchor give e = 10, f = 200. Without an anchor, 100 and 200 give e =
    // 100 and the far edge f = 300. The start anchor wins when both are set.
    int start = Round(position);
    int extent = Round(size);
    if (flags & anchorStart) {
        *e = start;
        *f = extent - start;
    } else if (flags & anchorEnd) {
        *e = extent;
        *f = start - extent;
    } else {
        *e = start;
        *f = start + extent;
    }
    if (*f < 0) *f = 0;
}

bool IsCompact(int e, int f) {
    // Tighter than a signed and an unsigned byte could hold: e = 127 or f = 255 already takes the
    // wide form.
    return f <= 254 && e >= -126 && e <= 126;
}

} // namespace

void IPref::PrefWriteWindowRecord(TArray<uint8_t>* blob, const PrefWindow* window) {
    int he, hf, ve, vf;
    MakePair(window->flags, 0x04, 0x10, window->x, window->width, &he, &hf);
    MakePair(window->flags, 0x08, 0x20, window->y, window->height, &ve, &vf);
    bool hCompact = IsCompact(he, hf);
    bool vCompact = IsCompact(ve, vf);
    // Flag bits 2 to 5 move down to bits 1 to 4 and bit 6 moves up to bit 7, leaving 5 and 6 for
    // the compact marks. Flags 0x45 with both pairs compact give 0xE3. Flag 0x02 is not stored.
    unsigned b = (window->flags & 0x01) | ((window->flags >> 2) & 0xF) << 1 | (hCompact ? 0x20 : 0) |
                 (vCompact ? 0x40 : 0) | ((window->flags >> 6) & 1) << 7;
    PrefPut8(blob, b);
    WritePair(blob, he, hf, hCompact);
    WritePair(blob, ve, vf, vCompact);
}

unsigned IPref::PrefWindowRecordBytes(uint8_t b) {
    return 1 + (b & 0x20 ? 2 : 4) + (b & 0x40 ? 2 : 4);
}

bool IPref::PrefReadWindowRecord(const uint8_t* data, unsigned bytes, PrefWindow* window) {
    // The first byte alone fixes the record's length at 5, 7 or 9 bytes, so one test covers the
    // reads below. On failure the window is left untouched.
    if (!bytes || PrefWindowRecordBytes(data[0]) > bytes) return false;
    unsigned b = data[0];
    const uint8_t* pos = data + 1;
    int pairs[2][2];
    for (unsigned i = 0; i < 2; ++i) {
        if (b & (0x20u << i)) {
            pairs[i][0] = (int8_t)pos[0];
            pairs[i][1] = pos[1];
            pos += 2;
        } else {
            pairs[i][0] = (int16_t)Get16(pos);
            pairs[i][1] = (int)Get16(pos + 2);
            pos += 4;
        }
    }
    uint32_t flags = (b & 1) | ((b >> 1) & 0xF) << 2 | ((b >> 7) & 1) << 6;
    float start[2], extent[2];
    for (unsigned i = 0; i < 2; ++i) {
        int e = pairs[i][0];
        int f = pairs[i][1];
        if (flags & (0x04u << i)) {
            start[i] = (float)e;
            extent[i] = (float)(e + f);
        } else if (flags & (0x10u << i)) {
            extent[i] = (float)e;
            start[i] = (float)(e + f);
        } else {
            start[i] = (float)e;
            extent[i] = (float)(f - e);
        }
    }
    *window = {flags, start[0], start[1], extent[0], extent[1]};
    return true;
}

namespace {

// Default-visible windows that were never moved are left out.
void WriteWindows(TArray<uint8_t>* blob, unsigned location) {
    unsigned n = BitmapBytes<PrefWindowInfo>(location, PrefNextWindowAt);
    PrefPut8(blob, n);
    if (!n) return;
    unsigned presence = PutZeros(blob, n);
    for (uint32_t key = 0; key < 8 * n; ++key) {
        unsigned pref;
        PrefWindowInfo info;
        if (!PrefFindWindowByKey(key, &pref, &info) || info.location != location) continue;
        const PrefWindow* window = PrefGetWindowRecord(pref);
        // Skips windows with 0x01 and 0x02 set and 0x40 clear. Their presence bit stays clear, so
        // the reader leaves the stored window alone.
        if ((window->flags & 0x43) == 3) continue;
        (*blob)[presence + key / 8] |= (uint8_t)(1u << (key % 8));
        PrefWriteWindowRecord(blob, window);
    }
}

} // namespace

void IPref::PrefBuildBlob(unsigned location, TArray<uint8_t>* blob) {
    ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
    blob->SetGrowthStep(256);
    blob->SetCount(0);
    PrefPut16(blob, location == PREF_LOCATION_ACCT ? PREF_ACCT_VERSION : PREF_CHAR_VERSION);
    unsigned at = PrefBeginSection(blob, 'f');
    WriteFlags(blob, location);
    PrefEndSection(blob, at);
    if (location == PREF_LOCATION_ACCT) {
        at = PrefBeginSection(blob, 'K');
        WriteKeys(blob);
        PrefEndSection(blob, at);
    }
    at = PrefBeginSection(blob, 's');
    WriteStrings(blob, location);
    PrefEndSection(blob, at);
    at = PrefBeginSection(blob, 'v');
    WriteValues(blob, location);
    PrefEndSection(blob, at);
    at = PrefBeginSection(blob, 'w');
    WriteWindows(blob, location);
    PrefEndSection(blob, at);
}

void IPref::PrefSendBlob(unsigned location) {
    TArray<uint8_t> blob;
    PrefBuildBlob(location, &blob);
    if (location == PREF_LOCATION_ACCT)
        NetGameClientSetAuthData(blob.Count(), blob.Ptr());
    else
        CharCliSendCharData(blob.Count(), blob.Ptr());
}
