// What an observer sees of the observed game's parties: the party window's observation panel (a row of party
// buttons over the chosen party's roster) and the HUD's observed-parties display (the rosters of the parties the
// character client ranks as most worth watching, side by side).
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

constexpr unsigned SWITCH_STYLE = 0x300, VIEW_STYLE = 0x20300, ROSTER_STYLE = 0x300, HUD_ROSTER_STYLE = 0x17300,
                   HUD_PANEL_STYLE = 0x300;
constexpr unsigned PARTY_BUTTON_STYLE = CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_CLICK_ON_DOWN;
constexpr unsigned HUD_BORDER_FLAGS = 36;
constexpr unsigned CHILD_SWITCH = PT_OBSERVE_CHILD_SWITCH, CHILD_VIEW = PT_OBSERVE_CHILD_VIEW,
                   CHILD_MENU = PT_OBSERVE_SWITCH_CHILD_MENU, CHILD_HUD_PANEL = PT_OBSERVED_HUD_CHILD_PANEL;
// Child code of a HUD roster is its party id plus HUD_ROSTER_CODE. STALE is bit 0 of a roster
// frame's user data; the panel's layout uses it to tell dropped rosters from kept ones.
constexpr uint32_t HUD_ROSTER_CODE = PT_OBSERVED_HUD_ROSTER_FIRST, STALE = 1;
// ROW_STEP is BUTTON plus one unit, so wrapped rows stand as far apart as neighbouring buttons
// with BUTTON_GAP between them.
constexpr float BUTTON = 24, ROW_STEP = 25, MENU_GAP = 8, BUTTON_GAP = 1, HUD_ROSTER_MIN = 220, HUD_ROSTER_MAX = 280,
                HUD_GAP = 4;
constexpr TextStringId TEXT_MENU = 1234;
constexpr unsigned TIP_ANCHOR = 8, TIP_ALIGN = 1;
// Stands in for a party whose team colour is 0, so that PartyMaterial has a tint to work with.
constexpr uint32_t NO_TEAM_COLOR = 7;

// Button art: frames 0-3 and the menu button's 4 and 5, and the highlight; made with the class.
constexpr uint32_t ART_BUTTONS = 0x01026D3C, ART_HIGHLIGHT = 0x0102573B;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 402, MATERIAL_FLAGS = 0x20003E0;
// Cell size in the button art and also the button's preferred size. The 128 by 64 button sheet
// holds 4 by 2 such cells, of which the first six are used.
constexpr ImgDims CELL = {32, 32};
constexpr unsigned IMAGE_FRAME = 0, IMAGE_CHECKED = 1, IMAGE_PUSHED = 2, IMAGE_HOVER = 3, IMAGE_MENU = 4,
                   IMAGE_MENU_PUSHED = 5;
// The bit is 1 shifted left by the layer number: layer 8 gives 0x100. The button's layers 0 and 1
// follow the same rule with bits 1 and 2.
constexpr unsigned HIGHLIGHT_LAYER_BIT = 0x100, HIGHLIGHT_LAYER = 8;
// Shared by the buttons of the class: made on FRAME_MSG_CLASS_INIT, closed on
// FRAME_MSG_CLASS_TERM, and not owned by a single button.
HFrameImageList s_btnImageList, s_highlightImageList;

// Carries an integer in the data pointer. For a query such as PT_OBSERVE_SWITCH_MSG_GET_PARTY the
// callers take the return value as the answer.
unsigned Send(FrameId frame, unsigned msg, uintptr_t data) {
    return PtSend(frame, msg, (const void*)data);
}

HFrameImageList Art(uint32_t fileId, ImgDims dims, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, TEXTURE_OP_FLAGS, CELL, dims, path, images);
}

// Shifts the first tint component and leaves the other four alone. The background uses -0.3 and
// the emblem +0.6, so the two stay distinct though they share one team tint.
void Tint(HGrTexture texture, const float tint[5], float shift) {
    GrTextureAdjustColor(texture, tint[0] + shift, tint[1], tint[2], tint[3], tint[4]);
}

// The party's team colour under its cape's emblem, when the team has a cape.
HGrMaterial PartyMaterial(uint32_t partyId, unsigned* layers) {
    // Returns a material the caller has to close, and writes to layers how many textures went into
    // it: 1 for the plain colour, 2 with an emblem.
    uint32_t team = MissionCliGetPartyTeamColor(partyId);
    float tint[5];
    ConstColorGetTeamTint(team ? team : NO_TEAM_COLOR, tint);
    const uint32_t solid = 0xFFFF0000;
    // Both textures are made with GR_TEXTURE_ENABLE_MODIFICATION because Tint changes their
    // colours after they are created.
    HGrTexture textures[2] = {GrTextureCreateSolidEx(&solid, GR_TEXTURE_ENABLE_MODIFICATION), nullptr};
    Tint(textures[0], tint, -0.3f);
    unsigned count = 1;
    const GuildCape* cape = MissionCliGetPartyTeamCape(partyId);
    // A team without a cape, or a cape whose emblem has no file, gives 0 here and the material
    // keeps its single colour layer.
    if (uint32_t emblem = cape ? ConstCapeGetEmblemFile(cape->emblem) : 0) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(emblem, path);
        HGrTexture texture = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION);
        GrTextureRemoveLevel(texture, false);
        GrTextureRemoveLevel(texture, false);
        GrTextureUnpackAlpha(texture, 1);
        Tint(texture, tint, 0.6f);
        textures[count++] = texture;
    }
    // Both entries are filled whatever the count; with one texture the second entry of each array
    // goes unused.
    const uint32_t ops[2] = {TEXTURE_OP, TEXTURE_OP}, flags[2] = {TEXTURE_OP_FLAGS, TEXTURE_OP_FLAGS};
    HGrMaterial material = GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The local texture handles are given up once the material has been built from them; the
    // material is the one handle that leaves this function.
    for (unsigned i = 0; i < count; ++i)
        HandleClose(textures[i]);
    *layers = count;
    return material;
}

// ---- Party button ----

class CPtObserveButton : public CUiCtlFrame {
public:
    // The button owns its material. The image lists belong to the class and are left alone here.
    ~CPtObserveButton() { HandleCloseSafe(m_material); }
    // Party buttons and the menu button share this class and differ by child code. Party buttons
    // use the party id plus one, so no party's code may coincide with CHILD_MENU.
    bool IsMenu() const { return FrameGetChildCode(m_frameId) == CHILD_MENU; }
    // May be sent again for another party: the previous material is closed before it is replaced,
    // and the frame is invalidated so that the new one gets drawn.
    void SetParty(uint32_t partyId) {
        HandleCloseSafe(m_material);
        m_material = PartyMaterial(partyId, &m_layers);
        FrameInvalidate(m_frameId);
    }
    // Each layer is added again only when its bit in build.invalid is set. Layer 0 holds the menu
    // image or the party's material, layer 1 the party button's frame, layer 8 the hover
    // highlight.
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        MathRect rect = {0, 0, build.width, build.height};
        bool pushed = CtlBtnGetPushed(m_frameId) > 0, over = FrameIsMouseOver(m_frameId);
        if (IsMenu()) {
            if (build.invalid & 1)
                FrameAddImage(m_frameId, &rect, s_btnImageList, pushed ? IMAGE_MENU_PUSHED : IMAGE_MENU, 0, nullptr);
        } else {
            // The material is null until PT_OBSERVE_BUTTON_MSG_SET_PARTY arrives; until then a
            // party button shows its frame without a colour.
            if ((build.invalid & 1) && m_material)
                FrameAddMaterial(m_frameId, &rect, m_material, {1, 1}, {0, 0}, 0, nullptr);
            if (build.invalid & 2) {
                bool checked = CtlBtnGetChecked(m_frameId) > 0;
                // Checked wins over hover, so the chosen party keeps its look under the mouse; the
                // highlight layer still shows the hover.
                unsigned image = checked ? IMAGE_CHECKED : over ? IMAGE_HOVER : IMAGE_FRAME;
                // The pushed image is for buttons without the checkbox style. Those the switch
                // creates for parties have that style and go from the plain or hover frame to the
                // checked one.
                if (!checked && !FrameTestStyles(m_frameId, CTL_BTN_STYLE_CHECKBOX) && pushed) image = IMAGE_PUSHED;
                MathRect frame = {0, 0, build.width, build.height};
                FrameAddImage(m_frameId, &frame, s_btnImageList, image, 1, nullptr);
            }
        }
        if ((build.invalid & HIGHLIGHT_LAYER_BIT) && over)
            FrameAddImage(m_frameId, &rect, s_highlightImageList, 0, HIGHLIGHT_LAYER, nullptr);
    }
    // A pushed or checked button moves its content down by one unit: bottom 2 becomes 1 and top 2
    // becomes 3. The sum stays 4, so the content keeps its size. The menu button leaves the
    // padding as it was handed in.
    void OnFrameGetPadding(void* result) override {
        if (IsMenu()) return;
        float* padding = (float*)result; // left, bottom, right, top
        bool down = CtlBtnGetPushed(m_frameId) > 0 || CtlBtnGetChecked(m_frameId) > 0;
        padding[0] = padding[2] = 2;
        padding[1] = down ? 1 : 2;
        padding[3] = down ? 3 : 2;
    }
    // Asks for one art cell, 32 by 32. Inside the party switch this has no effect on the size,
    // since the switch sets its buttons to BUTTON itself.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = CELL.x;
    }
    // Both the frame image and the highlight depend on FrameIsMouseOver, so a hover change needs a
    // redraw.
    void OnFrameMouseHover(void*) override { FrameInvalidate(m_frameId); }

    HGrMaterial m_material = nullptr;
    // Texture count of m_material as PartyMaterial reported it, 0 before a party is set;
    // PT_OBSERVE_BUTTON_MSG_LAYERS reads it.
    unsigned m_layers = 0;
};

// The cast is valid only for frames that run PtObserveButtonProc. The same holds for the other
// accessors of this kind and their own procs.
CPtObserveButton* ButtonOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtObserveButton*>(UiCtlInstanceGet(hdr));
}

// ---- Party switch ----

class CPtObserveSwitch : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        TArray<uint32_t> tokens;
        // Buttons follow the order of the team tokens, and the first token with a party decides
        // which party is chosen at the start.
        MissionCliGetTeamTokens(&tokens);
        for (unsigned i = 0; i < tokens.Count(); ++i) {
            uint32_t token = tokens[i];
            uint32_t partyId = MissionCliGetTeamPartyId(token, 0);
            if (!partyId) {
                // Such a token is reported and passed over; the remaining tokens still get their
                // buttons.
                PtUtilRefuse(UI_MSG_OBSERVED_PARTIES, "team token without a party", token);
                continue;
            }
            // Two tokens may lead to the same party. With party 5 the first makes child 6, the
            // second finds child 6 and adds nothing.
            if (FrameGetChild(m_frameId, partyId + 1)) continue;
            FrameId button = FrameCreate(m_frameId, PARTY_BUTTON_STYLE, partyId + 1, PtObserveButtonProc, 0, nullptr);
            Send(button, PT_OBSERVE_BUTTON_MSG_SET_PARTY, partyId);
            if (const CodedString* name = PtUtilGetObservedPartyName(partyId)) UiTipSetText(button, 0, name);
            FrameSetTooltipStyle(button, TIP_ANCHOR, TIP_ALIGN, {0, 0});
            m_buttons.Add(button);
            // m_partyId is 0 until the first button exists, so this runs for one party. It has to
            // follow FrameCreate, because Select ignores a party that has no button. No
            // notification goes out; the parent asks for the party afterwards.
            if (!m_partyId) Select(partyId);
        }
        // Added after the parties because the layout and the measuring treat the last entry of
        // m_buttons as the menu button.
        FrameId menu = FrameCreate(m_frameId, 0, CHILD_MENU, PtObserveButtonProc, 0, nullptr);
        UiTipSetText(menu, 0, TextEncodeId(TEXT_MENU));
        m_buttons.Add(menu);
    }
    void Select(uint32_t partyId) {
        // The current party and parties without a button are ignored, so a caller that needs to
        // know the outcome has to ask for the party again.
        if (partyId == m_partyId || !FrameGetChild(m_frameId, partyId + 1)) return;
        // The old button is unchecked and put back on layer 0 before the new one is checked and
        // raised to layer 1, which leaves one checked party button.
        if (FrameId old = m_partyId ? FrameGetChild(m_frameId, m_partyId + 1) : 0) {
            CtlSendValue85(old, 0);
            FrameSetLayer(old, 0);
        }
        FrameId button = FrameGetChild(m_frameId, partyId + 1);
        CtlSendValue85(button, 1);
        FrameSetLayer(button, 1);
        m_partyId = partyId;
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_MENU) {
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
            Vec2 position = {}, size = {};
            // The rectangle comes in this frame's coordinates. The menu belongs to the outside, so
            // both corners are mapped to the parent's before they are passed on.
            FrameGetRect(notify.childId, &position, &size, nullptr, nullptr);
            FrameId parent = FrameGetParent(m_frameId);
            Vec2 low = FrameMapPoint(m_frameId, position, parent);
            Vec2 high = FrameMapPoint(m_frameId, {position.x + size.x, position.y + size.y}, parent);
            // The order is left, top, right, bottom, with y growing upwards. A 24-unit button
            // whose lower left corner maps to (150, 210) gives {150, 234, 174, 210}. The struct is
            // a local, so receivers must read it during the notification.
            PtObserveMenu menu = {{low.x, high.y, high.x, low.y}, m_partyId};
            FrameNotify(m_frameId, PT_OBSERVE_NOTIFY_MENU, &menu, nullptr);
            return;
        }
        // Undoes the plus one with which the party buttons were created.
        uint32_t partyId = notify.childCode - 1;
        // Select runs first, so a parent that asks for the party while handling the notification
        // gets the new one.
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            Select(partyId);
            FrameNotify(m_frameId, PT_OBSERVE_NOTIFY_PARTY, (void*)(uintptr_t)partyId, nullptr);
        } else if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED && partyId == m_partyId) {
            CtlSendValue85(notify.childId, 1); // the chosen party stays chosen until another is
        }
    }
    // Rows from the top left; a row that would pass the right edge wraps.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The y axis points up, hence the first row starts at the height less one button and later
        // rows subtract ROW_STEP.
        float x = 0, y = layout.height - BUTTON;
        for (unsigned i = 0; i < m_buttons.Count(); ++i) {
            FrameSetRect(m_buttons[i], {x, y}, {BUTTON, BUTTON});
            if (i + 1 == m_buttons.Count()) break;
            // The wider gap comes before the last button. Three parties and the menu stand at x =
            // 0, 25, 50 and 82; at a width of 100 the menu would pass 76, the last x that fits,
            // and moves to the start of the next row.
            x += BUTTON + (i + 2 == m_buttons.Count() ? MENU_GAP : BUTTON_GAP);
            if (x > layout.width - BUTTON) {
                x = 0;
                y -= ROW_STEP;
            }
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float sum = 0, width = 0;
        unsigned rows = 0;
        for (unsigned i = 0; i < m_buttons.Count(); ++i) {
            sum += BUTTON + (i + 1 == m_buttons.Count() ? MENU_GAP : BUTTON_GAP);
            width = std::max(width, sum + BUTTON);
            // The last button begins no further row, since nothing follows it.
            if (i + 1 < m_buttons.Count() && sum >= measure.width - BUTTON) {
                sum = 0;
                ++rows;
            }
        }
        measure.size[0] = width;
        // The first row takes 24 units and each wrap adds 25, so two rows measure 49.
        measure.size[1] = BUTTON + ROW_STEP * (float)rows;
    }

    TArray<FrameId> m_buttons; // in order, the menu button last
    // 0 means that no party is chosen, which lasts only while no team token has led to a party.
    uint32_t m_partyId = 0;
};

CPtObserveSwitch* SwitchOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtObserveSwitch*>(UiCtlInstanceGet(hdr));
}

// ---- Observation panel ----

class CPtObserve : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId partySwitch = FrameCreate(m_frameId, SWITCH_STYLE, CHILD_SWITCH, PtObserveSwitchProc, 0, nullptr);
        // The switch has picked its first party while it was being created and sent no
        // notification about it, so the panel asks for the result.
        ShowRoster(Send(partySwitch, PT_OBSERVE_SWITCH_MSG_GET_PARTY, 0));
    }
    FrameId Switch() const { return FrameGetChild(m_frameId, CHILD_SWITCH); }
    // A game without parties shows the switch's menu button alone.
    void ShowRoster(uint32_t partyId) {
        // The old view goes first because the new one takes the same child code. For party 0 it is
        // destroyed without a replacement and the parent is not notified.
        if (FrameId view = FrameGetChild(m_frameId, CHILD_VIEW)) FrameDestroy(view);
        if (!partyId) return;
        // The description is a local passed by address, so it is valid only while the view is
        // being created.
        const CtlViewFrame roster = {ROSTER_STYLE, PtRosterProc, partyId};
        FrameCreate(m_frameId, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&roster, nullptr);
        // Sent for the first roster, for a click in the switch and for PT_OBSERVE_MSG_SELECT
        // alike, so the parent learns of a new roster from one place.
        FrameNotify(m_frameId, PT_OBSERVE_NOTIFY_PARTY, (void*)(uintptr_t)partyId, nullptr);
    }
    // The switch may ignore the request when the party has no button. Asking it back keeps the
    // roster on the party whose button is checked.
    void Select(uint32_t partyId) {
        Send(Switch(), PT_OBSERVE_SWITCH_MSG_SELECT, partyId);
        ShowRoster(Send(Switch(), PT_OBSERVE_SWITCH_MSG_GET_PARTY, 0));
    }
    float ViewHeight() const {
        FrameId view = FrameGetChild(m_frameId, CHILD_VIEW);
        return view ? FrameGetPreferredSize(view).y : 0;
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_SWITCH) {
            if (notify.notifyId == PT_OBSERVE_NOTIFY_PARTY) ShowRoster((uint32_t)(uintptr_t)notify.data);
            if (notify.notifyId == PT_OBSERVE_NOTIFY_MENU)
                FrameNotify(m_frameId, PT_OBSERVE_NOTIFY_MENU, notify.data, nullptr);
        } else if (notify.childCode == CHILD_VIEW && notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
            // The roster's answer is its own size flag, which reading clears. The parent is thus
            // told once per change the roster made, and not of content sizes reported for other
            // reasons.
            if (PtSend(CtlViewGetContent(notify.childId), PT_ROSTER_MSG_SIZE_CHANGED, nullptr))
                FrameNotify(m_frameId, PT_OBSERVE_NOTIFY_SIZE, nullptr, nullptr);
        }
    }
    void OnFrameLayout(void* data) override {
        PtStackLayout(*(const FrameMsgLayout*)data, [this](auto place) { Stack(place); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data, [this](auto place) { Stack(place); });
    }
    // Shared by layout and measuring so that both go through the same children in the same order:
    // the switch, then the view if there is one.
    void Stack(auto place) {
        place(Switch());
        if (FrameId view = FrameGetChild(m_frameId, CHILD_VIEW)) place(view);
    }
};

CPtObserve* ObserveOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtObserve*>(UiCtlInstanceGet(hdr));
}

// ---- Observed-parties HUD ----

class CPtObservedPartiesPanel : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // Both messages are registered before the refresh, so that an update sent in the course of
        // it already reaches the panel.
        FrameRegisterMsg(m_frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
        FrameRegisterMsg(m_frameId, UI_MSG_OBSERVED_PARTIES);
        CharCliObserverRefresh();
    }
    // The flag is set when the first frame passed is this panel or lies inside it. A zero frame or
    // one elsewhere clears it and lets updates through again.
    void MouseOverChanged(const FrameId* frames) { m_mouseOver = frames[0] && FrameContains(m_frameId, frames[0]); }
    // Nothing changes under the mouse: an update meanwhile is dropped, the next one brings the news.
    void Update(uint32_t count, const uint32_t* tokens) {
        if (m_mouseOver) return;
        // A null token pointer is acceptable only together with a count of 0.
        ASSERT_TEXT(tokens || !count, "msg.teamToken");
        TArray<uint32_t> parties;
        for (unsigned i = 0; i < count; ++i)
            if (uint32_t partyId = MissionCliGetTeamPartyId(tokens[i], 0)) parties.Add(partyId);
        // Tokens without a party have been dropped by now, so a message with tokens can still hide
        // the panel.
        FrameShow(m_frameId, parties.Count() != 0);
        if (!parties.Count()) {
            m_parties.Free();
            FrameInvalidate(m_frameId);
            return;
        }
        // The order matters: {3, 5} followed by {5, 3} is a change and lays the rosters out again,
        // while an identical list costs nothing. The counts are compared first, so std::equal
        // stays within m_parties.
        if (parties.Count() == m_parties.Count() && std::equal(parties.Ptr(), parties.Term(), m_parties.Ptr())) return;
        m_parties.SetCount(parties.Count());
        std::copy(parties.Ptr(), parties.Term(), m_parties.Ptr());
        FrameInvalidateRect(m_frameId);
        FrameUpdateRect(m_frameId);
    }
    template <typename Each> void EachRoster(Each each) {
        TArray<FrameId> children;
        // Works on a collected list of the children and passes over those whose codes lie below
        // the roster range.
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            if (FrameGetChildCode(children[i]) >= HUD_ROSTER_CODE) each(children[i]);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Rounded up: a width of 500 gives 3, and three rosters then share it with 164 units each,
        // which is below HUD_ROSTER_MIN.
        unsigned fit = (unsigned)std::ceil(layout.width / HUD_ROSTER_MIN);
        unsigned n = std::min(m_parties.Count(), fit);
        // Marks the existing rosters stale; the loop below clears the mark on those still wanted,
        // and the rest are hidden, not destroyed. A party that comes back finds its old roster by
        // child code.
        EachRoster([](FrameId roster) { FrameSetUserData(roster, FrameGetUserData(roster) | STALE); });
        TArray<FrameId> shown;
        for (unsigned i = 0; i < n; ++i) {
            uint32_t code = m_parties[i] + HUD_ROSTER_CODE;
            FrameId roster = FrameGetChild(m_frameId, code);
            // Rosters are made here on demand, with the party id as both creation parameter and
            // part of the child code.
            if (!roster) roster = FrameCreate(m_frameId, HUD_ROSTER_STYLE, code, PtRosterProc, m_parties[i], nullptr);
            FrameSetUserData(roster, FrameGetUserData(roster) & ~STALE);
            shown.Add(roster);
        }
        // The kept and new rosters in party order, before the stale ones.
        if (shown.Count()) FrameSetChildOrder(m_frameId, 0, shown.Ptr(), shown.Count());
        EachRoster([](FrameId roster) { FrameShow(roster, !(FrameGetUserData(roster) & STALE)); });
        // Without a roster to place, the division by n below must not run.
        if (!n) return;
        // The gaps lie between rosters, one fewer than there are rosters: 668 for three gives (668
        // - 8) / 3 = 220, placed at x = 0, 224 and 448.
        float width = (layout.width - HUD_GAP * (float)(n - 1)) / (float)n;
        for (unsigned i = 0; i < n; ++i) {
            // Each roster gets the height it wants at that width and hangs from the top edge, so
            // rosters of different length align at the top.
            float height = FrameGetPreferredSizeWithin(shown[i], {width, layout.height}).y;
            FrameSetRect(shown[i], {(width + HUD_GAP) * (float)i, layout.height - height}, {width, height});
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Asks for 280 per party, 560 for two, but no more than the width offered.
        measure.size[0] = std::min(measure.width, HUD_ROSTER_MAX * (float)m_parties.Count());
        float height = 0;
        EachRoster([&](FrameId roster) {
            // Hidden rosters stay children, so they must be left out or a dropped party could
            // still set the height. Before the first layout there are no rosters and the height is
            // 0.
            if (FrameIsShown(roster)) height = std::max(height, FrameGetPreferredSize(roster).y);
        });
        measure.size[1] = height;
    }

    TArray<uint32_t> m_parties;
    bool m_mouseOver = false;
};

CPtObservedPartiesPanel* PanelOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtObservedPartiesPanel*>(UiCtlInstanceGet(hdr));
}

unsigned ObservedPartiesPanelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_MOUSE_OVER_CHANGED) PanelOf(hdr)->MouseOverChanged((const FrameId*)data);
    if (hdr.msgId == UI_MSG_OBSERVED_PARTIES) {
        // Mirrors the message data: the number of team tokens, then a pointer to them.
        struct ObservedParties {
            uint32_t count;
            const uint32_t* tokens;
        };
        const ObservedParties& msg = *(const ObservedParties*)data;
        PanelOf(hdr)->Update(msg.count, msg.tokens);
        return 1;
    }
    return UiCtlInstanceProc<CPtObservedPartiesPanel>(header, data, result);
}

// The outer frame keeps the panel in its corner nearest the screen's edges.
class CPtObservedPartiesHud : public CUiCtlFrame {
public:
    // The panel itself is not made yet; it appears with the first UI_MSG_PARTY_SHOW_MAP, and a
    // repeated message leaves the existing one in place.
    void OnFrameCreate(void*) override { FrameRegisterMsg(m_frameId, UI_MSG_PARTY_SHOW_MAP); }
    void ShowMap() {
        if (FrameGetChild(m_frameId, CHILD_HUD_PANEL)) return;
        FrameId panel = FrameCreate(m_frameId, HUD_PANEL_STYLE, CHILD_HUD_PANEL, ObservedPartiesPanelProc, 0, nullptr);
        FrameAddClass(panel, UiCtlBorderProc, HUD_BORDER_FLAGS);
    }
    void OnFrameMsg52(void* data) override {
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        // The frame's centre decides. With a parent 1000 high, y = 700 and height 200 put the
        // centre at 800, above 500, so the panel belongs at the top. A centre exactly in the
        // middle counts as bottom and right.
        bool top = rect.y + rect.height / 2 > rect.parentHeight / 2;
        bool left = rect.x + rect.width / 2 < rect.parentWidth / 2;
        // The corner is all that depends on the position, so a move that stays in the same quarter
        // needs no new layout.
        if (top == m_top && left == m_left) return;
        m_top = top;
        m_left = left;
        FrameInvalidateRect(m_frameId);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId panel = FrameGetChild(m_frameId, CHILD_HUD_PANEL);
        if (!panel) return;
        Vec2 size = FrameGetPreferredSizeWithin(panel, {layout.width, layout.height});
        // The panel keeps its preferred size and touches the chosen edges of this frame: x is 0 or
        // what is left of the width, y likewise for the height.
        FrameSetRect(panel, {m_left ? 0 : layout.width - size.x, m_top ? layout.height - size.y : 0}, size);
    }

    bool m_top = true, m_left = true;
};

CPtObservedPartiesHud* HudOf(const FrameMsgHdr& hdr) {
    return static_cast<CPtObservedPartiesHud*>(UiCtlInstanceGet(hdr));
}

} // namespace

const CodedString* PtUtilGetObservedPartyName(uint32_t partyId) {
    const char16_t* name = MissionCliGetPartyTeamName(partyId);
    // An empty name counts as none, so callers need to test only the pointer.
    return name && *name ? name : nullptr;
}

unsigned PtObserveButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Makes CtlBtnProc the base class, which gives these frames their pushed and checked states
    // and the notifications the switch handles.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_btnImageList);
        ASSERT(!s_highlightImageList);
        s_btnImageList = Art(ART_BUTTONS, {128, 64}, 6);
        s_highlightImageList = Art(ART_HIGHLIGHT, CELL, 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_btnImageList);
        HandleCloseSafe(s_highlightImageList);
        // Cleared so that a later FRAME_MSG_CLASS_INIT passes its asserts and creates the lists
        // anew.
        s_btnImageList = s_highlightImageList = nullptr;
        break;
    case PT_OBSERVE_BUTTON_MSG_SET_PARTY: ButtonOf(hdr)->SetParty((uint32_t)(uintptr_t)data); return 1;
    case PT_OBSERVE_BUTTON_MSG_LAYERS:
        if (result) *(unsigned*)result = ButtonOf(hdr)->m_layers;
        return 1;
    }
    return UiCtlInstanceProc<CPtObserveButton>(header, data, result);
}

unsigned PtObserveSwitchProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_OBSERVE_SWITCH_MSG_GET_PARTY:
        // Unlike the height and layer queries, which tolerate a null result, this one requires
        // somewhere to write. The answer 0 means no party.
        ASSERT_TEXT(result, "partyId");
        *(uint32_t*)result = SwitchOf(hdr)->m_partyId;
        return 1;
    case PT_OBSERVE_SWITCH_MSG_SELECT: SwitchOf(hdr)->Select((uint32_t)(uintptr_t)data); return 1;
    }
    return UiCtlInstanceProc<CPtObserveSwitch>(header, data, result);
}

unsigned PtObserveProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_OBSERVE_MSG_VIEW_HEIGHT:
        // The fraction is cut off: a height of 120.7 is reported as 120.
        if (result) *(uint32_t*)result = (uint32_t)ObserveOf(hdr)->ViewHeight();
        return 1;
    case PT_OBSERVE_MSG_SELECT: ObserveOf(hdr)->Select((uint32_t)(uintptr_t)data); return 1;
    }
    return UiCtlInstanceProc<CPtObserve>(header, data, result);
}

unsigned PtObservedPartiesHudProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == UI_MSG_PARTY_SHOW_MAP) {
        HudOf(hdr)->ShowMap();
        return 1;
    }
    return UiCtlInstanceProc<CPtObservedPartiesHud>(header, data, result);
}
