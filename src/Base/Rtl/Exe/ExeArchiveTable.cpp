// Table images: the serialised entry table and directory kept beside the records, each commit folding in only the
// pieces whose records changed, checksums included, and writing a copy only where it is stale.
#include <algorithm>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"

namespace IExeArchive {

// The checksum leaves out the table's own entry, which holds it.
constexpr unsigned MFT_SKIP_AT = INDEX_MFT * MFT_ENTRY_BYTES;

// CRC-32 arithmetic on bit-reflected polynomials modulo P: bit 31 is x^0.
constexpr uint32_t CRC_POLY = 0xEDB88320;
constexpr uint32_t X_POWER_0 = 0x80000000;
constexpr uint32_t X_POWER_8 = X_POWER_0 >> 8;
constexpr uint32_t X_INVERSE = CRC_POLY << 1 | 1; // x^-1: x times it is P + 1, which is 1

static uint32_t MulModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = X_POWER_0; m; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ CRC_POLY : b >> 1;
    }
    return product;
}

// power[k][d]: x^8 (a byte further) or x^-8 (a byte back) to the d * 16^k, so a move of n bytes takes one
// product per nonzero hexadecimal digit of n.
struct CrcPowers {
    uint32_t ahead[16][16];
    uint32_t back[16][16];
};

static const CrcPowers& Powers() {
    static const CrcPowers s_powers = [] {
        CrcPowers powers;
        uint32_t back = X_POWER_0;
        for (int i = 0; i < 8; ++i)
            back = MulModP(back, X_INVERSE);
        uint32_t step[2] = {X_POWER_8, back};
        for (int k = 0; k < 16; ++k) {
            for (int side = 0; side < 2; ++side) {
                uint32_t* row = side ? powers.back[k] : powers.ahead[k];
                row[0] = X_POWER_0;
                for (int d = 1; d < 16; ++d)
                    row[d] = MulModP(row[d - 1], step[side]);
                step[side] = MulModP(row[15], step[side]);
            }
        }
        return powers;
    }();
    return s_powers;
}

// The CRC register moved over `bytes` zero bytes, forwards or backwards.
static uint32_t Move(uint32_t reg, uint64_t bytes, bool ahead) {
    const CrcPowers& powers = Powers();
    for (int k = 0; bytes; ++k, bytes >>= 4) {
        if (bytes & 15) reg = MulModP((ahead ? powers.ahead : powers.back)[k][bytes & 15], reg);
    }
    return reg;
}

// The register of bytes fed from a zero register: what a run adds to a checksum ahead of `tail` bytes.
static uint32_t Register(const uint8_t* bytes, unsigned count) {
    return ~Crc32(0xFFFFFFFF, bytes, count);
}

// Folds the change of `count` image bytes, `tail` checksummed bytes ahead of the end, into the checksum.
static uint32_t Patch(uint32_t checksum, const uint8_t* old, const uint8_t* now, unsigned count, uint64_t tail) {
    if (!count) return checksum;
    uint8_t delta[TABLE_PIECE_BYTES];
    ASSERT(count <= TABLE_PIECE_BYTES);
    for (unsigned i = 0; i < count; ++i)
        delta[i] = old[i] ^ now[i];
    return checksum ^ Move(Register(delta, count), tail, true);
}

static unsigned SkipBytes(bool mft) {
    return mft ? MFT_ENTRY_BYTES : 0;
}

static void TouchBytes(TableCopies* table, uint64_t at, unsigned bytes) {
    for (uint64_t piece = at / TABLE_PIECE_BYTES; piece <= (at + bytes - 1) / TABLE_PIECE_BYTES; ++piece)
        table->touched.Add((unsigned)piece);
}

void TouchEntry(ExeArchive* archive, unsigned index) {
    TouchBytes(&archive->m_mftCopies, (uint64_t)index * MFT_ENTRY_BYTES, MFT_ENTRY_BYTES);
}

void TouchSlot(ExeArchive* archive, unsigned slot) {
    TouchBytes(&archive->m_dirCopies, (uint64_t)slot * DIR_ENTRY_BYTES, DIR_ENTRY_BYTES);
}

// Bytes [at, at + count) of the table as the records say.
static void Serialize(const ExeArchive* archive, bool mft, unsigned at, unsigned count, uint8_t* out) {
    unsigned size = mft ? MFT_ENTRY_BYTES : DIR_ENTRY_BYTES;
    for (unsigned i = at / size; i * size < at + count; ++i) {
        uint8_t bytes[MFT_ENTRY_BYTES];
        if (!mft) {
            WriteLe32(bytes, archive->m_dir[i].fileId);
            WriteLe32(bytes + 4, archive->m_dir[i].entry);
        } else if (i == INDEX_DESCRIPTOR) {
            WriteLe32(bytes, SIGNATURE);
            WriteLe32(bytes + 4, archive->m_counter);
            WriteLe32(bytes + 8, 0);
            WriteLe32(bytes + 12, archive->m_mft.Count());
            WriteLe32(bytes + 16, 0);
            WriteLe32(bytes + 20, 0);
        } else {
            EntryToBytes(archive->m_mft[i], bytes);
        }
        unsigned from = std::max(at, i * size);
        unsigned to = std::min(at + count, i * size + size);
        MemCopy(out + (from - at), bytes + (from - i * size), to - from);
    }
}

static void AddStale(TableCopies* table, unsigned piece) {
    for (TableCopy& copy : table->copies) {
        if (!copy.whole) copy.stale.Add(piece);
    }
}

// The first commit after a load: the whole image made anew, the loaded copy stale where it differs.
static void Rebuild(ExeArchive* archive, TableCopies* table, bool mft, unsigned size) {
    TableCopy& loaded = table->copies[table->newer];
    unsigned known = table->image.Count();
    if (!known) loaded.whole = true;
    table->image.SetCount(size);
    uint8_t piece[TABLE_PIECE_BYTES];
    for (unsigned at = 0; at < size; at += TABLE_PIECE_BYTES) {
        unsigned count = std::min(size - at, TABLE_PIECE_BYTES);
        Serialize(archive, mft, at, count, piece);
        if (at + count > known || MemCmp(piece, table->image.Ptr() + at, count))
            AddStale(table, at / TABLE_PIECE_BYTES);
        MemCopy(table->image.Ptr() + at, piece, count);
    }
    table->checksum =
        mft ? MftChecksum(table->image.Ptr(), size / MFT_ENTRY_BYTES) : Crc32(0, table->image.Ptr(), size);
    table->loaded = false;
}

void TableUpdate(ExeArchive* archive, TableCopies* table, bool mft) {
    unsigned size = mft ? archive->m_mft.Count() * MFT_ENTRY_BYTES : archive->m_dir.Count() * DIR_ENTRY_BYTES;
    if (table->loaded) {
        Rebuild(archive, table, mft, size);
        table->touched.Trunc(0);
        return;
    }
    // Offsets past the skipped entry lie that much further ahead in the checksummed bytes.
    unsigned skip = SkipBytes(mft);
    unsigned known = table->image.Count();
    uint8_t* image = table->image.Ptr();
    uint32_t checksum = table->checksum;
    if (size < known) {
        // The cut tail comes off the end of the register: fed back through, then moved back over it.
        unsigned cut = known - size;
        uint32_t reg = ~checksum ^ Register(image + size, cut);
        checksum = ~Move(reg, cut, false);
        table->image.Trunc(size);
        known = size;
    }
    TArray<unsigned>& touched = table->touched;
    std::sort(touched.Ptr(), touched.Term());
    uint8_t piece[TABLE_PIECE_BYTES];
    for (unsigned i = 0; i < touched.Count(); ++i) {
        unsigned at = touched[i] * TABLE_PIECE_BYTES;
        if ((i && touched[i] == touched[i - 1]) || at >= known) continue;
        unsigned end = std::min(at + TABLE_PIECE_BYTES, known);
        Serialize(archive, mft, at, end - at, piece);
        const uint8_t* now = piece;
        uint8_t* old = image + at;
        if (!MemCmp(now, old, end - at)) continue;
        if (mft && at < MFT_SKIP_AT + skip) {
            // Around the skipped entry: the part before it, then the part after.
            unsigned before = std::min(end, MFT_SKIP_AT) - at;
            checksum = Patch(checksum, old, now, before, known - skip - at - before);
            unsigned after = std::max(at, MFT_SKIP_AT + skip);
            if (after < end)
                checksum = Patch(checksum, old + (after - at), now + (after - at), end - after, known - end);
        } else {
            checksum = Patch(checksum, old, now, end - at, known - end);
        }
        MemCopy(old, now, end - at);
        AddStale(table, touched[i]);
    }
    touched.Trunc(0);
    if (size > known) {
        table->image.SetCount(size);
        Serialize(archive, mft, known, size - known, table->image.Ptr() + known);
        checksum = Crc32(checksum, table->image.Ptr() + known, size - known);
        for (unsigned p = known / TABLE_PIECE_BYTES; p * TABLE_PIECE_BYTES < size; ++p)
            AddStale(table, p);
    }
    table->checksum = checksum;
}

TableCopy* TablePlace(ExeArchive* archive, TableCopies* table, unsigned bytes) {
    table->newer ^= 1;
    TableCopy* copy = &table->copies[table->newer];
    if (!bytes || copy->capacity < bytes) {
        // Room to grow by an eighth, so that adding files moves a large table only now and then.
        uint64_t room = bytes + bytes / 8;
        if (SpaceRoundUp(archive, room) > 0xFFFFFFFF) room = bytes;
        SpaceFree(archive, copy->offset, copy->capacity);
        copy->capacity = (uint32_t)SpaceRoundUp(archive, room);
        copy->offset = bytes ? SpaceAlloc(archive, (unsigned)room) : 0;
        copy->whole = true;
        copy->stale.Trunc(0);
    }
    return copy;
}

void TableWrite(ExeArchive* archive, TableCopies* table, TableCopy* copy) {
    unsigned total = table->image.Count();
    const uint8_t* image = table->image.Ptr();
    if (copy->whole) {
        if (total) archive->m_callbacks.write(archive->m_owner, copy->offset, image, total);
        copy->whole = false;
        copy->stale.Trunc(0);
        return;
    }
    TArray<unsigned>& stale = copy->stale;
    std::sort(stale.Ptr(), stale.Term());
    for (unsigned i = 0; i < stale.Count();) {
        unsigned first = stale[i], last = first;
        while (i < stale.Count() && stale[i] <= last + 1)
            last = stale[i++];
        unsigned at = first * TABLE_PIECE_BYTES;
        if (at >= total) break;
        unsigned end = std::min((last + 1) * TABLE_PIECE_BYTES, total);
        archive->m_callbacks.write(archive->m_owner, copy->offset + at, image + at, end - at);
    }
    stale.Trunc(0);
}

void TableLoaded(const ExeArchive* archive, TableCopies* table, uint64_t offset, const uint8_t* bytes, unsigned size) {
    for (TableCopy& copy : table->copies) {
        copy.offset = 0;
        copy.capacity = 0;
        copy.whole = true;
        copy.stale.Free();
    }
    table->newer = 0;
    table->copies[0].offset = size ? offset : 0;
    table->copies[0].capacity = (uint32_t)SpaceRoundUp(archive, size);
    table->copies[0].whole = false;
    table->image.Free();
    table->touched.Free();
    table->loaded = true;
    // A read-only archive never commits; without the bytes a commit rewrites the whole copy.
    if (archive->m_writable && bytes) table->image.AddBytes(bytes, size);
}

} // namespace IExeArchive
