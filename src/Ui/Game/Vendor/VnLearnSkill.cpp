// The skill trainer page: the trainer's skills in a skill list, the price of the next skill (a skill point and a
// gold price that grows with the skills bought) and the accept button. A purchase goes out as a dialog answer and
// completes when the character reports the new skill; in PvP areas the list shows the PvP versions.
#include <iterator>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

// Skill points are spent on a purchase, and the points earned in total serve only to work out how
// many were already spent; Refresh needs both.
constexpr unsigned STAT_SKILL_POINTS = 13, STAT_SKILL_POINTS_EARNED = 14;
constexpr uint32_t MISSION_FLAG_PVP = 0x40000, MISSION_TYPE_PVP = 4;
constexpr uint32_t SKILL_FLAG_PVP_VERSION = 0x400000, SKILL_FLAG_MULTI_COPY = 0x10;
// LIST_FLAG_KNOWN sets bits 0 and 1, LIST_FLAG_MARKED sets bit 2. Refresh tests bit 0, so a known
// entry cannot be bought while one that is only marked can.
constexpr uint32_t LIST_FLAG_MARKED = 4, LIST_FLAG_KNOWN = 3;
// Or'ed onto the skill id to form the dialog answer: skill 5 goes out as 0xA000005.
constexpr uint32_t ANSWER_LEARN = 0xA000000;
constexpr uint32_t SKILL_NONE_COPY = 3; // a copies report that names no purchase
constexpr uint32_t SOUND_DONE = 144759;
constexpr uint32_t COST_COLOR = 0xFFF0F0F0;
constexpr TextStringId TEXT_ACCEPT = 1039, TEXT_CANCEL = 967, TEXT_COST = 1047;
constexpr TextStringId TEXT_HEADER_PAIR = 58900, TEXT_HEADER_ONE = 58901;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// Stacked from the top with a margin of 10 at the left: the list takes 6 to 386, the price 392 to
// 424 and the buttons 430 to 454 of the 460 high page.
constexpr FrameFormControl kForm[] = {
    {VN_LEARN_SKILL_CHILD_LIST, 10, 6, 320, 380, PLACED, 0, 0},
    {VN_LEARN_SKILL_CHILD_COST, 10, 392, 320, 32, PLACED, 0, 0},
    {VN_LEARN_SKILL_CHILD_ACCEPT, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_LEARN_SKILL_CHILD_CANCEL, 230, 430, 100, 24, PLACED, 0, 0},
};

// Either the flag or the mission type is enough. The answer is asked afresh on each call and not
// stored.
bool PvpArea() {
    return (MissionCliGetMissionFlags() & MISSION_FLAG_PVP) || MissionCliGetMissionType() == MISSION_TYPE_PVP;
}
// The skill's other version, SKILLS when none.
uint32_t Linked(uint32_t skill) {
    // SKILLS doubles as the answer for "none", so callers test the result with < SKILLS before
    // they use it as an id. The range check also keeps an id outside the table from reaching
    // ConstSkillGetData.
    return skill < SKILLS ? ConstSkillGetData(skill)->counterpart : SKILLS;
}
bool IsPvpVersion(uint32_t skill) {
    return skill < SKILLS && (ConstSkillGetData(skill)->flags & SKILL_FLAG_PVP_VERSION);
}
// What the list shows of a skill: its PvP version in PvP areas.
uint32_t Shown(uint32_t skill) {
    // A skill that is already the PvP version must return here, since its counterpart may be the
    // base skill and the lookup below would turn it back.
    if (!PvpArea() || IsPvpVersion(skill)) return skill;
    uint32_t linked = Linked(skill);
    return linked < SKILLS ? linked : skill;
}

// One page, owned by the frame's parameter slot. At most one purchase is open at a time: m_pending
// is set in Buy and cleared by the matching copies report or by a transaction update, and the
// accept button stays disabled in between.
class CVnLearnSkill {
public:
    explicit CVnLearnSkill(FrameId frameId) : m_frameId(frameId) {}

    // Builds the children before anything that uses them: the entries go into the list, and the
    // first Refresh reads the list's selection and writes to the accept button and the price text.
    void Create(const CharTransactionOpen& open) {
        ASSERT_TEXT(open.service == CHAR_TRANSACTION_LEARN_SKILL, "service == CHAR_TRANSACTION_LEARN_SKILL");
        FrameCreate(m_frameId, 0x440000, VN_LEARN_SKILL_CHILD_ACCEPT, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_ACCEPT), u"BtnAccept");
        FrameCreate(m_frameId, 0x440000, VN_LEARN_SKILL_CHILD_CANCEL, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CANCEL), u"BtnCancel");
        FrameId list = FrameCreate(m_frameId, 0, VN_LEARN_SKILL_CHILD_LIST, GmCtlSkListProc, 0, u"ListStock");
        FrameSendMsg(list, SKILL_LIST_MSG_SET_OPTIONS, (void*)(intptr_t)-3, nullptr);
        FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
        FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, (void*)(uintptr_t)GM_CTL_SKILL_LIST_PREF_LEARN_SKILL, nullptr);
        FrameId cost = FrameCreate(m_frameId, 0, VN_LEARN_SKILL_CHILD_COST, CtlTextMlProc, 0, u"TxtCost");
        FrameSendMsg(cost, CTL_TEXTML_MSG_SET_COLOR, (void*)&COST_COLOR, nullptr);
        // open.list holds pairs of words, the skill id and a mark, and count counts pairs: with a
        // count of 2, words 0 to 3 are read.
        for (unsigned i = 0; i < open.count; ++i) {
            uint32_t skill = open.list[2 * i];
            // The entry carries the version to display, but Known is asked about the id the
            // trainer sent. A marked skill that is also known ends up with flags 4 | 3 = 7.
            SkillListEntry entry = {Shown(skill), open.list[2 * i + 1] ? LIST_FLAG_MARKED : 0};
            if (Known(skill)) entry.flags |= LIST_FLAG_KNOWN;
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, &entry, nullptr);
        }
        Refresh();
        SetHeader();
        // These messages reach OnMessage through the matching cases of VnLearnSkillProc, so a
        // message added here needs a case in both places.
        for (unsigned msg : {UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_COPIES, UI_MSG_CHAR_STAT_CHANGED,
                             UI_MSG_TRANSACTION_UPDATE, UI_MSG_GOLD_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        FrameRegisterForm(m_frameId, u"VnLearnSkill", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void Notify(const FrameMsgNotify& notify) {
        // Cancelling only tells the parent; the page does not destroy its own frame here.
        if (notify.childCode == VN_LEARN_SKILL_CHILD_CANCEL && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
        if (notify.childCode == VN_LEARN_SKILL_CHILD_ACCEPT && notify.notifyId == CTL_BTN_NOTIFY_CLICK) Buy();
        if (notify.childCode == VN_LEARN_SKILL_CHILD_LIST && notify.notifyId == SKILL_LIST_NOTIFY_SELECTION) Refresh();
    }
    void OnMessage(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_PROFESSIONS_CHANGED:
            // The stock depends on the professions.
            if (((const uint32_t*)data)[0] == CharCliAgentGetControlled())
                FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case UI_MSG_SKILL_COPIES: OnCopies(((const uint32_t*)data)[0]); break;
        case UI_MSG_CHAR_STAT_CHANGED:
            // Here data is the stat number itself, while the profession, copies and transaction
            // messages point at words.
            if ((uintptr_t)data == STAT_SKILL_POINTS) Refresh();
            break;
        case UI_MSG_GOLD_CHANGED: Refresh(); break;
        case UI_MSG_TRANSACTION_UPDATE: {
            const uint32_t* update = (const uint32_t*)data;
            // Word 0 is the service and word 1 the code that the message text is looked up from.
            // Updates for other services are not this page's business.
            if (update[0] != CHAR_TRANSACTION_LEARN_SKILL) break;
            if (m_pending) {
                // The purchase is over, so m_pending is cleared before Refresh; in the other order
                // Refresh would still see it and leave the accept button disabled.
                m_pending = 0;
                Refresh();
            }
            // The result box has a fixed child code, so an earlier box has to go before the next
            // one is created under it.
            if (FrameId box = FrameGetChild(m_frameId, VN_LEARN_SKILL_CHILD_RESULT)) FrameDestroy(box);
            UiMessageBoxCreate(m_frameId, VN_LEARN_SKILL_CHILD_RESULT,
                               TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
            break;
        }
        }
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, VN_LEARN_SKILL_CHILD_LIST); }
    // A skill that can be held in several copies never counts as known, however many the character
    // has, and so stays open for purchase.
    static bool Known(uint32_t skill) {
        return skill < SKILLS && !(ConstSkillGetData(skill)->flags & SKILL_FLAG_MULTI_COPY) &&
               CharCliSkillInventoryGetCopies(skill);
    }
    SkillListEntry Selection() const {
        // Zeroed first, so the answer starts out as skill 0, which Refresh and Buy take as nothing
        // selected.
        SkillListEntry selection = {};
        FrameSendMsg(List(), SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    void Refresh() {
        SkillListEntry selection = Selection();
        // Earned minus unspent gives the points already spent, which sets the price: 12 earned and
        // 5 left asks for the price after 7 purchases. The values are unsigned, so a plain
        // subtraction would wrap when points exceeds earned.
        uint32_t points = CharCliGetStat(STAT_SKILL_POINTS), earned = CharCliGetStat(STAT_SKILL_POINTS_EARNED);
        // A server reporting more points than earned has had none spent.
        uint32_t price = CharCliGetSkillPrice(earned > points ? earned - points : 0);
        // Accept needs a selected skill that is not known, no open purchase, enough gold and at
        // least one skill point. Anything that changes one of these has to lead to Refresh.
        bool possible =
            selection.skillId && !m_pending && !(selection.flags & 1) && VnPlayerGold() >= price && points != 0;
        FrameEnable(FrameGetChild(m_frameId, VN_LEARN_SKILL_CHILD_ACCEPT), possible);
        TArray<CodedString> text;
        // The price depends on the points spent and not on the selected skill, so it is shown even
        // with nothing selected.
        VnAppendPriceText(&text, price, 1, true);
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, VN_LEARN_SKILL_CHILD_COST),
                              TextEncode(TEXT_COST, 10, text.Ptr(), 0));
    }
    void SetHeader() {
        AgentId agent = CharCliAgentGetControlled();
        if (!agent) return;
        uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
        uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
        if (primary >= CHAR_PROFESSIONS) return;
        const CodedString* first = TextEncodeId(ConstCharGetProfessionName(primary));
        // A secondary profession of 0 or out of range gives the header with one name. In the
        // argument list 10 and 11 introduce the first and second text, and 0 ends it.
        const CodedString* header =
            secondary && secondary < CHAR_PROFESSIONS
                ? TextEncode(TEXT_HEADER_PAIR, 10, first, 11, TextEncodeId(ConstCharGetProfessionName(secondary)), 0)
                : TextEncode(TEXT_HEADER_ONE, 10, first, 0);
        FrameSendMsg(List(), SKILL_LIST_MSG_SET_LABEL, (void*)header, nullptr);
    }
    void Buy() {
        // Both asserts rely on Refresh, which enables the accept button only with a selection and
        // no open purchase.
        ASSERT_TEXT(!m_pending, "!m_pendingSkillId");
        SkillListEntry selection = Selection();
        ASSERT(selection.skillId);
        uint32_t skill = selection.skillId;
        // The PvP version shown stands for the base skill, which is what is bought.
        if (IsPvpVersion(skill) && Linked(skill) < SKILLS) skill = Linked(skill);
        CharCliSendDialogAnswer(skill | ANSWER_LEARN);
        // The base id is kept, not the one shown, because OnCopies compares it with the id in the
        // character's report.
        m_pending = skill;
        FrameEnable(FrameGetChild(m_frameId, VN_LEARN_SKILL_CHILD_ACCEPT), 0);
    }
    // Handles two things in turn: the list entry of the reported skill, then the purchase, if the
    // report is the one Buy waits for.
    void OnCopies(uint32_t skill) {
        if (skill != SKILL_NONE_COPY) {
            uint32_t shown = Shown(skill);
            uint32_t copies = 0;
            FrameSendMsg(List(), SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)shown, &copies);
            if (copies) {
                // The entry is taken out and added again to give it the known flags. The new entry
                // has exactly those, so an earlier mark is gone.
                FrameSendMsg(List(), SKILL_LIST_MSG_REMOVE, (void*)(uintptr_t)shown, nullptr);
                SkillListEntry known = {shown, LIST_FLAG_KNOWN};
                FrameSendMsg(List(), SKILL_LIST_MSG_ADD, &known, nullptr);
            }
        }
        if (!m_pending || skill != m_pending) return;
        // Cleared before Refresh, which can then weigh the next purchase with the new points and
        // gold.
        m_pending = 0;
        UiPlaySoundFile(SOUND_DONE);
        Refresh();
    }

    FrameId m_frameId;
    // Base id of the skill being bought, 0 when no purchase is open.
    uint32_t m_pending = 0;
};

} // namespace

// Routes the frame's messages to the page object whose pointer is kept in *hdr.param, from
// creation until destruction.
unsigned VnLearnSkillProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    CVnLearnSkill* page = (CVnLearnSkill*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // data points at a word that holds the create parameter, hence the two steps. The
        // parameter is required.
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        // The pointer is stored before Create runs, so that a notification a child sends while the
        // page is being built already finds the object.
        page = new (ALLOC(sizeof(CVnLearnSkill))) CVnLearnSkill(hdr.frameId);
        *hdr.param = page;
        page->Create(*open);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The default handling runs while the page still exists, and its answer is kept, since the
        // object and the slot are gone by the return.
        unsigned answer = FrameDefProc(header, data, result);
        if (page) {
            // Counterpart of the placement new on ALLOC memory: the destructor is called by hand,
            // then the memory is freed.
            page->~CVnLearnSkill();
            FREE(page);
            *hdr.param = nullptr;
        }
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); return 0;
    case UI_MSG_PROFESSIONS_CHANGED:
    case UI_MSG_SKILL_COPIES:
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_TRANSACTION_UPDATE: page->OnMessage(hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
