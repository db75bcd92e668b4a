// Template codes: a record's fields packed into bits, least significant first, six bits to a character of the
// code alphabet. Codes are exchanged between players, so the layout never changes; the decoders take any text.
#include <bit>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/BitIo.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"

namespace {

// Turns skill and equipment records into short text codes and back. An encoder picks field widths,
// writes them into the code ahead of the fields they apply to, and maps the packed bytes to
// characters. A decoder undoes this, reading fields in exactly the order they were written, so
// both sides must change together. Encoders assert that their input is in range; decoders first
// read whatever the text holds, then check it against the game's constant tables, and return a
// zeroed record on failure.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The type fills the low four bits of the first character and the zero version the two above, so
// new skill codes begin with O (index 14) and equipment codes with P (index 15).
constexpr unsigned kTypeSkill = 14;
constexpr unsigned kTypeEquip = 15;
constexpr unsigned kTypeEquipOld = 1;
constexpr unsigned kRanks = 13;
constexpr unsigned kColors = 14;
constexpr unsigned kColorNone = 1; // never a dye
constexpr unsigned kEquipSlots = 9;

// The index of the highest set bit: 1 gives 0, 10 gives 3. The value must not be 0, which would
// wrap to the largest unsigned, so callers start their maxima at 1.
unsigned HighBit(unsigned value) {
    return (unsigned)std::bit_width(value) - 1;
}

// The inverse of kAlphabet, so both must agree: a is 26, 0 is 52. Returns -1 for a character that
// is not in it.
int AlphabetIndex(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The bits of the code's characters up to the first one outside the alphabet. A code unit above 0x7F ends the
// code too: narrowing it would turn some into alphabet characters.
void CodeToBits(const char16_t* code, TArray<uint8_t>* bytes) {
    CBitWriterLsb writer;
    writer.Init(bytes);
    for (; *code; ++code) {
        int index = AlphabetIndex(*code);
        if (index < 0) break;
        writer.Write((unsigned)index, 6);
    }
    writer.Flush();
}

// The last character may hold fewer than six bits: 2 bytes are 16 bits, taken as 6, 6 and 4, which
// makes three characters.
void BitsToCode(const TArray<uint8_t>& bytes, char16_t* text) {
    CBitReaderLsb reader;
    reader.Init(bytes);
    unsigned bits = bytes.Count() * 8;
    unsigned chars = 0;
    for (unsigned at = 0; at < bits; at += 6) {
        // Keeps one place for the terminator, so a code has at most 63 characters.
        ASSERT(chars + 1 < ACCOUNT_TEMPLATE_CODE_CHARS);
        unsigned take = bits - at < 6 ? bits - at : 6;
        text[chars++] = (char16_t)kAlphabet[reader.Read(take)];
    }
    text[chars] = 0;
}

// Only reads; SkillFieldsValid judges the values afterwards. Each width is a small code plus a
// minimum: 4, 6, 8 or 10 bits for professions, at least 4 for attributes and at least 8 for
// skills.
void ReadSkillFields(CBitReaderLsb* reader, AccountTemplateDataSkill* data) {
    unsigned profBits = 2 * reader->Read(2) + 4;
    data->profPrimary = reader->Read(profBits);
    data->profSecondary = reader->Read(profBits);
    data->attribCount = reader->Read(4);
    unsigned attribBits = reader->Read(4) + 4;
    // The count comes from four bits and can be up to 15, so the second condition keeps the loop
    // inside the arrays. Such a record is refused later by its count.
    for (unsigned i = 0; i < data->attribCount && i < ACCOUNT_TEMPLATE_ATTRIBS; ++i) {
        data->attrib[i] = reader->Read(attribBits);
        data->attribValue[i] = reader->Read(4);
    }
    unsigned skillBits = reader->Read(4) + 8;
    for (unsigned& skill : data->skill)
        skill = reader->Read(skillBits);
}

bool IsOwnProfession(const AccountTemplateDataSkill& data, unsigned profession) {
    return profession == data.profPrimary || profession == data.profSecondary;
}

// Each index is checked against its table's size before it is used for a lookup, so the order of
// the tests matters.
bool SkillFieldsValid(const AccountTemplateDataSkill& data) {
    if (data.profPrimary < 1 || data.profPrimary >= CHAR_PROFESSIONS || data.profSecondary >= CHAR_PROFESSIONS)
        return false;
    if (data.attribCount >= ACCOUNT_TEMPLATE_ATTRIBS) return false;
    for (unsigned i = 0; i < data.attribCount; ++i) {
        unsigned attrib = data.attrib[i];
        if (attrib >= CHAR_ATTRIBS || data.attribValue[i] >= kRanks) return false;
        unsigned profession = ConstAttribGetProfession(attrib);
        if (profession >= CHAR_PROFESSIONS || !IsOwnProfession(data, profession)) return false;
        // A profession's primary attribute is open only to a character who has it as primary; as
        // secondary it makes the code invalid.
        if (ConstAttribIsPrimary(attrib) && profession != data.profPrimary) return false;
    }
    for (unsigned skill : data.skill) {
        if (!skill) continue;
        if (skill >= SKILLS) return false;
        const SkillData* record = ConstSkillGetData(skill);
        if (record->templateClass != 1) return false;
        // A skill with profession 0 belongs to none and fits any character.
        if (record->profession && !IsOwnProfession(data, record->profession)) return false;
    }
    return true;
}

void ReadEquipFields(CBitReaderLsb* reader, AccountTemplateDataEquip* data) {
    unsigned itemBits = reader->Read(4);
    unsigned unlockBits = reader->Read(4);
    // Three bits give at most 7, exactly the size of the item array, so the loop needs no further
    // bound.
    data->itemCount = reader->Read(3);
    for (unsigned i = 0; i < data->itemCount; ++i) {
        AccountTemplateEquipItem& item = data->item[i];
        item.slot = reader->Read(3);
        item.pvpItem = reader->Read(itemBits);
        // Two bits give at most 3, the size of the upgrade array.
        item.upgradeCount = reader->Read(2);
        item.color = reader->Read(4);
        for (unsigned u = 0; u < item.upgradeCount; ++u)
            item.upgrade[u] = reader->Read(unlockBits);
    }
}

bool EquipFieldsValid(const AccountTemplateDataEquip& data) {
    for (unsigned i = 0; i < data.itemCount; ++i) {
        const AccountTemplateEquipItem& item = data.item[i];
        if (item.pvpItem >= ITEM_PVP_ITEM_COUNT || item.slot >= kEquipSlots) return false;
        // The colour's four bits can hold up to 15, so 14 and 15 are refused along with
        // kColorNone.
        if (item.upgradeCount > ACCOUNT_TEMPLATE_UPGRADES || item.color >= kColors || item.color == kColorNone)
            return false;
        for (unsigned u = 0; u < item.upgradeCount; ++u)
            if (item.upgrade[u] >= ITEM_PVP_UNLOCK_COUNT) return false;
    }
    return true;
}

// Reads the header: the fields that follow are skill or equipment fields, or the code is invalid.
unsigned ReadHeader(CBitReaderLsb* reader) {
    // A type other than 14, 15 and 1 counts as an older skill code. For older codes only these
    // four bits are consumed, and the fields start right behind them.
    unsigned type = reader->Read(4);
    if (type == kTypeSkill || type == kTypeEquip) {
        if (reader->Read(4)) return ACCOUNT_TEMPLATE_CODE_INVALID;
        return type == kTypeSkill ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_EQUIP;
    }
    // Older codes carry no version.
    return type == kTypeEquipOld ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_SKILL;
}

// The kind of fields the header announces; for a decoder the other kind fails, except older codes, which are
// read as the decoder's kind.
unsigned ReadHeaderAs(CBitReaderLsb* reader, unsigned kind) {
    unsigned type = reader->Read(4);
    unsigned own = kind == ACCOUNT_TEMPLATE_CODE_SKILL ? kTypeSkill : kTypeEquip;
    unsigned other = kind == ACCOUNT_TEMPLATE_CODE_SKILL ? kTypeEquip : kTypeSkill;
    if (type == other) return ACCOUNT_TEMPLATE_CODE_INVALID;
    // The version is read only for the decoder's own type. For an older code those four bits
    // already belong to the fields and must stay unread.
    if (type == own && reader->Read(4)) return ACCOUNT_TEMPLATE_CODE_INVALID;
    return kind;
}

// The reader's error flag covers all the reads, so one test at the end is enough. Characters left
// over after the last field are not looked at.
bool DecodeSkillBits(CBitReaderLsb* reader, AccountTemplateDataSkill* data) {
    ReadSkillFields(reader, data);
    return !reader->m_error && SkillFieldsValid(*data);
}

bool DecodeEquipBits(CBitReaderLsb* reader, AccountTemplateDataEquip* data) {
    ReadEquipFields(reader, data);
    return !reader->m_error && EquipFieldsValid(*data);
}

// Shared by both decoders; kind and decodeBits must belong to the same template type.
template <typename T>
bool Decode(const char16_t* code, T* data, unsigned* error, unsigned kind, bool (*decodeBits)(CBitReaderLsb*, T*)) {
    ASSERT(code);
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_OK;
    // Entries beyond the counts in the code are never written, so they stay 0 from here.
    MemZero(data, sizeof *data);
    TArray<uint8_t> bytes;
    CodeToBits(code, &bytes);
    CBitReaderLsb reader;
    reader.Init(bytes);
    // The fields are read only once the header is accepted.
    if (ReadHeaderAs(&reader, kind) == kind && decodeBits(&reader, data)) return true;
    // The failed attempt may have filled part of the record.
    MemZero(data, sizeof *data);
    *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    return false;
}

} // namespace

void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill& data, char16_t* text) {
    ASSERT(text);
    ASSERT(data.profPrimary < CHAR_PROFESSIONS);
    ASSERT(data.profSecondary < CHAR_PROFESSIONS);
    ASSERT(data.attribCount < arrsize(data.attrib));
    unsigned maxProf = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    unsigned profHigh = HighBit(maxProf ? maxProf : 1);
    // Finds the smallest width of 4, 6, 8 or 10 bits that holds both professions. Up to 15 the
    // code is 0 and 4 bits do; 16 has high bit 4, giving (4 - 2) / 2 = 1 and 6 bits, enough up to
    // 63.
    unsigned profCode = profHigh + 1 < 5 ? 0 : (profHigh - 2) / 2;
    ASSERT(profCode < 4);
    unsigned maxAttrib = 1;
    for (unsigned i = 0; i < data.attribCount; ++i) {
        ASSERT(data.attrib[i] < CHAR_ATTRIBS);
        ASSERT(data.attribValue[i] <= 12);
        if (data.attrib[i] > maxAttrib) maxAttrib = data.attrib[i];
    }
    // Below 16 the minimum of 4 bits is enough. An attribute of 44 has high bit 5, so the code is
    // 2 and each attribute takes 6 bits.
    unsigned attribCode = HighBit(maxAttrib) >= 4 ? HighBit(maxAttrib) - 3 : 0;
    unsigned maxSkill = 1;
    for (unsigned skill : data.skill) {
        ASSERT(skill < SKILLS);
        if (skill > maxSkill) maxSkill = skill;
    }
    // The largest skill sets the width of all eight slots: 1000 has high bit 9, so the code is 2
    // and each slot takes 10 bits. Below 256 the minimum of 8 is kept.
    unsigned skillCode = HighBit(maxSkill) >= 8 ? HighBit(maxSkill) - 7 : 0;
    ASSERT(attribCode < 16 && skillCode < 16);

    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Init(&bytes);
    writer.Write(kTypeSkill, 4);
    writer.Write(0, 4);
    writer.Write(profCode, 2);
    writer.Write(data.profPrimary, 2 * profCode + 4);
    writer.Write(data.profSecondary, 2 * profCode + 4);
    writer.Write(data.attribCount, 4);
    writer.Write(attribCode, 4);
    for (unsigned i = 0; i < data.attribCount; ++i) {
        writer.Write(data.attrib[i], attribCode + 4);
        writer.Write(data.attribValue[i], 4);
    }
    // Stands behind the attributes, not with the other widths, because the reader expects it
    // there.
    writer.Write(skillCode, 4);
    for (unsigned skill : data.skill)
        writer.Write(skill, skillCode + 8);
    writer.Flush();
    BitsToCode(bytes, text);
}

void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip& data, char16_t* text) {
    ASSERT(text);
    ASSERT(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS);
    // These widths follow the size of the constant tables, not the record: a table of 1000 items
    // needs 10 bits. Because they are written into the code, codes made with smaller tables still
    // decode after a table grows.
    const unsigned itemBits = HighBit(ITEM_PVP_ITEM_COUNT + 1) + 1;
    const unsigned unlockBits = HighBit(ITEM_PVP_UNLOCK_COUNT + 1) + 1;
    // Each width is itself written in four bits, so it must not exceed 15.
    static_assert(ITEM_PVP_ITEM_COUNT + 1 < (1u << 15) && ITEM_PVP_UNLOCK_COUNT + 1 < (1u << 15));

    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Init(&bytes);
    writer.Write(kTypeEquip, 4);
    writer.Write(0, 4);
    writer.Write(itemBits, 4);
    writer.Write(unlockBits, 4);
    writer.Write(data.itemCount, 3);
    for (unsigned i = 0; i < data.itemCount; ++i) {
        const AccountTemplateEquipItem& item = data.item[i];
        // The slot is written in three bits, so 8 would not fit.
        ASSERT(item.slot < 8);
        ASSERT(item.pvpItem < ITEM_PVP_ITEM_COUNT);
        ASSERT(item.upgradeCount <= ACCOUNT_TEMPLATE_UPGRADES);
        ASSERT(item.color < kColors);
        writer.Write(item.slot, 3);
        writer.Write(item.pvpItem, itemBits);
        writer.Write(item.upgradeCount, 2);
        writer.Write(item.color, 4);
        for (unsigned u = 0; u < item.upgradeCount; ++u) {
            ASSERT(item.upgrade[u] < ITEM_PVP_UNLOCK_COUNT);
            writer.Write(item.upgrade[u], unlockBits);
        }
    }
    writer.Flush();
    BitsToCode(bytes, text);
}

bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData, unsigned* error) {
    ASSERT(skillData);
    return Decode(code, skillData, error, ACCOUNT_TEMPLATE_CODE_SKILL, DecodeSkillBits);
}

bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData, unsigned* error) {
    ASSERT(equipData);
    return Decode(code, equipData, error, ACCOUNT_TEMPLATE_CODE_EQUIP, DecodeEquipBits);
}

// The header only suggests a kind. The fields are decoded in full into a throwaway record, so a
// code with a good header and bad contents is still invalid.
unsigned AccountCliTemplateClassifyCode(const char16_t* code) {
    ASSERT(code);
    TArray<uint8_t> bytes;
    CodeToBits(code, &bytes);
    CBitReaderLsb reader;
    reader.Init(bytes);
    unsigned kind = ReadHeader(&reader);
    if (kind == ACCOUNT_TEMPLATE_CODE_SKILL) {
        AccountTemplateDataSkill data = {};
        return DecodeSkillBits(&reader, &data) ? kind : ACCOUNT_TEMPLATE_CODE_INVALID;
    }
    if (kind == ACCOUNT_TEMPLATE_CODE_EQUIP) {
        AccountTemplateDataEquip data = {};
        return DecodeEquipBits(&reader, &data) ? kind : ACCOUNT_TEMPLATE_CODE_INVALID;
    }
    // Only ACCOUNT_TEMPLATE_CODE_INVALID gets here.
    return kind;
}

// An attribute counts as use even at rank 0, since the ranks are not looked at. Out-of-range
// attributes and skills are passed over before any lookup.
bool AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill& data) {
    // Without this test, skills of profession 0 would match an absent secondary.
    if (!data.profSecondary) return false;
    for (unsigned i = 0; i < data.attribCount && i < ACCOUNT_TEMPLATE_ATTRIBS; ++i)
        if (data.attrib[i] < CHAR_ATTRIBS && ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return true;
    for (unsigned skill : data.skill)
        if (skill && skill < SKILLS && ConstSkillGetData(skill)->profession == data.profSecondary) return true;
    return false;
}

// Clearing cannot make a valid record invalid, since no attribute or skill in it belongs to the
// secondary profession.
void AccountCliTemplateClearUnusedSecondary(AccountTemplateDataSkill* data) {
    if (!AccountCliTemplateUsesSecondary(*data)) data->profSecondary = 0;
}
