#include "Base/Rtl/Error.h"
#include "Base/Services/DataUpgrade.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

// Blobs of older clients. Below account version 4 sections have no length word, so each body is measured by
// its tag and a tag that is not known stops the upgrade.

namespace {

// Starts the output with the next version and positions the reader after the input's version word.
bool Begin(unsigned bytes, const void* data, TArray<uint8_t>* out, PrefReader* reader, unsigned* version) {
    *reader = {(const uint8_t*)data, (const uint8_t*)data + bytes};
    if (!reader->Get16(version)) return false;
    PrefPut16(out, *version + 1);
    return true;
}

// {byte n, 2n bytes} as it stands, without its tag.
bool CopyPairs(PrefReader* reader, TArray<uint8_t>* out) {
    unsigned n;
    if (!reader->Get8(&n) || reader->Left() < 2 * n) return false;
    PrefPut8(out, n);
    out->AddBytes(reader->pos, 2 * n);
    reader->pos += 2 * n;
    return true;
}

// Writes the flags of versions 2 and later: a count of two words, then the presence and value words.
bool CopyFlagWords(PrefReader* reader, TArray<uint8_t>* out) {
    unsigned presence, values;
    if (!reader->Get16(&presence) || !reader->Get16(&values)) return false;
    PrefPut8(out, 2);
    PrefPut16(out, presence);
    PrefPut16(out, values);
    return true;
}

// Upgrades one tagged section; false stops the upgrade.
using FSectionUpgrade = bool (*)(unsigned tag, PrefReader* reader, TArray<uint8_t>* out);

template <FSectionUpgrade upgrade> bool EachSection(unsigned bytes, const void* data, void*, TArray<uint8_t>* out) {
    PrefReader reader;
    unsigned version, tag;
    if (!Begin(bytes, data, out, &reader, &version)) return false;
    while (reader.Get8(&tag))
        if (!upgrade(tag, &reader, out)) return false;
    return true;
}

bool Acct1To2(unsigned tag, PrefReader* reader, TArray<uint8_t>* out) {
    PrefPut8(out, tag);
    if (tag == 'k') return CopyPairs(reader, out);
    unsigned bits;
    if (tag != 'f' || !reader->Get16(&bits)) return false;
    // Only keys 3-5 kept their meaning; key 6 was stored inverted.
    PrefPut16(out, 0x78);
    PrefPut16(out, ((bits & 0x38) | (~bits & 0x40)) & 0xFFFF);
    return true;
}

bool Acct2To3(unsigned tag, PrefReader* reader, TArray<uint8_t>* out) {
    PrefPut8(out, tag);
    if (tag == 'k') return CopyPairs(reader, out);
    return tag == 'f' && CopyFlagWords(reader, out);
}

// Windows 44-72 were shown by default before version 4.
bool CopyWindows3To4(PrefReader* reader, TArray<uint8_t>* out) {
    unsigned n;
    const uint8_t* presence;
    if (!reader->Bitmap(&n, &presence)) return false;
    PrefPut8(out, n);
    out->AddBytes(presence, n);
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

bool Acct3To4(unsigned tag, PrefReader* reader, TArray<uint8_t>* out) {
    unsigned at = PrefBeginSection(out, tag);
    bool ok;
    switch (tag) {
    case 'f':
    case 'k':
    case 's': ok = CopyPairs(reader, out); break;
    case 'w': ok = CopyWindows3To4(reader, out); break;
    default: ok = false; break;
    }
    if (ok) PrefEndSection(out, at);
    return ok;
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
    PrefPut8(out, 'f');
    PrefPut16(out, (bits & 1 ? 0x08 : 0) | (bits & 2 ? 0x10 : 0) | (bits & 4 ? 0x20 : 0));
    if (pairs) {
        PrefPut8(out, 'k');
        PrefPut8(out, pairs);
        out->AddBytes(reader.pos, 2 * pairs);
    }
    return true;
}

bool Char3To4(unsigned tag, PrefReader* reader, TArray<uint8_t>* out) {
    PrefPut8(out, tag);
    if (tag == 'k') return CopyPairs(reader, out);
    unsigned bits;
    if (tag != 'f' || !reader->Get16(&bits)) return false;
    PrefPut16(out, bits);
    PrefPut16(out, bits);
    return true;
}

// The old key and window sections of the character are dropped: keys and windows moved to the account.
bool Char4To5(unsigned tag, PrefReader* reader, TArray<uint8_t>* out) {
    if (tag == 'f') {
        unsigned at = PrefBeginSection(out, 'f');
        if (!CopyFlagWords(reader, out)) return false;
        PrefEndSection(out, at);
        return true;
    }
    if (tag == 'k') {
        TArray<uint8_t> dropped;
        return CopyPairs(reader, &dropped);
    }
    unsigned count;
    if (tag != 'w' || !reader->Get8(&count)) return false;
    for (unsigned i = 0; i < count; ++i) {
        if (reader->Left() < 2 || reader->Left() < 1 + PrefWindowRecordBytes(reader->pos[1])) return false;
        reader->pos += 1 + PrefWindowRecordBytes(reader->pos[1]);
    }
    return true;
}

const FDataUpgrade s_acctUpgrades[PREF_ACCT_VERSION] = {
    nullptr,     EachSection<Acct1To2>, EachSection<Acct2To3>, EachSection<Acct3To4>,
    VersionOnly, VersionOnly,           VersionOnly,           VersionOnly,
};
const FDataUpgrade s_charUpgrades[PREF_CHAR_VERSION] = {
    nullptr, nullptr, Char2To3, EachSection<Char3To4>, EachSection<Char4To5>,
};

} // namespace

bool IPref::PrefUpgradeBlob(unsigned location, unsigned version, unsigned bytes, const void* data,
                            TArray<uint8_t>* output) {
    const FDataUpgrade* procedures = location == PREF_LOCATION_ACCT ? s_acctUpgrades : s_charUpgrades;
    unsigned goal = location == PREF_LOCATION_ACCT ? PREF_ACCT_VERSION : PREF_CHAR_VERSION;
    return DataUpgrade(bytes, data, version, goal, procedures, nullptr, output) == goal;
}
