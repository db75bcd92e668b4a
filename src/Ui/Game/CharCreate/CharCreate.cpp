/*
 * Runs the character creation frame: it owns one CrContext with the player's choices and shows the
 * children that belong to the context's current step. Button and page notifications come into
 * OnChildNotify, which moves the context's step, and CR_MSG_STATE_CHANGED then makes ApplyStep
 * rearrange the children. The create button reads the name and goes through SendCreate; the
 * server's answer leads to Created or Refused. Created keeps the reply in the frame data and
 * starts the selection, and SelectResult turns its outcome into a notification to the parent.
 * Create must have stored the frame data before the other handlers can work.
 */
#include "Ui/Game/CharCreate/CharCreate.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrItemColor.h"
#include "Ui/Game/CharCreate/CrPages.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiBox.h"
#include "Ui/UiIcon.h"
#include "Ui/UiPregame.h"

namespace {

enum : unsigned {
    CHILD_APPEARANCE = 0,
    CHILD_BODY_SCALE = 1,
    CHILD_CAMERA_HELP = 2,
    CHILD_CHAPTER = 3,
    CHILD_DOLL = 4,
    CHILD_ITEM_COLOR = 5,
    CHILD_NAME = 6,
    CHILD_PROFESSION = 7,
    CHILD_SEX = 8,
    CHILD_STATE = 9,
    CHILD_CANCEL = 10,
    CHILD_CREATE = 11,
    CHILD_NEXT = 12,
    CHILD_PREV = 13,
    CHILD_TITLE = 14,
    // Codes below this are the rows of STEP_CHILD_TABLE, which ApplyStep and EnableAll loop over.
    // The codes after it are passing dialogs made outside the table, so stepping or disabling the
    // page leaves them alone.
    STEP_CHILDREN = 15,
    CHILD_NET_WAIT = 16,
    CHILD_REPLY_BOX = 17,
    CHILD_SELECT_ERROR = 18,
};

enum : uint32_t {
    FLAG_CANCELLED = 0x1, // the player pressed cancel
    FLAG_SELECTING = 0x2, // the new character is being selected
};

constexpr uint32_t SOUND_STEP = 175328;
constexpr unsigned NAME_CHARS = 20;
constexpr unsigned SUMMARY_MAX = 64; // NET_CHARACTER_SUMMARY_MAX
static_assert(SUMMARY_MAX <= NET_CHARACTER_SUMMARY_BYTES);
// The order is a string preference holding two bytes per UTF-16 unit, so 256 bytes are 128 units.
// At most 255 of them are used, which leaves the last byte 0.
constexpr unsigned SLOT_ORDER_BYTES = 256;
// One byte per character and the new one, slot + 1 below 256.
constexpr unsigned SLOT_ORDER_CHARACTERS = 254, SLOT_ORDER_SLOTS = 255;
constexpr unsigned ERROR_SOURCE_SELECT = NET_EVENT_CHARACTER_SELECT;
constexpr unsigned SELECT_CANCELLED = 1;

struct StepChild {
    const char16_t* name;
    FrameProc proc;
    uint8_t mask; // the steps (bit per step) it exists in
    bool noDeck;  // never on a Steam Deck
    bool dialog;  // a dialog class and the keyboard focus
    int layer;    // 0: the default
};

unsigned NextButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned BackButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrCreateButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrTitleProc(const FrameMsgHdr* hdr, void* data, void* result);

// The row index is the child code, so the rows must stay in the order of the enum. The mask has
// bit n set for step n: 0x38 is bits 3, 4 and 5, so the doll belongs to the appearance, body and
// name steps, and 0x1f gives the next button to every step but the last.
const StepChild STEP_CHILD_TABLE[STEP_CHILDREN] = {
    {u"Appearance", CrAppearanceProc, 0x08, false, false, 0},
    {u"BodyScale", CrBodyScaleProc, 0x10, false, false, 0},
    {u"CameraHelp", CrCameraHelpProc, 0x20, true, false, 0},
    {u"Chapter", CrChapterProc, 0x01, false, false, 0},
    {u"Doll", CrAppearanceDollProc, 0x38, false, false, 0},
    {u"ItemColor", CrItemColorProc, 0x10, false, false, 0},
    {u"Name", CrNameProc, 0x20, false, true, 0},
    {u"Profession", CrProfessionProc, 0x02, false, false, 0},
    {u"Sex", CrSexProc, 0x04, false, true, 0},
    {u"State", CrStateProc, 0x3f, false, false, 0},
    {u"StateCancel", BackButtonProc, 0x01, false, false, 2},
    {u"StateCreate", CrCreateButtonProc, 0x20, false, false, 2},
    {u"StateNext", NextButtonProc, 0x1f, false, false, 2},
    {u"StatePrev", BackButtonProc, 0x3e, false, false, 2},
    {u"StateTitle", CrTitleProc, 0x3f, false, false, 1},
};
#ifdef VANDREL_TEST_HOOKS
// A null entry means the table's own proc.
FrameProc s_procForTest[STEP_CHILDREN];
#endif

// Looked up when a child is created, so a child that already exists keeps the proc it was made
// with.
FrameProc ChildProc(unsigned code) {
#ifdef VANDREL_TEST_HOOKS
    if (s_procForTest[code]) return s_procForTest[code];
#endif
    return STEP_CHILD_TABLE[code].proc;
}

// Indexed by the context's state, as STEP_TITLES is; both must follow the order of the steps.
const char16_t* const STEP_FORMS[CREATE_STATES] = {
    u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession", u"CharCreate-StateSex",
    u"CharCreate-StateAppearance",       u"CharCreate-StateBody",       u"CharCreate-StateName",
};
constexpr TextStringId STEP_TITLES[CREATE_STATES] = {362, 364, 366, 360, 361, 365};

// One per creation frame, allocated in Create and freed in Destroy. The fields from characterId on
// carry the server's reply from Created to SelectResult, because the selection result does not
// bring them along.
struct CharCreateFrameData {
    CrContext* context;
    FrameId frameId;
    uint32_t flags;
    uint8_t characterId[16];
    // Filled by the create button with the typed name, which InsertSlotOrder and SendCreate use,
    // and overwritten in Created by the name the server sent back.
    char16_t name[NAME_CHARS];
    uint32_t startMap;
    // Valid bytes in summary, at most SUMMARY_MAX; 0 when there was none or it was too long.
    uint32_t summaryBytes;
    uint8_t summary[SUMMARY_MAX];
};

// FRAME_MSG_POSTED is not in the list: Created registers it just before the selection starts and
// SelectResult unregisters it.
const unsigned REGISTERED[] = {
    CR_MSG_STATE_CHANGED,           CR_MSG_CAN_CREATE_CHANGED,     FRAME_MSG_TICK,
    UI_MSG_PROFESSIONS_CHANGED,     UI_MSG_CHAR_CREATE_REPLY,      UI_MSG_CHAR_CREATE_OPTIONS,
    UI_MSG_CHAR_CREATE_ITEM_ADDED,  UI_MSG_CHAR_CREATE_ITEM_SET,   UI_MSG_CHAR_CREATE_ITEM_REMOVED,
    UI_MSG_CHAR_CREATE_ITEMS_READY, UI_MSG_CHAR_CREATE_QUERY_BUSY, UI_MSG_CHAR_CREATE_QUERY_STATE,
};

// A button skin: the game's button with a text and style bits, whatever its create parameter.
unsigned ButtonSkin(const FrameMsgHdr* hdr, void* data, void* result, TextStringId text, unsigned style) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // The style bits are added to those the creator gave, but the create parameter is
        // replaced: ApplyStep passes the context there, while the button needs its encoded text.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= style;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(text);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned NextButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ButtonSkin(hdr, data, result, 28, 0x44000);
}

unsigned BackButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ButtonSkin(hdr, data, result, 27, 0x42000);
}

// Created disabled while the context cannot create.
unsigned CrCreateButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        // Read from the original create parameter, before ButtonSkin puts the text in its place
        // for the base class. Later changes arrive through CR_MSG_CAN_CREATE_CHANGED.
        const CrContext* context = (const CrContext*)create.createParam;
        return ButtonSkin(hdr, data, result, 447,
                          0x44000 | (context->CanCreate() ? 0u : (unsigned)FRAME_STYLE_DISABLED));
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CrTitleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // The text set here is a first one: ApplyStep sends the step's own title right after it
        // creates this child.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlTitleTextProc;
        *create.style |= 0x24000;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(348);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Valid only between Create and Destroy; CharCreateProc checks the pointer before its handlers use
// it.
CharCreateFrameData& Data(const FrameMsgHdr* hdr) {
    return *(CharCreateFrameData*)*hdr->param;
}

// Works on the children made so far, hidden ones included. The loop also enables the create
// button, so the last line has to set it again from CanCreate, or an incomplete character could be
// sent.
void EnableAll(const CharCreateFrameData& d, bool enable) {
    for (unsigned code = 0; code < STEP_CHILDREN; ++code)
        if (FrameId child = FrameGetChild(d.frameId, code)) FrameEnable(child, enable);
    if (FrameId create = FrameGetChild(d.frameId, CHILD_CREATE)) FrameEnable(create, enable && d.context->CanCreate());
}

// Children are made the first time their step is reached and afterwards just hidden and shown, so
// a page keeps its state when the player steps back and forth.
void ApplyStep(const CharCreateFrameData& d) {
    unsigned step = d.context->GetState();
    ASSERT_TEXT(step < CREATE_STATES, "state < CREATE_STATES");
    bool deck = GcPlatformIsSteamDeck();
    for (unsigned code = 0; code < STEP_CHILDREN; ++code) {
        const StepChild& row = STEP_CHILD_TABLE[code];
        FrameId child = FrameGetChild(d.frameId, code);
        // The shift binds tighter than the mask test. For the doll's 0x38, step 4 gives 0x38 >> 4
        // = 3, whose low bit is set, so it shows; step 2 gives 0x0e, whose low bit is clear, so it
        // hides.
        if (!(row.mask >> step & 1) || (row.noDeck && deck)) {
            if (child) FrameShow(child, 0);
            continue;
        }
        if (child) {
            FrameShow(child, 1);
        } else {
            // Every step child gets the context as its create parameter; the pages read and write
            // the choices through it.
            child = FrameCreate(d.frameId, 0, code, ChildProc(code), (uintptr_t)d.context, row.name);
            if (row.dialog) FrameAddClass(child, CtlDefDlgProc, 0);
            if (row.layer) FrameSetLayer(child, row.layer);
        }
        // Done on each entry into the step, not just at creation, so stepping back to the page
        // gives it the keyboard again.
        if (row.dialog) FrameSetFocus(child);
        // The title is in all six steps, so the child exists here whether it was just made or only
        // shown.
        if (code == CHILD_TITLE)
            FrameSendMsg(child, CTL_TEXT_MSG_SET_CODED, (void*)TextEncodeId(STEP_TITLES[step]), nullptr);
    }
    FrameSetForm(d.frameId, STEP_FORMS[step]);
}

// The slot order gets the new character's slot at its place in name order among the account's characters.
void InsertSlotOrder(const CharCreateFrameData& d) {
    // Characters with a nonzero state are left out, so they take no place in the order.
    TArray<NetCharacter> kept;
    NetCharacter character;
    for (unsigned i = 0; NetGameClientGetCharacterByIndex(i, &character); ++i)
        if (!character.state) kept.Add(character);
    // Starts out of range, so an unanswered message fails the check below instead of passing as
    // slot 0.
    unsigned slot = (unsigned)-1;
    FrameSendMsg(d.context->GetPregameFrame(), PREGAME_MSG_GET_CREATED_SLOT, nullptr, &slot);
    // The limits keep the arrays below in bounds: 254 kept characters and the new one fill 255
    // bytes, and slot + 1 is at most 255, which fits a byte.
    if (kept.Count() > SLOT_ORDER_CHARACTERS || slot >= SLOT_ORDER_SLOTS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCreate: no slot order for slot %u among %u characters", slot, kept.Count());
        return;
    }
    std::sort(kept.Ptr(), kept.Ptr() + kept.Count(),
              [](const NetCharacter& a, const NetCharacter& b) { return StrCmp(a.name, b.name) < 0; });
    // Counts the names up to and including an equal one, so a new name goes after its equals.
    unsigned position = 0;
    while (position < kept.Count() && StrCmp(kept[position].name, d.name) <= 0)
        ++position;
    // Stored bytes past the stored text count as 0: selection repairs such an order when it reads it.
    const char16_t* stored = PrefGetString(PREF_STRING_SLOT_ORDER);
    // Reads the string as bytes, low byte of each unit first: byte 3 is the high byte of unit 1.
    unsigned storedBytes = 2 * StrLen(stored);
    auto storedByte = [&](unsigned n) -> uint8_t { return n < storedBytes ? stored[n / 2] >> (8 * (n % 2)) : 0; };
    uint8_t bytes[SLOT_ORDER_BYTES] = {};
    // Opens a gap at position. With kept names A, C, D, stored bytes 1, 2, 3 and a new B in slot
    // 5, position is 1 and the bytes become 1, 6, 2, 3, which pack into the units 0x0601 and
    // 0x0302.
    for (unsigned n = 0; n < kept.Count(); ++n)
        bytes[n < position ? n : n + 1] = storedByte(n);
    // Slots are stored plus one, so slot 0 differs from the 0 that stands for a missing entry.
    bytes[position] = (uint8_t)(slot + 1);
    // One unit more than the bytes fill, which stays 0 and ends the string.
    char16_t text[SLOT_ORDER_BYTES / 2 + 1] = {};
    for (unsigned i = 0; i < SLOT_ORDER_BYTES / 2; ++i)
        text[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    PrefSetString(PREF_STRING_SLOT_ORDER, text);
}

// Expects d.name to be filled already: the create button reads it from the page, and a confirmed
// reply box sends the same name again.
void SendCreate(CharCreateFrameData& d) {
    CrPlayStepSound();
    uint32_t appearance = d.context->GetAppearance();
    // The controls stay disabled while the request is under way, so it cannot be sent twice;
    // Refused enables them again.
    EnableAll(d, false);
    InsertSlotOrder(d);
    // The appearance takes the first four bytes in little-endian order and the other four stay 0:
    // 0x12345678 becomes 78 56 34 12 00 00 00 00.
    uint8_t record[8] = {};
    WriteLe32(record, appearance);
    MissionCliSendCharCreateName(d.name, record);
}

// The name the name page holds; false without the page.
bool ReadName(const CharCreateFrameData& d, char16_t (&name)[NAME_CHARS]) {
    // The page exists from the first visit to the name step on, even while it is hidden.
    FrameId page = FrameGetChild(d.frameId, CHILD_NAME);
    if (!page) return false;
    // Cleared first, so a page that writes nothing gives an empty name; the last unit is then
    // forced to 0, leaving room for 19 characters.
    MemZero(name, sizeof name);
    FrameSendMsg(page, CR_NAME_MSG_GET, (void*)(uintptr_t)NAME_CHARS, name);
    name[NAME_CHARS - 1] = 0;
    return true;
}

// The server has made the character: the steps are locked, the reply is kept and the selection
// starts. Its outcome comes later as a posted message to SelectResult.
void Created(CharCreateFrameData& d, const MissionCliCharCreated& created) {
    // A reply without a name leaves this empty.
    char16_t name[NAME_CHARS] = {};
    if (created.name) StrCopy(name, created.name, NAME_CHARS);
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, name);
    EnableAll(d, false);
    if (FrameId page = FrameGetChild(d.frameId, CHILD_NAME))
        FrameSendMsg(page, CR_NAME_MSG_DROP_FOCUS, nullptr, nullptr);
    d.context->SetCreated();
    // Stays up while the selection runs; SelectResult destroys it.
    FrameCreate(d.frameId, 0, CHILD_NET_WAIT, DlgNetCancelProc, 0, nullptr);
    const uint32_t reset[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_UI_RESET, reset, nullptr);
    // The wire allows 1024 summary bytes; the play request holds 64. The character is still played, without.
    uint32_t summaryBytes = created.summaryBytes;
    // A summary that is too long is dropped whole, not cut: 64 bytes are kept, 65 become 0.
    if (summaryBytes > SUMMARY_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "CharCreate: a summary of %u bytes dropped", summaryBytes);
        summaryBytes = 0;
    }
    MemCopy(d.characterId, created.characterId, sizeof d.characterId);
    d.startMap = created.startMap;
    d.summaryBytes = summaryBytes;
    StrCopy(d.name, name, NAME_CHARS);
    if (summaryBytes) MemCopy(d.summary, created.summary, summaryBytes);
    // Registered before the request goes out, so the result cannot be missed.
    FrameRegisterMsg(d.frameId, FRAME_MSG_POSTED);
    NetGameClientCharacterSelect(name);
    d.flags |= FLAG_SELECTING;
}

void Refused(CharCreateFrameData& d, uint32_t code) {
    LogMsgA(LOG_TYPE_ERROR, "CharCreate: the server refused the character (code %u)", code);
    // Comes before the name is read, so the player can go on even when there is no name page and
    // the function returns early.
    EnableAll(d, true);
    char16_t name[NAME_CHARS];
    if (!ReadName(d, name)) return;
    // A box left from an earlier refusal goes first, since the new one takes the same child code.
    if (FrameId box = FrameGetChild(d.frameId, CHILD_REPLY_BOX)) FrameDestroy(box);
    UiNameErrorBoxCreate(d.frameId, CHILD_REPLY_BOX, name, code);
}

void SelectResult(CharCreateFrameData& d, const FrameMsgPosted& posted) {
    // Other network events arrive through the same posted message and are ignored.
    if (posted.msgId != NET_EVENT_CHARACTER_SELECT) return;
    // Cleared before the parent is notified, so a state query made during that notification no
    // longer reports a selection.
    d.flags &= ~FLAG_SELECTING;
    FrameUnregisterMsg(d.frameId, FRAME_MSG_POSTED);
    if (FrameId wait = FrameGetChild(d.frameId, CHILD_NET_WAIT)) FrameDestroy(wait);
    const NetCharacterSelectResult& result = *(const NetCharacterSelectResult*)posted.data;
    if (!result.error) {
        // Zeroed, so the bytes past the copied summary are 0. The request lives on this stack
        // frame, so the parent must copy what it wants to keep.
        CharCreatePlayRequest play = {};
        MemCopy(play.characterId, d.characterId, sizeof play.characterId);
        StrCopy(play.name, d.name, NET_CHARACTER_NAME_CHARS);
        play.map = d.startMap;
        play.summaryBytes = d.summaryBytes;
        MemCopy(play.summary, d.summary, d.summaryBytes);
        FrameNotify(d.frameId, CHAR_CREATE_NOTIFY_PLAY, &play, nullptr);
    } else if (result.error == SELECT_CANCELLED) {
        FrameNotify(d.frameId, CHAR_CREATE_NOTIFY_ENDED, nullptr, nullptr);
    } else {
        // The parent hears nothing yet: closing this box sends CHAR_CREATE_NOTIFY_ENDED from
        // OnChildNotify. A cancelled selection sends it at once, without a box.
        UiErrorBoxCreate(d.frameId, CHILD_SELECT_ERROR, ERROR_SOURCE_SELECT, posted.data, posted.bytes);
    }
}

void OnChildNotify(CharCreateFrameData& d, const FrameMsgNotify& notify) {
    CrContext& context = *d.context;
    unsigned step = context.GetState();
    switch (notify.childCode) {
    // The chapter, profession and sex pages advance on their own notification just as the next
    // button does.
    case CHILD_CHAPTER:
    case CHILD_PROFESSION:
    case CHILD_SEX:
    case CHILD_NEXT:
        if (notify.notifyId != FRAME_NOTIFY_EX) break;
        CrPlayStepSound();
        // Only the context's state changes here; the children follow when CR_MSG_STATE_CHANGED
        // reaches ApplyStep. The checks keep the state within the first and last step.
        if (step < CREATE_STATE_NAME) context.SetState(step + 1);
        break;
    case CHILD_PREV:
        if (notify.notifyId != FRAME_NOTIFY_EX) break;
        CrPlayStepSound();
        if (step > CREATE_STATE_CHAPTER) context.SetState(step - 1);
        break;
    case CHILD_CANCEL:
        if (notify.notifyId != FRAME_NOTIFY_EX) break;
        CrPlayStepSound();
        // From here on UI_MSG_CHAR_CREATE_QUERY_BUSY is answered with 1.
        d.flags |= FLAG_CANCELLED;
        FrameNotify(d.frameId, CHAR_CREATE_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case CHILD_CREATE:
        if (notify.notifyId == FRAME_NOTIFY_EX && ReadName(d, d.name)) SendCreate(d);
        break;
    case CHILD_REPLY_BOX:
        // Confirm sends the create request again with the name still in d.name; OK gives the
        // controls back so the player can change something.
        if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            FrameDestroy(notify.childId);
            SendCreate(d);
        } else if (notify.notifyId == UI_BOX_NOTIFY_OK) {
            EnableAll(d, true);
        }
        break;
    case CHILD_SELECT_ERROR:
        if (notify.notifyId == UI_BOX_NOTIFY_OK || notify.notifyId == UI_BOX_NOTIFY_CONFIRM)
            FrameNotify(d.frameId, CHAR_CREATE_NOTIFY_ENDED, nullptr, nullptr);
        break;
    }
}

void Create(const FrameMsgHdr* hdr, uintptr_t param) {
    const CharCreateParam* create = (const CharCreateParam*)param;
    ASSERT_TEXT(create, "createParam");
    // The braces zero all fields, so no flag is set at the start. The memory comes from MemAlloc
    // with placement new, so Destroy must pair it with an explicit destructor call and MemFree.
    CharCreateFrameData* d = new (MemAlloc(sizeof(CharCreateFrameData), 0, __FILE__, __LINE__)) CharCreateFrameData{};
    *hdr->param = d;
    d->frameId = hdr->frameId;
    UiIconCreateSkillOverlays();
    d->context = new CrContext(create->pregame);
    // Started before any child is made, because children read the context while they are created,
    // as the create button does with CanCreate.
    if (create->pvp)
        d->context->StartPvp();
    else
        d->context->StartRoleplay();
    // The doll is made right away, although its mask starts at the appearance step, because its
    // creation sends the appearance and equipment to the pregame figure. ApplyStep then finds it
    // by its code and hides it in a step outside the mask.
    FrameCreate(d->frameId, 0, CHILD_DOLL, ChildProc(CHILD_DOLL), (uintptr_t)d->context,
                STEP_CHILD_TABLE[CHILD_DOLL].name);
    // Called directly, since the frame is not yet registered for CR_MSG_STATE_CHANGED.
    ApplyStep(*d);
    for (unsigned msgId : REGISTERED)
        FrameRegisterMsg(d->frameId, msgId);
    FrameGamepadRegister(d->frameId);
}

void Destroy(const FrameMsgHdr* hdr) {
    CharCreateFrameData* d = &Data(hdr);
    ASSERT_TEXT(d->context, "m_context");
    CompositeShutdown();
    UiIconCacheClear();
    // The context came from plain new, unlike the frame data below, so the two are released
    // differently.
    delete d->context;
    d->~CharCreateFrameData();
    MemFree(d);
    *hdr->param = nullptr;
}

} // namespace

void CrPlayStepSound() {
    UiPlaySoundFile(SOUND_STEP);
}

unsigned CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Handled before the check below, because the frame has no data yet.
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY: Destroy(hdr); return 0;
    }
    // Messages that arrive before Create or after Destroy get the default handling.
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    CharCreateFrameData& d = Data(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(d, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_TICK: d.context->Tick(); break;
    case FRAME_MSG_POSTED: SelectResult(d, *(const FrameMsgPosted*)data); break;
    case UI_MSG_PROFESSIONS_CHANGED: {
        const uint32_t* words = (const uint32_t*)data;
        // The first word is the agent, the second the profession; changes of other agents are
        // ignored.
        if (words[0] == CharCliGetOwnAgent()) d.context->OnProfessionChanged(words[1]);
        break;
    }
    // This message carries the character the server created, so it is the success answer to
    // SendCreate.
    case UI_MSG_CHAR_CREATE_OPTIONS: Created(d, *(const MissionCliCharCreated*)data); break;
    case UI_MSG_CHAR_CREATE_REPLY: Refused(d, *(const uint32_t*)data); break;
    case UI_MSG_CHAR_CREATE_ITEMS_READY:
    case UI_MSG_CHAR_CREATE_ITEM_REMOVED:
        d.context->OnItemChanged(*(const uint32_t*)data);
        d.context->OnItemCreated(*(const uint32_t*)data);
        break;
    case UI_MSG_CHAR_CREATE_ITEM_ADDED: d.context->OnItemCreated(*(const uint32_t*)data); break;
    case UI_MSG_CHAR_CREATE_ITEM_SET: d.context->OnItemChanged(*(const uint32_t*)data); break;
    // Both queries write to result, which the sender must supply; the doll asks the second one in
    // Selecting and starts its variable at 0.
    case UI_MSG_CHAR_CREATE_QUERY_BUSY: *(uint32_t*)result = (d.flags & FLAG_CANCELLED) != 0; break;
    case UI_MSG_CHAR_CREATE_QUERY_STATE: *(uint32_t*)result = (d.flags & FLAG_SELECTING) != 0; break;
    case CR_MSG_CAN_CREATE_CHANGED:
        // Before the name step there is no button to update; nothing is lost, since it reads
        // CanCreate itself when it is created.
        if (FrameId create = FrameGetChild(d.frameId, CHILD_CREATE)) FrameEnable(create, d.context->CanCreate());
        break;
    case CR_MSG_STATE_CHANGED: ApplyStep(d); break;
    default: return FrameDefProc(hdr, data, result);
    }
    return 0;
}

#ifdef VANDREL_TEST_HOOKS
void CharCreateSetChildProcForTest(unsigned childCode, FrameProc proc) {
    ASSERT(childCode < STEP_CHILDREN);
    s_procForTest[childCode] = proc;
}
#endif
