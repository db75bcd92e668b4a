// The indicators among the effects: the mission's progress, the agent's counter and its morale.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmEffectLocal.h"

using namespace IGmEffect;

namespace {

// Runs three indicator icons that share a base for image, tooltip and arrival animation. The frame
// procedures handle class set-up, activation, placement and value messages, and the instance reads
// the client's current values again whenever it shows something. Each class keeps one image list,
// made on class init, which its frames use from creation on. During an animation m_playing is set
// and a floater replaces the hidden children; its end notification clears the flag and brings them
// back. When their value message finds nothing to show, the counter and the morale ask the parent
// to remove them, while the mission never does.
constexpr unsigned CHILD_FLOATER = 0, CHILD_IMAGE = 1, CHILD_BAR = 2, CHILD_TEXT = 3, CHILD_VALUE = 2;
constexpr unsigned MISSION_CHILD_STYLE = 0x100, IMAGE_STYLE = 0x80, VALUE_STYLE = 0x94080;
constexpr unsigned TEXT_STYLE = 8, TEXT_STYLE_COMPACT = 0, MISSION_FONT_FLAGS = 8;
constexpr ImgDims ICON = {56, 56};
constexpr uint32_t MISSION_ART = 293028, COUNTER_ART = 193167, MORALE_BOOST_ART = 32745, MORALE_PENALTY_ART = 32746;
constexpr unsigned IMAGE_NONE = ~0u;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr uint32_t MISSION_FLAG_PROGRESS = 0x10000000;
constexpr TextStringId TEXT_MISSION_PROGRESS = 64880, TEXT_MISSION_PROGRESS_DONE = 64879,
                       TEXT_MISSION_NOT_COMPLETABLE = 64878, TEXT_MISSION_COMPLETE = 64875, TEXT_MISSION_MEDALS = 64876,
                       TEXT_MISSION_OPEN = 64877;
constexpr TextStringId TEXT_COUNTER_OWN = 50499, TEXT_COUNTER_OTHER = 50498;
constexpr TextStringId TEXT_MORALE_OWN_PENALTY = 50503, TEXT_MORALE_OWN_BOOST = 50501,
                       TEXT_MORALE_OTHER_PENALTY = 50502, TEXT_MORALE_OTHER_BOOST = 50500;
constexpr uint32_t COLOR_DONE = 0xFFCCAA00, COLOR_PENDING = 0xFFCC0000, COLOR_WHITE = 0xFFFFFFFF;

struct MissionState {
    bool canBeCompleted, usesMedals, isComplete;
};

// Null when the mission id is outside the table, so callers check before reading the data.
const MissionClientData* CurrentMission() {
    uint32_t mission = MissionCliGetMissionId();
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// A world with no rule of its own leaves the mission completable, without medals and not complete.
MissionState GmEffectMissionState() {
    MissionState state = {};
    const MissionClientData* data = CurrentMission();
    // Only types 5 and 6 can be completed; for other types, or without data, all three flags stay
    // false.
    if (!data || (data->type != 5 && data->type != 6)) return state;
    state.canBeCompleted = true;
    uint32_t mission = MissionCliGetMissionId();
    switch (data->world) {
    case 0:
        // Both bit arrays must hold the mission; one alone leaves it incomplete.
        state.isComplete =
            BitArrayTestBit(CharCliGetMissionBits(2), mission) && BitArrayTestBit(CharCliGetMissionBits(3), mission);
        break;
    case 2:
    case 4:
    case 5:
    case 6:
        state.usesMedals = true;
        state.isComplete = CharCliGetMissionLevel(mission, true) == 3;
        break;
    }
    return state;
}

// Outstanding progress comes first: with the flag set, a remaining count of 5 gives false whatever
// the mission state. Otherwise a mission that can't be completed counts as done, just like a
// completed one, and takes the same icon and bar colour.
bool GmEffectMissionDone(uint32_t remaining) {
    const MissionClientData* data = CurrentMission();
    if (data && (data->flags & MISSION_FLAG_PROGRESS) && remaining) return false;
    MissionState state = GmEffectMissionState();
    return !state.canBeCompleted || state.isComplete;
}

enum IndicatorKind : unsigned { KIND_MISSION, KIND_COUNTER, KIND_MORALE };

// An agent's name as a text parameter; a name that may not be one shows empty.
const char16_t* NameOf(AgentId agent) {
    const char16_t* name = CharCliAgentGetName(agent);
    return name && TextIsLiteral(name) ? name : u"";
}

// Reads the client's values afresh for each text, so it stores only kind and agent. GetMessages
// has to list the messages that OnMessage accepts, so a change to one needs the other.
class CIndicatorTip : public UiTipContent {
public:
    CIndicatorTip(unsigned kind, AgentId agent) : m_kind(kind), m_agent(agent) {}
    const CodedString* GetText() override {
        bool own = m_agent == CharCliAgentGetControlled();
        switch (m_kind) {
        case KIND_MISSION: return MissionText();
        case KIND_COUNTER: {
            uint32_t n = CharCliEffectListGet(m_agent);
            // Parameters go in pairs, 1 before a number and 7 before a name, and a 0 closes the
            // list.
            return own ? TextEncode(TEXT_COUNTER_OWN, 1u, n, 0u)
                       : TextEncode(TEXT_COUNTER_OTHER, 1u, n, 7u, NameOf(m_agent), 0u);
        }
        default: {
            uint32_t m = CharCliGetMorale(m_agent);
            bool penalty = m <= CHAR_MORALE_NEUTRAL;
            if (own) return TextEncode(penalty ? TEXT_MORALE_OWN_PENALTY : TEXT_MORALE_OWN_BOOST, 1u, m, 0u);
            return TextEncode(penalty ? TEXT_MORALE_OTHER_PENALTY : TEXT_MORALE_OTHER_BOOST, 1u, m, 7u, NameOf(m_agent),
                              0u);
        }
        }
    }
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        if (m_kind == KIND_MISSION)
            return hdr->msgId == UI_MSG_EFFECT_SUMMARY || hdr->msgId == UI_MSG_QUEST_COMPLETE_UNLOCK;
        // The message test comes first, so the data is read as an agent id only for the message
        // that carries one.
        return hdr->msgId == Message() && *(const uint32_t*)data == m_agent;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        if (m_kind != KIND_MISSION) {
            msgIds->Add(Message());
            return;
        }
        msgIds->Add(UI_MSG_EFFECT_SUMMARY);
        msgIds->Add(UI_MSG_QUEST_COMPLETE_UNLOCK);
    }

private:
    unsigned Message() const { return m_kind == KIND_COUNTER ? UI_MSG_AGENT_COUNTER_CHANGED : UI_MSG_MORALE_UPDATE; }
    static const CodedString* MissionText() {
        uint32_t done = CharCliGetEffectSummary(0), remaining = CharCliGetEffectSummary(1);
        const MissionClientData* data = CurrentMission();
        // A progress mission shows its count in either text, chosen by whether anything remains;
        // its completion state is not consulted.
        if (data && (data->flags & MISSION_FLAG_PROGRESS))
            return TextEncode(remaining ? TEXT_MISSION_PROGRESS : TEXT_MISSION_PROGRESS_DONE, 1u, done, 0u);
        MissionState state = GmEffectMissionState();
        if (!state.canBeCompleted) return TextEncodeId(TEXT_MISSION_NOT_COMPLETABLE);
        if (state.isComplete) return TextEncodeId(TEXT_MISSION_COMPLETE);
        return TextEncodeId(state.usesMedals ? TEXT_MISSION_MEDALS : TEXT_MISSION_OPEN);
    }

    unsigned m_kind;
    AgentId m_agent;
};

// The base has to stay the first member: MakeTip gets a pointer to it and casts that back to the
// whole struct.
struct IndicatorTipParam {
    UiTipFactoryParam base;
    AgentId agent;
    unsigned kind;
};

UiTipContent* MakeTip(const UiTipFactoryParam* param) {
    ASSERT_TEXT(param, "createParam");
    const IndicatorTipParam& tip = *(const IndicatorTipParam*)param;
    return new CIndicatorTip(tip.kind, tip.agent);
}

// Runs at creation and again when the preference changes, so it must clear an existing tooltip as
// well as set one.
void SetTip(FrameId frame, AgentId agent, unsigned kind) {
    if (PrefGetFlag(PREF_FLAG_SKILL_EFFECT_DISABLE_TIP)) {
        FrameClearTooltip(frame);
        return;
    }
    const IndicatorTipParam tip = {{MakeTip}, agent, kind};
    FrameSetTooltip(frame, UI_TIP_STYLE_NARROW, UiTipFactoryProc, &tip, sizeof tip);
}

// One image list per indicator class, alive while the class is registered.
HFrameImageList LoadImages(std::initializer_list<uint32_t> files) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 18, ICON);
    // The order of the files sets the indices: the morale indicator counts on 0 for the boost and
    // 1 for the penalty.
    for (uint32_t file : files) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        HGrTexture texture = GrTextureLoad(path, 0);
        FrameImageListSetImage(list, FrameImageListAllocIndex(list), texture, {0, 0}, 0, 0);
        HandleClose(texture);
    }
    return list;
}

HFrameImageList LoadMissionImages() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(MISSION_ART, path);
    // One art file yields both icons: Refresh uses index 1 for a done mission and 0 for any other.
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, ICON, {128, 64}, path, 2);
}

// The loader is the template argument, so each loader has a list of its own. The asserts hold init
// and term to strict pairs; a second init would overwrite the first list's handle and leak it.
template <HFrameImageList (*LOAD)()> struct ImageList {
    static HFrameImageList s_list;
    static void Class(unsigned msgId) {
        if (msgId == FRAME_MSG_CLASS_INIT) {
            ASSERT_TEXT(!s_list, "!sm_imageList");
            s_list = LOAD();
        } else if (msgId == FRAME_MSG_CLASS_TERM) {
            ASSERT_TEXT(s_list, "sm_imageList");
            HandleClose(s_list);
            s_list = nullptr;
        }
    }
};
template <HFrameImageList (*LOAD)()> HFrameImageList ImageList<LOAD>::s_list;

HFrameImageList LoadCounterImages() {
    return LoadImages({COUNTER_ART});
}
HFrameImageList LoadMoraleImages() {
    return LoadImages({MORALE_BOOST_ART, MORALE_PENALTY_ART});
}
using MissionImages = ImageList<LoadMissionImages>;
using CounterImages = ImageList<LoadCounterImages>;
using MoraleImages = ImageList<LoadMoraleImages>;

// Base of the three indicators. A derived OnFrameCreate must call this one's first, because Show
// reads m_agentId, and must then make CHILD_IMAGE, which Activate and Shown look up.
class CIndicator : public CUiCtlFrame {
public:
    explicit CIndicator(unsigned kind) : m_kind(kind) {}
    void OnFrameCreate(void* data) override {
        m_agentId = (AgentId) * (const uintptr_t*)data;
        ASSERT(m_agentId);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
        SetTip(m_frameId, m_agentId, m_kind);
    }
    void OnPrefChanged(const uint32_t* words) {
        if (words[0] == PREF_FLAG_SKILL_EFFECT_DISABLE_TIP) SetTip(m_frameId, m_agentId, m_kind);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& note = *(const FrameMsgNotify*)data;
        if (note.childCode != CHILD_FLOATER || note.notifyId != GM_EFFECT_NOTIFY_CHANGED) return;
        FrameDestroy(note.childId);
        // Cleared before Shown, because the mission's Refresh keeps its text and bar hidden while
        // this is set.
        m_playing = false;
        Shown();
    }

    // The arrival animation: the image hides while a copy of it pops in.
    void Activate(unsigned lastHidden, int layer) {
        // An activation during play is dropped; it would put a second floater under the same child
        // code.
        if (m_playing) return;
        // Hides a run of child codes, so whatever must vanish has to be numbered right after the
        // image. Counter and morale stop at CHILD_IMAGE and keep their number visible; the mission
        // goes on to CHILD_TEXT and hides image, bar and text.
        for (unsigned code = CHILD_IMAGE; code <= lastHidden; ++code)
            FrameShow(FrameGetChild(m_frameId, code), 0);
        HFrameImageList list;
        unsigned index;
        CtlImageListGetImage(FrameGetChild(m_frameId, CHILD_IMAGE), &list, &index);
        Vec2 size, origin;
        // The lookup needs the list, so its handle is closed only afterwards; the material's
        // handle likewise lasts until the model is built from it.
        HGrMaterial material = list ? FrameImageListGetImage(list, index, &size, &origin) : nullptr;
        if (list) HandleClose(list);
        // With no material there is nothing to animate, so the children just hidden come back at
        // once.
        if (!material) {
            Shown();
            return;
        }
        // The unit rect must match the one given to PlayFloater, by which the floater centres and
        // scales the model.
        HGrModel model = GmCtlSkImageDrawIcon({0, 0, 1, 1}, material, origin, size);
        HandleClose(material);
        m_playing = true;
        PlayFloater(m_frameId, CHILD_FLOATER, layer, FrameTestStyles(m_frameId, CHILD_STYLE_COMPACT_BIT) != 0, model,
                    {0, 0, 1, 1});
    }

    // Called when the animation ends or can't start. Showing the image is enough for counter and
    // morale, whose text was never hidden.
    virtual void Shown() { FrameShow(FrameGetChild(m_frameId, CHILD_IMAGE), 1); }

    AgentId m_agentId = 0;

protected:
    unsigned m_kind;
    bool m_playing = false; // the floater stands in for the hidden children

    FrameId MakeImage(unsigned style, HFrameImageList list, unsigned index) {
        const CtlImageListImage image = {list, index};
        FrameId frame = FrameCreate(m_frameId, style, CHILD_IMAGE, CtlImageListProc, (uintptr_t)&image, nullptr);
        FrameSetLayer(frame, 0);
        FrameSetMouseFlags(frame, 0, ~0u);
        Fill(frame);
        return frame;
    }
    // CHILD_VALUE has the same code as the mission's CHILD_BAR, so one indicator can't have both.
    FrameId MakeValueText() {
        FrameId text = FrameCreate(m_frameId, VALUE_STYLE, CHILD_VALUE, CtlTextProc, 0, nullptr);
        FrameSetLayer(text, 1);
        FrameSetTextStyle(text, FrameTestStyles(m_frameId, CHILD_STYLE_COMPACT_BIT) ? TEXT_STYLE_COMPACT : TEXT_STYLE);
        FrameSetMouseFlags(text, 0, ~0u);
        Fill(text);
        return text;
    }
    static void Fill(FrameId frame) {
        const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0,
                                     0, 0, 0};
        FrameSetPlacement(frame, &fill);
    }
};

class CGmEffectCounter : public CIndicator {
public:
    CGmEffectCounter() : CIndicator(KIND_COUNTER) {}
    void OnFrameCreate(void* data) override {
        CIndicator::OnFrameCreate(data);
        MakeImage(IMAGE_STYLE, CounterImages::s_list, 0);
        MakeValueText();
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_COUNTER_CHANGED);
        Show();
    }
    // False when the counter is back to 0.
    bool Show() {
        // At 0 the old text stays, since ValueProc turns the false result into a request for
        // removal.
        uint32_t n = CharCliEffectListGet(m_agentId);
        if (n) CtlTextSetCodedText(FrameGetChild(m_frameId, CHILD_VALUE), TextEncode(TEXT_NUMBER, 1u, n, 0u));
        return n != 0;
    }
};

class CGmEffectMorale : public CIndicator {
public:
    CGmEffectMorale() : CIndicator(KIND_MORALE) {}
    void OnFrameCreate(void* data) override {
        CIndicator::OnFrameCreate(data);
        MakeImage(IMAGE_STYLE, MoraleImages::s_list, IMAGE_NONE);
        MakeValueText();
        FrameRegisterMsg(m_frameId, UI_MSG_MORALE_UPDATE);
        Show();
    }
    // False when the morale is back to neutral.
    bool Show() {
        uint32_t morale = CharCliGetMorale(m_agentId);
        if (morale == CHAR_MORALE_NEUTRAL) return false;
        CtlImageListSetImage(FrameGetChild(m_frameId, CHILD_IMAGE), MoraleImages::s_list,
                             morale < CHAR_MORALE_NEUTRAL ? 1 : 0);
        char digits[16];
        // Below neutral the unsigned subtraction wraps and the cast turns it back: 15 below gives
        // "-15%", 10 above "+10%". Sign, ten digits and percent make 12 characters at most, so
        // both buffers hold them and the zeroed one stays terminated.
        int count = snprintf(digits, sizeof digits, "%+i%%", (int)(morale - CHAR_MORALE_NEUTRAL));
        char16_t text[16] = {};
        for (int i = 0; i < count; ++i)
            text[i] = (char16_t)digits[i];
        CtlTextSetText(FrameGetChild(m_frameId, CHILD_VALUE), text);
        return true;
    }
};

// Follows the current mission; the agent id plays no part in what it shows. Refresh brings image,
// text and bar up to date together and may run during an animation, since it leaves text and bar
// hidden then.
class CGmEffectMission : public CIndicator {
public:
    CGmEffectMission() : CIndicator(KIND_MISSION) {}
    void OnFrameCreate(void* data) override {
        CIndicator::OnFrameCreate(data);
        MakeImage(MISSION_CHILD_STYLE, MissionImages::s_list, IMAGE_NONE);
        FrameId bar = FrameCreate(m_frameId, MISSION_CHILD_STYLE, CHILD_BAR, UiCtlProgressFlashProc, 0, nullptr);
        FrameSetLayer(bar, 2);
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameId text = FrameCreate(m_frameId, MISSION_CHILD_STYLE, CHILD_TEXT, CtlTextProc, 0, nullptr);
        FrameSetLayer(text, 1);
        FrameSetTextStyle(text, 0);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)MISSION_FONT_FLAGS, nullptr);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&COLOR_WHITE, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        FrameRegisterMsg(m_frameId, UI_MSG_EFFECT_SUMMARY);
        FrameRegisterMsg(m_frameId, UI_MSG_QUEST_COMPLETE_UNLOCK);
        // Comes last: Refresh looks up image, bar and text by code, so all three must exist.
        Refresh();
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float w = layout.width, h = layout.height, p = FrameGetPixelSize();
        FrameSetRect(FrameGetChild(m_frameId, CHILD_IMAGE), {0, 0}, {w, h});
        FrameId bar = FrameGetChild(m_frameId, CHILD_BAR);
        float barHeight = FrameGetPreferredSize(bar).y;
        // Floors the gap to whole pixels. With h = 56 and a pixel size of 1, 0.04 * 56 = 2.24
        // becomes 2, and a bar 8 high is put at y = 56 - 2 - 8 = 46.
        float barTop = std::floor(0.04f * h / p) * p;
        FrameSetRect(bar, {0.075f * w, h - barTop - barHeight}, {0.85f * w, barHeight});
        FrameId text = FrameGetChild(m_frameId, CHILD_TEXT);
        Vec2 size = FrameGetPreferredSize(text);
        // The position is worked back from the text's size, so the right edge stays at 0.89 of the
        // width and longer numbers grow to the left.
        FrameSetRect(text, {0.89f * w - size.x, h - 0.125f * h - size.y}, size);
    }

    void OnSummary(const uint32_t* words) {
        // Refreshes first because Activate copies the image now set; the other way round, the
        // floater would carry the old picture.
        Refresh();
        // The words {5, 0} start the animation; {3, 2} and {0, 0} only refresh.
        if (words[0] && !words[1]) Activate(CHILD_TEXT, 3);
    }

    void Refresh() {
        uint32_t done = CharCliGetEffectSummary(0), remaining = CharCliGetEffectSummary(1);
        CtlImageListSetImage(FrameGetChild(m_frameId, CHILD_IMAGE), MissionImages::s_list,
                             GmEffectMissionDone(remaining) ? 1 : 0);
        ShowText(done, remaining);
        Progress(done, remaining);
    }

    // Refresh then decides from the current counts whether text and bar return too.
    void Shown() override {
        CIndicator::Shown();
        Refresh();
    }

private:
    void ShowText(uint32_t done, uint32_t remaining) {
        FrameId text = FrameGetChild(m_frameId, CHILD_TEXT);
        // Shown only while something remains. The number is set even when hidden, so it is current
        // when the text returns.
        FrameShow(text, remaining != 0 && !m_playing);
        CtlTextSetCodedText(text, TextEncode(TEXT_NUMBER, 1u, done, 0u));
    }

    void Progress(uint32_t done, uint32_t remaining) {
        FrameId bar = FrameGetChild(m_frameId, CHILD_BAR);
        uint32_t total = done + remaining;
        // The second test catches a sum past 32 bits: 0xFFFFFFFF + 2 wraps to 1, which is less
        // than done. The bar is then hidden and keeps its old values, as it does when both counts
        // are 0.
        if (!total || total < done) {
            FrameShow(bar, 0);
            return;
        }
        if (!m_playing) FrameShow(bar, 1);
        // Fetched before the new value overwrites it, because only growth flashes: 3 to 5 does, 5
        // to 2 does not.
        uint32_t previous = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &previous);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)total, nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)done, nullptr);
        if (previous < done) FrameSendMsg(bar, UI_CTL_PROGRESS_FLASH_MSG_FLASH, (void*)1, nullptr);
        // The same test picks the image in Refresh, so icon and bar agree on what is done.
        uint32_t color = GmEffectMissionDone(remaining) ? COLOR_DONE : COLOR_PENDING;
        FrameSendMsg(bar, UI_CTL_PROGRESS_FLASH_MSG_COLOR, (void*)(uintptr_t)color, nullptr);
    }
};

// The frame procedure all three share. LAST_HIDDEN is the last child code Activate hides, and
// LAYER, the floater's, is one past the highest layer the children use.
template <class T, class IMAGES, unsigned LAST_HIDDEN, int LAYER>
unsigned IndicatorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
    // Class messages concern no single instance, so they go to the static image list and bypass
    // UiCtlInstanceGet.
    case FRAME_MSG_CLASS_TERM: IMAGES::Class(hdr->msgId); return FrameDefProc(hdr, data, result);
    case GM_EFFECT_CHILD_MSG_ACTIVATE: static_cast<T*>(UiCtlInstanceGet(*hdr))->Activate(LAST_HIDDEN, LAYER); return 0;
    case GM_EFFECT_CHILD_MSG_PLACEMENT: GmEffectTooltipPlacement(hdr->frameId, (unsigned)(uintptr_t)data); return 0;
    case UI_MSG_PREF_FLAG_CHANGED:
        static_cast<T*>(UiCtlInstanceGet(*hdr))->OnPrefChanged((const uint32_t*)data);
        return FrameDefProc(hdr, data, result);
    }
    return UiCtlInstanceProc<T>(hdr, data, result);
}

// The counter and the morale: {agent, value} of their agent shows the value, or asks the list to remove them.
template <class T, class IMAGES, unsigned MSG> unsigned ValueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Other messages take the shared path. Only the image hides during an animation, so the value
    // stays visible and can still change.
    if (hdr->msgId != MSG) return IndicatorProc<T, IMAGES, CHILD_IMAGE, 2>(hdr, data, result);
    T* indicator = static_cast<T*>(UiCtlInstanceGet(*hdr));
    if (*(const uint32_t*)data == indicator->m_agentId) {
        unsigned note = indicator->Show() ? GM_EFFECT_NOTIFY_CHANGED : GM_EFFECT_NOTIFY_EMPTY;
        FrameNotify(hdr->frameId, note, nullptr, nullptr);
    }
    return FrameDefProc(hdr, data, result);
}

} // namespace

// Takes the two mission messages before the shared procedure, which has no case for them. The
// summary can start the animation, the unlock only refreshes, and neither is checked against the
// agent.
unsigned GmEffectMissionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_EFFECT_SUMMARY:
        static_cast<CGmEffectMission*>(UiCtlInstanceGet(*hdr))->OnSummary((const uint32_t*)data);
        return FrameDefProc(hdr, data, result);
    case UI_MSG_QUEST_COMPLETE_UNLOCK:
        static_cast<CGmEffectMission*>(UiCtlInstanceGet(*hdr))->Refresh();
        return FrameDefProc(hdr, data, result);
    }
    return IndicatorProc<CGmEffectMission, MissionImages, CHILD_TEXT, 3>(hdr, data, result);
}

unsigned GmEffectCounterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ValueProc<CGmEffectCounter, CounterImages, UI_MSG_AGENT_COUNTER_CHANGED>(hdr, data, result);
}

unsigned GmEffectMoraleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return ValueProc<CGmEffectMorale, MoraleImages, UI_MSG_MORALE_UPDATE>(hdr, data, result);
}
