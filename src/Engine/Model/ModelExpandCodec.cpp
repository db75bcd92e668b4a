// Variable-length delta codes, key tracks and packed normals.
#include <bit>
#include <cmath>
#include <cstdarg>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelExpandLocal.h"

using IModelExpand::AppendLe32;

namespace {

// Decodes the byte codes of key tracks and packed normals into plain words and floats.
// ExpandTracks drives a track section: it reserves one fixed slot per track, then appends each
// track's key counts and expanded lists through ExpandKeyTrack or ModelExpandRotationKeys, both of
// which read the times before the values. Delta state lives in locals, so each list starts again
// from zero. All of them advance one shared reader, which makes the order of the calls the stored
// layout.
unsigned WordParseError(int level) {
    LogMsgA(LOG_TYPE_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return 0;
}

// Levels 0 to 3 tell which continuation byte was missing, 4 a last byte with too many bits, 5 a
// value below the one before it.
unsigned DwordParseError(int level) {
    LogMsgA(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return 0;
}

// count key times, appended as u32.
unsigned ExpandKeyTimes(TArray<uint8_t>* out, Reader* reader, unsigned count) {
    TArray<uint32_t> times;
    times.SetCountExact(count);
    // The decoder advances the pointer it is given, so it gets a copy while times keeps the start.
    uint32_t* cursor = times.Ptr();
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&cursor, reader, count)) return 0;
    for (unsigned i = 0; i < count; ++i)
        AppendLe32(out, times[i]);
    return 1;
}

// Times, then count values of 12 bytes copied as stored.
unsigned ExpandKeyTrack(TArray<uint8_t>* out, Reader* reader, unsigned count) {
    if (!ExpandKeyTimes(out, reader, count)) return 0;
    const uint8_t* values = reader->Take(12 * (uint64_t)count);
    if (!values) return IModelExpand::Fail("%u key values do not fit", count);
    out->AddBytes(values, 12 * count);
    return 1;
}

// The rotation of three angle words, x then y then z.
void AnglesToQuaternion(const uint16_t words[3], float q[4]) {
    float c[3], s[3];
    for (unsigned i = 0; i < 3; ++i) {
        // Maps 0 to -pi and 65535 to pi; 32768 lands just above 0.
        float angle = (float)words[i] * 9.5875264e-05f - 3.1415927f;
        c[i] = std::cos(angle);
        s[i] = std::sin(angle);
    }
    const float rx[9] = {1, 0, 0, 0, c[0], s[0], 0, -s[0], c[0]};
    const float ry[9] = {c[1], 0, -s[1], 0, 1, 0, s[1], 0, c[1]};
    const float rz[9] = {c[2], s[2], 0, -s[2], c[2], 0, 0, 0, 1};
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    MatrixMultiply3(m, rx);
    MatrixMultiply3(m, ry);
    MatrixMultiply3(m, rz);
    MatrixToQuaternion(m, q);
    // Any three words give finite angles, so the result is of unit length up to rounding and file
    // content can't trip this check.
    float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    ASSERT(std::fabs(1.0f - magSq) <= 0.1f);
}

// Tracks of a fixed data block and a u16 key count per list, each list a plain key track unless rotations says
// which list holds rotation keys.
unsigned ExpandTracks(Reader* reader, TArray<uint8_t>* work, uint8_t* header, unsigned dataBytes, unsigned lists,
                      int rotations, unsigned countOffset, const char* what) {
    const uint8_t* head = reader->Take(8);
    if (!head) return IModelExpand::Fail("%s: section head does not fit", what);
    uint32_t tracks = ReadLe32(head), word = ReadLe32(head + 4);
    // Every track takes at least its head, so the slots cost no more than the bytes left.
    if (!reader->Has((uint64_t)tracks * (dataBytes + 2 * lists)))
        return IModelExpand::Fail("%s: %u tracks do not fit", what, tracks);
    // Slots for all tracks come first, the key lists behind them: 3 tracks of 16 bytes reserve 48
    // bytes. The position is kept as an offset because the array grows below.
    unsigned slots = work->Count();
    work->SetCount(slots + tracks * dataBytes);
    for (uint32_t t = 0; t < tracks; ++t) {
        const uint8_t* data = reader->Take(dataBytes);
        const uint8_t* counts = reader->Take(2 * lists);
        if (!data || !counts) return IModelExpand::Fail("%s: track %u does not fit", what, t);
        // The address is computed anew for each track, as appending the previous track's keys may
        // have moved the storage.
        MemCopy(work->Ptr() + slots + t * dataBytes, data, dataBytes);
        work->AddBytes(counts, 2 * lists);
        for (unsigned list = 0; list < lists; ++list) {
            unsigned count = ReadLe16(counts + 2 * list);
            unsigned ok = (int)list == rotations ? ModelExpandRotationKeys(work, reader, count)
                                                 : ExpandKeyTrack(work, reader, count);
            if (!ok) return IModelExpand::Fail("%s: keys of track %u", what, t);
        }
    }
    // Written only after every track has expanded, so a failure leaves these fields alone. The
    // header pointer has to stay valid while work grows.
    WriteLe32(header + countOffset, tracks);
    WriteLe32(header + countOffset + 4, word);
    return 1;
}

} // namespace

void MatrixMultiply3(float m[9], const float n[9]) {
    // Collected separately because m is an input as well; writing into it directly would spoil the
    // rest of its row.
    float product[9];
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column)
            product[3 * row + column] =
                m[3 * row] * n[column] + m[3 * row + 1] * n[3 + column] + m[3 * row + 2] * n[6 + column];
    for (unsigned i = 0; i < 9; ++i)
        m[i] = product[i];
}

// Finds one component from the diagonal and divides the others by it, choosing a branch where that
// one is large enough to divide by. Identity has trace 3, so r = 2 and w = 1. A half turn about z
// has diagonal -1, -1, 1 and trace -1; it takes the last branch, where r = 2 and z = 1.
void MatrixToQuaternion(const float m[9], float q[4]) {
    const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m11 = m[4], m12 = m[5], m20 = m[6], m21 = m[7],
                m22 = m[8];
    float trace = m00 + m11 + m22;
    float& x = q[0];
    float& y = q[1];
    float& z = q[2];
    float& w = q[3];
    if (trace > 0) {
        float r = std::sqrt(trace + 1);
        float s = 0.5f / r;
        w = r / 2;
        x = (m12 - m21) * s;
        y = (m20 - m02) * s;
        z = (m01 - m10) * s;
        return;
    }
    auto half = [](float r) { return r ? 0.5f / r : 0.0f; };
    if (m00 > m11 && m00 > m22) {
        float r = std::sqrt(m00 - m11 - m22 + 1), s = half(r);
        x = r / 2;
        w = (m12 - m21) * s;
        y = (m01 + m10) * s;
        z = (m02 + m20) * s;
    } else if (m11 > m22) {
        float r = std::sqrt(m11 - m22 - m00 + 1), s = half(r);
        y = r / 2;
        w = (m20 - m02) * s;
        z = (m12 + m21) * s;
        x = (m01 + m10) * s;
    } else {
        float r = std::sqrt(m22 - m00 - m11 + 1), s = half(r);
        z = r / 2;
        w = (m01 - m10) * s;
        x = (m20 + m02) * s;
        y = (m21 + m12) * s;
    }
}

// Returns 0 so that a caller can log and fail in a single return statement.
unsigned IModelExpand::Fail(const char* format, ...) {
    char detail[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(detail, sizeof detail, format, args);
    va_end(args);
    LogMsgA(LOG_TYPE_ERROR, "Model expand: %s", detail);
    return 0;
}

void IModelExpand::AppendLe32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    out->AddBytes(bytes, sizeof bytes);
}

// Keeps the low 16 bits only; callers have to make sure that the value fits.
void IModelExpand::AppendLe16(TArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[2];
    WriteLe16(bytes, (uint16_t)value);
    out->AddBytes(bytes, sizeof bytes);
}

// The first byte holds 6 bits of magnitude, 0x40 for subtraction and 0x80 for another byte; the
// second adds 7 bits. From previous = 100 the bytes C5 02 give 5 + 2 * 64 = 133, subtracted: -33,
// stored as 65503.
unsigned ExpandSignedDeltaVLEToWord(Reader* reader, uint16_t* out, uint16_t previous) {
    const uint8_t* byte = reader->Take(1);
    if (!byte) return WordParseError(0);
    uint32_t magnitude = byte[0] & 0x3F;
    bool subtract = byte[0] & 0x40;
    if (byte[0] & 0x80) {
        if (!(byte = reader->Take(1))) return WordParseError(1);
        magnitude |= (uint32_t)(byte[0] & 0x7F) << 6;
        if (byte[0] & 0x80) {
            if (!(byte = reader->Take(1))) return WordParseError(2);
            // Three bits remain after 6 + 7, so 7 is the limit; this also refuses a set
            // continuation bit.
            if (byte[0] > 7) return WordParseError(3);
            magnitude |= (uint32_t)byte[0] << 13;
        }
    }
    *out = (uint16_t)(subtract ? previous - magnitude : previous + magnitude);
    return 1;
}

unsigned ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, Reader* reader, unsigned count) {
    // Starting both at 0 makes the first value its own correction to a prediction of 0.
    uint32_t last1 = 0, last2 = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* byte = reader->Take(1);
        if (!byte) return 0;
        uint32_t magnitude = byte[0] & 0x3F;
        bool add = byte[0] & 0x40;
        bool more = byte[0] & 0x80;
        // Three continuation bytes add 7 bits each to the first 6, and the fourth fills the last
        // 5, hence its limit of 31.
        for (unsigned level = 0; more; ++level) {
            if (!(byte = reader->Take(1))) return DwordParseError((int)level);
            if (level == 3) {
                if (byte[0] > 31) return DwordParseError(4);
                magnitude |= (uint32_t)byte[0] << 27;
                break;
            }
            magnitude |= (uint32_t)(byte[0] & 0x7F) << (6 + 7 * level);
            more = byte[0] & 0x80;
        }
        // Assumes the last step repeats, so evenly spaced keys cost one byte each. For 0, 33, 66
        // the bytes are 00, 61, 00: the third value is predicted as 33 + 33 and needs no
        // correction.
        uint32_t predicted = last1 + (last1 - last2);
        uint32_t value = add ? predicted + magnitude : predicted - magnitude;
        // The arithmetic wraps modulo 2^32; a result below the last value is refused, while an
        // equal one passes.
        if (value < last1) {
            LogMsgA(LOG_TYPE_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, last1,
                    last2, magnitude);
            return DwordParseError(5);
        }
        *(*out)++ = value;
        last2 = last1;
        last1 = value;
    }
    return 1;
}

unsigned ModelExpandRotationKeys(TArray<uint8_t>* out, Reader* reader, unsigned count) {
    if (!ExpandKeyTimes(out, reader, count)) return 0;
    // Each angle word is coded against the same word of the key before, the first key against 0.
    uint16_t words[3] = {0, 0, 0};
    float previous[4] = {};
    for (unsigned k = 0; k < count; ++k) {
        for (uint16_t& word : words)
            if (!ExpandSignedDeltaVLEToWord(reader, &word, word)) return 0;
        float q[4];
        AnglesToQuaternion(words, q);
        float dot = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3];
        // q and -q are the same rotation. The first key takes the sign with w not negative, and
        // each later one the sign nearer to its already adjusted predecessor, so blending
        // neighbours takes the short way.
        if (k == 0 ? q[3] < 0 : dot < 0)
            for (float& value : q)
                value = -value;
        for (unsigned i = 0; i < 4; ++i) {
            previous[i] = q[i];
            AppendLe32(out, std::bit_cast<uint32_t>(q[i]));
        }
    }
    return 1;
}

void ModelExpandNormals(unsigned count, const uint8_t* packed, float* out) {
    constexpr float SCALE_X = 2.0f / 65535.0f;
    constexpr float SCALE_Y = 2.0f / 32767.0f;
    for (unsigned i = 0; i < count; ++i, packed += 4, out += 3) {
        uint16_t w0 = ReadLe16(packed), w1 = ReadLe16(packed + 2);
        float x = (float)w0 * SCALE_X - 1;
        // The second word has only 15 bits for y; its top bit carries the sign of z.
        float y = (float)(w1 & 0x7FFF) * SCALE_Y - 1;
        float lengthSq = x * x + y * y;
        // x and y span a square, so their squared length can exceed 1, as with x = y = 1. The
        // clamp then gives z = 0 where the root would be NaN.
        float z = std::sqrt(1 - (lengthSq < 1 ? lengthSq : 1));
        out[0] = x;
        out[1] = y;
        out[2] = w1 & 0x8000 ? -z : z;
    }
}

// Each track has 16 fixed bytes and three lists, the middle one (index 1) holding rotations.
unsigned ModelExpandAnimations(Reader* reader, TArray<uint8_t>* work, uint8_t* header) {
    return ExpandTracks(reader, work, header, 16, 3, 1, 44, "bone tracks");
}

// Each track has 20 fixed bytes and two plain lists; -1 matches no list index.
unsigned ModelExpandTextureTransformTracks(Reader* reader, TArray<uint8_t>* work, uint8_t* header) {
    return ExpandTracks(reader, work, header, 20, 2, -1, 72, "texture transform tracks");
}

// The product is taken in 64 bits, so it can't wrap as long as both factors fit in 32.
bool IModelExpand::Fits(uint64_t count, uint64_t bytes) {
    return count * bytes < MAX_ALLOC / 4;
}
