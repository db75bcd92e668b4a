// The pregame's screens and the account's characters: which screen stands in front of the scene (login, character
// selection, the PvP/PvE choice before creation), the slots whose figures stand on the scene's spot dressed in
// their composite items once the item files are here, and the figure of a character being created.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Download/Download.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Ui/Account/Act.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Ui.h"
#include "Ui/UiPregameLocal.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiStatus.h"

using namespace IUiPregame;

namespace {

constexpr unsigned STYLE_SCREEN = 0x80;
constexpr unsigned TIMER_DEFERRED = 1;
constexpr float DEFERRED_RETRY = 1.0f;
constexpr float LOGIN_FADE = 0.25f;
constexpr unsigned SELECT_KEYS[] = {28, 29, 30, 31};
constexpr uint32_t SEQUENCE_IDLE = 0x8985FC38;
constexpr uint32_t STARTER_COLOR = 14;
constexpr unsigned APPEARANCE_PROFESSION = 3, APPEARANCE_SLOT_4 = 4;
constexpr uint32_t APPEARANCE_SLOT_4_LIMIT = 3;
constexpr unsigned KIND_EXTRA_A = 17, KIND_EXTRA_B = 19; // worn only with the summary's extra flag

// Class messages of the login and selection screens.
enum : unsigned {
    // Both classes count from FRAME_MSG_EX, so LOGIN_MSG_PREFILL and SELECT_MSG_GET_SLOT are the
    // same number. What the number means depends on which child receives it, so look the child up
    // by its own code before sending.
    LOGIN_MSG_PREFILL = FRAME_MSG_EX,
    SELECT_MSG_GET_SLOT = FRAME_MSG_EX,        // result: the selected slot, -1 for none
    SELECT_MSG_HIGHLIGHTED = FRAME_MSG_EX + 2, // data: the name of the pregame's highlighted character
    SELECT_MSG_REFRESH = FRAME_MSG_EX + 3,
};

// Notifications of the login screen, and the pregame's to the "Game" frame.
enum : unsigned {
    // The pregame answers to its parent in its own numbering rather than passing child ids on: the
    // login's 7 leaves as 12 and its 9 as 10. OnNotify holds the mapping.
    LOGIN_NOTIFY_DONE = 7,
    LOGIN_NOTIFY_ACCOUNT = 9,
    GAME_NOTIFY_ACCOUNT_EDIT = 8,
    GAME_NOTIFY_LOGGED_IN_ACCOUNT = 10,
    GAME_NOTIFY_STORE = 11,
    GAME_NOTIFY_LOGIN = 12,
    GAME_NOTIFY_PLAY = 13,
    GAME_NOTIFY_ACCOUNT = 14,
    GAME_NOTIFY_CREATE = 15,
};

// Dereferenced without a check, so s_scene must be set before anything here runs, SlotsClose
// included.
CPregameScene& S() {
    return *s_scene;
}

// A child that is being destroyed no longer counts.
FrameId Child(FrameId frame, unsigned code) {
    // FrameDestroy may leave the child findable for a while. Treating it as absent lets a screen
    // be destroyed and another made under the same code straight after, and keeps GetState from
    // reporting a screen on its way out.
    FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void DestroyChild(FrameId frame, unsigned code) {
    if (FrameId child = Child(frame, code)) FrameDestroy(child);
}

// The spot's facing, or ahead when the scene has none.
Vec3 Facing() {
    // Only x and y are tested, so a facing that points straight up or down also counts as none.
    const Vec3& facing = S().facing;
    return facing.x != 0 || facing.y != 0 ? facing : Vec3{0, 1, 0};
}

// A linear search that returns the first match. A null or unknown name gives NONE, which callers
// treat as "nothing to do" or, when highlighting, as "clear the highlight".
unsigned FindSlot(const char16_t* name) {
    if (!name) return NONE;
    const TArray<PregameCharSlot>& slots = S().m_charSlots;
    for (unsigned i = 0; i < slots.Count(); ++i)
        if (!StrCmp(slots[i].name, name)) return i;
    return NONE;
}

// Forgets the waiting outfits of a slot that is losing its figure, because OnDeferredTimer uses
// the slot's model without a null check. The timer goes with the last entry, since its handler
// asserts that the list is not empty.
void DropDeferred(unsigned slot) {
    TArray<PregameDeferredComposite>& list = S().m_listDeferred;
    if (!list.Count()) return;
    // Runs backward so that a deletion shifts only entries already looked at.
    for (unsigned i = list.Count(); i--;)
        if (list[i].slot == slot) list.DeleteOrdered(i);
    if (!list.Count()) FrameKillTimer(S().frame, TIMER_DEFERRED);
}

// Empties the slot but leaves it in the array, so the indices of the others, and those kept in
// highlight, m_createSlot and m_charCreation, still mean the same slots. With slots 0 to 3,
// releasing 1 leaves 2 and 3 where they were.
void ReleaseSlot(unsigned index) {
    PregameCharSlot& slot = S().m_charSlots[index];
    if (slot.model) slot.model->Release();
    slot.model = nullptr;
    slot.name[0] = 0;
    DropDeferred(index);
}

void ReleaseSlots() {
    for (unsigned i = 0; i < S().m_charSlots.Count(); ++i)
        ReleaseSlot(i);
    S().m_charSlots.Free();
}

// Moves the highlight to a slot, or to none with NONE. The index is stored first because Reframe
// is handed no index, and an unchanged index returns early without reframing. A slot without a
// figure can be highlighted; the attachment then stays where it was.
void Highlight(FrameId frame, unsigned index, bool tell) {
    CPregameScene& s = S();
    ASSERT_TEXT(index == NONE || index < s.m_charSlots.Count(), "index == (unsigned)-1 || index < m_charSlots.Count()");
    if (index == s.highlight) return;
    s.highlight = index;
    if (index != NONE && s.m_charSlots[index].model) PlaceAttachment(s.m_charSlots[index].model);
    Reframe(false);
    if (!tell) return;
    if (FrameId select = Child(frame, PREGAME_CHILD_SELECT))
        FrameSendMsg(select, SELECT_MSG_HIGHLIGHTED, index == NONE ? nullptr : s.m_charSlots[index].name, nullptr);
}

void RegisterKeys(FrameId frame) {
    for (unsigned key : SELECT_KEYS)
        FrameRegisterKey(frame, key, FRAME_KEY_ANY_MODIFIERS);
}

// The broadcast goes out before the selection screen exists, whereas ReturnToLogin sends its own
// after the login screen is made. The slots are not filled here: the selection screen adds them
// one by one through PREGAME_SELECT_NOTIFY_ADD.
void EnterSelection(FrameId frame) {
    const uint32_t words[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_PREGAME_SELECT, words, nullptr);
    RegisterKeys(frame);
    FrameCreate(frame, STYLE_SCREEN, PREGAME_CHILD_SELECT, UiChSelectProc, 0, nullptr);
    SetCameraMode(3);
}

// Tears down all that belongs to the account, then builds a fresh login screen. The choice screen
// is not among what it destroys, so a caller that may have one open must close it first, as
// OnGameLeave does.
void ReturnToLogin(FrameId frame) {
    CPregameScene& s = S();
    // Timer and list go before the slots, so the ReleaseSlots below finds nothing deferred and
    // DropDeferred returns at once.
    FrameKillTimer(frame, TIMER_DEFERRED);
    s.m_listDeferred.Free();
    FrameUnregisterKeys(frame);
    DestroyChild(frame, PREGAME_CHILD_SELECT);
    // The highlight is dropped and the camera reframed while the figures still exist; after
    // ReleaseSlots the index would point into a freed array.
    if (s.highlight != NONE) {
        s.highlight = NONE;
        Reframe(false);
    }
    s.m_charCreation = NONE;
    ReleaseSlots();
    ChatClearAll();
    NetGameClientLogout();
    // An earlier login screen can still be here, for instance one LoggedIn is fading out, and the
    // new one takes the same child code.
    DestroyChild(frame, PREGAME_CHILD_LOGIN);
    FrameCreate(frame, STYLE_SCREEN, PREGAME_CHILD_LOGIN, ActFrLoginProc, 0, nullptr);
    SetCameraMode(0);
    const uint32_t words[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_PREGAME_LOGIN, words, nullptr);
}

// Opens the PvP/PvE choice for the slot the player picked. The selection screen is disabled and
// hidden rather than destroyed, because ReturnToSelection shows it again and asks it which slot is
// selected.
void BeginChoice(FrameId frame, unsigned slot) {
    CPregameScene& s = S();
    FrameId select = Child(frame, PREGAME_CHILD_SELECT);
    if (select) FrameEnable(select, 0);
    ASSERT_TEXT(slot < s.m_charSlots.Count(), "slot < m_charSlots.Count()");
    s.m_createSlot = slot;
    if (select) FrameShow(select, 0);
    FrameCreate(frame, STYLE_SCREEN, PREGAME_CHILD_CHOICE, UiPvpChoiceProc, 0, nullptr);
    SetCameraMode(0);
    s.highlight = NONE;
}

void ReturnToSelection(FrameId frame) {
    CPregameScene& s = S();
    DestroyChild(frame, PREGAME_CHILD_CHOICE);
    RegisterKeys(frame);
    if (FrameId select = Child(frame, PREGAME_CHILD_SELECT)) {
        unsigned slot = NONE;
        // The result starts as NONE, so a selection screen that writes no answer leaves nothing
        // highlighted. BeginChoice cleared the highlight, so a real slot gets past Highlight's
        // early return and is framed again.
        FrameSendMsg(select, SELECT_MSG_GET_SLOT, nullptr, &slot);
        Highlight(frame, slot, false);
        // BeginCreation makes the new figure the current one; this hands that role back to the
        // selected character.
        if (slot != NONE && s.m_charSlots[slot].model) s.m_charSlots[slot].model->MakeCurrent();
        FrameShow(select, 1);
        FrameEnable(select, 1);
    }
    SetCameraMode(3);
}

// Puts a new figure on the spot for the creation screens to shape. The choice and selection
// screens are only hidden, so CancelCreation can bring the choice back. A repeated call hides them
// again but keeps the figure already being created.
void BeginCreation(FrameId frame) {
    CPregameScene& s = S();
    if (s.m_createSlot == NONE) return;
    for (unsigned code : {PREGAME_CHILD_CHOICE, PREGAME_CHILD_SELECT}) {
        if (FrameId child = Child(frame, code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    }
    if (s.m_charCreation != NONE) return;
    ASSERT_TEXT(s.m_createSlot < s.m_charSlots.Count(), "m_createSlot < m_charSlots.Count()");
    unsigned slot = s.m_createSlot;
    if (s.m_charSlots[slot].model) {
        // A character stands there: the first empty slot, else the chosen one's figure gives way.
        unsigned empty = NONE;
        // If slot 2 was chosen but is occupied and slot 3 is the first empty one, the new figure
        // goes into 3 and slot 2 keeps its character. Only when no slot is empty does the figure
        // in 2 go, along with its deferred outfit.
        for (unsigned i = 0; i < s.m_charSlots.Count() && empty == NONE; ++i)
            if (!s.m_charSlots[i].model) empty = i;
        if (empty != NONE) {
            slot = empty;
        } else {
            s.m_charSlots[slot].model->Release();
            s.m_charSlots[slot].model = nullptr;
            DropDeferred(slot);
        }
    }
    s.m_charCreation = slot;
    ASSERT_TEXT(s.m_charCreation != NONE, "m_charCreation != (unsigned)-1");
    ASSERT_TEXT(s.m_charCreation < s.m_charSlots.Count(), "m_charCreation < m_charSlots.Count()");
    UiChModel* model = new (__FILE__, __LINE__) UiChModel;
    // This is the slot's one reference, given back by ReleaseSlot.
    model->AddRef();
    model->MakeCurrent();
    model->SetPlacement(s.spot, Facing());
    model->SetSequence(UI_CH_MODEL_SLOT_IDLE, 1, &SEQUENCE_IDLE);
    model->RestartAnimation();
    s.m_charSlots[slot].model = model;
    s.m_charSlots[slot].name[0] = 0;
    s.highlight = NONE;
}

// With the choice screen still alive, creation steps back to it and the created figure is
// released; otherwise it goes back to character selection.
void CancelCreation(FrameId frame) {
    CPregameScene& s = S();
    if (FrameId choice = Child(frame, PREGAME_CHILD_CHOICE)) {
        FrameShow(choice, 1);
        FrameEnable(choice, 1);
        if (s.m_charCreation != NONE) {
            ReleaseSlot(s.m_charCreation);
            s.m_charCreation = NONE;
        }
    } else {
        ReturnToSelection(frame);
    }
    Highlight(frame, NONE, false);
}

// The figure's look from the summary; one that does not decode is a bare chapter 1.
bool DecodeSummary(const NetCharacter& character, MissionCliCharSummary* out) {
    UiChSummary summary;
    UiChSummaryInit(&summary);
    bool decoded = UiChSummaryDecodeCharacter(&summary, character, nullptr);
    *out = {};
    // In the mission summary v0 is the appearance word, v1 the chapter and v27 the extra flag;
    // ApplyComposite reads them under those names. They are filled in even when decoding failed,
    // from whatever the summary then holds, so the caller can still show a figure.
    out->v0 = summary.appearance;
    out->v1 = summary.chapter;
    out->count = summary.equipment.Count();
    for (unsigned i = 0; i < out->count; ++i) {
        out->compositeIds[i] = summary.equipment[i].compositeId;
        out->colors[i] = summary.equipment[i].color;
        out->values[i] = summary.equipment[i].flags;
    }
    out->v27 = summary.extra;
    return decoded;
}

// The item entries of the summary and the files they need; true when every file is in the archive.
bool Ready(const MissionCliCharSummary& summary, bool request) {
    TArray<uint32_t> ids, files;
    for (unsigned i = 0; i < summary.count; ++i)
        if (CompositeDataIsItem(summary.compositeIds[i])) ids.Add(summary.compositeIds[i]);
    CompositeEnumManifestFiles(ids.Count(), ids.Ptr(), &files);
    // The first attempt asks for the files; the timer's later checks pass false and only look
    // whether they have arrived, so the same download is not requested on each tick.
    if (request && files.Count()) DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAG_HIGH_PRIORITY);
    for (unsigned i = 0; i < files.Count(); ++i)
        if (!FileExistsId(nullptr, files[i], 0)) return false;
    return true;
}

void Dress(UiChModel* model, const MissionCliCharSummary& summary, bool extras) {
    for (unsigned i = 0; i < summary.count; ++i) {
        uint32_t id = summary.compositeIds[i];
        if (!CompositeDataIsItem(id)) continue;
        unsigned kind = CompositeDataGetType(id);
        if (!extras && (kind == KIND_EXTRA_A || kind == KIND_EXTRA_B)) continue;
        model->SetCompositePart(id, summary.colors[i], summary.values[i]);
    }
}

// Dresses the slot's figure at once if its files are here. Otherwise it queues a copy of the
// summary and puts on starter items until OnDeferredTimer can replace them. The slot must have a
// model.
void ApplyComposite(unsigned slot, const MissionCliCharSummary& summary) {
    CPregameScene& s = S();
    UiChModel* model = s.m_charSlots[slot].model;
    if (Ready(summary, true)) {
        Dress(model, summary, summary.v27 != 0);
        return;
    }
    // Tested before the Add: an empty list means no timer is running, while a non-empty one
    // already has it, and setting it again for each new character would put off the check.
    if (!s.m_listDeferred.Count()) FrameSetTimer(s.frame, TIMER_DEFERRED, DEFERRED_RETRY);
    s.m_listDeferred.Add({slot, summary});
    unsigned chapter = summary.v1;
    unsigned profession = CharCliAppearanceDecode(APPEARANCE_PROFESSION, summary.v0);
    // The chapter falls back in two steps: a summary with chapter 0 takes its profession's
    // chapter, and if the profession is out of range or that is 0 as well, chapter 1.
    if (!chapter && profession < CHAR_PROFESSIONS) chapter = ConstCharGetProfessionChapter(profession);
    model->SetStarterItems(chapter ? chapter : 1, STARTER_COLOR);
}

void AddSlot(const PregameCharacter& added) {
    CPregameScene& s = S();
    // The slot is added even when there is no character or model, so slot indices follow the order
    // of the notifications, with empty slots counted.
    PregameCharSlot* slot = s.m_charSlots.Push();
    *slot = {};
    if (!added.character || !added.model) return;
    UiChModel* model = added.model;
    model->AddRef();
    slot->model = model;
    StrCopy(slot->name, added.character->name, NAME_CHARS);
    model->SetPlacement(s.spot, Facing());
    model->SetSequence(UI_CH_MODEL_SLOT_IDLE, 1, &SEQUENCE_IDLE);
    model->RestartAnimation();
    MissionCliCharSummary summary;
    if (!DecodeSummary(*added.character, &summary))
        LogMsgA(LOG_TYPE_ERROR,
                "Character summary invalid for '%S'.  Please log in with this character to correct the problem.",
                slot->name);
    // A decoded value of 0 to 2 keeps the appearance word; from 3 up the figure gets appearance 0.
    // The summary itself is not altered, so ApplyComposite still decodes the profession from the
    // original word.
    bool usual = CharCliAppearanceDecode(APPEARANCE_SLOT_4, summary.v0) < APPEARANCE_SLOT_4_LIMIT;
    model->SetAppearance(usual ? summary.v0 : 0);
    ApplyComposite(s.m_charSlots.Count() - 1, summary);
}

void RemoveSlot(const char16_t* name) {
    unsigned index = FindSlot(name);
    if (index == NONE) return;
    ReleaseSlot(index);
    if (S().highlight == index) S().highlight = NONE;
}

void Rename(const PregameRename& rename) {
    unsigned index = FindSlot(rename.oldName);
    if (index != NONE && rename.newName) StrCopy(S().m_charSlots[index].name, rename.newName, NAME_CHARS);
}

// A logout the player asked for also turns automatic login off, before the login screen is
// created, so that the new screen cannot find the old settings. OnGameLeave calls ReturnToLogin
// directly and leaves both preferences alone.
void BackToLogin(FrameId frame) {
    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
    PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
    ReturnToLogin(frame);
}

// Fades the login out while the selection already comes up behind it. Both exist for that time,
// and GetState reports the selection because it tests for it first. A selection already open is
// replaced.
void LoggedIn(FrameId frame) {
    DestroyChild(frame, PREGAME_CHILD_SELECT);
    if (FrameId login = Child(frame, PREGAME_CHILD_LOGIN)) {
        FrameEnable(login, 0);
        FrameFadeOpacity(login, 1, 0, LOGIN_FADE, FRAME_FADE_DESTROY);
    }
    EnterSelection(frame);
}

// Hides or shows whichever screen GetState names; with no screen up it does nothing. Hiding the
// selection also takes the highlight off the figure and keeps it in savedHighlight, so that
// showing it puts the same one back.
void ShowScreen(FrameId frame, bool show) {
    CPregameScene& s = S();
    unsigned state = GetState(frame);
    FrameId screen = 0;
    switch (state) {
    case UI_STATE_PREGAME_LOGIN: screen = Child(frame, PREGAME_CHILD_LOGIN); break;
    case UI_STATE_PREGAME_CHAR_SELECT: screen = Child(frame, PREGAME_CHILD_SELECT); break;
    case UI_STATE_PREGAME_CHAR_CREATE_PREPARE: screen = Child(frame, PREGAME_CHILD_CHOICE); break;
    }
    if (!screen) return;
    if (state == UI_STATE_PREGAME_CHAR_SELECT) {
        if (show) {
            Highlight(frame, s.savedHighlight, false);
        } else {
            s.savedHighlight = s.highlight;
            Highlight(frame, NONE, false);
        }
    }
    FrameShow(screen, show);
}

void Relay(FrameId frame, unsigned notifyId, void* data) {
    FrameNotify(frame, notifyId, data, nullptr);
}

} // namespace

void IUiPregame::SlotsOpen(FrameId frame, uintptr_t loginParam) {
    S().m_listDeferred.SetGrowthStep(8);
    if (loginParam)
        FrameCreate(frame, STYLE_SCREEN, PREGAME_CHILD_LOGIN, ActFrLoginProc, loginParam, nullptr);
    else
        EnterSelection(frame);
    // The download status is a child of its own beside the screens, so switching between them
    // leaves it in place.
    FrameId status = FrameCreate(frame, 0, PREGAME_CHILD_STATUS, DnStatProc, 0, u"DnStat");
    FrameSetLayer(status, 1);
}

void IUiPregame::SlotsClose() {
    // Freed first, so that releasing the slots finds nothing deferred and does not touch the
    // timer.
    S().m_listDeferred.Free();
    ReleaseSlots();
}

// The order decides, since several screens can exist at once: the choice stands over a hidden
// selection, and the selection over a login that is fading out. A hidden choice still counts, so
// the state stays the same once BeginCreation has hidden it.
unsigned IUiPregame::GetState(FrameId frame) {
    if (Child(frame, PREGAME_CHILD_CHOICE)) return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Child(frame, PREGAME_CHILD_SELECT)) return UI_STATE_PREGAME_CHAR_SELECT;
    if (Child(frame, PREGAME_CHILD_LOGIN)) return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME;
}

unsigned IUiPregame::OnSlotsMsg(FrameId frame, unsigned msgId, void* data, void* result) {
    CPregameScene& s = S();
    switch (msgId) {
    case PREGAME_MSG_CANCEL_CREATION: CancelCreation(frame); break;
    case PREGAME_MSG_BEGIN_CREATION: BeginCreation(frame); break;
    // When nothing is being created m_charCreation is NONE, so even nonzero data just clears the
    // highlight.
    case PREGAME_MSG_HIGHLIGHT_CREATED: Highlight(frame, data ? s.m_charCreation : NONE, false); break;
    case PREGAME_MSG_GET_CREATED_SLOT: *(unsigned*)result = s.m_charCreation; break;
    case PREGAME_MSG_GET_STATE:
        ASSERT_TEXT(result, "state");
        *(unsigned*)result = GetState(frame);
        break;
    case PREGAME_MSG_PREFILL_LOGIN:
        ASSERT_TEXT(!Child(frame, PREGAME_CHILD_SELECT), "IsStateLogin()");
        if (FrameId login = Child(frame, PREGAME_CHILD_LOGIN)) FrameSendMsg(login, LOGIN_MSG_PREFILL, data, nullptr);
        break;
    case PREGAME_MSG_LOGGED_IN: LoggedIn(frame); break;
    case PREGAME_MSG_REFRESH_SELECTION:
        if (FrameId select = Child(frame, PREGAME_CHILD_SELECT))
            FrameSendMsg(select, SELECT_MSG_REFRESH, nullptr, nullptr);
        break;
    case PREGAME_MSG_SHOW_SCREEN: ShowScreen(frame, data != nullptr); break;
    }
    return 0;
}

void IUiPregame::OnNotify(FrameId frame, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case PREGAME_CHILD_LOGIN:
        if (notify.notifyId == LOGIN_NOTIFY_DONE) Relay(frame, GAME_NOTIFY_LOGIN, notify.data);
        if (notify.notifyId == LOGIN_NOTIFY_ACCOUNT) Relay(frame, GAME_NOTIFY_LOGGED_IN_ACCOUNT, nullptr);
        break;
    case PREGAME_CHILD_SELECT:
        switch (notify.notifyId) {
        case PREGAME_SELECT_NOTIFY_EDIT_ACCOUNT: Relay(frame, GAME_NOTIFY_ACCOUNT_EDIT, nullptr); break;
        case PREGAME_SELECT_NOTIFY_ADD: AddSlot(*(const PregameCharacter*)notify.data); break;
        // The slot index travels in the pointer value itself; it is not an address to read.
        case PREGAME_SELECT_NOTIFY_CREATE: BeginChoice(frame, (unsigned)(uintptr_t)notify.data); break;
        case PREGAME_SELECT_NOTIFY_CLEAR: ReleaseSlots(); break;
        case PREGAME_SELECT_NOTIFY_REMOVE: RemoveSlot((const char16_t*)notify.data); break;
        case PREGAME_SELECT_NOTIFY_LOGOUT: BackToLogin(frame); break;
        case PREGAME_SELECT_NOTIFY_STORE: Relay(frame, GAME_NOTIFY_STORE, notify.data); break;
        case PREGAME_SELECT_NOTIFY_RENAME: Rename(*(const PregameRename*)notify.data); break;
        case PREGAME_SELECT_NOTIFY_ENTER: Relay(frame, GAME_NOTIFY_PLAY, notify.data); break;
        // A null or unknown name becomes NONE and so takes the highlight away.
        case PREGAME_SELECT_NOTIFY_HIGHLIGHT: Highlight(frame, FindSlot((const char16_t*)notify.data), false); break;
        case PREGAME_SELECT_NOTIFY_ACCOUNT: Relay(frame, GAME_NOTIFY_ACCOUNT, notify.data); break;
        }
        break;
    case PREGAME_CHILD_CHOICE:
        if (notify.notifyId == UI_PVP_CHOICE_BACK) ReturnToSelection(frame);
        if (notify.notifyId == UI_PVP_CHOICE_NEXT) Relay(frame, GAME_NOTIFY_CREATE, notify.data);
        break;
    }
}

void IUiPregame::OnDeferredTimer(FrameId frame) {
    CPregameScene& s = S();
    TArray<PregameDeferredComposite>& list = s.m_listDeferred;
    ASSERT_TEXT(list.Count(), "m_listDeferred.Head()");
    // The index advances only past entries that stay. If the first of three is ready and deleted,
    // the second moves to index 0 and is checked next.
    for (unsigned i = 0; i < list.Count();) {
        if (!Ready(list[i].summary, false)) {
            ++i;
            continue;
        }
        UiChModel* model = s.m_charSlots[list[i].slot].model;
        // Takes off the starter items ApplyComposite put on, so that none remain under the real
        // outfit.
        model->ClearItems();
        Dress(model, list[i].summary, true);
        list.DeleteOrdered(i);
    }
    // Set again only while something is still waiting; with an empty list the next tick would fail
    // the assertion above.
    if (list.Count()) FrameSetTimer(frame, TIMER_DEFERRED, DEFERRED_RETRY);
}

void IUiPregame::OnGameLeave(FrameId frame, const uint32_t* words) {
    if (!words[0]) return;
    if (GetState(frame) == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        // The selection goes first so that ReturnToSelection finds none to show or highlight and
        // mainly serves to close the choice, which ReturnToLogin would leave open. The keys it
        // registers and the camera mode it sets are undone by ReturnToLogin right after.
        DestroyChild(frame, PREGAME_CHILD_SELECT);
        ReturnToSelection(frame);
    }
    ReturnToLogin(frame);
}
