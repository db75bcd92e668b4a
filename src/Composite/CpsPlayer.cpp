/*
 * Builds a player's figure from an appearance number and the items worn. The constructor looks for
 * a race, sex and profession with content and fills m_componentBase; SetItem fills
 * m_componentItem, and SetPartVisibility decides which of either may show. Changes only set bits
 * in m_geometryChanged, m_texturesChanged and m_waiting, one per component, and queue an update.
 * Update then rebuilds the geometry list, blits the marked textures and reports whether textures
 * are still waiting. CreateItemModel works apart from this and makes a model of a single item.
 */
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Char/CharData.h"
#include "Composite/CompositeLocal.h"
#include "Const/ConstChar.h"
#include "Const/ConstColor.h"
#include "Const/ConstStore.h"

using namespace ICps;

namespace {
// The field numbers CharDataAppearanceDecode takes, also used as bit positions in SetAppearance's
// change mask.
enum : unsigned {
    APPEARANCE_FACE = 0,
    APPEARANCE_HAIR_COLOR = 1,
    APPEARANCE_HAIR_STYLE = 2,
    APPEARANCE_PROFESSION = 3,
    APPEARANCE_RACE = 4,
    APPEARANCE_HEIGHT = 5, // a signed 4-bit field, -8 to 7
    APPEARANCE_SEX = 6,
    APPEARANCE_SKIN_COLOR = 7,
    APPEARANCE_FIELDS = 8,
};
constexpr unsigned RACES = 3;
constexpr unsigned LIST_SKELETON = 1, LIST_EMBLEM = 9;
constexpr unsigned BASE_LISTS[4] = {3, 5, 6, 4}; // of components 3 to 6
// Offsets into a record's files: sex 0 starts at 0, sex 1 at 5, and a single file for the item on
// its own follows at 10.
constexpr unsigned FILE_SEX_1 = 5, FILE_STANDALONE = 10;
constexpr uint32_t COSTUME_HIDES_HEAD = 2801; // slot 7: face, component 1 and hair
constexpr uint32_t s_hatsHidingFace[] = {2784, 2795, 2804, 3548, 3668};
constexpr unsigned COSTUME_SET_HIDES_HEAD = 15;
constexpr unsigned s_hatSetsHidingFace[] = {10, 12, 13, 16, 17};
constexpr uint32_t HEAD_PARTS = 0x7, FACE = 0x1;
constexpr float s_scaleBase[] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
constexpr float HEIGHT_SPREAD = 0.08f; // either side of the profession's base
constexpr float SEX_1_LOWER = 0.06f;
constexpr uint32_t MODEL_CREATE_BASE = 0x100, MODEL_CREATE_HIGH_DETAIL = 0x10;
constexpr uint8_t NO_CLASS_INDEX = 255;

// Professions 1 to 10 have appearance choices; 0 (none) takes the numbers as they stand.
bool HasChoices(unsigned profession) {
    return profession >= 1 && profession <= 10;
}

unsigned Field(uint32_t appearance, unsigned field) {
    return CharDataAppearanceDecode(field, appearance);
}

bool HatHidesFace(uint32_t fileId) {
    for (uint32_t id : s_hatsHidingFace)
        if (id == fileId) return true;
    return false;
}

uint32_t SexGeometry(const CpsDataItem* record, unsigned sex) {
    return record ? record->file[sex == 1 ? FILE_SEX_1 : 0] : 0;
}

// The first record of a list, or null.
const CpsDataItem* FirstOf(unsigned type, unsigned row, unsigned profession) {
    unsigned count;
    const uint16_t* ids = CpsDataGetList(type, row, profession, &count);
    return count ? Record(ids[0]) : nullptr;
}

// Names the first thing lacking, or returns null when the combination can be built. Bit 0 of
// detail picks skeleton list 1 or 2.
const char* MissingAsset(unsigned detail, unsigned race, unsigned sex, unsigned profession) {
    unsigned count;
    if (!SexGeometry(FirstOf(LIST_SKELETON + (detail & 1), race, profession), sex)) return "Missing skeleton";
    if (!CpsDataGetList(sex ? 10 : 11, race, profession, &count)) return "Missing face";
    if (!CpsDataGetList(sex ? 12 : 13, race, profession, &count)) return "Missing hair";
    if (!ConstColorSkinGetInfo(race, sex, profession, &count) || !count) return "Missing skin color";
    if (!ConstColorHairGetInfo(race, sex, profession, &count) || !count) return "Missing hair color";
    for (unsigned type : BASE_LISTS) {
        const CpsDataItem* first = FirstOf(type, race, profession);
        if (!first) return "Missing base composite";
        if (!SexGeometry(first, sex)) return "Missing base geometry";
    }
    return nullptr;
}

// The constructor sets report only for the combination first asked for, so the rest of the search
// adds no lines of this kind to the log.
bool CheckAssets(unsigned detail, unsigned race, unsigned sex, unsigned profession, bool report) {
    const char* missing = MissingAsset(detail, race, sex, profession);
    if (missing && report)
        LogMsgA(LOG_TYPE_PERF, "Composite: %s [race %u, sex %u, profession %u]", missing, race, sex, profession);
    return !missing;
}

// An entry of a list of the row, the composite's race when the row has none; 0 (logged) without one.
unsigned ListEntry(unsigned type, unsigned row, unsigned profession, unsigned index) {
    unsigned count;
    const uint16_t* ids = CpsDataGetList(type, row, profession, &count);
    if (!count) {
        LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Composite: list %u of row %u, profession %u is empty", type,
                    row, profession);
        return 0;
    }
    // The index wraps, so 7 in a list of 5 takes entry 2 rather than failing.
    return ids[index % count];
}

// The face number runs through the three rows one after another. With 6, 4 and 3 faces in them,
// number 8 is entry 2 of row 1; number 13 is past them all, keeps the character's own race as row
// and wraps in ListEntry.
unsigned SelectFace(uint32_t appearance, unsigned race, unsigned sex, unsigned profession) {
    unsigned v = Field(appearance, APPEARANCE_FACE);
    unsigned row = race;
    if (HasChoices(profession)) {
        unsigned c0 = ConstCharGetAppearanceRange(0, 0, profession, sex);
        unsigned c1 = ConstCharGetAppearanceRange(0, 1, profession, sex);
        unsigned c2 = ConstCharGetAppearanceRange(0, 2, profession, sex);
        if (v < c0)
            row = 0;
        else if (v < c0 + c1)
            row = 1, v -= c0;
        else if (v < c0 + c1 + c2)
            row = 2, v -= c0 + c1;
    }
    return ListEntry(sex ? 10 : 11, row, profession, v);
}

unsigned SelectHair(uint32_t appearance, unsigned race, unsigned sex, unsigned profession) {
    unsigned index = Field(appearance, APPEARANCE_HAIR_STYLE), row = race;
    // The split replaces both index and row, so hair may come from another row than the
    // character's race.
    if (HasChoices(profession)) ConstCharSplitHairstyle(index, profession, &index, &row, sex);
    return ListEntry(sex ? 12 : 13, row, profession, index);
}

ConstColorPacked SelectColor(bool hair, uint32_t appearance, unsigned race, unsigned sex, unsigned profession) {
    unsigned index = Field(appearance, hair ? APPEARANCE_HAIR_COLOR : APPEARANCE_SKIN_COLOR), row = race, count = 0;
    const ConstColorPacked* colors;
    if (hair) {
        if (HasChoices(profession)) ConstCharSplitHairColor(index, profession, &index, &row);
        colors = ConstColorHairGetInfo(row, sex, profession, &count);
    } else {
        if (HasChoices(profession)) ConstCharSplitSkinColor(index, profession, &index, &row);
        colors = ConstColorSkinGetInfo(row, sex, profession, &count);
    }
    // The identity colour where the tables have none.
    if (!colors || !count) return {{128, 64, 0, 64, 128}};
    return colors[index % count];
}
} // namespace

// Maps the height evenly onto the profession's range. The xor and subtraction extend the sign of
// the 4-bit field: 15 becomes 7, then -1, while 7 becomes 15, then 7. For profession 1 and sex 0
// the range is 0.97 to 1.13, so a height of 0 gives 0.97 + 8 * 0.16 / 15, about 1.055.
float CompositeGetHeightScale(uint32_t appearance, unsigned sex, unsigned profession) {
    ASSERT(profession < arrsize(s_scaleBase));
    int height = (int)(Field(appearance, APPEARANCE_HEIGHT) ^ 8) - 8;
    float low = s_scaleBase[profession] - HEIGHT_SPREAD;
    float high = s_scaleBase[profession] + HEIGHT_SPREAD;
    if (sex == 1) {
        low -= SEX_1_LOWER;
        high -= SEX_1_LOWER;
    }
    return low + (float)(height + 8) * (high - low) / 15;
}

CICompositePlayer::CICompositePlayer(unsigned detail, unsigned resolution, uint32_t appearance, const Vec3& position,
                                     const HModel* lent)
    : CIComposite(lent ? *lent : nullptr), m_appearance(appearance), m_detail(detail), m_resolution(resolution) {
    ASSERT(resolution < RESOLUTIONS);
    // The remainders keep any appearance number inside the tables.
    const unsigned race = Field(appearance, APPEARANCE_RACE) % RACES, sex = Field(appearance, APPEARANCE_SEX) & 1;
    const unsigned profession = Field(appearance, APPEARANCE_PROFESSION) % CPS_PROFESSIONS;
    m_race = race, m_sex = sex, m_profession = profession;
    // Another race, then sex, then profession whose content is there stands in for a missing one.
    bool found = lent != nullptr; // a lent model needs no content
    // Counts like an odometer: race moves each time, sex when race is back at its start,
    // profession when both are. From race 2, sex 0 the next tries are race 0, race 1, then race 2
    // with sex 1. The bound lets each combination be tried once.
    for (unsigned tries = 0; tries < RACES * 2 * CPS_PROFESSIONS && !found; ++tries) {
        if (CheckAssets(detail, m_race, m_sex, m_profession, tries == 0)) {
            found = true;
            if (tries)
                LogMsgA(LOG_TYPE_PERF, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", m_race, m_sex,
                        m_profession);
            break;
        }
        m_race = (m_race + 1) % RACES;
        if (m_race != race) continue;
        m_sex = 1 - m_sex;
        if (m_sex != sex) continue;
        m_profession = (m_profession + 1) % CPS_PROFESSIONS;
    }
    // Without content the character is the skeleton's placeholder.
    if (!found) {
        LogMsgA(LOG_TYPE_ERROR, "Failed to find any composite assets");
        m_race = race, m_sex = sex, m_profession = profession;
    }
    // A lent model is used as it is, with its own skeleton and scale.
    if (!lent) {
        // Goes by the race, sex and profession the search settled on, not by the appearance
        // number.
        const uint32_t skeleton = SexGeometry(FirstOf(LIST_SKELETON + (detail & 1), m_race, m_profession), m_sex);
        m_model = CreateBaseModel(skeleton, resolution, position,
                                  detail & 2 ? MODEL_CREATE_BASE | MODEL_CREATE_HIGH_DETAIL : MODEL_CREATE_BASE);
        ModelSetScale(m_model, CompositeGetHeightScale(appearance, m_sex, m_profession));
    }
    BuildBase();
    QueueUpdate();
}

// Fills components 0 and 2 to 6; component 1 gets no base part. An id of 0 or one without a record
// leaves its component empty.
void CICompositePlayer::BuildBase() {
    const ConstColorPacked skin = SelectColor(false, m_appearance, m_race, m_sex, m_profession);
    const ConstColorPacked hair = SelectColor(true, m_appearance, m_race, m_sex, m_profession);
    unsigned ids[COMPOSITE_COMPONENTS] = {SelectFace(m_appearance, m_race, m_sex, m_profession), 0,
                                          SelectHair(m_appearance, m_race, m_sex, m_profession)};
    for (unsigned i = 0; i < 4; ++i) {
        const uint16_t* list;
        unsigned count;
        list = CpsDataGetList(BASE_LISTS[i], m_race, m_profession, &count);
        ids[3 + i] = count ? list[0] : 0;
    }
    for (unsigned c = 0; c < 7; ++c) {
        CCompositeComponent& part = m_componentBase[c];
        if (!ids[c] || !Record(ids[c])) continue;
        bool waiting;
        // Set has to come first, since it clears the tints. Skin colour goes to all parts but the
        // hair, and hair colour to the hair and the face, which carries both.
        part.Set(ids[c], m_sex, m_resolution, &waiting);
        if (waiting) m_waiting |= 1u << c;
        if (c != 1 && c != 2) part.SetTint0(skin);
        if (c == 0 || c == 2) part.SetTint1(hair);
    }
}

// A composite item has no linked model, so its flags are found by the position its geometry took
// in the list of the last Update; without such a position the result is 0.
uint32_t CICompositePlayer::GetItemClassFlags(unsigned slot) {
    const ItemCliData& data = m_slotItemData[slot];
    if (!data.modelFileId || !(data.flags & ITEM_FLAG_COMPOSITE)) return CIComposite::GetItemClassFlags(slot);
    unsigned component = ConstCompositeGetComponent(CompositeDataGetType(data.modelFileId) % COMPOSITE_COMPONENT_TYPES);
    if (component >= COMPOSITE_COMPONENTS || CompositeDataGetType(data.modelFileId) >= COMPOSITE_COMPONENT_TYPES) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
                data.modelFileId);
        return 0;
    }
    unsigned index = m_componentClassIndex[component];
    return index == NO_CLASS_INDEX ? 0 : m_classFlags[index];
}

// Works out head visibility afresh from slots 7 and 8. The costume hides everything a hat could,
// the face included, so it is checked first.
void CICompositePlayer::ShowCostumeParts() {
    if (m_slotItemData[7].modelFileId == COSTUME_HIDES_HEAD) {
        SetPartVisibility(0, HEAD_PARTS, 0, HEAD_PARTS);
        return;
    }
    SetPartVisibility(HEAD_PARTS, 0, HEAD_PARTS, 0);
    if (HatHidesFace(m_slotItemData[8].modelFileId)) SetPartVisibility(0, FACE, 0, FACE);
}

// Costumes and hats in slots 7 and 8 are not drawn from here; their pieces come in as overrides of
// slots 2 to 6, and these two slots only change what is visible.
void CICompositePlayer::ApplySlot(unsigned slot) {
    const ItemCliData& data = m_slotItemData[slot];
    if (slot < 7) {
        if (!data.modelFileId) FATAL("itemData.fileId");
        if (data.flags & ITEM_FLAG_COMPOSITE)
            SetItem(data.modelFileId, data.dye, data.flags, data.dyeTint);
        else
            CIComposite::ApplySlot(slot);
        return;
    }
    // Empties components 1 and 2, which a refresh of slot 4 can then fill again.
    if (slot == 8) {
        ReleaseItem(1);
        ReleaseItem(2);
    }
    ShowCostumeParts();
}

// Runs while the slot still holds the item going away, so its file id tells what it had hidden.
void CICompositePlayer::RemoveItem(unsigned slot) {
    const ItemCliData& data = m_slotItemData[slot];
    if (slot == 7) {
        // Showing the head also shows a face that a hat hides, so the hat's rule is applied again
        // after it.
        if (data.modelFileId == COSTUME_HIDES_HEAD) SetPartVisibility(HEAD_PARTS, 0, HEAD_PARTS, 0);
        if (HatHidesFace(m_slotItemData[8].modelFileId)) SetPartVisibility(0, FACE, 0, FACE);
        return;
    }
    if (slot == 8) {
        // The other way round: a costume still worn keeps the whole head hidden after the hat has
        // given the face back.
        if (HatHidesFace(data.modelFileId)) SetPartVisibility(FACE, 0, FACE, 0);
        if (m_slotItemData[7].modelFileId == COSTUME_HIDES_HEAD) SetPartVisibility(0, HEAD_PARTS, 0, HEAD_PARTS);
        return;
    }
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CIComposite::RemoveItem(slot);
        return;
    }
    unsigned type = CompositeDataGetType(data.modelFileId);
    unsigned component = type < COMPOSITE_COMPONENT_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_COMPONENTS;
    if (component >= COMPOSITE_COMPONENTS) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
                data.modelFileId);
        return;
    }
    ReleaseItem(component);
    // Hair and component 1 are drawn together.
    if (component == 1) ReleaseItem(2);
    if (component == 2) ReleaseItem(1);
}

// The base part may take the item's place, so geometry and textures are both marked.
void CICompositePlayer::ReleaseItem(unsigned component) {
    m_componentItem[component].Reset();
    m_geometryChanged |= 1u << component;
    m_texturesChanged |= 1u << component;
    QueueUpdate();
}

// The id is unchanged, so SetItem keeps the loaded files, handles the tint and has the component
// redrawn.
void CICompositePlayer::RedyeSlot(unsigned slot) {
    const ItemCliData& data = m_slotItemData[slot];
    if (data.modelFileId && (data.flags & ITEM_FLAG_COMPOSITE) && slot < 7)
        SetItem(data.modelFileId, data.dye, data.flags, data.dyeTint);
    else
        CIComposite::RedyeSlot(slot);
}

// The detail bit of value 4 asks for a loaded model; CIComposite::Update closes one that is not
// ready instead of linking it.
bool CICompositePlayer::IsLinkReady(HModel model) {
    return !(m_detail & 4) || ModelIsLoaded(model);
}

// Checks the record before touching anything: an item of another profession or with the DEV flag
// leaves the component as it was.
void CICompositePlayer::SetItem(unsigned id, uint32_t dye, uint32_t flags, unsigned tint) {
    const CpsDataItem* record = Record(id);
    if (!record) return;
    const unsigned profession = record->header >> CPS_PROFESSION_SHIFT & 0xf;
    if (profession != m_profession) {
        LogMsgA(LOG_TYPE_ERROR, "Composite item %u is not compatible with character profession %u", id, m_profession);
        return;
    }
    if (record->header & CPS_FLAG_DEV) {
        LogMsgA(LOG_TYPE_ERROR,
                "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build", id);
        return;
    }
    const unsigned type = record->header >> CPS_TYPE_SHIFT;
    const unsigned component =
        type < COMPOSITE_COMPONENT_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_COMPONENTS;
    if (component >= COMPOSITE_COMPONENTS) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return;
    }
    CCompositeComponent& item = m_componentItem[component];
    // Files are loaded only for a new id. Set drops the tints, so the dye comes after it.
    if (item.m_id != id) {
        bool waiting;
        item.Set(id, m_sex, m_resolution, &waiting);
        if (waiting) m_waiting |= 1u << component;
        m_geometryChanged |= 1u << component;
    }
    if (!ConstItemColorIsDefault(dye, flags)) {
        float values[5];
        ConstItemColorGetTint(dye, flags, tint, values);
        item.SetTintDye(values);
    }
    // The costume tables count professions from 0. A piece that belongs to one of these sets hides
    // head parts itself, whatever slots 7 and 8 hold.
    if (m_profession >= 1 && m_profession <= 10) {
        if (ConstCostumeFindBody(id, m_profession - 1) == COSTUME_SET_HIDES_HEAD)
            SetPartVisibility(0, HEAD_PARTS, 0, HEAD_PARTS);
        const unsigned hat = ConstCostumeFindHat(id, m_profession - 1);
        for (unsigned hiding : s_hatSetsHidingFace)
            if (hat == hiding) SetPartVisibility(0, FACE, 0, FACE);
    }
    // Marked for an unchanged id too, as the dye may be new.
    m_texturesChanged |= 1u << component;
    QueueUpdate();
}

// Bit c stands for component c. Clearing comes before setting, so a bit in both masks ends up set.
// With 0xffff shown and 0x7 cleared, 0xfff8 stays and the changed bits are 0x7, so only components
// 0 to 2 are marked.
void CICompositePlayer::SetPartVisibility(uint32_t setBase, uint32_t clearBase, uint32_t setItem, uint32_t clearItem) {
    const uint16_t base = (uint16_t)((m_baseVisible & ~clearBase) | setBase);
    const uint16_t item = (uint16_t)((m_itemVisible & ~clearItem) | setItem);
    const uint16_t changed = (uint16_t)((base ^ m_baseVisible) | (item ^ m_itemVisible));
    m_baseVisible = base;
    m_itemVisible = item;
    m_geometryChanged |= changed;
    m_texturesChanged |= changed;
    QueueUpdate();
}

// Changes the figure in place where it can. Another profession, race or sex returns false with
// nothing written but *scale, which then holds the present scale; these would need a different
// skeleton and parts.
bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    if (!m_model) FATAL("m_model");
    if (scale) *scale = ModelGetScale(m_model);
    unsigned changed = 0;
    for (unsigned field = 0; field < APPEARANCE_FIELDS; ++field)
        if (Field(appearance, field) != Field(m_appearance, field)) changed |= 1u << field;
    if (!changed) return true;
    if (changed & (1u << APPEARANCE_PROFESSION | 1u << APPEARANCE_RACE | 1u << APPEARANCE_SEX)) return false;
    const float height = CompositeGetHeightScale(appearance, m_sex, m_profession);
    if (changed & 1u << APPEARANCE_HEIGHT) ModelSetScale(m_model, height);
    if (scale) *scale = height;
    const ConstColorPacked skin = SelectColor(false, appearance, m_race, m_sex, m_profession);
    const ConstColorPacked hair = SelectColor(true, appearance, m_race, m_sex, m_profession);
    // The same components that BuildBase gives the skin tint. All textures are redrawn, items
    // included, because an item's blit lies over its base part.
    if (changed & 1u << APPEARANCE_SKIN_COLOR) {
        for (unsigned c : {0u, 3u, 4u, 5u, 6u})
            m_componentBase[c].SetTint0(skin);
        m_texturesChanged = 0xffff;
    }
    // The face carries both colours, so a new hair or skin colour reloads it too. Set clears the
    // tints, hence both are given again. Without a face entry the old face stays.
    if (changed & (1u << APPEARANCE_FACE | 1u << APPEARANCE_HAIR_COLOR | 1u << APPEARANCE_SKIN_COLOR)) {
        bool waiting = false;
        if (unsigned face = SelectFace(appearance, m_race, m_sex, m_profession)) {
            m_componentBase[0].Set(face, m_sex, m_resolution, &waiting);
            m_componentBase[0].SetTint1(hair);
            m_componentBase[0].SetTint0(skin);
        }
        if (waiting) m_waiting |= 1;
        m_texturesChanged |= 1;
        if (changed & 1u << APPEARANCE_FACE) m_geometryChanged |= 1;
    }
    if (changed & (1u << APPEARANCE_HAIR_COLOR | 1u << APPEARANCE_HAIR_STYLE)) {
        bool waiting = false;
        if (unsigned style = SelectHair(appearance, m_race, m_sex, m_profession)) {
            m_componentBase[2].Set(style, m_sex, m_resolution, &waiting);
            m_componentBase[2].SetTint1(hair);
        }
        if (waiting) m_waiting |= 4;
        m_texturesChanged |= 4;
        if (changed & 1u << APPEARANCE_HAIR_STYLE) m_geometryChanged |= 4;
    }
    // Each branch that marks geometry marks textures too, so this test is enough; a new height was
    // applied above and needs no update.
    if (m_texturesChanged) QueueUpdate();
    m_appearance = appearance;
    return true;
}

// Paints the cape into the model's own cape texture, then puts the emblem part in component 7.
// Without an emblem list or that texture nothing changes.
void CICompositePlayer::SetCape(unsigned teamColor, const GuildCape* cape) {
    unsigned count;
    const uint16_t* emblems = CpsDataGetList(LIST_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsgA(LOG_TYPE_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = nullptr, second = nullptr;
    // Both handles are closed in this method; only the first is used.
    if (m_model) ModelGetTexture(m_model, BLIT_CAPE, &texture, &second);
    HandleCloseSafe(second);
    if (!texture) {
        LogMsgA(LOG_TYPE_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    BlitCapeTexture(texture, m_resolution, teamColor, cape);
    HandleClose(texture);
    if (teamColor) {
        // The colour's bytes become 0 to 1, so 0xff8000 gives 1, 0.502 and 0.
        const uint32_t argb = ConstColorGetTeamColor(teamColor);
        const float color[4] = {(float)(argb >> 16 & 0xff) / 255, (float)(argb >> 8 & 0xff) / 255,
                                (float)(argb & 0xff) / 255, 0};
        ModelSetParameter(m_model, 3, color);
    }
    CCompositeComponent& emblem = m_componentBase[7];
    const uint32_t previous = emblem.m_id;
    if (Record(emblems[0])) {
        bool waiting;
        emblem.Set(emblems[0], m_sex, m_resolution, &waiting);
        if (waiting) m_waiting |= 1u << 7;
    }
    m_texturesChanged |= 1u << 7;
    if (emblem.m_id != previous) m_geometryChanged |= 1u << 7;
    QueueUpdate();
}

// Drops the loaded items without touching the slots; their components stay empty until SetItem
// fills them again.
void CICompositePlayer::ReloadItems() {
    for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c)
        m_componentItem[c].Reset();
    m_geometryChanged = m_texturesChanged = 0xffff;
    QueueUpdate();
}

bool CICompositePlayer::Update() {
    if (m_texturesChanged & 7) m_texturesChanged |= 7; // face, component 1 and hair are drawn together
    if (!CIComposite::Update()) FATAL("rv");
    for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        // A component is redrawn once neither its base nor its item part waits; real textures that
        // arrive earlier are swapped in but do not trigger a redraw.
        if (!(m_waiting & 1u << c)) continue;
        bool baseWaits, itemWaits;
        m_componentBase[c].UpgradeTextures(&baseWaits);
        m_componentItem[c].UpgradeTextures(&itemWaits);
        if (baseWaits || itemWaits) continue;
        m_waiting &= ~(1u << c);
        m_geometryChanged |= 1u << c;
        m_texturesChanged |= 1u << c;
    }
    if (!m_geometryChanged && !m_texturesChanged) return !m_waiting;
    uint32_t geometry[16];
    unsigned count = 0;
    for (uint8_t& index : m_componentClassIndex)
        index = NO_CLASS_INDEX;
    // The list must name every geometry that is to show, so all components are walked even when
    // one changed; only marked ones are blitted.
    for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        const CCompositeComponent& base = m_componentBase[c];
        const CCompositeComponent& item = m_componentItem[c];
        const bool baseShown = (m_baseVisible & 1u << c) && base.m_id;
        const bool itemShown = (m_itemVisible & 1u << c) && item.m_id;
        const bool redraw = m_texturesChanged & 1u << c;
        bool itemOverlay = false;
        const uint32_t itemGeometry = itemShown ? item.GetGeometry(&itemOverlay) : 0;
        if (baseShown) {
            bool overlay;
            const uint32_t baseGeometry = base.GetGeometry(&overlay);
            // An item with geometry replaces the base part unless it is an overlay, which is shown
            // together with it; an item with only textures keeps the base geometry.
            if (baseGeometry && (!itemGeometry || itemOverlay)) geometry[count++] = baseGeometry;
            // Drawn before the item, so that the item's textures land on top.
            if (redraw && m_model) base.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
        if (itemShown) {
            if (itemGeometry) {
                // The position in the list is also the index into m_classFlags that
                // GetItemClassFlags uses.
                m_componentClassIndex[c] = (uint8_t)count;
                geometry[count++] = itemGeometry;
            }
            if (redraw && m_model) item.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
    }
    // After a pure texture change the list is the same as before, so the model keeps its geometry
    // and m_classFlags still matches the indexes.
    if (count && m_geometryChanged && m_model) ModelSetGeometryIds(m_model, count, geometry, m_classFlags);
    m_geometryChanged = m_texturesChanged = 0;
    return !m_waiting;
}

// Gives the file for showing an item alone: the standalone one if the record has it, else the worn
// geometry for the composite's sex, or for sex 0 without a composite. 0 means there is none.
uint32_t CICompositePlayer::GetCompositeGeometry(unsigned id, const CICompositePlayer* composite) {
    const CpsDataItem* record = Record(id);
    if (!record) return 0;
    if ((record->header >> CPS_TYPE_SHIFT) < CPS_TYPE_FIRST_ITEM) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    if (record->file[FILE_STANDALONE]) return record->file[FILE_STANDALONE];
    const uint32_t file = record->file[composite && composite->m_sex == 1 ? FILE_SEX_1 : 0];
    if (!file)
        LogMsgA(LOG_TYPE_ERROR,
                "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.", id);
    return file;
}

// Puts the single item on a bare skeleton, unless the record has a standalone file, which needs
// neither skeleton nor blits. The viewer may be null and only decides the preferred sex.
HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* viewer, ItemId itemId, const Vec3& position) {
    if (!itemId) FATAL("itemId");
    const ItemCliData data = *ItemCliGetData(itemId);
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) FATAL("data.flags & ITEM_FLAG_COMPOSITE");
    const unsigned id = data.modelFileId;
    const CpsDataItem* record = Record(id);
    char16_t path[FILE_ID_PATH_CHARS];
    if (!record || (record->header >> CPS_TYPE_SHIFT) < CPS_TYPE_FIRST_ITEM) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return ModelCreateBasic(u"", position);
    }
    if (record->file[FILE_STANDALONE]) {
        FileIdToPath(record->file[FILE_STANDALONE], path);
        return ModelCreateBasic(path, position);
    }
    unsigned sex = viewer && viewer->m_sex == 1 ? 1 : 0;
    // An item with geometry for one sex only is shown on that one, whoever looks at it.
    if (!SexGeometry(record, sex)) sex = 1 - sex;
    const uint32_t geometry = SexGeometry(record, sex);
    if (!geometry) {
        LogMsgA(LOG_TYPE_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return ModelCreateBasic(u"", position);
    }
    const unsigned profession = record->header >> CPS_PROFESSION_SHIFT & 0xf;
    // Rows count from 0 and chapters from 1, so chapter 3 reads row 2; chapter 0 falls back to row
    // 0.
    const unsigned chapter = profession < CPS_PROFESSIONS ? ConstCharGetProfessionChapter(profession) : 0;
    const uint32_t skeleton =
        SexGeometry(FirstOf(LIST_SKELETON, chapter ? chapter - 1 : 0, profession % CPS_PROFESSIONS), sex);
    if (!skeleton) {
        LogMsgA(LOG_TYPE_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return ModelCreateBasic(u"", position);
    }
    HModel model = CreateBaseModel(skeleton, 1, position, MODEL_FLAG_NO_SLOT_TEXTURES);
    if (!model) FATAL("model");
    ModelSetGeometryIds(model, 1, &geometry, nullptr);
    CCompositeComponent component;
    bool waiting;
    // Resolution 1 never gets placeholders, so no later upgrade of the textures is needed.
    component.Set(id, sex, 1, &waiting);
    if (!ConstItemColorIsDefault(data.dye, data.flags)) {
        float values[5];
        ConstItemColorGetTint(data.dye, data.flags, data.dyeTint, values);
        component.SetTintDye(values);
    }
    const unsigned type = record->header >> CPS_TYPE_SHIFT;
    const unsigned c = type < COMPOSITE_COMPONENT_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_COMPONENTS;
    // Without a component the model keeps its geometry, but no texture is blitted.
    if (c < COMPOSITE_COMPONENTS) component.Blit(model, profession % CPS_PROFESSIONS, sex, c, 1);
    return model;
}
