/*
 * Keeps the choices in a table of packed appearance words and turns edits into broadcasts or
 * server requests. Profession and dye requests share one pending flag: a request that cannot go
 * out now is queued, and Tick sends it once nothing is pending and its interval has passed.
 * OnProfessionChanged, OnItemCreated and OnItemChanged take the answers and clear the flag. The
 * free functions translate between a choice's index in its list and the value stored in the word,
 * and make the random starting looks.
 */
#include "Ui/Game/CharCreate/CrContext.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstColor.h"
#include "Const/ConstItem.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/UiIcon.h"

namespace {

constexpr unsigned CHAPTER_4 = 4;
constexpr unsigned MUSIC_STATE_PROFESSION = 4;
constexpr unsigned PROFESSION_DEFAULT = 1;
// The music scripts' key of each profession 1 to 10.
constexpr uint32_t PROFESSION_MUSIC[CHAR_PROFESSIONS] = {0,          0xBD8403A2, 0xBFC032E8, 0x84342CB6,
                                                         0x4362D1C8, 0xC7B94686, 0x57339EEC, 0xA068CDB1,
                                                         0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
// Head, torso, legs, hands, feet, the two hand slots; slots 7 and 8 have none.
constexpr unsigned SLOT_EQUIP[EQUIPMENT_SLOTS] = {4, 2, 3, 6, 5, 0, 1, ITEM_EQUIP_SLOTS, ITEM_EQUIP_SLOTS};
// Faces of sex 0 and 1, hair styles of sex 0 and 1.
constexpr unsigned CHOICES_FACE[2] = {11, 10};
constexpr unsigned CHOICES_HAIRSTYLE[2] = {13, 12};

// The data travels as a number inside the pointer argument, so receivers must cast it back and not
// dereference it.
void Broadcast(unsigned msgId, uintptr_t data = 0) {
    FrameBroadcastMsg(msgId, (const void*)data, nullptr);
}

void SetMusic(unsigned profession) {
    SndSetMusicState(MUSIC_STATE_PROFESSION, PROFESSION_MUSIC[profession]);
}

// Encoding all ones gives the bits of the kind's field, so word & ~KindMask(kind) clears that
// field before a new value is ORed in.
uint32_t KindMask(unsigned kind) {
    return CharCliAppearanceEncode(kind, 0xFFFFFFFF);
}

// Takes sex before profession, like the functions below, and swaps them for the table call.
unsigned Range(unsigned kind, unsigned c, unsigned sex, unsigned profession) {
    return ConstCharGetAppearanceRange(kind, c, profession, sex);
}

// The colour indices below count whose flags have bit 0 are the starting candidates: the r-th of them, modulo
// their number, or count when there is none.
unsigned Candidate(uint32_t (*flags)(unsigned), unsigned count, unsigned r) {
    unsigned candidates = 0;
    for (unsigned i = 0; i < count; ++i)
        candidates += flags(i) & 1;
    if (!candidates) return count;
    unsigned pick = r % candidates;
    // Needs no bound, since at least one candidate exists, and pick drops only on candidates. With
    // flags 1, 0, 1 and r = 5 there are 2 candidates, pick is 1, and index 2 is returned.
    for (unsigned i = 0;; ++i)
        if (flags(i) & 1 && !pick--) return i;
}

} // namespace

unsigned CrContextSlotGetEquipSlot(unsigned slot) {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return SLOT_EQUIP[slot];
}

uint32_t CrContextSlotGetItem(unsigned slot) {
    unsigned equipSlot = CrContextSlotGetEquipSlot(slot);
    // A context slot without an equipment slot must stop here, before its marker value is used to
    // look up an item.
    if (equipSlot == ITEM_EQUIP_SLOTS || !ItemCliHasPlayerInventory()) return 0;
    bool visible = false;
    uint32_t item = ItemCliGetEquippedItem(ItemCliGetPlayerAgent(), equipSlot, &visible);
    return visible ? item : 0;
}

// Kinds without a choice list, such as height, give 0. The colour lookups are called only for the
// count they write; sex indexes two-entry tables and must be 0 or 1.
unsigned CrAppearanceGetChoiceCount(unsigned c, unsigned sex, unsigned profession, unsigned kind) {
    unsigned count = 0;
    switch (kind) {
    case CHAR_APPEARANCE_FACE: return CompositeGetChoiceCount(CHOICES_FACE[sex], c, profession);
    case CHAR_APPEARANCE_HAIRSTYLE: return CompositeGetChoiceCount(CHOICES_HAIRSTYLE[sex], c, profession);
    case CHAR_APPEARANCE_HAIR_COLOR: ConstColorHairGetInfo(c, sex, profession, &count); return count;
    case CHAR_APPEARANCE_SKIN_COLOR: ConstColorSkinGetInfo(c, sex, profession, &count); return count;
    default: return 0;
    }
}

unsigned CrAppearanceIndexToValue(unsigned kind, int index, unsigned c, unsigned sex, unsigned profession) {
    switch (kind) {
    case CHAR_APPEARANCE_HAIRSTYLE: return c ? ConstCharJoinHairstyle(index, c, profession, sex) : index;
    case CHAR_APPEARANCE_HAIR_COLOR: return c ? ConstCharJoinHairColor(index, c, profession) : index;
    case CHAR_APPEARANCE_SKIN_COLOR: return c ? ConstCharJoinSkinColor(index, c, profession) : index;
    case CHAR_APPEARANCE_FACE:
        // The faces of a chapter are numbered after those of the earlier chapters.
        if (!c) return index;
        // With 10 faces in chapter index 0 and 5 in index 1, face 3 of index 1 becomes 13 and face
        // 3 of index 2 becomes 18.
        return index + Range(kind, 0, sex, profession) + (c > 1 ? Range(kind, 1, sex, profession) : 0);
    // Height passes through here and may be negative: -8 becomes 0xFFFFFFF8 and is handed to the
    // encoder in that form.
    default: return (unsigned)index;
    }
}

unsigned CrAppearanceValueToIndex(unsigned kind, unsigned value, unsigned c, unsigned sex, unsigned profession) {
    switch (kind) {
    case CHAR_APPEARANCE_FACE: {
        // The value alone decides the chapter here; c is not consulted. With ranges 10, 5 and 4,
        // value 18 lies in the third block and gives 18 - 10 - 5 = 3.
        unsigned r0 = Range(kind, 0, sex, profession), r1 = Range(kind, 1, sex, profession);
        unsigned r2 = Range(kind, 2, sex, profession);
        if (value < r0) return value;
        if (value < r0 + r1) return value - r0;
        if (value < r0 + r1 + r2) return value - r0 - r1;
        return value;
    }
    case CHAR_APPEARANCE_HAIR_COLOR:
    case CHAR_APPEARANCE_SKIN_COLOR:
        if (!c) return value;
        [[fallthrough]];
    case CHAR_APPEARANCE_HAIRSTYLE:
        // Inverts the mapping by trying each index of the chapter. A value that none of them
        // produces comes back unchanged, so the caller cannot tell it from an index.
        for (unsigned i = 0, n = Range(kind, c, sex, profession); i < n; ++i)
            if (CrAppearanceIndexToValue(kind, (int)i, c, sex, profession) == value) return i;
        return value;
    default: return value;
    }
}

uint32_t CrAppearanceMakeDefault(unsigned c, unsigned profession, unsigned sex) {
    // The tables know no choices of "no profession".
    if (!profession) return 0;
    unsigned faces = CompositeGetChoiceCount(CHOICES_FACE[sex], c, profession);
    unsigned hairstyles = CompositeGetChoiceCount(CHOICES_HAIRSTYLE[sex], c, profession);
    unsigned hairColors = 0, skinColors = 0;
    ConstColorHairGetInfo(c, sex, profession, &hairColors);
    ConstColorSkinGetInfo(c, sex, profession, &skinColors);
    // Candidate returns the count itself when nothing qualifies, which also covers a count of 0.
    // This test has to precede the random picks, which divide by these counts.
    if (!faces || !hairstyles || Candidate(ConstColorHairGetFlags, hairColors, 0) == hairColors ||
        Candidate(ConstColorSkinGetFlags, skinColors, 0) == skinColors)
        return 0;
    unsigned face = RandUnsigned() % faces;
    unsigned hairstyle = RandUnsigned() % hairstyles;
    unsigned hairColor = Candidate(ConstColorHairGetFlags, hairColors, RandUnsigned());
    unsigned skinColor = Candidate(ConstColorSkinGetFlags, skinColors, RandUnsigned());
    // The low four bits give 0 to 15, so the height index runs from -8 to 7.
    int height = (int)(RandUnsigned() & 15) - 8;
    auto field = [&](unsigned kind, int index) {
        return CharCliAppearanceEncode(kind, CrAppearanceIndexToValue(kind, index, c, sex, profession));
    };
    return field(CHAR_APPEARANCE_HEIGHT, height) | field(CHAR_APPEARANCE_SKIN_COLOR, (int)skinColor) |
           field(CHAR_APPEARANCE_HAIR_COLOR, (int)hairColor) | field(CHAR_APPEARANCE_HAIRSTYLE, (int)hairstyle) |
           field(CHAR_APPEARANCE_FACE, (int)face) | CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, c) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_GENDER, sex);
}

// The list ends at its first 0 entry, which is how it is counted; an empty list gives 0.
unsigned CrItemColorGetRandom() {
    unsigned count = 0;
    while (ConstItemColorGetCreationChoice(count))
        ++count;
    return count ? ConstItemColorGetCreationChoice(RandUnsigned() % count) : 0;
}

CrContext::CrContext(FrameId pregameFrame) : m_pregameFrame(pregameFrame) {
    // A new character uses weapon set 1 alone, or sets 1 and 2 as a PvP character (Start sets set 2).
    PrefSetFlag(PREF_FLAG_WEAPON_SET_1, 1);
    PrefSetFlag(PREF_FLAG_WEAPON_SET_3, 0);
    PrefSetFlag(PREF_FLAG_WEAPON_SET_4, 0);
    m_sex = RandUnsigned() & 1;
    // The text system keeps its own gender, so it is set wherever m_sex is.
    TextSetGender(m_sex);
    for (unsigned c = 0; c < CREATION_CHAPTERS; ++c)
        for (unsigned sex = 0; sex < 2; ++sex)
            for (unsigned profession = 0; profession < CHAR_PROFESSIONS; ++profession)
                m_appearance[c][sex][profession] = CrAppearanceMakeDefault(c, profession, sex);
    // One colour is drawn for the whole outfit, so the slots start out matching.
    unsigned color = CrItemColorGetRandom();
    for (unsigned& slotColor : m_slotColors)
        slotColor = color;
}

uint32_t CrContext::GetAppearance() const {
    return m_appearance[m_chapterIndex][m_sex][m_profession];
}

uint32_t CrContext::GetAppearanceForSex(unsigned sex) const {
    ASSERT(sex <= 1);
    return m_appearance[m_chapterIndex][sex][m_profession];
}

unsigned CrContext::GetAppearanceValue(unsigned kind) const {
    return CharCliAppearanceDecode(kind, GetAppearance());
}

unsigned CrContext::GetSlotColor(unsigned slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return m_slotColors[slot];
}

// A slot is busy from the moment its dye is queued until the item answer clears its in-flight bit.
bool CrContext::IsSlotBusy(unsigned slot) const {
    ASSERT(slot < EQUIPMENT_SLOTS);
    return ((m_queuedMask | m_inFlightMask) >> slot & 1) != 0;
}

// Chapter 0 marks professions that belong to no single chapter; they pass whatever chapter is
// chosen.
bool CrContext::IsProfessionAllowed(unsigned profession) const {
    unsigned chapter = ConstCharGetProfessionChapter(profession);
    return !chapter || chapter == m_chosenChapter;
}

// The in-flight mask is not tested, because SendSlotColor sets its bit together with the pending
// flag.
bool CrContext::CanCreate() const {
    return m_nameValid && !m_netRequestPending && !m_queuedMask && m_queuedProfession == CR_NO_PROFESSION;
}

// The mode is stored before the broadcast, so pages reacting to the new step see it. If the
// chapter step is already current, the mode is still updated but no state broadcast follows.
void CrContext::Start(bool pvp) {
    if (pvp)
        m_flags |= CR_FLAG_PVP;
    else
        m_flags &= ~CR_FLAG_PVP;
    PrefSetFlag(PREF_FLAG_WEAPON_SET_2, pvp);
    if (m_step == CREATE_STATE_CHAPTER) return;
    m_step = CREATE_STATE_CHAPTER;
    Broadcast(CR_MSG_STATE_CHANGED);
}

void CrContext::StartRoleplay() {
    Start(false);
}

void CrContext::StartPvp() {
    Start(true);
}

void CrContext::SetState(unsigned step) {
    ASSERT_TEXT(step < CREATE_STATES, "state < CREATE_STATES");
    if (step == m_step) return;
    m_step = step;
    Broadcast(CR_MSG_STATE_CHANGED);
    // Covers entering the step; OnProfessionChanged covers a change made while the step is open.
    if (step == CREATE_STATE_PROFESSION) SetMusic(m_profession);
}

void CrContext::SetChapter(unsigned chapter) {
    ASSERT(chapter != CHAPTER_4);
    // The subtraction is unsigned, so chapter 0 wraps to a huge number and fails the same test as
    // chapter 4 and above.
    ASSERT(chapter - 1 < CREATION_CHAPTERS);
    m_chosenChapter = chapter;
    m_chapterIndex = chapter - 1;
    // Word() indexes by m_chapterIndex, so it must be taken after the assignment above or the old
    // chapter's word would be edited.
    uint32_t& word = Word();
    word = (word & ~KindMask(CHAR_APPEARANCE_RACE)) | CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, m_chapterIndex);
    // Only professions of chapter 1 or of the chosen one stay; core professions (chapter 0) fall back too.
    unsigned professionChapter = ConstCharGetProfessionChapter(m_profession);
    unsigned profession = professionChapter == 1 || professionChapter == chapter ? m_profession : PROFESSION_DEFAULT;
    // Unlike RequestProfession this does not wait for the interval. A request goes out even if the
    // profession stays the same, because the chapter is part of the command.
    if (m_created || m_netRequestPending)
        QueueProfession(profession);
    else
        SendProfession(profession);
    Broadcast(CR_MSG_CHAPTER_CHANGED, chapter);
}

// There is room for one profession, so a newer choice replaces the older. The timer restarts too:
// choices at 0 and 30 ms lead to one request, no earlier than 80 ms.
void CrContext::QueueProfession(unsigned profession) {
    bool before = CanCreate();
    m_queuedProfession = profession;
    m_lastProfessionTime = TimeGetMs();
    BroadcastCanCreate(before);
}

// The caller must have made sure that no request is pending, as BeginRequest asserts it. Clearing
// the queued profession keeps Tick from sending it again.
void CrContext::SendProfession(unsigned profession) {
    m_queuedProfession = CR_NO_PROFESSION;
    m_lastProfessionTime = TimeGetMs();
    BeginRequest();
    CharCliSendCommand96(IsPvp() ? 0 : m_chosenChapter, profession);
    // The dyes are previewed again after the profession command. They set no in-flight bits and
    // count as part of the one pending request.
    for (unsigned slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (SLOT_EQUIP[slot] != ITEM_EQUIP_SLOTS) ItemCliPreviewDye(SLOT_EQUIP[slot], m_slotColors[slot]);
}

void CrContext::RequestProfession(unsigned profession) {
    ASSERT(profession && profession < CHAR_PROFESSIONS);
    if (m_created || m_netRequestPending || TimeGetMs() - m_lastProfessionTime < CR_PROFESSION_MS)
        QueueProfession(profession);
    else
        SendProfession(profession);
}

// m_profession changes here and not when the request is made, so until the answer arrives the
// getters and Word() stay on the old profession's word.
void CrContext::OnProfessionChanged(unsigned profession) {
    if (!profession || profession >= CHAR_PROFESSIONS) {
        LogMsgA(LOG_TYPE_ERROR, "CrContext: the server's profession %u refused", profession);
        // A refused answer still ends the request; otherwise the pending flag would hold back
        // every later one.
        EndRequest();
        return;
    }
    m_profession = profession;
    Broadcast(CR_MSG_PROFESSION_CHANGED);
    Broadcast(CR_MSG_APPEARANCE_CHANGED, CHAR_APPEARANCE_PROFESSION);
    // Comes after the broadcasts, so a profession requested by a listener meanwhile is queued, not
    // sent.
    EndRequest();
    if (m_step == CREATE_STATE_PROFESSION) SetMusic(profession);
}

// Purely local, with no request. Each sex has its own word, so switching back brings the earlier
// look back.
void CrContext::SetSex(unsigned sex) {
    ASSERT(sex <= 1);
    if (sex == m_sex) return;
    m_sex = sex;
    TextSetGender(sex);
    Broadcast(CR_MSG_SEX_CHANGED);
}

void CrContext::SetAppearanceChoice(unsigned kind, int index) {
    // Profession, sex and race are refused because they select the word or follow the chapter;
    // they have their own setters.
    ASSERT_TEXT(kind < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    ASSERT_TEXT(kind != CHAR_APPEARANCE_PROFESSION, "property != CHAR_APPEARANCE_PROFESSION");
    ASSERT_TEXT(kind != CHAR_APPEARANCE_GENDER, "property != CHAR_APPEARANCE_SEX");
    ASSERT_TEXT(kind != CHAR_APPEARANCE_RACE, "property != CHAR_APPEARANCE_RACE");
    uint32_t& word = Word();
    unsigned race = CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, word);
    unsigned value = CrAppearanceIndexToValue(kind, index, race, m_sex, m_profession);
    uint32_t changed = (word & ~KindMask(kind)) | CharCliAppearanceEncode(kind, value);
    if (changed == word) return;
    word = changed;
    Broadcast(CR_MSG_APPEARANCE_CHANGED, kind);
}

void CrContext::SetNameValid(bool valid) {
    bool before = CanCreate();
    m_nameValid = valid;
    BroadcastCanCreate(before);
}

void CrContext::SetSlotColor(unsigned slot, unsigned color) {
    ASSERT(slot < EQUIPMENT_SLOTS);
    ASSERT(color < ITEM_COLORS);
    if (m_slotColors[slot] == color) return;
    m_slotColors[slot] = color;
    // The queue holds only slot bits, so the colour must be stored first. If it changes again
    // before Tick sends the slot, the latest one goes out.
    RequestSlotColor(slot);
}

void CrContext::RequestSlotColor(unsigned slot) {
    bool before = CanCreate();
    // A PvP character's empty slot shows no dye.
    if (IsPvp() && !m_slotItems[slot]) {
        // Also withdraws a dye queued earlier, so Tick does not send it and CanCreate is not held
        // back by it.
        m_queuedMask &= ~(1u << slot);
    } else if (m_created || m_netRequestPending || TimeGetMs() - m_lastDyeTime < CR_DYE_MS) {
        m_queuedMask |= 1u << slot;
        // Each queued change restarts the wait, so quick clicking through colours ends in one
        // request about 500 ms after the last click.
        m_lastDyeTime = TimeGetMs();
    } else {
        SendSlotColor(slot);
    }
    BroadcastCanCreate(before);
}

void CrContext::SendSlotColor(unsigned slot) {
    m_inFlightMask |= 1u << slot;
    m_lastDyeTime = TimeGetMs();
    BeginRequest();
    ItemCliPreviewDye(SLOT_EQUIP[slot], m_slotColors[slot]);
}

void CrContext::SetFlags(uint32_t mask) {
    // Broadcasts only if mask adds a bit: with flags 0x1, mask 0x3 is announced and mask 0x1 is
    // not.
    if ((m_flags | mask) == m_flags) return;
    m_flags |= mask;
    Broadcast(CR_MSG_FLAGS_CHANGED);
}

void CrContext::ClearFlags(uint32_t mask) {
    if (!(m_flags & mask)) return;
    m_flags &= ~mask;
    Broadcast(CR_MSG_FLAGS_CHANGED);
}

void CrContext::OnItemCreated(uint32_t itemId) {
    UiIconRelease(itemId);
    unsigned equipSlot = ItemCliValidate(itemId) ? ItemCliGetEquipSlot(itemId) : ITEM_EQUIP_SLOTS;
    unsigned slot = 0;
    // Slots without an equipment slot are skipped explicitly. An invalid item carries the same
    // marker value and would otherwise match slot 7.
    while (slot < EQUIPMENT_SLOTS && (SLOT_EQUIP[slot] == ITEM_EQUIP_SLOTS || SLOT_EQUIP[slot] != equipSlot))
        ++slot;
    if (slot < EQUIPMENT_SLOTS) {
        m_slotItems[slot] = itemId;
        m_inFlightMask &= ~(1u << slot);
        Broadcast(CR_MSG_SLOT_CHANGED, slot);
    } else {
        LogMsgA(LOG_TYPE_ERROR, "CrContext: item %u fits no slot", itemId);
    }
    EndRequest();
}

void CrContext::OnItemChanged(uint32_t itemId) {
    UiIconRelease(itemId);
    for (unsigned slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        if (m_slotItems[slot] != itemId) continue;
        // The slot counts as empty until OnItemCreated reports an item for it.
        m_slotItems[slot] = 0;
        m_inFlightMask &= ~(1u << slot);
        Broadcast(CR_MSG_SLOT_CHANGED, slot);
        break;
    }
    // Runs even when no slot held the item, so the answer still releases the pending flag.
    EndRequest();
}

// From here on Tick sends nothing and new profession or dye requests are only queued; no method of
// the class resets it.
void CrContext::SetCreated() {
    m_created = true;
}

void CrContext::Tick() {
    if (m_created || m_netRequestPending) return;
    unsigned now = TimeGetMs();
    if (m_queuedProfession != CR_NO_PROFESSION) {
        if (now - m_lastProfessionTime >= CR_PROFESSION_MS) SendProfession(m_queuedProfession);
        // A queued profession holds the dyes back even while its own interval runs. After
        // SendProfession a request is pending, and a dye sent in the same tick would trip the
        // assert in BeginRequest.
        return;
    }
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    if (m_queuedMask && now - m_lastDyeTime >= CR_DYE_MS) {
        // Takes the lowest queued slot, one per interval: mask 0x28 sends slot 3 now and slot 5 at
        // least 500 ms later. The mask is not zero here, so the search ends.
        unsigned slot = 0;
        while (!(m_queuedMask >> slot & 1))
            ++slot;
        m_queuedMask &= ~(1u << slot);
        SendSlotColor(slot);
    }
}

void CrContext::BeginRequest() {
    ASSERT(!m_netRequestPending);
    bool before = CanCreate();
    m_netRequestPending = true;
    BroadcastCanCreate(before);
}

void CrContext::EndRequest() {
    bool before = CanCreate();
    m_netRequestPending = false;
    BroadcastCanCreate(before);
}

// The caller must sample CanCreate before its change; equal results mean there is nothing to
// announce.
void CrContext::BroadcastCanCreate(bool before) {
    if (CanCreate() != before) Broadcast(CR_MSG_CAN_CREATE_CHANGED);
}
