// Server notices on their way to the windows: chat texts (validated, with ignored players' texts dropped), speech,
// hints, camera moves, labels, bundle texts, henchmen, votes; the downloads and preferences the server asks for.
#include <algorithm>
#include <cmath>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Friend/Friend.h"
#include "Party/Cli/PartyCli.h"

namespace {

constexpr unsigned DOWNLOAD_FLAGS = 20;
constexpr unsigned PARAM_PLAYER_FIRST = 13;
constexpr unsigned PARAM_PLAYER_LAST = 15;
constexpr TextStringId TEXT_SENDER_FEMALE = 10;
constexpr TextStringId TEXT_SENDER_MALE = 11;
constexpr unsigned PREF_DECK_VALUE = 34;
constexpr unsigned PREF_DECK_SIZE = 35;
constexpr uint32_t DECK_SIZE = 20;
constexpr unsigned PREF_DECK_FLAG_FIRST = 73;
constexpr unsigned PREF_DECK_FLAG_LAST = 77;
// Far above any shake a map asks for: a camera shaken further leaves every map behind.
constexpr float SHAKE_LIMIT = 1024;

// CharCliSetPrefs must supply this before the first preference or deck message, as the code below
// uses it without testing for its presence.
TLend<ICharCliPrefs> s_prefs("ICharCliPrefs");

void Broadcast(unsigned code, const void* payload) {
    FrameBroadcastMsg(code, payload, nullptr);
}

// Folds null and empty into null, so a label has a single form for a text that is left out.
const char16_t* OrNull(const char16_t* text) {
    return text && text[0] ? text : nullptr;
}

// The collected coded text, or false (and the text dropped) when the decoder could not take it.
bool ValidText(CharCliContext* c) {
    if (!c->accumText.Count() || TextValidateCoded(c->accumText.Ptr())) return true;
    LogMsgA(LOG_TYPE_ERROR, "Invalid coded string received from server");
    c->accumText.Trunc(0);
    return false;
}

// The override of the player's own name comes from the server as it stands: only a valid coded name is used.
const CodedString* PlayerName(uint32_t playerId) {
    const CodedString* name = CharCliPlayerGetName(playerId);
    return name && TextValidateCoded(name) ? name : nullptr;
}

// The collected text with the players it names resolved; null when none came.
const CodedString* Substituted(CharCliContext* c) {
    if (!c->accumText.Count()) return nullptr;
    return TextSubstituteParams(c->accumText.Ptr(), PARAM_PLAYER_FIRST, PARAM_PLAYER_LAST, PlayerName);
}

// A text of an ignored player is dropped; false with the text emptied.
bool FromHeard(CharCliContext* c, const char* operation, uint32_t playerId) {
    if (!playerId) return true;
    if (!CharCliCheckPlayer(operation, playerId)) {
        c->accumText.Trunc(0);
        return false;
    }
    // An id beyond the player array has no name to compare with the ignore list, so its text is
    // let through.
    if (playerId >= c->playerArray.Count() || !FriendIsIgnored(c->playerArray[playerId].charName)) return true;
    c->accumText.Trunc(0);
    return false;
}

} // namespace

// Closes a text whose pieces came in earlier messages: it is validated, checked against the ignore
// list, given its player names, broadcast and then emptied. Each step needs the one before it.
void CharCliOnChatText(uint32_t playerId, uint32_t channel) {
    CharCliContext* c = CharCliContextGet();
    if (!ValidText(c) || !FromHeard(c, "CharCliOnChatText", playerId)) return;
    const CodedString* text = Substituted(c);
    if (!text) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnChatText (player %u, channel %u): no text came before it", playerId, channel);
        return;
    }
    // A text without a player is shown as the local player's own. This comes after the ignore
    // check, which saw player 0 and let it pass.
    uint32_t sender = playerId ? playerId : c->localPlayerId;
    // When the local player is not known yet, or the id lies outside the array, there is no
    // appearance to read and the text goes out without the sender addition.
    if (sender && sender < c->playerArray.Count()) {
        bool female = CharDataAppearanceDecode(CHAR_APPEARANCE_GENDER, c->playerArray[sender].data.appearance[1]);
        text = TextConcatId(text, female ? TEXT_SENDER_FEMALE : TEXT_SENDER_MALE);
    }
    const CharChatText msg = {channel, text, sender};
    Broadcast(UI_MSG_CHAT_LOG_TEXT, &msg);
    c->accumText.Trunc(0);
}

// Unlike CharCliOnChatText, this sends a message even when no text was collected, with null in its
// place. It makes no check against the ignore list.
void CharCliOnChatSpeech(AgentId agent, const char16_t* speaker, uint32_t channel) {
    CharCliContext* c = CharCliContextGet();
    if (!ValidText(c)) return;
    const CharChatSpeech msg = {channel, Substituted(c), speaker, agent, 0};
    Broadcast(UI_MSG_CHAT_LOG_SPEECH, &msg);
    c->accumText.Trunc(0);
}

void CharCliOnChatServerText(const char16_t* name, const char16_t* addition, uint32_t channel) {
    CharCliContext* c = CharCliContextGet();
    if (!ValidText(c)) return;
    // The sender is known only by name here, so the ignore list is asked directly and not through
    // FromHeard.
    if (!FriendIsIgnored(name)) {
        const CharChatServerText msg = {channel, Substituted(c), name, addition};
        Broadcast(UI_MSG_CHAT_LOG_SERVER_TEXT, &msg);
    }
    // Emptied for an ignored sender as well, or the dropped text would run into the next one.
    c->accumText.Trunc(0);
}

// Player 0 stays 0 here and is not turned into the local player, and no sender addition is made.
void CharCliOnChatAgentText(uint32_t playerId, uint32_t channel) {
    CharCliContext* c = CharCliContextGet();
    if (!ValidText(c) || !FromHeard(c, "CharCliOnChatAgentText", playerId)) return;
    const CharChatText msg = {channel, Substituted(c), playerId};
    Broadcast(UI_MSG_CHAT_LOG_AGENT_TEXT, &msg);
    c->accumText.Trunc(0);
}

// The texts are passed on unchecked. CharMsgOnAgentDialogue validates both before it calls this,
// and another caller would have to do the same.
void CharCliOnAgentDialogue(AgentId agent, const char16_t* text, const char16_t* data, uint32_t value) {
    const CharAgentDialogue msg = {agent, text, data, 0, value};
    Broadcast(UI_MSG_AGENT_DIALOGUE, &msg);
}

void CharCliOnSpeechBubble(AgentId agent, const char16_t* text) {
    const CharSpeechBubble msg = {agent, text, {0, 0}};
    Broadcast(UI_MSG_AGENT_SPEECH_BUBBLE, &msg);
}

void CharCliOnAnnouncement(const char16_t* text) {
    Broadcast(UI_MSG_ANNOUNCEMENT, text);
}

void CharCliOnShowLabel(const char16_t* text1, const char16_t* text2, uint32_t a, uint32_t b) {
    const CharShowLabel msg = {OrNull(text1), OrNull(text2), a, -1.0f, b};
    Broadcast(UI_MSG_SHOW_LABEL, &msg);
}

// The three camera calls share one payload type and leave the agent or point they do not use at
// zero. The limit on the first value is applied in the message handlers, not here.
void CharCliOnCameraParams(float value, float seconds) {
    const CharCameraMsg msg = {value, seconds, 0, {}};
    Broadcast(UI_MSG_CAMERA_PARAMS, &msg);
}

void CharCliOnCameraLookAtAgent(float value, float seconds, AgentId agent) {
    const CharCameraMsg msg = {value, seconds, agent, {}};
    Broadcast(UI_MSG_CAMERA_LOOK_AT_AGENT, &msg);
}

void CharCliOnCameraLookAtPoint(float value, float seconds, const CharMapPoint& point) {
    const CharCameraMsg msg = {value, seconds, 0, point};
    Broadcast(UI_MSG_CAMERA_LOOK_AT_POINT, &msg);
}

void CharCliOnHint(const UiMsgHint& hint, uint32_t seconds) {
    // Ids with this bit belong to hints raised by the client itself; taking one from the server
    // would let the two kinds collide.
    if (hint.id & UiMsgHint::HINT_ID_BIT_CLIENT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnHint (hint %#x): the id is one the client raises", hint.id);
        return;
    }
    UiMsgHint msg = hint;
    // Half a second is added, so 5 seconds become 5500 ms. The product is taken in 64 bits and
    // capped: 4294967 seconds would give 4294967500 ms, which no longer fits in 32 bits.
    msg.durationMs = (uint32_t)std::min<uint64_t>((uint64_t)seconds * 1000 + 500, UINT32_MAX);
    Broadcast(UI_MSG_HINT, &msg);
}

void CharCliOnHintClear(uint32_t id) {
    Broadcast(UI_MSG_HINT_CLEAR, &id);
}

void CharCliOnVote(const char16_t* text, uint32_t kind) {
    const CharVoteMsg msg = {kind, text};
    Broadcast(UI_MSG_VOTE_OPEN, &msg);
}

void CharCliOnTimerNotice() {
    const uint32_t words[3] = {0, 0, 1};
    Broadcast(UI_MSG_ACCOUNT_TIMER_NOTICE, words);
}

void CharCliOnBundleText(const char16_t* text, uint32_t value) {
    CharCliContext* c = CharCliContextGet();
    // A text over the limit is neither stored nor broadcast, so the windows and the list stay in
    // step.
    if (c->bundleTextList.Count() >= CHAR_ACCUM_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnBundleText: more than %u texts", CHAR_ACCUM_LIMIT);
        return;
    }
    // The list keeps its own copy for later enumeration, while the broadcast below hands out the
    // caller's text.
    c->bundleTextList.Add({value, StrDup(text)});
    const CharBundleText msg = {text, value};
    Broadcast(UI_MSG_BUNDLE_TEXT, &msg);
}

void CharCliBundleTextsFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->bundleTextList.Count(); ++i)
        MemFree(c->bundleTextList[i].text);
    c->bundleTextList.Free();
}

// The list is freed before the broadcast, so a window that enumerates in response finds it empty.
void CharCliOnBundleTextClear() {
    CharCliBundleTextsFree(CharCliContextGet());
    Broadcast(UI_MSG_BUNDLE_TEXT_CLEAR, nullptr);
}

// Start with the iterator at 0; texts come in order of arrival. The pointers belong to the list
// and end with it. At the end the output is cleared.
bool CharCliEnumBundleTexts(unsigned* iterator, CharBundleText* out) {
    const TArray<CharBundleEntry>& list = CharCliContextGet()->bundleTextList;
    if (*iterator >= list.Count()) {
        *out = {};
        return false;
    }
    const CharBundleEntry& entry = list[(*iterator)++];
    *out = {entry.text, entry.value};
    return true;
}

void CharCliOnHenchmanAdd(AgentId agent) {
    if (!CharCliCheckAgent("CharCliOnHenchmanAdd", agent)) return;
    TArray<AgentId>& list = CharCliContextGet()->henchmanSortArray;
    unsigned index;
    // A miss leaves in index the place that keeps the list sorted. An agent already listed is
    // dropped without a second broadcast.
    if (list.FindSorted(agent, &index)) return;
    *list.InsertAt(index) = agent;
    Broadcast(UI_MSG_HENCHMAN_ADDED, &agent);
}

// Agents come in ascending order, and 0 marks the end.
AgentId CharCliEnumHenchmen(unsigned* iterator) {
    const TArray<AgentId>& list = CharCliContextGet()->henchmanSortArray;
    return *iterator < list.Count() ? list[(*iterator)++] : 0;
}

void CharCliOnPartySizeLimit(uint32_t count) {
    // Stored before the broadcast, so a receiver that calls the getter already sees the new limit.
    CharCliContextGet()->partySizeLimit = count;
    Broadcast(UI_MSG_PARTY_SIZE_LIMIT, &count);
}

uint32_t CharCliGetPartySizeLimit() {
    return CharCliContextGet()->partySizeLimit;
}

void CharCliOnDownloadFile(uint32_t fileId) {
    if (!fileId || fileId > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnDownloadFile: file %#x names no archive file", fileId);
        return;
    }
    TArray<uint32_t>& list = CharCliContextGet()->pendingDownloadList;
    unsigned index;
    // The sorted list doubles as a record of what was requested: a file named twice is requested
    // once.
    if (list.FindSorted(fileId, &index)) return;
    *list.InsertAt(index) = fileId;
    DownloadRequest(1, &fileId, DOWNLOAD_FLAGS);
}

void CharCliOnPlayerReset() {
    CharCliContext* c = CharCliContextGet();
    CharCliBundleTextsFree(c);
    CharCliMissionEntriesFree(c);
    // No real position equals infinity, so the last one sent can no longer be taken for the
    // current one.
    c->lastSentPosition = {INFINITY, INFINITY, 0, 0};
    Broadcast(UI_MSG_PLAYER_CHANGED, nullptr);
}

// Only stored, with no broadcast: whoever needs the value has to read it through the getter. Value
// B works the same way.
void CharCliOnServerValueA(uint32_t value) {
    CharCliContextGet()->serverValueA = value;
}

uint32_t CharCliGetServerValueA() {
    return CharCliContextGet()->serverValueA;
}

void CharCliOnServerValueB(uint32_t value) {
    CharCliContextGet()->serverValueB = value;
}

void CharCliOnPartyCommand(uint32_t a, uint32_t b) {
    PartyCliSetPlayerValue(a, b);
}

void CharCliSetPrefs(ICharCliPrefs* prefs) {
    s_prefs.Set(prefs);
}

// A block longer than the preferences can hold is cut to the limit, and an empty one is passed as
// null, whatever pointer came with it.
void CharCliOnCharPrefs(unsigned bytes, const void* data) {
    bytes = std::min(bytes, CHAR_CLI_PREF_DATA_BYTES);
    s_prefs->SetCharData(bytes, bytes ? data : nullptr);
}

// Stores the seed, the deck size and the five flags 73 to 77 before either broadcast, so the
// windows rebuild from the new values. The agent is not checked here; CharCliOnDeckBuilderReset
// does that for server messages.
void CharCliResetSealedDeck(AgentId agent, uint32_t seed) {
    s_prefs->SetValue(PREF_DECK_VALUE, seed);
    s_prefs->SetValue(PREF_DECK_SIZE, DECK_SIZE);
    for (unsigned flag = PREF_DECK_FLAG_FIRST; flag <= PREF_DECK_FLAG_LAST; ++flag)
        s_prefs->SetFlag(flag, 1);
    Broadcast(UI_MSG_DECK_BUILDER_RESET, &seed);
    Broadcast(UI_MSG_SKILLBAR_CHANGED, &agent);
}

void CharCliOnDeckBuilderReset(AgentId agent, uint32_t value) {
    if (CharCliCheckAgent("CharCliOnDeckBuilderReset", agent)) CharCliResetSealedDeck(agent, value);
}

void CharCliOnEffectListAdd(AgentId agent, uint32_t value) {
    if (!CharCliCheckAgent("CharCliOnEffectListAdd", agent)) return;
    TArray<CharEffectEntry>& list = CharCliContextGet()->effectList;
    // The limit counts entries, not agents. Once it is reached, values of agents already listed
    // are no longer updated either.
    if (list.Count() >= CHAR_ACCUM_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnEffectListAdd: more than %u entries", CHAR_ACCUM_LIMIT);
        return;
    }
    // CharCliEffectListGet stops at the first entry of an agent, so older entries take the new
    // value too. If agent 7 comes with 3 and then with 9, both of its entries hold 9 and the
    // lookup returns 9.
    for (unsigned i = 0; i < list.Count(); ++i) {
        if (list[i].agent == agent) list[i].value = value;
    }
    list.Add({agent, value});
    const uint32_t words[2] = {agent, value};
    Broadcast(UI_MSG_EFFECT_LIST_ADD, words);
}

// Returns 0 for an agent that is not listed, which looks the same as a stored 0.
uint32_t CharCliEffectListGet(AgentId agent) {
    const TArray<CharEffectEntry>& list = CharCliContextGet()->effectList;
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list[i].agent == agent) return list[i].value;
    return 0;
}

void CharCliPlaySound3d(const CharMapPoint& point, uint32_t fileId) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !fileId || fileId > FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliPlaySound3d (file %u): not a file at a finite point", fileId);
        return;
    }
    if (!MapIsCreated()) return; // no map: nowhere to play it
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    // The point carries only x, y and a plane, so the height is taken from the map. That is
    // another reason why the map has to exist by now.
    const float position[3] = {point.x, point.y, MapGetAltitude({point.x, point.y, point.plane, 0}, 1)};
    // Only a sound that really started is kept in the list.
    if (HSound sound = SndPlay3d(path, 0, position, 0)) CharCliContextGet()->soundList.Add(sound);
}

// The server messages.

bool CharMsgOnAnnouncement(const void* record, void*) {
    const char16_t* text = CRecord(record).Text(1);
    if (CharCliCheckShown("CharCliOnAnnouncement", text)) CharCliOnAnnouncement(text);
    return true;
}

bool CharMsgOnPartyCommand(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPartyCommand(msg.Word(1), msg.Word(2));
    return true;
}

// A text the label could not decode is left out: the label shows the other.
bool CharMsgOnShowLabel(const void* record, void*) {
    // The field numbers step over the room a text takes up: the second text starts at 5 and the
    // next word is 69.
    CRecord msg(record);
    const char16_t* text1 = msg.Text(1);
    const char16_t* text2 = msg.Text(5);
    // The empty text put in here becomes null in CharCliOnShowLabel.
    if (!CharCliCheckCoded("CharCliOnShowLabel", text1)) text1 = u"";
    if (!CharCliCheckCoded("CharCliOnShowLabel", text2)) text2 = u"";
    CharCliOnShowLabel(text1, text2, msg.Word(69), msg.Word(70));
    return true;
}

// The camera messages shake the camera by their first value.
static bool ShakeWithin(const char* operation, float amplitude) {
    // Written as a test for what passes, so that NaN, which fails every comparison, is refused
    // along with infinity. The sign does not matter: -1024 passes and 1025 does not.
    if (std::fabs(amplitude) <= SHAKE_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: amplitude %g refused", operation, (double)amplitude);
    return false;
}

bool CharMsgOnCameraParams(const void* record, void*) {
    CRecord msg(record);
    if (ShakeWithin("CharCliOnCameraParams", msg.Float(1))) CharCliOnCameraParams(msg.Float(1), msg.Float(2));
    return true;
}

bool CharMsgOnCameraLookAtAgent(const void* record, void*) {
    CRecord msg(record);
    if (ShakeWithin("CharCliOnCameraLookAtAgent", msg.Float(1)))
        CharCliOnCameraLookAtAgent(msg.Float(1), msg.Float(2), msg.Word(3));
    return true;
}

bool CharMsgOnCameraLookAtPoint(const void* record, void*) {
    CRecord msg(record);
    if (ShakeWithin("CharCliOnCameraLookAtPoint", msg.Float(1)))
        CharCliOnCameraLookAtPoint(msg.Float(1), msg.Float(2), {msg.Float(3), msg.Float(4), msg.Word(5), 0});
    return true;
}

// The pieces arrive ahead of the chat message that uses them; that message then consumes and
// empties the collected text.
bool CharMsgOnTextPiece(const void* record, void*) {
    CharCliOnTextPiece(CRecord(record).Text(1));
    return true;
}

bool CharMsgOnChatText(const void* record, void*) {
    CRecord msg(record);
    CharCliOnChatText(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnChatSpeech(const void* record, void*) {
    CRecord msg(record);
    CharCliOnChatSpeech(msg.Word(1), msg.Text(3), msg.Word(2));
    return true;
}

bool CharMsgOnChatServerText(const void* record, void*) {
    CRecord msg(record);
    CharCliOnChatServerText(msg.Text(2), msg.Text(18), msg.Word(1));
    return true;
}

bool CharMsgOnChatAgentText(const void* record, void*) {
    CRecord msg(record);
    CharCliOnChatAgentText(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnDownloadFile(const void* record, void*) {
    CharCliOnDownloadFile(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnPartySizeLimit(const void* record, void*) {
    CharCliOnPartySizeLimit(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnHenchmanAdd(const void* record, void*) {
    CharCliOnHenchmanAdd(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnHint(const void* record, void*) {
    CRecord msg(record);
    // Starts from zero because the duration is not filled in here: CharCliOnHint works it out from
    // the seconds in word 14.
    UiMsgHint hint = {};
    hint.id = msg.Word(1);
    hint.text = msg.Text(2);
    hint.steamDeckText = msg.Text(6);
    hint.gamepadText = msg.Text(10);
    hint.image = msg.Word(15);
    hint.steamDeckImage = msg.Word(16);
    hint.gamepadImage = msg.Word(17);
    hint.highlight = msg.Word(18);
    // The hint decodes its text, or an alternative one that is not empty: the text must be a coded string, an
    // alternative that is none is left out.
    if (!hint.text[0]) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnHint (hint %#x): no text", hint.id);
        return true;
    }
    if (!CharCliCheckCoded("CharCliOnHint", hint.text)) return true;
    // Goes through the addresses of the two fields, so that a bad alternative is replaced in the
    // hint itself.
    for (const char16_t** text : {&hint.steamDeckText, &hint.gamepadText})
        if (!CharCliCheckCoded("CharCliOnHint", *text)) *text = u"";
    // Images are treated more strictly than the alternative texts: a single one that fails the
    // check drops the whole hint.
    for (uint32_t image : {hint.image, hint.steamDeckImage, hint.gamepadImage})
        if (!CharCliCheckFile("CharCliOnHint", image)) return true;
    CharCliOnHint(hint, msg.Word(14));
    return true;
}

bool CharMsgOnHintClear(const void* record, void*) {
    CharCliOnHintClear(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnServerValueA(const void* record, void*) {
    CharCliOnServerValueA(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnServerValueB(const void* record, void*) {
    CharCliOnServerValueB(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnEffectListAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnEffectListAdd(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnAgentDialogue(const void* record, void*) {
    CRecord msg(record);
    // The dialogue popup decodes both texts: one the decoder cannot take would stop the client there.
    if (!TextValidateCoded(msg.Text(2)) || !TextValidateCoded(msg.Text(19))) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAgentDialogue: agent %u line is not a coded string", msg.Word(1));
        return true;
    }
    CharCliOnAgentDialogue(msg.Word(1), msg.Text(2), msg.Text(19), msg.Word(18));
    return true;
}

bool CharMsgOnSpeechBubble(const void* record, void*) {
    CRecord msg(record);
    if (CharCliCheckShown("CharCliOnSpeechBubble", msg.Text(2))) CharCliOnSpeechBubble(msg.Word(1), msg.Text(2));
    return true;
}

bool CharMsgOnPlaySound3d(const void* record, void*) {
    CRecord msg(record);
    // The values go on as they came, since CharCliPlaySound3d itself checks the point and the
    // file.
    CharCliPlaySound3d({msg.Float(1), msg.Float(2), msg.Word(3), 0}, msg.Word(4));
    return true;
}

bool CharMsgOnPlayerReset(const void*, void*) {
    CharCliOnPlayerReset();
    return true;
}

bool CharMsgOnCharPrefs(const void* record, void*) {
    CRecord msg(record);
    CharCliOnCharPrefs(msg.Word(1), msg.Bytes(2));
    return true;
}

bool CharMsgOnTimerNotice(const void*, void*) {
    CharCliOnTimerNotice();
    return true;
}

bool CharMsgOnBundleText(const void* record, void*) {
    CRecord msg(record);
    // Checked before it is stored, because the list later hands the text out again without another
    // check.
    if (CharCliCheckShown("CharCliOnBundleText", msg.Text(1))) CharCliOnBundleText(msg.Text(1), msg.Word(65));
    return true;
}

bool CharMsgOnBundleTextClear(const void*, void*) {
    CharCliOnBundleTextClear();
    return true;
}

bool CharMsgOnDeckBuilderReset(const void* record, void*) {
    CRecord msg(record);
    CharCliOnDeckBuilderReset(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnVote(const void* record, void*) {
    CRecord msg(record);
    // The vote window's title takes the name as a text parameter.
    if (!TextIsLiteral(msg.Text(1))) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnVote: a name with a control character");
        return true;
    }
    CharCliOnVote(msg.Text(1), msg.Word(17));
    return true;
}
