// The detail panes of the quest log: a quest's description, origin and steps, and the current mission's objectives.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Quest/Quest.h"

namespace {

// Implements the two detail panes as frame procedures, each keeping a small heap record in the
// frame's parameter from create to destroy. The quest pane draws on the character client: Refresh
// sets origin and description at once, while the steps are decoded first and become rows when the
// text returns. If the details are missing, they are requested, and the quest update message runs
// Refresh again. The mission pane fills one list from the client's entries, then follows three
// broadcasts that find rows by objective key.
constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr uint32_t COLOR_HEADING = 0xFFFFEAB8;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_EMPTY = 1, TEXT_ORIGIN_BOTH = 1127, TEXT_ORIGIN_ONE = 1126;
// Tags for the argument lists of TextEncode and TextEncodeTo: each stands before its value, and a
// 0 ends the list.
constexpr unsigned PARAM_LITERAL = 7, PARAM_CODED_1 = 10, PARAM_CODED_2 = 11;
constexpr unsigned MISSION_ENTRY_BULLET = 0x1, MISSION_ENTRY_DONE = 0x2;

// Filled by assignment and released with MemFree, so no destructor runs and the fields must stay
// plain data. The request lives here so that the time of the last ask outlasts a single refresh.
struct ChallengeDetail {
    FrameId frameId;
    uint32_t challengeCode;
    QuestDetailRequest request;
};

// Valid only between create and destroy; the class messages have to be answered before this is
// called.
ChallengeDetail& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(ChallengeDetail*)*hdr.param;
}

// A detail that the character client holds; the server may have dropped the quest since the pane opened.
bool ReadDetails(const ChallengeDetail& detail, CharQuestDetails* details) {
    // Details alone are not enough: a quest gone from the client's table counts as missing.
    return CharCliGetQuest(detail.challengeCode) && CharCliGetQuestDetails(detail.challengeCode, details);
}

// Null for a number outside the mission table, which Refresh treats as having no mission name.
const CodedString* MissionName(uint32_t mission) {
    return mission < MISSIONS ? TextEncodeId(ConstMissionGetClientData(mission)->name) : nullptr;
}

// Returns false before touching any child when the details are not held, so the pane keeps what it
// showed and the caller can ask the server.
bool Refresh(const ChallengeDetail& detail) {
    CharQuestDetails details;
    if (!ReadDetails(detail, &details)) return false;
    FrameId origin = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_ORIGIN);
    TArray<CodedString> name;
    if (const CodedString* mission = MissionName(details.questValue)) TextAppendCodedTo(&name, mission);
    const CodedString* from = details.text3[0] ? details.text3 : nullptr;
    const CodedString* line = nullptr;
    // With both a text and a mission name the line uses the two-part string, with one of them the
    // one-part string. With neither, line stays null and the origin is hidden, which also removes
    // its space in ArrangeChallenge.
    if (from && name.Count())
        line = TextEncode(TEXT_ORIGIN_BOTH, PARAM_CODED_1, from, PARAM_CODED_2, name.Ptr(), 0);
    else if (from || name.Count())
        line = TextEncode(TEXT_ORIGIN_ONE, PARAM_CODED_1, from ? from : name.Ptr(), 0);
    if (line) CtlTextSetCodedText(origin, line);
    FrameShow(origin, line != nullptr);
    FrameId steps = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_STEPS);
    // The rows are not built here: the answer arrives as FRAME_MSG_TEXT_DECODED and goes to
    // ShowSteps. This is the pane's only kind of decode request, so the handler need not check the
    // code. Without a steps text no answer would come, so the list is emptied directly.
    if (details.detail2[0])
        FrameDecodeText(detail.frameId, details.detail2, 0);
    else
        FrameSendMsg(steps, FRAME_MSG_EX, nullptr, nullptr);
    FrameId description = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_DESCRIPTION);
    if (details.detail1[0]) {
        CtlTextMlSetCodedText(description, details.detail1);
    } else {
        // Replaces the description explicitly, since an earlier one would otherwise stay on
        // screen.
        CtlTextMlSetCodedText(description, TextEncodeId(TEXT_EMPTY));
        LogMsgA(LOG_TYPE_ERROR, "No description text found for challenge %u", detail.challengeCode);
    }
    FrameInvalidateRect(detail.frameId);
    return true;
}

// Rebuilds the whole list, as the row codes start again from 0. For example, "{sc}Find the
// key{s}Open the door" gives row 0 done and row 1 open.
void ShowSteps(const ChallengeDetail& detail, const char16_t* text) {
    FrameId steps = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_STEPS);
    FrameSendMsg(steps, FRAME_MSG_EX, nullptr, nullptr);
    TArray<char16_t> step;
    bool done;
    for (unsigned code = 0; QuestStepsParseNext(&text, &step, &done); ++code) {
        TArray<CodedString> coded;
        // Rows take coded text but the step is already decoded, so it is wrapped as a literal.
        TextEncodeTo(&coded, TEXT_LITERAL, PARAM_LITERAL, step.Ptr(), 0);
        // The row and its coded text live for one pass of the loop, so QuestTaskProc must take
        // what it needs while it is being created.
        QuestTaskCreate row = {coded.Ptr(), done};
        CtlFrameListAddItem(steps, 0, code, QuestTaskProc, (uintptr_t)&row);
    }
    FrameInvalidateRect(detail.frameId);
}

void CreateChallenge(const FrameMsgHdr& hdr, const QuestTag* tag) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(tag && tag->questType == QUEST_TYPE_CHALLENGE, "QUEST_TYPE_CHALLENGE == questTag.questType");
    ChallengeDetail* detail = (ChallengeDetail*)ALLOC(sizeof(ChallengeDetail));
    *detail = {hdr.frameId, tag->challengeCode, {}};
    *hdr.param = detail;
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(hdr.frameId, UI_MSG_QUEST_TASK_UPDATE);
    FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_DETAIL_CHILD_STEPS, CtlFrameListProc, 0, nullptr);
    FrameId origin = FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_DETAIL_CHILD_ORIGIN, CtlTextProc, 0, nullptr);
    uint32_t color = COLOR_HEADING;
    FrameSendMsg(origin, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_DETAIL_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
    // The children must exist by now, because Refresh finds them by code. The record starts with
    // asked false, so this first request is not held back by the one-second limit.
    if (!Refresh(*detail)) QuestRequestDetails(&detail->request, detail->challengeCode, false);
}

// Bottom up: the steps, a line's gap, the origin and another gap, the description.
void ArrangeChallenge(const ChallengeDetail& detail, float width, float height, Vec2* size) {
    FrameId steps = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_STEPS);
    FrameId origin = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_ORIGIN);
    FrameId description = FrameGetChild(detail.frameId, QUEST_DETAIL_CHILD_DESCRIPTION);
    float line = FrameGetTextHeight(detail.frameId);
    float hs = FrameGetPreferredSizeWithin(steps, {width, 0}).y;
    float hd = FrameGetPreferredSizeWithin(description, {width, 0}).y;
    float ho = FrameIsShown(origin) ? FrameGetPreferredSizeWithin(origin, {width, 0}).y : 0;
    float shownOrigin = FrameIsShown(origin) ? line + ho : 0;
    // With a size given the call only measures; no child is moved.
    if (size) {
        *size = {width, hs + line + hd + shownOrigin};
        return;
    }
    FrameSetRect(steps, {0, height - hs}, {width, hs});
    float y = height - hs - line;
    if (FrameIsShown(origin)) {
        y -= ho;
        FrameSetRect(origin, {0, y}, {width, ho});
        if (ho > 0) y -= line;
    }
    // In the example, a height of 212 puts the steps at 152, the origin at 116 and the description
    // at 0. Spare height ends up before the description, as everything is placed back from the far
    // edge.
    FrameSetRect(description, {0, y - hd}, {width, hd});
}

// UI_MSG_MISSION_ENTRY_UPDATE's payload.
struct MissionEntryMsg {
    uint32_t key;
    const CodedString* text;
    uint32_t flags;
};

struct MissionDetail {
    FrameId frameId;
};

// The rows belong to the list inside the view at child 0, so they cannot be found as children of
// the pane itself.
FrameId Objectives(FrameId pane) {
    return CtlViewGetContent(FrameGetChild(pane, 0));
}

// An objective without a text is the server's fault: it gets no row.
void AddObjective(FrameId pane, uint32_t key, const CodedString* text, uint32_t flags) {
    FrameId list = Objectives(pane);
    // The key is the row's code, and a known key ends here. An update message therefore adds rows
    // but does not alter one; text and done state have their own messages.
    if (CtlFrameListGetItemFrameId(list, key)) return;
    if (!text || !text[0]) {
        LogMsgA(LOG_TYPE_ERROR, "QuestMissionDetail: objective %u has no text", key);
        return;
    }
    QuestTaskCreate row = {text, (flags & MISSION_ENTRY_DONE) ? 1u : 0u};
    // The two bits are independent: flags 3 give a done row with a bullet, flags 2 a done row
    // without one.
    unsigned style = (flags & MISSION_ENTRY_BULLET) ? 0 : QUEST_TASK_STYLE_NO_BULLET;
    CtlFrameListAddItem(list, style, key, QuestTaskProc, (uintptr_t)&row);
    FrameInvalidateRect(pane);
}

void CreateMission(const FrameMsgHdr& hdr, const QuestTag* tag) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(tag && tag->questType == QUEST_TYPE_MISSION, "QUEST_TYPE_MISSION == questTag.questType");
    MissionDetail* detail = (MissionDetail*)ALLOC(sizeof(MissionDetail));
    detail->frameId = hdr.frameId;
    *hdr.param = detail;
    const CtlViewFrame content = {0, CtlFrameListProc, 0};
    FrameCreate(hdr.frameId, CHILD_STYLE, 0, UiCtlViewProc, (uintptr_t)&content, nullptr);
    unsigned iterator = 0;
    // The key stays signed until tested, because a negative value ends the enumeration.
    for (int key; (key = CharCliQuestEnumNext(&iterator)) >= 0;) {
        const CharMissionEntry* entry = CharCliGetMissionEntry((uint32_t)key);
        AddObjective(hdr.frameId, entry->key, entry->text, entry->flags);
    }
    FrameRegisterMsg(hdr.frameId, UI_MSG_MISSION_ENTRY_UPDATE);
    FrameRegisterMsg(hdr.frameId, UI_MSG_MISSION_ENTRY_DONE);
    FrameRegisterMsg(hdr.frameId, UI_MSG_MISSION_ENTRY_TEXT);
}

// The message carries only the key, and the new text is read from the client. A key without a row
// is ignored, and an empty text leaves the old one on the row.
void OnObjectiveText(FrameId pane, uint32_t key) {
    FrameId row = CtlFrameListGetItemFrameId(Objectives(pane), key);
    const CharMissionEntry* entry = CharCliGetMissionEntry(key);
    if (!row || !entry) return;
    if (entry->text && entry->text[0])
        FrameSendMsg(row, QUEST_TASK_MSG_SET_TEXT, entry->text, nullptr);
    else
        LogMsgA(LOG_TYPE_ERROR, "QuestMissionDetail: objective %u lost its text", key);
}

} // namespace

unsigned QuestChallengeDetailProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These messages are answered before Get, whose assertion needs the record that only
    // FRAME_MSG_CREATE makes.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        // The data points at the create parameter, which is itself a pointer to the tag, hence the
        // double indirection.
        CreateChallenge(hdr, *(const QuestTag* const*)data);
        return FrameDefProc(header, data, result);
    }
    ChallengeDetail& detail = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The detail reference is dead from here on; the default handling after the break does not
        // use it.
        MemFree(&detail);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeChallenge(detail, layout.width, layout.height, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size;
        ArrangeChallenge(detail, measure.width, measure.height, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_TEXT_DECODED: ShowSteps(detail, ((const FrameMsgTextDecoded*)data)->text); return 0;
    case FRAME_MSG_LANGUAGE: {
        CharQuestDetails details;
        // The step rows hold text decoded earlier, so they are decoded again from the coded source
        // and rebuilt by ShowSteps.
        if (ReadDetails(detail, &details) && details.detail2[0]) FrameDecodeText(hdr.frameId, details.detail2, 0);
        break;
    }
    // The server announces a filled detail; one that is still missing is asked for again.
    case UI_MSG_QUEST_TASK_UPDATE:
        // The id is compared first, so updates of other quests neither refresh this pane nor cause
        // a request. Unforced requests keep a run of updates from asking more than once a second.
        if (((const CharQuestNotice*)data)->id == detail.challengeCode && !Refresh(detail))
            QuestRequestDetails(&detail.request, detail.challengeCode, false);
        break;
    case QUEST_DETAIL_MSG_GET_TAG: *(QuestTag*)result = {QUEST_TYPE_CHALLENGE, detail.challengeCode}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned QuestMissionDetailProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: CreateMission(hdr, *(const QuestTag* const*)data); return FrameDefProc(header, data, result);
    }
    ASSERT(*hdr.param);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(hdr.frameId, 0), LEFT | TOP | STACK_V, &margins, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A height of 0 or less is taken as no limit and replaced by 100000, while a height of 300
        // is used as it is.
        MathRect margins = {0, 0, measure.width, measure.height > 0 ? measure.height : 100000};
        Vec2 size = {0, 0};
        FrameMarginsOccupy(FrameGetChild(hdr.frameId, 0), LEFT | TOP | STACK_V, &margins, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_MSG_MISSION_ENTRY_UPDATE: {
        const MissionEntryMsg& entry = *(const MissionEntryMsg*)data;
        AddObjective(hdr.frameId, entry.key, entry.text, entry.flags);
        break;
    }
    case UI_MSG_MISSION_ENTRY_DONE:
        // An objective without a row is skipped. The 1 is the state itself passed as a pointer
        // value, and this pane sends no message that would set a row back to open.
        if (FrameId row = CtlFrameListGetItemFrameId(Objectives(hdr.frameId), *(const uint32_t*)data))
            FrameSendMsg(row, QUEST_TASK_MSG_SET_DONE, (void*)1, nullptr);
        break;
    case UI_MSG_MISSION_ENTRY_TEXT: OnObjectiveText(hdr.frameId, *(const uint32_t*)data); break;
    // The objectives belong to no quest id, so the code is -1.
    case QUEST_DETAIL_MSG_GET_TAG: *(QuestTag*)result = {QUEST_TYPE_MISSION, (uint32_t)-1}; return 0;
    }
    return FrameDefProc(header, data, result);
}
