/*
 * Runs the advanced graphics options: six drop-down lists, a gamma slider, a set of check boxes
 * and an auto-detect button. Reload fills the controls from the graphics device, the map, the
 * agent view and the preferences. A change by the user goes through OnChildNotify to Apply, which
 * reads the controls back and writes both the live settings and the preferences. Shader, texture,
 * vsync and gamma settings are written just when their bit in m_pending is set. AutoDetect puts
 * default values into the controls and then takes the same way through Apply.
 */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "AgentView/AgentView.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Ui.h"

using namespace IDlg;

namespace {

// The order matters: OnChildNotify tests ranges, so the check boxes must stay together from 8 to
// 15 and the drop-down lists from 18 to 23. Codes below CHILD_TERRAIN are also the ones whose size
// changes cause a new layout.
enum : unsigned {
    CHILD_HEADER = 0,
    CHILD_FIRST_LABEL = 1, // labels 1-7 name lists 18-24
    CHILD_FORCE_FILTERING = 8,
    CHILD_HD_UI = 9,
    CHILD_POST_PROCESS = 10,
    CHILD_BLOOM_HD = 11,
    CHILD_SSAO = 12,
    CHILD_VSYNC = 13,
    CHILD_PLAYER_RESOLUTION = 14,
    CHILD_NO_LOD = 15,
    CHILD_INTERFACE = 16,
    CHILD_AUTO_DETECT = 17,
    CHILD_TERRAIN = 18,
    CHILD_REFLECTIONS = 19,
    CHILD_TEXTURE = 20,
    CHILD_SHADOWS = 21,
    CHILD_SHADERS = 22,
    CHILD_FPS = 23,
    CHILD_GAMMA = 24,
};
// 18 - 1 = 17: label 1 belongs to list 18, and label 7 to the gamma slider, 24. Labels and
// controls must therefore keep the same order.
constexpr unsigned LABEL_TO_CONTROL = CHILD_TERRAIN - CHILD_FIRST_LABEL;
constexpr unsigned ROWS = 7;

// Device settings that change only when their control changed.
enum : unsigned {
    PENDING_GAMMA = 1,
    PENDING_SHADERS = 2,
    PENDING_TEXTURE = 4,
    PENDING_VSYNC = 8,
    // All four bits together, 1 + 2 + 4 + 8. A new flag has to be added here too, or AutoDetect
    // would not apply its setting.
    PENDING_ALL = 15,
};

constexpr TextStringId TEXT_TITLE = 1349;
constexpr unsigned AUTO_DETECT_STYLE = 0x440000;
constexpr unsigned INTERFACE_TEXT_STYLE = 3;
constexpr float MARGIN = 5, GAP = 3, LABEL_EXTRA = 25, LABEL_WIDTH_MAX = 300;

// One row of a drop-down list: the text shown and the value stored when it is chosen. The value
// need not equal the row number.
struct Item {
    TextStringId text;
    unsigned value;
};
struct ListDef {
    unsigned list;
    const char16_t* labelName;
    const char16_t* listName;
    TextStringId label;
    const Item* items;
    unsigned count;
};
constexpr Item TERRAIN_ITEMS[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Item REFLECTION_ITEMS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The values run backwards here, so the first row stands for 2 and the last for 0.
constexpr Item TEXTURE_ITEMS[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Item SHADOW_ITEMS[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr Item SHADER_ITEMS[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr Item FPS_ITEMS[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};
// The gamma row is not in this table because its control is a slider; OnCreate builds it
// separately. Label codes are not stored either, as they follow from the list code.
const ListDef LISTS[] = {
    {CHILD_TERRAIN, u"TxtTerrainQlty", u"CboTerrainQlty", 1388, TERRAIN_ITEMS, std::size(TERRAIN_ITEMS)},
    {CHILD_REFLECTIONS, u"TxtReflectQlty", u"CboReflectQlty", 1383, REFLECTION_ITEMS, std::size(REFLECTION_ITEMS)},
    {CHILD_TEXTURE, u"TxtTextureQlty", u"CboTextureQlty", 1406, TEXTURE_ITEMS, std::size(TEXTURE_ITEMS)},
    {CHILD_SHADOWS, u"TxtShadowQlty", u"CboShadowQlty", 1400, SHADOW_ITEMS, std::size(SHADOW_ITEMS)},
    {CHILD_SHADERS, u"TxtShaderQlty", u"CboShaderQlty", 44168, SHADER_ITEMS, std::size(SHADER_ITEMS)},
    {CHILD_FPS, u"TxtFps", u"CboFpsLimit", 78865, FPS_ITEMS, std::size(FPS_ITEMS)},
};

constexpr unsigned GAMMA_ONE = 0x10000;

bool Feature(ClientFeature feature) {
    return ClientFeatureIsEnabled(feature);
}

struct AdvancedSection : CRelayoutPage<AdvancedSection> {
    // Collects PENDING bits between a change and the end of the next Apply.
    unsigned m_pending = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool Checked(unsigned code) const { return CtlBtnGetChecked(Child(code)) > 0; }
    // Does nothing when the box was not created, so callers need not know which optional boxes
    // exist.
    void Check(unsigned code, bool on) {
        if (FrameId box = Child(code)) CtlSendValue85(box, on);
    }
    // Returns the value of the chosen row, not its position, or CTL_DROPLIST_INDEX_NULL when
    // nothing is selected.
    unsigned Selected(unsigned code) const { return DlgDropListSelectedData(Child(code)); }

    static const ListDef& List(unsigned code) {
        for (const ListDef& def : LISTS)
            if (def.list == code) return def;
        ASSERT_SWITCH(code);
    }
    // A value no item has leaves the list without a selection.
    void SelectValue(unsigned code, unsigned value) {
        const ListDef& def = List(code);
        FrameId list = Child(code);
        // Emptied first because Reload and AutoDetect fill the same list again; without this the
        // rows would pile up.
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (unsigned i = 0; i < def.count; ++i)
            CtlDropListAddItem(list, TextEncodeId(def.items[i].text), def.items[i].value);
        // Selection goes by row, so the value is searched for: texture value 2 selects row 0.
        for (unsigned i = 0; i < def.count; ++i)
            if (def.items[i].value == value) DlgDropListSelect(list, i);
    }

    void OnCreate(uintptr_t) {
        FrameSetTitle(m_frameId, TextEncodeId(TEXT_TITLE));
        FrameId header =
            FrameCreate(m_frameId, 0, CHILD_HEADER, CtlTextProc, (uintptr_t)TextEncodeId(1366), u"TxtHeader");
        FrameSetTextStyle(header, TEXT_STYLE_HEADER);
        // The lists are created empty here. Reload, called at the end, fills them and needs all
        // controls to be in place by then.
        for (const ListDef& def : LISTS) {
            DlgLabel(m_frameId, LABEL_STYLE, def.list - LABEL_TO_CONTROL, def.labelName, TextEncodeId(def.label));
            DlgDropList(m_frameId, def.list, def.listName);
        }
        DlgLabel(m_frameId, LABEL_STYLE, CHILD_GAMMA - LABEL_TO_CONTROL, u"TxtGamma", TextEncodeId(1368));
        const CtlSliderRange range = {0, (int32_t)DLG_GAMMA_POSITIONS};
        FrameCreate(m_frameId, 0, CHILD_GAMMA, UiCtlSliderProc, (uintptr_t)&range, u"SliderGamma");
        DlgCheckBox(m_frameId, CHILD_FORCE_FILTERING, u"ChkForceFiltering", 73189);
        DlgCheckBox(m_frameId, CHILD_POST_PROCESS, u"ChkPostProcess", 1365);
        // Without the feature these two boxes do not exist at all, which is why later code tests
        // Child before using them. The HD interface box follows the same rule.
        if (Feature(CLIENT_FEATURE_ADVANCED_POST_PROCESSING)) {
            DlgCheckBox(m_frameId, CHILD_BLOOM_HD, u"ChkBloomHD", 79608);
            DlgCheckBox(m_frameId, CHILD_SSAO, u"ChkSsao", 79609);
        }
        DlgCheckBox(m_frameId, CHILD_VSYNC, u"ChkVsync", 1369);
        if (Feature(CLIENT_FEATURE_HD_UI)) DlgCheckBox(m_frameId, CHILD_HD_UI, u"ChkHdUi", 79610);
        DlgCheckBox(m_frameId, CHILD_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122);
        DlgCheckBox(m_frameId, CHILD_NO_LOD, u"ChkNoLod", 78869);
        FrameCreate(m_frameId, AUTO_DETECT_STYLE, CHILD_AUTO_DETECT, UiCtlBtnProc, (uintptr_t)TextEncodeId(1367),
                    u"BtnAutoDetect");
        if (GrDeviceGetInterface(nullptr) == GR_INTERFACE_D3D9) {
            FrameId text = FrameCreate(m_frameId, 0, CHILD_INTERFACE, CtlTextProc,
                                       (uintptr_t)TextEncode(1370, 10u, TextEncodeId(1372), 0u), u"TxtInterface");
            FrameSetTextStyle(text, INTERFACE_TEXT_STYLE);
        }
        // A frame rate given as a parameter disables the list, so the user cannot change the limit
        // here.
        if (ParamGetValue(PARAM_FPS)) FrameEnable(Child(CHILD_FPS), 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        Reload();
    }

    void Reload() {
        // Capped at the highest value in FPS_ITEMS: a stored 5 shows as 3, and the next Apply
        // writes 3 back.
        SelectValue(CHILD_FPS, (unsigned)std::min(PrefGetEnum(PREF_ENUM_FPS_LIMIT), 3));
        SelectValue(CHILD_SHADERS, GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY));
        SelectValue(CHILD_SHADOWS, AvGetPref(AV_PREF_SHADOW_MODE));
        SelectValue(CHILD_TERRAIN, DlgTerrainQuality());
        SelectValue(CHILD_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS));
        SelectValue(CHILD_TEXTURE, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_SETTING));
        Check(CHILD_FORCE_FILTERING, GrDeviceGetMetric(nullptr, GR_METRIC_FORCE_FILTERING));
        Check(CHILD_HD_UI, PrefGetFlag(PREF_FLAG_HD_UI));
        // Taken from the effects now active and not from the stored flag, so the box shows the
        // real state.
        bool postProcess = PostProcGetEffects() != 0;
        Check(CHILD_POST_PROCESS, postProcess);
        for (unsigned code : {CHILD_BLOOM_HD, CHILD_SSAO}) {
            if (!Child(code)) continue;
            // The two sub-options show their stored choice even while disabled, so it is still
            // visible when post-processing is off.
            Check(code, PrefGetFlag(code == CHILD_BLOOM_HD ? PREF_FLAG_POST_PROC_BLOOM_HD : PREF_FLAG_POST_PROC_SSAO));
            FrameEnable(Child(code), postProcess);
        }
        Check(CHILD_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION));
        Check(CHILD_VSYNC, GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
        Check(CHILD_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD));
        CtlSendValue85(Child(CHILD_GAMMA),
                       DlgGammaPosition(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA)));
    }

    void ApplyPostProcess() {
        bool on = Checked(CHILD_POST_PROCESS);
        // Read before the loop changes the flags, so that the later comparison can tell whether
        // bloom or SSAO was switched.
        uint32_t before = PrefGetPostProcFlags();
        for (unsigned code : {CHILD_BLOOM_HD, CHILD_SSAO}) {
            if (!Child(code)) continue;
            FrameEnable(Child(code), on);
            // With post-processing off, the stored sub-options are left alone and come back when
            // it is turned on again.
            if (on)
                PrefSetFlag(code == CHILD_BLOOM_HD ? PREF_FLAG_POST_PROC_BLOOM_HD : PREF_FLAG_POST_PROC_SSAO,
                            Checked(code));
        }
        if (on) {
            // Changed flags first reset the effects. The next line then sets them from the new
            // flags if none are active, which also covers plain switching on. When nothing changed
            // and effects are running, neither call is made.
            if (PrefGetPostProcFlags() != before) PostProcReset();
            if (!PostProcGetEffects()) PostProcSetEffects(PrefGetPostProcFlags());
        } else if (PostProcGetEffects()) {
            PostProcReset();
        }
        PrefSetFlag(PREF_FLAG_POST_PROCESS, on);
        // Apply has already written the map's terrain, reflection and detail settings by the time
        // it calls this method, so keep that order.
        MapApplyTerrainPrefs();
    }

    // Writes the settings from all controls, not just the changed one. A list without a selection
    // is skipped, so a stored value that matches no row is kept instead of being overwritten with
    // the null index.
    void Apply() {
        if (unsigned fps = Selected(CHILD_FPS); fps != CTL_DROPLIST_INDEX_NULL) {
            // The limit is handed over through the preference alone, since the call after it does
            // not receive the chosen value. Store it first.
            PrefSetEnum(PREF_ENUM_FPS_LIMIT, (int)fps);
            UiSetFrameRateLimit(0);
        }
        // The bit test binds tighter than the logical "and", so this reads as: the shader bit is
        // set, and a row is selected. The texture condition below works the same way.
        if (unsigned shaders = Selected(CHILD_SHADERS);
            m_pending & PENDING_SHADERS && shaders != CTL_DROPLIST_INDEX_NULL) {
            DlgSetMetricBoth(GR_METRIC_SHADER_QUALITY, shaders);
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, (int)shaders);
        }
        if (unsigned shadows = Selected(CHILD_SHADOWS); shadows != CTL_DROPLIST_INDEX_NULL) {
            AvSetPref(AV_PREF_SHADOW_MODE, shadows);
            PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (int)shadows);
        }
        if (unsigned terrain = Selected(CHILD_TERRAIN); terrain != CTL_DROPLIST_INDEX_NULL) {
            MapSetPref(MAP_PREF_TEX_QUALITY, terrain);
            PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, (int)terrain);
        }
        if (unsigned reflections = Selected(CHILD_REFLECTIONS); reflections != CTL_DROPLIST_INDEX_NULL) {
            MapSetPref(MAP_PREF_REFLECTIONS, reflections);
            PrefSetEnum(PREF_ENUM_REFLECTIONS, (int)reflections);
        }
        MapSetPref(MAP_PREF_HIGH_DETAIL, Checked(CHILD_NO_LOD));
        PrefSetFlag(PREF_FLAG_NO_LOD, Checked(CHILD_NO_LOD));
        if (unsigned texture = Selected(CHILD_TEXTURE);
            m_pending & PENDING_TEXTURE && texture != CTL_DROPLIST_INDEX_NULL) {
            DlgSetMetricBoth(GR_METRIC_TEXTURE_SETTING, texture);
            PrefSetValue(PREF_VALUE_TEXTURE_LOD, texture);
        }
        DlgSetMetricBoth(GR_METRIC_FORCE_FILTERING, Checked(CHILD_FORCE_FILTERING));
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, Checked(CHILD_FORCE_FILTERING));
        ApplyPostProcess();
        if (m_pending & PENDING_VSYNC) {
            DlgSetMetricBoth(GR_METRIC_VSYNC, Checked(CHILD_VSYNC));
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, Checked(CHILD_VSYNC));
        }
        if (m_pending & PENDING_GAMMA) {
            // The slider's position is read with the same call as a check box's state and then
            // turned into fixed point.
            uint32_t gamma = DlgGammaFixed((unsigned)CtlBtnGetChecked(Child(CHILD_GAMMA)));
            DlgSetMetricBoth(GR_METRIC_GAMMA, gamma);
            PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, gamma);
        }
        // Without the box there is no choice to read, so the stored flag stays as it was.
        if (Child(CHILD_HD_UI)) PrefSetFlag(PREF_FLAG_HD_UI, Checked(CHILD_HD_UI));
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(CHILD_PLAYER_RESOLUTION));
        FrameNotify(m_frameId, DLG_ADVANCED_NOTIFY_APPLIED, nullptr, nullptr);
        // Cleared last, after all four tests have used it. Clearing it earlier would drop changes
        // that are still waiting.
        m_pending = 0;
    }

    // Replaces what the controls show with default values and applies the result. The shader and
    // frame rate lists are not touched, so they keep their selection.
    void AutoDetect() {
        uint32_t words[PREF_GRAPHICS_WORDS];
        PrefGetDefaultGraphics(true, words);
        SelectValue(CHILD_SHADOWS, words[PREF_GRAPHICS_SHADOWS]);
        SelectValue(CHILD_TERRAIN, words[PREF_GRAPHICS_TERRAIN]);
        SelectValue(CHILD_REFLECTIONS, words[PREF_GRAPHICS_REFLECTIONS]);
        SelectValue(CHILD_TEXTURE, words[PREF_GRAPHICS_TEXTURE_LOD]);
        Check(CHILD_FORCE_FILTERING, words[PREF_GRAPHICS_0]);
        Check(CHILD_POST_PROCESS, words[PREF_GRAPHICS_POST_PROCESS]);
        // Both sub-options follow one default word, and count as off when the feature is disabled.
        bool advanced = Feature(CLIENT_FEATURE_ADVANCED_POST_PROCESSING) && words[PREF_GRAPHICS_2];
        Check(CHILD_BLOOM_HD, advanced);
        Check(CHILD_SSAO, advanced);
        Check(CHILD_VSYNC, true);
        Check(CHILD_HD_UI, true);
        Check(CHILD_PLAYER_RESOLUTION, false);
        Check(CHILD_NO_LOD, false);
        // Gamma 1.0 lies a sixth of the way along the slider: (1.0 - 0.5) / 3.
        CtlSendValue85(Child(CHILD_GAMMA), DlgGammaPosition(GAMMA_ONE));
        // Must come before Apply. The values were set from code, and without these bits the new
        // texture, vsync and gamma choices would be shown but not applied.
        m_pending = PENDING_ALL;
        Apply();
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned code = notify.childCode, id = notify.notifyId;
        // Labels, check boxes and the button can change size, for example with their text, and
        // then need a new layout. Size changes of the lists and the slider are ignored.
        if (id == FRAME_NOTIFY_RECT_CHANGED) {
            if (code < CHILD_TERRAIN) QueueRelayout();
        } else if (code >= CHILD_FORCE_FILTERING && code <= CHILD_NO_LOD) {
            // Other notifications from a check box are dropped, so Apply runs just when the box is
            // ticked or cleared.
            if (id != CTL_BTN_NOTIFY_CHECKED && id != CTL_BTN_NOTIFY_UNCHECKED) return;
            if (code == CHILD_VSYNC) m_pending |= PENDING_VSYNC;
            Apply();
        } else if (code == CHILD_AUTO_DETECT) {
            if (id == CTL_BTN_NOTIFY_CLICK) AutoDetect();
        } else if (code == CHILD_GAMMA) {
            if (id != CTL_SLIDER_NOTIFY_CHANGED) return;
            m_pending |= PENDING_GAMMA;
            Apply();
        } else if (code >= CHILD_TERRAIN && code <= CHILD_FPS && id == CTL_DROPLIST_NOTIFY_SELECT) {
            // The bit is set before Apply, which would otherwise skip the texture or shader
            // choice. The other lists need no bit.
            if (code == CHILD_TEXTURE) m_pending |= PENDING_TEXTURE;
            if (code == CHILD_SHADERS) m_pending |= PENDING_SHADERS;
            Apply();
        }
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        float labelWidth = 0;
        for (unsigned row = 0; row < ROWS; ++row)
            labelWidth = std::max(labelWidth, FrameGetPreferredSize(Child(CHILD_FIRST_LABEL + row)).x);
        // One width for all labels lines up the controls beside them. A widest label of 120 gives
        // 145, and one of 290 stops at 300.
        labelWidth = std::min(labelWidth + LABEL_EXTRA, LABEL_WIDTH_MAX);
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, 1)->SetMargins(MARGIN, MARGIN, MARGIN, MARGIN);
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.AddFrame(CHILD_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        for (unsigned row = 0; row < ROWS; ++row) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
            layout.AddFrame(CHILD_FIRST_LABEL + row, L::PLACE_NEAR, L::PLACE_CENTER, 1)
                ->SetDims({labelWidth, 0}, L::DIMS_FIXED);
            layout.AddFrame(CHILD_FIRST_LABEL + row + LABEL_TO_CONTROL, L::PLACE_FILL, L::PLACE_CENTER, 1);
            layout.EndGroup();
        }
        // This is the order on screen, which differs from the order of the codes. A box that was
        // not created is skipped together with its gap.
        for (unsigned code : {CHILD_VSYNC, CHILD_HD_UI, CHILD_POST_PROCESS, CHILD_BLOOM_HD, CHILD_SSAO,
                              CHILD_FORCE_FILTERING, CHILD_NO_LOD, CHILD_PLAYER_RESOLUTION, CHILD_AUTO_DETECT}) {
            if (!Child(code)) continue;
            layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_NEAR, 1);
            layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        }
        if (Child(CHILD_INTERFACE)) layout.AddFrame(CHILD_INTERFACE, L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.EndGroup();
    }
};

} // namespace

// Gamma 0.5 to 3.5 over the slider's positions, kept in 16.16 fixed point (0 counts as 1.0). Rounding on the way in
// and the small lift on the way out make every position read back as itself.
uint32_t IDlg::DlgGammaFixed(unsigned position) {
    // Position 0 gives 0.5 * 65536 = 32768, and the last position 3.5 * 65536 = 229376.
    return (uint32_t)std::lround(((float)position / DLG_GAMMA_POSITIONS * 3 + 0.5f) * GAMMA_ONE);
}

unsigned IDlg::DlgGammaPosition(uint32_t fixed) {
    float gamma = fixed ? (float)fixed / GAMMA_ONE : 1.0f;
    // Inverts DlgGammaFixed. Float arithmetic can land just under a whole position: 6.9999 would
    // be cut to 6, but with 0.01 added it becomes 7.
    float position = std::floor((gamma - 0.5f) / 3 * DLG_GAMMA_POSITIONS + 0.01f);
    // A gamma outside the slider's range ends at the nearer edge: 0.25 gives position 0, and 5.0
    // the last one.
    return (unsigned)std::clamp(position, 0.0f, (float)DLG_GAMMA_POSITIONS);
}

// A reload message refreshes the controls of the existing instance first and is then passed on
// like any other message. Send it after the page has been created, since Reload works on the
// page's child controls.
unsigned IDlg::DlgOptAdvancedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == DLG_ADVANCED_MSG_RELOAD) static_cast<AdvancedSection*>(CtlInstanceGet(*hdr))->Reload();
    return CtlInstanceProc<AdvancedSection>(hdr, data, result);
}
