// The "Game" frame: the screen switcher. It holds one main screen as a child (the pregame, the loading screen, the
// game view, ...) and answers the UI state, which is never stored but read from which children exist.
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Download/Download.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Friend/Friend.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Param/Param.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/Store/Store.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiLocal.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiRoot.h"
#include "Ui/UiStatus.h"

using namespace IUi;

namespace {

enum : unsigned {
    CONTROL_LOADING = 0,
    CONTROL_ACCOUNT_EDIT = 2,
    CONTROL_CHAR_CREATE = 3,
    CONTROL_STORE = 4,
    CONTROL_PREGAME = 5,
    CONTROL_GAME_VIEW = 6,
    CONTROL_CONCISE_OFFER = 7,
    CONTROL_CREATION_WAIT = 8,
    CONTROL_RECONNECT_GAME = 9,
    CONTROL_RECONNECT_LOGIN = 10,
    CONTROL_SERVER_DIALOG = 11,
    CONTROL_PARTY_MESSAGE = 12,
    CONTROL_TRAVEL_WAIT = 13,
    CONTROL_ACCOUNT_NOTICE = 14,
    CONTROL_MAP_ERROR = 16,
    CONTROL_NOTICE = 17,
    CONTROL_LAST = 17,
};

// A travel: the map (a mission id, MISSIONS for none), a guild hall or the way back.
enum : uint32_t {
    TRAVEL_GUILD_HALL = 0,
    TRAVEL_MAP = 1,
    TRAVEL_RETURN = 2,
    TRAVEL_NONE = 3,
};
struct UiTravelRequest {
    uint8_t guildKey[16];
    uint32_t district; // 0: any
    int32_t language;  // -1: any
    uint32_t map;      // MISSIONS: none
    int32_t territory; // -3: the default, -2: international
    uint32_t kind;
};
constexpr int32_t LANGUAGE_ANY = -1;
constexpr int32_t TERRITORY_DEFAULT = -3;
constexpr uint32_t MAP_FACTION = 549;
constexpr uint32_t GAME_TYPE_GUILD_HALL = 2;
constexpr uint32_t GAME_TYPE_RETURN = 1;
const uint32_t MISSION_TYPES_WITH_FLAG[] = {2, 14, 18};

constexpr UiTravelRequest TRAVEL_DEFAULTS = {{}, 0, LANGUAGE_ANY, MISSIONS, TERRITORY_DEFAULT, TRAVEL_NONE};

// Map-load results with a meaning of their own.
enum : uint32_t {
    LOAD_OK = 0,
    LOAD_LOGGED_OUT = 1,
    LOAD_SERVER_GONE = 5,
    LOAD_SERVER_GONE_2 = 187,
    LOAD_ACCOUNT = 106,
    LOAD_ACCOUNT_2 = 116,
};
constexpr unsigned ERROR_SOURCE_MAP_LOAD = 29; // the error boxes' source of a failed map load
constexpr unsigned DIALOG_STYLE = 0x20;
constexpr TextStringId TEXT_RECONNECT_MAP = 47343;
constexpr TextStringId TEXT_RECONNECT_FAILED = 47358;
constexpr TextStringId TEXT_ACCOUNT_NOTICE = 1260;
constexpr TextStringId TEXT_RECONNECT_RETURN = 47342;
constexpr TextStringId TEXT_RECONNECT_LOGIN = 47344;
constexpr TextStringId TEXT_LANGUAGE_REFUSED = 1382;
constexpr unsigned ARG_REGION = 10; // a coded string
constexpr unsigned LANGUAGE_USE_TEXT = 0;
constexpr unsigned ACCOUNT_DATA_GROWTH = 256;
constexpr unsigned ACCOUNT_EDIT_STYLE_NOTICE = 0x4000;
constexpr unsigned ACCOUNT_EDIT_STYLE_LOGGED_IN = 0x2000;
constexpr unsigned URL_ACCOUNT = 48;
constexpr unsigned TERRITORY_NONE = 0xFFFFFFFF; // the account has no home territory yet
constexpr uint32_t MISSION_TYPE_NO_RETURN = 21; // a map a character is never put back in
constexpr unsigned STATUS_HIDDEN = 4;           // played as online
constexpr unsigned STATUS_ONLINE = 1;

// Reasons of a return to the pregame.
enum : uint32_t {
    RETURN_OK = 0,
    RETURN_LOGGED_OUT = 1,
    RETURN_SERVER_GONE = 7,
};

enum : uint32_t {
    FLAG_CHAR_CREATE = 0x1, // creation was asked for from the pregame and is not over
    FLAG_CREATE_PVP = 0x2,  // of a PvP character
    FLAG_LOGOUT = 0x4,      // log out when the game ends
    FLAG_LEAVING = 0x8,     // the player is leaving the game
};

// Notifications of the children.
enum : unsigned {
    NOTIFY_OK = 7,
    NOTIFY_CANCEL = 8,
    PREGAME_NOTIFY_ACCOUNT_EDIT = 8,
    PREGAME_NOTIFY_ACCOUNT_EDIT_LOGGED_IN = 10,
    PREGAME_NOTIFY_STORE = 11,
    PREGAME_NOTIFY_LOGIN = 12,
    PREGAME_NOTIFY_PLAY = 13,
    PREGAME_NOTIFY_ACCOUNT = 14,
    PREGAME_NOTIFY_CREATE = 15,
};

// Class messages of the screens.
enum : unsigned {
    SCREEN_MSG_FINISH = FRAME_MSG_EX,    // the loading screen: the game view is ready
    BOX_MSG_SET_TEXT = FRAME_MSG_EX + 2, // the skinned message box's text and first button's label
    BOX_MSG_LABEL_4 = FRAME_MSG_EX + 6,
    BOX_MSG_FIRST_LABEL = FRAME_MSG_EX + 7,
    BOX_MSG_LABEL_6 = FRAME_MSG_EX + 8,
};

constexpr TextStringId TEXT_OK = 23;
constexpr unsigned SERVER_DIALOG_STYLE = 0x200000 | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_SET_A;
constexpr TextStringId TEXT_TRAVEL = 25;
constexpr TextStringId TEXT_CANCEL = 26;
constexpr unsigned PARTY_MESSAGE_STYLE =
    0x200000 | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_SET_B | DLG_MSG_STYLE_BTN_SET_B_DEFAULT;

constexpr unsigned STYLE_SCREEN = 0x80;
constexpr uint32_t CONNECT_FLAG_CINEMATIC = 0x1; // the map starts with a cinematic, which ends the loading screen
constexpr unsigned DOWNLOAD_MODE_LOADING = 3;
constexpr unsigned DOWNLOAD_MODE_MANIFESTS = 1;
constexpr unsigned DOWNLOAD_MODE_CREATION = 2;
constexpr unsigned DOWNLOAD_MODE_BACKGROUND = 4; // background downloads only, while the map loads
constexpr unsigned DOWNLOAD_MODE_STORE = 2;
constexpr unsigned STYLE_STORE = 0x40;
constexpr unsigned SOUND_FADE_MS = 500;
constexpr unsigned GATHER_GROWTH = 64;
constexpr uint32_t MISSION_TYPE_PVP = 4;
constexpr uint32_t MISSION_TYPE_INTERNATIONAL = 19;
constexpr unsigned APPEARANCE_PROFESSION = 3;
constexpr uint32_t GUILD_STATUS_HALL = 40; // the guild holds a hall
constexpr unsigned SUMMARY_GROWTH = 256;

const unsigned REGISTERED[] = {
    UI_MSG_PLAYER_CHANGED,      UI_MSG_AGENT_INIT_REPORTING,  UI_MSG_CINEMATIC_START,
    UI_MSG_CANCEL_GAME_CONNECT, UI_MSG_MAP_LOAD_PROGRESS,     UI_MSG_GAME_LEAVE,
    UI_MSG_MAP_LOAD_START,      UI_MSG_SERVER_DIALOG,         UI_MSG_GET_STATE,
    UI_MSG_MAP_LOAD_END,        UI_MSG_TRAVEL_TO_FACTION_MAP, UI_MSG_TRAVEL_GUILD_HALL,
    UI_MSG_TRAVEL_CURRENT_MAP,  UI_MSG_TRAVEL_RETURN,         UI_MSG_TRAVEL,
    UI_MSG_RETURN_TO_PREGAME,   UI_MSG_CHAR_CREATE_READY,     UI_MSG_PARTY_MESSAGE_BOX,
    UI_MSG_MISSION_STATE,       UI_MSG_MAP_FILE_LIST,
};

// UI_MSG_MAP_FILE_LIST's payload.
struct MapFileList {
    uint32_t count;
    const uint32_t* ids;
};

unsigned s_instance;
uint32_t s_flags;
uint32_t s_missionConnectFlags;
unsigned s_downloadMode;
unsigned s_downloadModeFrameCount;
bool s_viewsStarted; // AvInit ran for the current map
UiTravelRequest s_lastRequest;
UiChSummary s_summary; // the playing character's, as the account's character list last got it

// A child that is being destroyed no longer counts.
FrameId Child(FrameId game, unsigned code) {
    FrameId child = FrameGetChild(game, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

unsigned GetState(FrameId game) {
    if (Child(game, CONTROL_CHAR_CREATE)) return UI_STATE_CHAR_CREATE;
    if (Child(game, CONTROL_STORE)) return UI_STATE_STORE;
    if (Child(game, CONTROL_GAME_VIEW)) return s_flags & FLAG_LEAVING ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    if (Child(game, CONTROL_LOADING)) return UI_STATE_LOADING;
    if (Child(game, CONTROL_ACCOUNT_EDIT)) return UI_STATE_ACCOUNT_EDIT;
    if (FrameId pregame = Child(game, CONTROL_PREGAME)) {
        unsigned part = 0;
        FrameSendMsg(pregame, PREGAME_MSG_GET_STATE, nullptr, &part);
        switch (part) {
        case UI_STATE_PREGAME_LOGIN:
        case UI_STATE_PREGAME_CHAR_SELECT:
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE: return part;
        }
        return UI_STATE_PREGAME;
    }
    return UI_STATE_NONE;
}

// The map of the load, its sounds and the agent views; the start view is gathered once with its textures loaded at
// once, so that the first frame of the game shows them.
void MapLoadProgress(FrameId game, const MissionCliMapLoad& load) {
    FrameUnregisterMsg(game, FRAME_MSG_UPDATE);
    DownloadSetMode(DOWNLOAD_MODE_BACKGROUND);
    SndStopAll(SOUND_FADE_MS);
    if (s_viewsStarted) AvShutdown(); // the next map of a travel
    *load.started = MapCreate(load.path, nullptr, 0);
    if (!*load.started) return;
    s_missionConnectFlags = load.connectFlags;
    MapSetId(load.missionId);
    SndSetGameMode(load.missionId);
    SndSetMusicState(load.mapKind == 0, 0);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldDims(rect[0], rect[1], rect[2], rect[3]);
    AvInit();
    s_viewsStarted = true;

    Vec3 eye, target;
    GmApiCamProject(std::bit_cast<float>(load.x), std::bit_cast<float>(load.y), load.angle, &eye, &target);
    MapUpdateView(eye, target, nullptr);
    ModelForceSyncTextures(true);
    ModelViewSet(eye, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
    TArray<HGrModel> gathered;
    gathered.SetGrowthStep(GATHER_GROWTH);
    MapUpdateView(eye, target, &gathered);
    ModelForceSyncTextures(false);
    GrDeviceFlush(nullptr);
}

// A skinned message box of the style with its buttons' labels (message, text); the creation parameter is the address
// of its coded text, set once the box exists.
unsigned SkinnedBox(const FrameMsgHdr* hdr, void* data, void* result, unsigned style,
                    std::initializer_list<std::pair<unsigned, TextStringId>> labels) {
    FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= style;
        *create.baseProc = UiCtlDlgMsgProc;
        *create.baseCreateParam = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(hdr, data, result);
        for (auto [msg, text] : labels)
            FrameSendMsg(box, msg, (void*)TextEncodeId(text), nullptr);
        FrameSendMsg(box, BOX_MSG_SET_TEXT, (void*)*(const uintptr_t*)data, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// A notice of the server with one button, which closes it.
unsigned UiServerDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return SkinnedBox(hdr, data, result, SERVER_DIALOG_STYLE, {{BOX_MSG_FIRST_LABEL, TEXT_OK}});
}

void ServerDialog(FrameId game, const CodedString* text) {
    if (!text) return;
    if (FrameId old = FrameGetChild(game, CONTROL_SERVER_DIALOG)) FrameDestroy(old);
    FrameCreate(game, 0, CONTROL_SERVER_DIALOG, UiServerDialogProc, (uintptr_t)text, nullptr);
}

// A notice of the party with the offer to travel again (12) or not (10).
unsigned UiPartyMessageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return SkinnedBox(hdr, data, result, PARTY_MESSAGE_STYLE,
                      {{BOX_MSG_LABEL_4, TEXT_CANCEL}, {BOX_MSG_LABEL_6, TEXT_TRAVEL}});
}

// The payload: {notice index, coded text}.
void PartyMessage(FrameId game, const void* data) {
    struct Payload {
        uint32_t index;
        const CodedString* text;
    };
    const CodedString* text = ((const Payload*)data)->text;
    if (!text) return;
    if (FrameId old = FrameGetChild(game, CONTROL_PARTY_MESSAGE)) FrameDestroy(old);
    FrameCreate(game, 0, CONTROL_PARTY_MESSAGE, UiPartyMessageProc, (uintptr_t)text, nullptr);
}

// The mode applies one update after the screen that armed it was created.
void ArmDownloadMode(FrameId game, unsigned mode) {
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameRegisterMsg(game, FRAME_MSG_UPDATE);
}

void OnUpdate(FrameId game) {
    ASSERT(s_downloadModeFrameCount < 2);
    if (!s_downloadModeFrameCount++) return;
    DownloadSetMode(s_downloadMode);
    if (s_downloadMode == DOWNLOAD_MODE_MANIFESTS) DownloadRequestManifests();
    FrameUnregisterMsg(game, FRAME_MSG_UPDATE);
}

void EnableScreens(FrameId game, bool enable) {
    for (unsigned code : {CONTROL_CHAR_CREATE, CONTROL_PREGAME, CONTROL_GAME_VIEW})
        if (FrameId child = FrameGetChild(game, code)) FrameEnable(child, enable);
}

// A network request with its wait dialog over the screens, which it holds disabled.
void WaitFor(FrameId game, unsigned code) {
    FrameCreate(game, 0, code, DlgNetCancelProc, 0, nullptr);
    EnableScreens(game, false);
}

bool TypeWithFlag(uint32_t map) {
    const MissionClientData* data = map < MISSIONS ? ConstMissionGetClientData(map) : nullptr;
    if (!data) return false;
    for (uint32_t type : MISSION_TYPES_WITH_FLAG)
        if (data->type == type) return true;
    return false;
}

// Outside a game, as an observer or from a PvP map a travel is a new game request to the authentication server;
// otherwise the game server moves the party.
void Travel(FrameId game, const UiTravelRequest& request, uint32_t flag) {
    if (FrameGetChild(game, CONTROL_PREGAME)) FrameClearTransients();
    s_lastRequest = request;
    if (!MissionCliIsConnected() || MissionCliIsObserver() || MissionCliIsPvpMap()) {
        WaitFor(game, CONTROL_TRAVEL_WAIT);
        switch (request.kind) {
        case TRAVEL_MAP:
            MissionCliRedirectMission(MissionCliGetGameType(request.map, TypeWithFlag(request.map)), request.map,
                                      request.territory, request.district, request.language);
            break;
        case TRAVEL_GUILD_HALL: MissionCliRequestGame(GAME_TYPE_GUILD_HALL, request.guildKey); break;
        case TRAVEL_RETURN: MissionCliRedirectMission(GAME_TYPE_RETURN, 0, TERRITORY_DEFAULT, 0, LANGUAGE_ANY); break;
        }
        return;
    }
    switch (request.kind) {
    case TRAVEL_MAP:
        PartyCliTravelToMission(request.map, (uint32_t)request.territory, request.district, (uint32_t)request.language,
                                flag);
        break;
    case TRAVEL_GUILD_HALL: PartyCliTravelToGuildHall(request.guildKey, flag); break;
    case TRAVEL_RETURN: PartyCliTravelDefault(flag); break;
    }
}

void OnTravelMsg(FrameId game, unsigned msgId, const void* data) {
    UiTravelRequest request = TRAVEL_DEFAULTS;
    uint32_t flag = 1;
    switch (msgId) {
    case UI_MSG_TRAVEL_TO_FACTION_MAP:
        request.kind = TRAVEL_MAP;
        request.map = MAP_FACTION;
        break;
    case UI_MSG_TRAVEL_GUILD_HALL:
        request.kind = TRAVEL_GUILD_HALL;
        memcpy(request.guildKey, data, sizeof request.guildKey);
        break;
    case UI_MSG_TRAVEL_CURRENT_MAP:
        request.kind = TRAVEL_MAP;
        request.map = MissionCliGetMissionId();
        if (request.map >= MISSIONS) return;
        flag = 0;
        break;
    case UI_MSG_TRAVEL_RETURN: request.kind = TRAVEL_RETURN; break;
    case UI_MSG_TRAVEL: {
        const uint32_t* words = (const uint32_t*)data;
        request.kind = TRAVEL_MAP;
        request.map = words[0];
        request.territory = (int32_t)words[1];
        request.language = (int32_t)words[2];
        request.district = words[3];
        break;
    }
    }
    Travel(game, request, flag);
}

// The account name as the pregame's parameter: the login screen shows first.
void ShowPregame(FrameId game) {
    static char16_t s_accountName[NET_ACCOUNT_NAME_CHARS];
    s_flags = 0;
    ArmDownloadMode(game, DOWNLOAD_MODE_MANIFESTS);
    FrameDestroyChildren(game);
    NetGameClientGetAccountName(s_accountName, NET_ACCOUNT_NAME_CHARS);
    FrameCreate(game, STYLE_SCREEN, CONTROL_PREGAME, UiPregameProc, (uintptr_t)s_accountName, nullptr);
}

void Create(FrameId game) {
    ASSERT(!s_instance++);
    UiChSummaryInit(&s_summary);
    FriendInit();
    MissionCliStart();
    for (unsigned msg : REGISTERED)
        FrameRegisterMsg(game, msg);
    IUi::SetAccountAddress(UiGetStartupData()->email);
    // Skill icons stay loaded from one screen to the next while the game UI lives.
    SkillIconCacheAddRef();
    ShowPregame(game);
}

uint32_t MissionType(uint32_t map) {
    const MissionClientData* data = map < MISSIONS ? ConstMissionGetClientData(map) : nullptr;
    return data ? data->type : 0;
}

bool CreationAnswers(unsigned query) {
    uint32_t answer = 0;
    FrameBroadcastMsg(query, nullptr, &answer);
    return answer != 0;
}

// The look of the controlled character (item composites and dyes) comes from the server's item data, so a value
// past the summary's fields is refused and logged.
bool LookInRange(const CompositeSummary& look) {
    unsigned profession = CharCliAppearanceDecode(APPEARANCE_PROFESSION, look.appearance);
    bool valid = profession < CHAR_PROFESSIONS && look.count <= UI_CH_SUMMARY_ENTRIES;
    for (unsigned i = 0; valid && i < look.count; ++i)
        valid = look.ids[i] <= 0xFFFF && look.dyes[i] <= 0xFFFF && look.tints[i] <= 0xFF;
    if (!valid)
        LogMsgA(LOG_TYPE_ERROR, "Ui: the character's look is out of range (profession %u), its summary not stored",
                profession);
    return valid;
}

// The playing character's look, level and place go to the account's character list when they changed; the mission
// MISSIONS is the current map, whose place counts unless it is a game map.
void SaveCharacterSummary(uint32_t mission, uint32_t mapTag) {
    CompositeSummary look;
    if (!CompositeGetSummary(nullptr, &look) || !LookInRange(look)) return;
    bool takeLocation = true;
    uint32_t location[4] = {};
    if (mission == MISSIONS) {
        mission = MissionCliGetMissionId();
        if (mission >= MISSIONS) return;
        mapTag = MissionCliGetSummaryValue();
        uint32_t type = MissionType(mission);
        takeLocation = type != 0 && MissionCliGetMap() != MISSION_MAP_GAME;
        uint32_t guild = GuildCliGetPlayerGuildId();
        if (type == MISSION_TYPE_PVP && guild && GuildCliGetStatus(guild) >= GUILD_STATUS_HALL) {
            const uint8_t* key = GuildCliGetPlayerGuildKey();
            for (unsigned i = 0; i < 4; ++i)
                location[i] = ReadLe32(key + 4 * i);
        }
    }
    uint32_t secondary = s_summary.secondary, level = s_summary.level;
    AgentId agent = CharCliAgentGetControlled();
    if (s_viewsStarted && agent && AvValidate(agent)) {
        uint32_t primary;
        AvGetProfessions(agent, &primary, &secondary);
        level = CharCliAgentGetLevel(agent);
    }
    if (!UiChSummaryUpdate(&s_summary, CharCliIsPvpCharacter(), takeLocation, mission, mapTag, location,
                           look.appearance, s_summary.chapter, look.count, look.ids, look.dyes, look.tints, secondary,
                           level, s_summary.extra))
        return;
    TArray<uint8_t> bytes;
    bytes.SetGrowthStep(SUMMARY_GROWTH);
    UiChSummaryEncode(s_summary, &bytes);
    NetGameClientCharacterCreate(MissionCliGetCharacterName(), MissionCliGetCharacterId(), bytes.Count(), bytes.Ptr());
}

// The game's map and its agent views end, on the frame's end and on every return to the pregame; the character's
// summary is saved first unless creation has the character.
void Leave() {
    if (!(s_flags & FLAG_CHAR_CREATE) && !CreationAnswers(UI_MSG_CHAR_CREATE_QUERY_BUSY))
        SaveCharacterSummary(MISSIONS, 0);
    CompositeSetCurrent(nullptr);
    if (s_viewsStarted) AvShutdown();
    s_viewsStarted = false;
    if (MapIsCreated()) MapDestroy();
    GrFontPurgeCache();
}

void Destroy() {
    ASSERT(!--s_instance);
    Leave();
    MissionCliStop();
    FriendShutdown();
    SkillIconCacheRelease();
    s_summary.equipment.Free();
    s_flags = s_missionConnectFlags = 0;
}

void MapLoadStart(FrameId game, const uint32_t* words) {
    if (s_flags & FLAG_CHAR_CREATE) return; // creation loads its own map
    s_flags = 0;
    DnStatSetDownloadTracking(false);
    FrameDestroyChildren(game);
    uintptr_t param = (uintptr_t)words;
    FrameId loading = FrameCreate(game, STYLE_SCREEN, CONTROL_LOADING, LdFrameProc, param, nullptr);
    FrameSetLayer(loading, 0);
    ArmDownloadMode(game, DOWNLOAD_MODE_LOADING);
}

// Out-of-range values from the server are not stored, so the next district choice does not read them.
void RememberDistrict() {
    uint32_t region = MissionCliGetDistrictRegion();
    int territory = (int)NetGameClientGetTerritory();
    if (region >= LANGUAGES || (territory > TERRITORY_LAST && territory != TERRITORY_INTERNATIONAL)) {
        LogMsgA(LOG_TYPE_ERROR, "Ui: district region %u territory %d out of range, not remembered", region, territory);
        return;
    }
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, region);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2, (uint32_t)territory);
    if (territory == TERRITORY_INTERNATIONAL) return;
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, region);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2, (uint32_t)territory);
}

// Server messages may come in any order: a second entry keeps the view there is, and an entry without a loading
// screen still shows the game.
void EnterGameView(FrameId game) {
    if (FrameGetChild(game, CONTROL_GAME_VIEW)) {
        LogMsgA(LOG_TYPE_ERROR, "Ui: the game view was entered while it exists");
        return;
    }
    for (unsigned code = 1; code <= CONTROL_LAST; ++code) {
        if (FrameId child = FrameGetChild(game, code)) FrameDestroy(child);
    }
    FrameId view = FrameCreate(game, STYLE_SCREEN, CONTROL_GAME_VIEW, GmViewProc, s_missionConnectFlags, nullptr);
    FrameSetLayer(view, -1);
    if (!(s_missionConnectFlags & CONNECT_FLAG_CINEMATIC)) {
        if (FrameId loading = FrameGetChild(game, CONTROL_LOADING))
            FrameSendMsg(loading, SCREEN_MSG_FINISH, nullptr, nullptr);
        else
            LogMsgA(LOG_TYPE_ERROR,
                    "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                    "(s_missionConnectFlags = %u)",
                    s_flags, s_missionConnectFlags);
    }
    DnStatSetDownloadTracking(true);
    uint32_t type = MissionCliGetMissionType();
    if (MissionCliGetMap() == 0 && type != MISSION_TYPE_PVP && type != MISSION_TYPE_INTERNATIONAL) RememberDistrict();
}

// Back to character selection of the same login: the pregame without a parameter opens it at once.
void ReturnToSelection(FrameId game) {
    FriendSetMyStatus(0);
    const uint32_t reset[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_UI_RESET, reset, nullptr);
    s_flags = 0;
    ArmDownloadMode(game, DOWNLOAD_MODE_MANIFESTS);
    FrameDestroyChildren(game);
    FrameCreate(game, STYLE_SCREEN, CONTROL_PREGAME, UiPregameProc, 0, nullptr);
}

void Logout(FrameId game) {
    FriendSetMyStatus(0);
    NetGameClientLogout();
    const uint32_t reset[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_UI_RESET, reset, nullptr);
    ShowPregame(game);
}

void DestroyChild(FrameId game, unsigned code) {
    if (FrameId child = FrameGetChild(game, code)) FrameDestroy(child);
}

void OpenAccountEdit(FrameId game, unsigned style) {
    if (FrameId pregame = FrameGetChild(game, CONTROL_PREGAME))
        FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, nullptr, nullptr);
    FrameCreate(game, style, CONTROL_ACCOUNT_EDIT, ActEditProc, 0, nullptr);
}

void OfferReconnect(FrameId game, unsigned code, uint32_t countdown, TextStringId text) {
    const UiReconnectParam param = {countdown, text};
    FrameCreate(game, DIALOG_STYLE, code, UiReconnectProc, (uintptr_t)&param, nullptr);
}

// The error box's source-29 record: the code, the flag word, the game server's address record (six words, all 0
// for none: a lost connection then names the game server the mission client held).
void GameErrorBox(FrameId game, unsigned childCode, uint32_t code, uint32_t flag, const uint32_t* address) {
    uint8_t record[8 + 6 * 4];
    WriteLe32(record, code);
    WriteLe32(record + 4, flag);
    for (unsigned i = 0; i < 6; ++i)
        WriteLe32(record + 8 + 4 * i, address[i]);
    UiErrorBoxCreate(game, childCode, ERROR_SOURCE_MAP_LOAD, record, sizeof record);
}

// The payload: {result, the game server's address record in six words, a flag word}.
void MapLoadEnd(FrameId game, const uint32_t* words) {
    DestroyChild(game, CONTROL_TRAVEL_WAIT);
    uint32_t result = words[0];
    if (result == LOAD_OK) return;
    DestroyChild(game, CONTROL_CREATION_WAIT);
    if ((result == LOAD_SERVER_GONE || result == LOAD_SERVER_GONE_2) &&
        MissionCliHasReconnectRecord(MissionCliGetCharacterId())) {
        OfferReconnect(game, CONTROL_RECONNECT_GAME, 1, TEXT_RECONNECT_MAP);
        return;
    }
    MissionCliDeleteReconnectRecord();
    switch (result) {
    case LOAD_LOGGED_OUT:
        if (!(s_flags & FLAG_CHAR_CREATE)) Logout(game);
        break;
    case LOAD_ACCOUNT:
    case LOAD_ACCOUNT_2:
        OpenAccountEdit(game, ACCOUNT_EDIT_STYLE_NOTICE);
        UiMessageBoxCreate(game, CONTROL_ACCOUNT_NOTICE, TextEncodeId(TEXT_ACCOUNT_NOTICE), false, false);
        break;
    default: GameErrorBox(game, CONTROL_MAP_ERROR, result, words[7], words + 1); break;
    }
}

// Character creation was asked for: the default map of creation, a PvP character's with the template.
void RequestCreation(FrameId game, bool pvpTemplate) {
    WaitFor(game, CONTROL_CREATION_WAIT);
    s_flags = (s_flags | FLAG_CHAR_CREATE) & ~FLAG_CREATE_PVP;
    if (pvpTemplate) s_flags |= FLAG_CREATE_PVP;
    MissionCliRequestDefaultMap(pvpTemplate);
}

// The creation map is ready: creation comes over the hidden pregame. A second ready of the server is refused.
void CreationReady(FrameId game) {
    DestroyChild(game, CONTROL_CREATION_WAIT);
    if (!(s_flags & FLAG_CHAR_CREATE)) return;
    FrameId pregame = FrameGetChild(game, CONTROL_PREGAME);
    if (!pregame || FrameGetChild(game, CONTROL_CHAR_CREATE)) {
        LogMsgA(LOG_TYPE_ERROR, "UiGame: creation ready without a pregame, or twice");
        return;
    }
    DownloadCancelQueued();
    ArmDownloadMode(game, DOWNLOAD_MODE_CREATION);
    FrameSendMsg(pregame, PREGAME_MSG_BEGIN_CREATION, nullptr, nullptr);
    const CharCreateParam param = {(s_flags & FLAG_CREATE_PVP) != 0, pregame};
    FrameId create = FrameCreate(game, STYLE_SCREEN, CONTROL_CHAR_CREATE, CharCreateProc, (uintptr_t)&param, nullptr);
    FrameSetLayer(create, 1);
}

UiTravelRequest TravelToMap(uint32_t map) {
    UiTravelRequest request = TRAVEL_DEFAULTS;
    request.kind = TRAVEL_MAP;
    request.map = map;
    return request;
}

UiTravelRequest TravelToDistrict(uint32_t map, uint32_t district, int32_t language, int32_t territory) {
    UiTravelRequest request = TravelToMap(map);
    request.district = district;
    request.language = language;
    request.territory = territory;
    return request;
}

UiTravelRequest TravelToGuildHall(const uint8_t key[16]) {
    UiTravelRequest request = TRAVEL_DEFAULTS;
    request.kind = TRAVEL_GUILD_HALL;
    memcpy(request.guildKey, key, sizeof request.guildKey);
    return request;
}

bool IsZero(const uint8_t* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        if (bytes[i]) return false;
    return true;
}

// Where a character enters: the map given (MISSIONS: none), or the summary's guild hall or map in the player's
// district; the summary is the server's, so a map out of range is logged and becomes the default map.
void PlayCharacter(FrameId game, uint32_t map, unsigned status, unsigned summaryBytes, const uint8_t* summary) {
    const uint32_t reset[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_UI_RESET, reset, nullptr);
    FriendSetMyStatus(status == STATUS_HIDDEN ? STATUS_ONLINE : status);
    bool hasSummary =
        summaryBytes <= NET_CHARACTER_SUMMARY_BYTES && UiChSummaryDecode(&s_summary, summaryBytes, summary, nullptr);
    UiTravelRequest request;
    if (map != MISSIONS) {
        request = TravelToMap(map);
    } else if (ParamGetFlag(PARAM_RESETMAP) || !hasSummary) {
        request = TravelToMap(0);
    } else if (UiChSummaryHasLocation(s_summary)) {
        uint8_t location[16];
        for (unsigned i = 0; i < 4; ++i)
            WriteLe32(location + 4 * i, s_summary.location[i]);
        request = TravelToGuildHall(location);
    } else {
        uint32_t summaryMap = s_summary.mapId;
        if (summaryMap >= MISSIONS) {
            LogMsgA(LOG_TYPE_ERROR, "Ui: the character summary's map %u is out of range, the default map instead",
                    summaryMap);
            summaryMap = 0;
        }
        int territory;
        unsigned language;
        UiGetPreferredTerritoryLanguage(summaryMap, &territory, &language);
        request = GmTerritoriesMatch((int)NetGameClientGetHomeTerritory(), territory)
                      ? TravelToDistrict(summaryMap, 0, (int32_t)language, territory)
                      : TravelToMap(summaryMap);
    }
    if (request.kind == TRAVEL_MAP && (request.map >= MISSIONS || MissionType(request.map) == MISSION_TYPE_NO_RETURN))
        request = TravelToMap(0);
    Travel(game, request, 0);
}

// The character becomes the mission client's; its name is cut to its buffer.
void SetCharacter(const uint8_t id[16], const char16_t (&name)[NET_CHARACTER_NAME_CHARS]) {
    char16_t copy[NET_CHARACTER_NAME_CHARS];
    memcpy(copy, name, sizeof copy);
    copy[NET_CHARACTER_NAME_CHARS - 1] = 0;
    MissionCliSetCharacter(id);
    MissionCliSetCharacterName(copy);
}

// A text language the territory refuses gives way to the alternate; a reserved one is said on the root.
void CheckTextLanguage() {
    unsigned language = UiLanguageGet(LANGUAGE_USE_TEXT), reason = 0;
    if (UiLanguageCanSelect(language, LANGUAGE_USE_TEXT, &reason)) return;
    UiLanguageAutoSelect();
    if (reason != UI_LANGUAGE_REFUSED_RESERVED) return;
    const CodedString* region = TextEncodeId(MissionCliGetRegionName(language));
    UiMessageBoxCreate(0, 0, TextEncode(TEXT_LANGUAGE_REFUSED, ARG_REGION, region, 0u), false, false);
}

// The login is through: the account's preferences and territory, then character selection with the offers a
// login brings.
void OnLoginDone(FrameId game, const ActLoginResult& login) {
    uint8_t accountKey[UI_ACCOUNT_KEY_BYTES]; // the login result's two halves
    static_assert(sizeof login.reply->resultData == sizeof accountKey);
    memcpy(accountKey, login.reply->resultData, sizeof accountKey);
    UiContextSetAccount(accountKey);
    PrefResetLocations();
    GuildCliReset();
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    NetGameClientGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    IUi::SetAccountAddress(account);
    TArray<uint8_t> data;
    data.SetGrowthStep(ACCOUNT_DATA_GROWTH);
    NetGameClientGetAuthData(&data);
    PrefSetAccountData(data.Count(), data.Ptr());
    if (FrameId pregame = FrameGetChild(game, CONTROL_PREGAME))
        FrameSendMsg(pregame, PREGAME_MSG_LOGGED_IN, nullptr, nullptr);
    // An account without a home territory keeps the installation's, which the preference can hold.
    unsigned territory = NetGameClientGetHomeTerritory();
    if (territory == TERRITORY_NONE) {
        if (IsZero(accountKey, UI_ACCOUNT_KEY_BYTES)) OpenAccountEdit(game, ACCOUNT_EDIT_STYLE_NOTICE);
    } else {
        InSetTerritory((int)territory);
        PrefSetValue(PREF_VALUE_TERRITORY, territory);
    }
    CheckTextLanguage();
    NetCharacter character;
    if (NetGameClientGetCharacter(nullptr, &character) && MissionCliHasReconnectRecord(character.id))
        OfferReconnect(game, CONTROL_RECONNECT_LOGIN, 0, TEXT_RECONNECT_LOGIN);
    if (PrefGetFlag(PREF_FLAG_OFFER_CONCISE_SKILL_TEXT))
        FrameCreate(game, 0, CONTROL_CONCISE_OFFER, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

// The saved game of the login's character, asked for from the login's offer.
void ReconnectFromLogin(FrameId game) {
    NetCharacter character;
    NetGameClientGetCharacter(nullptr, &character);
    MissionCliSetCharacter(character.id);
    MissionCliSetCharacterName(character.name);
    UiChSummaryDecodeCharacter(&s_summary, character, nullptr);
    const uint32_t reset[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_UI_RESET, reset, nullptr);
    FriendSetMyStatus(STATUS_ONLINE);
    if (!MissionCliReconnect())
        UiMessageBoxCreate(game, CONTROL_NOTICE, TextEncodeId(TEXT_RECONNECT_FAILED), false, false);
}

// The store over the pregame, which stops rendering until the store closes. The store's and creation's private
// messages share their codes, so the two never exist together: creation hides the selection that asks for the
// store, and a request that comes anyway is refused.
void OpenStore(FrameId game, const StoreCreateParam* param) {
    if (FrameGetChild(game, CONTROL_CHAR_CREATE)) {
        LogMsgA(LOG_TYPE_ERROR, "UiGame: the store was asked for during character creation, refused");
        return;
    }
    DownloadCancelQueued();
    ArmDownloadMode(game, DOWNLOAD_MODE_STORE);
    if (FrameId pregame = FrameGetChild(game, CONTROL_PREGAME)) {
        FrameSetRenderMsg(pregame, 0);
        FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, nullptr, nullptr);
    }
    FrameCreate(game, STYLE_STORE, CONTROL_STORE, StoreFrameProc, (uintptr_t)param, nullptr);
}

void OnPregameNotify(FrameId game, const FrameMsgNotify& notify) {
    switch (notify.notifyId) {
    case PREGAME_NOTIFY_ACCOUNT_EDIT: OpenAccountEdit(game, 0); break;
    case PREGAME_NOTIFY_ACCOUNT_EDIT_LOGGED_IN: OpenAccountEdit(game, ACCOUNT_EDIT_STYLE_LOGGED_IN); break;
    case PREGAME_NOTIFY_STORE: OpenStore(game, (const StoreCreateParam*)notify.data); break;
    case PREGAME_NOTIFY_LOGIN: OnLoginDone(game, *(const ActLoginResult*)notify.data); break;
    case PREGAME_NOTIFY_PLAY: {
        const UiChPlayRequest& play = *(const UiChPlayRequest*)notify.data;
        SetCharacter(play.characterId, play.characterName);
        PlayCharacter(game, MISSIONS, play.statusOverride, play.summaryBytes, play.summary);
        break;
    }
    case PREGAME_NOTIFY_ACCOUNT: IUi::SetAccountAddress((const char16_t*)notify.data); break;
    case PREGAME_NOTIFY_CREATE: RequestCreation(game, notify.data != nullptr); break;
    }
}

// A wait dialog: its cancel ends the requests; either way the screens come back.
bool OnWaitNotify(FrameId game, const FrameMsgNotify& notify) {
    if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) EnableScreens(game, true);
    if (notify.notifyId != NOTIFY_CANCEL) return false;
    MissionCliCancelGameRequest();
    EnableScreens(game, true);
    FrameDestroy(notify.childId);
    return true;
}

void OnChildNotify(FrameId game, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case CONTROL_ACCOUNT_EDIT:
        if (notify.notifyId == NOTIFY_OK) {
            // The closed screen goes, or the interface would stay in the account edit state.
            FrameDestroy(notify.childId);
            if (FrameId pregame = FrameGetChild(game, CONTROL_PREGAME))
                FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, (void*)1, nullptr);
        } else if (notify.notifyId == NOTIFY_CANCEL) {
            UiOpenUrl(URL_ACCOUNT);
        }
        break;
    case CONTROL_CHAR_CREATE:
        if (notify.notifyId == NOTIFY_OK) {
            Logout(game);
        } else if (notify.notifyId == NOTIFY_CANCEL) {
            s_flags &= ~FLAG_CHAR_CREATE;
            const uint32_t leave[2] = {0, 0};
            FrameBroadcastMsg(UI_MSG_GAME_LEAVE, leave, nullptr);
        } else if (notify.notifyId == CHAR_CREATE_NOTIFY_PLAY) {
            const CharCreatePlayRequest& play = *(const CharCreatePlayRequest*)notify.data;
            s_flags &= ~FLAG_CHAR_CREATE;
            SetCharacter(play.characterId, play.name);
            PlayCharacter(game, play.map, STATUS_HIDDEN, play.summaryBytes, play.summary);
        }
        break;
    case CONTROL_STORE:
        if (notify.notifyId != NOTIFY_OK) break;
        if (FrameId pregame = FrameGetChild(game, CONTROL_PREGAME)) {
            FrameSetRenderMsg(pregame, 1);
            FrameSendMsg(pregame, PREGAME_MSG_SHOW_SCREEN, (void*)1, nullptr);
            FrameSendMsg(pregame, PREGAME_MSG_REFRESH_SELECTION, nullptr, nullptr);
        }
        break;
    case CONTROL_PREGAME: OnPregameNotify(game, notify); break;
    case CONTROL_CREATION_WAIT: OnWaitNotify(game, notify); break;
    case CONTROL_PARTY_MESSAGE:
        if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
            const UiTravelRequest request = s_lastRequest;
            Travel(game, request, 0);
        } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4) {
            FrameBroadcastMsg(UI_MSG_DISTRICT_REFRESH, nullptr, nullptr);
        }
        break;
    case CONTROL_TRAVEL_WAIT:
        if (OnWaitNotify(game, notify)) FrameBroadcastMsg(UI_MSG_DISTRICT_REFRESH, nullptr, nullptr);
        break;
    case CONTROL_MAP_ERROR:
        if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            Logout(game);
            FrameBroadcastMsg(UI_MSG_DISTRICT_REFRESH, nullptr, nullptr);
        } else if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            WaitFor(game, CONTROL_TRAVEL_WAIT);
            MissionCliRetryGameRequest();
        }
        break;
    case CONTROL_RECONNECT_GAME:
        if (notify.notifyId == UI_RECONNECT_NO) {
            MissionCliDeleteReconnectRecord();
            Logout(game);
        } else if (notify.notifyId == UI_RECONNECT_YES) {
            FrameDestroy(notify.childId);
            if (!MissionCliReconnect()) {
                Logout(game);
                UiMessageBoxCreate(game, CONTROL_NOTICE, TextEncodeId(TEXT_RECONNECT_FAILED), false, false);
            }
        }
        break;
    case CONTROL_RECONNECT_LOGIN:
        if (notify.notifyId == UI_RECONNECT_NO) {
            FrameDestroy(notify.childId);
            MissionCliDeleteReconnectRecord();
        } else if (notify.notifyId == UI_RECONNECT_YES) {
            FrameDestroy(notify.childId);
            ReconnectFromLogin(game);
        }
        break;
    }
}

// The game server let the player go: the reason 7 (the server went away) offers the saved game, any reason but 0
// and 1 is shown.
void ReturnToPregame(FrameId game, uint32_t reason) {
    DestroyChild(game, CONTROL_GAME_VIEW);
    GmApiSkillIconCacheTrim();
    DistrictCounts::Purge();
    Leave();
    // Creation selects its new character, or the next game is on its way.
    if (CreationAnswers(UI_MSG_CHAR_CREATE_QUERY_STATE) || MissionCliIsGameRequestPending()) return;
    if (CreationAnswers(UI_MSG_CHAR_CREATE_QUERY_BUSY)) {
        // Creation was being cancelled: the pregame goes back to its screen before creation.
        FrameId create = FrameGetChild(game, CONTROL_CHAR_CREATE);
        ASSERT_TEXT(create, "createFrame");
        FrameDestroy(create);
        FrameId pregame = FrameGetChild(game, CONTROL_PREGAME);
        ASSERT_TEXT(pregame, "pregameFrame");
        FrameSendMsg(pregame, PREGAME_MSG_CANCEL_CREATION, nullptr, nullptr);
        ArmDownloadMode(game, DOWNLOAD_MODE_MANIFESTS);
    } else if (reason == RETURN_SERVER_GONE && MissionCliHasReconnectRecord(MissionCliGetCharacterId())) {
        OfferReconnect(game, CONTROL_RECONNECT_GAME, 0, TEXT_RECONNECT_RETURN);
        return;
    } else if (s_flags & (FLAG_CHAR_CREATE | FLAG_LOGOUT)) {
        s_flags &= ~(FLAG_CHAR_CREATE | FLAG_LOGOUT);
        Logout(game);
    } else {
        ReturnToSelection(game);
    }
    const uint32_t noAddress[6] = {};
    if (reason != RETURN_OK && reason != RETURN_LOGGED_OUT) GameErrorBox(game, CONTROL_NOTICE, reason, 0, noAddress);
}

unsigned OnUiMsg(FrameId game, unsigned msgId, const void* data, void* result) {
    switch (msgId) {
    case UI_MSG_GET_STATE: {
        unsigned* state = (unsigned*)result;
        ASSERT(state);
        *state = GetState(game);
        break;
    }
    case UI_MSG_MAP_LOAD_START: MapLoadStart(game, (const uint32_t*)data); break;
    case UI_MSG_MAP_LOAD_PROGRESS: MapLoadProgress(game, *(const MissionCliMapLoad*)data); break;
    case UI_MSG_AGENT_INIT_REPORTING:
        if (!FrameGetChild(game, CONTROL_GAME_VIEW)) EnterGameView(game);
        break;
    case UI_MSG_PLAYER_CHANGED: EnterGameView(game); break;
    case UI_MSG_CHAR_CREATE_READY: CreationReady(game); break;
    case UI_MSG_CINEMATIC_START:
        if (s_missionConnectFlags & CONNECT_FLAG_CINEMATIC) {
            if (FrameId loading = FrameGetChild(game, CONTROL_LOADING))
                FrameSendMsg(loading, SCREEN_MSG_FINISH, nullptr, nullptr);
        }
        break;
    case UI_MSG_GAME_LEAVE: {
        const uint32_t* words = (const uint32_t*)data;
        if (words[0])
            s_flags = words[1] ? (s_flags | FLAG_LEAVING) & ~FLAG_LOGOUT : s_flags | FLAG_LEAVING | FLAG_LOGOUT;
        break;
    }
    case UI_MSG_CANCEL_GAME_CONNECT: MissionCliCancelGameConnect(); break;
    case UI_MSG_SERVER_DIALOG: ServerDialog(game, *(const CodedString* const*)data); break;
    case UI_MSG_PARTY_MESSAGE_BOX: PartyMessage(game, data); break;
    case UI_MSG_MISSION_STATE: {
        const uint32_t* words = (const uint32_t*)data; // {mission, kind, map tag}
        SaveCharacterSummary(words[0], words[2]);
        break;
    }
    case UI_MSG_MAP_LOAD_END: MapLoadEnd(game, (const uint32_t*)data); break;
    case UI_MSG_MAP_FILE_LIST: {
        // The icons of the map's skills load ahead of the bars that show them.
        const MapFileList& list = *(const MapFileList*)data;
        SkillIconCachePreload(list.count, list.ids);
        break;
    }
    case UI_MSG_RETURN_TO_PREGAME: ReturnToPregame(game, *(const uint32_t*)data); break;
    case UI_MSG_TRAVEL_TO_FACTION_MAP:
    case UI_MSG_TRAVEL_GUILD_HALL:
    case UI_MSG_TRAVEL_CURRENT_MAP:
    case UI_MSG_TRAVEL_RETURN:
    case UI_MSG_TRAVEL: OnTravelMsg(game, msgId, data); break;
    }
    return 0;
}

} // namespace

unsigned UiGameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId game = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        // The screens fill it, and it fills the root, with or without the root's form.
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_FILL_PARENT;
        return 0;
    case FRAME_MSG_CREATE: Create(game); break;
    case FRAME_MSG_DESTROY: Destroy(); break;
    case FRAME_MSG_UPDATE: OnUpdate(game); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(game, *(const FrameMsgNotify*)data); break;
    default:
        if (hdr->msgId >= 0x10000000) return OnUiMsg(game, hdr->msgId, data, result);
    }
    return FrameDefProc(hdr, data, result);
}
