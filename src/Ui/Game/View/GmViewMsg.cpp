// The game state's UI messages the in-game view turns into HUD changes: windows the game opens, the camera and the
// screen on death, cinematics, error texts, the template windows and the vendor.
#include <bit>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Friend/Friend.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Trade/Cli/TradeCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/AgentText/AgentText.h"
#include "Ui/Game/Agents/GmAgentCommander.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Agents/GmHeroCommander.h"
#include "Ui/Game/Agents/GmPetCommander.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Book/Book.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Controls/UiCtlDistrict.h"
#include "Ui/Game/Credits/Credits.h"
#include "Ui/Game/Hud/GmAnimMonitor.h"
#include "Ui/Game/Hud/GmHint.h"
#include "Ui/Game/Hud/GmLabel.h"
#include "Ui/Game/Hud/GmNotifyText.h"
#include "Ui/Game/Hud/GmOverlay.h"
#include "Ui/Game/Hud/GmQuestComplete.h"
#include "Ui/Game/Hud/GmUnlockBlurb.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvSalvage.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmSkCapture.h"
#include "Ui/Game/Social/GmPerson.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiIcon.h"
#include "Ui/UiPlacementContainer.h"

using namespace IGmView;

namespace {

// The animation monitor's code; the match panels' frame keeps code 0.
constexpr unsigned CONTROL_ANIM_MONITOR = 5;

// RegisterMessages subscribes the view to each id here, in every mode; the one party message that
// differs for an observer is added there. A new case in the handlers below is reached only when
// its id is registered, so extend this list together with the switch.
const unsigned MESSAGES[] = {
    UI_MSG_AGENT_ANIM_MONITOR,
    UI_MSG_ANNOUNCEMENT,
    UI_MSG_OPEN_AUTO_TOURN,
    UI_MSG_OPEN_TOURNAMENT,
    UI_MSG_TOGGLE_AUTO_TOURN,
    UI_MSG_OPEN_HAIR_STYLE,
    UI_MSG_OPEN_HAIR_STYLE2,
    UI_MSG_OPEN_MERCENARY_ROSTER,
    UI_MSG_OPEN_STORE_REQUEST,
    UI_MSG_OPEN_DYE,
    UI_MSG_CAMERA_VIEW_QUERY,
    UI_MSG_CINEMATIC_START,
    UI_MSG_CINEMATIC_END,
    UI_MSG_GUILD_UPDATE,
    UI_MSG_GUILD_RESET,
    UI_MSG_SHOW_LABEL,
    UI_MSG_PLAYER_DEATH,
    UI_MSG_PLAYER_RESURRECT,
    UI_MSG_CHAT_LOG_TEXT,
    UI_MSG_GADGET_NOTICE,
    UI_MSG_TRANSACTION_OPEN,
    UI_MSG_TEMPLATE_DIALOG_CLOSE,
    UI_MSG_TEMPLATE_DIALOG_IS_SHOWN,
    UI_MSG_TEMPLATE_LOAD_OPEN,
    UI_MSG_TEMPLATE_MANAGE_OPEN,
    UI_MSG_TEMPLATE_SAVE_OPEN,
    UI_MSG_TEMPLATE_CODE_OPEN,
    UI_MSG_AGENT_SPEECH_BUBBLE,
    UI_MSG_HERO_AI_MODE,
    UI_MSG_AGENT_DIALOGUE,
    UI_MSG_CHAT_LOG_SPEECH,
    UI_MSG_CHAT_LOG_AGENT_TEXT,
    UI_MSG_PARTY_SEARCH_MARK_SET,
    UI_MSG_TOGGLE_PARTY_SEARCH,
    UI_MSG_PARTY_REDIRECT,
    UI_MSG_PARTY_HERO_ADDED,
    UI_MSG_SHOW_PARTY_BATTLE,
    UI_MSG_PARTY_HERO_REMOVED,
    UI_MSG_HERO_COMMANDER_CLOSE,
    UI_MSG_HERO_COMMANDER_OPEN,
    UI_MSG_HERO_COMMANDER_SWITCH,
    UI_MSG_TEAM_AGENT_SELECT,
    UI_MSG_TEAM_AGENT_COMMAND,
    UI_MSG_PET_COMMANDER_SWITCH,
    UI_MSG_TOGGLE_EXAMINE_MODE,
    UI_MSG_TARGET_CHANGED,
    UI_MSG_INTERACT_SELECTION,
    UI_MSG_CAMERA_SHAKE,
    UI_MSG_CAMERA_SHAKE_SMOOTH,
    UI_MSG_CAMERA_SHAKE_NEAR_AGENT,
    UI_MSG_CAMERA_SHAKE_NEAR_POINT,
    UI_MSG_AGENT_VIEW_REMOVED,
    UI_MSG_CAMERA_AGENT_SET,
    UI_MSG_BUFF_REMOVED,
    UI_MSG_AGENT_INIT_REPORTING,
    UI_MSG_AGENT_MARKER_REMOVE,
    UI_MSG_AGENT_FLOATER_REMOVE,
    UI_MSG_AGENT_FLOAT_NUMBER_REMOVE,
    UI_MSG_AGENT_FLOAT_TEXT_REMOVE,
    UI_MSG_AGENT_SPEECH_BUBBLE_REMOVE,
    UI_MSG_AGENT_MARKER_ADD,
    UI_MSG_AGENT_MARKER_UPDATE,
    UI_MSG_AGENT_STATE_FLAGS,
    UI_MSG_AGENT_FLOATER,
    UI_MSG_AGENT_FLOAT_NUMBER,
    UI_MSG_AGENT_FLOAT_TEXT,
    UI_MSG_OPEN_ACCOUNT_STORAGE,
    UI_MSG_OPEN_FEAT_BOARD,
    UI_MSG_OPEN_DECK_BUILDER,
    UI_MSG_SKILL_CAPTURE_OPEN,
    UI_MSG_NPC_INTERACT_OPEN,
    UI_MSG_SKILL_PLACE_OPEN,
    UI_MSG_PLAYER_AGENT_RESET,
    UI_MSG_PARTY_ERROR,
    UI_MSG_TRADE_REQUEST,
    UI_MSG_SCORE_SUMMARY,
    UI_MSG_SALVAGE_CLOSE,
    UI_MSG_SALVAGE_SELECT,
    UI_MSG_ITEM_SERVER_REQUEST,
    UI_MSG_ITEM_UPGRADE_REQUEST,
    UI_MSG_ITEM_UPGRADE_REPLY,
    UI_MSG_ITEM_UPGRADE_OPEN,
    UI_MSG_ITEM_UPGRADE_CLOSE,
    UI_MSG_HEALTH_CHANGE_TEXT,
    UI_MSG_NOTIFY_TEXT,
    UI_MSG_ACCOUNT_FEATURE_UPDATE,
    UI_MSG_VOTE_OPEN,
    UI_MSG_PREF_FLAG_CHANGED,
    UI_MSG_CHAR_VALUE_FIFTHS,
    UI_MSG_MISSION_REPLY,
    UI_MSG_BOOK_OPEN,
    UI_MSG_OPEN_CREDITS,
    UI_MSG_FRIEND_STATUS,
    UI_MSG_GUILD_MEMBER_UPDATE,
    UI_MSG_CHAT_WHISPER_TO,
    UI_MSG_HINT,
    UI_MSG_HINT_CLEAR,
    UI_MSG_QUEST_COMPLETE,
    UI_MSG_QUEST_COMPLETE_BONUS,
    UI_MSG_QUEST_COMPLETE_MISSION_MEDAL,
    UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL,
    UI_MSG_QUEST_COMPLETE_UNLOCK,
    UI_MSG_ACCOUNT_UNLOCK_NOTICE,
    UI_MSG_PVP_ITEM_UNLOCKED,
    UI_MSG_UNLOCK_BIT_SET,
    UI_MSG_SKILL_UNLOCKED,
    UI_MSG_OPEN_HELP_GUIDE,
    UI_MSG_ATTRIBUTE_CHANGED,
    UI_MSG_ATTRIBUTE_REMOVED,
    UI_MSG_AGENT_VIEW_CREATED,
    UI_MSG_AGENT_TEAM_CHANGED,
    UI_MSG_BUFF_ADDED,
    UI_MSG_QUERY_SUPPRESS_ACTIONS,
    UI_MSG_PARTY_STATE,
    UI_MSG_GUILD_INVITE_ADDED,
    UI_MSG_ITEM_CHANGED,
    UI_MSG_ITEM_RECEIVED,
    UI_MSG_BAG_ITEM_REMOVED,
    UI_MSG_CHAR_CREATE_ITEM_SET,
    UI_MSG_HERO_ACTIVATED,
    UI_MSG_PARTY_PLAYER_ADDED,
    UI_MSG_PARTY_MEMBERSHIP_LOCK,
    UI_MSG_HOVER_AGENT,
    UI_MSG_PLAYER_NUMBER,
    UI_MSG_ITEM_PICKED_UP,
    UI_MSG_ITEM_TRANSACTION_CLEAR,
    UI_MSG_ITEM_TRANSACTION_RESULT,
    UI_MSG_ITEM_USE_ON_AGENT,
    UI_MSG_BAG_SLOT_COMMAND,
    UI_MSG_BAG_ADDED,
    UI_MSG_TRADE_WITH_AGENT,
    UI_MSG_MISSION_VALUE,
    UI_MSG_PARTY_DISTRICT_CHANGE,
    UI_MSG_PARTY_REQUEST_RESULT,
    UI_MSG_CHAT_VIEW_COMMAND,
    UI_MSG_OPEN_SKILL_TOME,
    UI_MSG_CHAR_STAT_CHANGED,
    UI_MSG_QUEST_ADDED,
};

// The template kinds GmViewTemplateToDialog turns into a dialog. The close and is-shown messages
// may name any kind from 0 to 6, so 4 is accepted there although nothing here opens it by name.
enum : unsigned {
    TEMPLATE_CODE_EQUIP = 0,
    TEMPLATE_CODE_SKILL = 1,
    TEMPLATE_LOAD_EQUIP = 2,
    TEMPLATE_LOAD_SKILL = 3,
    TEMPLATE_SAVE_EQUIP = 5,
    TEMPLATE_SAVE_SKILL = 6,
};
constexpr unsigned CONTROL_ERROR_TEXT = 4;
constexpr unsigned STYLE_ERROR_TEXT = 0x24020;
constexpr uint32_t ERROR_TEXT_COLOR = 0xfffc423b;
constexpr unsigned CHANNEL_ERROR = 7;
// How long an error stays before the view's TIMER_ERROR_FADE fires; ErrorText starts the time
// afresh with each new text.
constexpr float ERROR_TEXT_SECONDS = 1.5f;
// The two sounds are file ids, which PlaySound turns into a path before playing them.
constexpr uint32_t SOUND_DEATH = 265625, SOUND_RESURRECT = 265626, SOUND_FLAGS = 0x41;
constexpr float DEATH_INTENSITY = 4.0f, DEATH_SATURATION = 0.4f;
constexpr unsigned SERVICE_NPC = 6, SERVICE_BIG_A = 8, SERVICE_BIG_B = 9;
constexpr unsigned PREF_VENDOR = 95, PREF_WINDOW_PARTY_SEARCH = 76;
constexpr uint32_t TEXT_NO_NAME = 3;
constexpr float RESURRECT_FADE_SECONDS = 0.5f;
constexpr unsigned CHANNEL_HERO_SPEECH = 11;
// The texts of the AI modes follow each other from TEXT_AI_MODE_FIRST, so mode 1 is text 56360;
// HeroAiMode checks the mode first, because a larger one would name an unrelated text.
constexpr uint32_t TEXT_HERO_SPEECH = 1643, TEXT_AI_MODE_FIRST = 56359;
// Tells TextEncode that the value after it is a coded string. Its arguments are pairs of such a
// code and a value, and a 0 ends them; leaving the 0 out would make it read past the arguments.
constexpr unsigned PARAM_CODED = 10;

constexpr unsigned CHANNEL_NOTICE = 10, CHANNEL_PLAYER = 1, CHANNEL_TEAM = 3;
constexpr uint32_t TEXT_SEARCH_MARK = 57793;
// Like PARAM_CODED, but the value after it is a plain UTF-16 string, such as a party's or a
// guild's name.
constexpr unsigned PARAM_LITERAL = 7;
constexpr uint32_t BUBBLE_MS = 3000;
// The same bit as MISSION_FLAG_GUIDED in HeroAttributeNotice and StatChanged; BubblesOnThisMap
// lets it count on MISSION_MAP_GAME alone.
constexpr uint32_t MISSION_FLAG_NO_BUBBLES = 0x40000;
constexpr unsigned CONTROL_DIALOGUE_PRIMARY = 103, CONTROL_DIALOGUE_SECONDARY = 104;
constexpr unsigned DIALOGUE_SECONDARY = 0x1000;
constexpr int LAYER_AGENT_DISPLAY = -7;

constexpr unsigned CONTROL_CREDITS_ROLL = 2, CONTROL_CREDITS = 3, CONTROL_BOOK = 10;
constexpr unsigned STYLE_CREDITS_ROLL = 0x80, STYLE_CREDITS = CREDITS_STYLE_DIALOG | 0x20, STYLE_BOOK = 0x20;
constexpr int LAYER_CREDITS_ROLL = -4;
constexpr unsigned CREDITS_DLG_FLAGS = 0x159;
// The chapter OpenCredits fills its window with; RollCredits takes its chapter from the message
// instead.
constexpr uint32_t CREDITS_CHAPTER = 5;

// Returns nothing, so a void handler can log and leave in one statement with return Dropped(...);
// AgentMsg adds ", true" to it, which logs the message and still counts it as handled.
void Dropped(unsigned msgId, const char* what, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "GmView: UI message 0x%x with %s %u dropped", msgId, what, value);
}

// Puts a coded line in the chat by broadcasting it, with player id 0; text that fails the
// validation is left out silently. The view is registered for this broadcast itself, so a line on
// CHANNEL_ERROR comes back through TextMsg and is also shown by ErrorText.
void ChatText(unsigned channel, const CodedString* text) {
    if (!TextValidateCoded(text)) return;
    const CharChatText msg = {channel, text, 0};
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &msg, nullptr);
}

// The hero says its new AI mode as a chat line on the hero speech channel. A mode at or past
// CHAR_AI_MODES is logged and dropped before it is used as a text offset.
void HeroAiMode(const HeroEntry& hero) {
    if (hero.aiMode >= CHAR_AI_MODES) {
        Dropped(UI_MSG_HERO_AI_MODE, "AI mode", hero.aiMode);
        return;
    }
    // An agent's name can be null; TEXT_NO_NAME stands in for it here, in HeroAttributeNotice,
    // SkillLog and Transaction.
    const CodedString* name = CharCliAgentGetName(hero.agent);
    ChatText(CHANNEL_HERO_SPEECH, TextEncode(TEXT_HERO_SPEECH, PARAM_CODED, name ? name : TextEncodeId(TEXT_NO_NAME),
                                             PARAM_CODED, TextEncodeId(TEXT_AI_MODE_FIRST + hero.aiMode), 0));
}

// A hero that joins with many unspent attribute points says so in its own voice, naming the key that opens the
// attributes.
void HeroAttributeNotice(const HeroEntry& hero) {
    // The notice needs more than this many unspent points, so 10 is the least that can trigger it.
    constexpr int FEW_POINTS = 9;
    constexpr unsigned ACTION_ATTRIBUTES = 143;
    constexpr uint32_t TEXT_UNSPENT = 56362, TEXT_TUTOR_HERO = 82876, TEXT_TUTOR_HINT = 82779;
    constexpr uint32_t TUTOR_HERO = 16, MISSION_FLAG_GUIDED = 0x40000;
    constexpr unsigned PARAM_NUMBER = 1, PARAM_CODED_2 = PARAM_CODED + 1;
    // The tutor's hint does not depend on attributes, so it comes before the early returns below
    // and is given even when the hero has no points to spend.
    if (hero.hero == TUTOR_HERO && (MissionCliGetMissionFlags() & MISSION_FLAG_GUIDED))
        ChatText(CHANNEL_NOTICE, TextEncode(TEXT_TUTOR_HERO, PARAM_CODED, TextEncodeId(TEXT_TUTOR_HINT), 0));
    if (!CharCliAgentHasAttribs(hero.agent)) return;
    const int points = CharCliAgentGetAttribPointsAvail(hero.agent);
    // Silent also while the unspent points are at most half the agent's limit. With 12 points and
    // a limit of 20 the half is 10, so the hero speaks; with 12 points and a limit of 30 the half
    // is 15 and it stays quiet.
    if (points <= FEW_POINTS || CharCliAgentGetAttribLimit(hero.agent) / 2 >= points) return;
    // Asks for a key the player bound to the action, starting at index 0. When there is none, key
    // is set back to the action's own code, so ConstKeyGetName below has a defined value in either
    // case.
    unsigned index = 0, key = ACTION_ATTRIBUTES;
    if (!FrameEnumRemappedKeys(ACTION_ATTRIBUTES, &index, &key)) key = ACTION_ATTRIBUTES;
    const CodedString* unspent =
        TextEncode(TEXT_UNSPENT, PARAM_NUMBER, (unsigned)points, PARAM_CODED, ConstKeyGetName(key), 0);
    const CodedString* name = CharCliAgentGetName(hero.agent);
    ChatText(CHANNEL_HERO_SPEECH, TextEncode(TEXT_HERO_SPEECH, PARAM_CODED, name ? name : TextEncodeId(TEXT_NO_NAME),
                                             PARAM_CODED_2, unspent, 0));
}

// The payload of UI_MSG_PARTY_PLAYER_ADDED as PartyMsg reads it; the field order has to match the
// sender's, since the data arrives as an untyped pointer.
struct PartyAddedMsg {
    uint32_t party;
    const PartyCliPlayer* player;
};
// The payload of UI_MSG_BUFF_ADDED; CameraMsg passes the buff to the camera when the agent is the
// controlled one.
struct BuffAddedMsg {
    AgentId agent;
    const BuffTarget* buff;
};

// The game master's skill log: who did what with which skill, as a chat line.
constexpr unsigned CHANNEL_SKILL_LOG = 5;
// A text that consists of its literal parameter, for strings written in the code, such as
// SkillLog's verbs and the examine mode's notices.
constexpr TextStringId TEXT_LITERAL = 8;
// The payload the five skill messages share; which of them arrived is known from the message id
// alone.
struct SkillLogMsg {
    AgentId agent;
    uint32_t skill;
};

// VERBS is indexed by the distance of msgId from UI_MSG_SKILL_CANCELED, so the five ids must be
// consecutive and in the array's order: an id two above the first picks " used ". The index is not
// checked, which makes it a precondition that the caller passes one of the five, as TextMsg does.
void SkillLog(unsigned msgId, const SkillLogMsg& msg) {
    static const char16_t* const VERBS[] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                            u" is warming up "};
    // Checked before ConstSkillGetData below looks the skill up and its result is dereferenced.
    if (msg.skill >= SKILLS) {
        Dropped(msgId, "skill", msg.skill);
        return;
    }
    // A name is asked for when the agent is a character; any other agent is logged under
    // TEXT_NO_NAME.
    const CodedString* name = AvIsCharacter(msg.agent) ? CharCliAgentGetName(msg.agent) : nullptr;
    // The line is built in two steps: the name with the verb as literal text, then the skill's
    // name appended by its text id.
    const CodedString* line = TextConcat(name ? name : TextEncodeId(TEXT_NO_NAME), TEXT_LITERAL, PARAM_LITERAL,
                                         VERBS[msgId - UI_MSG_SKILL_CANCELED], 0);
    ChatText(CHANNEL_SKILL_LOG, TextConcatId(line, ConstSkillGetData(msg.skill)->name));
}

void PlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    SndPlay(path, SOUND_FLAGS);
}

// An open window is destroyed first, so that one is made anew with param. It serves the windows
// that take their data when they are made; compare OpenTemplate, which leaves an open window as it
// is.
void ReplaceAndShow(FrameId view, unsigned dialog, uintptr_t param) {
    if (FrameId open = DialogGetFrame(view, dialog)) FrameDestroy(open);
    GmViewShowDialog(view, dialog, true, param);
}

// Puts the view into the cinematic state: camera mode, no autorun, HUD group hidden, world
// suspended and labels cleared. CinematicEnd undoes the camera mode, the hiding and the
// suspension, so a step added here that lasts needs its counterpart there.
void CinematicStart(FrameId view) {
    s_view.flags &= ~FLAG_ENTRY_CINEMATIC;
    GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 1);
    GmWalkCancelAutorun();
    // Speech bubbles sent during the cinematic no longer reach the view, so none appears over the
    // scene; CinematicEnd registers the message again.
    FrameUnregisterMsg(view, UI_MSG_AGENT_SPEECH_BUBBLE);
    GmViewSetGroupShow(view, GM_SHOW_TYPE_CINEMATIC, false);
    // The agent view is touched only while a map exists; CinematicEnd makes the same test before
    // resuming.
    if (MapIsCreated()) AvSuspend();
    GmLabelClearAll();
}

// Besides undoing CinematicStart, this settles a map name label that had to wait for the
// cinematic.
void CinematicEnd(FrameId view) {
    GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 0);
    FrameUnregisterMsg(view, UI_MSG_AGENT_SPEECH_BUBBLE); // one registration, whatever came before
    FrameRegisterMsg(view, UI_MSG_AGENT_SPEECH_BUBBLE);
    GmViewSetGroupShow(view, GM_SHOW_TYPE_CINEMATIC, true);
    if (MapIsCreated()) AvResume();
    // The label may wait for two things, this cinematic and the guild's data. Each arrival clears
    // its own flag and shows the label only when the other flag is clear, so whichever comes last
    // shows it, and it shows once.
    if (s_view.flags & FLAG_LABEL_AFTER_CINEMATIC) {
        s_view.flags &= ~FLAG_LABEL_AFTER_CINEMATIC;
        if (!(s_view.flags & FLAG_LABEL_AFTER_VALUE)) GmLabelShowMapName(view);
    }
}

// A guild hall's label waits for the guild's data, which names the hall's guild.
void GuildDataArrived(FrameId view) {
    // Guild updates keep coming while the view lives; without a label waiting for one they change
    // nothing here. If a cinematic still runs, clearing the flag is enough, and CinematicEnd then
    // shows the label.
    if (!(s_view.flags & FLAG_LABEL_AFTER_VALUE)) return;
    s_view.flags &= ~FLAG_LABEL_AFTER_VALUE;
    if (!(s_view.flags & FLAG_LABEL_AFTER_CINEMATIC)) GmLabelShowMapName(view);
}

// The screen effects of a state of the character, by index: range, levels and tint (amount E5), and the tint.
struct ScreenEffect {
    // e[0] and e[1] give the range, e[2] to e[4] the levels and e[5] the tint's amount.
    // ShowScreenEffect scales e[0], e[2] and e[5] by the strength and e[1] by its distance from 1;
    // e[3] and e[4] are used unscaled.
    float e[6];
    uint32_t color; // 0x00RRGGBB
};
// The server's effect index picks a row, and ApplyPostPreset uses the same rows as a palette for
// its tint colours, so changing the order changes both.
constexpr ScreenEffect SCREEN_EFFECTS[] = {
    {{0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f}, 0x005CFF},
    {{0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f}, 0xFFFFFF},
    {{0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f}, 0x439500},
    {{0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f}, 0x7878FC},
};
constexpr float SCREEN_EFFECT_FADE_SECONDS = 1.0f;

// Sets the colour pass for both the character's effects and the game master's presets. The values
// are put in place first and the fade started last. range must have two elements and levels three,
// which the array parameters do not enforce.
void SetColorPass(const float range[2], uint32_t color, float tintAmount, const float levels[3]) {
    PostProcSetRange(range[0], range[1]);
    PostProcSetTint(tintAmount, &color, 1.0f);
    PostProcSetLevels(levels[0], levels[1], levels[2]);
    PostProcFadeIn(SCREEN_EFFECT_FADE_SECONDS);
}

// The strength x grows from 0 (off); past the first effect it counts squared.
void ShowScreenEffect(const uint32_t* words) {
    // Without post-processing effects there is nothing to set or to fade.
    if (!PostProcGetEffects()) return;
    float x = std::bit_cast<float>(words[1]);
    // Strength 0 is tested before the index, so it turns the effect off whichever index comes with
    // it.
    if (x == 0) return PostProcFadeOut(SCREEN_EFFECT_FADE_SECONDS);
    // A NaN is not equal to 0 and so gets this far; it and infinity are refused here, before they
    // can reach the post-processing values.
    if (words[0] >= arrsize(SCREEN_EFFECTS) || !std::isfinite(x)) {
        LogMsgA(LOG_TYPE_ERROR, "Screen effect %u of strength %g is unknown", words[0], (double)x);
        return;
    }
    // Effect 1 at strength 0.5 counts as 0.25: its range becomes 0.8 * 0.25 = 0.2 and 1 + 0.02 *
    // 0.25 = 1.005. Effect 0 at 0.5 stays at 0.5, which gives a range of 0.3 and 1.005 and a tint
    // amount of 0.375.
    if (words[0] > 0) x *= x;
    const float* e = SCREEN_EFFECTS[words[0]].e;
    // The second bound is moved from 1 towards e[1], not scaled from 0, so a weak effect stays
    // close to a range of 0 to 1.
    const float range[2] = {e[0] * x, 1 + (e[1] - 1) * x};
    const float levels[3] = {e[2] * x, e[3], e[4]};
    SetColorPass(range, SCREEN_EFFECTS[words[0]].color, e[5] * x, levels);
}

// Handles dying and resurrecting alike. An observer gets the camera mode but neither the screen
// effect nor the sound, and autorun is cancelled on resurrection.
void Death(bool dead) {
    GmCamSetModeFlag(GM_CAM_MODE_DEATH, dead);
    if (!dead) GmWalkCancelAutorun();
    if (s_view.observer) return;
    if (dead) {
        // PostProcSetTint takes the colour by address, so it needs a variable.
        const uint32_t black = 0;
        PostProcSetAmount(DEATH_INTENSITY);
        PostProcSetTint(0, &black, DEATH_SATURATION);
    } else {
        PostProcFadeIn(RESURRECT_FADE_SECONDS);
    }
    PlaySound(dead ? SOUND_DEATH : SOUND_RESURRECT);
}

// Shows one error at a time over the HUD. ChatText reaches this indirectly: its broadcast on
// CHANNEL_ERROR comes back to TextMsg, which calls this.
void ErrorText(FrameId view, const CodedString* text) {
    GmViewDestroyChild(view, CONTROL_ERROR_TEXT);
    // The timer of the previous text goes with it; left running, it would fire early for the new
    // text.
    FrameKillTimer(view, TIMER_ERROR_FADE);
    FrameId error = FrameCreate(view, STYLE_ERROR_TEXT, CONTROL_ERROR_TEXT, CtlTextProc, (uintptr_t)text, u"TxtError");
    FrameSetLayer(error, 1);
    FrameSetTextStyle(error, 8);
    const uint32_t color = ERROR_TEXT_COLOR;
    FrameSendMsg(error, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
    FrameSetTimer(view, TIMER_ERROR_FADE, ERROR_TEXT_SECONDS);
    // The form is applied again once the named child exists, as after the other named children
    // this code makes.
    FrameSetForm(view, u"GmView-Popup");
}

// The server's template type, or a kind the view does not know: logged once and dropped.
bool TemplateKind(unsigned msgId, uint32_t type, unsigned kind0, unsigned kind1, unsigned* kind) {
    if (type > 1) {
        Dropped(msgId, "template type", type);
        return false;
    }
    *kind = type == 0 ? kind0 : kind1;
    return true;
}

// A window that is already open stays as it is and the new payload is ignored; a caller that wants
// the new payload shown closes the window first, as the code message does.
void OpenTemplate(FrameId view, unsigned kind, const void* payload) {
    unsigned dialog = GmViewTemplateToDialog(kind);
    if (!DialogGetFrame(view, dialog)) GmViewShowDialog(view, dialog, true, (uintptr_t)payload);
}

void Templates(FrameId view, unsigned msgId, void* data, void* result) {
    // words may be read for the open messages only. The close and is-shown messages carry the kind
    // itself in the pointer's value, which must not be dereferenced.
    const uint32_t* words = (const uint32_t*)data;
    unsigned kind;
    switch (msgId) {
    case UI_MSG_TEMPLATE_DIALOG_CLOSE:
    case UI_MSG_TEMPLATE_DIALOG_IS_SHOWN: {
        uint32_t given = (uint32_t)(uintptr_t)data;
        // The kinds run from 0 to 6. A larger one is dropped before the dialog lookup, and for the
        // is-shown query result then keeps what the caller put in it.
        if (given >= 7) {
            Dropped(msgId, "template kind", given);
            return;
        }
        FrameId frame = DialogGetFrame(view, GmViewTemplateToDialog(given));
        // The query writes its answer through result, so its sender has to pass a valid pointer;
        // the close message does not use it.
        if (msgId == UI_MSG_TEMPLATE_DIALOG_IS_SHOWN)
            *(uint32_t*)result = frame != 0;
        else if (frame)
            FrameDestroy(frame);
        return;
    }
    case UI_MSG_TEMPLATE_LOAD_OPEN:
        // No template is loaded on a MISSION_MAP_GAME map; managing, saving and showing codes are
        // not restricted by this.
        if (MissionCliGetMap() == MISSION_MAP_GAME) return;
        if (TemplateKind(msgId, words[0], TEMPLATE_LOAD_SKILL, TEMPLATE_LOAD_EQUIP, &kind))
            OpenTemplate(view, kind, data);
        return;
    case UI_MSG_TEMPLATE_MANAGE_OPEN:
        if (!DialogGetFrame(view, DLG_TEMPLATES_MANAGE))
            GmViewShowDialog(view, DLG_TEMPLATES_MANAGE, true, (uintptr_t)data);
        return;
    case UI_MSG_TEMPLATE_SAVE_OPEN:
        if (TemplateKind(msgId, words[0], TEMPLATE_SAVE_SKILL, TEMPLATE_SAVE_EQUIP, &kind))
            OpenTemplate(view, kind, data);
        return;
    // This payload has its type in the second word, where the load and save payloads have it in
    // the first.
    case UI_MSG_TEMPLATE_CODE_OPEN:
        if (!TemplateKind(msgId, words[1], TEMPLATE_CODE_SKILL, TEMPLATE_CODE_EQUIP, &kind)) return;
        // OpenTemplate would keep a window that is still open with its old code, so the window is
        // closed first.
        GmViewShowDialog(view, GmViewTemplateToDialog(kind), false, 0);
        OpenTemplate(view, kind, data);
        return;
    }
}

// Every bubble of the agent goes; the new one shows for its time.
void SpeechBubble(FrameId view, const CharSpeechBubble& bubble) {
    // A child code combines a range with an agent id, and GM_VIEW_RANGE_FLOATERS is the limit for
    // the ids in each range used here. An agent past it is dropped, since its code could be taken
    // for another child's.
    if (bubble.agent >= GM_VIEW_RANGE_FLOATERS) return Dropped(UI_MSG_AGENT_SPEECH_BUBBLE, "agent", bubble.agent);
    unsigned code = GmViewChildCode(GM_VIEW_RANGE_SPEECH, bubble.agent);
    GmViewDestroyAllChildren(view, code);
    FrameSetLayer(FrameCreate(view, 0, code, AtMonologProc, (uintptr_t)&bubble, nullptr), LAYER_AGENT_DISPLAY);
}

// The texts over an agent: a name plate (one per agent, replaced), floaters (several at once); an update or a state
// change reaches the agent's plate.
void AgentText(FrameId view, unsigned msgId, void* data) {
    // Every payload handled here begins with the agent's id, so it can be read before the message
    // is known.
    const AgentId agent = *(const AgentId*)data;
    if (agent >= GM_VIEW_RANGE_FLOATERS) return Dropped(msgId, "agent", agent);
    const unsigned plate = GmViewChildCode(GM_VIEW_RANGE_MARKERS, agent);
    // The procedure for UI_MSG_AGENT_FLOATER; the number and text messages put their own in its
    // place and then share the creation at the end.
    FrameProc proc = AtFloatProc;
    switch (msgId) {
    case UI_MSG_AGENT_MARKER_ADD:
        GmViewDestroyAllChildren(view, plate);
        FrameCreate(view, 0, plate, AtNameProc, (uintptr_t)data, nullptr); // on the layer its payload names
        return;
    // Passed on under another id, UI_MSG_AGENT_MARKER_REFRESH; an agent without a plate ignores
    // it.
    case UI_MSG_AGENT_MARKER_UPDATE:
        if (FrameId frame = FrameGetChild(view, plate)) FrameSendMsg(frame, UI_MSG_AGENT_MARKER_REFRESH, data, nullptr);
        return;
    case UI_MSG_AGENT_STATE_FLAGS: {
        // The third word is the mask of changed flags, and only a change of its top bit is passed
        // to the plate. A mask of 0x80000001 goes on, 0x00000001 does not.
        const uint32_t changed = ((const uint32_t*)data)[2];
        FrameId frame = FrameGetChild(view, plate);
        if (frame && (changed & 0x80000000)) FrameSendMsg(frame, msgId, data, nullptr);
        return;
    }
    case UI_MSG_AGENT_FLOAT_NUMBER: proc = AtModelNumberProc; break;
    case UI_MSG_AGENT_FLOAT_TEXT: proc = AtModelTextProc; break;
    }
    // Nothing is destroyed first here, so several floaters of one agent live under the same code.
    // That is why their removal has to use GmViewDestroyAllChildren.
    const unsigned code = GmViewChildCode(GM_VIEW_RANGE_FLOATERS, agent);
    FrameSetLayer(FrameCreate(view, 0, code, proc, (uintptr_t)data, nullptr), LAYER_AGENT_DISPLAY);
}

constexpr uint32_t WORLD_NO_PARTY_ICONS = 1;
constexpr uint32_t MISSION_TYPE_NO_PARTY_ICONS_A = 13, MISSION_TYPE_NO_PARTY_ICONS_B = 19;
// Two bits, 0x80000 and 0x10; either one is enough to keep the markers off the map.
constexpr uint32_t MISSION_FLAGS_NO_PARTY_ICONS = 0x80010;
constexpr uint32_t PARTY_ICON_ALONE = 0xffffffff, PARTY_ICON_GROUP = 0xff00ffff;

// One marker per team group, over its owner; a player in no group is a group of one. A member's own marker goes:
// its owner's counts it.
void PartyIcon(FrameId view, uint32_t player) {
    // The map tests come first, so on a map without markers nothing is destroyed or made.
    if (MissionCliGetWorld() == WORLD_NO_PARTY_ICONS || MissionCliGetMap() == MISSION_MAP_OUTPOST) return;
    const uint32_t type = MissionCliGetMissionType();
    if (type == MISSION_TYPE_NO_PARTY_ICONS_A || type == MISSION_TYPE_NO_PARTY_ICONS_B ||
        (MissionCliGetMissionFlags() & MISSION_FLAGS_NO_PARTY_ICONS))
        return;
    const AgentId agent = CharCliPlayerGetAgent(player);
    // Also keeps the code below inside its range; agent 0 passes this test and is sorted out after
    // the old marker is gone.
    if (agent >= GM_VIEW_RANGE_FLOATERS) return Dropped(UI_MSG_AGENT_TEAM_CHANGED, "agent", agent);
    const unsigned code = GmViewChildCode(GM_VIEW_RANGE_PARTY_ICONS, agent);
    // The old marker goes before the player is judged, so one who has just joined another's group
    // loses it even though no new one is made.
    GmViewDestroyAllChildren(view, code);
    // The agent must still belong to this player, which the lookup back from the agent confirms;
    // the controlled character gets no marker.
    if (!agent || CharCliAgentIsPlayer(agent) != player || agent == CharCliAgentGetControlled()) return;
    unsigned count;
    // With player 7 owning a group of three, a call for 7 makes a marker that counts 3, and a call
    // for member 9 returns here, because the owner is 7.
    const uint32_t owner = CharCliPlayerGetGroupOwner(player, &count);
    if (owner && owner != player) return;
    // For a player without an owner, count is set here and not read before, thanks to the order of
    // the condition; a count of 0 also becomes 1.
    if (!owner || !count) count = 1;
    const AtPartyCreate create = {player, count, count == 1 ? PARTY_ICON_ALONE : PARTY_ICON_GROUP};
    FrameSetLayer(FrameCreate(view, 0, code, AtPartyProc, (uintptr_t)&create, nullptr), LAYER_AGENT_DISPLAY);
}

// The game state names the player whose group changed: that player's marker and its group owner's.
void TeamChanged(FrameId view, uint32_t player) {
    PartyIcon(view, player);
    unsigned count;
    const uint32_t owner = CharCliPlayerGetGroupOwner(player, &count);
    if (owner && owner != player) PartyIcon(view, owner);
}

// Bubbles are held back only when both conditions meet: a MISSION_MAP_GAME map and the flag. On
// other maps the flag has no effect.
bool BubblesOnThisMap() {
    return MissionCliGetMap() != MISSION_MAP_GAME || !(MissionCliGetMissionFlags() & MISSION_FLAG_NO_BUBBLES);
}

// Shows spoken chat lines of players and heroes as bubbles. A line that Dialogue sends to the chat
// log for a hidden dialogue frame arrives here too, with the hero speech channel and zero at 0,
// and so can still appear over its agent.
void ChatSpeech(FrameId view, const CharChatSpeech& speech) {
    if (speech.zero || (speech.channel != CHANNEL_PLAYER && speech.channel != CHANNEL_HERO_SPEECH)) return;
    if (!BubblesOnThisMap()) return;
    // The bubble is a temporary that lives until this statement ends, so its address is good for
    // the creation of the frame but not beyond.
    SpeechBubble(view, {speech.agent, speech.text, {BUBBLE_MS, 0}});
}

// The sender is given as a player id here, not as an agent; a player who has no agent in the world
// gets no bubble.
void ChatAgentText(FrameId view, const CharChatText& text) {
    if (text.channel != CHANNEL_PLAYER && text.channel != CHANNEL_TEAM && text.channel != CHANNEL_HERO_SPEECH) return;
    if (!BubblesOnThisMap()) return;
    if (AgentId agent = CharCliPlayerGetAgent(text.playerId)) SpeechBubble(view, {agent, text.text, {BUBBLE_MS, 1}});
}

// A line for a dialogue frame the player hid goes to the chat log as a hero's speech.
void Dialogue(FrameId view, const CharAgentDialogue& dialogue) {
    const bool primary = dialogue.value;
    unsigned code = primary ? CONTROL_DIALOGUE_PRIMARY : CONTROL_DIALOGUE_SECONDARY;
    FrameId frame = FrameGetChild(view, code);
    if (!frame) return Dropped(UI_MSG_AGENT_DIALOGUE, "no dialogue frame for agent", dialogue.agent);
    // Only the customisation's bit is tested. A frame hidden for another reason, such as a
    // cinematic, still gets the line in its queue.
    if (s_view.showTypes[code] & (1u << GM_SHOW_TYPE_CUSTOMIZE)) {
        const CharChatSpeech speech = {CHANNEL_HERO_SPEECH, dialogue.data, dialogue.text, dialogue.agent, 0};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_SPEECH, &speech, nullptr);
        return;
    }
    // The item is identified by the agent and points at the message's data, so the queue has to
    // make its frame during the call below.
    UiPlacementContainerItem item = {primary ? 0 : DIALOGUE_SECONDARY, dialogue.agent, GmAgentDialogueProc,
                                     (uintptr_t)&dialogue};
    FrameSendMsg(frame, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

// ids[0] is the search party's id; the notice names that party.
void SearchMark(const uint32_t* ids) {
    const PartyCliSearchEntry* party = PartyCliGetSearchParty(ids[0]);
    if (!party) return Dropped(UI_MSG_PARTY_SEARCH_MARK_SET, "no search party", ids[0]);
    ChatText(CHANNEL_NOTICE, TextEncode(TEXT_SEARCH_MARK, PARAM_LITERAL, party->name, 0));
}

// A guild's invitation, or its answer to the player's, as a notice: by kind the guild's name, or its tag and name.
void GuildInvite(const GuildCliInvite* invite) {
    ASSERT_TEXT(invite, "msg.data");
    constexpr uint32_t TEXT_INVITED = 32919, TEXT_ALLIANCE_ASKED = 1844, TEXT_ALLIANCE_ASKS = 32920;
    constexpr unsigned PARAM_LITERAL_2 = PARAM_LITERAL + 1;
    // Kind 0 is worded from guildName, kinds 1 and 2 from tag and name, which then need two
    // literal parameters with codes 7 and 8. Any other kind gives no notice.
    switch (invite->kind) {
    case 0: ChatText(CHANNEL_NOTICE, TextEncode(TEXT_INVITED, PARAM_LITERAL, invite->guildName, 0)); break;
    case 1:
        ChatText(CHANNEL_NOTICE,
                 TextEncode(TEXT_ALLIANCE_ASKED, PARAM_LITERAL, invite->tag, PARAM_LITERAL_2, invite->name, 0));
        break;
    case 2:
        ChatText(CHANNEL_NOTICE,
                 TextEncode(TEXT_ALLIANCE_ASKS, PARAM_LITERAL, invite->tag, PARAM_LITERAL_2, invite->name, 0));
        break;
    }
}

// A commander's slotIndex is also the number of its dialog, here and in the two functions below. A
// hero without a commander is logged; one whose window is not open is fine.
void CommanderClose(FrameId view, uint32_t hero) {
    const GmContextHeroCommander* commander = GmHeroCommanderGet(hero);
    if (!commander) return Dropped(UI_MSG_HERO_COMMANDER_CLOSE, "no commander for hero", hero);
    if (FrameId frame = DialogGetFrame(view, commander->slotIndex)) FrameClose(frame);
}

// The hero's commander window opens in its slot showing the hero's agent.
void CommanderOpen(FrameId view, uint32_t hero) {
    const GmContextHeroCommander* commander = GmHeroCommanderGet(hero);
    if (!commander) return Dropped(UI_MSG_HERO_COMMANDER_OPEN, "no commander for hero", hero);
    // The agent is checked before the window is shown, so a hero that is not in the world does not
    // leave an empty commander open.
    const HeroData* data = CharCliHeroGetData(hero);
    if (!data || !data->agent) return Dropped(UI_MSG_HERO_COMMANDER_OPEN, "no agent for hero", hero);
    // The window takes its agent by message, not through the creation parameter, so this works for
    // a window that was open already as well.
    FrameId window = GmViewShowDialog(view, commander->slotIndex, true, 0);
    if (window) FrameSendMsg(window, GM_AGENT_COMMANDER_MSG_SHOW_AGENT, (void*)(uintptr_t)data->agent, nullptr);
}

// The hero's commander window closes when open, else opens.
void CommanderSwitch(FrameId view, uint32_t hero) {
    const GmContextHeroCommander* commander = GmHeroCommanderGet(hero);
    if (!commander) return Dropped(UI_MSG_HERO_COMMANDER_SWITCH, "no commander for hero", hero);
    if (FrameId frame = DialogGetFrame(view, commander->slotIndex))
        FrameClose(frame);
    else
        CommanderOpen(view, hero);
}

constexpr unsigned DLG_PET_COMMANDERS = 8; // the controlled character's and one per hero commander slot

// Every pet commander showing the agent closes.
void PetCommanderClose(FrameId view, AgentId pet) {
    // Each open pet commander is asked which pet it shows, because the row tells the owner and not
    // the pet. shown starts at 0 for each row, so one window's answer is not taken for the next
    // one's.
    for (unsigned row = DLG_PET_COMMANDER; row < DLG_PET_COMMANDER + DLG_PET_COMMANDERS; ++row) {
        FrameId frame = DialogGetFrame(view, row);
        uint32_t shown = 0;
        if (frame) FrameSendMsg(frame, GM_PET_COMMANDER_MSG_GET_PET, nullptr, &shown);
        if (frame && shown == pet) FrameClose(frame);
    }
}

// The pet's commander opens in the row of its owner: the player's own, or the one of its hero's commander slot.
void PetCommanderOpen(FrameId view, AgentId pet) {
    PetEntry entry;
    if (!CharCliGetPetInfo(pet, &entry)) return Dropped(UI_MSG_TEAM_AGENT_COMMAND, "no pet", pet);
    unsigned row = DLG_PET_COMMANDER;
    if (entry.owner != CharCliAgentGetControlled()) {
        const HeroEntry* hero = CharCliHeroGetByAgent(entry.owner);
        const GmContextHeroCommander* commander = hero ? GmHeroCommanderGet(hero->hero) : nullptr;
        if (!commander) return Dropped(UI_MSG_TEAM_AGENT_COMMAND, "no commander for the owner of pet", pet);
        // Row 0 of the pet commanders belongs to the controlled character, so the heroes' rows
        // start one later: slot 2 opens in DLG_PET_COMMANDER + 3.
        row = DLG_PET_COMMANDER + 1 + commander->slotIndex;
    }
    const GmPetCommanderParam param = {pet};
    GmViewShowDialog(view, row, true, (uintptr_t)&param);
}

void PetCommanderSwitch(FrameId view, AgentId pet) {
    // The open commanders answer the broadcast through this variable; when nobody answers it stays
    // 0 and the pet's commander is opened.
    uint32_t open = 0;
    FrameBroadcastMsg(UI_MSG_TEAM_AGENT_QUERY, (const void*)(uintptr_t)pet, &open);
    if (open)
        PetCommanderClose(view, pet);
    else
        PetCommanderOpen(view, pet);
}

void ToggleExamine() {
    // Ignored for ordinary players. While the flag is set, TargetChanged examines each new target.
    if (!MissionCliIsGameMaster()) return;
    s_view.flags ^= FLAG_EXAMINE;
    const char16_t* text = s_view.flags & FLAG_EXAMINE ? u"Examine mode enabled." : u"Examine mode disabled.";
    ChatText(CHANNEL_NOTICE, TextEncode(TEXT_LITERAL, PARAM_LITERAL, text, 0));
}

// {party (0 own), hero entry}: a hero of the local player gets its commander.
void HeroAdded(const PtEntryMsg& msg) {
    const PartyCliHero* hero = (const PartyCliHero*)msg.entry;
    if (msg.partyId == 0 && hero && hero->ownerPlayerId == MissionCliGetPlayerId())
        GmHeroCommanderForHero(hero->heroId);
}

// {party, agent, owner, hero}: the local player's hero leaves its commander.
void HeroRemoved(const uint32_t* words) {
    if (words[2] != MissionCliGetPlayerId()) return;
    const uint32_t hero = words[3];
    // The window has to close before the commander is removed: CommanderClose, which this
    // broadcast reaches, looks the commander up to find the window.
    FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSE, (const void*)(uintptr_t)hero, nullptr);
    GmHeroCommanderRemove(hero);
}

// One interaction at a time: the windows of the last one close before the new one opens. The agent
// is noted because a later UI_MSG_PLAYER_AGENT_RESET keeps the windows open while it is still the
// target.
void Interact(FrameId view, unsigned dialog, AgentId agent, const void* payload) {
    GmViewCloseInteractionWindows(view);
    GmViewShowDialog(view, dialog, true, (uintptr_t)payload);
    s_view.interactionAgent = agent;
}

// {kind, agent, text}: no text ends the conversation.
void NpcInteract(FrameId view, const CharNpcInteract& open) {
    if (open.text && *open.text)
        Interact(view, DLG_NPC_INTERACT, open.agent, &open);
    else
        GmViewShowDialog(view, DLG_NPC_INTERACT, false, 0);
}

constexpr unsigned CONTROL_TRADE = 124, CONTROL_TARGET_ICON = 80;
constexpr unsigned CONTROL_DIALOGUE_ICON = 81, CONTROL_PARTY_RESULT = 6, CONTROL_DISTRICT = 78;
constexpr unsigned ICON_ACTION_CONFIRM = 128, ICON_ACTION_INTERACT = 311;
constexpr unsigned STYLE_SCORE_SUMMARY = 0x100;
constexpr int LAYER_SCORE_SUMMARY = 3;
constexpr unsigned FRIEND_CATEGORY_TRADE = 4;

// {incoming, partner player}: the partner's request asks the player; the player's own opens the inventory beside it.
// Another player the local player plays beside joins the recent-party list, under the name without its tags.
void PartyFriend(uint32_t player) {
    // The friend list's category for recent party members; TradeRequest uses another one for trade
    // partners.
    constexpr unsigned FRIEND_CATEGORY_PARTY = 3;
    if (player >= CHAR_PLAYER_ID_LIMIT) return Dropped(UI_MSG_PARTY_PLAYER_ADDED, "player", player);
    // The local player is not added, nor is a player without an agent in the world.
    if (player == MissionCliGetPlayerId() || !CharCliPlayerGetAgent(player)) return;
    const char16_t* name = CharCliPlayerGetCharName(player);
    if (!name || !*name) return;
    char16_t copy[FRIEND_NAME_CHARS];
    // The copy can come out empty when nothing is left of the name, so it is tested again before
    // it is added.
    ChatCopyPlayerName(copy, name, FRIEND_NAME_CHARS);
    if (*copy) FriendAdd(copy, copy, FRIEND_CATEGORY_PARTY);
}

// A request while a trade window is open is logged and dropped, so it cannot replace the running
// trade. A partner without an agent in the world is ignored silently.
void TradeRequest(FrameId view, const uint32_t* words) {
    if (DialogGetFrame(view, DLG_TRADE)) return Dropped(UI_MSG_TRADE_REQUEST, "a trade open; partner", words[1]);
    if (!CharCliPlayerGetAgent(words[1])) return;
    const char16_t* name = CharCliPlayerGetCharName(words[1]);
    // The partner joins the trade category on the request itself, whether or not a trade follows.
    if (name && *name) FriendAdd(name, name, FRIEND_CATEGORY_TRADE);
    const char16_t* form = u"GmView-Trade-Prompt";
    if (!words[0]) {
        GmViewShowDialog(view, DLG_INVENTORY, true, 0);
        // Bit 0 of tradeHidden means that no trade can be offered now. TargetChanged sets and
        // clears the same bit and shows the button again when a trade with the target is possible.
        s_view.tradeHidden |= 1;
        if (FrameId button = FrameGetChild(view, CONTROL_TRADE)) FrameShow(button, 0);
        form = u"GmView-Trade";
    }
    GmViewShowDialog(view, DLG_TRADE, true, (uintptr_t)words);
    FrameSetForm(view, form);
}

// The summary is made with the first data, given at creation; later data updates the same frame,
// so the view has one summary at most.
void ScoreSummary(FrameId view, void* data) {
    if (FrameId summary = FrameGetChild(view, CONTROL_SCORE_SUMMARY)) {
        FrameSendMsg(summary, SCORE_SUMMARY_MSG_UPDATE, data, nullptr);
        return;
    }
    FrameId summary =
        FrameCreate(view, STYLE_SCORE_SUMMARY, CONTROL_SCORE_SUMMARY, ScoreSummaryProc, (uintptr_t)data, nullptr);
    FrameSetLayer(summary, LAYER_SCORE_SUMMARY);
}

// A window that exists but is hidden is left alone.
void DestroyShown(FrameId view, unsigned dialog) {
    FrameId frame = DialogGetFrame(view, dialog);
    if (frame && FrameIsShown(frame)) FrameDestroy(frame);
}

constexpr unsigned CONTROL_OVERLAY = 9, CONTROL_NOTIFY_TEXT = 107, CONTROL_LABEL = 0;
constexpr unsigned STYLE_OVERLAY = 0x80;
constexpr float OVERLAY_OPACITY = 0.5f, OVERLAY_SECONDS = 0.25f;

// A flash of the health change's colour over the screen.
void HealthOverlay(FrameId view, void* data) {
    // An earlier flash is not removed, so quick changes can overlap for the quarter second each
    // one lasts.
    FrameId overlay = FrameCreate(view, STYLE_OVERLAY, CONTROL_OVERLAY, GmOverlayProc, (uintptr_t)data, nullptr);
    FrameSetLayer(overlay, 1);
    // Fades from half opacity to none and then destroys the frame, so nothing here has to keep
    // track of it.
    FrameFadeOpacity(overlay, OVERLAY_OPACITY, 0, OVERLAY_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}

// Adds the text to the notice queue; when the HUD has no such queue the text is left out without a
// log line.
void NotifyText(FrameId view, void* data) {
    FrameId queue = FrameGetChild(view, CONTROL_NOTIFY_TEXT);
    if (!queue) return;
    UiPlacementContainerItem item = {0, 0, GmNotifyTextProc, (uintptr_t)data};
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

// The preferences the view follows while it lives.
void PrefFlagChanged(const uint32_t* words) {
    const uint32_t value = words[1];
    // Sets or clears one bit of the view's flags and leaves the others as they are.
    auto set = [](uint32_t flag, bool on) { s_view.flags = on ? s_view.flags | flag : s_view.flags & ~flag; };
    switch (words[0]) {
    // The flag means the opposite of the preference: value 0 sets FLAG_CLICK_SELECTS_ONLY, any
    // other value clears it. PREF_FLAG_CLICK_WALKS below is turned around in the same way.
    case PREF_FLAG_CLICK_ACTS: set(FLAG_CLICK_SELECTS_ONLY, !value); break;
    case PREF_FLAG_CAMERA_INVERT: GmCamSetInvert(value); break;
    case PREF_FLAG_CLICK_WALKS: set(FLAG_NO_CLICK_WALK, !value); break;
    case PREF_FLAG_NAMEPLATES_SHOW_OTHER:
        set(FLAG_HIGHLIGHT_OTHERS, value);
        GmViewApplyHighlight();
        break;
    case PREF_FLAG_NAMEPLATES_SHOW_TARGETS:
        set(FLAG_HIGHLIGHT_TARGETS, value);
        GmViewApplyHighlight();
        break;
    // The markers belong to the map, so without one there is nothing to change; the same goes for
    // the dynamic targeting below.
    case PREF_FLAG_TARGET_HIGHLIGHT:
        if (MapIsCreated()) AvSetMarkerFilterB(KindMarkMask(MissionCliGetMap()));
        break;
    case PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE:
        if (MapIsCreated()) ApplyDynamicTargeting();
        break;
    }
}

// The shake fades with the player's distance from its source: range less 0.0032 a unit.
constexpr float SHAKE_FALLOFF = 0.0032f;

// Shakes the camera for a source at an agent or, with point set, at a place. Nothing happens
// without a map or when the player's or the source's agent is not valid.
void ShakeNear(const CharCameraMsg& shake, bool point) {
    AgentId player = AvGetPlayerAgent();
    if (!MapIsCreated() || !player || !AvValidate(player)) return;
    if (!point && !AvValidate(shake.agent)) return;
    AvPoint from, to;
    AvGetPosition(&from, player);
    // dz stays 0 for a point, so the distance to a point is measured along the ground; between two
    // agents the height counts too.
    float dx, dy, dz = 0;
    if (point) {
        dx = shake.point.x - from.x, dy = shake.point.y - from.y;
    } else {
        AvGetPosition(&to, shake.agent);
        dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    }
    // A source 600 and 800 units away on the axes is at distance 1000 and takes 3.2 off: a value
    // of 8 shakes at 4.8. From 2500 units on, the same value gives 0 or less and no shake.
    float amplitude = shake.value - SHAKE_FALLOFF * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (amplitude > 0) GmCamShake(amplitude, shake.seconds);
}

// Services 8 and 9 take the big vendor window; the window's user data says which it is.
void Transaction(FrameId view, const CharTransactionOpen& open) {
    const bool npc = open.service == SERVICE_NPC;
    const bool big = open.service == SERVICE_BIG_A || open.service == SERVICE_BIG_B;
    const unsigned dialog = npc ? DLG_VENDOR_SERVICE : DLG_VENDOR;
    FrameId frame = DialogGetFrame(view, dialog);
    bool made = false, size = false;
    // SERVICE_NPC has a dialog of its own, which is shown and titled again each time and keeps its
    // form.
    if (npc) {
        frame = GmViewShowDialog(view, dialog, true, 0);
        made = true;
    } else if (!frame) {
        // A new vendor window needs both title and form. An open one is changed in one case only,
        // when a big service arrives at a small window; a big window stays big for a small
        // service.
        frame = GmViewShowDialog(view, dialog, true, 0);
        made = size = true;
    } else if (!FrameGetUserData(frame) && big) {
        size = true;
    }
    if (size) {
        // The user data is what the next transaction reads to learn whether the window is big
        // already.
        FrameSetUserData(frame, big);
        if (big) {
            FrameSetForm(frame, u"GmView-Vendor-Big");
            FrameSubclass(frame, UiCtlDlgProc, UI_CTL_DLG_NO_MOVE_BROADCAST, 0);
        } else {
            // The normal window goes back to the placement kept in its preference; the big one
            // does not use that preference.
            FrameSetForm(frame, u"GmView-Vendor");
            GmViewRestorePlacement(frame, true, true, PREF_VENDOR);
        }
    }
    // A page added to an open vendor window leaves the title it was opened with.
    if (made) {
        FrameSetTitle(frame, open.agentValid ? CharCliAgentGetName(open.agent) : TextEncodeId(TEXT_NO_NAME));
    }
    FrameSendMsg(frame, VENDOR_MSG_ADD_PAGE, (void*)&open, nullptr);
}

// The mission's reply rolls the credits of its chapter once.
void RollCredits(FrameId view, uint32_t chapter) {
    if (FrameGetChild(view, CONTROL_CREDITS_ROLL)) return;
    FrameId credits = FrameCreate(view, STYLE_CREDITS_ROLL, CONTROL_CREDITS_ROLL, CreditsProc, 0, nullptr);
    FrameSetLayer(credits, LAYER_CREDITS_ROLL);
    FrameSendMsg(credits, CREDITS_MSG_FILL, (void*)(uintptr_t)chapter, nullptr);
}

// The same content as RollCredits makes, but in a dialog and under a code of its own, so the two
// do not block each other.
void OpenCredits(FrameId view) {
    if (FrameGetChild(view, CONTROL_CREDITS)) return;
    FrameId credits = FrameCreate(view, STYLE_CREDITS, CONTROL_CREDITS, CreditsProc, 0, nullptr);
    FrameAddClass(credits, UiCtlDlgProc, CREDITS_DLG_FLAGS);
    FrameSetDefSize(credits, 300, 300);
    // A square of 300 at {362, 234}, whose centre is at 362 + 150 = 512 and 234 + 150 = 384.
    FrameSetRect(credits, {362, 234}, {300, 300});
    FrameSendMsg(credits, CREDITS_MSG_FILL, (void*)(uintptr_t)CREDITS_CHAPTER, nullptr);
}

// The book frame is made once and then reused; each open message passes its payload to it, whether
// the frame is new or not.
void OpenBook(FrameId view, void* payload) {
    GmViewCloseInteractionWindows(view);
    FrameId book = FrameGetChild(view, CONTROL_BOOK);
    if (!book) {
        book = FrameCreate(view, STYLE_BOOK, CONTROL_BOOK, BookProc, 0, u"Book");
        FrameSetForm(view, u"GmView");
    }
    FrameSendMsg(book, BOOK_MSG_OPEN, payload, nullptr);
}

// The server's salvage offer for the item the player dropped a kit on: refused, salvaged at once, asked about, or
// the salvage window.
constexpr unsigned CONTROL_SALVAGE_ASK_MATERIALS = 109, CONTROL_SALVAGE_ASK_RARE = 110;
constexpr unsigned SALVAGE_ASK_STYLE = 0x254000, CHAT_CHANNEL_SALVAGE = 7, SALVAGE_NAME_FLAGS = 1;
constexpr unsigned ITEM_TOOLS = 10; // no tool
constexpr TextStringId TEXT_SALVAGE_REFUSED = 2516, TEXT_SALVAGE_ASK_MATERIALS = 31618, TEXT_SALVAGE_ASK_RARE = 44178,
                       TEXT_SALVAGE_YES = 25, TEXT_SALVAGE_NO = 26;

// Asks a yes or no question about the item. The child code is the only thing that tells the
// questions apart when the answer reaches SalvageNotify.
void SalvageAsk(FrameId view, unsigned code, TextStringId textId, uint32_t item) {
    if (FrameId open = FrameGetChild(view, code)) FrameDestroy(open);
    // text is a pointer whose address is passed to the message box, so it has to stay alive
    // through the creation below.
    const CodedString* text = TextEncode(textId, 10, ItemCliGetName({item, SALVAGE_NAME_FLAGS, 0}), 0u);
    FrameId box = FrameCreate(view, SALVAGE_ASK_STYLE, code, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    // Button 6 is yes and button 4 is no; SalvageNotify reads the answers by the same two numbers.
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_SALVAGE_YES));
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_SALVAGE_NO));
}

// {word, name item, three upgrade choices}
void SalvageOffer(FrameId view, const uint32_t* words) {
    uint32_t nameItem = words[1];
    // Has to come before the formula and data of the item are read, since the data is dereferenced
    // without a further test.
    if (!InvItemKnown(nameItem)) {
        LogMsgA(LOG_TYPE_ERROR, "GmView: salvage offer names unknown item %u", nameItem);
        ItemCliSalvageCancel();
        return;
    }
    // The kit remembered from the drop may be gone by now; ITEM_TOOLS then stands for having no
    // tool.
    unsigned tool = InvItemKnown(s_view.salvageKit) ? ItemCliGetUseKind(s_view.salvageKit) : ITEM_TOOLS;
    switch (InvSalvageGetOffer(tool, ItemCliGetFormula(nameItem), ItemCliGetData(nameItem)->flags)) {
    case INV_SALVAGE_OFFER_CANCEL:
        CommCliShowCodedText(CHAT_CHANNEL_SALVAGE, TextEncodeId(TEXT_SALVAGE_REFUSED));
        ItemCliSalvageCancel();
        break;
    case INV_SALVAGE_OFFER_MATERIALS: ItemCliSalvageMaterials(); break;
    case INV_SALVAGE_OFFER_ASK_MATERIALS:
        SalvageAsk(view, CONTROL_SALVAGE_ASK_MATERIALS, TEXT_SALVAGE_ASK_MATERIALS, nameItem);
        break;
    case INV_SALVAGE_OFFER_ASK_RARE: SalvageAsk(view, CONTROL_SALVAGE_ASK_RARE, TEXT_SALVAGE_ASK_RARE, nameItem); break;
    case INV_SALVAGE_OFFER_WINDOW: {
        // The words are the server's; the item and the kit come from the last
        // UI_MSG_SALVAGE_SELECT, which must have arrived before this offer.
        const InvSalvageOffer offer = {nameItem, {words[2], words[3], words[4]}, s_view.salvageItem, s_view.salvageKit};
        ReplaceAndShow(view, DLG_SALVAGE, (uintptr_t)&offer);
        break;
    }
    }
}

// An upgrade component dropped on an item: the view keeps the pair and asks the server; the server's reply names the
// resulting item, then the view names the target; its open message shows the window with the kept context. Items
// the client no longer knows end the exchange with a log line (the item client asserts on them).
void UpgradeRequest(const uint32_t* words) {
    s_view.upgrade = {words[2], words[1], 0, words[3]};
    if (!InvItemKnown(s_view.upgrade.upgradeItem)) {
        LogMsgA(LOG_TYPE_ERROR, "GmView: upgrade with unknown item %u", s_view.upgrade.upgradeItem);
        // Cleared so that a later message does not go on with the items of an upgrade that was not
        // started.
        s_view.upgrade = {};
        return;
    }
    ItemCliUpgradeStart(s_view.upgrade.mode, s_view.upgrade.upgradeItem);
}

// {a, result item, three values}
void UpgradeReply(const uint32_t* words) {
    const uint32_t target = s_view.upgrade.targetItem;
    // The inventory is asked for only when the item is known. An unknown target and one that lies
    // in no inventory both give 0 and end here.
    const uint32_t inventory = InvItemKnown(target) ? ItemCliGetItemInventory(target) : 0;
    if (!inventory) {
        LogMsgA(LOG_TYPE_ERROR, "GmView: upgrade reply without a known target (item %u)", target);
        return;
    }
    // The result is kept for the window, which UpgradeOpen makes from the same context.
    s_view.upgrade.resultItem = words[1];
    ItemCliUpgradeTarget(inventory, target);
}

// Both items are checked once more, as either may have gone while the server was answering; then
// the exchange is cancelled and no window opens.
void UpgradeOpen(FrameId view) {
    if (!InvItemKnown(s_view.upgrade.targetItem) || !InvItemKnown(s_view.upgrade.upgradeItem)) {
        LogMsgA(LOG_TYPE_ERROR, "GmView: upgrade window without a known target and component");
        ItemCliUpgradeCancel();
        return;
    }
    // The window gets the address of the view's own state, not of a local copy, so a new
    // UpgradeRequest overwrites what that address shows.
    ReplaceAndShow(view, DLG_INV_UPGRADE, (uintptr_t)&s_view.upgrade);
}

constexpr unsigned CONTROL_CHAT = 13;

// A friend's change between offline (0) and any online status; status 4 is not known yet, so no news.
void FriendStatus(const FriendStatusMsg& msg) {
    const FriendEntry& entry = *msg.entry;
    if (entry.category != FRIEND_CATEGORY_FRIEND) return;
    // msg.status is the status before and entry.status the one now: 0 to 1 is news of coming
    // online, 1 to 0 of going offline, and a change from 1 to 2 is none.
    if (msg.status == 0 && entry.status != 0)
        GmPersonNotifyFriendOnline(entry.friendName, entry.charName);
    else if (msg.status != 0 && msg.status != FRIEND_STATUS_UNKNOWN && entry.status == 0)
        GmPersonNotifyFriendOffline(entry.friendName, entry.charName);
}

// A guild member other than the player's own character going online (state 1 to 3) or offline (0).
struct GuildMemberUpdateMsg {
    // The member already carries the new values; the old ones follow, so that GuildMemberUpdate
    // can see a change.
    const GuildCliMember* member;
    uint32_t previousTime, previousValue8;
};
void GuildMemberUpdate(const GuildMemberUpdateMsg& update) {
    const GuildCliMember& member = *update.member;
    const char16_t* own = GuildCliGetPlayerCharName();
    // The player's own name may not be known yet; then the comparison is skipped and every member
    // counts as another.
    if (own && !StrCmp(own, member.secondName)) return;
    // Only a step from or to 0 is news: 0 to 2 is coming online, 2 to 0 going offline, and 1 to 3
    // stays silent.
    if (!update.previousValue8 && member.value8)
        GmPersonNotifyGuildMemberOnline(member.name, member.secondName);
    else if (update.previousValue8 && !member.value8)
        GmPersonNotifyGuildMemberOffline(member.name, member.secondName);
}

// Hints wait in their queue, one of each id; the customisation may hide them.
constexpr unsigned CONTROL_HINT = 106;
// Tests the customisation's bit alone, so hints still enter the queue while it is hidden for
// another reason.
bool HintsHidden() {
    return s_view.showTypes[CONTROL_HINT] & (1u << GM_SHOW_TYPE_CUSTOMIZE);
}
void Hint(FrameId view, const UiMsgHint& hint) {
    FrameId queue = FrameGetChild(view, CONTROL_HINT);
    if (HintsHidden() || !queue) return; // the observer's HUD has no hints
    FrameId queued = 0;
    // The queue is asked for a frame with the hint's id; when there is one, the new hint is
    // dropped, so a repeated message does not show it twice.
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_GET, (void*)(uintptr_t)hint.id, &queued);
    if (queued) return;
    UiPlacementContainerItem item = {0, hint.id, GmHintProc, (uintptr_t)&hint};
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}
// Takes the hint with this id out of the queue; with hints hidden or no queue it does nothing.
void HintClear(FrameId view, uint32_t id) {
    FrameId queue = FrameGetChild(view, CONTROL_HINT);
    if (!HintsHidden() && queue) FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_REMOVE, (void*)(uintptr_t)id, nullptr);
}

// The completion display hears the completions itself once it exists; the first one makes it.
constexpr unsigned CONTROL_COMPLETION = 8, STYLE_COMPLETION = 0x80;
constexpr int LAYER_COMPLETION = 6;
void Completion(FrameId view, unsigned msgId, void* data) {
    // Sending the message again to a display that hears it itself would show the same completion
    // twice.
    if (FrameGetChild(view, CONTROL_COMPLETION)) return;
    FrameId display = FrameCreate(view, STYLE_COMPLETION, CONTROL_COMPLETION, GmQuestCompleteProc, 0, nullptr);
    FrameSetLayer(display, LAYER_COMPLETION);
    // The display was made after this first message went out, so the message is handed to it here.
    FrameSendMsg(display, msgId, data, nullptr);
}

// Unlock blurbs wait in a queue of their own, made with the first.
constexpr unsigned CONTROL_UNLOCK_BLURBS = 108, STYLE_UNLOCK_BLURBS = 0x1000;
constexpr unsigned CONTROL_REDIRECT = 100;
constexpr UiFrameQueueCreate QUEUE_UNLOCK_BLURBS = {1, 0};
void UnlockBlurb(FrameId view, uint32_t kind, const void* payload) {
    const uint32_t id = *(const uint32_t*)payload;
    // The limits are indexed by kind, so their order must follow the GM_UNLOCK_BLURB values: hero,
    // PvP item, mission, skill. Items have no table to check against and get the largest number.
    // kind itself is not checked.
    const uint32_t limit[] = {CHAR_HEROES, UINT32_MAX, MISSIONS, SKILLS};
    if (id >= limit[kind]) {
        LogMsgA(LOG_TYPE_ERROR, "GmView: an unlock of kind %u names the unknown id %u; dropped", kind, id);
        return;
    }
    // The queue is made for the first blurb and found again by its code for the next ones.
    FrameId queue = FrameGetChild(view, CONTROL_UNLOCK_BLURBS);
    if (!queue) {
        queue = FrameCreate(view, STYLE_UNLOCK_BLURBS, CONTROL_UNLOCK_BLURBS, UiFrameQueueProc,
                            (uintptr_t)&QUEUE_UNLOCK_BLURBS, u"UnlockBlurb");
        FrameSetForm(view, u"GmView-Popup");
    }
    // A local that holds the caller's payload pointer; both are good only until this function
    // returns, so the blurb has to be made while the message below is being sent.
    const GmUnlockBlurbCreate unlock = {kind, payload};
    UiPlacementContainerItem item = {0, 0, GmUnlockBlurbProc, (uintptr_t)&unlock};
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

// A new offer to send the party elsewhere replaces the notice of an earlier one.
void Redirect(FrameId view) {
    GmViewDestroyChild(view, CONTROL_REDIRECT);
    FrameId notice = FrameCreate(view, 0, CONTROL_REDIRECT, PtRedirectProc, 0, u"DlgRedirect");
    FrameAddClass(notice, UiCtlTipProc, UI_CTL_TIP_CLOSE);
    FrameSetLayer(notice, 2);
    FrameSetForm(view, u"GmView-Popup");
}

} // namespace

void IGmView::ApplyPostPreset(const ConstPostPreset& preset) {
    // The preset names its colour by index into SCREEN_EFFECTS; with four rows, 0 to 3 pick a
    // colour and 4 or more give white.
    const uint32_t color =
        preset.tintColor < arrsize(SCREEN_EFFECTS) ? SCREEN_EFFECTS[preset.tintColor].color : 0xFFFFFF;
    SetColorPass(preset.range, color, preset.tintAmount, preset.levels);
}

void IGmView::RegisterMessages(FrameId view) {
    for (unsigned msg : MESSAGES)
        FrameRegisterMsg(view, msg);
    // An observer hears PARTY_SHOW_MAP, a player PARTY_FORMED, so s_view.observer must be set
    // before this runs.
    FrameRegisterMsg(view, s_view.observer ? UI_MSG_PARTY_SHOW_MAP : UI_MSG_PARTY_FORMED);
}

// Their UI_MSG_AGENT_VIEW_CREATED went out before the view could hear it, so the markers are made
// here by the same PartyIcon; agents that are not players are passed over.
void IGmView::MarkPlayersOnMap(FrameId view) {
    constexpr uint32_t PLAYER_VIEWS = 0x100;
    TArray<AgentId> agents;
    AvEnumViews(PLAYER_VIEWS, &agents);
    for (unsigned i = 0; i < agents.Count(); ++i)
        if (uint32_t player = CharCliAgentIsPlayer(agents[i])) PartyIcon(view, player);
}

namespace {

// The trade button offers a trade with the target while no trade runs; a game master in examine mode examines it.
// A newly shown target is the hover target until the pointer moves again, and a chosen one ends the camera's keeping
// another in view.
void TargetChanged(FrameId view, const AvTargetChangedMsg& change) {
    if (change.displayedChanged) {
        s_view.flags &= ~FLAG_MOUSE_MOVED;
        if (MapIsCreated()) AvSetHighlight(change.displayed);
    }
    if (change.manual) GmCamSetTarget(0);
    // The trade button, the examining and the icon follow the target the agent view holds now, not
    // the one named in the message; without a map there is none.
    const AgentId target = MapIsCreated() ? AvGetTarget() : 0;
    // Stays 0 when no trade window is open; an open one answers whether it shows an offer.
    uint32_t running = 0;
    if (FrameId trade = DialogGetFrame(view, DLG_TRADE))
        FrameSendMsg(trade, GM_TRADE_MSG_IS_OFFER_SHOWN, nullptr, &running);
    const bool offer = GmViewIsTradeable(target) && !running;
    // Only bit 0 is changed here; the other bits of tradeHidden are kept.
    s_view.tradeHidden = offer ? s_view.tradeHidden & ~1u : s_view.tradeHidden | 1u;
    if (FrameId button = FrameGetChild(view, CONTROL_TRADE))
        FrameShow(button, offer && !s_view.showTypes[CONTROL_TRADE]);
    if ((s_view.flags & FLAG_EXAMINE) && target) GmViewExamine(target);
    // Called with agent 0 as well, so that the icon of the former target does not stay behind.
    ActionIcon(view, target, CONTROL_TARGET_ICON, ICON_ACTION_CONFIRM);
}

// The first item picked up in a mission of type 1 opens the inventory on the backpack; elsewhere the hint is spent
// unused. Bundles (6) and items of type 0x14 leave it for the next pickup.
void ItemPickedUp(FrameId view, uint32_t item) {
    constexpr unsigned PREF_FLAG_FIRST_PICKUP = 48;
    constexpr uint32_t MISSION_TYPE_FIRST_PICKUP = 1;
    constexpr unsigned ITEM_TYPE_BUNDLE = 6, ITEM_TYPE_NO_HINT = 0x14;
    // The flag is set while the hint is still to come; each way that spends the hint clears it,
    // and after that this returns at once.
    if (!PrefGetFlag(PREF_FLAG_FIRST_PICKUP)) return;
    if (MissionCliGetMissionType() != MISSION_TYPE_FIRST_PICKUP) return PrefSetFlag(PREF_FLAG_FIRST_PICKUP, 0);
    // An unknown item is dropped without spending the hint.
    if (!ItemCliValidate(item)) return Dropped(UI_MSG_ITEM_PICKED_UP, "item", item);
    const unsigned type = ItemCliGetData(item)->type;
    if (type == ITEM_TYPE_BUNDLE || type == ITEM_TYPE_NO_HINT) return;
    if (FrameId inventory = GmViewShowDialog(view, DLG_INVENTORY, true, 0))
        FrameSendMsg(inventory, INVENTORY_MSG_OPEN_BAG, nullptr, nullptr);
    // The hint is spent after the attempt, even when the inventory did not open.
    PrefSetFlag(PREF_FLAG_FIRST_PICKUP, 0);
}

// A trade with an agent: asked for at once, or after the trade under way with another player is ended; an open
// trade with that agent's player comes forward instead.
void TradeWithAgent(FrameId view, AgentId agent) {
    if (!MapIsCreated() || !AvValidate(agent)) return Dropped(UI_MSG_TRADE_WITH_AGENT, "agent", agent);
    if (FrameId trade = DialogGetFrame(view, DLG_TRADE)) {
        const uint32_t player = CharCliAgentIsPlayer(agent);
        if (!player) return Dropped(UI_MSG_TRADE_WITH_AGENT, "no player for agent", agent);
        uint32_t partner = 0;
        FrameSendMsg(trade, GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
        if (partner == player) {
            FrameSendMsg(trade, GM_TRADE_MSG_VIEW, nullptr, nullptr);
            return;
        }
        // The old window and the old trade both end before the new request is sent.
        FrameDestroy(trade);
        TradeCliCancel();
    }
    CharCliSendAction73(agent);
}

// The battle guide exists only in the outposts that offer battles: made anywhere else it would end itself while
// being made, which the frame system does not allow.
void ShowPartyBattle(FrameId view, bool show) {
    // Only opening is restricted; a call to hide the window goes through on every map.
    if (show && !PtUtilIsBattleOutpost()) return;
    GmViewShowDialog(view, DLG_PARTY_BATTLE, show, 0);
}

// {transferring}: an outpost of a map that hides the party window while the party changes district; once there, a
// formed party shows its battle window.
void DistrictChange(FrameId view, uint32_t transferring) {
    constexpr uint32_t MISSION_FLAG_DISTRICT_PARTY = 0x80000;
    // The same bit keeps party markers off a map in PartyIcon. On other maps the party window is
    // left as it is.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && (MissionCliGetMissionFlags() & MISSION_FLAG_DISTRICT_PARTY))
        GmViewSetShowType(view, CONTROL_PARTY_MAIN, !transferring, GM_SHOW_TYPE_REQUEST);
    // The battle window is held back while a party result box is on the screen, so that the box is
    // not followed by the window it concerns.
    if (!transferring && PartyCliGetPlayerPartyId() && !FrameGetChild(view, CONTROL_PARTY_RESULT) &&
        PartyCliIsPartyFormed())
        ShowPartyBattle(view, true);
}

// Read by PartyRequestResult; text is a coded string and may be null.
struct PartyRequestResultMsg {
    uint32_t request, kind;
    const CodedString* text;
};

// A refusal of the formed party's request, in a box of its own; the next replaces it.
void PartyRequestResult(FrameId view, const PartyRequestResultMsg& msg) {
    constexpr uint32_t KIND_BOX = 8, REQUEST_ENTER = 81;
    // Results of any other kind, and those that arrive after the party is no longer formed, are
    // ignored silently.
    if (!PartyCliIsPartyFormed() || msg.kind != KIND_BOX) return;
    if (!msg.text || !*msg.text) return Dropped(UI_MSG_PARTY_REQUEST_RESULT, "no text for request", msg.request);
    GmViewDestroyChild(view, CONTROL_PARTY_RESULT);
    UiMessageBoxCreate(view, CONTROL_PARTY_RESULT, msg.text, msg.request == REQUEST_ENTER, false);
}

// {tome item, profession, elite}: the tome's window names the item; a profession past the table is the server's
// error.
void OpenSkillTome(FrameId view, const uint32_t* words) {
    // The open tome window goes first, so it closes even when the new item turns out to be
    // unknown.
    if (FrameId open = DialogGetFrame(view, DLG_SKILL_TOME)) FrameDestroy(open);
    if (!ItemCliValidate(words[0])) return;
    if (words[1] >= CHAR_PROFESSIONS) return Dropped(UI_MSG_OPEN_SKILL_TOME, "profession", words[1]);
    const SkillTomeCreate create = {words[0], words[1], words[2]};
    if (FrameId tome = GmViewShowDialog(view, DLG_SKILL_TOME, true, (uintptr_t)&create))
        FrameSetTitle(tome, ItemCliGetName({words[0], 0, 0}));
}

// Reaching the second rank of statistic 9 opens the deck builder, except on guided maps and in mission 212.
void StatChanged(FrameId view, unsigned stat) {
    constexpr unsigned STAT_DECK = 9;
    constexpr uint32_t DECK_RANK = 2, MISSION_NO_DECK = 212, MISSION_FLAG_GUIDED = 0x40000;
    // The value must be exactly 2: a change that ends at 3 opens nothing, and neither does a
    // change of another statistic.
    if (stat != STAT_DECK || CharCliGetStat(STAT_DECK) != DECK_RANK) return;
    if ((MissionCliGetMissionFlags() & MISSION_FLAG_GUIDED) || MissionCliGetMissionId() == MISSION_NO_DECK) return;
    GmViewShowDialog(view, DLG_DECK_BUILDER, true, 0);
}

// A new quest is announced by its name; the notice copies the text at once.
void QuestAdded(uint32_t id) {
    constexpr uint32_t TEXT_QUEST_ADDED = 1735;
    if (!CharCliGetQuest(id)) return;
    CharQuestInfo info;
    CharCliGetQuestInfo(id, &info);
    if (!info.name || !*info.name) return;
    const CodedString* text = TextEncode(TEXT_QUEST_ADDED, PARAM_CODED, info.name, 0);
    // The message carries the address of the text pointer. The view hears this broadcast too, and
    // NotifyText puts it in the queue.
    FrameBroadcastMsg(UI_MSG_NOTIFY_TEXT, &text, nullptr);
}

// A bag put in a carried slot joins the bags the merchant sells from.
void BagAdded(const uint32_t* words) {
    // words is {inventory, bag slot}; bags of any inventory but the player's are ignored.
    if (!ItemCliHasPlayerInventory() || words[0] != ItemCliGetPlayerInventory()) return;
    const unsigned pref = VnBagGetPrefFlag(words[1]);
    // PREF_FLAGS is the answer for a slot that has no such preference.
    if (pref != PREF_FLAGS) PrefSetFlag(pref, 1);
}

} // namespace

bool IGmView::SalvageNotify(const FrameMsgNotify& notify) {
    // False lets the caller offer the notification to others; for these two boxes the answer is
    // true even when the notification is not a button.
    if (notify.childCode != CONTROL_SALVAGE_ASK_MATERIALS && notify.childCode != CONTROL_SALVAGE_ASK_RARE) return false;
    // Yes means different calls for the two questions, so the child code is tested with it; no
    // cancels the salvage in both.
    if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6 && notify.childCode == CONTROL_SALVAGE_ASK_MATERIALS)
        ItemCliSalvageMaterials();
    else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6)
        ItemCliSalvageNotify();
    else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4)
        ItemCliSalvageCancel();
    return true;
}

namespace {

// Windows the game opens, closes or toggles, and the guild's windows' data.
bool WindowMsg(FrameId view, unsigned msgId, void* data, void* result) {
    switch (msgId) {
    case UI_MSG_AGENT_ANIM_MONITOR:
        // Made on the first report; from then on the window hears the reports itself.
        if (!FrameGetChild(view, CONTROL_ANIM_MONITOR)) {
            FrameId monitor = FrameCreate(view, 0, CONTROL_ANIM_MONITOR, GmAnimMonitorProc, 0, u"AnimMonitor");
            FrameSetForm(view, u"GmView");
            FrameSendMsg(monitor, UI_MSG_AGENT_ANIM_MONITOR, data, nullptr);
        }
        break;
    case UI_MSG_ANNOUNCEMENT:
        // The window is made from this text, so a message without one is logged and shows nothing.
        if (!data)
            Dropped(UI_MSG_ANNOUNCEMENT, "no announcement text", 0);
        else
            ReplaceAndShow(view, DLG_ANNOUNCEMENT, (uintptr_t)data);
        break;
    case UI_MSG_OPEN_AUTO_TOURN: GmViewShowDialog(view, DLG_AUTO_TOURN, true, (uintptr_t)data); break;
    // Opens the same dialog as the message above, but hands the payload over in a message of its
    // own instead of at creation.
    case UI_MSG_OPEN_TOURNAMENT:
        if (FrameId window = GmViewShowDialog(view, DLG_AUTO_TOURN, true, 0))
            FrameSendMsg(window, AUTO_TOURN_MSG_OPEN, data, nullptr);
        break;
    case UI_MSG_TOGGLE_AUTO_TOURN:
        // Shows the window when it is not open and hides it when it is.
        GmViewShowDialog(view, DLG_AUTO_TOURN, !DialogGetFrame(view, DLG_AUTO_TOURN), 0);
        break;
    case UI_MSG_OPEN_HAIR_STYLE:
    case UI_MSG_OPEN_HAIR_STYLE2: GmViewShowDialog(view, DLG_HAIR_STYLE, true, 0); break;
    case UI_MSG_OPEN_MERCENARY_ROSTER: GmViewShowDialog(view, DLG_MERCENARY_ROSTER, true, 0); break;
    case UI_MSG_OPEN_STORE_REQUEST: {
        const uint32_t request = 1;
        FrameBroadcastMsg(UI_MSG_OPEN_STORE, &request, nullptr);
        break;
    }
    case UI_MSG_OPEN_DYE: GmViewShowDialog(view, DLG_DYE, true, (uintptr_t)data); break;
    case UI_MSG_OPEN_ACCOUNT_STORAGE: ReplaceAndShow(view, DLG_ACCOUNT_STORAGE, (uintptr_t)data); break;
    case UI_MSG_SKILL_CAPTURE_OPEN: ReplaceAndShow(view, DLG_SKILL_CAPTURE, (uintptr_t)data); break;
    case UI_MSG_OPEN_DECK_BUILDER:
        // The deck builder reads its first agent from the payload's word.
        ReplaceAndShow(view, DLG_DECK_BUILDER, (uintptr_t)data);
        break;
    case UI_MSG_OPEN_FEAT_BOARD:
        // An open board is left alone; a new one gets the same message and payload, which it could
        // not have heard before it existed.
        if (DialogGetFrame(view, DLG_FEAT_BOARD)) break;
        FrameSendMsg(GmViewShowDialog(view, DLG_FEAT_BOARD, true, 0), msgId, data, nullptr);
        break;
    case UI_MSG_NPC_INTERACT_OPEN: NpcInteract(view, *(const CharNpcInteract*)data); break;
    case UI_MSG_SKILL_PLACE_OPEN: Interact(view, DLG_SKILL_PLACE, ((const uint32_t*)data)[1], data); break;
    case UI_MSG_TRADE_REQUEST: TradeRequest(view, (const uint32_t*)data); break;
    case UI_MSG_SCORE_SUMMARY: ScoreSummary(view, data); break;
    case UI_MSG_VOTE_OPEN: GmViewShowDialog(view, DLG_VOTE, true, (uintptr_t)data); break;
    case UI_MSG_MISSION_REPLY: RollCredits(view, *(const uint32_t*)data); break;
    case UI_MSG_BOOK_OPEN: OpenBook(view, data); break;
    case UI_MSG_OPEN_CREDITS: OpenCredits(view); break;
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET: GuildDataArrived(view); break;
    // The payload is the address of a pointer to the invitation, one level deeper than most
    // payloads here.
    case UI_MSG_GUILD_INVITE_ADDED: GuildInvite(*(const GuildCliInvite* const*)data); break;
    case UI_MSG_TRANSACTION_OPEN: Transaction(view, *(const CharTransactionOpen*)data); break;
    case UI_MSG_TEMPLATE_DIALOG_CLOSE:
    case UI_MSG_TEMPLATE_DIALOG_IS_SHOWN:
    case UI_MSG_TEMPLATE_LOAD_OPEN:
    case UI_MSG_TEMPLATE_MANAGE_OPEN:
    case UI_MSG_TEMPLATE_SAVE_OPEN:
    case UI_MSG_TEMPLATE_CODE_OPEN: Templates(view, msgId, data, result); break;
    case UI_MSG_OPEN_HELP_GUIDE: GmViewShowDialog(view, DLG_HELP_GUIDE, true, 0); break;
    case UI_MSG_TRADE_WITH_AGENT: TradeWithAgent(view, (AgentId)(uintptr_t)data); break;
    case UI_MSG_OPEN_SKILL_TOME: OpenSkillTome(view, (const uint32_t*)data); break;
    // The statistic is the pointer's value itself, not something it points to.
    case UI_MSG_CHAR_STAT_CHANGED: StatChanged(view, (unsigned)(uintptr_t)data); break;
    default: return false;
    }
    return true;
}

// The camera, the screen's effects and what death and cinematics do to them.
bool CameraMsg(FrameId view, unsigned msgId, void* data) {
    switch (msgId) {
    case UI_MSG_CAMERA_VIEW_QUERY: {
        // The payload holds three addresses of the asker's variables, and the camera writes its
        // view straight into them; all three have to be valid.
        struct Query {
            Vec3* position;
            Vec3* target;
            float* fov;
        };
        const Query& query = *(const Query*)data;
        GmCamGetView(query.position, query.target, query.fov);
        break;
    }
    case UI_MSG_CAMERA_SHAKE: {
        const CharCameraMsg& shake = *(const CharCameraMsg*)data;
        GmCamShake(shake.value, shake.seconds);
        break;
    }
    case UI_MSG_CAMERA_SHAKE_SMOOTH: {
        const float* words = (const float*)data;
        GmCamShakeSmooth(words[0], words[1], words[2]);
        break;
    }
    case UI_MSG_CAMERA_SHAKE_NEAR_AGENT: ShakeNear(*(const CharCameraMsg*)data, false); break;
    case UI_MSG_CAMERA_SHAKE_NEAR_POINT: ShakeNear(*(const CharCameraMsg*)data, true); break;
    // The agent's id is the pointer's value; the camera is told so that it does not go on with an
    // agent that is gone.
    case UI_MSG_AGENT_VIEW_REMOVED: GmCamOnAgentRemoved((AgentId)(uintptr_t)data); break;
    case UI_MSG_CAMERA_AGENT_SET: GmCamSetAgent((AgentId)(uintptr_t)data); break;
    case UI_MSG_BUFF_ADDED: {
        const BuffAddedMsg& added = *(const BuffAddedMsg*)data;
        // Buffs of other agents do not concern the camera. The test for 0 keeps agent 0 from
        // matching when there is no controlled character.
        if (added.agent && added.agent == CharCliAgentGetControlled()) GmCamAddBuff(*added.buff);
        break;
    }
    case UI_MSG_BUFF_REMOVED: GmCamRemoveBuff((uint32_t)(uintptr_t)data); break;
    case UI_MSG_AGENT_INIT_REPORTING: GmCamSetMarker(*(const uint32_t*)data); break;
    case UI_MSG_PREF_FLAG_CHANGED: PrefFlagChanged((const uint32_t*)data); break;
    case UI_MSG_CHAR_VALUE_FIFTHS: ShowScreenEffect((const uint32_t*)data); break;
    case UI_MSG_CINEMATIC_START: CinematicStart(view); break;
    case UI_MSG_CINEMATIC_END: CinematicEnd(view); break;
    case UI_MSG_PLAYER_DEATH: Death(true); break;
    case UI_MSG_PLAYER_RESURRECT: Death(false); break;
    default: return false;
    }
    return true;
}

// Agents in the world: their floaters and markers, the target, the hover and the examine mode.
bool AgentMsg(FrameId view, unsigned msgId, void* data, void* result) {
    switch (msgId) {
    case UI_MSG_AGENT_MARKER_REMOVE:
    case UI_MSG_AGENT_FLOATER_REMOVE:
    case UI_MSG_AGENT_FLOAT_NUMBER_REMOVE:
    case UI_MSG_AGENT_FLOAT_TEXT_REMOVE:
    case UI_MSG_AGENT_SPEECH_BUBBLE_REMOVE: {
        AgentId agent = (AgentId)(uintptr_t)data;
        // Logged and counted as handled, so the remaining families do not see a message with a bad
        // agent.
        if (agent >= GM_VIEW_RANGE_FLOATERS) return Dropped(msgId, "agent", agent), true;
        // The three floater kinds share one range: removing any kind removes them all.
        unsigned range = msgId == UI_MSG_AGENT_MARKER_REMOVE          ? GM_VIEW_RANGE_MARKERS
                         : msgId == UI_MSG_AGENT_SPEECH_BUBBLE_REMOVE ? GM_VIEW_RANGE_SPEECH
                                                                      : GM_VIEW_RANGE_FLOATERS;
        GmViewDestroyAllChildren(view, GmViewChildCode(range, agent));
        break;
    }
    case UI_MSG_AGENT_VIEW_CREATED: {
        const AgentId agent = (AgentId)(uintptr_t)data;
        if (agent >= GM_VIEW_RANGE_FLOATERS) return Dropped(msgId, "agent", agent), true;
        // An agent coming into view gets its player's marker here; MarkPlayersOnMap does it for
        // those that were in view earlier.
        if (uint32_t player = CharCliAgentIsPlayer(agent)) PartyIcon(view, player);
        break;
    }
    case UI_MSG_AGENT_TEAM_CHANGED: TeamChanged(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_AGENT_MARKER_ADD:
    case UI_MSG_AGENT_MARKER_UPDATE:
    case UI_MSG_AGENT_STATE_FLAGS:
    case UI_MSG_AGENT_FLOATER:
    case UI_MSG_AGENT_FLOAT_NUMBER:
    case UI_MSG_AGENT_FLOAT_TEXT: AgentText(view, msgId, data); break;
    case UI_MSG_PLAYER_AGENT_RESET:
        GmWalkStop();
        // Windows of the conversation stay open only while the agent last talked to is still the
        // target.
        if (!MapIsCreated() || AvGetTarget() != s_view.interactionAgent) GmViewCloseInteractionWindows(view);
        break;
    case UI_MSG_AGENT_SPEECH_BUBBLE: SpeechBubble(view, *(const CharSpeechBubble*)data); break;
    case UI_MSG_AGENT_DIALOGUE: Dialogue(view, *(const CharAgentDialogue*)data); break;
    case UI_MSG_QUERY_SUPPRESS_ACTIONS:
        // This is a query, so the sender must provide the place for the answer.
        ASSERT_TEXT(result, "suppressingActions");
        *(uint32_t*)result = (s_view.flags & FLAG_SUPPRESS_ACTIONS) ? 1 : 0;
        break;
    case UI_MSG_TOGGLE_EXAMINE_MODE: ToggleExamine(); break;
    case UI_MSG_TARGET_CHANGED: TargetChanged(view, *(const AvTargetChangedMsg*)data); break;
    // The nearby selector's entry carries the interact glyph; {0, 0} takes it away.
    case UI_MSG_INTERACT_SELECTION:
        // Reads the first word of the entry as the agent and puts the icon under a code of its
        // own, apart from the target's icon.
        ActionIcon(view, *(const uint32_t*)data, CONTROL_DIALOGUE_ICON, ICON_ACTION_INTERACT);
        break;
    case UI_MSG_HOVER_AGENT:
        // A window pointing at an agent holds the hover target until it lets go.
        if (AgentId agent = (AgentId)(uintptr_t)data) {
            s_view.flags |= FLAG_HOVER_FORCED;
            if (MapIsCreated()) AvSetHighlight(agent);
        } else {
            s_view.flags &= ~FLAG_HOVER_FORCED;
        }
        break;
    case UI_MSG_PLAYER_NUMBER:
        // An observer steers no character, so the walking is not given a player.
        if (!s_view.observer) GmWalkSetPlayer((uint32_t)(uintptr_t)data);
        break;
    case UI_MSG_CHAT_VIEW_COMMAND:
        // Examines the current target whether or not the examine mode is on.
        if (MapIsCreated()) GmViewExamine(AvGetTarget());
        break;
    default: return false;
    }
    return true;
}

// An account feature's update {feature, value} names the uses left of its unlock type, when it has one.
void AccountFeatureUpdate(const uint32_t* update) {
    constexpr TextStringId TEXT_USES_LEFT = 1728;
    constexpr unsigned PARAM_NUMBER = 1;
    // The feature is checked before it is used to look up its unlock type.
    ASSERT_TEXT(update[0] < ACCOUNT_FEATURES, "msg.feature < ACCOUNT_FEATURES");
    const unsigned type = UiAccountFeatureGetUnlockType(update[0]);
    // ACCOUNT_UNLOCK_TYPES, one past the last type, means that the feature has none.
    if (type == ACCOUNT_UNLOCK_TYPES) return;
    // With no uses left there is no notice.
    if (uint32_t left = UiAccountFeatureCount(type))
        ChatText(CHANNEL_NOTICE, TextEncode(TEXT_USES_LEFT, PARAM_NUMBER, left, PARAM_CODED,
                                            TextEncodeId(UiAccountFeatureGetName(type)), 0));
}

// Texts for the player: chat lines, notices, hints, completions and unlock blurbs.
bool TextMsg(FrameId view, unsigned msgId, void* data) {
    switch (msgId) {
    case UI_MSG_PARTY_ERROR: {
        const CharChatText& error = *(const CharChatText*)data;
        // Sent as a chat line, and shown over the HUD through the line's own broadcast; calling
        // ErrorText here as well would show it twice.
        if (error.text && *error.text) ChatText(CHANNEL_ERROR, error.text);
        break;
    }
    case UI_MSG_HEALTH_CHANGE_TEXT: HealthOverlay(view, data); break;
    case UI_MSG_NOTIFY_TEXT: NotifyText(view, data); break;
    case UI_MSG_ACCOUNT_FEATURE_UPDATE:
        if (data) AccountFeatureUpdate((const uint32_t*)data);
        break;
    case UI_MSG_SHOW_LABEL: GmLabelShow(view, CONTROL_LABEL, *(const UiMsgShowLabel*)data); break;
    case UI_MSG_FRIEND_STATUS: FriendStatus(*(const FriendStatusMsg*)data); break;
    case UI_MSG_GUILD_MEMBER_UPDATE: GuildMemberUpdate(*(const GuildMemberUpdateMsg*)data); break;
    case UI_MSG_CHAT_WHISPER_TO:
        if (FrameId chat = FrameGetChild(view, CONTROL_CHAT)) FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, data, nullptr);
        break;
    case UI_MSG_CHAT_LOG_TEXT: {
        const CharChatText& text = *(const CharChatText*)data;
        // Every chat line passes here; only those on CHANNEL_ERROR also appear over the HUD.
        if (text.channel == CHANNEL_ERROR) ErrorText(view, text.text);
        break;
    }
    case UI_MSG_SKILL_CANCELED:
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_WARMUP: SkillLog(msgId, *(const SkillLogMsg*)data); break;
    case UI_MSG_HERO_ACTIVATED: HeroAttributeNotice(*(const HeroEntry*)data); break;
    case UI_MSG_HERO_AI_MODE: HeroAiMode(*(const HeroEntry*)data); break;
    case UI_MSG_CHAT_LOG_SPEECH: ChatSpeech(view, *(const CharChatSpeech*)data); break;
    case UI_MSG_CHAT_LOG_AGENT_TEXT: ChatAgentText(view, *(const CharChatText*)data); break;
    case UI_MSG_HINT: Hint(view, *(const UiMsgHint*)data); break;
    case UI_MSG_HINT_CLEAR: HintClear(view, *(const uint32_t*)data); break;
    case UI_MSG_QUEST_COMPLETE:
    case UI_MSG_QUEST_COMPLETE_BONUS:
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL:
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL:
    case UI_MSG_QUEST_COMPLETE_UNLOCK: Completion(view, msgId, data); break;
    case UI_MSG_ACCOUNT_UNLOCK_NOTICE: UnlockBlurb(view, GM_UNLOCK_BLURB_HERO, data); break;
    case UI_MSG_PVP_ITEM_UNLOCKED: UnlockBlurb(view, GM_UNLOCK_BLURB_PVP_ITEM, data); break;
    case UI_MSG_UNLOCK_BIT_SET:
        // The second word is the bit's new state; a bit that was cleared is no unlock.
        if (((const uint32_t*)data)[1]) UnlockBlurb(view, GM_UNLOCK_BLURB_MISSION, data);
        break;
    case UI_MSG_SKILL_UNLOCKED: UnlockBlurb(view, GM_UNLOCK_BLURB_SKILL, data); break;
    case UI_MSG_QUEST_ADDED: QuestAdded(((const CharQuestNotice*)data)->id); break;
    default: return false;
    }
    return true;
}

// The party, its heroes' and pets' commanders, its search and its district.
bool PartyMsg(FrameId view, unsigned msgId, void* data) {
    switch (msgId) {
    case UI_MSG_PARTY_FORMED: {
        const uint32_t party = *(const uint32_t*)data;
        // Every player of the new party is offered to the recent-party list; PartyFriend leaves
        // out the local player and those without an agent.
        for (unsigned i = 0, count = PartyCliGetPlayerCount(party); i < count; ++i)
            PartyFriend(PartyCliGetPlayer(party, i)->playerId);
        // Hidden and shown again so that the window is set up for the new party, after which the
        // commanders are matched to its heroes.
        GmViewShowPartyWindow(view, false);
        GmViewShowPartyWindow(view, true);
        GmHeroCommanderSync();
        break;
    }
    case UI_MSG_PARTY_PLAYER_ADDED: {
        const PartyAddedMsg& added = *(const PartyAddedMsg*)data;
        PartyFriend(added.player->playerId);
        break;
    }
    case UI_MSG_PARTY_SHOW_MAP:
        GmViewShowPartyWindow(view, false);
        // Decided between hiding and showing the window, so that it comes back according to the
        // observer's preference.
        GmViewSetShowType(view, CONTROL_PARTY_MAIN, PrefGetFlag(PREF_FLAG_OBSERVER_PARTIES), GM_SHOW_TYPE_REQUEST);
        GmViewShowPartyWindow(view, true);
        GmViewShowDialog(view, 23, true, 0);
        break;
    case UI_MSG_PARTY_STATE:
        // The battle window is closed by any state message that arrives while the party is formed.
        if (PartyCliIsPartyFormed()) GmViewShowDialog(view, DLG_PARTY_BATTLE, false, 0);
        break;
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        // While the party's membership is locked there is nobody to search for.
        if (*(const uint32_t*)data) {
            // The preference is cleared along with the window, so that it is not remembered as
            // open.
            PrefSetWindowVisible(PREF_WINDOW_PARTY_SEARCH, false);
            GmViewShowDialog(view, DLG_PARTY_SEARCH, false, 0);
        }
        break;
    case UI_MSG_PARTY_SEARCH_MARK_SET: SearchMark((const uint32_t*)data); break;
    case UI_MSG_TOGGLE_PARTY_SEARCH: GmViewToggleDialog(view, DLG_PARTY_SEARCH, 0); break;
    case UI_MSG_PARTY_REDIRECT: Redirect(view); break;
    case UI_MSG_PARTY_HERO_ADDED:
        // The skill lists are told of every added hero, while HeroAdded goes on only for the local
        // player's own.
        GmCtlSkListOnHeroAdded(data);
        HeroAdded(*(const PtEntryMsg*)data);
        break;
    case UI_MSG_ATTRIBUTE_CHANGED: {
        const CharAttribMsg& msg = *(const CharAttribMsg*)data;
        GmCtlSkListSyncAttribute(msg.agent, msg.entry->attribId);
        break;
    }
    case UI_MSG_ATTRIBUTE_REMOVED:
        GmCtlSkListSyncAttribute(((const uint32_t*)data)[0], ((const uint32_t*)data)[1]);
        break;
    case UI_MSG_SHOW_PARTY_BATTLE:
        // Neither shows nor hides the window when the payload is missing or the party is not
        // formed.
        if (data && PartyCliIsPartyFormed()) ShowPartyBattle(view, *(const uint32_t*)data != 0);
        break;
    case UI_MSG_PARTY_HERO_REMOVED: HeroRemoved((const uint32_t*)data); break;
    case UI_MSG_HERO_COMMANDER_CLOSE: CommanderClose(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_HERO_COMMANDER_OPEN: CommanderOpen(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_HERO_COMMANDER_SWITCH: CommanderSwitch(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_TEAM_AGENT_SELECT: PetCommanderClose(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_TEAM_AGENT_COMMAND: PetCommanderOpen(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_PET_COMMANDER_SWITCH: PetCommanderSwitch(view, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_MISSION_VALUE:
        // The message brings only the last value, as the pointer's value; mission, territory and
        // region are read from the clients at this moment.
        if (FrameId district = FrameGetChild(view, CONTROL_DISTRICT)) {
            const UiCtlDistrictInfo info = {(int32_t)MissionCliGetMissionId(), (int32_t)NetGameClientGetTerritory(),
                                            (int32_t)MissionCliGetDistrictRegion(), (int32_t)(uintptr_t)data};
            FrameSendMsg(district, UI_CTL_DISTRICT_MSG_SET, (void*)&info, nullptr);
        }
        break;
    case UI_MSG_PARTY_DISTRICT_CHANGE: DistrictChange(view, *(const uint32_t*)data); break;
    case UI_MSG_PARTY_REQUEST_RESULT: PartyRequestResult(view, *(const PartyRequestResultMsg*)data); break;
    default: return false;
    }
    return true;
}

// Items: salvage, upgrades, icons to draw again, pickups and bag commands.
bool ItemMsg(FrameId view, unsigned msgId, void* data) {
    switch (msgId) {
    case UI_MSG_SALVAGE_CLOSE: DestroyShown(view, DLG_SALVAGE); break;
    case UI_MSG_SALVAGE_SELECT:
        // Remembered here because the server's later offer does not say which kit was used;
        // SalvageOffer reads both.
        s_view.salvageItem = ((const uint32_t*)data)[0];
        s_view.salvageKit = ((const uint32_t*)data)[1];
        break;
    case UI_MSG_ITEM_SERVER_REQUEST: SalvageOffer(view, (const uint32_t*)data); break;
    case UI_MSG_ITEM_UPGRADE_REQUEST: UpgradeRequest((const uint32_t*)data); break;
    case UI_MSG_ITEM_UPGRADE_REPLY: UpgradeReply((const uint32_t*)data); break;
    case UI_MSG_ITEM_UPGRADE_OPEN: UpgradeOpen(view); break;
    case UI_MSG_ITEM_UPGRADE_CLOSE: DestroyShown(view, DLG_INV_UPGRADE); break;
    // An item whose data changed or whose files arrived is drawn again from them; the cache forgets its old icon.
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ITEM_RECEIVED: UiIconReleaseItemIcon(*(const uint32_t*)data); break;
    case UI_MSG_BAG_ITEM_REMOVED: UiIconRelease(((const uint32_t*)data)[1]); break;
    case UI_MSG_CHAR_CREATE_ITEM_SET: UiIconRelease(*(const uint32_t*)data); break;
    case UI_MSG_ITEM_PICKED_UP: ItemPickedUp(view, *(const uint32_t*)data); break;
    case UI_MSG_ITEM_TRANSACTION_CLEAR:
    case UI_MSG_ITEM_TRANSACTION_RESULT: ItemCliSalvageNotify(); break;
    case UI_MSG_ITEM_USE_ON_AGENT: {
        const uint32_t* use = (const uint32_t*)data;
        ASSERT_TEXT(use[0], "msg.sourceItemId");
        // A bag sends its use also while no character is controlled (between maps): nothing to equip then.
        if (!use[1]) break;
        GmItemEquip(use[0], use[1]);
        break;
    }
    case UI_MSG_BAG_SLOT_COMMAND: BagSlotCommand(view, (const uint32_t*)data); break;
    case UI_MSG_BAG_ADDED: BagAdded((const uint32_t*)data); break;
    default: return false;
    }
    return true;
}

} // namespace

// What the gadget notice should show is open: it is registered and no family takes it.
bool IGmView::OnGameMsg(FrameId view, unsigned msgId, void* data, void* result) {
    return WindowMsg(view, msgId, data, result) || CameraMsg(view, msgId, data) ||
           AgentMsg(view, msgId, data, result) || TextMsg(view, msgId, data) || PartyMsg(view, msgId, data) ||
           ItemMsg(view, msgId, data);
}
