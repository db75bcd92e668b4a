// The skill unlock page: ten profession buttons choose whose skills the server offers, the list shows them with
// the account's unlocked ones marked, and Unlock sends the selected skill for reward points or an unlock feature.
// A split skill is listed as its counterpart unless it is the PvP half, and the PvP half is unlocked as its base.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Ui.h"

namespace {

constexpr uint32_t SKILL_FLAG_ELITE = 0x4, SKILL_FLAG_PVP_VERSION = 0x400000;
// Rows added as unlocked carry 5, and only its low bit is tested when deciding whether a row can
// be bought.
constexpr uint32_t LIST_FLAG_UNLOCKED = 5, LIST_FLAG_UNLOCKED_BIT = 0x1;
// Both kinds of dialog answer start from this base: OnProfession puts a profession in bits 16 to
// 23, and Unlock puts a skill id in the low 16 bits.
constexpr uint32_t ANSWER = 0x10000000;
constexpr uint32_t COST_SKILL = 1000, COST_ELITE = 3000;
constexpr uint32_t SOUND_DONE = 144759;
constexpr unsigned PROFESSION_BUTTONS = 10, LIST_PREF_TYPE = 4;
constexpr float MIN_LIST_HEIGHT = 250, BUTTON_MIN_WIDTH = 100;
constexpr TextStringId TEXT_UNLOCK = 1078, TEXT_CLOSE = 967, TEXT_HELP = 1079, TEXT_TITLE = 58902;
// By child code from 8.
constexpr unsigned kProfession[PROFESSION_BUTTONS] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};

// The id the list shows a skill under, and the id an unlock of a listed skill asks for.
uint32_t Listed(uint32_t skill) {
    // Ids from SKILLS upward have no table entry, so they pass through unchanged instead of being
    // looked up.
    if (skill >= SKILLS) return skill;
    const SkillData* data = ConstSkillGetData(skill);
    // A counterpart of SKILLS or more means the skill is not split.
    return data->counterpart < SKILLS && !(data->flags & SKILL_FLAG_PVP_VERSION) ? data->counterpart : skill;
}
// Reverses Listed for split skills. If base 100 and PvP half 200 name each other as counterparts,
// Listed gives 200 for both and Requested gives 100 for both.
uint32_t Requested(uint32_t skill) {
    if (skill >= SKILLS) return skill;
    const SkillData* data = ConstSkillGetData(skill);
    return data->counterpart < SKILLS && (data->flags & SKILL_FLAG_PVP_VERSION) ? data->counterpart : skill;
}
bool IsElite(uint32_t skill) {
    return skill < SKILLS && (ConstSkillGetData(skill)->flags & SKILL_FLAG_ELITE);
}

// State of one open page, held in the frame's parameter slot from create to destroy. The selection
// is not cached here but asked of the list each time; m_flags records whether an unlock request is
// outstanding, which blocks a second one.
class CVnUnlockSkill {
public:
    explicit CVnUnlockSkill(FrameId frameId) : m_frameId(frameId) {}

    // Builds the children first, because UpdateUnlock and SetTitle at the end send messages to the
    // list, the cost and the Unlock button.
    void Create() {
        FrameId summary =
            FrameCreate(m_frameId, 0x1100, VN_UNLOCK_SKILL_CHILD_SUMMARY, VnAccountFeaturesSummaryProc, 0, nullptr);
        FrameAddClass(summary, UiCtlBorderProc, 8);
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_SKILL_CHILD_UNLOCK, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_UNLOCK), nullptr);
        FrameCreate(m_frameId, 0x40100, VN_UNLOCK_SKILL_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CLOSE),
                    nullptr);
        FrameId list = FrameCreate(m_frameId, 0x100, VN_UNLOCK_SKILL_CHILD_LIST, GmCtlSkListProc, 0, nullptr);
        FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
        FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, (void*)(uintptr_t)LIST_PREF_TYPE, nullptr);
        FrameCreate(m_frameId, 0x2100, VN_UNLOCK_SKILL_CHILD_POINTS, VnRewardPointsProc, 0, nullptr);
        // Starts hidden; OnSelection shows it once a skill that is still locked is selected.
        FrameCreate(m_frameId, 0x1100 | FRAME_STYLE_HIDDEN, VN_UNLOCK_SKILL_CHILD_COST, VnRewardPointsProc, 0, nullptr);
        FrameCreate(m_frameId, 0x100, VN_UNLOCK_SKILL_CHILD_HELP, CtlTextMlProc, (uintptr_t)TextEncodeId(TEXT_HELP),
                    nullptr);
        // Runs from the last child code down to the first, and only the last code, created first,
        // gets the extra style bit 0x100000.
        for (unsigned i = PROFESSION_BUTTONS; i-- > 0;) {
            unsigned style = i == PROFESSION_BUTTONS - 1 ? 0x180100 : 0x80100;
            FrameId button =
                FrameCreate(m_frameId, style, VN_UNLOCK_SKILL_CHILD_PROFESSION + i, VnProfessionButtonProc, 0, nullptr);
            FrameSendMsg(button, VN_PROFESSION_MSG_SET, (void*)(uintptr_t)kProfession[i], nullptr);
        }
        AgentId agent = CharCliAgentGetControlled();
        uint32_t primary = agent ? CharCliAgentGetPrimaryProfession(agent) : 0;
        // Without a controlled agent, or with a profession out of range, primary is 0. That
        // matches no entry of kProfession, so no button is preselected, and it still passes the
        // assertion in SetTitle.
        if (primary >= CHAR_PROFESSIONS) primary = 0;
        for (unsigned i = 0; i < PROFESSION_BUTTONS; ++i)
            if (kProfession[i] == primary) CtlSendValue85(Child(VN_UNLOCK_SKILL_CHILD_PROFESSION + i), 1);
        UpdateUnlock();
        SetTitle(primary);
        // These are the messages that VnUnlockSkillProc forwards to OnMessage; a new one needs an
        // entry here, a case there and a case in OnMessage.
        for (unsigned msg : {UI_MSG_ACCOUNT_FEATURE_UPDATE, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_UPDATE,
                             UI_MSG_SKILL_UNLOCK_LIST, UI_MSG_TRANSACTION_DONE, UI_MSG_SKILL_UNLOCKED})
            FrameRegisterMsg(m_frameId, msg);
    }
    // Routes child events by child code and notification id together; pairs not listed here are
    // ignored.
    void Notify(const FrameMsgNotify& notify) {
        unsigned code = notify.childCode;
        if (code == VN_UNLOCK_SKILL_CHILD_EXIT && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
        } else if (code == VN_UNLOCK_SKILL_CHILD_UNLOCK && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            Unlock();
        } else if (code == VN_UNLOCK_SKILL_CHILD_LIST && notify.notifyId == SKILL_LIST_NOTIFY_SELECTION) {
            OnSelection(*(const SkillListEntry*)notify.data);
        } else if (code >= VN_UNLOCK_SKILL_CHILD_PROFESSION &&
                   code < VN_UNLOCK_SKILL_CHILD_PROFESSION + PROFESSION_BUTTONS &&
                   notify.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            // Passes the button's frame rather than its code, since OnProfession asks the button
            // itself which profession it stands for.
            OnProfession(notify.childId);
        }
    }
    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_SKILL_UNLOCK_LIST: OnList(*(const CharTransactionLists*)data); break;
        case UI_MSG_SKILL_UNLOCKED: OnUnlocked(((const uint32_t*)data)[0]); break;
        case UI_MSG_CHAR_STAT_CHANGED:
            // For this message the data pointer is itself the stat's number, not an address, so it
            // must not be dereferenced. Only a change of reward points can alter what is
            // affordable here.
            if ((uintptr_t)data == VN_STAT_REWARD_POINTS) UpdateUnlock();
            break;
        case UI_MSG_ACCOUNT_FEATURE_UPDATE: FrameInvalidateRect(m_frameId); break;
        case UI_MSG_TRANSACTION_DONE:
            // The helper gets m_flags by address, so UpdateUnlock has to come after it to work
            // from the flags as it leaves them.
            if (VnPageTakeDone(CHAR_TRANSACTION_UNLOCK_SKILL, &m_flags, (const uint32_t*)data)) {
                UpdateUnlock();
                UiPlaySoundFile(SOUND_DONE);
            }
            break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // The first word names the service. Updates for other services, or arriving while this
            // page has no request outstanding, are dropped.
            if (update[0] != CHAR_TRANSACTION_UNLOCK_SKILL || !(m_flags & VN_PAGE_FLAG_ISSUED)) break;
            VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_UNLOCK_SKILL, &m_flags, update, VN_UNLOCK_SKILL_CHILD_RESULT);
            UpdateUnlock();
            break;
        }
        }
    }
    void Layout(const FrameMsgLayout& layout);

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(VN_UNLOCK_SKILL_CHILD_LIST); }
    // The entry starts zeroed, so a skillId of 0 stands for no selection if the list fills nothing
    // in.
    SkillListEntry Selection() const {
        SkillListEntry selection = {};
        FrameSendMsg(List(), SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    // The summary and the cost must be given the same kind, so both are set through this one
    // method.
    void SetKind(unsigned kind) {
        FrameSendMsg(Child(VN_UNLOCK_SKILL_CHILD_SUMMARY), VN_FEATURES_SUMMARY_MSG_SET_KIND, (void*)(uintptr_t)kind,
                     nullptr);
        FrameSendMsg(Child(VN_UNLOCK_SKILL_CHILD_COST), VN_REWARD_POINTS_MSG_SET_KIND, (void*)(uintptr_t)kind, nullptr);
    }
    // Unlock is enabled only when no request is outstanding, a skill is selected, it is still
    // locked and the cost child reports it payable. Call this after any of these inputs changes;
    // kind and cost must be set beforehand, because the cost child answers from them.
    void UpdateUnlock() {
        SkillListEntry selection = Selection();
        bool payable = false;
        FrameSendMsg(Child(VN_UNLOCK_SKILL_CHILD_COST), VN_REWARD_POINTS_MSG_CAN_AFFORD, nullptr, &payable);
        bool enable = !(m_flags & VN_PAGE_FLAG_ISSUED) && selection.skillId &&
                      !(selection.flags & LIST_FLAG_UNLOCKED_BIT) && payable;
        FrameEnable(Child(VN_UNLOCK_SKILL_CHILD_UNLOCK), enable);
    }
    void SetTitle(uint32_t profession) {
        ASSERT(profession < CHAR_PROFESSIONS);
        const CodedString* title = TextEncode(TEXT_TITLE, 10, TextEncodeId(ConstCharGetProfessionName(profession)), 0);
        FrameSendMsg(List(), SKILL_LIST_MSG_SET_LABEL, (void*)title, nullptr);
    }
    // Replaces the whole list with the server's reply: list0 holds the unlocked skills and list1
    // the ones still locked. Replies meant for another service leave the list alone.
    void OnList(const CharTransactionLists& lists) {
        if (lists.service != CHAR_TRANSACTION_UNLOCK_SKILL) return;
        FrameSendMsg(List(), SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        for (unsigned i = 0; i < lists.count0; ++i) {
            SkillListEntry entry = {Listed(lists.list0[i]), LIST_FLAG_UNLOCKED};
            FrameSendMsg(List(), SKILL_LIST_MSG_ADD, &entry, nullptr);
        }
        for (unsigned i = 0; i < lists.count1; ++i) {
            SkillListEntry entry = {Listed(lists.list1[i]), 0};
            FrameSendMsg(List(), SKILL_LIST_MSG_ADD, &entry, nullptr);
        }
    }
    // Empties the list and withdraws the price before asking the server for the new profession, so
    // nothing from the old one can be bought meanwhile. The new rows arrive later through OnList.
    void OnProfession(FrameId button) {
        uint32_t profession = 0;
        FrameSendMsg(button, VN_PROFESSION_MSG_GET, nullptr, &profession);
        FrameSendMsg(List(), SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        SetKind(VN_UNLOCK_KIND_NONE);
        FrameShow(Child(VN_UNLOCK_SKILL_CHILD_COST), 0);
        UpdateUnlock();
        // Profession 10 is sent as 0x100A0000.
        CharCliSendDialogAnswer(ANSWER | (profession & 0xFF) << 16);
        SetTitle(profession);
    }
    // An empty selection or an unlocked skill has no price, so the cost is hidden. Otherwise an
    // elite skill costs 3000 and any other 1000, and the cost is set before UpdateUnlock asks
    // whether it is affordable.
    void OnSelection(const SkillListEntry& entry) {
        FrameId cost = Child(VN_UNLOCK_SKILL_CHILD_COST);
        if (!entry.skillId || (entry.flags & LIST_FLAG_UNLOCKED_BIT)) {
            SetKind(VN_UNLOCK_KIND_NONE);
            FrameShow(cost, 0);
        } else {
            bool elite = IsElite(entry.skillId);
            SetKind(elite ? VN_UNLOCK_KIND_ELITE_SKILL : VN_UNLOCK_KIND_SKILL);
            FrameSendMsg(cost, VN_REWARD_POINTS_MSG_SET_COST, (void*)(uintptr_t)(elite ? COST_ELITE : COST_SKILL),
                         nullptr);
            FrameShow(cost, 1);
        }
        UpdateUnlock();
    }
    // Relies on UpdateUnlock having kept the button disabled without a selection or during a
    // request; the assertions check both.
    void Unlock() {
        ASSERT_TEXT(!(m_flags & VN_PAGE_FLAG_ISSUED), "!m_transactionPending");
        SkillListEntry selection = Selection();
        ASSERT(selection.skillId);
        // The list may show the PvP half, but the request names the base: with base 100 and PvP
        // half 200, selecting 200 sends 0x10000064.
        CharCliSendDialogAnswer(ANSWER + (Requested(selection.skillId) & 0xFFFF));
        // While this flag is set UpdateUnlock keeps the button disabled, whatever is selected.
        m_flags |= VN_PAGE_FLAG_ISSUED;
        FrameEnable(Child(VN_UNLOCK_SKILL_CHILD_UNLOCK), 0);
    }
    // Marks a skill as unlocked by removing its row and adding it again with the unlocked flags.
    // The server's id goes through Listed first, because rows are stored under listed ids.
    void OnUnlocked(uint32_t skill) {
        uint32_t listed = Listed(skill);
        uint32_t copies = 0;
        FrameSendMsg(List(), SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)listed, &copies);
        // A skill that is not in the list now, such as one of another profession, must not be
        // added to it.
        if (!copies) return;
        FrameSendMsg(List(), SKILL_LIST_MSG_REMOVE, (void*)(uintptr_t)listed, nullptr);
        SkillListEntry entry = {listed, LIST_FLAG_UNLOCKED};
        FrameSendMsg(List(), SKILL_LIST_MSG_ADD, &entry, nullptr);
    }

    FrameId m_frameId;
    uint32_t m_flags = 0;
};

// Carves the page from one shrinking rectangle: help, points and professions from the top, then
// buttons, cost and summary from the bottom. The list takes what remains, so it must be placed
// last.
void CVnUnlockSkill::Layout(const FrameMsgLayout& layout) {
    if (layout.width <= 0 || layout.height <= 0) return;
    float h = FrameGetTextHeight(m_frameId);
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameSetMargins(Child(VN_UNLOCK_SKILL_CHILD_HELP), TOP | LEFT | STACK_V, &rect, nullptr);
    FrameMarginsInset(h / 2, TOP, &rect);
    FrameSetMargins(Child(VN_UNLOCK_SKILL_CHILD_POINTS), TOP | RIGHT | STACK_V, &rect, nullptr);
    FrameMarginsInset(4, TOP, &rect);
    // The buttons use up a copy from left to right, so the width of the rows below is untouched;
    // rect then loses the tallest button's height plus 12.
    MathRect row = rect;
    float tallest = 0;
    for (unsigned i = 0; i < PROFESSION_BUTTONS; ++i) {
        FrameMarginsParams params = {};
        FrameSetMargins(Child(VN_UNLOCK_SKILL_CHILD_PROFESSION + i), TOP | LEFT | STACK_H, &row, &params);
        FrameMarginsInset(4, LEFT, &row);
        tallest = std::max(tallest, params.placedHeight);
    }
    FrameMarginsInset(tallest + 12, TOP, &rect);
    MathRect buttons = rect;
    float taller = 0;
    // Exit is placed first and so takes the right edge, with Unlock to its left.
    for (unsigned code : {VN_UNLOCK_SKILL_CHILD_EXIT, VN_UNLOCK_SKILL_CHILD_UNLOCK}) {
        FrameId button = Child(code);
        // A label that prefers 80 units still gets a button of 100, while one that prefers 140
        // gets 140.
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT,
                                     std::max(BUTTON_MIN_WIDTH, FrameGetPreferredSize(button).x), 0};
        FrameSetMargins(button, BOTTOM | RIGHT | STACK_H, &buttons, &params);
        taller = std::max(taller, params.placedHeight);
    }
    FrameMarginsInset(taller, BOTTOM, &rect);
    FrameSetMargins(Child(VN_UNLOCK_SKILL_CHILD_COST), BOTTOM | RIGHT | STACK_V, &rect, nullptr);
    FrameMarginsInset(5, BOTTOM, &rect);
    // Saved before the summary takes its share, so that the space can be given back.
    MathRect remembered = rect;
    FrameId summary = Child(VN_UNLOCK_SKILL_CHILD_SUMMARY);
    // Starts true, so a summary that gives no answer stays hidden.
    bool noneLeft = true;
    FrameSendMsg(summary, VN_FEATURES_SUMMARY_MSG_IS_EMPTY, nullptr, &noneLeft);
    FrameShow(summary, !noneLeft);
    if (!noneLeft) {
        FrameSetMargins(summary, BOTTOM | FILL_H | STACK_V, &rect, nullptr);
        FrameMarginsInset(2, BOTTOM, &rect);
        // The list has priority over the summary. With 400 units left and a summary 160 high, 400
        // - 160 - 2 = 238 is under 250, so the summary is hidden and the list gets all 400.
        if (rect.y1 - rect.y0 < MIN_LIST_HEIGHT) {
            rect = remembered;
            FrameShow(summary, 0);
        }
    }
    FrameSetMargins(List(), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

// Binds the page object to its frame through the parameter slot and hands messages to it. The
// registered UI messages end here, while child notifications and layout also go on to the default
// handler.
unsigned VnUnlockSkillProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Messages without a frame are passed on before the parameter slot is read.
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    CVnUnlockSkill* page = (CVnUnlockSkill*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The data points to a word that holds the create parameter, which is in turn a pointer to
        // the opening transaction.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "msg.createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_UNLOCK_SKILL,
                    "CHAR_TRANSACTION_UNLOCK_SKILL == createParam.service");
        // The object is built in storage from ALLOC, so destroying it takes an explicit destructor
        // call and FREE. The slot is filled before Create, so a message that arrives while the
        // children are built finds the page.
        page = new (ALLOC(sizeof(CVnUnlockSkill))) CVnUnlockSkill(hdr.frameId);
        *hdr.param = page;
        page->Create();
        break;
    }
    case FRAME_MSG_DESTROY: {
        // Default handling runs while the page still exists; only afterwards is it freed and the
        // slot cleared.
        unsigned answer = FrameDefProc(header, data, result);
        if (page) {
            page->~CVnUnlockSkill();
            FREE(page);
            *hdr.param = nullptr;
        }
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: page->Layout(*(const FrameMsgLayout*)data); break;
    case UI_MSG_ACCOUNT_FEATURE_UPDATE:
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE:
    case UI_MSG_SKILL_UNLOCK_LIST:
    case UI_MSG_TRANSACTION_DONE:
    case UI_MSG_SKILL_UNLOCKED: page->OnMessage(hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
