// The agent status frame: its bars, name plate colour, ready flag, selection clicks and layout.
#include "Ui/Game/Hud/GmAgentStatus.h"

#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Common/GmCoreAction.h"

namespace {

// Bar positions are whole numbers from 0 to this, so a fraction of 0.5 becomes 1024.
constexpr unsigned BAR_MAX = 2048;
constexpr unsigned MOUSE_FLAGS = 17;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr uint32_t READY_ART = 301080;
constexpr float ENERGY_HEIGHT = 12;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;

// State bits.
enum : uint32_t {
    // Show clears the bits and works them out again for the new agent. Code that flips a bit with
    // ^= first returns when nothing changes, so the flip cannot go the wrong way.
    STATE_DEAD = 0x1,
    STATE_INACTIVE = 0x2,
    STATE_MOUSE_OVER = 0x4,
    STATE_NO_VIEW = 0x8,
    STATE_TARGETED = 0x10,
};

// Messages of the name plate.
enum : unsigned {
    NAME_MSG_AGENT = FRAME_MSG_EX,
    NAME_MSG_COLOR = FRAME_MSG_EX + 1,
    NAME_MSG_ACTIVE = FRAME_MSG_EX + 2,
    NAME_MSG_FLAGS = FRAME_MSG_EX + 3,
    NAME_MSG_PLAYER = FRAME_MSG_EX + 4,
    NAME_MSG_NAME = FRAME_MSG_EX + 5,
    NAME_MSG_PROFESSION = FRAME_MSG_EX + 6,
};
constexpr uintptr_t NAME_FLAGS_AT_CREATE = 16;

// Every map kind other than the outpost counts as explorable here. Selection, enabling and the
// ready flag behave differently in outposts.
bool Explorable() {
    return MissionCliGetMap() != MISSION_MAP_OUTPOST;
}

// The order matters: the type is asked only for a nonzero agent that passed AvValidate.
bool HasCharView(AgentId agent) {
    return agent && AvValidate(agent) && AvGetType(agent) == AV_TYPE_CHAR;
}

// Children that a style leaves out are 0 and hear nothing.
void Send(FrameId frame, unsigned msgId, uintptr_t word) {
    if (frame) FrameSendMsg(frame, msgId, (void*)word, nullptr);
}

// The ready flag: image 1 of the party's ready art.
HFrameImageList s_readyImageList;

unsigned ReadyFlagProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_readyImageList, "!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(READY_ART, path);
        s_readyImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, {128, 32}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_readyImageList, "s_imageList");
        HandleClose(s_readyImageList);
        s_readyImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0 stands for layer 0, the one the image goes to; when it is still valid nothing is
        // added and the default proc runs.
        if (!(build.invalid & 1)) break;
        const MathRect rect = {0, 0, build.width, build.height};
        FrameAddImage(hdr->frameId, &rect, s_readyImageList, 1, 0, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = 24;
        return 1;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Shows one agent, named either directly or through a player id. Show resets the state for a new
// agent, messages then flip single state bits, and each change pushes the result to the children:
// the name colour, the bar highlights and the bar values. Children are looked up by code on each
// use, so one left out by the style is simply skipped.
class CGmAgentStatus : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        unsigned style = FrameTestStyles(m_frameId, ~0u);
        // The style is read once and kept; methods that test m_style don't see later style
        // changes.
        m_style = style;
        if (style & GM_AGENT_STATUS_STYLE_CORE_ACTION)
            FrameCreate(m_frameId, 0, GM_AGENT_STATUS_CHILD_CORE_ACTION, GmCoreActionProc, 0, nullptr);
        if (!(style & GM_AGENT_STATUS_STYLE_BARS_ONLY)) {
            unsigned nameStyle = 0x100 | (style & GM_AGENT_STATUS_STYLE_NO_DOT ? 0x1000 : 0) |
                                 (style & GM_AGENT_STATUS_STYLE_FAINT ? 0x4000 : 0) |
                                 (style & GM_AGENT_STATUS_STYLE_INSET ? 0x8000 : 0);
            FrameId name =
                FrameCreate(m_frameId, nameStyle, GM_AGENT_STATUS_CHILD_NAME, GmAgentNameLabelProc, 0, nullptr);
            Send(name, NAME_MSG_FLAGS, NAME_FLAGS_AT_CREATE);
            if (!(style & GM_AGENT_STATUS_STYLE_NO_DOT)) {
                FrameId dot = FrameCreate(m_frameId, 0, GM_AGENT_STATUS_CHILD_DOT, GmAgentStatusDotProc, 0, nullptr);
                // The dot stays hidden until Show gives it an agent.
                FrameShow(dot, 0);
            }
        }
        unsigned barStyle = (style & GM_AGENT_STATUS_STYLE_THIN ? 0x18100 : 0x8100) |
                            (style & GM_AGENT_STATUS_STYLE_FAINT ? UI_CTL_PROGRESS_STYLE_FAINT : 0u) |
                            (style & GM_AGENT_STATUS_STYLE_OPEN_RIGHT ? UI_CTL_PROGRESS_STYLE_OPEN_RIGHT : 0u) |
                            (style & GM_AGENT_STATUS_STYLE_OPEN_LEFT ? UI_CTL_PROGRESS_STYLE_OPEN_LEFT : 0u);
        if (style & AGENT_STATUS_STYLE_SHOW_HEALTH) MakeBar(GM_AGENT_STATUS_CHILD_HEALTH, barStyle);
        if (style & AGENT_STATUS_STYLE_SHOW_ENERGY) MakeBar(GM_AGENT_STATUS_CHILD_ENERGY, barStyle);
        // Bar values are polled on each update message, so a frame without bars doesn't register
        // for it; OnFrameUpdate asserts this.
        if (style & (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))
            FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        for (unsigned msgId :
             {UI_MSG_AGENT_VIEW_CREATED, UI_MSG_AGENT_VIEW_REMOVED, UI_MSG_AGENT_STATE_FLAGS, UI_MSG_TARGET_CHANGED})
            FrameRegisterMsg(m_frameId, msgId);
        // The create data points at the parameter. With agent 0 the frame keeps its blank state
        // until a message names an agent or player.
        if (AgentId agent = (AgentId) * (const uintptr_t*)data) ShowAgent(agent);
    }

    void OnFrameUpdate(void*) override {
        ASSERT_TEXT(FrameTestStyles(m_frameId, (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH)),
                    "FrameTestStyles(ThisFrame(), (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))");
        RefreshBars();
    }

    void OnFrameEnable(void* data) override {
        // The third argument holds the flags to clear, so a disabled frame loses all its mouse
        // flags.
        if (data)
            FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
        else
            FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    void OnFrameMouseHover(void* data) override {
        bool over = data != nullptr;
        if (over == !!(m_state & STATE_MOUSE_OVER)) return;
        m_state ^= STATE_MOUSE_OVER;
        Highlights();
    }

    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        bool doubleClick = mouse.flags & 1;
        uint32_t flags;
        if (m_style & GM_AGENT_STATUS_STYLE_BARS_ONLY) {
            FrameId health = ShownBar(GM_AGENT_STATUS_CHILD_HEALTH), energy = ShownBar(GM_AGENT_STATUS_CHILD_ENERGY);
            // A click with the callout key held acts on the agent as well as selecting it. A dead
            // agent takes the first case whichever bar is shown, and health wins over energy when
            // both are shown.
            if ((health || energy) && GmChatIsCalloutKeyHeld() && m_agentId && AvIsCharacter(m_agentId)) {
                if (m_state & STATE_DEAD)
                    CharCliAgentInteract(0, m_agentId);
                else if (health)
                    CharCliAgentInteract(5, m_agentId);
                else
                    CharCliAgentInteract(1, m_agentId);
            }
            // A double click adds bit 0 here, turning 6 into 7, while a frame with a name sends 3
            // for a double click and 6 for a single one.
            flags = 6 | (doubleClick ? 1 : 0);
        } else
            flags = doubleClick ? 3 : 6;
        // A frame showing a player sends the player id with the party message; otherwise the agent
        // id goes out with the game message. The id and the message must be chosen by the same
        // test.
        const uint32_t select[2] = {flags, m_playerId ? m_playerId : m_agentId};
        FrameBroadcastMsg(m_playerId ? UI_MSG_PARTY_MEMBER_SELECT : UI_MSG_GAME_SELECT, select, nullptr);
        if (!Explorable()) FrameNotify(m_frameId, GM_AGENT_STATUS_NOTIFY_TARGETED, (void*)1, nullptr);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // A frame with no area yet has no room to share out, so its children keep their places.
        if (!layout.width || !layout.height) return;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId health = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_HEALTH);
        FrameId energy = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_ENERGY);
        if (health && energy) {
            // Energy takes a strip of 12 from the top and leaves the rest in rect, so it must be
            // placed before health, which fills what remains.
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, ENERGY_HEIGHT};
            FrameSetMargins(energy, TOP | FILL_H | STACK_V, &rect, &params);
            FrameSetMargins(health, FILL_H | FILL_V, &rect, nullptr);
        } else if (FrameId bar = health ? health : energy)
            FrameSetMargins(bar, FILL_H | FILL_V, &rect, nullptr);
        // Starts again from the full area, because the name, flag and dot lie over the bars
        // instead of beside them. From here each placed child takes its width from rect, so the
        // order of the calls sets the order on screen.
        rect = {0, 0, layout.width, layout.height};
        if (FrameId core = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_CORE_ACTION)) {
            FrameSetMargins(core, LEFT | CENTER | STACK_H, &rect, nullptr);
            FrameMarginsInset(3, LEFT, &rect);
        }
        FrameMarginsInset(3, LEFT, &rect);
        FrameMarginsInset(4, RIGHT, &rect);
        if (FrameId ready = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_READY))
            FrameSetMargins(ready, LEFT | CENTER | STACK_H, &rect, nullptr);
        FrameId dot = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_DOT);
        // A hidden dot takes no width, which leaves the name more room.
        if (dot && FrameIsShown(dot)) {
            FrameSetMargins(dot, RIGHT | CENTER | STACK_H, &rect, nullptr);
            FrameMarginsInset(4, RIGHT, &rect);
        }
        // The name comes last and gets the room left over: at the left for the inset style or an
        // agent with a character view, else centred.
        if (FrameId name = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_NAME)) {
            if ((m_style & GM_AGENT_STATUS_STYLE_INSET) || HasCharView(m_agentId)) {
                FrameMarginsInset(2, LEFT, &rect);
                FrameSetMargins(name, LEFT | CENTER, &rect, nullptr);
            } else
                FrameSetMargins(name, CENTER, &rect, nullptr);
        }
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float w = measure.width, h = measure.height;
        if (m_style & GM_AGENT_STATUS_STYLE_THIN) {
            // A thin bar keeps its longer side and makes the other 8% of it, at most the room
            // given but at least 4. For 200 by 50 the height is 16; for 40 by 50 the bar stands
            // upright and is 4 wide.
            if (w >= h)
                measure.size[0] = w, measure.size[1] = std::max(4.0f, std::min(0.08f * w, h));
            else
                measure.size[0] = std::max(4.0f, std::min(0.08f * h, w)), measure.size[1] = h;
        } else
            measure.size[0] = w, measure.size[1] = 22;
        // Room for the energy strip that OnFrameLayout takes off: a normal frame with both bars is
        // 22 + 12 = 34 high.
        if (FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_HEALTH) &&
            FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_ENERGY))
            measure.size[1] += ENERGY_HEIGHT;
    }

    void ShowAgent(AgentId agent) {
        // Clearing the player id makes later clicks select the agent instead of a party member.
        m_playerId = 0;
        Show(agent);
        Send(Name(), NAME_MSG_AGENT, agent);
        Refresh();
    }

    void ShowPlayer(uint32_t playerId) {
        Show(CharCliPlayerGetAgent(playerId));
        // Both the agent and the player id must be set before the ready flag is rebuilt, since it
        // tests both.
        m_playerId = playerId;
        Send(Name(), NAME_MSG_PLAYER, playerId);
        RebuildReadyFlag();
        Refresh();
    }

    // The bit means inactive, so it is compared inverted. Show clears it, so a caller that wants a
    // new agent inactive must send this after the agent.
    void SetActive(bool active) {
        if (active == !(m_state & STATE_INACTIVE)) return;
        m_state ^= STATE_INACTIVE;
        if (FrameId dot = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_DOT)) FrameShow(dot, active);
        Send(Name(), NAME_MSG_ACTIVE, active);
        // In an outpost an inactive frame stays enabled and can still be clicked.
        FrameEnable(m_frameId, active || !Explorable());
        NameColor();
        RefreshBars();
    }

    // Sets the mark from outside. Unlike TargetTest it can also clear it in an outpost, and it
    // sends no notification.
    void SetTargeted(bool targeted) {
        if (targeted == !!(m_state & STATE_TARGETED)) return;
        m_state ^= STATE_TARGETED;
        Highlights();
        NameColor();
    }

    void PassText(unsigned msgId, void* text) {
        // One of two texts for the name plate; the pointer is handed on as it came, and the text
        // is dropped when there is no plate.
        if (Name())
            FrameSendMsg(Name(), msgId == GM_AGENT_STATUS_MSG_NAME ? NAME_MSG_NAME : NAME_MSG_PROFESSION, text,
                         nullptr);
    }

    void OnUiMsg(unsigned msgId, const void* data) {
        const uint32_t* words = (const uint32_t*)data;
        switch (msgId) {
        case UI_MSG_AGENT_VIEW_CREATED:
        case UI_MSG_AGENT_VIEW_REMOVED:
            // The agent id is the payload itself.
            if ((uint32_t)(uintptr_t)data != m_agentId || !(m_style & GM_AGENT_STATUS_STYLE_TRACK_VIEW)) return;
            // Only the name colour shows a missing view, so SetBit is enough and the bars wait for
            // their next update.
            SetBit(STATE_NO_VIEW, msgId == UI_MSG_AGENT_VIEW_REMOVED);
            break;
        case UI_MSG_AGENT_STATE_FLAGS:
            // The dead bit in the third word says whether the second word's dead bit counts;
            // without it the message is ignored.
            if (words[0] != m_agentId || !(words[2] & CHAR_STATUS_DEAD)) return;
            SetBit(STATE_DEAD, words[1] & CHAR_STATUS_DEAD);
            RefreshBars();
            break;
        case UI_MSG_TARGET_CHANGED: TargetTest(((const AvTargetChangedMsg*)data)->manual); break;
        case UI_MSG_PARTY_PLAYER_FLAG: {
            // The payload holds a pointer starting at its third word, so it is read through a
            // pointer to a pointer. Only messages whose first word is 0 concern the ready state.
            const PartyCliPlayer* player = *(const PartyCliPlayer* const*)(words + 2);
            if (words[0] == 0 && player->playerId == m_playerId) ShowReady();
            break;
        }
        }
    }

private:
    FrameId Name() const { return FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_NAME); }
    // Treats a hidden bar as missing, so a click only calls out a bar the player can see.
    FrameId ShownBar(unsigned code) const {
        FrameId bar = FrameGetChild(m_frameId, code);
        return bar && FrameIsShown(bar) ? bar : 0;
    }

    void MakeBar(unsigned code, unsigned style) {
        FrameId bar = FrameCreate(m_frameId, style, code, UiCtlProgressProc, 0, nullptr);
        // Layer -1 puts the bar beneath the name and the ready flag, which share its area.
        FrameSetLayer(bar, -1);
        Send(bar, CTL_PROGRESS_MSG_SET_MAX, BAR_MAX);
    }

    void SetBit(uint32_t bit, bool on) {
        uint32_t state = on ? m_state | bit : m_state & ~bit;
        // Without a change the name is not recoloured. The bars are left to the caller.
        if (state == m_state) return;
        m_state = state;
        NameColor();
    }

    void Show(AgentId agent) {
        // Showing the same agent again keeps the bars' colour and skin; another agent first gets
        // neutral ones, so nothing of the previous agent stays.
        if (agent != m_agentId)
            for (unsigned code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY})
                if (FrameId bar = FrameGetChild(m_frameId, code)) {
                    Send(bar, UI_CTL_PROGRESS_MSG_COLOR_ID, UI_CTL_PROGRESS_COLOR_NONE);
                    Send(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, 9);
                }
        m_agentId = agent;
        // This also drops the inactive mark, so each newly shown agent starts active.
        m_state = 0;
        if (agent && AvIsCharacter(agent)) {
            AvStatInfo health = {};
            AvGetHealth(agent, &health);
            // Death is read here once, since the state message reports only later changes.
            if (health.status & CHAR_STATUS_DEAD) m_state |= STATE_DEAD;
        }
        if (agent && agent == AvGetManualTarget()) m_state |= STATE_TARGETED;
        if (FrameIsMouseOver(m_frameId)) m_state |= STATE_MOUSE_OVER;
        if ((m_style & GM_AGENT_STATUS_STYLE_TRACK_VIEW) && !AvValidate(agent)) m_state |= STATE_NO_VIEW;
        Highlights();
        NameColor();
        // The menu offers actions only on an agent in view.
        if (FrameId core = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_CORE_ACTION))
            Send(core, GM_CORE_ACTION_MSG_SET_AGENT, agent && AvValidate(agent) ? agent : 0);
        if (FrameId dot = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_DOT)) {
            Send(dot, FRAME_MSG_EX, agent);
            FrameShow(dot, 1);
        }
        FrameEnable(m_frameId, 1);
        // OnFrameCreate sets no mouse flags itself; a frame gets them here once it has been given
        // something to show.
        FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
    }

    void Refresh() {
        TargetTest(AvGetManualTarget());
        RefreshBars();
        FrameInvalidateRect(m_frameId);
    }

    void TargetTest(AgentId manual) {
        bool targeted = m_agentId && manual == m_agentId;
        // In an outpost losing the target is ignored: the frame stays marked until SetTargeted
        // clears it or Show resets the state. Elsewhere the mark follows the manual target both
        // ways.
        if (!targeted && !Explorable()) return;
        if (targeted == !!(m_state & STATE_TARGETED)) return;
        m_state ^= STATE_TARGETED;
        Highlights();
        NameColor();
        if (targeted && !Explorable()) FrameNotify(m_frameId, GM_AGENT_STATUS_NOTIFY_TARGETED, (void*)1, nullptr);
    }

    void Highlights() {
        if (!(m_style & GM_AGENT_STATUS_STYLE_HIGHLIGHT)) return;
        for (unsigned code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY})
            if (FrameId bar = FrameGetChild(m_frameId, code)) {
                // Mouse and target have separate highlights, and both can be on at once.
                Send(bar, UI_CTL_PROGRESS_MSG_HIGHLIGHT, (m_state & STATE_MOUSE_OVER) ? 1 : 0);
                Send(bar, UI_CTL_PROGRESS_MSG_HIGHLIGHT_2, (m_state & STATE_TARGETED) ? 1 : 0);
            }
    }

    void NameColor() {
        FrameId name = Name();
        if (!name) return;
        uint32_t color = 0xFFFFFFFF;
        // The first match wins: inactive, dead, no view, then targeted. A dead target is therefore
        // grey, not yellow, and with no match the name is white.
        if (m_state & STATE_INACTIVE)
            color = 0xFF808080;
        else if (m_state & STATE_DEAD)
            color = 0xFFA0A0A0;
        else if (m_state & STATE_NO_VIEW)
            color = 0xFFC0C0C0;
        else if ((m_state & STATE_TARGETED) && (m_style & GM_AGENT_STATUS_STYLE_HIGHLIGHT))
            color = 0xFFFFEB46;
        // The colour is passed by address and is valid only during this send.
        FrameSendMsg(name, NAME_MSG_COLOR, &color, nullptr);
    }

    void RefreshBars() {
        if (FrameId energy = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_ENERGY)) RefreshEnergy(energy);
        if (FrameId health = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_HEALTH)) RefreshHealth(health);
    }

    void RefreshEnergy(FrameId bar) {
        if (m_state & STATE_INACTIVE) return EmptyBar(bar, 2);
        if (!m_agentId || !AvIsCharacter(m_agentId)) return EmptyBar(bar, 8);
        AvStatInfo stat = {};
        AvGetEnergy(m_agentId, &stat);
        // The smallest number is 0 here, so energy may read 0; a point of recovery counts as a
        // third of an arrow for health's half, so 0.99 per unit of time gives 3 arrows.
        SetBar(bar, stat, 3, UI_CTL_PROGRESS_COLOR_NONE, 0.33f, 0, 0);
    }

    void RefreshHealth(FrameId bar) {
        if (m_state & STATE_INACTIVE) return EmptyBar(bar, 2);
        if (!m_agentId || !AvIsCharacter(m_agentId)) {
            // With the inset style a frame without a character shows fixed full stats instead of
            // an empty bar.
            if (!(m_style & GM_AGENT_STATUS_STYLE_INSET)) return EmptyBar(bar, 8);
            const AvStatInfo full = {1, 1, 0, 1, 0};
            return SetBar(bar, full, 5, UI_CTL_PROGRESS_COLOR_NONE, 2, 1, 0);
        }
        AvStatInfo stat = {};
        AvGetHealth(m_agentId, &stat);
        if (m_style & GM_AGENT_STATUS_STYLE_TEAM_COLOR) {
            uint32_t color = HasCharView(m_agentId) ? AvGetTeamColor(m_agentId) : 7;
            // The team colour byte comes from the server: one past the bar's colours shows none.
            if (color > UI_CTL_PROGRESS_COLOR_NONE) color = UI_CTL_PROGRESS_COLOR_NONE;
            return SetBar(bar, stat, 5, color, 2, 1, 0);
        }
        // The first bit found wins: 0x40, then 0x01, then 0x400, else skin 5. A status of 0x41
        // gives skin 7. Bit 0x20 doesn't change the skin but draws the bar at 0.8 of its length.
        unsigned skin = stat.status & 0x40 ? 7 : stat.status & 0x01 ? 0 : stat.status & 0x400 ? 1 : 5;
        SetBar(bar, stat, skin, UI_CTL_PROGRESS_COLOR_NONE, 2, 1, stat.status & 0x20 ? 0.8f : 0);
    }

    void SetBar(FrameId bar, const AvStatInfo& stat, unsigned skin, uint32_t color, float pipDivisor, float smallest,
                float scale) {
        // Limits the shown fraction to fractionA, which keeps the value at or below the marker as
        // asserted further down. With 0.9 shown and 0.7 as the limit, the bar stops at 0.7.
        float shown = std::min(stat.shownFraction, stat.fractionA);
        const CodedString* text = nullptr;
        int pips = 0;
        if (m_style & GM_AGENT_STATUS_STYLE_BARS_ONLY) {
            // The small addition keeps a product like 239.9999 from being cut to 239. The lower
            // limit is 1 for health, so a living agent with 0.3 points reads 1; a dead one reads
            // 0.
            uint32_t number = stat.status & CHAR_STATUS_DEAD
                                  ? 0
                                  : (uint32_t)std::floor(std::max(smallest, shown * (float)stat.maximum) + 0.001f);
            text = TextEncode(TEXT_NUMBER, 1u, number, 0u);
            // The rate is a fraction of the maximum. For health, 0.0125 of 480 is 6, and divided
            // by 2 that gives 3 arrows; a negative rate gives a negative count.
            pips = (int)std::lround(stat.rate * (float)stat.maximum / pipDivisor);
        }
        unsigned value, cap;
        // Scale 0 means no scaling. The marker then stands at fractionA: 0.5 shown under 0.8 gives
        // 1024 and 1638.
        if (!scale) {
            value = (unsigned)std::lround(shown * BAR_MAX);
            cap = (unsigned)std::lround(stat.fractionA * BAR_MAX);
            ASSERT_TEXT(value <= cap, "progressCurr <= progressLowMax");
        } else {
            // When scaled, the marker marks the shortened full length and not fractionA. Scale 0.8
            // with 0.5 shown gives 819 against a marker of 1638.
            value = (unsigned)std::lround(scale * shown * BAR_MAX);
            cap = (unsigned)std::lround(scale * BAR_MAX);
        }
        Send(bar, CTL_PROGRESS_MSG_SET_CURRENT, value);
        // The text is null unless the frame shows only bars, and sending it anyway clears an
        // earlier number. Send is not used because it takes an integer.
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)text, nullptr);
        Send(bar, UI_CTL_PROGRESS_MSG_MARKER, cap);
        // Widening through the signed type keeps a negative count's sign inside the unsigned word.
        Send(bar, UI_CTL_PROGRESS_MSG_ARROWS, (uintptr_t)(intptr_t)pips);
        Send(bar, UI_CTL_PROGRESS_MSG_COLOR_ID, color);
        Send(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, skin);
    }

    // Resets each value that SetBar sets, so nothing of the last agent stays. The marker goes to
    // the full length.
    static void EmptyBar(FrameId bar, unsigned skin) {
        Send(bar, CTL_PROGRESS_MSG_SET_CURRENT, 0);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, nullptr, nullptr);
        Send(bar, UI_CTL_PROGRESS_MSG_MARKER, BAR_MAX);
        Send(bar, UI_CTL_PROGRESS_MSG_ARROWS, 0);
        Send(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, skin);
        Send(bar, UI_CTL_PROGRESS_MSG_COLOR_ID, UI_CTL_PROGRESS_COLOR_NONE);
    }

    void RebuildReadyFlag() {
        // The old flag belongs to the previous player, so it goes before the conditions are tested
        // for the new one.
        if (FrameId old = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_READY)) FrameDestroy(old);
        uint32_t partyId = PartyCliGetPlayerPartyId();
        unsigned index;
        // The flag exists only for another member of the player's own party, in an outpost and not
        // while observing. The frame listens for party flag messages only as long as it has one.
        if (partyId && PartyCliFindPlayer(partyId, m_playerId, &index) && m_agentId != CharCliAgentGetControlled() &&
            !Explorable() && !MissionCliIsObserver()) {
            FrameId flag = FrameCreate(m_frameId, 0, GM_AGENT_STATUS_CHILD_READY, ReadyFlagProc, 0, nullptr);
            FrameSetLayer(flag, 1);
            FrameRegisterMsg(m_frameId, UI_MSG_PARTY_PLAYER_FLAG);
            // Party messages report changes, so the current state has to be read once for a new
            // flag.
            ShowReady();
        } else
            FrameUnregisterMsg(m_frameId, UI_MSG_PARTY_PLAYER_FLAG);
    }

    void ShowReady() {
        if (FrameId flag = FrameGetChild(m_frameId, GM_AGENT_STATUS_CHILD_READY))
            FrameShow(flag, PartyCliIsPlayerReady(PartyCliGetPlayerPartyId(), m_playerId));
    }

    unsigned m_style = 0;
    AgentId m_agentId = 0;
    // 0 when the agent was given directly. Otherwise it decides the click message and whose ready
    // state is shown.
    uint32_t m_playerId = 0;
    uint32_t m_state = 0;
};

// The cast relies on GmAgentStatusProc making instances of this class, so it fits only frames that
// use that proc.
CGmAgentStatus* Status(const FrameMsgHdr* hdr) {
    return static_cast<CGmAgentStatus*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned GmAgentStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_AGENT_STATUS_MSG_AGENT: Status(hdr)->ShowAgent((AgentId)(uintptr_t)data); return 0;
    case GM_AGENT_STATUS_MSG_ACTIVE: Status(hdr)->SetActive(data != nullptr); return 0;
    case GM_AGENT_STATUS_MSG_PLAYER: Status(hdr)->ShowPlayer((uint32_t)(uintptr_t)data); return 0;
    case GM_AGENT_STATUS_MSG_TARGETED: Status(hdr)->SetTargeted(data != nullptr); return 0;
    case GM_AGENT_STATUS_MSG_NAME:
    case GM_AGENT_STATUS_MSG_PROFESSION: Status(hdr)->PassText(hdr->msgId, data); return 0;
    case UI_MSG_AGENT_VIEW_CREATED:
    case UI_MSG_AGENT_VIEW_REMOVED:
    case UI_MSG_AGENT_STATE_FLAGS:
    case UI_MSG_TARGET_CHANGED:
    // Broadcasts go on to the default proc after the frame has used them, while the frame's own
    // messages above end here with 0.
    case UI_MSG_PARTY_PLAYER_FLAG: Status(hdr)->OnUiMsg(hdr->msgId, data); return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmAgentStatus>(hdr, data, result);
}
