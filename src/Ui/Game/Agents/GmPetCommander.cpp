// The pet commander and its mode buttons.
#include "Ui/Game/Agents/GmPetCommander.h"

#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "Ui/Game/Party/Party.h"

namespace {

// Runs one pet's window as a parent frame and a button frame per AI mode. The parent keeps the
// pet, its mode and the locked target; a button stores just its mode number and asks the parent
// for the rest through Ask, which OnFrameChildNotify answers. A left press changes the parent's
// lock first and then sends commands to the server. The server's mode and lock messages return
// through PetCommanderProc to OnUiMsg, which updates the parent and redraws the buttons. The
// button images are shared and live from the button class's init message to its term message.
constexpr unsigned MODES = CHAR_AI_MODES;
constexpr unsigned BUTTON_STYLE = 0x100, DOLL_STYLE = 0x2000, EFFECTS_STYLE = 0x4100, STATUS_STYLE = 0xA0100,
                   UPKEEP_STYLE = 0x6100;
constexpr uint32_t BUTTON_ART = 283999, HIGHLIGHT_ART = 152636;
constexpr float BUTTON_SIDE = 32, ICON_SIZE = 26;
constexpr TextStringId TEXT_TITLE = 63271, TEXT_NO_NAME = 704, TEXT_LOCKED = 56286, TEXT_CAN_LOCK = 56285,
                       TEXT_NO_TARGET = 56287;
constexpr TextStringId kModeTips[MODES] = {58774, 58775, 58776};
constexpr uint32_t ALLEGIANCE_ENEMY = 2, ALLEGIANCE_HOSTILE = 3;

// Notifications of the mode buttons, answered in their result word.
enum : unsigned {
    NOTIFY_GET_PET = FRAME_NOTIFY_EX,
    // A nonzero data word asks for the mode to display, which is 0 during a lock; a zero data word
    // asks for the stored mode.
    NOTIFY_GET_MODE = FRAME_NOTIFY_EX + 1,
    NOTIFY_GET_LOCKED = FRAME_NOTIFY_EX + 2,
    NOTIFY_SET_LOCKED = FRAME_NOTIFY_EX + 3,
};
// Messages of the doll.
enum : unsigned {
    DOLL_MSG_VIEW = FRAME_MSG_EX + 18,
    DOLL_MSG_POSE = FRAME_MSG_EX + 20,
};

HFrameImageList s_buttonImageList, s_highlightImageList;

HFrameImageList LoadArt(uint32_t fileId, ImgDims dims, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, dims, path, images);
}

// A character with a view that the pet may attack.
bool IsFoe(AgentId agent) {
    // The order matters: the id is validated before its type is read, and the allegiance is read
    // only for a character.
    if (!agent || !AvValidate(agent) || AvGetType(agent) != AV_TYPE_CHAR) return false;
    uint32_t allegiance = AvGetAllegiance(agent);
    return allegiance == ALLEGIANCE_ENEMY || allegiance == ALLEGIANCE_HOSTILE;
}

// A name as a text parameter: the agent's own when it has a character view, else text 704.
const CodedString* AgentName(AgentId agent) {
    const char16_t* name = agent && AvGetType(agent) == AV_TYPE_CHAR ? CharCliAgentGetName(agent) : nullptr;
    // A name that fails the literal check must not go into the coded text, so it falls through to
    // the same replacement as a missing name.
    if (name && TextIsLiteral(name)) return TextEncode(0, 7u, name, 0u);
    return TextEncodeId(TEXT_NO_NAME);
}

// The answer starts at 0, so a question the parent leaves unanswered reads as no pet, no lock or
// mode 0. The parent must answer during FrameNotify, because the result points to a local. Setting
// the lock also goes through here: the parent ignores notifications without a result pointer.
uint32_t Ask(FrameId button, unsigned notifyId, uintptr_t data = 0) {
    uint32_t answer = 0;
    FrameNotify(button, notifyId, (void*)data, &answer);
    return answer;
}

class CPetModeButton : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_mode = (unsigned)*(const uintptr_t*)data;
        ASSERT_TEXT(m_mode < MODES, "m_aiMode < CHAR_AI_MODES");
        // The other modes do not depend on the target, and OnTargetChanged asserts that it runs on
        // mode 0.
        if (m_mode == 0) FrameRegisterMsg(m_frameId, UI_MSG_TARGET_CHANGED);
    }

    void OnFrameMouseHover(void*) override { FrameInvalidate(m_frameId); }

    void OnFrameMouseDown(void* data) override {
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) return;
        AgentId pet = Ask(m_frameId, NOTIFY_GET_PET);
        if (!pet) return;
        uint32_t mode = m_mode;
        AgentId target = 0;
        // Mode 0 locks onto a new target and otherwise releases. With target 50 and no lock it
        // sends 50 and mode 0. Pressed again on 50, it sends target 0 and the mode stored before
        // the lock, say 2. Having no target releases in the same way. Modes 1 and 2 skip this
        // block, so they drop the lock and send their own number.
        if (m_mode == 0) {
            target = AvGetTarget();
            if (!target || target == Ask(m_frameId, NOTIFY_GET_LOCKED)) {
                target = 0;
                // Data 0 gets the stored mode; asking for the displayed one would give 0 here and
                // the earlier mode could not be restored. A parent that knows no mode yet answers
                // -1, which becomes 0xFFFFFFFF and fails the range check below.
                mode = Ask(m_frameId, NOTIFY_GET_MODE, 0);
            }
        }
        // The parent must know the new lock before the commands go out, since OnUiMsg discards
        // mode messages while a lock is held. After a release, the server's mode has to be
        // accepted again.
        Ask(m_frameId, NOTIFY_SET_LOCKED, target);
        CharCliHeroCommandAgent(pet, target);
        // The server's mode may lie outside the modes: then only the target goes.
        if (mode < MODES) CharCliHeroSetAiMode(pet, mode);
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = BUTTON_SIDE;
    }

    void Draw(const FrameMsgBuildLayers& build) {
        if (!(build.invalid & 1)) return;
        // Data 1 makes a locked pet show mode 0 as checked, whatever mode is stored.
        uint32_t mode = Ask(m_frameId, NOTIFY_GET_MODE, 1);
        bool checked = mode == m_mode;
        const MathRect rect = {0, 0, build.width, build.height};
        // The sheet holds an unchecked and a checked image per mode: mode 2 uses image 4 unchecked
        // and 5 checked, which is why 2 * MODES images are loaded.
        FrameAddImage(m_frameId, &rect, s_buttonImageList, 2 * m_mode + (checked ? 1 : 0), 0, nullptr);
        if (FrameIsMouseOver(m_frameId)) FrameAddImage(m_frameId, &rect, s_highlightImageList, 0, 5, nullptr);
        // Refreshing the tip with the image means that RedrawButtons also brings the tip up to
        // date after a mode or lock message.
        Tooltip();
    }

    void OnTargetChanged() {
        ASSERT_TEXT(m_mode == 0, "m_aiMode == CHAR_AI_MODE_AGGRESSIVE");
        PetEntry pet = {};
        bool known = CharCliGetPetInfo(Ask(m_frameId, NOTIFY_GET_PET), &pet);
        // A lock in the client's pet record keeps the button enabled without a foe as target, so
        // the lock can still be released when nothing is targeted. A pet without a record disables
        // it.
        FrameEnable(m_frameId, known && (pet.lockedMode || IsFoe(AvGetTarget())));
        Tooltip();
        FrameInvalidate(m_frameId);
    }

private:
    void Tooltip() {
        if (m_mode) {
            UiTipSetText(m_frameId, 0, TextEncodeId(kModeTips[m_mode]));
            return;
        }
        AgentId agent = Ask(m_frameId, NOTIFY_GET_PET);
        PetEntry pet = {};
        // The tip names the pet and describes its lock, so without a pet record an old tip is
        // removed rather than left standing.
        if (!agent || !CharCliGetPetInfo(agent, &pet)) return FrameClearTooltip(m_frameId);
        AgentId target = AvGetTarget();
        const CodedString* name = AgentName(agent);
        // The lock goes before the current target: a locked pet's tip names what it is locked onto
        // even while the player targets another foe.
        if (pet.lockedMode)
            UiTipSetText(m_frameId, 0, TextEncode(TEXT_LOCKED, 10u, name, 11u, AgentName(pet.lockedMode), 0u));
        else if (IsFoe(target))
            UiTipSetText(m_frameId, 0, TextEncode(TEXT_CAN_LOCK, 10u, name, 11u, AgentName(target), 0u));
        else
            UiTipSetText(m_frameId, 0, TextEncode(TEXT_NO_TARGET, 10u, name, 0u));
    }

    unsigned m_mode = 0;
};

// Class init and term handle the shared images and then still go on to UiCtlInstanceProc. Layers
// are drawn here by Draw, and the content message is answered with 0 without reaching the
// instance.
unsigned ModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_TEXT(!s_buttonImageList, "!sm_buttonImageList");
        ASSERT_TEXT(!s_highlightImageList, "!sm_highlightImageList");
        s_buttonImageList = LoadArt(BUTTON_ART, {128, 64}, 2 * MODES);
        s_highlightImageList = LoadArt(HIGHLIGHT_ART, {32, 32}, 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_buttonImageList, "sm_buttonImageList");
        ASSERT_TEXT(s_highlightImageList, "sm_highlightImageList");
        HandleClose(s_buttonImageList);
        HandleClose(s_highlightImageList);
        s_buttonImageList = s_highlightImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS:
        static_cast<CPetModeButton*>(UiCtlInstanceGet(*hdr))->Draw(*(const FrameMsgBuildLayers*)data);
        return 0;
    case UI_MSG_TARGET_CHANGED:
        static_cast<CPetModeButton*>(UiCtlInstanceGet(*hdr))->OnTargetChanged();
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CPetModeButton>(hdr, data, result);
}

class CGmPetCommander : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create word is itself a pointer to the parameter struct, hence the two steps; the
        // mode buttons get their number directly in that word. A null pointer leaves the pet at 0.
        const GmPetCommanderParam* param = (const GmPetCommanderParam*)*(const uintptr_t*)data;
        m_pet = param ? param->petAgentId : 0;
        // The child code equals the mode, which lets OnFrameChildNotify recognise the buttons by a
        // code below MODES.
        for (uintptr_t mode = 0; mode < MODES; ++mode)
            FrameCreate(m_frameId, BUTTON_STYLE, GM_PET_COMMANDER_CHILD_MODE_0 + (unsigned)mode, ModeButtonProc, mode,
                        nullptr);
        FrameId doll = FrameCreate(m_frameId, DOLL_STYLE, GM_PET_COMMANDER_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
        const uint32_t view[3] = {0, 0, 14}, pose[2] = {3, 1};
        FrameSendMsg(doll, DOLL_MSG_VIEW, (void*)view, nullptr);
        FrameCreate(m_frameId, EFFECTS_STYLE, GM_PET_COMMANDER_CHILD_EFFECTS, GmEffectListProc, 0, nullptr);
        FrameCreate(m_frameId, STATUS_STYLE, GM_PET_COMMANDER_CHILD_STATUS, GmAgentStatusProc, 0, nullptr);
        FrameCreate(m_frameId, UPKEEP_STYLE, GM_PET_COMMANDER_CHILD_UPKEEP, GmEffectListProc, 0, nullptr);
        // These three children take their agent through their first own message; the doll has a
        // separate message for it.
        for (unsigned code :
             {GM_PET_COMMANDER_CHILD_EFFECTS, GM_PET_COMMANDER_CHILD_STATUS, GM_PET_COMMANDER_CHILD_UPKEEP})
            FrameSendMsg(FrameGetChild(m_frameId, code), FRAME_MSG_EX, (void*)(uintptr_t)m_pet, nullptr);
        FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)m_pet, nullptr);
        FrameSendMsg(doll, DOLL_MSG_POSE, (void*)pose, nullptr);
        SetTitle();
        // The view opens the window for a pet it knows; one the server has not sent is shown empty.
        PetEntry pet = {};
        // Without a record m_mode stays -1, so no button is drawn as checked.
        if (CharCliGetPetInfo(m_pet, &pet))
            m_mode = (int)pet.aiMode;
        else
            LogMsgA(LOG_TYPE_ERROR, "PetCommander: no pet %u", m_pet);
        for (unsigned msgId : {UI_MSG_PET_RENAMED, UI_MSG_PET_REMOVED, UI_MSG_PET_AI_MODE, UI_MSG_PET_AI_MODE_LOCK,
                               UI_MSG_TEAM_AGENT_QUERY})
            FrameRegisterMsg(m_frameId, msgId);
        // Gives button 0 its first enabled state and tip without waiting for a target change. The
        // button asks back for the pet, so m_pet must already be set.
        FrameSendMsg(FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_MODE_0), UI_MSG_TARGET_CHANGED, nullptr, nullptr);
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_OPENED, (const void*)(uintptr_t)m_pet, nullptr);
    }

    void OnFrameQueryClose(void*) override {
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_CLOSED, (const void*)(uintptr_t)m_pet, nullptr);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        // The doll, status and effect children have codes from 4 up; their notifications are
        // dropped here so that their ids cannot be taken for the buttons' own.
        if (note.childCode >= MODES || !note.result) return;
        uint32_t& answer = *(uint32_t*)note.result;
        switch (note.notifyId) {
        case NOTIFY_GET_PET: answer = m_pet; break;
        // With mode 2 stored and a lock held, data 1 is answered with 0 and data 0 with 2.
        case NOTIFY_GET_MODE: answer = m_locked && note.data ? 0 : (uint32_t)m_mode; break;
        case NOTIFY_GET_LOCKED: answer = m_locked; break;
        case NOTIFY_SET_LOCKED: m_locked = (AgentId)(uintptr_t)note.data; break;
        }
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(3, LEFT, &rect);
        // The doll is a square of the full height. For a height of 60, the insets of 2 at top and
        // bottom leave 56 for the row, and the 20 held back make the buttons 36 wide and high.
        float height = rect.y1 - rect.y0;
        FrameMarginsParams square = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     height, height};
        FrameSetMargins(FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_DOLL), BOTTOM | LEFT | STACK_H, &rect, &square);
        // The buttons stack in a copy, so rect keeps the space beside the doll for the status.
        MathRect row = rect;
        FrameMarginsInset(2, TOP | BOTTOM, &row);
        // A window lower than 24 units would give a negative side, so it stops at 0.
        float side = std::max(row.y1 - row.y0 - 20, 0.0f);
        FrameMarginsParams button = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     side, side};
        for (unsigned mode = 0; mode < MODES; ++mode)
            FrameSetMargins(FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_MODE_0 + mode), BOTTOM | LEFT | STACK_H,
                            &row, &button);
        FrameMarginsInset(side + 2, BOTTOM, &rect);
        FrameId status = FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_STATUS);
        FrameMarginsParams statusHeight = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0,
                                           FrameGetPreferredSizeWithin(status, {rect.x1 - rect.x0, 0}).y};
        FrameSetMargins(status, FILL_H | BOTTOM, &rect, &statusHeight);
        PlaceEffects(layout.width, layout.height);
    }

    void OnUiMsg(unsigned msgId, const void* data, void* result) {
        // The payload differs by message: the mode and lock messages point to two words, pet and
        // value, while the others carry the pet id in the pointer itself. Read words only in those
        // two cases.
        const uint32_t* words = (const uint32_t*)data;
        switch (msgId) {
        case UI_MSG_PET_RENAMED:
            if ((uint32_t)(uintptr_t)data == m_pet) SetTitle();
            break;
        case UI_MSG_PET_REMOVED:
            if ((uint32_t)(uintptr_t)data == m_pet) FrameDestroy(m_frameId);
            break;
        case UI_MSG_PET_AI_MODE:
            if (words[0] != m_pet) return;
            // During a lock the earlier mode is kept, because releasing the lock sends it back to
            // the server.
            if (!m_locked) m_mode = (int)words[1];
            RedrawButtons();
            break;
        case UI_MSG_PET_AI_MODE_LOCK:
            if (words[0] != m_pet) return;
            m_locked = words[1];
            RedrawButtons();
            break;
        case UI_MSG_TEAM_AGENT_QUERY:
            // Other pets leave the result untouched, so one window's answer survives when several
            // are asked.
            if (result && (uint32_t)(uintptr_t)data == m_pet) *(uint32_t*)result = 1;
            break;
        }
    }

    AgentId m_pet = 0;
    // -1 until a mode is known. It is kept apart from m_locked so that a lock can cover the mode
    // without losing it.
    int m_mode = -1;
    AgentId m_locked = 0;

private:
    void SetTitle() {
        PetEntry pet = {};
        const CodedString* name = TextEncodeId(TEXT_NO_NAME);
        if (CharCliGetPetInfo(m_pet, &pet) && pet.name && TextIsLiteral(pet.name))
            name = TextEncode(0, 7u, pet.name, 0u);
        uint32_t number = 0;
        // The query points to a local, so a listener has to fill in the number during the
        // broadcast; with no answer the title gets 0.
        PtPetNumberQuery query = {m_pet, &number};
        FrameBroadcastMsg(UI_MSG_PET_NAME_QUERY, &query, nullptr);
        FrameSetTitle(m_frameId, TextEncode(TEXT_TITLE, 1u, number, 10u, name, 0u));
    }

    void RedrawButtons() {
        for (unsigned mode = 0; mode < MODES; ++mode)
            FrameInvalidate(FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_MODE_0 + mode));
    }

    // The maintained effects 9 units above the window, the effects 3 above them.
    void PlaceEffects(float width, float height) {
        FrameId upkeep = FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_UPKEEP);
        FrameId effects = FrameGetChild(m_frameId, GM_PET_COMMANDER_CHILD_EFFECTS);
        // The icon size must be set before the lists are measured below. With a height of 50 and
        // an upkeep list 26 high, upkeep starts at 59 and the effects at 59 + 26 + 3 = 88.
        for (FrameId list : {upkeep, effects})
            FrameSendMsg(list, GM_EFFECT_MSG_SET_ICON_SIZE, (void*)&ICON_SIZE, nullptr);
        Vec2 upkeepSize = FrameGetPreferredSizeWithin(upkeep, {width, height});
        FrameSetRect(upkeep, {0, height + 9}, upkeepSize);
        Vec2 effectsSize = FrameGetPreferredSizeWithin(effects, {width, height});
        FrameSetRect(effects, {0, height + 9 + upkeepSize.y + 3}, effectsSize);
    }
};

} // namespace

// The listed UI messages go to the instance and then to FrameDefProc; anything else goes to
// UiCtlInstanceProc, which calls the OnFrame methods.
unsigned PetCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_PET_COMMANDER_MSG_GET_PET:
        *(uint32_t*)result = static_cast<CGmPetCommander*>(UiCtlInstanceGet(*hdr))->m_pet;
        return 0;
    case UI_MSG_PET_RENAMED:
    case UI_MSG_PET_REMOVED:
    case UI_MSG_PET_AI_MODE:
    case UI_MSG_PET_AI_MODE_LOCK:
    case UI_MSG_TEAM_AGENT_QUERY:
        static_cast<CGmPetCommander*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, data, result);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<CGmPetCommander>(hdr, data, result);
}
