// The effect list: its children in sort-group order, their placement and the grid they are laid out in.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Hud/GmEffectLocal.h"

using namespace IGmEffect;

namespace {

// Keeps one icon frame for each effect on an agent, sorts the icons into groups and lays them out
// as a grid growing from the screen's outer corner. GmEffectListProc passes list messages to a
// CGmEffect, whose SetAgent fills the list; broadcast changes for that agent add icons later. The
// list keeps no record of its icons: child codes identify them, their user data holds the sort
// group and sibling order is display order. An icon asks through notifications to be brought
// forward again or removed. Style and agent must be set before icons can be added, as the style
// chooses between received and maintained buffs.
constexpr float DEFAULT_ICON_SIZE = 52;
constexpr unsigned CHILD_STYLE = 0x300, CHILD_STYLE_COMPACT = CHILD_STYLE | CHILD_STYLE_COMPACT_BIT;
constexpr unsigned CHILDREN_TERM = CTL_EFFECT_UPKEEP_TERM;
// Buffs of this skill get the single mission icon instead of a skill icon, and never reach the
// help guide.
constexpr SkillId SKILL_MISSION = 1912;
constexpr uint32_t SKILL_TYPE_NO_GUIDE = 8;
// Sort groups, lowest first: 0 mission, 1 morale, 2 counter, 3 upkeep, 4 to 12 the listed skill
// types, 13 other types. GROUP_UNASSIGNED must stay the highest, as it also marks a child that has
// not been placed yet.
constexpr uintptr_t GROUP_UPKEEP = 3, GROUP_OTHER = 13, GROUP_UNASSIGNED = 14;
constexpr unsigned SKILL_TYPES = 30;

// Code 0 and codes from CHILDREN_TERM on are not effects; layout, sorting and notifications all
// skip such children.
bool IsEffect(unsigned code) {
    return code && code < CHILDREN_TERM;
}

// The sort group of a skill type: the listed types first, then every other.
uintptr_t SkillTypeGroup(uint32_t type) {
    // The position gives the group: type 8 at index 0 is group 4, type 22 at index 2 is group 6,
    // type 6 at index 8 is group 12. A tenth entry would yield 13 and collide with GROUP_OTHER.
    static constexpr uint32_t kOrdered[] = {8, 4, 22, 5, 10, 3, 19, 12, 6};
    // Type 0 and types from 30 on are outside the known range and are kept apart from valid but
    // unlisted ones, so that AssignGroup can log them.
    if (!type || type >= SKILL_TYPES) return GROUP_UNASSIGNED;
    const uint32_t* found = std::find(std::begin(kOrdered), std::end(kOrdered), type);
    return found == std::end(kOrdered) ? GROUP_OTHER : 4 + (uintptr_t)(found - kOrdered);
}

// The list's instance behind GmEffectListProc. Nothing is shown until SetAgent names an agent, and
// agent 0 empties the list again.
class CGmEffect : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_COUNTER_CHANGED);
        FrameRegisterMsg(m_frameId, UI_MSG_MORALE_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_ADDED);
        FrameRegisterMsg(m_frameId, UI_MSG_BUFF_SOURCE_ADDED);
    }

    // A changed effect goes back through ActivateEffect, which may move it to the end of its
    // group; an emptied one is destroyed and the rest close the gap at the next layout.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        if (!IsEffect(note.childCode)) return;
        if (note.notifyId == GM_EFFECT_NOTIFY_CHANGED)
            ActivateEffect(note.childId, note.childCode);
        else if (note.notifyId == GM_EFFECT_NOTIFY_EMPTY) {
            FrameDestroy(note.childId);
            FrameInvalidateRect(m_frameId);
        }
    }

    void OnFrameMsg52(void* data) override {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        // The list's centre in screen coordinates decides its quadrant. On a 1600 by 900 screen a
        // centre at (1200, 700) sets right and upper; one exactly in the middle counts as right
        // but lower.
        Vec2 centre = FrameMapPoint(m_frameId, {rect.width / 2, rect.height / 2}, 0);
        Vec2 screen;
        FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
        // Frame points run up from the bottom: the upper half lies above the middle.
        unsigned flags = 0;
        if (centre.x >= screen.x / 2) flags |= GM_EFFECT_PLACE_RIGHT;
        if (centre.y > screen.y / 2) flags |= GM_EFFECT_PLACE_UPPER;
        if (rect.width < rect.height) flags |= GM_EFFECT_PLACE_TALL;
        // Children are told of a placement only when it changes; those created in between get the
        // current one from CreateChild.
        if (flags == m_placement) return;
        m_placement = flags;
        ForEffects([&](FrameId child, unsigned) {
            FrameSendMsg(child, GM_EFFECT_CHILD_MSG_PLACEMENT, (void*)(uintptr_t)flags, nullptr);
        });
        FrameInvalidateRect(m_frameId);
    }

    // Fills lines along the longer side, starting in the corner nearest the screen's edge. With
    // 160 by 110 units and 52-unit icons there are 3 columns and 2 rows; in the upper left the
    // first icon lies at x 0, the fourth wraps to x 0 one row below.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float w = layout.width, h = layout.height;
        float g = IconSize(w, h);
        bool vertical = h > w;
        bool down = m_placement & GM_EFFECT_PLACE_UPPER, left = m_placement & GM_EFFECT_PLACE_RIGHT;
        float stepX = left ? -g : g, stepY = down ? g : -g; // y counted from the top
        float startX = left ? w - g : 0, startY = down ? 0 : h - g;
        unsigned columns = (unsigned)(w / g), rows = (unsigned)(h / g);
        float x = startX, y = startY;
        unsigned inLine = 0;
        ForEffects([&](FrameId child, unsigned) {
            // Converts y from the top into the frame system's y from the bottom: with h 110 and g
            // 52 the first row lies at 58, the second at 6.
            FrameSetRect(child, {x, h - y - g}, {g, g});
            ++inLine;
            if (!vertical) {
                x += stepX;
                // Wraps only if another row exists; with a single row, icons beyond the last
                // column continue past the edge.
                if (inLine == columns && rows > 1) x = startX, y += stepY, inLine = 0;
            } else {
                y += stepY;
                if (inLine == rows && columns > 1) y = startY, x += stepX, inLine = 0;
            }
        });
    }

    // Asks for as many lines across the shorter side as the icons can fill, then for the length
    // they need. With 5 icons in 160 by 110 at size 52 that is 2 rows, 104 high, and 3 columns,
    // 156 wide. The fill style takes all the offered room instead.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float w = measure.width, h = measure.height;
        if (m_style & GM_EFFECT_STYLE_FILL) {
            measure.size[0] = w;
            measure.size[1] = h;
            return;
        }
        float m = IconSize(w, h);
        unsigned columns = (unsigned)(w / m), rows = (unsigned)(h / m);
        unsigned n = 0;
        ForEffects([&](FrameId, unsigned) { ++n; });
        // Less room than one icon holds no whole line.
        if (!columns || !rows) {
            measure.size[0] = measure.size[1] = 0;
            return;
        }
        auto along = [&](unsigned lines, unsigned across) {
            // Divides rounding up, so a partly filled line counts as whole: 5 icons over 2 lines
            // need (5 + 2 - 1) / 2 = 3.
            return m * (float)(across > 1 ? (n + lines - 1) / lines : 1);
        };
        if (h <= w) {
            measure.size[1] = m * (float)std::min(n, rows);
            measure.size[0] = along(rows, columns);
        } else {
            measure.size[0] = m * (float)std::min(n, columns);
            measure.size[1] = along(columns, rows);
        }
    }

    // Rebuilds the list from the character client's current state; setting the same agent again
    // does nothing. Old icons must go first, because their codes would collide with those of the
    // new agent.
    void SetAgent(AgentId agent) {
        if (agent == m_agentId) return;
        m_agentId = agent;
        FrameDestroyChildren(m_frameId);
        FrameInvalidateRect(m_frameId);
        if (!agent) return;
        unsigned cursor = 0;
        if (m_style & GM_EFFECT_STYLE_UPKEEP) {
            while (const BuffSource* buff = CharCliEnumBuffSources(agent, &cursor))
                AddUpkeep(buff);
            return;
        }
        AddCounter();
        AddMorale();
        while (const BuffTarget* buff = CharCliEnumBuffTargets(agent, &cursor))
            AddSkill(*buff);
    }

    void SetIconSize(float size) {
        if (size == m_iconSize) return;
        m_iconSize = size;
        FrameInvalidateRect(m_frameId);
    }

    // These messages are broadcast for every agent, with the agent's id as the payload's first
    // word, so others are dropped here. A list shows either maintained buffs or received effects,
    // hence the style test in each case.
    void OnUiMsg(unsigned msgId, const void* data) {
        const uint32_t* words = (const uint32_t*)data;
        bool upkeep = m_style & GM_EFFECT_STYLE_UPKEEP;
        if (!m_agentId || words[0] != m_agentId) return;
        switch (msgId) {
        case UI_MSG_AGENT_COUNTER_CHANGED:
            if (!upkeep) AddCounter();
            break;
        case UI_MSG_MORALE_UPDATE:
            if (!upkeep) AddMorale();
            break;
        case UI_MSG_BUFF_ADDED:
            if (!upkeep) AddSkill(*EntryOf<BuffTarget>(data));
            break;
        case UI_MSG_BUFF_SOURCE_ADDED:
            if (upkeep) AddUpkeep(EntryOf<BuffSource>(data));
            break;
        }
    }

    // Public because GmEffectListProc stores it after the instance has been created; OnFrameCreate
    // still sees 0 here.
    unsigned m_style = 0;

private:
    // The cast is unchecked: T must be the entry type belonging to the message, BuffTarget for a
    // received buff and BuffSource for a maintained one.
    template <class T> static const T* EntryOf(const void* data) { return ((const BuffMsg<T>*)data)->entry; }

    // Visits a copy of the child list, in the order that layout and sorting rely on.
    template <class F> void ForEffects(F&& visit) {
        TArray<FrameId> children;
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count(); ++i) {
            unsigned code = FrameGetChildCode(children[i]);
            if (IsEffect(code)) visit(children[i], code);
        }
    }

    // Shrinks icons to the smaller side of the frame; the floor of 1 keeps the divisions into
    // columns and rows away from zero.
    float IconSize(float w, float h) const { return std::max(std::min({m_iconSize, w, h}), 1.0f); }

    void AddSkill(const BuffTarget& buff) {
        if (buff.skill == SKILL_MISSION) {
            if (!FrameGetChild(m_frameId, CTL_EFFECT_MISSION))
                CreateChild(CTL_EFFECT_MISSION, GmEffectMissionProc, m_agentId);
            return;
        }
        // The server names the skill: one the skill table lacks has no icon.
        if (!buff.skill || buff.skill >= SKILLS) {
            LogMsgA(LOG_TYPE_ERROR, "GmEffect: buff %u of agent %u names skill %u", buff.buffId, m_agentId, buff.skill);
            return;
        }
        unsigned code = CTL_EFFECT_SKILL_FIRST + buff.skill;
        // One icon stands for all buffs of a skill on this agent, so a further buff creates no
        // second child. The help guide entry below is made either way.
        if (!FrameGetChild(m_frameId, code)) {
            const SkillParam param = {m_agentId, buff.skill};
            FrameId child = CreateChild(code, GmEffectSkillProc, (uintptr_t)&param);
            FrameSendMsg(child, GM_EFFECT_CHILD_MSG_ADD, (void*)&buff, nullptr);
        }
        if (ConstSkillGetData(buff.skill)->type != SKILL_TYPE_NO_GUIDE) GmHelpGuideEntryForSkill(buff.skill);
    }

    void AddUpkeep(const BuffSource* buff) {
        // The buff id is added to the first upkeep code, so an id this large would reach
        // CHILDREN_TERM, where codes no longer count as effects.
        if (buff->buffId >= CTL_EFFECT_UPKEEP_TERM - CTL_EFFECT_UPKEEP_FIRST) {
            LogMsgA(LOG_TYPE_ERROR, "GmEffect: maintained buff id %u of agent %u has no icon", buff->buffId, m_agentId);
            return;
        }
        // The parameter lives on the stack: the child has to take what it needs from it before
        // this method returns.
        const UpkeepParam param = {m_agentId, buff};
        CreateChild(CTL_EFFECT_UPKEEP_FIRST + buff->buffId, GmEffectUpkeepProc, (uintptr_t)&param);
    }

    void AddCounter() {
        if (CharCliEffectListGet(m_agentId) && !FrameGetChild(m_frameId, CTL_EFFECT_COUNTER))
            CreateChild(CTL_EFFECT_COUNTER, GmEffectCounterProc, m_agentId);
    }

    void AddMorale() {
        // Neutral morale gets no icon, and an existing icon is left as it is.
        if (CharCliGetMorale(m_agentId) != CHAR_MORALE_NEUTRAL && !FrameGetChild(m_frameId, CTL_EFFECT_MORALE))
            CreateChild(CTL_EFFECT_MORALE, GmEffectMoraleProc, m_agentId);
    }

    // Creates an icon and places it in its group. The code must be free among the children, so
    // callers check first or, for upkeep, rely on distinct buff ids.
    FrameId CreateChild(unsigned code, FrameProc proc, uintptr_t param) {
        ASSERT_TEXT(!FrameGetChild(m_frameId, code), "!FrameGetChild(ThisFrame(), effectCode)");
        unsigned style = (m_style & GM_EFFECT_STYLE_COMPACT) ? CHILD_STYLE_COMPACT : CHILD_STYLE;
        FrameId child = FrameCreate(m_frameId, style, code, proc, param, nullptr);
        FrameSetLayer(child, (int)m_activations++);
        FrameSendMsg(child, GM_EFFECT_CHILD_MSG_PLACEMENT, (void*)(uintptr_t)m_placement, nullptr);
        // Marks the child as new, so that ActivateEffect assigns its group and animates it even if
        // it already stands in the right place.
        FrameSetUserData(child, GROUP_UNASSIGNED);
        FrameSetSiblingOrder(child, FRAME_ORDER_BEFORE, 0);
        ActivateEffect(child, code);
        return child;
    }

    uintptr_t AssignGroup(unsigned code) {
        switch (code) {
        case CTL_EFFECT_MISSION: return 0;
        case CTL_EFFECT_COUNTER: return 2;
        case CTL_EFFECT_MORALE: return 1;
        }
        ASSERT(code >= CTL_EFFECT_SKILL_FIRST && code < CHILDREN_TERM);
        // Upkeep codes lie above the skill codes, so they must be caught before the code is turned
        // into a skill id.
        if (code >= CTL_EFFECT_UPKEEP_FIRST) return GROUP_UPKEEP;
        SkillId skill = code - CTL_EFFECT_SKILL_FIRST;
        uint32_t type = ConstSkillGetData(skill)->type;
        uintptr_t group = SkillTypeGroup(type);
        if (group == GROUP_UNASSIGNED)
            LogMsgA(LOG_TYPE_ERROR,
                    "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: "
                    "%u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                    type, skill);
        return group;
    }

    // A child ends as the last of its group; it animates when it moved or is new.
    void ActivateEffect(FrameId child, unsigned code) {
        uintptr_t group = FrameGetUserData(child);
        bool fresh = group == GROUP_UNASSIGNED;
        if (fresh) {
            group = AssignGroup(code);
            // Stored before the search below: with GROUP_UNASSIGNED still in its user data, the
            // child would count as a later group and could find itself.
            FrameSetUserData(child, group);
        }
        FrameId after = 0;
        ForEffects([&](FrameId other, unsigned) {
            // Finds the first icon of a higher group. With groups 0, 4, 4, 13 a child of group 4
            // goes before the 13; if none is higher, 0 stands for the end of the list.
            if (!after && FrameGetUserData(other) > group) after = other;
        });
        // If the child already precedes that icon, it is the last of its group: a known child then
        // returns without animation, while a new one still gets it.
        if (after != FrameGetRelative(m_frameId, FRAME_REL_CHILD_NEXT, child)) {
            FrameSetSiblingOrder(child, FRAME_ORDER_BEFORE, after);
            FrameInvalidateRect(m_frameId);
        } else if (!fresh)
            return;
        FrameSendMsg(child, GM_EFFECT_CHILD_MSG_ACTIVATE, nullptr, nullptr);
        FrameSetLayer(child, (int)m_activations++);
    }

    AgentId m_agentId = 0;
    float m_iconSize = DEFAULT_ICON_SIZE;
    // Ever-growing layer number, not reset by SetAgent, so the icon activated last has the highest
    // layer.
    uint32_t m_activations = 0;
    unsigned m_placement = 0;
};

} // namespace

// Setting the agent or icon size needs the instance, so both must follow the frame's creation.
// Broadcasts go to the instance and then on to the default handler.
unsigned GmEffectListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_EFFECT_MSG_SET_AGENT:
        static_cast<CGmEffect*>(UiCtlInstanceGet(*hdr))->SetAgent((AgentId)(uintptr_t)data);
        return 0;
    case GM_EFFECT_MSG_SET_ICON_SIZE:
        static_cast<CGmEffect*>(UiCtlInstanceGet(*hdr))->SetIconSize(*(const float*)data);
        return 0;
    case UI_MSG_AGENT_COUNTER_CHANGED:
    case UI_MSG_MORALE_UPDATE:
    case UI_MSG_BUFF_ADDED:
    case UI_MSG_BUFF_SOURCE_ADDED:
        static_cast<CGmEffect*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    unsigned answer = UiCtlInstanceProc<CGmEffect>(hdr, data, result);
    // Must follow UiCtlInstanceProc, which makes the instance on this message.
    if (hdr->msgId == FRAME_MSG_CREATE) static_cast<CGmEffect*>(UiCtlInstanceGet(*hdr))->m_style = hdr->style;
    return answer;
}

// Gives the default, not a size set on a particular list by message.
float GmEffectGetIconSize() {
    return DEFAULT_ICON_SIZE;
}

// The tooltip leaves the icon towards the screen's middle: above an icon in the lower half, below one in the upper
// half. Edges by name: the frame system's y grows upwards, so its "top" edge is the rectangle's y1.
void GmEffectTooltipPlacement(FrameId frameId, unsigned placement) {
    // For a wide list at the upper right the anchor is left and bottom, the alignment left and
    // top. A tall list keeps the anchor but reverses both alignments, to right and bottom.
    bool right = placement & GM_EFFECT_PLACE_RIGHT, upper = placement & GM_EFFECT_PLACE_UPPER;
    unsigned anchor = (right ? FRAME_TIP_ANCHOR_LEFT : FRAME_TIP_ANCHOR_RIGHT) |
                      (upper ? FRAME_TIP_ANCHOR_BOTTOM : FRAME_TIP_ANCHOR_TOP);
    unsigned align = (placement & GM_EFFECT_PLACE_TALL) ? (right ? FRAME_TIP_ALIGN_RIGHT : FRAME_TIP_ALIGN_LEFT) |
                                                              (upper ? FRAME_TIP_ALIGN_BOTTOM : FRAME_TIP_ALIGN_TOP)
                                                        : (right ? FRAME_TIP_ALIGN_LEFT : FRAME_TIP_ALIGN_RIGHT) |
                                                              (upper ? FRAME_TIP_ALIGN_TOP : FRAME_TIP_ALIGN_BOTTOM);
    FrameSetTooltipStyle(frameId, anchor, align, {0, 0});
}
