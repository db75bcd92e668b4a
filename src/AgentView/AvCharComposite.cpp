#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

constexpr uint32_t CLASS_FLAG_ALTERNATE = 0x200;
constexpr uint32_t STATUS_WEAPON_OVERRIDE = 0x8000;
constexpr uint32_t STATUS_HELD_MASK = 0x7FFF0000; // bits 16 to 30
constexpr uint32_t MISSION_FLAG_TEAM_COLORS = 0x40000;
constexpr uint32_t FILE_MISSION_OBJECT = 0x01003B51;
constexpr uint32_t SEQ_PORTRAIT = 0x8985FC38;
constexpr unsigned MODEL_EFFECT_HIT_FLASH = 8;
constexpr unsigned MODEL_EFFECT_TINT = 10;
constexpr unsigned ITEM_MOD_SOUND_KIND = 0x24B;
constexpr unsigned ITEM_MOD_WEAPON_SET = 0x256;

// A zero model shows the real item in that hand, and a zero set leaves the animation set alone.
struct HeldOverride {
    uint32_t mainModel;
    uint32_t offModel;
    uint32_t offLink;
    uint8_t set;
};
// Indexed by the kind from the status bits; row 0 also serves kinds of 6 and above.
const HeldOverride kHeld[6] = {
    {0, 0, 0, 0},          {0x0105A8CF, 0, 0, 11},         {0x0105A8CE, 0x0105A8CB, 10, 1},
    {0x01003937, 0, 0, 1}, {0x01003937, 0x01026DB9, 8, 9}, {0x01003937, 0, 0, 2},
};

struct WeaponOverride {
    uint8_t type;
    uint8_t link;
    uint32_t model;
};
// Searched by item type. The links must lie within 7 to 10, the range that is detached before a
// new object goes on.
const WeaponOverride kWeaponOverrides[] = {
    {2, 9, 0x01025B14},  {5, 8, 0x01025B17},  {15, 8, 0x01025B1A}, {22, 9, 0x01025B1D}, {26, 9, 0x01025B20},
    {27, 9, 0x01025B23}, {32, 7, 0x010285B0}, {35, 8, 0x01041286}, {36, 9, 0x01041287},
};

// Geometry flag -> sound material bit of an equipment slot.
const uint32_t kSoundFlags[][2] = {
    {0x1, 0x1},   {0x8, 0x40},    {0x10, 0x20},   {0x80, 0x80},    {0x400, 0x4},
    {0x800, 0x2}, {0x100, 0x100}, {0x2000, 0x10}, {0x4000, 0x200},
};

// An empty slot and an item the item client does not know both count as no weapon.
uint8_t ItemType(uint32_t item) {
    return item && ItemCliValidate(item) ? ItemCliGetData(item)->type : CHAR_ITEM_TYPE_NONE;
}

// The composite data gives the scale: one outside the range the model takes is held at its edge.
float CheckedScale(AgentId agent, float scale) {
    if (scale > CHAR_SCALE_MIN && scale < CHAR_SCALE_MAX) return scale;
    LogMsgA(LOG_TYPE_ERROR, "Agent %u: composite scale %g out of range", agent, (double)scale);
    // Without this test fmax would ignore the NaN and give the smallest scale instead of a neutral
    // one.
    if (std::isnan(scale)) return 1;
    return std::fmin(std::fmax(scale, CHAR_SCALE_MIN), CHAR_SCALE_MAX);
}

} // namespace

// Gives the animation set and the attack sound for a pair of item types; a main type without a
// case gives 0 and 0.
CharWeaponChoice CharWeaponChoose(unsigned mainType, unsigned offType, uint32_t weaponSet, uint32_t soundKind) {
    CharWeaponChoice choice = {0, 0};
    switch (mainType) {
    case 2: choice = {2, 2}; break;
    case 5: choice = {4, 1}; break;
    case 6: choice = {(uint8_t)(weaponSet ? 3 : 6), 0}; break;
    case 15: choice = {3, 3}; break;
    case 22: choice = {7, (uint8_t)soundKind}; break;
    case 26: choice = {8, (uint8_t)soundKind}; break;
    case 27: choice = {2, 7}; break;
    case 28:
    case 42: choice = {5, 0}; break;
    case 32: choice = {9, 4}; break;
    case 35: choice = {10, 5}; break;
    case 36: choice = {11, 6}; break;
    default: break;
    }
    // This off-hand type replaces the set but keeps the sound: main type 2 changes from {2, 2} to
    // {1, 2}.
    if (offType == 24 && mainType != 22 && mainType != 36) choice.set = 1;
    return choice;
}

// Replaces the base composite and its animation data. A model value from the client takes
// precedence over the class's model data; a monster composite is made only for a non-player
// without such a value.
void CCharView::CreateComposite() {
    DetachLinkObjectsExcept(true, 11);
    const bool local = m_charFlags & CHAR_VIEW_LOCAL;
    // A detail of 2 means undecided. It is settled once, to 0 for the local character or a game
    // map and to 1 otherwise.
    if (m_compositeDetail == 2) m_compositeDetail = local || AvMapGetKind() == MISSION_MAP_GAME ? 0 : 1;
    if (m_animData) AnimDataRelease(m_animData);
    m_animData = nullptr;
    HandleCloseSafe(m_composite);
    const unsigned mode = local ? 2 : 0;
    const uint32_t value = CharAgentModelValue(m_agent);
    const AvCharClassInfo info = ClassInfo();
    HModel model = nullptr;
    float scale = 1;
    if (!value && !IsPlayer()) {
        m_composite = CompositeCreateMonsterAgent(m_agent, m_charClass, m_position, &model, &scale);
    } else {
        m_composite = CompositeCreatePlayer(mode, (unsigned)m_compositeDetail, value ? value : info.modelData,
                                            m_position, &model, &scale);
    }
    for (unsigned i = 0; value && i < 5; ++i) {
        const uint32_t part = CharAgentModelPart(m_agent, i);
        if (!part) continue;
        // Part 2 is first tried as a model file of its own. If that does not load, it is treated
        // like the others, as an item.
        if (i == 2 && model) {
            char16_t name[FILE_ID_PATH_CHARS];
            FileIdToPath(part, name);
            HModel partModel = ModelCreate(name, {0, 0, 0}, 0, nullptr);
            const bool loaded = ModelIsLoaded(partModel);
            if (loaded) ModelLink(model, ModelGetDefaultLinkPoint(partModel), partModel, 0);
            HandleClose(partModel);
            if (loaded) continue;
        }
        // The upper half of a part is its dye and the lower half its item, so 0x00050123 is item
        // 0x123 with dye 5. A dye of zero becomes 43.
        const uint32_t dye = part >> 16;
        CompositeSetItem(m_composite, part & 0xFFFF, CharAgentModelPartExtra(m_agent, i), dye ? dye : 43);
    }
    // Under a class override the new model is not shown yet; ClearClassOverride fetches it from
    // the composite later.
    if (!m_compositeOverride && model) SetModel(model);
    // Has to come before the handle to the model is closed.
    m_animData = AnimDataGet(model, info.classFlags & CLASS_FLAG_ALTERNATE);
    HandleCloseSafe(model);
    const uint32_t region = AvMapGetMissionRegion();
    if (IsPlayer() && (region == 3 || region == 19)) AttachLinkObjectId(2, 0, FILE_MISSION_OBJECT, 1, 3);
    if (local) CompositeSetCurrent(m_composite);
    SetScale(CheckedScale(m_agent, scale), false);
}

// The slot items live in the composite that CreateComposite closes, so they are read out first and
// put back afterwards. Without a composite the slots are all set to empty.
void CCharView::RebuildComposite() {
    uint32_t items[COMPOSITE_SLOTS] = {};
    for (unsigned slot = 0; m_composite && slot < COMPOSITE_SLOTS; ++slot)
        items[slot] = CompositeGetSlotItem(m_composite, slot);
    CreateComposite();
    for (unsigned slot = 0; slot < COMPOSITE_SLOTS; ++slot)
        SetSlotItem(slot, items[slot]);
    RefreshTeamColor();
    const AnimChoice choice = AnimDataChooseSequence(ActiveAnimData(), m_animSet, 6);
    StartAnimation(6, choice.sequence, choice.found ? choice.index : -1, HUGE_VALF);
}

// Shows the character as another class while m_composite stays untouched underneath.
void CCharView::SetClassOverride(uint32_t charClass) {
    m_charClassOverride = charClass;
    DetachLinkObjectsExcept(true, 11);
    if (m_animDataOverride) AnimDataRelease(m_animDataOverride);
    m_animDataOverride = nullptr;
    HandleCloseSafe(m_compositeOverride);
    m_charFlags &= ~CHAR_VIEW_HIT_FLASH;
    // Must happen before SetModel, while m_model is still the model that carries the effect.
    if (m_model) ModelRemoveEffect(m_model, MODEL_EFFECT_HIT_FLASH);
    HModel model = nullptr;
    float scale = 1;
    m_compositeOverride = CompositeCreateMonsterAgent(m_agent, charClass, m_position, &model, &scale);
    if (model) SetModel(model);
    m_animDataOverride = AnimDataGet(model, ClassInfo().classFlags & CLASS_FLAG_ALTERNATE);
    HandleCloseSafe(model);
    SetScale(CheckedScale(m_agent, scale), false);
    // The new composite starts without the held items, so both hands are filled from the recorded
    // ones.
    if (m_weaponItem) CompositeSetSlotItem(m_compositeOverride, 0, m_weaponItem, 0);
    if (m_offhandItem) CompositeSetSlotItem(m_compositeOverride, 1, m_offhandItem, 0);
    // Code 15 plays as a transition if the new class has a sequence for it; otherwise the
    // character goes straight to an idle.
    const AnimChoice change = AnimDataChooseSequence(m_animDataOverride, m_animSet, 15);
    if (change.found)
        StartAnimation(15, change.sequence, change.index, HUGE_VALF);
    else
        PlayAnimation(ChooseStanceIdle());
    // The attached objects were detached at the start, so the status bits are applied again to the
    // new model.
    ApplyHeldOverride();
    ApplyWeaponOverride();
}

void CCharView::ClearClassOverride() {
    DetachLinkObjectsExcept(true, 11);
    if (m_animDataOverride) AnimDataRelease(m_animDataOverride);
    m_animDataOverride = nullptr;
    HandleCloseSafe(m_compositeOverride);
    // Must be null before the items are applied below, as SetSlotItem writes to this composite
    // whenever it is set.
    m_compositeOverride = nullptr;
    if (!m_composite) FATAL("m_composite");
    if (HModel model = CompositeGetModel(m_composite)) {
        SetModel(model);
        const uint32_t region = AvMapGetMissionRegion();
        if (IsPlayer() && (region == 3 || region == 19)) AttachLinkObjectId(2, 0, FILE_MISSION_OBJECT, 1, 3);
        SetScale(ModelGetScale(model), false);
        HandleClose(model);
    }
    m_charClassOverride = 0;
    PlayAnimation(ChooseStanceIdle());
    ApplyHeldOverride();
    ApplyWeaponOverride();
}

// Hands both handles to the caller. A player in their own form gets a new composite with the slot
// items copied over; anyone else gets a monster composite of the class now shown. The copy stands
// at the origin and the view itself is not changed.
void CCharView::CreateModelCopy(HModel* model, HComposite* composite) {
    float scale;
    if (IsPlayer() && !m_compositeOverride) {
        *composite = CompositeCreatePlayer(0, 0, ClassInfo().modelData, {0, 0, 0}, model, &scale);
        for (unsigned slot = 0; m_composite && slot < COMPOSITE_SLOTS; ++slot)
            CompositeSetSlotItem(*composite, slot, CompositeGetSlotItem(m_composite, slot), 0);
    } else {
        *composite = CompositeCreateMonsterAgent(m_agent, m_compositeOverride ? m_charClassOverride : m_charClass,
                                                 {0, 0, 0}, model, &scale);
    }
    if (*model) ModelSetSequence(*model, SEQ_PORTRAIT, 0);
}

// Recomputes everything that depends on the held items. It changes no visible item, which is why
// callers set the slots or apply the overrides themselves.
void CCharView::SetWeapons(uint32_t mainItem, uint32_t offItem) {
    m_offhandType = ItemType(offItem);
    m_offhandItem = (uint16_t)offItem;
    m_weaponType = ItemType(mainItem);
    m_weaponItem = (uint16_t)mainItem;
    const bool hasMain = m_weaponType != CHAR_ITEM_TYPE_NONE;
    const uint32_t weaponSet = hasMain ? ItemCliGetModifierValue(mainItem, ITEM_MOD_WEAPON_SET, 0) : 0;
    const uint32_t soundKind = hasMain ? ItemCliGetModifierValue(mainItem, ITEM_MOD_SOUND_KIND, 14) : 14;
    const CharWeaponChoice choice =
        CharWeaponChoose(m_weaponType, m_offhandType, weaponSet, AvSoundWeaponKind(soundKind));
    const uint8_t oldSet = m_animSet;
    m_animSet = choice.set;
    m_attackSound = choice.sound;
    // Only an idle restarts at once in the new set; other animations finish in the old one.
    if (m_animSet != oldSet) PlayIdleInSet();
}

// Item 0 empties the slot, while an unknown item is logged and changes nothing. For the hands the
// weapon state is updated first, because the overrides read it to decide what to show.
void CCharView::EquipItem(unsigned slot, uint32_t item) {
    if (item && !ItemCliValidate(item)) {
        AvLogf(LOG_TYPE_ERROR, "(AgentId=%d) equipped unreported item #%d", (int)m_agent, (int)item);
        return;
    }
    if (slot <= 1) {
        if (slot == 0)
            SetWeapons(item, m_offhandItem);
        else
            SetWeapons(m_weaponItem, item);
        if (m_dataVisible.status & STATUS_HELD_MASK) {
            ApplyHeldOverride();
            return;
        }
        // The weapon override concerns the main hand only, so an off-hand item goes on to the
        // plain path.
        if (slot == 0 && (m_dataVisible.status & STATUS_WEAPON_OVERRIDE)) {
            ApplyWeaponOverride();
            return;
        }
    }
    SetSlotItem(slot, item);
}

void CCharView::HideWeapon(unsigned hand) {
    if (hand <= 1) {
        if (hand == 0 && m_weaponType != CHAR_ITEM_TYPE_NONE) SetWeapons(0, m_offhandItem);
        if (hand == 1 && m_offhandType != CHAR_ITEM_TYPE_NONE) SetWeapons(m_weaponItem, 0);
        if (m_dataVisible.status & STATUS_HELD_MASK) {
            ApplyHeldOverride();
            // With both hands empty ApplyHeldOverride returns early for kinds other than 5 and
            // leaves the slot filled, so it is emptied here.
            if (hand == 0 && !m_weaponItem) SetSlotItem(0, 0);
            if (hand == 1 && !m_offhandItem) SetSlotItem(1, 0);
            return;
        }
        if (hand == 0 && (m_dataVisible.status & STATUS_WEAPON_OVERRIDE)) {
            ApplyWeaponOverride();
            if (!m_weaponItem) SetSlotItem(0, 0);
            return;
        }
    }
    SetSlotItem(hand, 0);
}

// Hand items go to both composites, so that they are right whichever model is shown. Other slots
// exist only on the base composite, and slots out of range are ignored.
void CCharView::SetSlotItem(unsigned slot, uint32_t item) {
    if (slot >= COMPOSITE_SLOTS) return;
    if (m_composite) CompositeSetSlotItem(m_composite, slot, item, 0);
    if (slot <= 1 && m_compositeOverride) CompositeSetSlotItem(m_compositeOverride, slot, item, 0);
}

// Detaches the old objects first, so a repeated call does not stack them, then shows either the
// real items or those of the chosen row.
void CCharView::ApplyHeldOverride() {
    for (uint32_t type = 7; type <= 10; ++type)
        DetachLinkObject(type, 0);
    const uint32_t status = m_dataVisible.status;
    // A status of 0x02010000 gives kind 1 and variant 2. With weapon type 2, row 1 supplies the
    // main model, while the variant supplies the off-hand model and set 9.
    const uint32_t kind = status >> 16 & 0xFF, variant = status >> 24 & 0x7F;
    if (!m_weaponItem && !m_offhandItem && kind != 5) return;
    if (m_weaponType == 6 || !(status & STATUS_HELD_MASK)) {
        SetSlotItem(0, m_weaponItem);
        SetSlotItem(1, m_offhandItem);
        // Works the animation set out again from the real items, which undoes a set forced by an
        // earlier row.
        SetWeapons(m_weaponItem, m_offhandItem);
        return;
    }
    if (kind == 3 && m_weaponType != 2 && m_weaponType != 27) return;
    // A copy, because the variants below change the row and the table must stay as it is.
    HeldOverride row = kind < 6 ? kHeld[kind] : kHeld[0];
    if (variant == 1) row.offModel = 0x0102B20C, row.offLink = 8;
    if (variant == 2 && m_weaponType == 2) row.offModel = 0x0103892C, row.offLink = 8, row.set = 9;
    // The real item is taken out of the slot before the object is attached, or both would show in
    // the same hand.
    if (row.mainModel) {
        SetSlotItem(0, 0);
        AttachLinkObjectId(9, 0, row.mainModel, 1, 3);
    } else {
        SetSlotItem(0, m_weaponItem);
    }
    if (row.offModel) {
        SetSlotItem(1, 0);
        AttachLinkObjectId(row.offLink, 0, row.offModel, 1, 3);
    } else {
        SetSlotItem(1, m_offhandItem);
    }
    if (!row.set) return;
    // Written past SetWeapons, so it holds until the next SetWeapons call works the set out from
    // the items.
    m_animSet = row.set;
    PlayIdleInSet();
}

void CCharView::ApplyWeaponOverride() {
    const uint32_t status = m_dataVisible.status;
    // Must stay ahead of the detach loop, which would otherwise remove the objects that
    // ApplyHeldOverride attached.
    if (status & STATUS_HELD_MASK) return;
    for (uint32_t type = 7; type <= 10; ++type)
        DetachLinkObject(type, 0);
    if (!m_weaponItem) return;
    if (m_weaponType == 6 || !(status & STATUS_WEAPON_OVERRIDE)) {
        SetSlotItem(0, m_weaponItem);
        return;
    }
    // At most one row matches, and a type without a row leaves slot 0 as it is.
    for (const WeaponOverride& row : kWeaponOverrides) {
        if (row.type != m_weaponType) continue;
        SetSlotItem(0, 0);
        AttachLinkObjectId(row.link, 0, row.model, 1, 3);
        return;
    }
}

// Splits the colour into red, green and blue from 0 to 1, so 0xFF8000 gives 1, about 0.502 and 0.
// The top byte is ignored in favour of alpha.
static void SetTint(HModel model, uint32_t rgb, float alpha) {
    const float color[4] = {(float)(rgb >> 16 & 0xFF) / 255, (float)(rgb >> 8 & 0xFF) / 255, (float)(rgb & 0xFF) / 255,
                            alpha};
    ModelSetParameter(model, 0, color);
}

// A player's colour goes into the composite, through the guild cape if there is one; others get a
// tint effect on the model. Either way a colour is used only when the mission flag allows it.
void CCharView::RefreshTeamColor() {
    if (!(m_flags & AV_FLAG_MODEL_READY) || !m_charData) return;
    const uint32_t f = AvMapGetMissionFlags();
    uint32_t t = m_charData->teamColor;
    if ((m_charFlags & CHAR_VIEW_NO_TEAM_COLOR) && (!(f & MISSION_FLAG_TEAM_COLORS) || !t)) t = 0;
    if (IsPlayer()) {
        if (!m_composite) return;
        CompositeInvalidate(m_composite);
        const uint32_t c = f & MISSION_FLAG_TEAM_COLORS ? t : 0;
        const GuildCape* cape = m_charData->guild ? GuildCliGetCape(m_charData->guild) : nullptr;
        if (cape)
            CompositeSetCape(m_composite, cape, c);
        else if (c)
            CompositeSetTeamColor(m_composite, c);
    } else if (m_model) {
        if (t && (f & MISSION_FLAG_TEAM_COLORS)) {
            // The flag keeps a repeated refresh from adding the effect twice; only the colour is
            // written again.
            if (!(m_charFlags & CHAR_VIEW_TINTED)) {
                ModelAddEffect(m_model, MODEL_EFFECT_TINT);
                m_charFlags |= CHAR_VIEW_TINTED;
            }
            const uint32_t argb = ConstColorGetTeamColor(t);
            SetTint(m_model, argb, (float)(argb >> 24) / 255);
        } else if ((m_charFlags & CHAR_VIEW_TINTED) && !(m_charFlags & CHAR_VIEW_GLOW)) {
            ModelRemoveEffect(m_model, MODEL_EFFECT_TINT);
            m_charFlags &= ~CHAR_VIEW_TINTED;
        }
    }
    if (HasMarker(m_flags).shown) OnFlagsChanged(m_flags, m_flags, true);
}

void CCharView::SetGlow(unsigned glow) {
    // Set even without a model or record, so RefreshTeamColor leaves the tint in place from now
    // on.
    m_charFlags |= CHAR_VIEW_TINTED | CHAR_VIEW_GLOW;
    const ConstGlow* record = ConstGlowGetData(glow);
    if (!m_model || !record) return;
    ModelAddEffect(m_model, MODEL_EFFECT_TINT);
    SetTint(m_model, record->color, 1);
}

// Players are looked up slot by slot; for others the whole model answers, whatever the slot.
// Geometry 0x9 matches the first two pairs and gives 0x41.
uint32_t CCharView::GetSlotSoundFlags(unsigned slot) const {
    uint32_t geometry = 0;
    if (IsPlayer() && m_composite)
        geometry = CompositeGetSlotClassFlags(m_composite, slot);
    else if (!IsPlayer() && m_model)
        geometry = ModelGetGeometryFlags(m_model);
    uint32_t flags = 0;
    for (const auto& pair : kSoundFlags) {
        if (geometry & pair[0]) flags |= pair[1];
    }
    // No pair yields 0x8, so this value marks a slot for which nothing matched.
    return flags ? flags : 0x8;
}

} // namespace IAgentView
