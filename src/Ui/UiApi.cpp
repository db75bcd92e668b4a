/*
 * Starts and stops the interface and answers small questions for the rest of it. UiInitialize
 * copies the start-up record into s_ui, makes and checks the graphics device, and then brings up
 * frames, languages, sound, rendering settings, fonts and forms in a fixed order. UiCreateRoot
 * follows and uses the gamepad tuning kept in s_ui; UiShutdown takes everything down and resets
 * s_ui. The crash reporter's setter has to be lent before UiInitialize. Controls reach
 * preferences, district counts and icons through one lent shell object, and the remaining
 * functions translate between ids, slider positions, frame rates and anchors.
 */
#include <cmath>
#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "AgentView/AgentView.h"
#include "Alert/Alert.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Composite/Composite.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/UiContext.h"
#include "Ui/UiIcon.h"
#include "Ui/UiInput.h"
#include "Ui/UiLabelsForTest.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiLocal.h"
#include "Ui/UiRoot.h"

using namespace IUi;

// The interface's single shared state: the start-up record, the gamepad tuning and the started
// flag that tells UiShutdown how much there is to undo.
IUi::State IUi::s_ui;

namespace {

// Embedded texts of the alerts.
enum : unsigned {
    TEXTEMB_DEVICE_ERROR = 58,
    TEXTEMB_NO_3D_OUTPUT = 59,
};
enum : unsigned {
    URL_ID_NO_3D_OUTPUT = 1,
    URL_ID_DEVICE_ERROR = 6,
};
constexpr uint32_t CAPS_NO_SHADERS = 0x3008000;
// The bounds apply to requests and preferences; a rate given as a start parameter goes past them.
constexpr unsigned FPS_MAX = 400;
constexpr unsigned FPS_MIN = 15;
constexpr unsigned SOUND_PERCENT = 100;
// Sound types besides music.
enum : unsigned {
    SOUND_BACKGROUND = 0,
    SOUND_EFFECTS = 1,
    SOUND_UI = 2,
    SOUND_DIALOG = 4,
};
// The shared art of mark-up text.
constexpr Vec2 MARKUP_ART_SIZE = {16, 16};
constexpr Vec2 MARKUP_VIEW_POS = {0, 0};
constexpr Vec2 MARKUP_VIEW_SIZE = {16, 16};
constexpr Vec2 MARKUP_OFFSET = {0, 3};
constexpr unsigned MISSION_TYPE_INTERNATIONAL = 19;

void (*s_setBugReportSender)(const char16_t* address); // lent by the start-up, kept across restarts

#ifdef VANDREL_TEST_HOOKS
void (*s_stepHook)(unsigned step);
#endif

// Reports progress to a test hook and does nothing in other builds. Start-up uses 1 to 24,
// shutdown 101 to 108 and the root frame 200, so a hook can tell the phases apart by number.
void Step(unsigned step) {
#ifdef VANDREL_TEST_HOOKS
    if (s_stepHook) s_stepHook(step);
#else
    (void)step;
#endif
}

// The alerts show 8-bit embedded texts.
void Alert(unsigned textEmb, unsigned urlId) {
    char16_t text[1024];
    StrFromUtf8(text, arrsize(text), ConstTxtEmbGet(textEmb));
    AlertShow(text, urlId);
}

// Tells the user, logs, and then asks the event context to quit; nothing is torn down inside the
// callback itself.
void UiOnDeviceError(const EventHdr*, const void*) {
    Alert(TEXTEMB_DEVICE_ERROR, URL_ID_DEVICE_ERROR);
    LogMsgA(LOG_TYPE_ERROR, "Driver internal error encountered.");
    EventContextQuit();
}

// For a use, the stored language when it may be chosen, else the first that may.
void SelectLanguage(unsigned preferred, unsigned use) {
    // UiLanguageSelect reports whether it accepted the language. Use 0 is the text and use 1 the
    // audio, as UiInitialize calls it. If no language is accepted, the function ends without a
    // choice.
    if (UiLanguageSelect(preferred, use, nullptr)) return;
    for (unsigned language = 0; language <= LANGUAGE_CHOOSABLE_LAST; ++language) {
        if (UiLanguageSelect(language, use, nullptr)) return;
    }
}

// The icon file of a skill: the normal icon, the alternate content's where the account's territory takes it, and
// above both the high-definition interface's when it is on and chosen; each only where the skill has one.
uint32_t SkillIconFile(uint32_t skill) {
    const SkillData* data = ConstSkillGetData(skill);
    uint32_t fileId = data->iconAlt && MissionCliUseAltContent() ? data->iconAlt : data->icon;
    if (data->iconLarge && ClientFeatureIsEnabled(CLIENT_FEATURE_HD_UI) && PrefGetFlag(PREF_FLAG_HD_UI))
        fileId = data->iconLarge;
    return fileId;
}

// What the controls below the shell ask of the preferences and of the shell.
class CCtlShell final : public IUiCtlShell, public IGmCtlShell {
public:
    uint32_t GetPrefFlag(unsigned pref) override { return ::PrefGetFlag(pref); }
    void GetPrefWindow(unsigned pref, UiPrefWindow* window) override { ::PrefGetWindow(pref, (PrefWindow*)window); }
    void SetPrefWindow(unsigned pref, const UiPrefWindow* window) override {
        ::PrefSetWindow(pref, (const PrefWindow*)window);
    }
    void SetPrefWindowVisible(unsigned pref, bool visible) override { ::PrefSetWindowVisible(pref, visible); }
    void GetPrefWindowOfFrame(unsigned pref, const FramePlacement* placement, UiPrefWindow* window) override {
        // Copied field by field, since the preferences have their own placement type.
        const PrefFramePlacement frame = {placement->flags,
                                          {placement->x1, placement->y1, placement->x2, placement->y2}};
        ::PrefWindowFromFrame(pref, &frame, (PrefWindow*)window);
    }
    bool GetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key,
                        FrameGamepadBindingDesc* binding) override {
        return UiInputGetActionGlyph(action, list, index, key, binding);
    }
    unsigned GetDistrictCountsStatus(unsigned mission, int territory) override {
        return DistrictCounts::GetStatus(mission, territory);
    }
    unsigned GetDistrictCounts(unsigned mission, int territory, int language) override {
        return DistrictCounts::Get(mission, territory, language);
    }
    void QueryDistrictCounts(unsigned mission, int territory) override { DistrictCounts::Query(mission, territory); }
    uint32_t GetPrefValue(unsigned pref) override { return ::PrefGetValue(pref); }
    unsigned LanguageGet(unsigned use) override { return UiLanguageGet(use); }
    uint32_t GetItemGeometry(uint32_t compositeId) override { return CompositeGetItemGeometry(compositeId); }
    uint32_t GetSkillIconFile(uint32_t skill) override { return SkillIconFile(skill); }
    void ItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) override {
        GmCtlItemImageUpdateTooltip(image, flags, itemId, kind, bagSlot);
    }
    HGrTexture GetItemIcon(uint32_t itemId) override { return UiIconGetItemIcon(itemId); }
    HGrTexture GetPvpItemIcon(unsigned pvpItemId, unsigned variant) override {
        return UiIconGetPvpItemIcon(pvpItemId, variant);
    }
    HGrTexture GetPvpUnlockIcon(unsigned unlockId) override { return UiIconGetUnlockIcon(unlockId); }
    uint32_t GetAgentEquipment(uint32_t agent) override { return GmItemGetAgentEquipment(agent); }
};
// The window methods above cast between these two types. This checks their size alone, so a field
// moved or retyped in one has to be changed in the other as well.
static_assert(sizeof(UiPrefWindow) == sizeof(PrefWindow));

// One static object answers for both interfaces, so the lent pointers stay valid across a shutdown
// and a new start.
CCtlShell s_ctlShell;

// Limits from above only; the values are unsigned, so there is nothing below 0 to catch. Clamp(9,
// 4) is 4.
unsigned Clamp(unsigned value, unsigned high) {
    return value < high ? value : high;
}

// Turns 40 into 0.4, and 150 into 1.0. The cast comes before the division, which would otherwise
// drop the fraction.
float Percent(unsigned percent) {
    return (float)Clamp(percent, SOUND_PERCENT) / SOUND_PERCENT;
}

} // namespace

IUiCtlShell* UiLendCtlShell() {
    return &s_ctlShell;
}

IGmCtlShell* UiLendGmCtlShell() {
    return &s_ctlShell;
}

void UiSetBugReportSenderProc(void (*setSender)(const char16_t* address)) {
    s_setBugReportSender = setSender;
}

// No address yet keeps the crash reporter's own sender, so its reports still have one.
void IUi::SetAccountAddress(const char16_t* address) {
    // The mission client receives an empty address too; only the crash reporter's sender is held
    // back.
    MissionCliSetAccountEmail(address);
    if (address[0]) s_setBugReportSender(address);
}

#ifdef VANDREL_TEST_HOOKS
void IUi::SetStepHookForTest(void (*hook)(unsigned step)) {
    s_stepHook = hook;
}
#endif

// Returns false only at the two device tests, before started is set. The context exists by then,
// so UiShutdown still has that to destroy after a failure. Later steps don't report failure.
bool UiInitialize(const MainStartupInfo* startupInfo) {
    ASSERT(s_setBugReportSender);
    UiContextCreate();
    Step(1);
    // Copied whole, so the caller's record isn't needed afterwards; info below refers to this
    // copy.
    s_ui.startup = *startupInfo;
    const MainStartupInfo& info = s_ui.startup;
    Step(2);
    HGrDevice device = nullptr;
    if (!UiCreateDevice(&device, info.resetChord != 0)) {
        Alert(TEXTEMB_NO_3D_OUTPUT, URL_ID_NO_3D_OUTPUT);
        // The device may still be null here, hence the closing call that allows for it; after the
        // next test the handle is known to exist.
        HandleCloseSafe(device);
        EventContextQuit();
        return false;
    }
    Step(3);
    if (!DeviceCheck(device)) {
        HandleClose(device);
        EventContextQuit();
        return false;
    }
    // From here on UiShutdown runs its full sequence, including the removal of the event handler
    // registered next.
    s_ui.started = true;
    Step(4);
    EventRegister(EVENT_GR_DRIVER_ERROR, UiOnDeviceError, 0);
    Step(5);
    GrDeviceSetCurrent(device);
    // Capabilities are taken away before the frame system receives the device.
    if (ParamGetFlag(PARAM_NOSHADERS)) GrDeviceDisableCaps(device, CAPS_NO_SHADERS);
    Step(6);
    FrameInitialize(device);
    FrameSetDpiScaling((int)PrefGetFlag(PREF_FLAG_DPI_SCALING));
    Step(7);
    SelectLanguage(PrefGetValue(PREF_VALUE_LANGUAGE), 0);
    // The audio language follows the text language when that preference is on; otherwise it has
    // its own setting. Both are chosen before the language files are registered.
    SelectLanguage(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? PrefGetValue(PREF_VALUE_LANGUAGE)
                                                                    : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO),
                   1);
    UiLanguageRegisterFiles();
    Step(8);
    // A Steam Deck has its own scale preference, so changing it leaves the desktop choice alone.
    FrameSetUiScale(GcPlatformIsSteamDeck() ? (int)PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE)
                                            : PrefGetEnum(PREF_ENUM_UI_SCALE));
    Step(9);
    // The window is asked from the device while the local handle is still open. Further down, the
    // current device is addressed with null instead.
    SndSetWindow(GrDeviceGetWindow(device));
    HandleClose(device);
    Step(10);
    if (ParamGetFlag(PARAM_NOUI)) {
        FrameSetCacheSuspended(0);
        AvSuspend();
    }
    Step(11);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, ConstKeyGetDefaultBindings());
    Step(12);
    if (ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD)) GamepadSetDefaults();
    Step(13);
    // The start-up record decides whether there are effects at all, the preferences which ones.
    if (info.postProcess) PostProcSetEffects(PrefGetPostProcFlags());
    Step(14);
    // Out-of-range settings drop to the highest level instead of being refused: a reflections
    // value of 9 becomes 3. The terrain preferences are applied once, after all three are set.
    MapSetPref(MAP_PREF_REFLECTIONS, Clamp(info.reflections, 3));
    MapSetPref(MAP_PREF_TEX_QUALITY, Clamp(info.terrainQuality, 4));
    MapSetPref(MAP_PREF_HIGH_DETAIL, info.noLod != 0);
    MapApplyTerrainPrefs();
    Step(15);
    GmCamSetFov((float)PrefGetValue(PREF_VALUE_CAMERA_FOV));
    // The preference is a percentage: 150 becomes a factor of 1.5.
    GmCamSetRotateSpeed((float)PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED) / 100);
    Step(16);
    AvSetPref(AV_PREF_SHADOW_MODE, Clamp(info.shadowQuality, 4));
    Step(17);
    // Volumes are percentages in the record and fractions from 0 to 1 in the sound system; Percent
    // converts them and caps those above 100.
    SndSetMasterVolume(Percent(info.volMaster));
    SndSetVolume(SND_TYPE_MUSIC, Percent(info.volMusic));
    SndSetVolume(SOUND_BACKGROUND, Percent(info.volBackground));
    SndSetVolume(SOUND_EFFECTS, Percent(info.volEffect));
    SndSetVolume(SOUND_DIALOG, Percent(info.volDialog));
    SndSetVolume(SOUND_UI, Percent(info.volUi));
    SndSetQuality((int)Clamp(info.soundQuality, SND_MAX_QUALITY));
    SndSetOptimizeStereo(info.soundOptimizeStereo != 0);
    SndSetHardwareEnable(info.soundHardware3d != 0);
    SndSetEax(info.soundEax != 0);
    // The record's soundSoftware3d field is what selects OpenAL.
    SndSetUseOpenAL(info.soundSoftware3d != 0);
    SndSetGlobalFocus(info.soundGlobalFocus != 0);
    Step(18);
    // Set for both modes, so switching between window and full screen keeps the texture setting.
    for (unsigned mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_SETTING, info.textureLod);
    Step(19);
    ModelImpostorInit();
    ModelEffectsLoad(FILE_MODEL_EFFECTS, nullptr);
    Step(20);
    RegisterFonts();
    Step(21);
    RegisterTextStyles();
    Step(22);
    // One buffer serves three files in turn; each call has to be done with the path before the
    // next FileIdToPath overwrites it.
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_MARKUP_ART, path);
    CtlTextMlSetBulletImage(path, MARKUP_ART_SIZE, MARKUP_VIEW_POS, MARKUP_VIEW_SIZE, MARKUP_OFFSET);
    Step(23);
    FileIdToPath(FILE_GAMEPAD_SETTINGS, path);
    // Has to come before UiCreateRoot, which sizes the gamepad cursor from the loaded tuning.
    UiLoadGamepadSettings(path);
    FileIdToPath(FILE_FORMS, path);
    FrameLoadForms(path);
    Step(24);
    return true;
}

// Without a completed device start there is only the context to destroy. Otherwise the parts that
// use frames, such as mark-up art, glyphs and cached icons, are released before FrameShutdown, and
// the context goes after it.
void UiShutdown() {
    if (!s_ui.started) {
        UiContextDestroy();
        return;
    }
#ifdef VANDREL_TEST_HOOKS
    UiLabelsStopForTest();
#endif
    // A null path removes the image that UiInitialize set; the sizes are passed along unchanged.
    CtlTextMlSetBulletImage(nullptr, MARKUP_ART_SIZE, MARKUP_VIEW_POS, MARKUP_VIEW_SIZE, MARKUP_OFFSET);
    Step(101);
    UiInputReleaseGlyphs();
    Step(102);
    // Has to name the same event and function as the registration in UiInitialize.
    EventUnregister(EVENT_GR_DRIVER_ERROR, UiOnDeviceError);
    Step(103);
    SndSetWindow(0);
    Step(104);
    PostProcReset();
    Step(105);
    ModelImpostorShutdown();
    Step(106);
    UiIconCacheClear();
    FrameShutdown();
    Step(107);
    UiContextDestroy();
    Step(108);
    // Also clears started, so a second call takes the short path at the top. The record returned
    // by UiGetStartupData goes back to its initial values.
    s_ui = {};
}

void UiCreateRoot(bool echo) {
    const UiGamepadSettings& gamepad = s_ui.gamepad;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_GAMEPAD_CURSOR, path);
    float diameter = (float)gamepad.cursorDiameter;
    // The second point is half the size, the middle of the cursor: a diameter of 32 gives 16, 16.
    FrameGamepadSetCursor(path, {diameter, diameter}, {diameter / 2, diameter / 2}, gamepad.cursorOverlaySize);
    CtlEditSetOskEnabled(ClientFeatureIsEnabled(CLIENT_FEATURE_ON_SCREEN_KEYBOARD));
    // It fills the screen with or without its form, so the screens under it show without content.
    FrameId root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, 0, u"Root");
    FrameSetForm(root, u"SCREEN");
    if (echo) IUi::EchoShownTexts(root);
#ifdef VANDREL_TEST_HOOKS
    UiLabelsStartForTest(root);
#endif
    Step(200);
}

const MainStartupInfo* UiGetStartupData() {
    return &s_ui.startup;
}

// Narrows the requested rate step by step: first the preference, then the fixed bounds, then
// vertical sync, and last the start parameter. A request of 0 with preference 2 on a 60 Hz display
// gives 400, then 60, and with vertical sync on finally 0, which leaves the pacing to the display.
void UiSetFrameRateLimit(unsigned fps) {
    if (!fps) fps = FPS_MAX;
    // 0 means that there is no device or that it doesn't report a rate; the next line then assumes
    // 60, while reported still remembers the difference for the vertical sync test.
    const unsigned reported = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DESKTOP_REFRESH) : 0;
    const unsigned refresh = reported ? reported : 60;
    // Each case can only lower the rate, so a request of 60 without focus isn't raised by a higher
    // preference. Other preference values set no limit of their own.
    switch (PrefGetEnum(PREF_ENUM_FPS_LIMIT)) {
    case 1: fps = fps < 30 ? fps : 30; break;
    case 2: fps = fps < 60 ? fps : 60; break;
    case 3: fps = fps < refresh ? fps : refresh; break;
    }
    fps = fps > FPS_MAX ? FPS_MAX : fps < FPS_MIN ? FPS_MIN : fps;
    // Vertical sync paces the frames only where the device reports its display's rate: a swap that does not wait
    // for a display (a software GL's) leaves the cap at the rate.
    if (GrDeviceExists() && fps >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC)) fps = reported ? 0 : refresh;
    // Applied last and unchecked against the bounds, so it overrides both preference and vertical
    // sync. 0 counts as not given.
    if (unsigned given = ParamGetValue(PARAM_FPS)) fps = given;
    EventSetMaxFrameRate(fps);
}

unsigned UiGetState() {
    // Stays in place when no frame answers the broadcast, for example before the root exists.
    unsigned state = UI_STATE_NONE;
    FrameBroadcastMsg(UI_MSG_GET_STATE, nullptr, &state);
    return state;
}

HSound UiPlaySound(const char16_t* sound, bool once) {
    // The sound type shares the flags word with the flags. It is the same number as SOUND_UI, so
    // these sounds follow the interface volume set at start-up.
    constexpr uint32_t SND_TYPE_INTERFACE = 2;
    uint32_t flags = SND_FLAG_PRIORITY | SND_FLAG_NO_HANDLE | SND_TYPE_INTERFACE;
    return SndPlay(sound, once ? flags | SND_FLAG_IF_NOT_PLAYING : flags);
}

void UiPlaySoundFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, false);
}

// Types 3 and 4 add up two features each: a value of 2 for feature 44 and 1 for feature 2 makes 3
// uses. The pairs have to agree with UiAccountFeatureGetUnlockType.
uint32_t UiAccountFeatureCount(unsigned unlockType) {
    switch (unlockType) {
    case 0: return AccountCliGetFeatureValue(5);
    case 1: return AccountCliGetFeatureValue(36);
    case 2: return AccountCliGetFeatureValue(4);
    case 3: return AccountCliGetFeatureValue(44) + AccountCliGetFeatureValue(2);
    case 4: return AccountCliGetFeatureValue(45) + AccountCliGetFeatureValue(3);
    default: ASSERT_SWITCH(unlockType);
    }
}

uint32_t UiAccountFeatureGetName(unsigned unlockType) {
    // Where two features count for one type, the name comes from 2 and 3, not from 44 and 45.
    static const unsigned kFeature[ACCOUNT_UNLOCK_TYPES] = {5, 36, 4, 2, 3};
    ASSERT(unlockType < ACCOUNT_UNLOCK_TYPES);
    return ConstAccountGetFeatureName(kFeature[unlockType]);
}

// The reverse of UiAccountFeatureCount: each feature summed there leads back to its type here. An
// unknown feature gets the value one past the last type, which callers must test before using it
// as a type.
unsigned UiAccountFeatureGetUnlockType(unsigned feature) {
    switch (feature) {
    case 5: return 0;
    case 36: return 1;
    case 4: return 2;
    case 2:
    case 44: return 3;
    case 3:
    case 45: return 4;
    }
    return ACCOUNT_UNLOCK_TYPES;
}

// Codes 0 to 6 give the same texts as UiGetTerritoryTextId, so a change in one belongs in the
// other. Codes 5 and 6 share a text, and -1 falls to the default.
uint32_t UiGetRegionTextId(int32_t regionCode) {
    switch (regionCode) {
    case -2: return 2575;
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    default: return 100298;
    }
}

// Expects a fraction from 0 to 1 and rounds to the nearest step: 0 gives 1, 0.256 gives 27 and 1
// gives 101.
unsigned UiFractionToSlider(float fraction) {
    return (unsigned)std::lround(fraction * 100) + 1;
}

float UiSliderToFraction(unsigned position) {
    // The cast to int comes before the subtraction, so a position of 0 gives -0.01 rather than
    // wrapping to a huge number.
    return (float)((int)position - 1) / 100;
}

// Works on local copies and writes both results at the end. The territory is settled first,
// because whether a language is valid depends on it.
void UiGetPreferredTerritoryLanguage(unsigned mission, int* territory, unsigned* language) {
    ASSERT(MISSIONS != mission);
    if (!territory) FATAL("preferredTerritory");
    if (!language) FATAL("preferredLanguage");
    int t = (int)PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2);
    unsigned l = PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE);
    // A stored territory past the last one gives way to the current territory, and if that is out
    // of range too, to the home territory.
    if (t > TERRITORY_LAST) t = (int)NetGameClientGetTerritory();
    if (t > TERRITORY_LAST) t = (int)NetGameClientGetHomeTerritory();
    // GmTerritoryLanguage returning the same language means that the territory has it. Otherwise a
    // new one is derived from the region of the current district.
    if (l > LANGUAGE_CHOOSABLE_LAST || GmTerritoryLanguage((unsigned)t, l) != l)
        l = GmTerritoryLanguage((unsigned)t, MissionCliGetDistrictRegion());
    // Overrides the remembered territory for missions of this type, provided the home territory
    // matches the international one. The language is then checked again, since it was chosen for
    // another territory.
    if (ConstMissionGetClientData(mission)->type == MISSION_TYPE_INTERNATIONAL &&
        GmTerritoriesMatch((int)NetGameClientGetHomeTerritory(), TERRITORY_INTERNATIONAL)) {
        t = TERRITORY_INTERNATIONAL;
        l = GmTerritoryLanguage((unsigned)t, l);
    }
    *territory = t;
    *language = l;
}

unsigned UiGetTerritoryTextId(int territory) {
    switch (territory) {
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    case TERRITORY_INTERNATIONAL: return 2575;
    }
    return 100298;
}

// Handles the axes separately. In a container 1000 wide, a frame 100 wide at offset 10 has
// distances 10, 890 and 440 to near edge, far edge and centre, so it anchors left. At offset 440
// the centre is only 10 away, and the axis gets no anchor unless keepEdges is set.
unsigned UiCalcAnchorFlags(const float offset[2], const float size[2], const float container[2], bool keepEdges) {
    // Index 0 is the horizontal axis and 1 the vertical; the near edge of the vertical axis is the
    // bottom, so offsets count upwards from there.
    static const unsigned kNear[2] = {FRAME_ANCHOR_LEFT, FRAME_ANCHOR_BOTTOM};
    static const unsigned kFar[2] = {FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_TOP};
    unsigned flags = 0;
    for (unsigned axis = 0; axis < 2; ++axis) {
        float nearEdge = std::fabs(offset[axis]);
        float farEdge = std::fabs(offset[axis] + size[axis] - container[axis]);
        float centre = std::fabs(offset[axis] + size[axis] / 2 - container[axis] / 2);
        // The comparison is strict, so a frame that fills its container, with all three distances
        // 0, keeps an edge anchor.
        if (!keepEdges && centre < std::fmin(nearEdge, farEdge)) continue;
        // Equal distances go to the near edge, left or bottom.
        flags |= nearEdge > farEdge ? kFar[axis] : kNear[axis];
    }
    return flags;
}
