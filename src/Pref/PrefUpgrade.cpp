#include "Base/Rtl/Error.h"
#include "Base/Services/DataUpgrade.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

// Blobs of older clients. Below account version 4 sections have no length word, so each body is measured by
// its tag and a tag that is not known stops the upgrade.

namespace {

void Put8(TArray<uint8_t>* out, unsigned value) {
    out->Add((uint8_t)value);
}

void Put16(TArray<uint8_t>* out, unsigned value) {
    out->Add((uint8_t)value);
    out->Add((uint8_t)(value >> 8));
}

// Starts the output with the next version and positions the reader after the input's version word.
bool Begin(unsigned bytes, const void* data, TArray<uint8_t>* out, PrefReader* reader, unsigned* version) {
    *reader = {(const uint8_t*)data, (const uint8_t*)data + bytes};
    if (!reader->Get16(version)) return false;
    Put16(out, *version + 1);
    return true;
}

// {byte n, 2n bytes} as it stands, without its tag.
bool CopyPairs(PrefReader* reader, TArray<uint8_t>* out) {
    unsigned n;
    if (!reader->Get8(&n) || reader->Left() < 2 * n) return false;
    Put8(out, n);
    out->AddBytes(reader->pos, 2 * n);
    reader->pos += 2 * n;
    return true;
}

bool Acct1To2(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag)) {
        if (tag == 'f') {
            unsigned bits;
            if (!reader.Get16(&bits)) return false;
            // Only keys 3-5 kept their meaning; key 6 was stored inverted.
            Put8(out, 'f');
            Put16(out, 0x78);
            Put16(out, ((bits & 0x38) | (~bits & 0x40)) & 0xFFFF);
        } else if (tag == 'k') {
            Put8(out, 'k');
            if (!CopyPairs(&reader, out)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool Acct2To3(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag)) {
        if (tag == 'f') {
            unsigned presence, values;
            if (!reader.Get16(&presence) || !reader.Get16(&values)) return false;
            Put8(out, 'f');
            Put8(out, 2);
            Put16(out, presence);
            Put16(out, values);
        } else if (tag == 'k') {
            Put8(out, 'k');
            if (!CopyPairs(&reader, out)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reserves the section's length word; EndSection fills it in.
unsigned BeginSection(TArray<uint8_t>* out, unsigned tag) {
    Put8(out, tag);
    unsigned at = out->Count();
    Put16(out, 0);
    return at;
}

void EndSection(TArray<uint8_t>* out, unsigned at) {
    unsigned length = out->Count() - at - 2;
    (*out)[at] = (uint8_t)length;
    (*out)[at + 1] = (uint8_t)(length >> 8);
}

// Windows 44-72 were shown by default before version 4.
bool CopyWindows3To4(PrefReader* reader, TArray<uint8_t>* out) {
    unsigned n;
    if (!reader->Get8(&n) || reader->Left() < n) return false;
    const uint8_t* presence = reader->pos;
    Put8(out, n);
    out->AddBytes(presence, n);
    reader->pos += n;
    for (unsigned key = 0; key < 8 * n; ++key) {
        if (!((presence[key / 8] >> (key % 8)) & 1)) continue;
        if (!reader->Left() || reader->Left() < PrefWindowRecordBytes(reader->pos[0])) return false;
        unsigned recordBytes = PrefWindowRecordBytes(reader->pos[0]);
        unsigned at = out->AddBytes(reader->pos, recordBytes);
        reader->pos += recordBytes;
        unsigned pref;
        PrefWindowInfo info;
        if (PrefFindWindowByKey(key, &pref, &info) && pref >= 44 && pref <= 72) (*out)[at] &= ~1u;
    }
    return true;
}

bool Acct3To4(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag)) {
        unsigned at = BeginSection(out, tag);
        bool ok;
        switch (tag) {
        case 'f':
        case 'k':
            ok = CopyPairs(&reader, out);
            break;
        case 's': {
            unsigned count;
            ok = reader.Get8(&count) && reader.Left() >= 2 * count;
            if (ok) {
                Put8(out, count);
                out->AddBytes(reader.pos, 2 * count);
                reader.pos += 2 * count;
            }
            break;
        }
        case 'w':
            ok = CopyWindows3To4(&reader, out);
            break;
        default:
            ok = false;
            break;
        }
        if (!ok) return false;
        EndSection(out, at);
    }
    return true;
}

bool VersionOnly(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    out->AddBytes(reader.pos, reader.Left());
    return true;
}

// Version 2 was a bare body: three flag bits, then key pairs to the end.
bool Char2To3(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, bits;
    if (!Begin(bytes, data, out, &reader, &version) || !reader.Get8(&bits)) return false;
    unsigned pairs = reader.Left() / 2;
    if (reader.Left() % 2 || pairs > 255) return false;
    Put8(out, 'f');
    Put16(out, (bits & 1 ? 0x08 : 0) | (bits & 2 ? 0x10 : 0) | (bits & 4 ? 0x20 : 0));
    if (pairs) {
        Put8(out, 'k');
        Put8(out, pairs);
        out->AddBytes(reader.pos, 2 * pairs);
    }
    return true;
}

bool Char3To4(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag)) {
        if (tag == 'f') {
            unsigned bits;
            if (!reader.Get16(&bits)) return false;
            Put8(out, 'f');
            Put16(out, bits);
            Put16(out, bits);
        } else if (tag == 'k') {
            Put8(out, 'k');
            if (!CopyPairs(&reader, out)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The old key and window sections of the character are dropped: keys and windows moved to the account.
bool Char4To5(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag)) {
        if (tag == 'f') {
            unsigned presence, values;
            if (!reader.Get16(&presence) || !reader.Get16(&values)) return false;
            unsigned at = BeginSection(out, 'f');
            Put8(out, 2);
            Put16(out, presence);
            Put16(out, values);
            EndSection(out, at);
        } else if (tag == 'k') {
            TArray<uint8_t> dropped;
            if (!CopyPairs(&reader, &dropped)) return false;
        } else if (tag == 'w') {
            unsigned count;
            if (!reader.Get8(&count)) return false;
            for (unsigned i = 0; i < count; ++i) {
                if (reader.Left() < 2 || reader.Left() < 1 + PrefWindowRecordBytes(reader.pos[1])) return false;
                reader.pos += 1 + PrefWindowRecordBytes(reader.pos[1]);
            }
        } else {
            return false;
        }
    }
    return true;
}

const FDataUpgrade s_acctUpgrades[PREF_ACCT_VERSION] = {
    nullptr, Acct1To2, Acct2To3, Acct3To4, VersionOnly, VersionOnly, VersionOnly, VersionOnly,
};
const FDataUpgrade s_charUpgrades[PREF_CHAR_VERSION] = {nullptr, nullptr, Char2To3, Char3To4, Char4To5};

}  // namespace

bool IPref::PrefUpgradeBlob(unsigned location, unsigned version, unsigned bytes, const void* data,
                            TArray<uint8_t>* output) {
    const FDataUpgrade* procedures = location == PREF_LOCATION_ACCT ? s_acctUpgrades : s_charUpgrades;
    unsigned goal = location == PREF_LOCATION_ACCT ? PREF_ACCT_VERSION : PREF_CHAR_VERSION;
    return DataUpgrade(bytes, data, version, goal, procedures, nullptr, output) == goal;
}
