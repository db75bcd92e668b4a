// The task tracker of the heads-up display: the active quest's name over up to three of its open steps, or the
// mission's name over up to three open objectives, which take precedence; an icon beside them on the side of the
// screen's middle. Below it, the controller input guide.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/UiMissionPicture.h"

namespace {

constexpr unsigned CHILD_STYLE = 0x300;
constexpr unsigned PREF_WINDOW_TRACKER = 35, PREF_WINDOW_GUIDE = 14;
constexpr TextStringId TEXT_FIRST_LINE = 79592, TEXT_NEXT_LINE = 79593, TEXT_EMPTY = 1;
constexpr unsigned PARAM_CODED_1 = 10, PARAM_CODED_2 = 11, PARAM_LITERAL_2 = 8;
constexpr uint32_t DEFAULT_ICON = 164483;
constexpr unsigned MAX_LINES = 3;
constexpr uint32_t OBJECTIVE_DONE = 0x2;
// Marks an absent quest or objective. Zero cannot serve, because the objective enumeration accepts
// 0 as a key and ends on a negative value.
constexpr uint32_t NONE = (uint32_t)-1;
constexpr unsigned LABEL_MARKUP = 16, LABEL_TEXT_STYLE = 7;
constexpr float ICON_SIZE = 32, LABEL_GAP = 42, LABEL_MAX_W = 243, LABEL_MAX_H = 64, ENTRY_W = 275;
constexpr float COLUMN = 356, GUIDE_GAP = 10;
// The quest and mission objective broadcasts, from the first before UI_MSG_QUEST_ADDED.
constexpr unsigned TRACKED_FIRST = 0x1000014A;

// State of one entry frame, allocated in CreateEntry, kept in the frame's parameter slot and
// deleted on FRAME_MSG_DESTROY. Choose fills at most one of questId and objectiveKey and leaves
// the other at NONE.
struct TrackerEntry {
    FrameId frameId;
    unsigned position;
    uint32_t questId;
    uint32_t objectiveKey;
    bool iconLeft;
    QuestDetailRequest request;
};

TrackerEntry& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(TrackerEntry*)*hdr.param;
}

FrameId Label(const TrackerEntry& entry) {
    return FrameGetChild(entry.frameId, QUEST_TRACKER_ENTRY_CHILD_LABEL);
}

// The first open objective, else the active quest; when every objective is done, nothing.
void Choose(uint32_t* questId, uint32_t* objectiveKey) {
    *questId = *objectiveKey = NONE;
    unsigned iterator = 0;
    // Tells a mission whose objectives are all done from having no objectives; the active quest is
    // considered just in the second case.
    bool any = false;
    for (int key; (key = CharCliQuestEnumNext(&iterator)) >= 0;) {
        any = true;
        if (!(CharCliGetMissionEntry((uint32_t)key)->flags & OBJECTIVE_DONE)) {
            *objectiveKey = (uint32_t)key;
            return;
        }
    }
    uint32_t active;
    if (!any && CharCliGetActiveQuest(&active, nullptr, nullptr)) *questId = active;
}

// File id 0 hides the icon. Otherwise the material created here is closed again once the image
// control has been given it.
void SetIcon(const TrackerEntry& entry, uint32_t fileId) {
    FrameId icon = FrameGetChild(entry.frameId, QUEST_TRACKER_ENTRY_CHILD_ICON);
    if (!fileId) return FrameShow(icon, 0);
    FrameShow(icon, 1);
    HGrMaterial material = UiPictureMaterialCreate(fileId);
    CtlImgSetImage(icon, material, {256, 256}, {1, 1}, {0, 0});
    HandleClose(material);
}

// Ids at or beyond MISSIONS give null, so callers must have a fallback for the name and icon.
const MissionClientData* Mission(uint32_t mission) {
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// Lines append to the text so far; the coded texts nest, so they alternate between two buffers.
class CLines {
public:
    // The first line wraps the title, and each later line wraps the whole text so far, so title
    // matters on the first call alone. The first call writes buffer 0, the second writes 1 while
    // reading 0, the third writes 0 while reading 1. Source and target are thus never the same
    // buffer.
    void Add(const CodedString* title, unsigned stepParam, const void* step) {
        TArray<CodedString>& next = m_texts[m_count % 2];
        if (m_count == 0)
            TextEncodeTo(&next, TEXT_FIRST_LINE, PARAM_CODED_1, title, stepParam, step, 0);
        else
            TextEncodeTo(&next, TEXT_NEXT_LINE, PARAM_CODED_1, Text(), stepParam, step, 0);
        ++m_count;
    }
    // The buffer written last. Before the first Add nothing has been written, so callers check
    // Count or call this right after Add.
    const CodedString* Text() const { return m_texts[(m_count + 1) % 2].Ptr(); }
    unsigned Count() const { return m_count; }

private:
    TArray<CodedString> m_texts[2];
    unsigned m_count = 0;
};

// Redraws the entry from its current ids without choosing new ones. An objective is shown at once;
// a quest shows its name first, and its steps follow in ShowSteps when the text has been decoded.
// The request flag lets the details request skip its waiting time.
void Refresh(TrackerEntry* entry, bool request) {
    FrameId label = Label(*entry);
    if (entry->questId == NONE && entry->objectiveKey == NONE) {
        CtlTextMlSetCodedText(label, TextEncodeId(TEXT_EMPTY));
        SetIcon(*entry, 0);
        return;
    }
    if (entry->objectiveKey != NONE) {
        const MissionClientData* mission = Mission(MissionCliGetMissionId());
        TArray<CodedString> name;
        TextEncodeIdTo(&name, mission ? mission->name : TEXT_EMPTY);
        CLines lines;
        unsigned iterator = 0;
        // The count is tested before the enumeration advances. Finished objectives are skipped
        // without using up a line, while an open one without text still takes one.
        for (int key; lines.Count() < MAX_LINES && (key = CharCliQuestEnumNext(&iterator)) >= 0;) {
            const CharMissionEntry* objective = CharCliGetMissionEntry((uint32_t)key);
            if (objective->flags & OBJECTIVE_DONE) continue;
            lines.Add(name.Ptr(), PARAM_CODED_2, objective->text && objective->text[0] ? objective->text : u"");
        }
        SetIcon(*entry, mission && mission->mapFile ? mission->mapFile : DEFAULT_ICON);
        // With no open objective there is no text to hand over, and the label keeps what it had.
        if (lines.Count()) CtlTextMlSetCodedText(label, lines.Text());
        FrameInvalidate(entry->frameId);
        return;
    }
    if (!CharCliGetQuest(entry->questId)) return;
    CharQuestInfo info;
    CharCliGetQuestInfo(entry->questId, &info);
    TArray<CodedString> empty;
    TextEncodeIdTo(&empty, TEXT_EMPTY);
    // Shows the quest name with an empty second part, which stands until the steps are decoded.
    CtlTextMlSetCodedText(label, TextEncode(TEXT_FIRST_LINE, PARAM_CODED_1, info.desc, PARAM_CODED_2, empty.Ptr(), 0));
    SetIcon(*entry, DEFAULT_ICON);
    CharQuestDetails details;
    if (CharCliGetQuestDetails(entry->questId, &details)) {
        // The quest id goes along as the code and comes back in FRAME_MSG_TEXT_DECODED, where
        // ShowSteps uses it to look up the quest.
        if (details.detail2[0]) FrameDecodeText(entry->frameId, details.detail2, entry->questId);
    } else {
        // The update broadcast leads back here with request false, so an update that still brings
        // no details cannot cause a new request before the interval has passed.
        QuestRequestDetails(&entry->request, entry->questId, request);
    }
}

// Second half of a quest refresh, run when the decoded steps arrive. The quest is looked up again
// because it may have gone in the meantime.
void ShowSteps(TrackerEntry* entry, uint32_t questId, const char16_t* text) {
    if (!CharCliGetQuest(questId)) {
        entry->questId = entry->objectiveKey = NONE;
        return;
    }
    CharQuestInfo info;
    CharCliGetQuestInfo(questId, &info);
    CharQuestDetails details;
    const MissionClientData* mission =
        CharCliGetQuestDetails(questId, &details) ? Mission(details.questValue) : nullptr;
    uint32_t icon = mission && mission->mapFile ? mission->mapFile : DEFAULT_ICON;
    TArray<CodedString> title;
    TextAppendCodedTo(&title, info.desc);
    CLines lines;
    TArray<char16_t> step;
    bool done;
    // Done steps are passed over without counting: of one done step followed by four open ones,
    // the second, third and fourth are shown. If none is open, the label and icon set by Refresh
    // stay.
    while (lines.Count() < MAX_LINES && QuestStepsParseNext(&text, &step, &done)) {
        if (done) continue;
        lines.Add(title.Ptr(), PARAM_LITERAL_2, step.Ptr());
        CtlTextMlSetCodedText(Label(*entry), lines.Text());
        if (lines.Count() == 1) SetIcon(*entry, icon);
    }
    FrameInvalidate(entry->frameId);
}

// A task update concerns one quest and redraws only if that quest is shown. Any other tracked
// broadcast may change what should be shown, so the choice is made anew.
void OnUiMsg(TrackerEntry* entry, unsigned msgId, const void* data) {
    if (msgId == UI_MSG_QUEST_TASK_UPDATE) {
        if (((const CharQuestNotice*)data)->id == entry->questId) Refresh(entry, false);
        return;
    }
    uint32_t questId, objectiveKey;
    Choose(&questId, &objectiveKey);
    // An unchanged quest needs no redraw, but an unchanged objective does: if key 3 stays the
    // first open one while key 5 is completed, the lines below the first still change.
    if (questId == entry->questId && objectiveKey == entry->objectiveKey && objectiveKey == NONE) return;
    entry->questId = questId;
    entry->objectiveKey = objectiveKey;
    Refresh(entry, true);
}

void CreateEntry(const FrameMsgHdr& hdr, uintptr_t position) {
    ASSERT(!*hdr.param);
    // Positions arrive counted from 1 and are stored from 0. The icon starts on the left until
    // OnRect finds the tracker's side.
    TrackerEntry* entry = new TrackerEntry{hdr.frameId, (unsigned)position - 1, NONE, NONE, true, {}};
    *hdr.param = entry;
    Choose(&entry->questId, &entry->objectiveKey);
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_LANGUAGE);
    // The range includes both ends and must match the test in QuestTaskTrackerEntryProc, which
    // passes these messages to OnUiMsg.
    for (unsigned msgId = TRACKED_FIRST; msgId <= UI_MSG_MISSION_ENTRY_TEXT; ++msgId)
        FrameRegisterMsg(hdr.frameId, msgId);
    FrameId label = FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TRACKER_ENTRY_CHILD_LABEL, CtlTextMlProc, 0, nullptr);
    FrameSendMsg(label, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)LABEL_MARKUP, nullptr);
    FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    FrameId icon = FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TRACKER_ENTRY_CHILD_ICON, CtlImgProc, 0, nullptr);
    FrameSetLayer(icon, 1);
    FrameAddClass(icon, UiCtlBorderProc, UI_CTL_BORDER_FRAME);
    // Comes last because it fills the label and the icon created above.
    Refresh(entry, true);
}

float EntryHeight(const TrackerEntry& entry) {
    return std::max(ICON_SIZE, FrameGetPreferredSizeWithin(Label(entry), {LABEL_MAX_W, LABEL_MAX_H}).y);
}

// Aligns label and icon at their top edges, with y growing upward. A label 20 high in a height of
// 32 sits at y 12 with the icon at the bottom; a label 50 high sits at 0 and the icon is raised by
// 18.
void ArrangeEntry(const TrackerEntry& entry, const FrameMsgLayout& layout) {
    FrameId label = Label(entry);
    Vec2 size = FrameGetPreferredSizeWithin(label, {LABEL_MAX_W, LABEL_MAX_H});
    float height = std::max(ICON_SIZE, size.y);
    FrameSetRect(label, {entry.iconLeft ? LABEL_GAP : 0, height - size.y}, size);
    float x = entry.iconLeft ? layout.left : layout.right - ICON_SIZE;
    FrameSetRect(FrameGetChild(entry.frameId, QUEST_TRACKER_ENTRY_CHILD_ICON), {x, layout.bottom + height - ICON_SIZE},
                 {ICON_SIZE, ICON_SIZE});
}

// The icon goes to the side of the screen's middle the tracker lies on.
void OnRect(TrackerEntry* entry, const FrameMsgRect& rect) {
    Vec2 centre = FrameMapPoint(entry->frameId, {rect.width / 2, rect.height / 2}, 0);
    // A tracker centred exactly on the middle counts as lying on the right.
    bool left = centre.x < FrameGetScreenSize().x / 2;
    if (left == entry->iconLeft) return;
    entry->iconLeft = left;
    FrameInvalidateRect(entry->frameId);
}

// The container.

void ApplyVisibility(FrameId tracker) {
    // Both children are found by code, so this has to run after they have been created.
    FrameShow(FrameGetChild(tracker, QUEST_TRACKER_CHILD_ENTRY), PrefIsWindowVisible(PREF_WINDOW_TRACKER));
    FrameShow(FrameGetChild(tracker, QUEST_TRACKER_CHILD_GUIDE),
              PrefIsWindowVisible(PREF_WINDOW_GUIDE) && ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD));
}

Vec2 Preferred(FrameId child) {
    return FrameGetPreferredSizeWithin(child, {ENTRY_W, ICON_SIZE});
}

// A fixed column: the entry at its top, the guide under it.
void ArrangeTracker(FrameId tracker) {
    // Works downward from COLUMN. An entry 50 high takes y 306 to 356, and a guide 40 high then
    // starts at 256, after the gap of 10. With the entry hidden the guide moves up to 316.
    FrameId entry = FrameGetChild(tracker, QUEST_TRACKER_CHILD_ENTRY);
    float y = COLUMN;
    if (entry && FrameIsShown(entry)) {
        float h = std::max(ICON_SIZE, Preferred(entry).y);
        FrameSetRect(entry, {0, COLUMN - h}, {ENTRY_W, h});
        y = COLUMN - h - GUIDE_GAP;
    }
    if (FrameId guide = FrameGetChild(tracker, QUEST_TRACKER_CHILD_GUIDE)) {
        float g = Preferred(guide).y;
        FrameSetRect(guide, {0, y - g}, {ENTRY_W, g});
    }
}

void MeasureTracker(FrameId tracker, const FrameMsgMeasure& measure) {
    float width = ENTRY_W, height = 0;
    for (unsigned code : {QUEST_TRACKER_CHILD_ENTRY, QUEST_TRACKER_CHILD_GUIDE}) {
        FrameId child = FrameGetChild(tracker, code);
        // Hidden children take up no room.
        if (!child || !FrameIsShown(child)) continue;
        Vec2 size = Preferred(child);
        width = std::max(width, size.x);
        height += size.y;
    }
    height = std::max(height, ICON_SIZE);
    // The offered size is a limit only when positive: an offered width of 200 cuts 275 to 200,
    // while 0 leaves it at 275.
    measure.size[0] = measure.width > 0 ? std::min(width, measure.width) : width;
    measure.size[1] = measure.height > 0 ? std::min(height, measure.height) : height;
}

} // namespace

unsigned QuestTaskTrackerEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // These messages are handled before Get, which asserts that the parameter slot is filled;
    // CreateEntry is what fills it.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: CreateEntry(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    }
    TrackerEntry& entry = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The reference is dead from here on, so the slot is cleared and only the default handling
        // follows.
        delete &entry;
        *hdr.param = nullptr;
        break;
    // The texts are encoded again for the new language, and missing details are requested without
    // waiting.
    case FRAME_MSG_LANGUAGE: Refresh(&entry, true); break;
    case FRAME_MSG_RECT: OnRect(&entry, *(const FrameMsgRect*)data); break;
    case FRAME_MSG_LAYOUT: ArrangeEntry(entry, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = ENTRY_W;
        measure.size[1] = EntryHeight(entry);
        return 0;
    }
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        ShowSteps(&entry, decoded.code, decoded.text);
        return 0;
    }
    default:
        if (hdr.msgId >= TRACKED_FIRST && hdr.msgId <= UI_MSG_MISSION_ENTRY_TEXT) OnUiMsg(&entry, hdr.msgId, data);
    }
    return FrameDefProc(header, data, result);
}

unsigned QuestTaskTrackerProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr.frameId, UI_MSG_PREF_WINDOW_CHANGED);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TRACKER_CHILD_GUIDE, GmInputGuideProc,
                    MissionCliGetMap() == MISSION_MAP_OUTPOST ? 1 : 0, nullptr);
        // The 1 is the position that CreateEntry reads from the message data.
        FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TRACKER_CHILD_ENTRY, QuestTaskTrackerEntryProc, 1, nullptr);
        ApplyVisibility(hdr.frameId);
        break;
    case UI_MSG_PREF_WINDOW_CHANGED: {
        uint32_t pref = *(const uint32_t*)data;
        // The broadcast covers other windows too, so just the two preferences used by
        // ApplyVisibility are acted on.
        if (pref == PREF_WINDOW_TRACKER || pref == PREF_WINDOW_GUIDE) ApplyVisibility(hdr.frameId);
        break;
    }
    case FRAME_MSG_LAYOUT: ArrangeTracker(hdr.frameId); return 0;
    case FRAME_MSG_MEASURE: MeasureTracker(hdr.frameId, *(const FrameMsgMeasure*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}
