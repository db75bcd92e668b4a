/*
 * Runs the window in which the player learns one skill with a tome item. The list shows the
 * account's unlocked skills that match the tome's profession and eliteness, with those the
 * character already has flagged as known. Learning uses the tome on the selected skill and
 * destroys the window; it also goes away when the tome leaves the bags or the character loses the
 * profession. The Tome stored in the frame's parameter word holds what the window was opened with,
 * and changes in unlocked or owned skills refill the list through a timer.
 */
#include <algorithm>
#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Skills/GmSkCapture.h"

namespace {

constexpr TextStringId TEXT_LEARN = 58763, TEXT_CANCEL = 24, TEXT_INTRO = 58764, TEXT_TITLE_ELITE = 58898,
                       TEXT_TITLE = 58899;
constexpr unsigned PARAM_CODED_1 = 10;
constexpr unsigned LEARN_STYLE = 0x40100;
constexpr uint32_t LIST_OPTIONS = (uint32_t)-3;
// UpdateButton relies on the remark flag in this pair: an entry without it counts as a skill that
// can still be learned.
constexpr uint32_t FLAG_KNOWN = SKILL_LIST_ENTRY_FLAG_GREYED | SKILL_LIST_ENTRY_FLAG_REMARK_903;
constexpr float MIN_BUTTON = 100;
constexpr unsigned TIMER_FILL = 0;

// Allocated in Create and freed on FRAME_MSG_DESTROY. It holds its own copy of the create
// parameter, so the caller's structure is not needed once Create has returned.
struct Tome {
    FrameId frameId;
    SkillTomeCreate create;
};

Tome& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Tome*)*hdr.param;
}

FrameId List(const Tome& tome) {
    return FrameGetChild(tome.frameId, SKILL_TOME_CHILD_LIST);
}

SkillListEntry Selection(const Tome& tome) {
    // Stays zero if the list has nothing selected, and skillId 0 then keeps the learn button off.
    SkillListEntry selection = {};
    FrameSendMsg(List(tome), SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
}

// Learning needs a selected skill the character does not have.
void UpdateButton(const Tome& tome) {
    SkillListEntry selection = Selection(tome);
    FrameEnable(FrameGetChild(tome.frameId, SKILL_TOME_CHILD_LEARN),
                selection.skillId && !(selection.flags & SKILL_LIST_ENTRY_FLAG_REMARK_903));
}

// The account's unlocked skills of the tome's profession and eliteness.
void Fill(const Tome& tome) {
    FrameId list = List(tome);
    // Remembered before the list is cleared, so that a refill caused by a message does not lose
    // the player's choice.
    SkillId selected = Selection(tome).skillId;
    FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    const TBitArray* unlocked = AccountCliGetSkillUnlockBits();
    ASSERT_TEXT(unlocked, "unlockedSkills");
    // From bit 1: the server may set bit 0, and skill 0 is none.
    for (int bit = unlocked->FindSet(0, ~1u); bit >= 0 && bit < (int)SKILLS;) {
        const SkillData* data = ConstSkillGetData((SkillId)bit);
        // Compared as truth values, so that any nonzero create.elite stands for an elite tome
        // whatever bit the skill flag uses.
        bool elite = (data->flags & SKILLFLAG_ELITE) != 0;
        if (data->profession == tome.create.profession && elite == (tome.create.elite != 0)) {
            const SkillListEntry entry = {(SkillId)bit, CharCliSkillInventoryGetCopies((SkillId)bit) ? FLAG_KNOWN : 0};
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, (void*)&entry, nullptr);
        }
        // Goes on with the bit after the one just handled, as a word index and a mask of the bits
        // from there up. After bit 37, next is 38: word 1 with the lowest 6 bits masked off. After
        // bit 31 it is word 1 with the full mask.
        unsigned next = (unsigned)bit + 1;
        // The bit just handled may be the last one of the last word; the search must not start in
        // a word that the array does not have.
        if (next / 32 >= unlocked->Count()) break;
        bit = unlocked->FindSet(next / 32, ~0u << (next % 32));
    }
    if (selected) FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
    // The selected skill may have become known since the last fill, so the button is worked out
    // again from the new entries.
    UpdateButton(tome);
}

// Checks the parameter, stores the state and builds the children. The state and the list have to
// be in place before Fill, which reads the profession and eliteness from the one and fills the
// other.
void Create(const FrameMsgHdr& hdr, const SkillTomeCreate* create) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(create, "msg.createParam");
    ASSERT_TEXT(create->tomeItemId, "m_tomeItemId");
    // Checked before the profession is used to look up its name for the list's label.
    ASSERT_TEXT(create->profession < CHAR_PROFESSIONS, "m_tomeProfession < CHAR_PROFESSIONS");
    Tome* tome = (Tome*)ALLOC(sizeof(Tome));
    *tome = {hdr.frameId, *create};
    *hdr.param = tome;
    FrameId frame = hdr.frameId;
    FrameCreate(frame, LEARN_STYLE, SKILL_TOME_CHILD_LEARN, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_LEARN), nullptr);
    FrameCreate(frame, 0, SKILL_TOME_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
    FrameId list = FrameCreate(frame, 0, SKILL_TOME_CHILD_LIST, GmCtlSkListProc, 0, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_OPTIONS, (void*)(uintptr_t)LIST_OPTIONS, nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
    FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, (void*)(uintptr_t)GM_CTL_SKILL_LIST_PREF_SKILL_TOME, nullptr);
    const CodedString* profession = TextEncodeId(ConstCharGetProfessionName(create->profession));
    FrameSendMsg(list, SKILL_LIST_MSG_SET_LABEL,
                 (void*)TextEncode(create->elite ? TEXT_TITLE_ELITE : TEXT_TITLE, PARAM_CODED_1, profession, 0u),
                 nullptr);
    CtlTextMlSetCodedText(FrameCreate(frame, 0, SKILL_TOME_CHILD_TEXT, CtlTextMlProc, 0, nullptr),
                          TextEncodeId(TEXT_INTRO));
    // Filled directly, so the skills are there when the window opens; later refills go through the
    // timer.
    Fill(*tome);
    for (unsigned code :
         {UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_COPIES, UI_MSG_SKILL_COPY_CHANGED, UI_MSG_SKILLS_UNLOCKED,
          UI_MSG_SKILL_UNLOCKED, UI_MSG_SKILL_UNLOCKS_LOADED, UI_MSG_BAG_ITEM_REMOVED})
        FrameRegisterMsg(frame, code);
}

void OnNotify(const Tome& tome, const FrameMsgNotify& notify) {
    // The notification carries no skill that is used here; UpdateButton asks the list for the
    // selection itself.
    if (notify.childCode == SKILL_TOME_CHILD_LIST && notify.notifyId == SKILL_LIST_NOTIFY_SELECTION)
        return UpdateButton(tome);
    if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
    if (notify.childCode == SKILL_TOME_CHILD_LEARN) {
        SkillListEntry selection = Selection(tome);
        ASSERT(selection.skillId);
        // Both ids are read from tome and the list before the frame is destroyed, since
        // FRAME_MSG_DESTROY frees tome.
        ItemCliUseSkillTome(tome.create.tomeItemId, selection.skillId);
        FrameDestroy(tome.frameId);
    } else if (notify.childCode == SKILL_TOME_CHILD_CANCEL) {
        // Cancelling uses no tome, so the window just goes away.
        FrameDestroy(tome.frameId);
    }
}

// Buttons at the bottom right, the text at the top, the list between them.
void Layout(const Tome& tome, const FrameMsgLayout& layout) {
    FrameId frame = tome.frameId;
    Vec2 learn = FrameGetPreferredSizeWithin(FrameGetChild(frame, SKILL_TOME_CHILD_LEARN), {0, 0});
    Vec2 cancel = FrameGetPreferredSizeWithin(FrameGetChild(frame, SKILL_TOME_CHILD_CANCEL), {0, 0});
    // Both buttons share the larger size. With preferred widths 80 and 60 the minimum of 100
    // applies, and in a layout 360 wide cancel starts at 260 and learn at 160.
    float width = std::max({MIN_BUTTON, learn.x, cancel.x}), height = std::max(learn.y, cancel.y);
    FrameSetRect(FrameGetChild(frame, SKILL_TOME_CHILD_CANCEL), {layout.width - width, 0}, {width, height});
    FrameSetRect(FrameGetChild(frame, SKILL_TOME_CHILD_LEARN), {layout.width - 2 * width, 0}, {width, height});
    float half = FrameGetTextHeight(frame) / 2;
    // A window lower than the button row leaves the text and the list no room, never a rectangle turned over.
    MathRect margins = {0, std::min(height + half, layout.height), layout.width, layout.height};
    FrameMarginsParams params = {};
    FrameSetMargins(FrameGetChild(frame, SKILL_TOME_CHILD_TEXT), STACK_V | FILL_H | TOP, &margins, &params);
    FrameMarginsInset(half, TOP, &margins);
    // Comes last and takes what is left between the half line above the buttons and the half line
    // under the text.
    FrameSetMargins(List(tome), FILL_H | FILL_V, &margins, &params);
}

} // namespace

unsigned SkillTomeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const SkillTomeCreate*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(Get(hdr), *(const FrameMsgNotify*)data); break;
    // Layout has placed the children, so the message does not go on to the default handler.
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_PROFESSIONS_CHANGED: {
        // A tome of a profession the character no longer has closes.
        const uint32_t* words = (const uint32_t*)data;
        uint32_t profession = Get(hdr).create.profession;
        // words[0] is the agent, words[1] and words[2] its two professions. For a tome of
        // profession 3, a change to 1 and 5 closes the window, while 3 and 5 or 1 and 3 leave it
        // open.
        if (words[0] == CharCliAgentGetControlled() && words[1] != profession && words[2] != profession)
            FrameDestroy(hdr.frameId);
        break;
    }
    case UI_MSG_BAG_ITEM_REMOVED:
        // The second word is the id of the removed item. Without its tome the window has nothing
        // to learn with.
        if (((const uint32_t*)data)[1] == Get(hdr).create.tomeItemId) FrameDestroy(hdr.frameId);
        break;
    case UI_MSG_SKILL_COPIES:
    case UI_MSG_SKILL_COPY_CHANGED:
    case UI_MSG_SKILLS_UNLOCKED:
    case UI_MSG_SKILL_UNLOCKED:
    case UI_MSG_SKILL_UNLOCKS_LOADED:
        // A server may send such messages by the hundred in one frame: the list refills once, at the next frame.
        FrameKillTimer(hdr.frameId, TIMER_FILL);
        // Killing and setting the same timer again leaves one pending, however many messages came
        // before it.
        FrameSetTimer(hdr.frameId, TIMER_FILL, 0);
        break;
    case FRAME_MSG_TIMER:
        // Other timer codes are left to the default handler.
        if (((const FrameMsgTimer*)data)->code == TIMER_FILL) Fill(Get(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}
