// The damage monitor and its entries.
#include "Ui/Game/Hud/GmDmgMonitor.h"

#include <cmath>
#include <iterator>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Hud/GmEffect.h"

namespace {

constexpr unsigned CHILD_LIST = GM_DMG_MONITOR_CHILD_LIST;
enum : unsigned {
    ENTRY_ICON = GM_DMG_MONITOR_ENTRY_ICON,
    ENTRY_NAME = GM_DMG_MONITOR_ENTRY_NAME,
    ENTRY_COUNT = GM_DMG_MONITOR_ENTRY_COUNT,
    ENTRY_IMAGE = GM_DMG_MONITOR_ENTRY_IMAGE,
};
// The two values taken from the header fill FRAME_MSG_EX + 1 and + 2, so the private messages must
// keep clear of them.
enum : unsigned {
    ENTRY_MSG_RESET = FRAME_MSG_EX,
    ENTRY_MSG_GET_AGE = GM_DMG_MONITOR_ENTRY_MSG_GET_AGE,
    ENTRY_MSG_GET_HIT = GM_DMG_MONITOR_ENTRY_MSG_GET_HIT,
    ENTRY_MSG_ONE_MORE = FRAME_MSG_EX + 3,
    ENTRY_MSG_SHOW = FRAME_MSG_EX + 4,
};
constexpr unsigned ICON_STYLE = 0x100, NAME_STYLE = 0x100, COUNT_STYLE = 0x8101;
constexpr unsigned TEXT_STYLE = 7;
constexpr uintptr_t TEXT_FONT_FLAGS = 16;
constexpr uint32_t TEXT_COLOR = 0xFFFF8080;
constexpr TextStringId TEXT_HIT_COUNT = 55319;
constexpr float ICON_SIDE = 32, ENTRY_ICON_ROOM = 32, COUNT_MIN_WIDTH = 25, NAME_MIN_ROOM = 100;
// An entry stays at full opacity for 4.75 seconds and fades for 0.25, five seconds in all; below
// an opacity of 0.05 it counts as gone.
constexpr float FADE_AFTER = 4.75f, FADE_SECONDS = 0.25f, FADED = 0.05f;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr unsigned TIP_LEFT_BOTTOM = 10, TIP_RIGHT_BOTTOM = 12;

// The pop: the icon grows from 8 to 48 units and settles at 32, centred at (16, 16), for 2.25 seconds.
constexpr GmEffectKey POP_OPACITY[] = {{0, 0, 1.0f}};
constexpr GmEffectKey2 POP_OFFSET[] = {{0, 2, 16, 16},     {0.05f, 2, 16, 16}, {0.10f, 2, 16, 16}, {0.15f, 2, 16, 16},
                                       {0.20f, 2, 16, 16}, {0.25f, 2, 16, 16}, {0.30f, 2, 16, 16}, {0.35f, 2, 16, 16},
                                       {0.40f, 2, 16, 16}, {0.45f, 2, 16, 16}};
constexpr GmEffectKey POP_SIZE[] = {{0, 0, 8}, {0.05f, 2, 48}, {0.1f, 2, 32}};

using Hit = GmDmgMonitorHit;

// The spacing unit of the layout: one half line above an entry's content and beside its icon, two
// between count and name.
float HalfLine(FrameId frameId) {
    return FrameGetTextHeight(frameId) / 2;
}

// Whether a frame's right edge on the screen passes three quarters of the root's width.
bool PassesThreeQuarters(FrameId frameId, float width) {
    return FrameMapPoint(frameId, {0, 0}, 0).x + width > 0.75f * FrameGetScreenSize().x;
}

FrameId MakeText(FrameId entry, unsigned style, unsigned code) {
    FrameId text = FrameCreate(entry, style, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, TEXT_STYLE);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)TEXT_FONT_FLAGS, nullptr);
    uint32_t color = TEXT_COLOR;
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    // The texts take no mouse input.
    FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

// One row of the monitor. Set shows a hit and restarts the clock, OnFramePrepare fades the row out
// and marks it free by clearing m_skill, and the monitor then fills it again through the messages
// in EntryProc. The frame itself stays in the list while free.
class CGmDmgMonitorEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // data points to the create parameter, which is itself the address of the hit.
        const Hit& hit = *(const Hit*)*(const uintptr_t*)data;
        MakeText(m_frameId, NAME_STYLE, ENTRY_NAME);
        // Hidden until a second hit: OneMore shows it and Reset hides it again.
        FrameShow(MakeText(m_frameId, COUNT_STYLE, ENTRY_COUNT), 0);
        FrameId image = FrameCreate(m_frameId, 0, ENTRY_IMAGE, GmCtlSkImageProc, 0, nullptr);
        // Never shown; it only supplies the model that Set turns into the popping icon.
        FrameShow(image, 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        // Must come last, as Set fills the name, count and image children made above.
        Set(hit);
    }

    void OnFramePrepare(void* data) override {
        // Age counts on even when one of the returns below holds the entry, so an entry already
        // past 4.75 seconds starts to fade as soon as the hold ends.
        m_age += *(const float*)data;
        AvStatInfo health = {};
        if (AgentId controlled = CharCliAgentGetControlled()) AvGetHealth(controlled, &health);
        bool alive = !(health.status & CHAR_STATUS_DEAD);
        // While the controlled character is dead its entries stay readable, except for an
        // observer. With no controlled agent the status stays 0, which counts as alive.
        if (!(MissionCliIsObserver() || alive)) return;
        FrameId icon = FrameGetChild(m_frameId, ENTRY_ICON);
        if (icon && FrameIsMouseOver(icon)) return;
        // m_fading keeps the fade from being started anew on each later prepare.
        if (m_age > FADE_AFTER && !m_fading) {
            FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, 0);
            m_fading = true;
        }
        if (m_fading && FrameGetOpacity(m_frameId) < FADED && m_skill) {
            // Skill 0 tells the monitor that the entry can be reused. Until then a new hit of the
            // same skill still finds it and adds to its sum.
            m_skill = 0;
            FrameInvalidate(m_frameId);
        }
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (!layout.width || !layout.height) return;
        // Near the right edge the row is mirrored, with the icon at the right. On a screen 1600
        // wide the limit is 1200: a list starting at 1100 with entries 200 wide reaches 1300 and
        // is mirrored.
        bool right = PassesThreeQuarters(FrameGetParent(m_frameId), layout.width);
        unsigned side = right ? RIGHT : LEFT;
        if (FrameId icon = FrameGetChild(m_frameId, ENTRY_ICON))
            FrameSetTooltipStyle(icon, right ? TIP_RIGHT_BOTTOM : TIP_LEFT_BOTTOM,
                                 right ? TIP_RIGHT_BOTTOM : TIP_LEFT_BOTTOM, {right ? -32.0f : 32.0f, 0});
        float half = HalfLine(m_frameId);
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(half, TOP, &rect);
        if (FrameId icon = FrameGetChild(m_frameId, ENTRY_ICON)) {
            FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                       ICON_SIDE, ICON_SIDE};
            // Placed with a copy, so that rect stays whole for the texts.
            MathRect place = rect;
            FrameSetMargins(icon, BOTTOM | side, &place, &size);
        }
        // Steps past the icon: with a text height of 16 that is 8 + 32 = 40 units from the chosen
        // side.
        FrameMarginsInset(half + ENTRY_ICON_ROOM, side, &rect);
        FrameId count = FrameGetChild(m_frameId, ENTRY_COUNT);
        float countWidth = std::fmax(COUNT_MIN_WIDTH, FrameGetPreferredSize(count).x);
        FrameMarginsParams countSize = {FrameMarginsParams::INPUT_WIDTH_EXACT, countWidth, 0};
        FrameSetMargins(count, side | CENTER | STACK_H, &rect, &countSize);
        FrameMarginsInset(2 * half, side, &rect);
        FrameId name = FrameGetChild(m_frameId, ENTRY_NAME);
        // With less than 100 units left the name is hidden, leaving icon and count; a later, wider
        // layout shows it again.
        bool room = rect.x1 - rect.x0 >= NAME_MIN_ROOM;
        FrameShow(name, room);
        if (room) FrameSetMargins(name, side | CENTER, &rect, nullptr);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Only the height is set. It has to agree with CGmDmgMonitor::EntryHeight, which decides
        // how many entries fit.
        measure.size[1] = HalfLine(m_frameId) + 32;
    }

    // Sent before ENTRY_MSG_SHOW when an entry is taken over for another skill, because Set writes
    // the count text from m_hits.
    void Reset() {
        m_hits = 1;
        FrameShow(FrameGetChild(m_frameId, ENTRY_COUNT), 0);
    }
    // Sent after ENTRY_MSG_SHOW for a repeated hit; it rewrites the count text that Set has just
    // made from the old number.
    void OneMore() {
        ++m_hits;
        CountText();
        FrameShow(FrameGetChild(m_frameId, ENTRY_COUNT), 1);
    }

    // Shows hit as given and replaces the old sum, so the caller adds up the damage beforehand.
    // The hit count is left to Reset and OneMore.
    void Set(const Hit& hit) {
        // Brings an entry that was fading back to full opacity.
        FrameFadeOpacity(m_frameId, 1, 1, FADE_SECONDS, 4);
        m_fading = false;
        m_age = 0;
        m_sum = hit.amount;
        m_skill = hit.skill;
        FrameId image = FrameGetChild(m_frameId, ENTRY_IMAGE);
        // The image must have the new skill before its icon model is asked for.
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)hit.skill, nullptr);
        SkillImageIconModel model = {};
        FrameSendMsg(image, SKILL_IMAGE_MSG_GET_ICON_MODEL, nullptr, &model);
        // The icon is made anew on every hit so that the pop plays from its start; the old one
        // goes first because both use the same child code.
        if (FrameId old = FrameGetChild(m_frameId, ENTRY_ICON)) FrameDestroy(old);
        FrameId icon = 0;
        if (model.model) {
            const GmEffectFloaterParam param = {model.model,
                                                {0, 0, 1, 1},
                                                {1, 1},
                                                POP_OPACITY,
                                                (unsigned)std::size(POP_OPACITY),
                                                POP_OFFSET,
                                                (unsigned)std::size(POP_OFFSET),
                                                POP_SIZE,
                                                (unsigned)std::size(POP_SIZE)};
            icon = FrameCreate(m_frameId, ICON_STYLE, ENTRY_ICON, GmEffectFloaterProc, (uintptr_t)&param, nullptr);
            // The model handle received above is closed here once the icon has been created.
            // Without a model there is no icon, and the tooltip is skipped too.
            HandleClose(model.model);
        }
        CtlTextSetCodedText(FrameGetChild(m_frameId, ENTRY_NAME), TextEncode(ConstSkillGetData(hit.skill)->name, 0u));
        if (icon) {
            const TipSkillMsgCreate tip = {hit.skill, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0};
            FrameSetTooltip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
            // The entry's parent is the list and the list's parent is the monitor.
            FrameId monitor = FrameGetParent(FrameGetParent(m_frameId));
            bool right = PassesThreeQuarters(monitor, FrameGetPreferredSize(m_frameId).x);
            FrameSetTooltipStyle(icon, right ? TIP_LEFT_BOTTOM : TIP_RIGHT_BOTTOM,
                                 right ? TIP_RIGHT_BOTTOM : TIP_LEFT_BOTTOM, {0, 0});
            // Clears every mouse flag except the one with value 16.
            FrameSetMouseFlags(icon, 0, ~16u);
        }
        CountText();
        FrameInvalidate(m_frameId);
    }

    float m_age = 0;
    int m_hits = 1;
    // Not part of the texts; the monitor reads it through ENTRY_MSG_GET_HIT to add the next hit.
    uint32_t m_sum = 0;
    // 0 marks the entry as free.
    SkillId m_skill = 0;

private:
    void CountText() {
        CtlTextSetCodedText(FrameGetChild(m_frameId, ENTRY_COUNT),
                            TextEncode(TEXT_HIT_COUNT, 1u, (uint32_t)m_hits, 0u));
    }

    bool m_fading = false;
};

CGmDmgMonitorEntry* Entry(const FrameMsgHdr* hdr) {
    return static_cast<CGmDmgMonitorEntry*>(UiCtlInstanceGet(*hdr));
}

// The entry's own messages end here; all others go on to UiCtlInstanceProc. For the two queries
// result must point to a float and to a GmDmgMonitorHit.
unsigned EntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case ENTRY_MSG_RESET: Entry(hdr)->Reset(); return 0;
    case ENTRY_MSG_GET_AGE: *(float*)result = Entry(hdr)->m_age; return 0;
    case ENTRY_MSG_GET_HIT: *(Hit*)result = {Entry(hdr)->m_sum, Entry(hdr)->m_skill}; return 0;
    case ENTRY_MSG_ONE_MORE: Entry(hdr)->OneMore(); return 0;
    case ENTRY_MSG_SHOW: Entry(hdr)->Set(*(const Hit*)data); return 0;
    }
    return UiCtlInstanceProc<CGmDmgMonitorEntry>(hdr, data, result);
}

// Receives the damage messages and gives each skill one entry in its list. It keeps no record of
// the entries: OnDamage asks each of them what it shows and, when it must, how old it is.
class CGmDmgMonitor : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, 0, CHILD_LIST, CtlFrameListProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_DAMAGE);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (!layout.width || !layout.height) return;
        m_width = layout.width;
        // OnDamage measures against this height. It is 0 before the first layout, so no entry can
        // be made until then and such hits are dropped.
        m_height = layout.height;
        FrameId list = List();
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(list, FILL_H | FILL_V, &rect, nullptr);
        // One entry more than fits stays: new entries are made only while they fit.
        TArray<FrameId> entries;
        FrameGetChildren(list, &entries);
        // A height of 200 with entries of 40 gives 5 + 1 = 6. With 8 entries the last two are
        // destroyed, from the end backwards.
        unsigned keep = (unsigned)std::floor(layout.height / EntryHeight()) + 1;
        for (unsigned i = entries.Count(); i > keep; --i)
            FrameDestroy(entries[i - 1]);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(List(), {measure.width, measure.height});
        // A list without any size leaves the values already in measure.size.
        if (!size.x && !size.y) return;
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // Tries in turn the entry that shows this skill, the first free entry, a new one if it fits,
    // and the one longest without a hit.
    void OnDamage(const Hit& hit) {
        // 0 is the mark of a free entry, so a hit without a skill cannot be shown.
        if (!hit.skill) return;
        GmHelpGuideEntryForSkill(hit.skill);
        TArray<FrameId> entries;
        FrameGetChildren(List(), &entries);
        FrameId free = 0;
        for (unsigned i = 0; i < entries.Count(); ++i) {
            Hit shown = {};
            FrameSendMsg(entries[i], ENTRY_MSG_GET_HIT, nullptr, &shown);
            if (shown.skill == hit.skill) {
                Hit sum = {shown.amount + hit.amount, hit.skill};
                FrameSendMsg(entries[i], ENTRY_MSG_SHOW, &sum, nullptr);
                FrameSendMsg(entries[i], ENTRY_MSG_ONE_MORE, nullptr, nullptr);
                return;
            }
            // The search goes on after a free entry is found, since a later one may already show
            // this skill.
            if (!shown.skill && !free) free = entries[i];
        }
        // With a height of 200 and entries of 40 the fifth still fits at exactly 200, while a
        // sixth would need 240.
        if (!free && (float)(entries.Count() + 1) * EntryHeight() <= m_height) {
            // The rising code gives each new entry a child code of its own. A new entry starts
            // with one hit, so it needs no reset.
            CtlFrameListAddItem(List(), 0, m_nextCode++, EntryProc, (uintptr_t)&hit);
            return;
        }
        if (!free) {
            // Starts below any age, so that an entry hit just now, with age 0, can be chosen too;
            // among equal ages the first wins.
            float oldest = -1;
            for (unsigned i = 0; i < entries.Count(); ++i) {
                float age = 0;
                FrameSendMsg(entries[i], ENTRY_MSG_GET_AGE, nullptr, &age);
                if (age > oldest) oldest = age, free = entries[i];
            }
        }
        // Reached with nothing when the list is empty and not even one entry fits.
        if (!free) return;
        FrameSendMsg(free, ENTRY_MSG_RESET, nullptr, nullptr);
        FrameSendMsg(free, ENTRY_MSG_SHOW, (void*)&hit, nullptr);
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, CHILD_LIST); }
    // Uses the monitor's own text height, so the result holds for the entries only while both have
    // the same one.
    float EntryHeight() const { return HalfLine(m_frameId) + 32; }

    float m_width = 0, m_height = 0;
    unsigned m_nextCode = 0;
};

} // namespace

unsigned GmDmgMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_AGENT_DAMAGE) {
        // The payload is read as two words, first the amount and then the skill, in the order of
        // GmDmgMonitorHit.
        const uint32_t* words = (const uint32_t*)data;
        static_cast<CGmDmgMonitor*>(UiCtlInstanceGet(*hdr))->OnDamage({words[0], words[1]});
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmDmgMonitor>(hdr, data, result);
}
