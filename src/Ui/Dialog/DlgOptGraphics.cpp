/*
 * Builds the graphics options page: screen mode, refresh rate, multisampling, interface scale, a
 * quality slider and the embedded advanced page. BuildModes turns the device's mode list into
 * entries, and RefreshFromDevice selects the ones in use. A choice in the mode, rate or
 * multisample list goes through ApplyWithConfirmation, where Apply sends the differences to the
 * device. A refused change is rolled back at once, a risky one waits for the player's answer, and
 * others are accepted directly. Accept records the selections that RollBack later returns to, so
 * it must run once the lists show a working state.
 */
#include <algorithm>
#include <iterator>

#include "AgentView/AgentView.h"
#include "Alert/Alert.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"

using namespace IDlg;

namespace {

// Codes below CHILD_CONFIRM ask for a new layout when their size changes, so the position of a
// code in this list matters.
enum : unsigned {
    CHILD_ADVANCED = 0,
    CHILD_RESOLUTION_LABEL = 1,
    CHILD_REFRESH_LABEL = 2,
    CHILD_MULTISAMPLE_LABEL = 3,
    CHILD_QUALITY_LABEL = 4,
    CHILD_QUALITY_LOW = 5,
    CHILD_QUALITY_HIGH = 6,
    CHILD_SCALE_LABEL = 7,
    CHILD_CONFIRM = 8,
    CHILD_REFUSED = 9,
    CHILD_HEADER = 10,
    CHILD_RESOLUTION = 11,
    CHILD_REFRESH = 12,
    CHILD_MULTISAMPLE = 13,
    CHILD_QUALITY = 14,
    CHILD_SCALE = 15,
    CHILD_DPI_SCALING = 16,
};

// Bits that can be set together: a refused change may also carry APPLY_CONFIRM, so callers test
// for the refusal first.
enum : unsigned {
    APPLY_REFUSED = 1,
    APPLY_CONFIRM = 2,
};

// The windowed entries are the first three in the mode list, and their index is also the window
// kind given to the device.
constexpr unsigned WINDOWED_ENTRIES = 3;
constexpr TextStringId WINDOWED_TEXTS[WINDOWED_ENTRIES] = {1351, 78864, 100267};
// Modes below any of these limits are not offered. Width and height also decide in ScaleFixed
// whether the scale can be chosen.
constexpr uint32_t MODE_MIN_WIDTH = 800, MODE_MIN_HEIGHT = 600, MODE_MIN_BITS = 24;

struct MultiSampleRow {
    unsigned value; // 0 none, 1 FXAA, 2-5 multisample levels 1-4
    // All of these bits must be present in the device caps for the row to be listed; 0 asks for
    // nothing.
    uint32_t caps;
    TextStringId text;
};
constexpr unsigned MULTISAMPLE_FXAA = 1;
// The value in each row equals its row number, and FillMultiSample depends on that when it turns a
// device level into a row.
constexpr MultiSampleRow MULTISAMPLE_ROWS[] = {
    {0, 0, 1360},
    {MULTISAMPLE_FXAA, DDI_CAPS_PS_3_0, 79607},
    {2, DDI_CAPS_AA_2, 1361},
    {3, DDI_CAPS_AA_3, 1362},
    {4, DDI_CAPS_AA_4, 1363},
    {5, DDI_CAPS_AA_8, 100268},
};
constexpr unsigned MULTISAMPLE_ROWS_COUNT = std::size(MULTISAMPLE_ROWS);

struct ScaleRow {
    TextStringId text;
    // Kept as unsigned item data in the list and cast back to int when chosen, so that -1 comes
    // back as -1.
    int preset;
};
constexpr ScaleRow SCALE_ROWS[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}, {79617, 3}, {79618, 4}};
constexpr unsigned SCALE_ROWS_SMALL = 4; // the rest only with the largest fonts

// What one stop of the quality slider sets. Terrain, reflections and shadows are also what
// QualityPosition reads to find the stop again.
struct QualityPreset {
    unsigned terrain, reflections, shaders, shadows, filter, textureLod;
    bool postProcess, playerResolution;
};
// The index is the slider position, from 0 to QUALITY_MAX. A change to these numbers must be
// carried over to QualityPosition.
constexpr QualityPreset QUALITY_PRESETS[] = {
    {1, 0, 1, 1, 0, 1, false, false},
    {2, 1, 2, 2, 0, 0, false, false},
    {3, 2, 3, 3, 0, 0, true, false},
    {3, 3, 3, 4, 1, 0, true, true},
};
constexpr int QUALITY_MAX = (int)std::size(QUALITY_PRESETS) - 1;

constexpr unsigned CONFIRM_STYLE = 32;
constexpr unsigned CONFIRM_SECONDS = 15;
constexpr unsigned REFUSED_STYLE = 0x88020;
constexpr unsigned DLG_MSG_SET_BTN_4_TEXT = FRAME_MSG_EX + 6, DLG_MSG_SET_BTN_6_TEXT = FRAME_MSG_EX + 8;
constexpr unsigned TEXTEMB_ROLLBACK_FAILED = 60;
constexpr unsigned URL_ID_ROLLBACK_FAILED = 1;
constexpr float GAP = 3, FIRST_CELL_WIDTH = 300;

struct ModeEntry {
    unsigned mode; // GR_MODE_FULLSCREEN or GR_MODE_WINDOWED
    unsigned kind; // the window kind of a windowed entry
    uint32_t width, height;
    // A slice of m_rates: rateCount rates beginning at firstRate. The first rate of a slice is the
    // default, so the count is at least 1 once BuildModes is done.
    unsigned firstRate, rateCount;
};

// Reads the metric for the mode the device is in now. Apply does not use it, because there the
// values of a particular mode are wanted.
unsigned CurrentMetric(unsigned metric) {
    return GrDeviceGetModeMetric(nullptr, GrDeviceGetMode(nullptr), metric);
}

// The page keeps two states apart: what the lists show and what was last accepted. While the
// confirmation is open the two differ, and the accepted one is what a rollback needs.
struct GraphicsPage : CRelayoutPage<GraphicsPage> {
    TArray<uint32_t> m_rates; // 0: the default rate
    TArray<ModeEntry> m_modes;
    // The list position of each row. Rows that are not listed hold 0, so selecting one of them
    // falls back to the first item.
    unsigned m_multiSampleIndex[MULTISAMPLE_ROWS_COUNT];
    // The multisample item of the accepted choice; the lists of mode and rate keep theirs as user data.
    unsigned m_acceptedMultiSample = 0;
    // The device reset the multisample list was filled after: a reset may change what the device can do.
    unsigned m_resetCount = 0;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t) {
        m_rates.SetGrowthStep(64);
        m_modes.SetGrowthStep(10);
        FrameId header =
            FrameCreate(m_frameId, 0, CHILD_HEADER, CtlTextProc, (uintptr_t)TextEncodeId(1349), u"TxtHeader");
        FrameSetTextStyle(header, TEXT_STYLE_HEADER);
        DlgLabel(m_frameId, 0, CHILD_RESOLUTION_LABEL, u"TxtResolution", TextEncodeId(1350));
        DlgDropList(m_frameId, CHILD_RESOLUTION, u"DropResolution");
        DlgLabel(m_frameId, 0, CHILD_REFRESH_LABEL, u"TxtRefresh", TextEncodeId(1353));
        DlgDropList(m_frameId, CHILD_REFRESH, u"DropRefresh");
        DlgLabel(m_frameId, 0, CHILD_MULTISAMPLE_LABEL, u"TxtMultiSample", TextEncodeId(1364));
        DlgDropList(m_frameId, CHILD_MULTISAMPLE, u"DropMultiSample");
        DlgLabel(m_frameId, 0, CHILD_SCALE_LABEL, u"TxtScale", TextEncodeId(1395));
        DlgDropList(m_frameId, CHILD_SCALE, u"DropScale");
        FrameId dpi = DlgCheckBox(m_frameId, CHILD_DPI_SCALING, u"ChkDpiScaling", 79619);
        CtlSendValue85(dpi, PrefGetFlag(PREF_FLAG_DPI_SCALING) != 0);
        DlgLabel(m_frameId, 0, CHILD_QUALITY_LABEL, u"TxtQualityLabel", TextEncodeId(1357));
        DlgLabel(m_frameId, 0, CHILD_QUALITY_LOW, u"TxtQualityLow", TextEncodeId(1358));
        DlgLabel(m_frameId, 0x8000, CHILD_QUALITY_HIGH, u"TxtQualityHigh", TextEncodeId(1359));
        const CtlSliderRange range = {0, QUALITY_MAX};
        FrameCreate(m_frameId, 0, CHILD_QUALITY, UiCtlSliderProc, (uintptr_t)&range, u"SliderQuality");
        FrameCreate(m_frameId, 0, CHILD_ADVANCED, DlgOptAdvancedProc, 0, u"Advanced");

        // The lists must be filled before RefreshFromDevice selects in them, and Accept comes last
        // because it records those selections as the state to return to.
        FillMultiSample();
        FillScale();
        BuildModes();
        RefreshFromDevice();
        Accept();
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        FrameRegisterMsg(m_frameId, FRAME_MSG_SCREEN_CHANGED);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    }

    // Compares reset counts, so the multisample list is rebuilt once after a reset and not on each
    // prepare message; FillMultiSample stores the new count.
    void OnPrepare(void*, void*) {
        if (GrDeviceGetResetCount(nullptr) != m_resetCount) FillMultiSample();
    }

    // Scale

    bool ScaleFixed() const {
        // One small dimension is enough: a screen of 800 by 1080 has a fixed scale too. An
        // automatic scale also rules out a choice.
        return CurrentMetric(GR_METRIC_WIDTH) <= MODE_MIN_WIDTH || CurrentMetric(GR_METRIC_HEIGHT) <= MODE_MIN_HEIGHT ||
               FrameGetUiScaleAuto();
    }
    // Gives 4 rows or, with the largest fonts allowed, all 6. Filling and selecting both use it,
    // so they agree on the length of the list.
    unsigned ScaleRows() const {
        bool largest = !GcPlatformIsSteamDeck() && ClientFeatureIsEnabled(CLIENT_FEATURE_LARGEST_FONTS);
        return largest ? (unsigned)std::size(SCALE_ROWS) : SCALE_ROWS_SMALL;
    }
    // If the current scale belongs to a row that is not offered, this makes no selection.
    void SelectScale() {
        FrameId list = Child(CHILD_SCALE);
        unsigned rows = ScaleRows();
        for (unsigned row = 0; row < rows; ++row)
            if (SCALE_ROWS[row].preset == FrameGetUiScale()) DlgDropListSelect(list, row);
    }
    void FillScale() {
        FrameId list = Child(CHILD_SCALE);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        unsigned rows = ScaleRows();
        for (unsigned row = 0; row < rows; ++row)
            CtlDropListAddItem(list, TextEncodeId(SCALE_ROWS[row].text), (unsigned)SCALE_ROWS[row].preset);
        SelectScale();
        FrameEnable(list, !ScaleFixed());
    }
    void OnScreenChanged() {
        FrameId list = Child(CHILD_SCALE);
        bool fixed = ScaleFixed();
        FrameEnable(list, !fixed);
        // With a fixed scale the list is disabled and shows its first item; otherwise it shows the
        // scale in use.
        if (fixed)
            DlgDropListSelect(list, 0);
        else
            SelectScale();
        // The mode may have changed with the screen, and the levels on offer depend on the mode.
        FillMultiSample();
    }

    // Modes

    void BuildModes() {
        // The three entries share the slice that starts at 0 with one rate. It is filled just
        // below, so the 0 there has to be the first rate added.
        for (unsigned kind = 0; kind < WINDOWED_ENTRIES; ++kind)
            m_modes.Add({GR_MODE_WINDOWED, kind, 0, 0, 0, 1});
        m_rates.Add(0);
        struct Mode {
            uint32_t width, height, rate;
        };
        TArray<Mode> modes;
        unsigned interfaceId = GrDeviceGetInterface(nullptr);
        uint32_t width, height, bits, rate;
        // The index counts up until the device reports no further mode.
        for (unsigned index = 0; GrDeviceEnumMode(interfaceId, 0, index, &width, &height, &bits, &rate); ++index)
            if (bits >= MODE_MIN_BITS && width >= MODE_MIN_WIDTH && height >= MODE_MIN_HEIGHT)
                modes.Add({width, height, rate});
        // One full-screen entry per size, its rates ascending after the default rate; a rate listed twice stays twice.
        std::sort(modes.Ptr(), modes.Term(), [](const Mode& a, const Mode& b) {
            return a.width != b.width     ? a.width < b.width
                   : a.height != b.height ? a.height < b.height
                                          : a.rate < b.rate;
        });
        // For 1024 x 768 at 60 and 75 and 1280 x 1024 at 60, m_rates becomes 0, 0, 60, 75, 0, 60.
        // The first size gets firstRate 1 and rateCount 3, the second firstRate 4 and rateCount 2.
        // Equal sizes must be neighbours for this, which the sort above provides.
        for (unsigned i = 0; i < modes.Count(); ++i) {
            const Mode& m = modes[i];
            // The test for the first mode comes first, as it has no predecessor to compare with.
            if (!i || m.width != modes[i - 1].width || m.height != modes[i - 1].height) {
                // The count of m_rates is taken before the default rate is added, so the slice
                // begins with that default.
                m_modes.Add({GR_MODE_FULLSCREEN, 0, m.width, m.height, m_rates.Count(), 0});
                m_rates.Add(0);
                ++m_modes.Top().rateCount;
            }
            m_rates.Add(m.rate);
            ++m_modes.Top().rateCount;
        }

        FrameId list = Child(CHILD_RESOLUTION);
        // Items are added in the order of m_modes, so a selected index can be used directly as an
        // index into it.
        for (unsigned entry = 0; entry < m_modes.Count(); ++entry) {
            const ModeEntry& e = m_modes[entry];
            if (entry < WINDOWED_ENTRIES) {
                CtlDropListAddItem(list, TextEncodeId(WINDOWED_TEXTS[entry]), entry);
                continue;
            }
            char16_t size[32];
            StrPrintf(size, std::size(size), u"%u x %u", e.width, e.height);
            CtlDropListAddItem(list, TextEncode(1352, 8u, size, 0u), entry);
        }
    }

    // Lists the rates of one entry. The list index is the offset in the entry's slice, which is
    // how Apply finds the rate again. The default rate is selected, and the list is enabled for
    // full screen alone.
    void FillRefresh(unsigned entry) {
        const ModeEntry& e = m_modes[entry];
        ASSERT_TEXT(e.rateCount, "res.refreshCount");
        FrameId list = Child(CHILD_REFRESH);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        for (unsigned i = 0; i < e.rateCount; ++i) {
            uint32_t rate = m_rates[e.firstRate + i];
            CtlDropListAddItem(list, rate ? TextEncode(1354, 1u, rate, 0u) : TextEncodeId(1355), i);
        }
        DlgDropListSelect(list, 0);
        FrameEnable(list, e.mode == GR_MODE_FULLSCREEN);
    }

    void FillMultiSample() {
        FrameId list = Child(CHILD_MULTISAMPLE);
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // Stored on each fill, so OnPrepare does nothing until the next reset.
        m_resetCount = GrDeviceGetResetCount(nullptr);
        uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        // The multisample levels are withheld in full screen when its dialog mode metric is set.
        // Apply follows the same rule and leaves the full-screen level alone in that case.
        bool levels = GrDeviceGetMode(nullptr) != GR_MODE_FULLSCREEN ||
                      !GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE);
        unsigned count = 0;
        for (unsigned row = 0; row < MULTISAMPLE_ROWS_COUNT; ++row) {
            const MultiSampleRow& r = MULTISAMPLE_ROWS[row];
            m_multiSampleIndex[row] = 0;
            if ((caps & r.caps) != r.caps) continue;
            if (r.value > MULTISAMPLE_FXAA && !levels) continue;
            // FXAA is offered just while the post-process preference is on.
            if (r.value == MULTISAMPLE_FXAA && !PrefGetFlag(PREF_FLAG_POST_PROCESS)) continue;
            CtlDropListAddItem(list, TextEncodeId(r.text), r.value);
            // Skipped rows take no place: if row 1 is left out, row 2 gets list index 1.
            m_multiSampleIndex[row] = count++;
        }
        // Device levels 1 to 4 belong to rows 2 to 5, so level 2 selects row 3. Without such a
        // level the FXAA flag decides between row 1 and row 0.
        unsigned level = CurrentMetric(GR_METRIC_MULTISAMPLE);
        unsigned row = level >= 1 && level <= 4                    ? level + 1
                       : PrefGetPostProcFlags() & POST_EFFECT_FXAA ? MULTISAMPLE_FXAA
                                                                   : 0;
        DlgDropListSelect(list, m_multiSampleIndex[row]);
    }

    // A device mode that matches no entry selects the first windowed entry.
    void RefreshFromDevice() {
        unsigned mode = GrDeviceGetMode(nullptr);
        uint32_t width = CurrentMetric(GR_METRIC_WIDTH), height = CurrentMetric(GR_METRIC_HEIGHT);
        unsigned kind = CurrentMetric(GR_METRIC_WINDOW_STYLE);
        unsigned entry = 0;
        for (unsigned i = 0; i < m_modes.Count(); ++i) {
            const ModeEntry& e = m_modes[i];
            // Full-screen entries have kind 0, so the window style read from the device must be 0
            // as well for one of them to match.
            if (e.mode != mode || e.kind != kind) continue;
            // Size matters for full-screen entries alone; the windowed ones hold 0 for width and
            // height.
            if (mode == GR_MODE_FULLSCREEN && (e.width != width || e.height != height)) continue;
            entry = i;
            break;
        }
        DlgDropListSelect(Child(CHILD_RESOLUTION), entry);
        // This selects the default rate, so the search for the device's rate has to come after it.
        // The search stops at the first match, which settles the case of a rate listed twice.
        FillRefresh(entry);
        uint32_t rate = CurrentMetric(GR_METRIC_REFRESH_RATE);
        for (unsigned i = 0; i < m_modes[entry].rateCount; ++i)
            if (m_rates[m_modes[entry].firstRate + i] == rate) {
                DlgDropListSelect(Child(CHILD_REFRESH), i);
                break;
            }
        FillMultiSample();
        CtlSendValue85(Child(CHILD_QUALITY), QualityPosition());
    }

    static unsigned QualityPosition() {
        // Works back from the settings to a slider position. Reflections 3 with shadows 4 is the
        // top preset. Otherwise terrain 3 or active effects give 2, and terrain 1 and 2 give 0 and
        // 1.
        if (MapGetPref(MAP_PREF_REFLECTIONS) == 3 && AvGetPref(AV_PREF_SHADOW_MODE) == 4) return 3;
        unsigned terrain = DlgTerrainQuality();
        return terrain == 3 || PostProcGetEffects() ? 2 : terrain - 1;
    }

    // Apply

    // The device is read before anything is set: a getter would send the pending changes and hide a refusal.
    unsigned Apply() {
        unsigned resIndex = CtlDropListGetSelection(Child(CHILD_RESOLUTION));
        ASSERT(resIndex != CTL_DROPLIST_INDEX_NULL);
        unsigned multiSampleIndex = CtlDropListGetSelection(Child(CHILD_MULTISAMPLE));
        ASSERT(multiSampleIndex != CTL_DROPLIST_INDEX_NULL);
        // The selected index leads straight to the entry. What follows compares this entry with
        // the device and sends the values that differ.
        const ModeEntry& e = m_modes[resIndex];
        unsigned mode = GrDeviceGetMode(nullptr);
        unsigned kind = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
        uint32_t width = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH);
        uint32_t height = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT);
        uint32_t rate = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE);
        // Read for the chosen mode, which need not be the one the device is in.
        unsigned level = GrDeviceGetModeMetric(nullptr, e.mode, GR_METRIC_MULTISAMPLE);
        bool dialogs = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) != 0;

        unsigned bits = 0;
        if (e.mode == GR_MODE_WINDOWED) {
            unsigned newKind = resIndex < WINDOWED_ENTRIES ? resIndex : 0;
            if (kind != newKind) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, newKind);
                PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, newKind);
            }
        } else {
            if (width != e.width) GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, e.width);
            if (height != e.height) GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, e.height);
            // A new size, a new rate or a switch to full screen can leave the player without a
            // picture, so these ask for confirmation. A change of window kind or multisample level
            // does not.
            if (width != e.width || height != e.height) bits |= APPLY_CONFIRM;
            unsigned refreshIndex = CtlDropListGetSelection(Child(CHILD_REFRESH));
            ASSERT(refreshIndex != CTL_DROPLIST_INDEX_NULL);
            uint32_t newRate = m_rates[e.firstRate + refreshIndex];
            if (rate != newRate) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, newRate);
                PrefSetValue(PREF_VALUE_REFRESH, newRate);
                bits |= APPLY_CONFIRM;
            }
        }
        if (mode != e.mode) {
            GrDeviceSetMode(nullptr, e.mode);
            // A switch to windowed mode is stored at once. A switch to full screen is left for
            // Accept to store, so a change that is not confirmed does not reach this preference.
            if (e.mode == GR_MODE_WINDOWED)
                PrefSetFlag(PREF_FLAG_WINDOWED, 1);
            else
                bits |= APPLY_CONFIRM;
        }
        unsigned value = CtlDropListGetItemData(Child(CHILD_MULTISAMPLE), multiSampleIndex);
        // Values 0 and 1 both mean level 0, as FXAA is a post effect; values 2 to 5 become levels
        // 1 to 4.
        unsigned newLevel = value > MULTISAMPLE_FXAA ? value - 1 : 0;
        if (level != newLevel) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, newLevel);
            if (!dialogs) GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, newLevel);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, (int)newLevel);
        }
        // Returning here leaves the FXAA preference and the effects untouched when the device
        // refuses. RollBack then runs Apply again with the accepted selections.
        if (!GrDeviceValidate(nullptr)) return bits | APPLY_REFUSED;
        // The flags are compared before and after the preference is set, so the effects are
        // restarted just when they really change.
        uint32_t effects = PrefGetPostProcFlags();
        PrefSetFlag(PREF_FLAG_POST_PROC_FXAA, value == MULTISAMPLE_FXAA);
        if (PrefGetPostProcFlags() != effects) {
            PostProcReset();
            PostProcSetEffects(PrefGetPostProcFlags());
        }
        return bits;
    }

    // Makes the current selections the state RollBack returns to. Call it when the device has
    // taken them and no question is open.
    void Accept() {
        FrameSetUserData(Child(CHILD_RESOLUTION), CtlDropListGetSelection(Child(CHILD_RESOLUTION)));
        FrameSetUserData(Child(CHILD_REFRESH), CtlDropListGetSelection(Child(CHILD_REFRESH)));
        m_acceptedMultiSample = CtlDropListGetSelection(Child(CHILD_MULTISAMPLE));
        if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN) PrefSetFlag(PREF_FLAG_WINDOWED, 0);
    }

    // A rollback the device refuses too leaves no mode to run in.
    void RollBack() {
        unsigned entry = (unsigned)FrameGetUserData(Child(CHILD_RESOLUTION));
        DlgDropListSelect(Child(CHILD_RESOLUTION), entry);
        // Rebuilds the rate list for the old entry and selects its default, so the accepted rate
        // has to be selected after this.
        FillRefresh(entry);
        DlgDropListSelect(Child(CHILD_REFRESH), (unsigned)FrameGetUserData(Child(CHILD_REFRESH)));
        DlgDropListSelect(Child(CHILD_MULTISAMPLE), m_acceptedMultiSample);
        // APPLY_CONFIRM is ignored on purpose here: going back to an accepted state asks no new
        // question.
        if (!(Apply() & APPLY_REFUSED)) return;
        char16_t text[1024];
        StrFromUtf8(text, std::size(text), ConstTxtEmbGet(TEXTEMB_ROLLBACK_FAILED));
        AlertShow(text, URL_ID_ROLLBACK_FAILED);
        EventQuit();
    }

    // Returns whether the device took the change.
    bool ApplyWithConfirmation() {
        unsigned result = Apply();
        if (result & APPLY_REFUSED) {
            // The old state is restored before the message box is created, so the box appears in a
            // mode that was accepted earlier.
            RollBack();
            const CodedString* text = TextEncodeId(1356);
            FrameId box =
                FrameCreate(m_frameId, REFUSED_STYLE, CHILD_REFUSED, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
            FrameAddClass(box, UiCtlDlgProc, 0);
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, TextEncodeId(23));
            return false;
        }
        // The change is already active while the question stands. The answer reaches
        // OnChildNotify, where button 6 accepts and button 4 rolls back, so true here does not
        // mean accepted.
        if (result & APPLY_CONFIRM) {
            FrameId confirm = FrameCreate(m_frameId, CONFIRM_STYLE, CHILD_CONFIRM, DlgTimeoutProc,
                                          (uintptr_t)TextEncodeId(1373), nullptr);
            FrameAddClass(confirm, UiCtlDlgProc, 0);
            FrameSendMsg(confirm, DLG_MSG_SET_BTN_4_TEXT, (void*)TextEncodeId(30), nullptr);
            FrameSendMsg(confirm, DLG_MSG_SET_BTN_6_TEXT, (void*)TextEncodeId(1374), nullptr);
            FrameSetTimer(confirm, CONFIRM_SECONDS, 0);
            return true;
        }
        // Neither bit is set, so the change becomes the accepted state without a question.
        Accept();
        return true;
    }

    // Applies one preset to the running game and stores the same values as preferences. For
    // quality 1 that is terrain 2, reflections 1, shaders 2 and shadows 2, without
    // post-processing.
    void ApplyQuality(unsigned quality) {
        if (quality > (unsigned)QUALITY_MAX) ASSERT_SWITCH(quality);
        const QualityPreset& p = QUALITY_PRESETS[quality];
        MapSetPref(MAP_PREF_TEX_QUALITY, p.terrain);
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, (int)p.terrain);
        MapSetPref(MAP_PREF_REFLECTIONS, p.reflections);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, (int)p.reflections);
        DlgSetMetricBoth(GR_METRIC_SHADER_QUALITY, p.shaders);
        PrefSetEnum(PREF_ENUM_SHADER_QUALITY, (int)p.shaders);
        DlgSetMetricBoth(GR_METRIC_FORCE_FILTERING, p.filter);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, p.filter);
        AvSetPref(AV_PREF_SHADOW_MODE, p.shadows);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (int)p.shadows);
        DlgSetMetricBoth(GR_METRIC_TEXTURE_SETTING, p.textureLod);
        PrefSetValue(PREF_VALUE_TEXTURE_LOD, p.textureLod);
        if (p.postProcess)
            PostProcSetEffects(PrefGetPostProcFlags());
        else
            PostProcReset();
        PrefSetFlag(PREF_FLAG_POST_PROCESS, p.postProcess);
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, p.playerResolution);
        // Called after the terrain and reflection preferences have been set, so that it works with
        // the new values.
        MapApplyTerrainPrefs();
        // The advanced page shows settings that were changed here behind its back, so it is told
        // to read them again.
        FrameSendMsg(Child(CHILD_ADVANCED), DLG_ADVANCED_MSG_RELOAD, nullptr, nullptr);
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned id = notify.notifyId, value = (unsigned)(uintptr_t)notify.data;
        switch (notify.childCode) {
        case CHILD_ADVANCED:
            // The opposite direction: the advanced page has applied something, and the lists and
            // the quality slider here are read again from the device.
            if (id == DLG_ADVANCED_NOTIFY_APPLIED) RefreshFromDevice();
            break;
        case CHILD_CONFIRM:
            if (id == DLG_MSG_NOTIFY_BTN_6) Accept();
            if (id == DLG_MSG_NOTIFY_BTN_4) RollBack();
            break;
        case CHILD_RESOLUTION:
            if (id != CTL_DROPLIST_NOTIFY_SELECT) break;
            // Must come before applying: Apply takes the rate index from this list and uses it on
            // the new entry's slice. A new resolution therefore starts with the default rate.
            FillRefresh(value);
            ApplyWithConfirmation();
            break;
        case CHILD_REFRESH:
            if (id == CTL_DROPLIST_NOTIFY_SELECT) ApplyWithConfirmation();
            break;
        case CHILD_MULTISAMPLE:
            // The selection test stands first, so other notifications don't apply anything. The
            // advanced page is reloaded when the device took the change, even if a confirmation is
            // still open.
            if (id == CTL_DROPLIST_NOTIFY_SELECT && ApplyWithConfirmation())
                FrameSendMsg(Child(CHILD_ADVANCED), DLG_ADVANCED_MSG_RELOAD, nullptr, nullptr);
            break;
        case CHILD_QUALITY:
            // Acts on each reported change of position, without waiting for the thumb to be
            // released.
            if (id == CTL_SLIDER_NOTIFY_CHANGED) ApplyQuality(value);
            break;
        case CHILD_SCALE: {
            if (id != CTL_DROPLIST_NOTIFY_SELECT) break;
            int preset = (int)CtlDropListGetItemData(Child(CHILD_SCALE), value);
            FrameSetUiScale(preset);
            // The Steam Deck keeps its scale in a preference of its own, apart from the one used
            // elsewhere.
            if (GcPlatformIsSteamDeck())
                PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, (uint32_t)preset);
            else
                PrefSetEnum(PREF_ENUM_UI_SCALE, preset);
            break;
        }
        case CHILD_DPI_SCALING:
            if (id != CTL_BTN_NOTIFY_CHECKED && id != CTL_BTN_NOTIFY_UNCHECKED) break;
            FrameSetDpiScaling(id == CTL_BTN_NOTIFY_CHECKED);
            PrefSetFlag(PREF_FLAG_DPI_SCALING, id == CTL_BTN_NOTIFY_CHECKED);
            break;
        }
        // Runs after the switch for any child. The confirmation and the refusal box are left out,
        // as they have no place in the layout; the advanced page has code 0 and is included.
        if (id == FRAME_NOTIFY_RECT_CHANGED && notify.childCode < CHILD_CONFIRM) QueueRelayout();
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        // Two columns, with a row of labels above each row of lists. The fixed width of the first
        // cell lines up the second column in all four rows.
        const unsigned rows[][2] = {{CHILD_RESOLUTION_LABEL, CHILD_REFRESH_LABEL},
                                    {CHILD_RESOLUTION, CHILD_REFRESH},
                                    {CHILD_SCALE_LABEL, CHILD_MULTISAMPLE_LABEL},
                                    {CHILD_SCALE, CHILD_MULTISAMPLE}};
        for (const auto& row : rows) {
            layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
            layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
            layout.AddFrame(row[0], L::PLACE_NEAR, L::PLACE_CENTER, 1)->SetDims({FIRST_CELL_WIDTH, 0}, L::DIMS_FIXED);
            layout.AddFrame(row[1], L::PLACE_FILL, L::PLACE_CENTER, 1);
            layout.EndGroup();
        }
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.AddFrame(CHILD_DPI_SCALING, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddSpace(GAP, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.AddFrame(CHILD_QUALITY_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddSpace(1, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_QUALITY_LOW, L::PLACE_NEAR, L::PLACE_CENTER, 1);
        // Placed at the far end, so the two captions stand over the ends of the slider below.
        layout.AddFrame(CHILD_QUALITY_HIGH, L::PLACE_FAR, L::PLACE_CENTER, 1);
        layout.EndGroup();
        layout.AddFrame(CHILD_QUALITY, L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.AddFrame(CHILD_ADVANCED, L::PLACE_FILL, L::PLACE_NEAR, 1);
        layout.EndGroup();
    }
};

} // namespace

unsigned IDlg::DlgOptGraphicsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The screen message is handled here on the instance, and then passes on to CtlInstanceProc
    // like the others. OnCreate registers for it, so the instance exists by then.
    if (hdr->msgId == FRAME_MSG_SCREEN_CHANGED) static_cast<GraphicsPage*>(CtlInstanceGet(*hdr))->OnScreenChanged();
    return CtlInstanceProc<GraphicsPage>(hdr, data, result);
}
