/*
 * Draws a skill's icon as one quad model and lays the state of the skill over it as child frames.
 * The window procedure uses class messages to set up and close the shared textures, materials,
 * geosets and the reference-counted icon cache, passes the control's own messages to setters, and
 * passes broadcasts to the requirement and preference checks. Setters that change the picture only
 * drop the model and invalidate its layer; the next layer build makes it again. Setters that add
 * or remove a ranked overlay end in one pass that decides which of them are visible.
 */
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "GmCtlSkImageMaterials.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/GmCtlSkCapture.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

namespace Controls::SkillImage {

GmCtlTextureCache* s_iconTextureCache;
// The cache exists exactly while this is above 0. The icon class holds one reference from init to
// term, and other users can hold their own through SkillIconCacheAddRef.
unsigned s_iconTextureCacheReferenceCount;

namespace {

constexpr unsigned ICON_GEOSETS = 12;
constexpr uint32_t FRAMES_ART = 265556, EMPTY_SKILL_ICON = 265559;
constexpr uint32_t FALLBACK_COLOR = 0xC0404040, ICON_MATERIAL_FLAGS = 0x20003E2;
constexpr uint32_t ICON_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | GR_FVF_TEXCOORD0 << 1;
constexpr uint32_t ICON_FVF_ONE_PAIR = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr unsigned ICON_LAYER = 5, ICON_LAYER_MASK = 1u << ICON_LAYER, MODEL_LAYER = 6;
constexpr unsigned OVERLAY_STYLE = 0x80, GLYPH_STYLE = 0x100;
constexpr unsigned UI_MSG_BASE = 0x10000000; // the game state's broadcasts
// Devices that keep icon textures in the form they were loaded in.
constexpr unsigned CAPS_KEEP_FORM = 0x8000, CAPS_KEEP_FORM_NOT = 0x200;
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};
// Geoset index -> frame atlas cell.
constexpr unsigned kAtlasCell[ICON_GEOSETS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};

HGrTexture sm_desaturationFallbackTexture;
HGrTexture sm_framesTexture;
HGrMaterial sm_emptySkillMaterial, sm_emptySkillDesaturatedMaterial;
HGrGeoset sm_iconGeosets[ICON_GEOSETS];

HGrMaterial IconMaterial(HGrTexture texture, bool desaturated) {
    ASSERT(texture);
    ASSERT(sm_framesTexture);
    if (!desaturated) {
        // The texture order has to match what the material data expects: the icon first, the frame
        // atlas second and, for the grey form, the fallback texture third.
        const HGrTexture textures[2] = {texture, sm_framesTexture};
        return GrMaterialCreateFromData(sizeof AMAT_SKILL_ICON, AMAT_SKILL_ICON, 2, textures, 0, nullptr,
                                        ICON_MATERIAL_FLAGS);
    }
    ASSERT(sm_desaturationFallbackTexture);
    const HGrTexture textures[3] = {texture, sm_framesTexture, sm_desaturationFallbackTexture};
    return GrMaterialCreateFromData(sizeof AMAT_SKILL_ICON_GREY, AMAT_SKILL_ICON_GREY, 3, textures, 0, nullptr,
                                    ICON_MATERIAL_FLAGS);
}

// A unit quad: the icon trimmed by a sixteenth on every side (pair 0) inside its atlas cell with a half-texel
// inset (pair 1).
HGrGeoset IconGeoset(unsigned geosetIndex) {
    // Cells are 56 texels wide in a 256-texel atlas, four to a row. Geoset 1 uses cell 5, so
    // column 1 and row 1: u runs from 56/256 + 1/512 = 0.2207 to 112/256 - 1/512 = 0.4355, and v
    // does the same. The inset keeps filtering from picking up the neighbouring cell.
    unsigned cell = kAtlasCell[geosetIndex], column = cell % 4, row = cell / 4;
    float u0 = 56.0f * column / 256 + 1.0f / 512, u1 = (56.0f * column + 56) / 256 - 1.0f / 512;
    float v0 = 56.0f * row / 256 + 1.0f / 512, v1 = (56.0f * row + 56) / 256 - 1.0f / 512;
    const float vertices[4][7] = {{0, 0, 0, 0.0625f, 0.9375f, u0, v1},
                                  {1, 0, 0, 0.9375f, 0.9375f, u1, v1},
                                  {0, 1, 0, 0.0625f, 0.0625f, u0, v0},
                                  {1, 1, 0, 0.9375f, 0.0625f, u1, v0}};
    return GrGeosetCreate(4, ICON_FVF, vertices, 6, kQuadIndices, 0);
}

void ClassRegister() {
    SkillIconCacheAddRef();
    ASSERT(!sm_desaturationFallbackTexture);
    sm_desaturationFallbackTexture = GrTextureCreateSolid(&FALLBACK_COLOR);
    ASSERT(!sm_framesTexture);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FRAMES_ART, path);
    sm_framesTexture = GrTextureLoad(path, 0x10);
    unsigned caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // The format is set before the first Acquire so that it covers the empty icon too. Caps 0x8000
    // alone leave icons as loaded; 0x8200, or caps without 0x8000, select DXT1 at 64 by 64.
    if (!((caps & CAPS_KEEP_FORM) && !(caps & CAPS_KEEP_FORM_NOT))) {
        const GmCtlTextureFormat dxt1 = {GR_FORMAT_DXT1, 64, 64};
        s_iconTextureCache->SetTextureFormat(&dxt1);
    }
    HGrTexture empty;
    s_iconTextureCache->Acquire(EMPTY_SKILL_ICON, &empty);
    ASSERT(!sm_emptySkillDesaturatedMaterial);
    sm_emptySkillDesaturatedMaterial = IconMaterial(empty, true);
    ASSERT(!sm_emptySkillMaterial);
    sm_emptySkillMaterial = IconMaterial(empty, false);
    // Only the local texture handle ends here. The cache reference taken by Acquire is kept until
    // ClassShutdown releases it.
    HandleClose(empty);
    for (unsigned geosetIndex = 0; geosetIndex < ICON_GEOSETS; ++geosetIndex) {
        ASSERT(!sm_iconGeosets[geosetIndex]);
        sm_iconGeosets[geosetIndex] = IconGeoset(geosetIndex);
    }
}

// Takes the static by reference and nulls it, so that a later ClassRegister passes its asserts
// that nothing is left over. A null handle here means init and term are out of step.
void CloseChecked(void*& handle, const char* name) {
    ASSERT_TEXT(handle, name);
    HandleClose(handle);
    handle = nullptr;
}

void ClassShutdown() {
    CloseChecked((void*&)sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    s_iconTextureCache->Release(EMPTY_SKILL_ICON);
    CloseChecked((void*&)sm_emptySkillDesaturatedMaterial, "sm_emptySkillDesaturatedMaterial");
    CloseChecked((void*&)sm_emptySkillMaterial, "sm_emptySkillMaterial");
    CloseChecked((void*&)sm_framesTexture, "sm_framesTexture");
    for (unsigned geosetIndex = ICON_GEOSETS; geosetIndex-- > 0;)
        CloseChecked((void*&)sm_iconGeosets[geosetIndex], "sm_iconGeosets[geosetIndex]");
    SkillIconCacheRelease();
}

// The frame's geoset and its recharge bar's colour follow the skill's kind.
unsigned FrameShape(SkillId skill, bool typed) {
    // Each shape takes two neighbouring geosets, the plain one even and the elite one odd, which
    // is why adding elite works. An elite skill of type 6 and profession 10 gives 11, a type 8
    // skill that is not elite gives 0, and no skill uses the untyped 8.
    if (!skill) return 8;
    const SkillData* data = ConstSkillGetData(skill);
    unsigned elite = data->flags & 0x4 ? 1 : 0;
    if (!typed) return 8 + elite;
    switch (data->type) {
    case 8: return 0 + elite;
    case 6: return (data->profession == 10 ? 10 : 2) + elite;
    case 4: return 4 + elite;
    default: return 6 + elite;
    }
}

uint32_t TypeColor(SkillId skill, bool typed) {
    // The typed cases mirror those of FrameShape, so a type given its own frame there needs its
    // colour here as well.
    if (!skill) return 0xFFFFFFFF;
    if (!typed) return 0xFFC3C1BB;
    const SkillData* data = ConstSkillGetData(skill);
    switch (data->type) {
    case 4: return 0xFFE93DB5;
    case 6: return data->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
    case 8: return 0xFFDFB13E;
    default: return 0xFF4E9C49;
    }
}

// The link a skill gives the skills after it: 6 none.
unsigned ProvidedComboLink(SkillId skill) {
    if (!skill) return 6;
    const SkillData* data = ConstSkillGetData(skill);
    // The attack kind decides first; the type is consulted only when it is not 1, 2 or 3. The
    // results use the same numbering as the required link, so kind 3 gives 0 just as bit 0x1 does
    // in SkillImageEvalComboLink.
    switch (data->attackKind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    }
    switch (data->type) {
    case 4: return 4;
    case 6: return 3;
    case 25: return 5;
    default: return 6;
    }
}

struct Requirement {
    unsigned index;
    bool failed;
};

Requirement SkillImageEvalComboLink(AgentId agent, SkillId skill) {
    // Only the controlled agent is judged, because the test looks at this client's own target. An
    // index of 6 means there is no link to show.
    if (!agent || agent != CharCliAgentGetControlled() || !skill) return {6, false};
    uint32_t required = ConstSkillGetData(skill)->combo & 0x1F;
    if (!required) return {6, false};
    uint32_t met = 0;
    AgentId target = AvGetTarget();
    // met stays 0 unless the target is valid and of allegiance 2 or 3, so without such a target
    // any required link counts as failed.
    if (AvValidate(target) && (AvGetAllegiance(target) == 2 || AvGetAllegiance(target) == 3)) {
        switch (AvGetCondition(target)) {
        case 3: met |= 0x1; break;
        case 1: met |= 0x2; break;
        case 2: met |= 0x4; break;
        }
        uint32_t status = AvGetCharStatus(target);
        if (status & 0x80) met |= 0x8;
        if (status & 0x800) met |= 0x10;
    }
    // The table order, not the bit value, picks the link that stands for the skill when several
    // bits are required. Required 0x2 against a target in condition 2 has met 0x4, and the result
    // is {1, true}.
    static const uint32_t kOrder[5][2] = {{0x2, 1}, {0x4, 2}, {0x1, 0}, {0x8, 3}, {0x10, 4}};
    unsigned index = 6;
    for (const auto& [bit, link] : kOrder) {
        if (required & bit) {
            index = link;
            break;
        }
    }
    return {index, (required & ~met) != 0};
}

// The weapon bit of an item kind.
uint32_t WeaponBit(unsigned kind) {
    switch (kind) {
    case 2: return 0x1;
    case 5: return 0x2;
    case 15: return 0x10;
    case 22:
    case 26: return 0x4;
    case 27: return 0x80;
    case 32: return 0x8;
    case 35: return 0x20;
    case 36: return 0x40;
    default: return 0;
    }
}

unsigned WeaponIndex(uint32_t mask) {
    // The two group masks are tested before single bits, as a full group would otherwise match its
    // first member: 0xB9 contains 0x1 and would give 0 instead of 4. A partial group such as 0x30
    // falls to the table and gives 3.
    if ((mask & 0xB9) == 0xB9) return 4;
    if ((mask & 0x46) == 0x46) return 5;
    static const uint32_t kBits[7][2] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
    for (const auto& [bit, index] : kBits)
        if (mask & bit) return index;
    return SKILL_STIPULATIONS_WEAPON_TYPES;
}

Requirement SkillImageEvalWeapon(AgentId agent, SkillId skill) {
    if (!agent || !skill) return {SKILL_STIPULATIONS_WEAPON_TYPES, false};
    uint32_t mask = ConstSkillGetData(skill)->weaponReq;
    if (!mask) return {SKILL_STIPULATIONS_WEAPON_TYPES, false};
    unsigned index = WeaponIndex(mask);
    if (index == SKILL_STIPULATIONS_WEAPON_TYPES || MissionCliIsObserver()) return {index, false};
    // An agent whose equipment is not known is not warned about.
    uint32_t equipment = GmCtlShellGetAgentEquipment(agent);
    if (!equipment) return {index, false};
    bool visible = false;
    ItemId item = ItemCliGetEquippedItem(equipment, 0, &visible);
    // An item that is not visible counts as bit 0 and so fails the mask, which is nonzero here.
    // With mask 0x20, kind 35 gives 0x20 and passes, while kind 27 gives 0x80 and yields {6,
    // true}.
    uint32_t bit = visible ? WeaponBit(ItemCliGetData(item)->type) : 0;
    return {index, !(mask & bit)};
}

struct Icon : CtlInstance {
    bool m_desaturated = false;
    HGrMaterial m_material = nullptr;
    HGrModel m_iconModel = nullptr;
    SkillId m_skill = 0;
    // Nonzero while this icon holds one cache reference for that file, which is what OnDestroy
    // goes by.
    uint32_t m_skillIconFileId = 0;
    bool m_ready = false;
    AgentId m_agent = 0;

    void OnCreate(uintptr_t) {
        UpdateRequirements();
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        if (!Warns()) return;
        static const unsigned kRequirementMsgs[] = {UI_MSG_AGENT_STATE_FLAGS, UI_MSG_AGENT_CONDITION,
                                                    UI_MSG_TARGET_CHANGED, UI_MSG_ITEM_EQUIPPED,
                                                    UI_MSG_ITEM_UNEQUIPPED};
        for (unsigned msg : kRequirementMsgs)
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnDestroy() {
        DropModel();
        if (m_skillIconFileId) s_iconTextureCache->Release(m_skillIconFileId);
    }

    bool Warns() const { return FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS); }
    bool Typed() const { return FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPED_FRAME); }
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    FrameId Create(unsigned code, FrameProc proc, int layer, unsigned style = OVERLAY_STYLE, uintptr_t param = 0) {
        FrameId child = FrameCreate(m_frameId, style, code, proc, param, nullptr);
        FrameSetLayer(child, layer);
        // Overlays take no mouse input, so they do not catch presses meant for the icon.
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
        return child;
    }
    FrameId Ensure(unsigned code, FrameProc proc, int layer, unsigned style = OVERLAY_STYLE) {
        FrameId child = Child(code);
        return child ? child : Create(code, proc, layer, style);
    }
    void Destroy(unsigned code) {
        if (FrameId child = Child(code)) FrameDestroy(child);
    }
    // Creates or destroys an overlay by the flag.
    void Toggle(unsigned code, FrameProc proc, int layer, bool on) {
        if (on)
            Ensure(code, proc, layer);
        else
            Destroy(code);
    }

    void DropModel() {
        // Either handle may still be null when no layer was built yet, hence the safe close.
        // Nulling both matters, as BuildModel skips whatever is set.
        HandleCloseSafe(m_iconModel);
        m_iconModel = nullptr;
        HandleCloseSafe(m_material);
        m_material = nullptr;
    }
    void DropIcon() {
        DropModel();
        // Without this the frame would have no reason to build the layer again and the dropped
        // model would not be replaced.
        FrameInvalidateLayers(m_frameId, ICON_LAYER_MASK);
        Destroy(SKILL_IMAGE_CHILD_PENDING);
    }
    void BuildModel() {
        if (!m_material) {
            // A skill whose record names no icon file (content that is missing) shows the empty slot.
            if (m_skillIconFileId) {
                HGrTexture texture;
                s_iconTextureCache->Get(m_skillIconFileId, &texture);
                m_material = IconMaterial(texture, m_desaturated);
                HandleClose(texture);
            } else {
                // A duplicate, so that DropModel can close m_material the same way in both cases
                // without closing the shared material.
                m_material = (HGrMaterial)HandleDuplicate(m_desaturated ? sm_emptySkillDesaturatedMaterial
                                                                        : sm_emptySkillMaterial);
            }
        }
        if (!m_iconModel) {
            m_iconModel =
                GrModelCreate(1, &sm_iconGeosets[FrameShape(m_skill, Typed())], &m_material, nullptr, nullptr);
            GrModelSetLayer(m_iconModel, MODEL_LAYER);
        }
    }

    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & ICON_LAYER_MASK)) return;
        BuildModel();
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // The geoset is a unit square, so scaling by the frame's size fills it: 64 by 64 turns the
        // corner (1, 1) into (64, 64).
        GrTransformScale(GR_TRANSFORM_WORLD, {build.width, build.height, 1});
        GrModelSetTransform(m_iconModel, 0);
        FrameAddModels(m_frameId, 1, &m_iconModel, ICON_LAYER);
        // While the icon's file is not present, a pending overlay is put up once, with the file id
        // as its parameter. DropIcon takes it down when the icon changes.
        if (m_skillIconFileId && !FileExistsId(nullptr, m_skillIconFileId, 0) && !Child(SKILL_IMAGE_CHILD_PENDING))
            Create(SKILL_IMAGE_CHILD_PENDING, GmCtlSkEffectPendingProc, 0, OVERLAY_STYLE, m_skillIconFileId);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != SKILL_IMAGE_CHILD_RECHARGE || notify.notifyId != GM_CTL_SK_EFFECT_NOTIFY_DONE) return;
        // The clock has to go before the overlays are ranked again, or it would still hide the
        // weaker ones.
        FrameDestroy(notify.childId);
        UpdateOverlays();
    }
    void OnLayout(void* data, void* result) {
        CtlInstance::OnLayout(data, result);
        // Runs after the base layout so that the glyph's place at the top right replaces the one
        // given there.
        if (FrameId glyph = Child(SKILL_IMAGE_CHILD_GLYPH)) {
            const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
            MathRect margins = {0, 0, layout.width, layout.height};
            FrameSetMargins(glyph, TOP | RIGHT, &margins, nullptr);
        }
    }

    void SetSkill(SkillId skill) {
        ASSERT_TEXT(skill < SKILLS, "skillId < SKILLS");
        if (skill == m_skill) return;
        m_skill = skill;
        // The model, which uses the old texture, is dropped before the cache reference behind it
        // is released. Id 0 ends up with no file and no reference, and BuildModel then shows the
        // empty slot.
        DropIcon();
        if (m_skillIconFileId) {
            s_iconTextureCache->Release(m_skillIconFileId);
            m_skillIconFileId = 0;
        }
        if (m_skill) {
            m_skillIconFileId = UiGetSkillIconFile(m_skill);
            if (m_skillIconFileId) s_iconTextureCache->Acquire(m_skillIconFileId, nullptr);
        }
        if (FrameId bar = Child(SKILL_IMAGE_CHILD_RECHARGE_BAR))
            FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_COLOR, (void*)(uintptr_t)TypeColor(m_skill, Typed()), nullptr);
        UpdateRequirements();
    }
    void OnPrefFlagChanged(const uint32_t* payload) {
        if (payload[0] != PREF_FLAG_HD_UI || !m_skill) return;
        uint32_t fileId = UiGetSkillIconFile(m_skill);
        if (fileId == m_skillIconFileId) return;
        DropIcon();
        if (m_skillIconFileId) s_iconTextureCache->Release(m_skillIconFileId);
        m_skillIconFileId = fileId;
        if (m_skillIconFileId) s_iconTextureCache->Acquire(m_skillIconFileId, nullptr);
    }

    void SetAdrenaline(const SkillImageAdrenaline* adrenaline) {
        SkillImageAdrenaline a = adrenaline ? *adrenaline : SkillImageAdrenaline{0, 0};
        // A null argument becomes {0, 0} and lands here, since 0 >= 0, so it removes the fill.
        // Past this point needed is larger than current; 50 of 200 sends a fraction of 0.25.
        if (a.current >= a.needed) {
            Destroy(SKILL_IMAGE_CHILD_ADRENALINE);
            UpdateOverlays();
            return;
        }
        FrameId fill = Child(SKILL_IMAGE_CHILD_ADRENALINE);
        if (!fill) {
            fill = Create(SKILL_IMAGE_CHILD_ADRENALINE, GmCtlSkEffectAdrenalineProc, 3);
            UpdateOverlays();
        }
        float fraction = (float)a.current / (float)a.needed;
        FrameSendMsg(fill, GM_CTL_SK_EFFECT_MSG_FILL, &fraction, nullptr);
    }
    void SetRecharge(const SkillImageTimer* timer) {
        SkillImageTimer t = timer ? *timer : SkillImageTimer{0, 0};
        FrameId clock = Child(SKILL_IMAGE_CHILD_RECHARGE);
        // Null or a remaining time of 0 or less removes the clock. Overlays are ranked again only
        // when the clock appears or goes, as a new time does not change what it hides.
        if (t.remaining <= 0) {
            if (clock) {
                FrameDestroy(clock);
                UpdateOverlays();
            }
            return;
        }
        if (!clock) {
            clock = Create(SKILL_IMAGE_CHILD_RECHARGE, GmCtlSkEffectClockProc, 4);
            UpdateOverlays();
        }
        FrameSendMsg(clock, GM_CTL_SK_EFFECT_MSG_TIMER, &t, nullptr);
    }
    void SetRechargeBar(const SkillImageTimer* timer) {
        SkillImageTimer t = timer ? *timer : SkillImageTimer{0, 0};
        if (t.remaining <= 0) {
            Destroy(SKILL_IMAGE_CHILD_RECHARGE_BAR);
            return;
        }
        FrameId bar = Child(SKILL_IMAGE_CHILD_RECHARGE_BAR);
        if (!bar) {
            bar = Create(SKILL_IMAGE_CHILD_RECHARGE_BAR, GmCtlSkEffectRechargeBarProc, 2);
            FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_COLOR, (void*)(uintptr_t)TypeColor(m_skill, Typed()), nullptr);
        }
        FrameSendMsg(bar, GM_CTL_SK_EFFECT_MSG_TIMER_BAR, &t, nullptr);
    }
    void SetAction(unsigned action) {
        ASSERT_TEXT((action >= CONST_KEY_FIRST && action < CONST_KEY_TERM) || action == 0,
                    "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
        if (!action) {
            Destroy(SKILL_IMAGE_CHILD_GLYPH);
            return;
        }
        FrameId glyph = Ensure(SKILL_IMAGE_CHILD_GLYPH, GmCtlSkEffectGlyphProc, 10, GLYPH_STYLE);
        FrameSendMsg(glyph, GM_CTL_SK_EFFECT_MSG_ACTION, (void*)(uintptr_t)action, nullptr);
    }

    // The strongest overlays hide the weaker ones; the ready mark shows only with none of them up.
    void UpdateOverlays() {
        // Children are visited from strongest to weakest, and up gathers those shown. With a clock
        // and an adrenaline fill, the clock sets 0x8, a pulse would be hidden, and the fill still
        // shows because recharge alone does not hide it. With the unusable veil, up is 0x2 and
        // clock, pulse and fill are all hidden.
        enum : unsigned { ADRENALINE = 0x1, UNUSABLE = 0x2, PULSE = 0x4, RECHARGE = 0x8, REQUIREMENTS = 0x10 };
        unsigned up = 0;
        if (FrameId veil = Child(SKILL_IMAGE_CHILD_UNUSABLE)) {
            FrameShow(veil, 1);
            up |= UNUSABLE;
        }
        if (FrameId clock = Child(SKILL_IMAGE_CHILD_RECHARGE)) {
            FrameShow(clock, !up);
            if (!up) up |= RECHARGE;
        }
        if (FrameId pulse = Child(SKILL_IMAGE_CHILD_PULSE)) {
            FrameShow(pulse, !up);
            if (!up) up |= PULSE;
        }
        if (FrameId fill = Child(SKILL_IMAGE_CHILD_ADRENALINE)) {
            bool shown = !(up & ~RECHARGE);
            FrameShow(fill, shown);
            if (shown) up |= ADRENALINE;
        }
        if (FrameId badges = Child(SKILL_IMAGE_CHILD_REQUIREMENTS)) {
            uint32_t failed = 0;
            FrameSendMsg(badges, GM_CTL_SK_EFFECT_MSG_GET_FAILED, nullptr, &failed);
            if (failed) up |= REQUIREMENTS;
        }
        if (m_ready && !up)
            Ensure(SKILL_IMAGE_CHILD_READY, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_READY>, 7);
        else
            Destroy(SKILL_IMAGE_CHILD_READY);
    }

    void UpdateRequirements() {
        unsigned provided = ProvidedComboLink(m_skill);
        Requirement link = SkillImageEvalComboLink(m_agent, m_skill);
        Requirement weapon = SkillImageEvalWeapon(m_agent, m_skill);
        GmCtlSkRequirements badges;
        // Icons that warn pass on only the requirements that have failed; the others show the
        // required link whether or not it is met, and no weapon.
        if (Warns()) {
            badges = {provided, link.failed ? link.index : 6, weapon.failed ? weapon.index : 9,
                      link.failed || weapon.failed};
        } else {
            badges = {provided, link.index, SKILL_STIPULATIONS_WEAPON_TYPES, false};
        }
        // 6 and SKILL_STIPULATIONS_WEAPON_TYPES mean nothing to show, so an icon with no badge at
        // all carries no child frame for them.
        if (badges.provided == 6 && badges.required == 6 && badges.weapon == SKILL_STIPULATIONS_WEAPON_TYPES) {
            if (Child(SKILL_IMAGE_CHILD_REQUIREMENTS)) {
                Destroy(SKILL_IMAGE_CHILD_REQUIREMENTS);
                UpdateOverlays();
            }
            return;
        }
        FrameId child = Ensure(SKILL_IMAGE_CHILD_REQUIREMENTS, GmCtlSkEffectRequirementsProc, 1);
        uint32_t changed = 0;
        FrameSendMsg(child, GM_CTL_SK_EFFECT_MSG_REQUIREMENTS, &badges, &changed);
        if (changed) UpdateOverlays();
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        const uint32_t* payload = (const uint32_t*)data;
        if (msgId == UI_MSG_PREF_FLAG_CHANGED) {
            OnPrefFlagChanged(payload);
            return;
        }
        ASSERT_TEXT(Warns(), "FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)");
        switch (msgId) {
        case UI_MSG_AGENT_STATE_FLAGS:
            // The target's status feeds the combo test, so other agents are ignored; 0 is ruled
            // out so that a message without an agent does not match an empty target.
            if (payload[0] && payload[0] == AvGetTarget()) UpdateRequirements();
            break;
        case UI_MSG_AGENT_CONDITION:
        case UI_MSG_TARGET_CHANGED: UpdateRequirements(); break;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED:
            // payload[2] == 0 picks the same slot that SkillImageEvalWeapon reads; changes
            // elsewhere cannot alter the result.
            if (m_agent && payload[0] == GmCtlShellGetAgentEquipment(m_agent) && payload[2] == 0) UpdateRequirements();
            break;
        }
    }
};

} // namespace
} // namespace Controls::SkillImage

using namespace Controls::SkillImage;

void SkillIconCacheAddRef() {
    if (!s_iconTextureCacheReferenceCount) {
        ASSERT_TEXT(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = new (ALLOC(sizeof(GmCtlTextureCache))) GmCtlTextureCache();
        s_iconTextureCache->Init();
    }
    ++s_iconTextureCacheReferenceCount;
}

void SkillIconCacheRelease() {
    ASSERT_TEXT(s_iconTextureCacheReferenceCount, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--s_iconTextureCacheReferenceCount) return;
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    // Teardown mirrors the creation: Destroy answers Init, the explicit destructor answers the
    // placement new, then the memory is freed. The pointer is nulled so that the next first
    // reference passes its assert.
    s_iconTextureCache->Destroy();
    s_iconTextureCache->~GmCtlTextureCache();
    MemFree(s_iconTextureCache);
    s_iconTextureCache = nullptr;
}

void SkillIconCachePreload(unsigned count, const uint32_t* iconFileIdFirst) {
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    if (!count) return;
    ASSERT(iconFileIdFirst);
    for (unsigned i = 0; i < count; ++i)
        s_iconTextureCache->Preload(iconFileIdFirst[i]);
}

HGrModel GmCtlSkImageDrawIcon(const MathRect& rect, HGrMaterial material, Vec2 origin, Vec2 size) {
    ASSERT(material);
    const float vertices[4][5] = {{rect.x0, rect.y0, 0, origin.x, origin.y + size.y},
                                  {rect.x1, rect.y0, 0, origin.x + size.x, origin.y + size.y},
                                  {rect.x0, rect.y1, 0, origin.x, origin.y},
                                  {rect.x1, rect.y1, 0, origin.x + size.x, origin.y}};
    HGrGeoset geoset = GrGeosetCreate(4, ICON_FVF_ONE_PAIR, vertices, 6, kQuadIndices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model goes to the caller, who has to close it; the material handle also remains the
    // caller's, as it is not closed here.
    HandleClose(geoset);
    GrModelSetLayer(model, MODEL_LAYER);
    return model;
}

unsigned GmCtlSkImageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: ClassRegister(); break;
    case FRAME_MSG_CLASS_TERM: ClassShutdown(); break;
    }
    bool ui = hdr.msgId >= UI_MSG_BASE;
    // Relies on PLAY_BURST being the lowest and SET_SKILL the highest of the control's messages; a
    // new one must lie between them to reach the switch below.
    if (!ui && (hdr.msgId < SKILL_IMAGE_MSG_PLAY_BURST || hdr.msgId > SKILL_IMAGE_MSG_SET_SKILL))
        return CtlInstanceProc<Icon>(header, data, result);
    ASSERT_TEXT(hdr.param && *hdr.param, "ptr");
    Icon& icon = *static_cast<Icon*>(CtlInstanceGet(hdr));
    if (ui) {
        icon.OnUiMsg(hdr.msgId, data);
        return FrameDefProc(header, data, result);
    }
    // For the on/off messages the data word itself is the flag: null is off, anything else on.
    bool flag = data != nullptr;
    switch (hdr.msgId) {
    case SKILL_IMAGE_MSG_PLAY_BURST: icon.Create(SKILL_IMAGE_CHILD_BURST, GmCtlSkCaptureBurstProc, 14); break;
    case SKILL_IMAGE_MSG_GET_ICON_MODEL: {
        ASSERT_TEXT(result, "iconModel");
        // The icon may not have been drawn yet, or its model may just have been dropped, so it is
        // built first. The receiver gets a clone, which leaves m_iconModel to the icon.
        icon.BuildModel();
        *(SkillImageIconModel*)result = {GrModelClone(icon.m_iconModel), 0, 0, 1, 1};
        break;
    }
    case SKILL_IMAGE_MSG_SET_AGENT: {
        AgentId agent = (AgentId)(uintptr_t)data;
        if (agent == icon.m_agent) break;
        icon.m_agent = agent;
        icon.UpdateRequirements();
        break;
    }
    case SKILL_IMAGE_MSG_SET_ADRENALINE: icon.SetAdrenaline((const SkillImageAdrenaline*)data); break;
    case SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER:
        ASSERT_TEXT(data, "seconds");
        if (FrameId fill = icon.Child(SKILL_IMAGE_CHILD_ADRENALINE))
            FrameSendMsg(fill, GM_CTL_SK_EFFECT_MSG_BLINK, data, nullptr);
        break;
    case SKILL_IMAGE_MSG_SET_DISABLED:
        icon.Toggle(SKILL_IMAGE_CHILD_DISABLED, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_DISABLED>, 8, flag);
        break;
    case SKILL_IMAGE_MSG_SET_DESATURATED:
        if (flag == icon.m_desaturated) break;
        icon.m_desaturated = flag;
        // Only the material depends on this, so the file and its cache reference stay. The pending
        // overlay stays too, unlike with DropIcon, because the file is the same.
        icon.DropModel();
        FrameInvalidateLayers(hdr.frameId, ICON_LAYER_MASK);
        break;
    case SKILL_IMAGE_MSG_SET_RECHARGE_BAR: icon.SetRechargeBar((const SkillImageTimer*)data); break;
    case SKILL_IMAGE_MSG_SET_UNUSABLE:
        icon.Toggle(SKILL_IMAGE_CHILD_UNUSABLE, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_UNUSABLE>, 11, flag);
        // The veil takes part in the ranking, so that must be worked out again; the disabled,
        // mark, highlight, active and drop target overlays do not, and their cases only toggle the
        // child.
        icon.UpdateOverlays();
        break;
    case SKILL_IMAGE_MSG_SET_MARK:
        icon.Toggle(SKILL_IMAGE_CHILD_MARK, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_MARK>, 12, flag);
        break;
    case SKILL_IMAGE_MSG_SET_ACTION: icon.SetAction((unsigned)(uintptr_t)data); break;
    case SKILL_IMAGE_MSG_SET_HIGHLIGHT:
        icon.Toggle(SKILL_IMAGE_CHILD_HIGHLIGHT, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_HIGHLIGHT>, 13, flag);
        break;
    case SKILL_IMAGE_MSG_SET_PULSE:
        icon.Toggle(SKILL_IMAGE_CHILD_PULSE, GmCtlSkEffectPulseProc, 6, flag);
        icon.UpdateOverlays();
        break;
    case SKILL_IMAGE_MSG_SET_ACTIVE:
        icon.Toggle(SKILL_IMAGE_CHILD_ACTIVE, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_ACTIVE>, 9, flag);
        break;
    case SKILL_IMAGE_MSG_SET_RECHARGE: icon.SetRecharge((const SkillImageTimer*)data); break;
    case SKILL_IMAGE_MSG_SET_DROP_TARGET:
        icon.Toggle(SKILL_IMAGE_CHILD_DROP_TARGET, GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_DROP_TARGET>, 5, flag);
        break;
    case SKILL_IMAGE_MSG_SET_READY:
        if (flag == icon.m_ready) break;
        icon.m_ready = flag;
        icon.UpdateOverlays();
        break;
    case SKILL_IMAGE_MSG_SET_SKILL: icon.SetSkill((SkillId)(uintptr_t)data); break;
    }
    return FrameDefProc(header, data, result);
}
