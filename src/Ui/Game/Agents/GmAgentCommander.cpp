// The agent commander window, its AI mode buttons and its action button.
#include "Ui/Game/Agents/GmAgentCommander.h"

#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Agents/GmHeroCommander.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "Ui/Game/Hud/GmSkBar.h"

namespace {

// Runs a window that shows one agent and lets the player command it if it is a hero.
// AgentCommanderProc passes the agent to CAgentCommander::Show, which hands it on to each child,
// and the two button classes keep their own copy. The buttons hold no copy of the hero's state: a
// click calls into CharCli, and they redraw or refresh when the matching UI message arrives,
// reading the hero entry anew. Button images are shared per frame class, loaded on class init and
// released on class term.
constexpr unsigned MODES = CHAR_AI_MODES;
constexpr unsigned BUTTON_STYLE = 0x100, DOLL_STYLE = 0x2000, EFFECTS_STYLE = 0x4100, SKILLS_STYLE = 0x14100,
                   SKILLS_STYLE_OUTPOST = 0x16100, ENERGY_STYLE = 0x90100, HEALTH_STYLE = 0xA0100,
                   UPKEEP_STYLE = 0x6100;
constexpr uint32_t MODE_ART = 265563, ACTION_ART = 265564, HIGHLIGHT_ART = 152636;
constexpr float BUTTON_SIDE = 32, UPKEEP_ICON_MAX = 26, UPKEEP_GAP = 9, EFFECTS_GAP = 3;
constexpr TextStringId TEXT_HERO_TITLE = 50497, TEXT_AGENT_TITLE = 44155, TEXT_NO_NAME = 704, TEXT_CARRIED = 57912,
                       TEXT_OUTPOST = 56288, TEXT_LOCKED = 56286, TEXT_CAN_LOCK = 56285, TEXT_NO_TARGET = 56287;
// Indexed by mode; SetMode asserts the range before it reads an entry.
constexpr TextStringId kModeTips[MODES] = {44156, 44157, 44158};
constexpr unsigned PARAM_NUMBER = 1, PARAM_CODED_1 = 10, PARAM_CODED_2 = 11;
constexpr uint32_t ALLEGIANCE_ENEMY = 2, ALLEGIANCE_HOSTILE = 3;
constexpr unsigned NOTIFY_CLOSE = 7, NOTIFY_MADE = 8;
constexpr unsigned MSG_SET_AGENT = FRAME_MSG_EX, MSG_SET_MODE = FRAME_MSG_EX + 1;
// The values are image indices into the action art, so their order has to follow the order of the
// pictures there.
enum : unsigned { IMAGE_LOCK = 0, IMAGE_RELEASE = 1, IMAGE_DISABLED = 2, IMAGE_DROP = 3 };

// One set per button class, shared by all buttons of that class, so no single button may release
// it.
struct ClassArt {
    HFrameImageList buttons, highlight;
};
ClassArt s_modeArt, s_actionArt;

// dims is the size of the whole picture, cut into cells of 32 by 32: the action art of 128 by 32
// holds 4 images.
HFrameImageList LoadArt(uint32_t fileId, ImgDims dims, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, dims, path, images);
}

void ArtCreate(ClassArt* art, uint32_t fileId, ImgDims dims, unsigned images) {
    // A second class init without a term between would overwrite live handles, which the two
    // asserts stop.
    ASSERT_TEXT(!art->buttons, "!sm_buttonImageList");
    ASSERT_TEXT(!art->highlight, "!sm_highlightImageList");
    art->buttons = LoadArt(fileId, dims, images);
    art->highlight = LoadArt(HIGHLIGHT_ART, {32, 32}, 1);
}

// Expects both lists to be loaded. Emptying the struct at the end lets ArtCreate pass its own
// asserts if the class is set up again.
void ArtRelease(ClassArt* art) {
    ASSERT_TEXT(art->buttons, "sm_buttonImageList");
    ASSERT_TEXT(art->highlight, "sm_highlightImageList");
    HandleClose(art->buttons);
    HandleClose(art->highlight);
    *art = {};
}

// The image centred, and the highlight on layer 5 while the mouse is over the button.
void DrawButton(FrameId button, const FrameMsgBuildLayers& build, const ClassArt& art, unsigned image) {
    // The shorter side sets the square: a button of 40 by 32 gets side 32, with x from 4 to 36 and
    // y from 0 to 32.
    const float side = std::min(build.width, build.height);
    const MathRect rect = {(build.width - side) / 2, (build.height - side) / 2, (build.width + side) / 2,
                           (build.height + side) / 2};
    FrameAddImage(button, &rect, art.buttons, image, 0, nullptr);
    if (FrameIsMouseOver(button)) FrameAddImage(button, &rect, art.highlight, 0, 5, nullptr);
}

// The id is checked for 0 and for validity before the view is asked for its type, and anything but
// a character is no foe, whatever its allegiance.
bool IsFoe(AgentId agent) {
    if (!agent || !AgentIsValid(agent) || AvGetType(agent) != AV_TYPE_CHAR) return false;
    uint32_t allegiance = AvGetAllegiance(agent);
    return allegiance == ALLEGIANCE_ENEMY || allegiance == ALLEGIANCE_HOSTILE;
}

// Does not return a null name of its own accord: agent 0, an agent that is no character and a
// character without a name all get the TEXT_NO_NAME string, so callers can put the result straight
// into TextEncode.
const CodedString* AgentName(AgentId agent) {
    const CodedString* name = agent && AvGetType(agent) == AV_TYPE_CHAR ? CharCliAgentGetName(agent) : nullptr;
    return name ? name : TextEncodeId(TEXT_NO_NAME);
}

// Stands for one fixed mode of whichever agent is set. Whether it looks selected is worked out
// from the hero entry on each draw, so there is no flag here to keep in step.
class CModeButton : public CUiCtlFrame {
public:
    // The highlight depends on the mouse being over the button, so a hover change needs a redraw.
    void OnFrameMouseHover(void*) override { FrameInvalidate(m_frameId); }
    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) return;
        // An agent without a hero entry makes the click do nothing. The new look is not drawn from
        // here; it follows from UI_MSG_HERO_AI_MODE in ModeProc.
        if (m_agent && CharCliHeroGetByAgent(m_agent)) CharCliHeroSetAiMode(m_agent, m_mode);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = BUTTON_SIDE;
    }
    void Draw(const FrameMsgBuildLayers& build) {
        const HeroEntry* hero = m_agent ? CharCliHeroGetByAgent(m_agent) : nullptr;
        // The images come in pairs, plain then selected: mode 1 uses image 2, or image 3 while it
        // is the hero's mode.
        DrawButton(m_frameId, build, s_modeArt, 2 * m_mode + (hero && hero->aiMode == m_mode ? 1 : 0));
    }
    void SetAgent(AgentId agent) {
        m_agent = agent;
        FrameInvalidate(m_frameId);
    }
    void SetMode(unsigned mode) {
        ASSERT_TEXT(mode < MODES, "aiMode < CHAR_AI_MODES");
        m_mode = mode;
        UiTipSetText(m_frameId, 0, TextEncodeId(kModeTips[mode]));
        FrameInvalidate(m_frameId);
    }

    // Public because ModeProc compares it with the agent in the mode message.
    AgentId m_agent = 0;

private:
    unsigned m_mode = 0;
};

// Cases that break go on to UiCtlInstanceProc, so class setup and creation still get their usual
// handling there. Cases that return keep the message from it.
unsigned ModeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: ArtCreate(&s_modeArt, MODE_ART, {128, 64}, 2 * MODES); break;
    case FRAME_MSG_CLASS_TERM: ArtRelease(&s_modeArt); break;
    case FRAME_MSG_CREATE: FrameRegisterMsg(hdr->frameId, UI_MSG_HERO_AI_MODE); break;
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS:
        // Draw adds both the image and the highlight on this one bit, so invalidating layer 5
        // alone would draw nothing.
        if (((const FrameMsgBuildLayers*)data)->invalid & 1)
            static_cast<CModeButton*>(UiCtlInstanceGet(*hdr))->Draw(*(const FrameMsgBuildLayers*)data);
        return 0;
    case MSG_SET_AGENT: static_cast<CModeButton*>(UiCtlInstanceGet(*hdr))->SetAgent((AgentId)(uintptr_t)data); return 0;
    case MSG_SET_MODE: static_cast<CModeButton*>(UiCtlInstanceGet(*hdr))->SetMode((unsigned)(uintptr_t)data); return 0;
    case UI_MSG_HERO_AI_MODE:
        // Each mode button of the hero redraws, not just the clicked one, so that the button of
        // the former mode loses its selected image.
        if (((const HeroEntry*)data)->agent == static_cast<CModeButton*>(UiCtlInstanceGet(*hdr))->m_agent)
            FrameInvalidate(hdr->frameId);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CModeButton>(hdr, data, result);
}

// One button with three actions: drop what the agent carries, release its locked target, or lock
// the current target. Click, image and tooltip test them in that same order, and a change to the
// order has to be made in all of them.
class CActionButton : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // These are the events that can change what Refresh and Tooltip read. Each one also needs
        // its case in ActionProc, which is what brings it to OnUiMsg.
        for (unsigned msgId : {UI_MSG_TARGET_CHANGED, UI_MSG_BUNDLE_EQUIPPED, UI_MSG_BUNDLE_DROPPED, UI_MSG_HERO_FLAGS,
                               UI_MSG_AGENT_VIEW_CREATED})
            FrameRegisterMsg(m_frameId, msgId);
    }
    void OnFrameMouseHover(void*) override { FrameInvalidate(m_frameId); }
    void OnFrameMouseDown(void* data) override {
        // The enabled test matters beyond looks: Refresh enables the button only for a hero on a
        // game map, and the code below counts on that.
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT || !FrameIsEnabled(m_frameId)) return;
        if (CharCliAgentGetBundleItem(m_agent)) {
            // The agent under the player's own control drops the bundle directly; another one is
            // told to through a hero command.
            if (m_agent == CharCliAgentGetControlled())
                CharCliDropBundle();
            else
                CharCliHeroCommand(m_agent);
            return;
        }
        const HeroEntry* hero = CharCliHeroGetByAgent(m_agent);
        // Holds because an enabled button means Refresh found a hero entry for this agent.
        ASSERT(hero);
        // hero->flags holds the agent id of the locked target, or 0 for none. A locked hero is
        // sent 0 to release it, any other gets the player's current target.
        CharCliHeroCommandAgent(m_agent, hero->flags ? 0 : AvGetTarget());
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = BUTTON_SIDE;
    }
    void Draw(const FrameMsgBuildLayers& build) {
        // Being disabled outranks the other states, so a disabled button shows neither the lock
        // nor the drop image.
        unsigned image = IMAGE_DISABLED;
        if (FrameIsEnabled(m_frameId)) {
            const HeroEntry* hero = CharCliHeroGetByAgent(m_agent);
            image = CharCliAgentGetBundleItem(m_agent) ? IMAGE_DROP : hero && hero->flags ? IMAGE_RELEASE : IMAGE_LOCK;
        }
        DrawButton(m_frameId, build, s_actionArt, image);
    }
    void SetAgent(AgentId agent) {
        m_agent = agent;
        Refresh();
    }
    // What data is depends on the message: a pointer to words for the bundle messages, a HeroEntry
    // for the flags, and the agent id itself in place of a pointer for a created view. It must not
    // be read before the message is known.
    void OnUiMsg(unsigned msgId, const void* data) {
        const uint32_t* words = (const uint32_t*)data;
        switch (msgId) {
        case UI_MSG_TARGET_CHANGED: Refresh(); break;
        case UI_MSG_BUNDLE_EQUIPPED:
        case UI_MSG_BUNDLE_DROPPED:
            if (words[0] == m_agent) Refresh();
            break;
        case UI_MSG_HERO_FLAGS:
            if (((const HeroEntry*)data)->agent == m_agent) Refresh();
            break;
        case UI_MSG_AGENT_VIEW_CREATED: {
            const HeroEntry* hero = m_agent ? CharCliHeroGetByAgent(m_agent) : nullptr;
            // The view of the locked target has just come into being, so its name may now be
            // found. Only the tooltip shows that name; the enabled state and the image do not
            // depend on it, so no full Refresh is needed.
            if (hero && hero->flags && hero->flags == (AgentId)(uintptr_t)data) Tooltip();
            break;
        }
        }
    }

private:
    void Refresh() {
        const HeroEntry* hero = m_agent ? CharCliHeroGetByAgent(m_agent) : nullptr;
        bool enabled = false;
        // Off a game map, or without a hero entry, the button stays disabled. Otherwise one of a
        // carried bundle, a locked target or a hostile current target is enough.
        if (hero && MissionCliGetMap() == MISSION_MAP_GAME)
            enabled = CharCliAgentGetBundleItem(m_agent) || hero->flags || IsFoe(AvGetTarget());
        // Comes before the redraw because Draw picks its image by the enabled state.
        FrameEnable(m_frameId, enabled);
        Tooltip();
        FrameInvalidate(m_frameId);
    }
    // The first case that fits wins: carried item, no hero, not on a game map, locked target,
    // hostile target, no usable target. A disabled button thus still tells the player why it is
    // disabled.
    void Tooltip() {
        const CodedString* name = AgentName(m_agent);
        if (uint32_t item = m_agent ? CharCliAgentGetBundleItem(m_agent) : 0) {
            // The name can be null, in which case the TEXT_NO_NAME string takes its place.
            const CodedString* itemName = ItemCliGetName({item, 0, 0});
            UiTipSetText(m_frameId, 0,
                         TextEncode(TEXT_CARRIED, PARAM_CODED_1, name, PARAM_CODED_2,
                                    itemName ? itemName : TextEncodeId(TEXT_NO_NAME), 0u));
            return;
        }
        const HeroEntry* hero = m_agent ? CharCliHeroGetByAgent(m_agent) : nullptr;
        // Without this the text of the agent shown before would stay on the button.
        if (!hero) return FrameClearTooltip(m_frameId);
        const AgentId target = AvGetTarget();
        if (MissionCliGetMap() != MISSION_MAP_GAME)
            UiTipSetText(m_frameId, 0, TextEncode(TEXT_OUTPOST, PARAM_CODED_1, name, 0u));
        else if (hero->flags)
            UiTipSetText(m_frameId, 0,
                         TextEncode(TEXT_LOCKED, PARAM_CODED_1, name, PARAM_CODED_2, AgentName(hero->flags), 0u));
        else if (IsFoe(target))
            UiTipSetText(m_frameId, 0,
                         TextEncode(TEXT_CAN_LOCK, PARAM_CODED_1, name, PARAM_CODED_2, AgentName(target), 0u));
        else
            UiTipSetText(m_frameId, 0, TextEncode(TEXT_NO_TARGET, PARAM_CODED_1, name, 0u));
    }

    AgentId m_agent = 0;
};

// There is no create case as in ModeProc, since CActionButton registers its messages in
// OnFrameCreate. The UI messages go to the button first and then to FrameDefProc, whose result is
// returned.
unsigned ActionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: ArtCreate(&s_actionArt, ACTION_ART, {128, 32}, 4); break;
    case FRAME_MSG_CLASS_TERM: ArtRelease(&s_actionArt); break;
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS:
        if (((const FrameMsgBuildLayers*)data)->invalid & 1)
            static_cast<CActionButton*>(UiCtlInstanceGet(*hdr))->Draw(*(const FrameMsgBuildLayers*)data);
        return 0;
    case MSG_SET_AGENT:
        static_cast<CActionButton*>(UiCtlInstanceGet(*hdr))->SetAgent((AgentId)(uintptr_t)data);
        return 0;
    case UI_MSG_TARGET_CHANGED:
    case UI_MSG_BUNDLE_EQUIPPED:
    case UI_MSG_BUNDLE_DROPPED:
    case UI_MSG_HERO_FLAGS:
    case UI_MSG_AGENT_VIEW_CREATED:
        static_cast<CActionButton*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CActionButton>(hdr, data, result);
}

// Holds only the shown agent. Children are looked up by their code each time, so no frame ids are
// kept that could go stale.
class CAgentCommander : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // The child codes of the modes run on from GM_AGENT_COMMANDER_CHILD_MODE_0, which the
        // loops in OnFrameLayout and Show rely on. The counter is pointer-sized because it is sent
        // as a message's data pointer.
        for (uintptr_t mode = 0; mode < MODES; ++mode) {
            FrameId button = FrameCreate(m_frameId, BUTTON_STYLE, GM_AGENT_COMMANDER_CHILD_MODE_0 + (unsigned)mode,
                                         ModeProc, 0, nullptr);
            FrameSendMsg(button, MSG_SET_MODE, (void*)mode, nullptr);
        }
        FrameId doll = FrameCreate(m_frameId, DOLL_STYLE, GM_AGENT_COMMANDER_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
        const uint32_t input[3] = {0, 0, GM_DOLL_VIEW_NONE};
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_INPUT, (void*)input, nullptr);
        FrameCreate(m_frameId, EFFECTS_STYLE, GM_AGENT_COMMANDER_CHILD_EFFECTS, GmEffectListProc, 0, nullptr);
        // The style is chosen once, by the kind of map at creation; an open window does not change
        // it later.
        FrameCreate(m_frameId, MissionCliGetMap() == MISSION_MAP_GAME ? SKILLS_STYLE : SKILLS_STYLE_OUTPOST,
                    GM_AGENT_COMMANDER_CHILD_SKILLS, GmSkBarProc, 0, nullptr);
        FrameCreate(m_frameId, ENERGY_STYLE, GM_AGENT_COMMANDER_CHILD_ENERGY, GmAgentStatusProc, 0, nullptr);
        FrameCreate(m_frameId, HEALTH_STYLE, GM_AGENT_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, 0, nullptr);
        FrameCreate(m_frameId, BUTTON_STYLE, GM_AGENT_COMMANDER_CHILD_ACTION, ActionProc, 0, nullptr);
        FrameCreate(m_frameId, UPKEEP_STYLE, GM_AGENT_COMMANDER_CHILD_UPKEEP, GmEffectListProc, 0, nullptr);
        // This list and the cases in AgentCommanderProc must agree, or a message is registered but
        // does not reach OnUiMsg.
        for (unsigned msgId : {UI_MSG_AGENT_LEVEL, UI_MSG_AGENT_PROFESSIONS, UI_MSG_AGENT_NAME,
                               UI_MSG_HERO_COMMANDER_RENUMBERED, UI_MSG_HERO_COMMANDER_TOGGLE})
            FrameRegisterMsg(m_frameId, msgId);
        // Sent last, when all children exist, so that whoever hears it can send the show message
        // right away.
        FrameNotify(m_frameId, NOTIFY_MADE, nullptr, nullptr);
    }
    // Only announces the wish to close: first to all listeners with the agent's id, then to the
    // parent. The window does not destroy itself here.
    void OnFrameQueryClose(void*) override {
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSED, (const void*)(uintptr_t)m_agent, nullptr);
        FrameNotify(m_frameId, NOTIFY_CLOSE, nullptr, nullptr);
    }
    // Works from the outside in, with each placed child taking its room out of the rectangle
    // passed by address, so the order of the steps is part of the layout. A window 100 high with
    // skills 40 high leaves 100 - 43 = 57 for the doll, 53 after the insets, mode buttons of 49
    // and bars of 26.5 each.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        MathRect top = rect;
        FrameMarginsInset(2, LEFT, &top);
        FrameMarginsParams square = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     BUTTON_SIDE, BUTTON_SIDE};
        FrameSetMargins(Child(GM_AGENT_COMMANDER_CHILD_ACTION), LEFT | TOP | STACK_H, &top, &square);
        FrameId skills = Child(GM_AGENT_COMMANDER_CHILD_SKILLS);
        // Measured in the width left over after the action button has taken its place.
        const float skillsHeight = FrameGetPreferredSizeWithin(skills, {top.x1 - top.x0, layout.height}).y;
        // The row is at least as high as the action button, and higher if the skill bar needs it.
        const float row = std::max(BUTTON_SIDE, skillsHeight);
        FrameMarginsParams rowHeight = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, row};
        FrameSetMargins(skills, TOP | FILL_H, &top, &rowHeight);
        FrameMarginsInset(row + 3, TOP, &rect);
        FrameMarginsInset(3, LEFT, &rect);
        // A window lower than the top row would give a negative side, so it is cut off at 0.
        const float side = std::max(rect.y1 - rect.y0, 0.0f);
        FrameMarginsParams doll = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, side,
                                   side};
        FrameSetMargins(Child(GM_AGENT_COMMANDER_CHILD_DOLL), BOTTOM | LEFT | STACK_H, &rect, &doll);
        FrameMarginsInset(2, TOP | BOTTOM, &rect);
        const float buttonSide = std::max(rect.y1 - rect.y0 - 4, 0.0f);
        FrameMarginsParams button = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     buttonSide, buttonSide};
        // Stacking goes from the right edge inward, so the last mode is placed first and the modes
        // read in order from left to right. The test before the decrement ends the unsigned loop
        // after mode 0 without wrapping round.
        for (unsigned mode = MODES; mode-- > 0;)
            FrameSetMargins(Child(GM_AGENT_COMMANDER_CHILD_MODE_0 + mode), RIGHT | CENTER | STACK_H, &rect, &button);
        FrameMarginsInset(4, LEFT, &rect);
        FrameMarginsInset(2, RIGHT, &rect);
        const float half = (rect.y1 - rect.y0) / 2;
        // y grows upward, so energy takes the upper half and health the lower.
        FrameSetRect(Child(GM_AGENT_COMMANDER_CHILD_ENERGY), {rect.x0, rect.y0 + half}, {rect.x1 - rect.x0, half});
        FrameSetRect(Child(GM_AGENT_COMMANDER_CHILD_HEALTH), {rect.x0, rect.y0}, {rect.x1 - rect.x0, half});
        PlaceEffects(layout.width, layout.height, skillsHeight);
    }

    void Show(AgentId agent) {
        // Showing the same agent again sends nothing to the children and does not repeat the
        // opened broadcast. The same goes for agent 0 on a new window, whose m_agent starts at 0.
        if (agent == m_agent) return;
        m_agent = agent;
        SetTitle();
        const uintptr_t word = agent;
        // These children take the agent on the first custom message number. The skill bar, the
        // buttons and the doll have named messages for it and are served below.
        for (unsigned code : {GM_AGENT_COMMANDER_CHILD_EFFECTS, GM_AGENT_COMMANDER_CHILD_ENERGY,
                              GM_AGENT_COMMANDER_CHILD_HEALTH, GM_AGENT_COMMANDER_CHILD_UPKEEP})
            FrameSendMsg(Child(code), FRAME_MSG_EX, (void*)word, nullptr);
        FrameSendMsg(Child(GM_AGENT_COMMANDER_CHILD_SKILLS), SKILL_BAR_MSG_SET_AGENT, (void*)word, nullptr);
        FrameSendMsg(Child(GM_AGENT_COMMANDER_CHILD_ACTION), MSG_SET_AGENT, (void*)word, nullptr);
        for (unsigned mode = 0; mode < MODES; ++mode)
            FrameSendMsg(Child(GM_AGENT_COMMANDER_CHILD_MODE_0 + mode), MSG_SET_AGENT, (void*)word, nullptr);
        FrameId doll = Child(GM_AGENT_COMMANDER_CHILD_DOLL);
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)word, nullptr);
        const uint32_t view[2] = {3, 1};
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_VIEW_MODE, (void*)view, nullptr);
        // Goes out after every child has the new agent, so a listener that looks back at this
        // window finds it complete.
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPENED, (const void*)word, nullptr);
    }
    // The first three messages carry a pointer to the agent id, the other two the id itself in the
    // pointer, so the two groups must not be read alike.
    void OnUiMsg(unsigned msgId, const void* data, void* result) {
        switch (msgId) {
        case UI_MSG_AGENT_LEVEL:
        case UI_MSG_AGENT_PROFESSIONS:
        case UI_MSG_AGENT_NAME:
            if (*(const uint32_t*)data == m_agent) SetTitle();
            break;
        case UI_MSG_HERO_COMMANDER_RENUMBERED:
            if ((AgentId)(uintptr_t)data == m_agent) SetTitle();
            break;
        case UI_MSG_HERO_COMMANDER_TOGGLE:
            // A window for another agent leaves the result untouched, so several windows can hear
            // the question and only the one showing this agent answers 1.
            if ((AgentId)(uintptr_t)data != m_agent) break;
            ASSERT_TEXT(result, "isOpen");
            *(uint32_t*)result = 1;
            break;
        }
    }

private:
    FrameId Child(unsigned code) { return FrameGetChild(m_frameId, code); }

    // Runs when the agent changes and when its level, professions, name or number do. An agent
    // that is no hero gets the title without a number.
    void SetTitle() {
        const CodedString* professions = GmProfessionPairTextOfAgent(m_agent, true);
        const CodedString* name = AgentName(m_agent);
        const HeroEntry* hero = m_agent ? CharCliHeroGetByAgent(m_agent) : nullptr;
        if (!hero)
            return FrameSetTitle(m_frameId,
                                 TextEncode(TEXT_AGENT_TITLE, PARAM_CODED_1, professions, PARAM_CODED_2, name, 0u));
        // A hero the party's list does not name yet has no number: its title waits for one.
        const GmContextHeroCommander* commander = GmHeroCommanderGet(hero->hero);
        // state counts from 0 and 0xFFFFFFFF means none, so state 0 gives number 1, while a
        // missing entry gives 0. The renumbered message brings SetTitle back once that changes.
        const uint32_t number = commander && commander->state != 0xFFFFFFFF ? commander->state + 1 : 0;
        FrameSetTitle(m_frameId, TextEncode(TEXT_HERO_TITLE, PARAM_NUMBER, number, PARAM_CODED_1, professions,
                                            PARAM_CODED_2, name, 0u));
    }

    // The maintained effects 9 units above the window, the effects 3 above them.
    void PlaceEffects(float width, float height, float skillsHeight) {
        FrameId upkeep = Child(GM_AGENT_COMMANDER_CHILD_UPKEEP), effects = Child(GM_AGENT_COMMANDER_CHILD_EFFECTS);
        // The skill bar's height sets the icon size, but no more than 26 here: a bar 40 high gives
        // 26, one 20 high gives 20. The other effects take the full bar height.
        const float upkeepIcon = std::min(skillsHeight, UPKEEP_ICON_MAX);
        // The icon sizes are set before the lists are measured below, so that the preferred sizes
        // are asked for with the new icons.
        FrameSendMsg(upkeep, GM_EFFECT_MSG_SET_ICON_SIZE, (void*)&upkeepIcon, nullptr);
        FrameSendMsg(effects, GM_EFFECT_MSG_SET_ICON_SIZE, (void*)&skillsHeight, nullptr);
        Vec2 upkeepSize = FrameGetPreferredSizeWithin(upkeep, {width, height});
        FrameSetRect(upkeep, {0, height + UPKEEP_GAP}, upkeepSize);
        Vec2 effectsSize = FrameGetPreferredSizeWithin(effects, {width, height});
        // Stacked on the upkeep list's real height: with a window 100 high and upkeep 26 high,
        // upkeep spans y 109 to 135 and the effects start at 138, both outside the window's own
        // area.
        FrameSetRect(effects, {0, height + UPKEEP_GAP + upkeepSize.y + EFFECTS_GAP}, effectsSize);
    }

    // 0 until the first Show.
    AgentId m_agent = 0;
};

} // namespace

// The show message needs the instance and its children, so it can be sent only after creation. The
// UI messages go to OnUiMsg first and then to FrameDefProc as well, while all others, creation and
// layout among them, are left to UiCtlInstanceProc.
unsigned AgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_AGENT_COMMANDER_MSG_SHOW_AGENT:
        static_cast<CAgentCommander*>(UiCtlInstanceGet(*hdr))->Show((AgentId)(uintptr_t)data);
        return 0;
    case UI_MSG_AGENT_LEVEL:
    case UI_MSG_AGENT_PROFESSIONS:
    case UI_MSG_AGENT_NAME:
    case UI_MSG_HERO_COMMANDER_RENUMBERED:
    case UI_MSG_HERO_COMMANDER_TOGGLE:
        static_cast<CAgentCommander*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data, result);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CAgentCommander>(hdr, data, result);
}
