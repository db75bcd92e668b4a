/*
 * Shows one copy of a skill as an icon or a detail row and turns mouse presses on it into
 * selection and dragging. Creation stores the skill and asks for its decoded name, but makes no
 * children; these come with the view mode message and are rebuilt whenever the mode changes. The
 * name arrives later through OnTextDecoded, which refreshes the row and reports to the group so
 * that the entry can be sorted. The entry decides nothing about selection or drag permission
 * itself: it notifies its parent and takes the answers from there.
 */
#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

namespace {

constexpr TextStringId TEXT_NAME_WITH_REMARK = 31485;
constexpr unsigned NAME_STYLE = 0x80100, REMARK_STYLE = 0x88100, STAT_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned REMARK_TEXT_STYLE = 2;
constexpr uint32_t COLOR_UNUSABLE_UNDER_PVP = 0xFFB932E6, COLOR_ELITE = 0xFFE6B932, FLAG_PVP_COLOR = 0x2000000;
constexpr float STAT_COLUMN = 35, DRAG_SIZE = 56;

struct Entry : CtlInstance {
    SkillId m_skillId = 0;
    uint32_t m_flags = 0xFFFFFFFF;
    AgentId m_agent = 0;
    TArray<char16_t> m_name; // decoded, terminated
    // SKILL_LIST_VIEW_MODES stands for no view yet: no children and no measured size. It differs
    // from the real modes, so the first one sent always builds the children.
    unsigned m_viewMode = SKILL_LIST_VIEW_MODES;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    bool Icons() const {
        return m_viewMode == SKILL_LIST_VIEW_LARGE_ICONS || m_viewMode == SKILL_LIST_VIEW_SMALL_ICONS;
    }
    TextStringId Remark() const {
        // Remark 903 wins if both flags are set; 0 means no remark.
        return m_flags & SKILL_LIST_ENTRY_FLAG_REMARK_903 ? 903 : m_flags & SKILL_LIST_ENTRY_FLAG_REMARK_904 ? 904 : 0;
    }
    // True when the remark gets a column of its own, which then replaces the stat columns. A
    // remark on an entry that is not greyed is worked into the name text instead.
    bool RemarkColumn() const { return (m_flags & SKILL_LIST_ENTRY_FLAG_GREYED) && Remark(); }

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param, "msg.createParam");
        const SkillListEntry& entry = *(const SkillListEntry*)param;
        ASSERT_TEXT(entry.skillId, "m_skillId");
        m_skillId = entry.skillId;
        m_flags = entry.flags;
        m_name.SetGrowthStep(128);
        // Keeps m_name a valid empty string until the decoded text arrives, since SetNameText and
        // SKILL_LIST_ENTRY_MSG_GET_NAME may read it before that.
        m_name.Add(0);
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGetData(m_skillId)->name), 0);
        // The agent is still 0 here; SKILL_LIST_ENTRY_MSG_SET_AGENT sets the tooltip again,
        // because the agent is part of its create data.
        SetTooltip();
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }
    void SetTooltip() {
        const TipSkillMsgCreate tip = {m_skillId, 0, m_agent ? 0u : 1u, m_agent, 0};
        FrameSetTooltip(m_frameId, 0, GmTipSkillProc, &tip, sizeof tip);
    }
    // Depends on the view mode and, for rows, on the screen position, so it runs after a change of
    // either.
    void SetTooltipStyle() {
        if (Icons()) {
            FrameSetTooltipStyle(m_frameId, FRAME_TIP_ANCHOR_RIGHT | FRAME_TIP_ANCHOR_TOP,
                                 FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT, {0, 0});
        } else if (m_viewMode == SKILL_LIST_VIEW_DETAILS) {
            Vec2 size, root;
            FrameGetRect(m_frameId, nullptr, &size, nullptr, nullptr);
            FrameGetRect(0, nullptr, &root, nullptr, nullptr);
            // Rows put the tip on the side with more room, judged by the row's centre in root
            // coordinates: with a root 1000 wide, a centre at 700 lies right of 500 and the tip is
            // anchored at the row's left.
            bool right = FrameMapPoint(m_frameId, {size.x * 0.5f, size.y * 0.5f}, 0).x > root.x / 2;
            if (right)
                FrameSetTooltipStyle(m_frameId, FRAME_TIP_ANCHOR_BOTTOM | FRAME_TIP_ANCHOR_LEFT,
                                     FRAME_TIP_ALIGN_RIGHT | FRAME_TIP_ALIGN_TOP, {0, 0});
            else
                FrameSetTooltipStyle(m_frameId, FRAME_TIP_ANCHOR_BOTTOM | FRAME_TIP_ANCHOR_RIGHT,
                                     FRAME_TIP_ALIGN_LEFT | FRAME_TIP_ALIGN_TOP, {0, 0});
        }
    }
    // Unusable on this map, greyed by the entry's flag, the skill.
    void SetUpIcon(FrameId icon) {
        // Works on any skill image frame: the entry's own icon as well as the image that
        // OnMouseDown drags.
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_UNUSABLE, (void*)(uintptr_t)!GmSkIsUsableInMission(m_skillId), nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_DESATURATED, (void*)(uintptr_t)(m_flags & SKILL_LIST_ENTRY_FLAG_GREYED),
                     nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)m_skillId, nullptr);
    }
    FrameId MakeIcon() {
        FrameId icon = FrameCreate(m_frameId, 0, SKILL_LIST_ENTRY_CHILD_ICON, GmCtlSkImageProc, 0, nullptr);
        // The icon keeps no mouse flags of its own; pressing and hovering are the entry's
        // business, which hands the highlight down in OnMouseOver.
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
        return icon;
    }
    void SetNameText() {
        FrameId name = Child(SKILL_LIST_ENTRY_CHILD_NAME);
        // Icon views have no name child.
        if (!name) return;
        TextStringId remark = Remark();
        // A greyed entry shows its remark in the separate column, so the name stands alone here;
        // otherwise name and remark are joined into one coded text.
        if (!remark || (m_flags & SKILL_LIST_ENTRY_FLAG_GREYED))
            CtlTextSetText(name, m_name.Ptr());
        else
            CtlTextSetCodedText(name, TextEncode(TEXT_NAME_WITH_REMARK, 7, m_name.Ptr(), 11, TextEncodeId(remark), 0));
    }
    void BuildRow() {
        FrameId icon = MakeIcon();
        FrameId selection = FrameCreate(m_frameId, 0, SKILL_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
        // Puts the selection mark behind the icon and the texts.
        FrameSetLayer(selection, -1);
        FrameId name = FrameCreate(m_frameId, NAME_STYLE, SKILL_LIST_ENTRY_CHILD_NAME, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(name, 0);
        uint32_t skillFlags = ConstSkillGetData(m_skillId)->flags;
        if (skillFlags & (FLAG_PVP_COLOR | SKILLFLAG_ELITE)) {
            // A skill with both flags gets the FLAG_PVP_COLOR colour, not the elite one.
            uint32_t color = skillFlags & FLAG_PVP_COLOR ? COLOR_UNUSABLE_UNDER_PVP : COLOR_ELITE;
            FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        }
        if (RemarkColumn()) {
            FrameId remark =
                FrameCreate(m_frameId, REMARK_STYLE, SKILL_LIST_ENTRY_CHILD_REMARK, CtlTextProc, 0, nullptr);
            FrameSetTextStyle(remark, REMARK_TEXT_STYLE);
            CtlTextSetCodedText(remark, TextEncodeId(Remark()));
        } else {
            GmCtlSkStatKinds kinds = GmCtlSkStatKindsOf(m_skillId);
            for (unsigned row = 0; row < 4; ++row) {
                // Kind 0 means the skill has no such stat. No child is made, and OnLayout deals
                // with the gap.
                if (!kinds.kind[row]) continue;
                const GmCtlSkStatCreate create = {m_skillId, kinds.kind[row]};
                // The child code is the cost code plus the row, so the order of the kinds must
                // match the order of the four stat child codes that OnLayout looks up.
                FrameId stat = FrameCreate(m_frameId, STAT_STYLE, SKILL_LIST_ENTRY_CHILD_COST + row, GmCtlSkStatProc,
                                           (uintptr_t)&create, nullptr);
                FrameSetMouseFlags(stat, 0, 0xFFFFFFFF);
            }
        }
        SetNameText();
        SetUpIcon(icon);
    }
    void SetViewMode(unsigned view) {
        ASSERT_TEXT(view <= SKILL_LIST_VIEW_MODES, "No valid case for switch variable 'm_viewMode'");
        // Repeating the current mode keeps the children, and with them their selection and
        // highlight.
        if (view == m_viewMode) return;
        m_viewMode = view;
        // The modes share no children, so all are dropped before the new set is made.
        // SKILL_LIST_VIEW_MODES is accepted and leaves the entry empty.
        FrameDestroyChildren(m_frameId);
        if (Icons())
            SetUpIcon(MakeIcon());
        else if (view == SKILL_LIST_VIEW_DETAILS)
            BuildRow();
        // The tip anchors and the measured size both depend on the mode, so both are brought up to
        // date along with the picture.
        SetTooltipStyle();
        FrameUpdateRect(m_frameId);
        FrameInvalidateRect(m_frameId);
    }
    void SetSelected(bool selected) {
        // An icon has no selection child; its image's drop target look serves as the mark.
        if (Icons())
            FrameSendMsg(Child(SKILL_LIST_ENTRY_CHILD_ICON), SKILL_IMAGE_MSG_SET_DROP_TARGET,
                         (void*)(uintptr_t)selected, nullptr);
        else if (m_viewMode == SKILL_LIST_VIEW_DETAILS)
            FrameSendMsg(Child(SKILL_LIST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                         (void*)(uintptr_t)selected, nullptr);
    }

    void OnMouseDown(void* data, void*) {
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) return;
        // Held in a local because a notification's receiver may destroy this frame and the Entry
        // with it. After each notify the frame must be found valid before a member is touched.
        FrameId frame = m_frameId;
        FrameNotify(frame, SKILL_LIST_ENTRY_NOTIFY_SELECT_ME, nullptr, nullptr);
        if (!FrameIsValid(frame)) return;
        // Stays 0, and no drag starts, if nobody answers.
        uint32_t allowed = 0;
        FrameNotify(frame, SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED, nullptr, &allowed);
        if (!FrameIsValid(frame) || !allowed) return;
        // The default, which the receiver may overwrite.
        Vec2 size = {DRAG_SIZE, DRAG_SIZE};
        FrameNotify(frame, SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, nullptr, &size);
        if (!FrameIsValid(frame)) return;
        // The image is held at its centre: 28, 28 for the default size.
        SetUpIcon(FrameDragBegin(0, GmCtlSkImageProc, 0, size, {size.x * 0.5f, size.y * 0.5f}));
        const SkillDragData drag = {m_skillId, m_agent, CHAR_SKILL_HOTKEYS};
        FrameDragSourceBegin(frame, FRAME_BUTTON_LEFT, 0, MOUSE_OP_DRAG_SKILL, &drag, sizeof drag);
    }
    void OnMouseOver(void* data, void*) {
        if (Icons())
            FrameSendMsg(Child(SKILL_LIST_ENTRY_CHILD_ICON), SKILL_IMAGE_MSG_SET_HIGHLIGHT, data, nullptr);
        else if (m_viewMode == SKILL_LIST_VIEW_DETAILS)
            FrameSendMsg(Child(SKILL_LIST_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }
    void OnDragEnd(void*, void*) { FrameDragEnd(); }
    // A moved or resized row may have crossed the middle of the screen, which changes the side its
    // tip belongs on.
    void OnRect(void*, void*) { SetTooltipStyle(); }
    void OnTextDecoded(void* data, void*) {
        struct Decoded {
            unsigned code;
            const char16_t* text;
        };
        const Decoded& decoded = *(const Decoded*)data;
        // The count includes the terminator: a five-letter name takes 6.
        m_name.SetCount(StrLen(decoded.text) + 1);
        StrCopy(m_name.Ptr(), decoded.text, m_name.Count());
        if (m_viewMode == SKILL_LIST_VIEW_DETAILS) SetNameText();
        // Lets the group put this entry in its place, as it was added before its name was known.
        if (decoded.code == 0) FrameNotify(m_frameId, SKILL_LIST_ENTRY_NOTIFY_NAME_READY, nullptr, nullptr);
    }
    void OnLanguage(void* data, void*) {
        // Asks for the name again in the new language, passing on the message's second word where
        // OnCreate passes 0.
        FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGetData(m_skillId)->name), ((const uint32_t*)data)[1]);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Indexed by view mode, so only for large icons (84) and small icons (44).
        static constexpr float kSides[2] = {84, 44};
        if (Icons()) {
            measure.size[0] = measure.size[1] = kSides[m_viewMode];
        } else if (m_viewMode == SKILL_LIST_VIEW_DETAILS) {
            // A row takes the full width it is offered. With no view mode set, the sizes are left
            // untouched.
            measure.size[0] = measure.width;
            measure.size[1] = 26;
        }
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        if (Icons()) {
            FrameMarginsInset(2, EDGE_FLAGS, &margins);
            FrameSetMargins(Child(SKILL_LIST_ENTRY_CHILD_ICON), FILL_H | FILL_V, &margins, nullptr);
            return;
        }
        if (m_viewMode != SKILL_LIST_VIEW_DETAILS) return;
        // Leaves a one-unit gap between this row and the next.
        FrameMarginsInset(1, BOTTOM, &margins);
        FrameSetMargins(Child(SKILL_LIST_ENTRY_CHILD_SELECTION), FILL_H | FILL_V, &margins, nullptr);
        FrameMarginsInset(1, LEFT, &margins);
        // The icon is square: a row of height 26 leaves 25 after the gap, and so an icon of 23.
        // The lower bound covers rows too low for that.
        float side = std::max(0.0f, margins.y1 - margins.y0 - 2);
        FrameMarginsParams icon = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, side,
                                   side};
        // The STACK_H placements each take their room out of the margins, so the order matters:
        // icon from the left, columns from the right, and the name gets what remains.
        FrameSetMargins(Child(SKILL_LIST_ENTRY_CHILD_ICON), LEFT | CENTER | STACK_H, &margins, &icon);
        FrameMarginsInset(2, RIGHT, &margins);
        if (FrameId remark = Child(SKILL_LIST_ENTRY_CHILD_REMARK)) {
            // A copy, so that the top inset applies to the remark alone; only the right edge it
            // used up is carried back.
            MathRect row = margins;
            FrameMarginsInset(8, TOP, &row);
            FrameSetMargins(remark, RIGHT | TOP | STACK_H, &row, nullptr);
            margins.x1 = row.x1;
        } else {
            // Missing cost, activation and recharge columns keep their room so the columns line up.
            for (unsigned code : {SKILL_LIST_ENTRY_CHILD_RECHARGE, SKILL_LIST_ENTRY_CHILD_ACTIVATION,
                                  SKILL_LIST_ENTRY_CHILD_COST, SKILL_LIST_ENTRY_CHILD_UPKEEP}) {
                FrameId stat = Child(code);
                // Stacked from the right, so recharge is outermost. A skill with a recharge only
                // still gives up 3 x 35 = 105 units, while upkeep, the innermost, takes room just
                // when present.
                if (!stat && code != SKILL_LIST_ENTRY_CHILD_UPKEEP) FrameMarginsInset(STAT_COLUMN, RIGHT, &margins);
                if (!stat) continue;
                FrameMarginsParams column = {FrameMarginsParams::INPUT_WIDTH_MIN, STAT_COLUMN, 0};
                FrameSetMargins(stat, RIGHT | CENTER | STACK_H, &margins, &column);
            }
        }
        FrameMarginsInset(3, LEFT, &margins);
        FrameMarginsInset(5, RIGHT, &margins);
        FrameMarginsInset(8, TOP, &margins);
        FrameSetMargins(Child(SKILL_LIST_ENTRY_CHILD_NAME), LEFT | TOP | STACK_H, &margins, nullptr);
    }

    void OnMessage(const FrameMsgHdr& hdr, void* data, void* result) {
        switch (hdr.msgId) {
        case SKILL_LIST_ENTRY_MSG_DESELECTED: SetSelected(false); break;
        case SKILL_LIST_ENTRY_MSG_SELECTED:
            if (!(hdr.style & GM_CTL_SKILL_LIST_STYLE_NO_CARD)) SetSelected(true);
            break;
        case SKILL_LIST_ENTRY_MSG_GET_NAME: {
            ASSERT_TEXT(result, "decodedText");
            auto& name = *(TArray<char16_t>*)result;
            // The caller's array is resized to fit, terminator included; before the name is
            // decoded it receives an empty string.
            name.SetCount(m_name.Count());
            StrCopy(name.Ptr(), m_name.Ptr(), m_name.Count());
            break;
        }
        case SKILL_LIST_ENTRY_MSG_GET_ENTRY:
            ASSERT_TEXT(result, "entry");
            *(SkillListEntry*)result = {m_skillId, m_flags};
            break;
        case SKILL_LIST_ENTRY_MSG_SET_AGENT: {
            AgentId agent = (AgentId)(uintptr_t)data;
            if (agent == m_agent) break;
            m_agent = agent;
            // The tooltip was created for the previous agent.
            SetTooltip();
            break;
        }
        case SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE: SetViewMode((unsigned)(uintptr_t)data); break;
        }
    }
};

} // namespace

// Messages are routed by range, so the entry message ids must stay contiguous between these two;
// an id outside them goes to the instance handlers and never reaches OnMessage.
unsigned GmCtlSkListEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId < SKILL_LIST_ENTRY_MSG_DESELECTED || hdr.msgId > SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE)
        return CtlInstanceProc<Entry>(header, data, result);
    static_cast<Entry*>(CtlInstanceGet(hdr))->OnMessage(hdr, data, result);
    return FrameDefProc(header, data, result);
}
