/*
 * Drives the frame at the top of the user interface: window buttons, hotkeys, per-frame services,
 * periodic notices, chat logging, and the boxes that confirm links and store offers. UiRootProc
 * receives the messages and hands frame events to small handlers, while ids from 0x10000000 up go
 * to OnUiMsg. Create registers the first messages, and Destroy releases what the root gathered.
 * The per-frame services run from Create until a game view reports in, and again after the game is
 * left. File-level variables hold the state, so a count makes a second root fatal.
 */
#include "Ui/UiRoot.h"

#include <cmath>
#include <initializer_list>
#include <iterator>

#include "AgentView/AgentView.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/Friend.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiLocal.h"
#include "Ui/UiScreen.h"
#include "Ui/UiScreenshot.h"
#include "Ui/UiStatus.h"

using namespace IUi;

namespace {

constexpr const char* CAPTION = "Vandrel Ostrel";

// Hotkeys: key action and registration flags; a press reaches the root with its modifier bits.
enum : unsigned {
    KEY_GRAPHS = 41,
    KEY_SUSPEND = 72,
    KEY_SCREENSHOT = 174,
    KEY_LANGUAGE = 187,
};
// The flags restrict what is registered, and OnKeyDown compares the modifiers again for the Shift
// and the Ctrl+Shift keys.
constexpr unsigned KEY_FLAGS_SHIFT = 0x21;      // priority, Shift
constexpr unsigned KEY_FLAGS_CTRL_SHIFT = 0x29; // priority, Ctrl and Shift
constexpr unsigned KEY_FLAGS_ANY = 0x5;         // priority, any modifiers

// The window buttons' styles: the restore and minimise buttons.
enum : unsigned {
    // The restore and minimise bits tell UiWindowButtonProc which pair of images to draw; a button
    // with neither bit is the exit button.
    STYLE_WINDOW_BUTTON = 0x40000,
    STYLE_MINIMIZE = 0x1000000,
    STYLE_RESTORE = 0x2000000,
};
constexpr unsigned STYLE_URL_CONFIRM = 0x2B000;
constexpr unsigned STYLE_STORE_OFFER = 0x89000;
constexpr unsigned STYLE_RATING = 0x20;

enum : TextStringId {
    TEXT_YES = 23,
    TEXT_NO = 24,
    TEXT_SPEECH = 1643,
    TEXT_OBSERVED = 1644,
    TEXT_SENDER_NAME = 2067,
    TEXT_PLAY_TIME = 31476,
    TEXT_PLAY_TIME_LONG = 31477,
    TEXT_URL_WARNING = 68604,
    TEXT_URL_DONT_ASK = 68605,
    TEXT_URL_WIKI = 69099,
    TEXT_STORE_OFFER = 87737,
    TEXT_LITERAL = 8,
};
// Coded-text parameters.
enum : unsigned {
    // Tags that precede the values in a TextEncode call, which a 0 ends. A literal tag goes with
    // plain text and a coded tag with a CodedString; the _2 tags fill the second place.
    // TEXT_SPEECH takes its first place either way, as 7 or as 10, beside 11 for the second.
    PARAM_LITERAL = 7,
    PARAM_LITERAL_2 = 8,
    PARAM_CODED = 10,
    PARAM_CODED_2 = 11,
};
// The skinned message box's class messages and notifications.
enum : unsigned {
    // Both the link box and the store offer use these. Button 2 answers No and button 5 answers
    // Yes.
    BOX_MSG_CHECKED = FRAME_MSG_EX + 1,
    BOX_MSG_SET_CHECK = FRAME_MSG_EX + 4,
    BOX_MSG_CHECK_LABEL = FRAME_MSG_EX + 5,
    BOX_MSG_NO_LABEL = FRAME_MSG_EX + 3,
    BOX_MSG_YES_LABEL = FRAME_MSG_EX + 7,
    BOX_NOTIFY_NO = DLG_MSG_NOTIFY_BTN_2,
    BOX_NOTIFY_YES = DLG_MSG_NOTIFY_BTN_5,
};

constexpr unsigned CHAT_CHANNEL_PLAY_TIME = 2;
constexpr unsigned CHAT_CHANNEL_OBSERVED = 11;
constexpr float PLAY_TIME_CHECK_SECONDS = 300;
constexpr unsigned PLAY_TIME_NOTICE_MINUTES = 60;
constexpr unsigned PLAY_TIME_LONG_MINUTES = 120;
constexpr float RATING_SECONDS = 3600;
constexpr float RATING_FIRST_SECONDS = 1;
constexpr float RATING_SHOW_SECONDS = 3.5f;
constexpr float RATING_FADE_SECONDS = 0.25f;
constexpr int TERRITORY_RATING = 1;
constexpr unsigned PREF_FLAG_RATING_NOTICE = 18;
constexpr float GRAPH_SECONDS = 1;
// Compared with less-than, so these are the smallest sizes that keep the chosen scale: 800 x 600
// is narrow, 801 x 601 is not.
constexpr unsigned NARROW_WIDTH = 801;
constexpr unsigned NARROW_HEIGHT = 601;
constexpr int UI_SCALE_SMALL = -1;
constexpr int FLUSH_MS_DEFAULT = 16;
// The cursors' hot spots.
constexpr int CURSOR_HOT_SPOTS[FRAME_CURSORS][2] = {{0, 0}, {8, 0}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};

// Registered by ChatLogStart, so they reach the root once the log runs. A new entry also needs a
// case in OnUiMsg and one in OnChatLog.
const unsigned CHAT_LOG_MSGS[] = {
    UI_MSG_CHAT_LOG_TEXT,
    UI_MSG_CHAT_LOG_SPEECH,
    UI_MSG_CHAT_LOG_SERVER_TEXT,
    UI_MSG_CHAT_LOG_AGENT_TEXT,
};
// While no game view shows, the root runs the per-frame services; either message means a view took over.
const unsigned GAME_VIEW_MSGS[] = {UI_MSG_PLAYER_CHANGED, UI_MSG_AGENT_INIT_REPORTING};
// Guild and party changes after which OnUiMsg has the chat edit refresh its names.
const unsigned NAME_LIST_MSGS[] = {
    UI_MSG_GUILD_UPDATE,        UI_MSG_GUILD_RESET,  UI_MSG_GUILD_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_REMOVED,
    UI_MSG_GUILD_MEMBER_UPDATE, UI_MSG_PARTY_FORMED, UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_REMOVED,
};

// The root's state; one root at most.
unsigned s_count;
bool s_debugDraw;
bool s_displaySuspended;
bool s_chatLog; // the chat log runs
// Zero means no request. UI_MSG_OPEN_STORE sets it, a Yes to the offer sets it to 1, and
// UI_MSG_STORE_REQUEST_QUERY reads it back.
uint32_t s_storeRequest;
// The three graphs stay null until ToggleGraphs first switches debug drawing on, and are then kept
// until Destroy. The ping and server graphs may remain null.
HGrPerfGraph s_netGraph;
HGrPerfGraph s_pingGraph;
HGrPerfGraph s_serverGraph;
HFrameImageList s_buttonImages;

// Taking the array by reference makes the compiler reject a buffer of another size.
void Path(uint32_t fileId, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// Registers a whole message table; UnregisterAll is its counterpart and must be given the same
// table.
void RegisterAll(FrameId root, const unsigned* msgs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        FrameRegisterMsg(root, msgs[i]);
}

void UnregisterAll(FrameId root, const unsigned* msgs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        FrameUnregisterMsg(root, msgs[i]);
}

// The window buttons of the borderless window: exit, restore and minimise, pressed or not.
unsigned UiWindowButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Builds on the standard button, so messages not answered here reach CtlBtnProc's behaviour
    // through FrameDefProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        Path(FILE_WINDOW_BUTTONS, path);
        // Six images of 21 pixels take 126 of the 128 pixels in width.
        s_buttonImages = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {21, 21}, {128, 32}, path, 6);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_buttonImages);
        s_buttonImages = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Other elements and layers fall through to the base button.
        if (build.element != 0 || build.layer != 0) break;
        // The images come in pairs, unpressed then pressed: exit 0 and 1, restore 2 and 3,
        // minimise 4 and 5. The pressed one is picked first and an unpressed button steps back by
        // one, so an idle restore button goes from 3 to 2.
        unsigned image = hdr->style & STYLE_MINIMIZE ? 5 : hdr->style & STYLE_RESTORE ? 3 : 1;
        if (!CtlBtnGetPushed(hdr->frameId)) --image;
        FrameAddImage(hdr->frameId, &build.rect, s_buttonImages, image, build.layer, (HGrModel*)build.data);
        // Returning here skips FrameDefProc, so the base button does not add its own content for
        // this element.
        return 0;
    }
    case FRAME_MSG_GET_PADDING: return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The rating notice: shown for a while, then it fades away and goes.
unsigned UiRatingNoticeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId notice = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Starts the visible time of 3.5 seconds; when it runs out, the timer case below begins
        // the fade.
        FrameSetTimer(notice, 0, RATING_SHOW_SECONDS);
        FrameSetMouseFlags(notice, 0, ~0u);
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The art is added just when bit 0 of the invalid mask asks for it.
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        Path(FILE_RATING_NOTICE, path);
        FrameAddArt(notice, &build.frame, path, {256, 128}, {0, 0}, {256, 128}, 7, 18, 0, nullptr);
        break;
    }
    // The fade takes a quarter of a second from opaque to clear and ends by destroying the notice,
    // so RatingNotice creates a new one the next time.
    case FRAME_MSG_TIMER: FrameFadeOpacity(notice, 1, 0, RATING_FADE_SECONDS, FRAME_FADE_DESTROY); break;
    }
    return FrameDefProc(hdr, data, result);
}

void UiRootOnWindowMove(const EventHdr*, const void*) {
    // The saved position belongs to the plain window; storing moves made in another mode would
    // overwrite it.
    if (GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED) return;
    PrefSetValue(PREF_VALUE_WINDOW_POS_X, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

void ChatLogStart(FrameId root) {
    // UI_MSG_UI_RESET can arrive again and again, so a log that already runs is left alone and its
    // services are not initialised twice.
    if (s_chatLog) return;
    s_chatLog = true;
    CtChatInit();
    FriendInit();
    RegisterAll(root, CHAT_LOG_MSGS, std::size(CHAT_LOG_MSGS));
}

void ChatLogStop() {
    // Destroy calls this without knowing whether the log was ever started.
    if (!s_chatLog) return;
    s_chatLog = false;
    CtChatShutdown();
    FriendShutdown();
}

// A plain name as a coded text.
const CodedString* Literal(const char16_t* text) {
    // Needed where a coded place in a text must be filled with a plain string, such as a speaker's
    // name.
    return TextEncode(TEXT_LITERAL, PARAM_LITERAL, text, 0);
}

// Builds one coded line from each kind of chat message and adds it to the log under the message's
// channel. The kinds differ in how they give the sender: none, a plain name, a name with an
// addition, or a player id to look up.
void OnChatLog(unsigned msgId, const void* data) {
    switch (msgId) {
    case UI_MSG_CHAT_LOG_TEXT: {
        const CharChatText& msg = *(const CharChatText*)data;
        CtChatLogAdd(msg.text, msg.channel);
        break;
    }
    case UI_MSG_CHAT_LOG_SPEECH: {
        const CharChatSpeech& msg = *(const CharChatSpeech*)data;
        CtChatLogAdd(TextEncode(TEXT_SPEECH, PARAM_CODED, Literal(msg.speaker), PARAM_CODED_2, msg.text, 0),
                     msg.channel);
        break;
    }
    case UI_MSG_CHAT_LOG_SERVER_TEXT: {
        const CharChatServerText& msg = *(const CharChatServerText*)data;
        const CodedString* text;
        // A null and an empty addition count alike: the name then goes straight into the speech
        // text, without the sender text that joins the two.
        if (msg.addition && msg.addition[0]) {
            const CodedString* sender =
                TextEncode(TEXT_SENDER_NAME, PARAM_LITERAL, msg.name, PARAM_LITERAL_2, msg.addition, 0);
            text = TextEncode(TEXT_SPEECH, PARAM_CODED, sender, PARAM_CODED_2, msg.text, 0);
        } else {
            text = TextEncode(TEXT_SPEECH, PARAM_LITERAL, msg.name, PARAM_CODED_2, msg.text, 0);
        }
        CtChatLogAdd(text, msg.channel);
        break;
    }
    case UI_MSG_CHAT_LOG_AGENT_TEXT: {
        const CharChatText& msg = *(const CharChatText*)data;
        // The observed text needs both the observed channel and a local observer; otherwise the
        // line reads as ordinary speech.
        TextStringId id = msg.channel == CHAT_CHANNEL_OBSERVED && MissionCliIsObserver() ? TEXT_OBSERVED : TEXT_SPEECH;
        const char16_t* name = CharCliPlayerGetCharName(msg.playerId);
        // The lookup may give null, and an empty name then takes its place so that the line is
        // still logged.
        CtChatLogAdd(TextEncode(id, PARAM_CODED, Literal(name ? name : u""), PARAM_CODED_2, msg.text, 0), msg.channel);
        break;
    }
    }
}

// Flips debug drawing, and the first time it goes on creates the graphs. Later presses only switch
// the drawing, since s_netGraph is already set. The tests for the ping and server graphs therefore
// run once, and a later change of login adds no graph.
void ToggleGraphs() {
    s_debugDraw = !s_debugDraw;
    GrDeviceSetDebugMode(nullptr, s_debugDraw);
    if (!s_debugDraw || s_netGraph) return;
    static const char16_t* const kTraffic[] = {u"Bytes in", u"Bytes out"};
    static const uint32_t kTrafficColors[] = {0xFF00FF00, 0xFFFF0000};
    s_netGraph = GrPerfGraphCreate(u"Network Traffic", 2, kTraffic, kTrafficColors, 0, 2000, 0, nullptr);
    if (MissionCliIsGameMaster()) {
        static const char16_t* const kPing[] = {u"Current", u"Average"};
        static const uint32_t kPingColors[] = {0xFFFFFF00, 0xFF00FFFF};
        s_pingGraph = GrPerfGraphCreate(u"Ping (ms)", 2, kPing, kPingColors, 0, 1000, 0, nullptr);
    }
    if (NetGameClientGetLoginKind() == 1) {
        static const char16_t* const kServer[] = {u"Last CPU", u"Last Tick Rate"};
        static const uint32_t kServerColors[] = {0xFFCDCD00, 0xFF00C8E1};
        s_serverGraph = GrPerfGraphCreate(u"Srv Context Cpu", 2, kServer, kServerColors, 0, 100, 0, nullptr);
    }
}

void GraphSamples(FrameId root) {
    ASSERT(s_netGraph);
    const float traffic[2] = {(float)MsgPerfGetCounter(0), (float)MsgPerfGetCounter(1)};
    GrPerfGraphAddSamples(s_netGraph, traffic);
    // The optional graphs are skipped when ToggleGraphs did not create them.
    if (s_pingGraph) {
        unsigned last, average;
        NetGameClientGetPing(&last, &average);
        const float ping[2] = {(float)last, (float)average};
        GrPerfGraphAddSamples(s_pingGraph, ping);
    }
    if (s_serverGraph) {
        unsigned cpu, tickRate;
        NetGameClientGetServerPerf(&cpu, &tickRate);
        const float server[2] = {(float)cpu * 100, (float)tickRate};
        GrPerfGraphAddSamples(s_serverGraph, server);
    }
    // Asks for the next sample in a second, so the sampling keeps itself going.
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, GRAPH_SECONDS);
}

// One shortcut serves both directions, and the flag decides whether this press suspends or resumes
// the agent view.
void ToggleSuspension() {
    s_displaySuspended = !s_displaySuspended;
    FrameSetCacheSuspended(s_displaySuspended ? 0 : 1);
    if (s_displaySuspended)
        AvSuspend();
    else
        AvResume();
}

void OnKeyDown(FrameId root, unsigned key, unsigned modifiers) {
    switch (key) {
    case KEY_GRAPHS:
        // The comparison is exact, so Shift together with Ctrl does nothing here.
        if (modifiers == KEY_MOD_SHIFT) ToggleGraphs();
        break;
    case KEY_SUSPEND:
        if (modifiers == (KEY_MOD_CTRL | KEY_MOD_SHIFT)) ToggleSuspension();
        break;
    case KEY_SCREENSHOT:
        // Shift selects the other kind of screenshot. The picture is taken later, when UiRootProc
        // receives the render-done message registered here.
        UiScreenshotPrepare((modifiers & KEY_MOD_SHIFT) != 0);
        FrameRegisterMsg(root, FRAME_MSG_RENDER_DONE);
        break;
    // The press toggles the language, and UiRootProc applies what is pending when the key is
    // released.
    case KEY_LANGUAGE: UiLanguageToggle(); break;
    }
}

void PlayTimeNotice(FrameId root) {
    // Set again before the early return below; otherwise the first check that finds no notice due
    // would be the last.
    FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, PLAY_TIME_CHECK_SECONDS);
    UiContext* context = UiContextGet();
    unsigned now = TimeGetMinutes();
    // Checks come every five minutes but notices at least an hour apart. With the last notice at
    // minute 100, a check at 155 gives 55 and returns, and one at 160 gives 60 and shows the next.
    if (now - context->noticeMinutes < PLAY_TIME_NOTICE_MINUTES) return;
    context->noticeMinutes = now;
    unsigned played = now - context->startMinutes;
    // The comparison is strict: 120 minutes played still gets the ordinary text, 121 the long one.
    TextStringId id = played > PLAY_TIME_LONG_MINUTES ? TEXT_PLAY_TIME_LONG : TEXT_PLAY_TIME;
    // The elapsed-time text is given seconds, so 120 minutes become 7200.
    CommCliShowCodedText(CHAT_CHANNEL_PLAY_TIME,
                         TextEncode(id, PARAM_CODED, ConstTimeGetElapsedTextOf(played * 60), 0));
}

void RatingNotice(FrameId root) {
    // Set before the tests, so the territory and the preference are looked at again every hour
    // even when no notice is due now.
    FrameSetTimer(root, UI_ROOT_TIMER_RATING, RATING_SECONDS);
    if ((int)NetGameClientGetHomeTerritory() != TERRITORY_RATING || !PrefGetFlag(PREF_FLAG_RATING_NOTICE)) return;
    FrameId notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    // A notice that still exists is reused, which keeps the child code unique under the root.
    if (!notice) notice = FrameCreate(root, STYLE_RATING, UI_ROOT_CHILD_RATING, UiRatingNoticeProc, 0, u"RatingKorea");
    FrameSetLayer(notice, 1);
    FrameFadeOpacity(notice, 0, 1, RATING_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    FrameSetForm(root, u"UiRoot");
}

// Once per frame while no game view runs them.
void Tick(const FrameMsgTick& tick) {
    DownloadPump();
    // The tick is in seconds and the cache counts milliseconds: 0.0167 becomes 16.7 and is rounded
    // to 17.
    TextCacheUpdate((unsigned)std::lround(tick.raw * 1000));
    TextBuffersTrim();
    // The flush time can be set through a feature value; 16 is handed in as the default.
    NetGameClientFlushMessages((unsigned)MissionCliGetFeatureInt(u"MsgQueueFlushMs", FLUSH_MS_DEFAULT));
    SndUpdate();
    unsigned budget = ParamGetValue(PARAM_STRESS);
    // A zero budget skips the self-test. When a test fails, the device is put into windowed mode
    // and validated before the fault is raised.
    if (budget && !OsHardwareSelfTest(budget)) {
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceValidate(nullptr);
        OsHardwareFault();
    }
}

void Layout(FrameId root) {
    unsigned mode = GrDeviceGetMode(nullptr);
    uint32_t borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WINDOW_STYLE);
    // A plain window has its own frame, so the buttons show just in full screen or in a borderless
    // window, and not on Steam Deck.
    bool buttons = !GcPlatformIsSteamDeck() && (mode == GR_MODE_FULLSCREEN || borderless);
    for (unsigned code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_RESTORE, UI_ROOT_CHILD_MINIMIZE})
        FrameShow(FrameGetChild(root, code), buttons);
    bool windowed = mode == GR_MODE_WINDOWED;
    PrefSetFlag(PREF_FLAG_WINDOWED, windowed);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    // Window and screen sizes have separate preferences. A full-screen layout at 1920 x 1080
    // writes the screen pair and leaves the remembered window size untouched.
    PrefSetValue(windowed ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X,
                 GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH));
    PrefSetValue(windowed ? PREF_VALUE_WINDOW_SIZE_Y : PREF_VALUE_SCREEN_SIZE_Y,
                 GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT));
}

void ScreenChanged() {
    unsigned mode = GrDeviceGetMode(nullptr);
    int preset =
        GcPlatformIsSteamDeck() ? (int)PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE) : PrefGetEnum(PREF_ENUM_UI_SCALE);
    // One short side is enough: 800 x 900 is forced to the small scale whatever the preference
    // says. The preference itself is not changed, so the chosen scale returns with a larger size.
    if (GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH) < NARROW_WIDTH ||
        GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT) < NARROW_HEIGHT)
        preset = UI_SCALE_SMALL;
    // Skips the call when the scale is already in force.
    if (preset != FrameGetUiScale()) FrameSetUiScale(preset);
}

// Wiki links and other links have separate flags. The question and its answer both come through
// here, so a "don't ask again" clears the same flag that was tested for that address.
unsigned WarningPref(const char* url) {
    return UiIsWikiUrl(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

void OfferStore(FrameId root) {
    // At most one offer stands at a time; a new request replaces the old box.
    if (FrameId old = FrameGetChild(root, UI_ROOT_CHILD_STORE_OFFER)) FrameDestroy(old);
    const CodedString* text = TextEncodeId(TEXT_STORE_OFFER);
    FrameId box =
        FrameCreate(root, STYLE_STORE_OFFER, UI_ROOT_CHILD_STORE_OFFER, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, BOX_MSG_YES_LABEL, (void*)TextEncodeId(TEXT_YES), nullptr);
    FrameSendMsg(box, BOX_MSG_NO_LABEL, (void*)TextEncodeId(TEXT_NO), nullptr);
}

// The box owns a copy of its address, kept in the frame's user data. The answers merely use the
// copy; it is freed when the box reports its destruction, so a box closed without an answer
// releases it too.
void UrlConfirmNotify(const FrameMsgNotify& notify) {
    char* urlCopy = (char*)FrameGetUserData(notify.childId);
    switch (notify.notifyId) {
    case FRAME_NOTIFY_CHILD_DESTROYING:
        ASSERT(urlCopy);
        MemFree(urlCopy);
        // Cleared so that a later notification from this box meets the asserts instead of freed
        // memory.
        FrameSetUserData(notify.childId, 0);
        break;
    case BOX_NOTIFY_NO:
        ASSERT(urlCopy);
        FrameBroadcastMsg(UI_MSG_URL_FRAME_RESULT, urlCopy, nullptr);
        break;
    case BOX_NOTIFY_YES: {
        ASSERT(urlCopy);
        unsigned dontAsk = 0;
        FrameSendMsg(notify.childId, BOX_MSG_CHECKED, nullptr, &dontAsk);
        // With the flag at 0, UiRootOpenUrlAsk opens later links of this kind without a box.
        if (dontAsk) PrefSetFlag(WarningPref(urlCopy), 0);
        UiRootOpenUrl(urlCopy);
        break;
    }
    }
}

void OnChildNotify(FrameId root, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case UI_ROOT_CHILD_EXIT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) EventQuit();
        break;
    case UI_ROOT_CHILD_RESTORE:
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // From a borderless window this clears the window style, and from full screen it switches
        // the mode. The device is validated after either change.
        if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 0);
        else
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceValidate(nullptr);
        break;
    case UI_ROOT_CHILD_MINIMIZE:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) OsWindowMinimize(GrDeviceGetWindow(nullptr));
        break;
    case UI_ROOT_CHILD_URL_CONFIRM: UrlConfirmNotify(notify); break;
    case UI_ROOT_CHILD_STORE_OFFER:
        if (notify.notifyId != BOX_NOTIFY_YES) break;
        // Set before the broadcast, so a receiver that queries the store request while the game is
        // being left already gets 1.
        s_storeRequest = 1;
        {
            const uint32_t leave[2] = {1, 1};
            FrameBroadcastMsg(UI_MSG_GAME_LEAVE, leave, nullptr);
        }
        break;
    }
    (void)root;
}

void Create(FrameId root) {
    // The count goes from 0 to 1 here and back to 0 in Destroy.
    if (s_count++) FATAL("!s_count++");
    EventRegister(EVENT_WINDOW_MOVE, UiRootOnWindowMove, 0);
    OsSetAppCaption(CAPTION);
    char16_t path[FILE_ID_PATH_CHARS];
    Path(FILE_MESSAGE_IMAGES, path);
    HFrameImageList images = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {64, 64}, {256, 64}, path, 3);
    DlgMsgSetImageList(images);
    // Closes this function's own handle once the dialogs have been given the list.
    HandleClose(images);
    for (unsigned cursor = 0; cursor < FRAME_CURSORS; ++cursor) {
        // The cursor files have consecutive ids, in the same order as the hot-spot table.
        Path(FILE_CURSOR_FIRST + cursor, path);
        FrameSetStandardCursorFile(cursor, path, CURSOR_HOT_SPOTS[cursor][0], CURSOR_HOT_SPOTS[cursor][1]);
    }
    FrameRegisterKey(root, KEY_SCREENSHOT, KEY_FLAGS_ANY);
    FrameRegisterKey(root, KEY_LANGUAGE, KEY_FLAGS_ANY);
    FrameRegisterKey(root, KEY_SUSPEND, KEY_FLAGS_CTRL_SHIFT);
    FrameRegisterKey(root, KEY_GRAPHS, KEY_FLAGS_SHIFT);
    // The tick is among these because no game view exists yet. The chat-log messages are left out
    // until ChatLogStart adds them.
    static const unsigned kFirst[] = {
        UI_MSG_PLAYER_CHANGED, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_UI_RESET,
        UI_MSG_GAME_LEAVE,     UI_MSG_PREGAME_SELECT,       UI_MSG_PREGAME_LOGIN,
        UI_MSG_OPEN_STORE,     UI_MSG_STORE_REQUEST_QUERY,  FRAME_MSG_TICK,
    };
    RegisterAll(root, kFirst, std::size(kFirst));
    DnStatSetDownloadTracking(true);
    FrameCreate(root, STYLE_WINDOW_BUTTON, UI_ROOT_CHILD_EXIT, UiWindowButtonProc, 0, u"BtnExit");
    FrameCreate(root, STYLE_WINDOW_BUTTON | STYLE_RESTORE, UI_ROOT_CHILD_RESTORE, UiWindowButtonProc, 0, u"BtnRestore");
    FrameCreate(root, STYLE_WINDOW_BUTTON | STYLE_MINIMIZE, UI_ROOT_CHILD_MINIMIZE, UiWindowButtonProc, 0, u"BtnMin");
    FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, 0, u"Game");
    FrameSetLayer(game, -1);
    // The screen procedure is added to the root frame itself and not to a child.
    FrameAddClass(root, UiScreenProc, 0);
    FrameSetForm(root, u"UiRoot");
    RegisterAll(root, NAME_LIST_MSGS, std::size(NAME_LIST_MSGS));
    FrameRegisterMsg(root, UI_MSG_OPEN_URL);
    FrameRegisterMsg(root, FRAME_MSG_SCREEN_CHANGED);
}

void Destroy() {
    // Any remainder means that creation and destruction did not pair up, which is fatal.
    if (--s_count) FATAL("!--s_count");
    EventUnregister(EVENT_WINDOW_MOVE, UiRootOnWindowMove);
    ChatLogStop();
    CommCliFree();
    // Nulling the handles lets ToggleGraphs create fresh graphs for a later root.
    for (HGrPerfGraph* graph : {&s_netGraph, &s_pingGraph, &s_serverGraph}) {
        HandleCloseSafe(*graph);
        *graph = nullptr;
    }
    s_debugDraw = s_displaySuspended = false;
    s_storeRequest = 0;
}

unsigned OnUiMsg(FrameId root, unsigned msgId, const void* data, void* result) {
    switch (msgId) {
    case UI_MSG_PLAYER_CHANGED:
    case UI_MSG_AGENT_INIT_REPORTING:
        // A game view has taken over the per-frame services. Both messages are unregistered, so
        // the second of the pair does not repeat the handover.
        FrameUnregisterMsg(root, FRAME_MSG_TICK);
        UnregisterAll(root, GAME_VIEW_MSGS, std::size(GAME_VIEW_MSGS));
        if (s_chatLog) CtChatLogSetReady();
        return 0;
    case UI_MSG_GAME_LEAVE:
        // The reverse of the handover above: the log is put on hold, a pending game connection is
        // cancelled, and the tick and the two game-view messages are registered again.
        if (s_chatLog) CtChatLogSetHold();
        MissionCliCancelGameConnect();
        FrameRegisterMsg(root, FRAME_MSG_TICK);
        RegisterAll(root, GAME_VIEW_MSGS, std::size(GAME_VIEW_MSGS));
        return 0;
    case UI_MSG_UI_RESET: {
        const uint32_t* reset = (const uint32_t*)data;
        CommCliClear();
        FrameKillTimer(root, UI_ROOT_TIMER_PLAY_TIME);
        // With both words zero, the reset just clears and leaves the play-time timer stopped; a
        // value in either one starts the chat log and the timer.
        if (!reset[0] && !reset[1]) return 0;
        ChatLogStart(root);
        FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, PLAY_TIME_CHECK_SECONDS);
        return 0;
    }
    case UI_MSG_PREGAME_SELECT:
        // Drops an hourly wait that may still be running, so the first notice comes after one
        // second; RatingNotice then goes over to the hourly interval.
        FrameKillTimer(root, UI_ROOT_TIMER_RATING);
        FrameSetTimer(root, UI_ROOT_TIMER_RATING, RATING_FIRST_SECONDS);
        return 0;
    case UI_MSG_PREGAME_LOGIN: FrameKillTimer(root, UI_ROOT_TIMER_RATING); return 0;
    case UI_MSG_OPEN_STORE:
        s_storeRequest = *(const uint32_t*)data;
        // A zero request withdraws an earlier one without showing a box.
        if (s_storeRequest) OfferStore(root);
        return 0;
    case UI_MSG_STORE_REQUEST_QUERY:
        if (result) *(uint32_t*)result = s_storeRequest;
        return 0;
    case UI_MSG_OPEN_URL: UiRootOpenUrlAsk(root, (const char*)data); return 0;
    case UI_MSG_CHAT_LOG_TEXT:
    case UI_MSG_CHAT_LOG_SPEECH:
    case UI_MSG_CHAT_LOG_SERVER_TEXT:
    case UI_MSG_CHAT_LOG_AGENT_TEXT: OnChatLog(msgId, data); return 0;
    }
    // Reached by messages that no case above has answered.
    for (unsigned nameList : NAME_LIST_MSGS) {
        if (msgId == nameList) ChatEditRefreshNames();
    }
    return 0;
}

} // namespace

unsigned UiRootProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId root = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(root); break;
    case FRAME_MSG_DESTROY: Destroy(); break;
    case FRAME_MSG_KEY_DOWN: {
        const uint32_t* key = (const uint32_t*)data;
        // Word 0 is the key action and word 2 the modifier bits.
        OnKeyDown(root, key[0], key[2]);
        break;
    }
    case FRAME_MSG_KEY_UP:
        if (*(const uint32_t*)data == KEY_LANGUAGE) UiLanguageApplyPending();
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(root, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(root); break;
    case FRAME_MSG_TIMER:
        switch (((const FrameMsgTimer*)data)->code) {
        case UI_ROOT_TIMER_RATING: RatingNotice(root); break;
        case UI_ROOT_TIMER_PLAY_TIME: PlayTimeNotice(root); break;
        case UI_ROOT_TIMER_GRAPHS: GraphSamples(root); break;
        }
        break;
    case FRAME_MSG_TICK: Tick(*(const FrameMsgTick*)data); break;
    case FRAME_MSG_RENDER_DONE:
        // Makes the screenshot a single event; left registered, the message would take another one
        // after the next render.
        FrameUnregisterMsg(root, FRAME_MSG_RENDER_DONE);
        UiScreenshotTake();
        break;
    case FRAME_MSG_SCREEN_CHANGED: ScreenChanged(); break;
    default:
        // Interface messages return from here and do not reach FrameDefProc, whereas the frame
        // messages handled above still do.
        if (hdr->msgId >= 0x10000000) return OnUiMsg(root, hdr->msgId, data, result);
    }
    return FrameDefProc(hdr, data, result);
}

void UiRootOpenUrl(const char* url) {
    ASSERT(url);
    ASSERT(url[0]);
    // A full-screen window would cover the page, so it is minimised first. The device is checked
    // because a link may be opened when none exists.
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        OsWindowMinimize(GrDeviceGetWindow(nullptr));
    UrlOpen(url);
    FrameBroadcastMsg(UI_MSG_URL_OPENED, url, nullptr);
}

void UiRootOpenUrlAsk(FrameId root, const char* url) {
    ASSERT(url);
    ASSERT(url[0]);
    bool wiki = UiIsWikiUrl(url);
    // A cleared flag means the player has asked not to be warned about this kind of link.
    if (!PrefGetFlag(WarningPref(url))) {
        UiRootOpenUrl(url);
        return;
    }
    // Destroying the old box also makes UrlConfirmNotify free that box's address.
    if (FrameId old = FrameGetChild(root, UI_ROOT_CHILD_URL_CONFIRM)) FrameDestroy(old);
    const CodedString* text = TextEncodeId(TEXT_URL_WARNING);
    // Wiki links get a second line below the general warning.
    if (wiki) text = TextConcatId(TextConcat(text, TEXT_LITERAL, PARAM_LITERAL, u"\n", 0), TEXT_URL_WIKI);
    FrameId box =
        FrameCreate(root, STYLE_URL_CONFIRM, UI_ROOT_CHILD_URL_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    // One more byte for the terminator: "abc" takes 4. The box outlives this call, so it needs its
    // own copy of the caller's string.
    unsigned bytes = StrLenA(url) + 1;
    char* urlCopy = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    MemCopy(urlCopy, url, bytes);
    FrameSetUserData(box, (uintptr_t)urlCopy);
    FrameSendMsg(box, BOX_MSG_SET_CHECK, (void*)1, nullptr);
    FrameSendMsg(box, BOX_MSG_CHECK_LABEL, (void*)TextEncodeId(TEXT_URL_DONT_ASK), nullptr);
    FrameSendMsg(box, BOX_MSG_YES_LABEL, (void*)TextEncodeId(TEXT_YES), nullptr);
    FrameSendMsg(box, BOX_MSG_NO_LABEL, (void*)TextEncodeId(TEXT_NO), nullptr);
}
