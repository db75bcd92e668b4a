// The score summary: two teams' score texts side by side in their pale team colours, or one white text when the
// match names no teams. A team's text that changes pulses.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Score/Score.h"

namespace {

constexpr unsigned STYLE_A = 0xA2300, STYLE_B = 0xA8300, STYLE_SINGLE = 0xA4300, PULSE_STYLE = 0x20;
constexpr unsigned TEAM_TEXT_STYLE = 10, SINGLE_TEXT_STYLE = 8, FONT_FLAGS = 8;
constexpr uint32_t COLOR_SINGLE = 0xFFFFFFFF;
constexpr float PULSE_MIN = 24, PULSE_INSET = 12;

// The texts are copies of the last payload's two texts. A payload is read only during the call
// that brings it, so a later update needs these copies to tell whether a team's text changed.
struct Summary {
    FrameId frameId;
    TArray<CodedString> texts[2];
};

// A null text pointer is replaced by a valid one, so setting, comparing and appending need no null
// check of their own.
const CodedString* Text(const ScoreSummaryPayload& payload, unsigned team) {
    const CodedString* text = team ? payload.textB : payload.textA;
    return text ? text : u"";
}

// Returns the child already under this code, or makes one. The styles are applied on creation
// only, so an existing child keeps its own and repeated updates add no second frame.
FrameId TextFrame(FrameId summary, unsigned code, unsigned style, unsigned textStyle) {
    if (FrameId text = FrameGetChild(summary, code)) return text;
    FrameId text = FrameCreate(summary, style, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, textStyle);
    CtlSendValue89(text, FONT_FLAGS);
    return text;
}

// A pulse at the text's middle height, near its outer end.
void Pulse(FrameId summary, unsigned team) {
    // A pulse from an earlier change may still exist under this code; it goes first, so a team has
    // one pulse at a time.
    if (FrameId child = FrameGetChild(summary, SCORE_SUMMARY_CHILD_PULSE_A + team)) FrameDestroy(child);
    FrameId text = FrameGetChild(summary, SCORE_SUMMARY_CHILD_A + team);
    Vec2 position, size;
    FrameUpdateRect(summary);
    FrameGetRect(text, &position, &size, nullptr, nullptr);
    // Twice the text height, with 24 as the least height counted: a height of 16 gives 48, a
    // height of 30 gives 60.
    float pulseSize = 2 * std::max(PULSE_MIN, size.y);
    // The size is passed as the address of a local, so it can be read only while this create call
    // runs.
    FrameId pulse = FrameCreate(summary, PULSE_STYLE, SCORE_SUMMARY_CHILD_PULSE_A + team, CompassQuestEffectProc,
                                (uintptr_t)&pulseSize, nullptr);
    // In a summary 200 wide, team 0's text spans 0 to 100 and its pulse sits at 12; team 1's spans
    // 100 to 200 and its pulse sits at 188.
    float x = team ? position.x + size.x - PULSE_INSET : position.x + PULSE_INSET;
    FrameSetRect(pulse, {x, position.y + size.y / 2}, {1, 1});
}

// Switches between the two forms, sets the texts, starts pulses and last stores the texts. Storing
// must stay last, because the pulse test compares the new texts with the stored ones.
void Apply(Summary* summary, const ScoreSummaryPayload& payload, bool update) {
    FrameId frameId = summary->frameId;
    // One colour is enough for the team form: with colorA 0 and colorB set, both team texts are
    // shown.
    if (payload.colorA || payload.colorB) {
        // A leftover single text would still be given its height by Arrange and push the team
        // texts up.
        if (FrameId child = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_SINGLE)) FrameDestroy(child);
        const uint32_t colors[2] = {payload.colorA, payload.colorB};
        for (unsigned team = 0; team < 2; ++team) {
            FrameId text = TextFrame(frameId, SCORE_SUMMARY_CHILD_A + team, team ? STYLE_B : STYLE_A, TEAM_TEXT_STYLE);
            CtlTextSetCodedText(text, Text(payload, team));
            // A team without a colour is sent none, so its text keeps the colour it has.
            if (colors[team]) {
                uint32_t color = ConstColorGetTeamLightColor(colors[team]);
                FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
            }
        }
        // The new texts can change the row's height, and Pulse places itself by the text
        // rectangles.
        FrameUpdateRect(frameId);
        for (unsigned team = 0; team < 2; ++team) {
            const TArray<CodedString>& stored = summary->texts[team];
            // No pulse on creation, nor for a team with nothing stored yet; only a text that
            // differs from the stored one pulses.
            if (update && stored.Count() && StrCmp(stored.Ptr(), Text(payload, team))) Pulse(frameId, team);
        }
    } else {
        if (FrameId child = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_A)) FrameDestroy(child);
        if (FrameId child = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_B)) FrameDestroy(child);
        FrameId text = TextFrame(frameId, SCORE_SUMMARY_CHILD_SINGLE, STYLE_SINGLE, SINGLE_TEXT_STYLE);
        uint32_t color = COLOR_SINGLE;
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        CtlTextSetCodedText(text, Text(payload, 0));
    }
    // Both texts are stored in the single form too, so a later return to teams compares with the
    // latest payload. Trunc comes first because the next call appends.
    for (unsigned team = 0; team < 2; ++team) {
        summary->texts[team].Trunc(0);
        TextAppendCodedTo(&summary->texts[team], Text(payload, team));
    }
    FrameInvalidateRect(frameId);
}

// A missing child counts as height 0, which lets the same sums serve both forms.
float PreferredHeight(FrameId frameId, unsigned code, float width) {
    FrameId child = FrameGetChild(frameId, code);
    return child ? FrameGetPreferredSizeWithin(child, {width, 0}).y : 0;
}

// The single text across the bottom; the team texts above it, each half the width.
void Arrange(FrameId frameId, float width) {
    float single = PreferredHeight(frameId, SCORE_SUMMARY_CHILD_SINGLE, width);
    // Both teams get the taller height so that their rows line up: heights 18 and 22 give each
    // text 22.
    float team = std::max(PreferredHeight(frameId, SCORE_SUMMARY_CHILD_A, width / 2),
                          PreferredHeight(frameId, SCORE_SUMMARY_CHILD_B, width / 2));
    if (FrameId text = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_SINGLE)) FrameSetRect(text, {0, 0}, {width, single});
    if (FrameId text = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_A))
        FrameSetRect(text, {0, single}, {width / 2, team});
    if (FrameId text = FrameGetChild(frameId, SCORE_SUMMARY_CHILD_B))
        FrameSetRect(text, {width / 2, single}, {width / 2, team});
}

} // namespace

unsigned ScoreSummaryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Class messages concern no single summary, so they must be handled before the assertion that
    // the instance exists.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // On creation data points to the payload pointer; the update message below passes the
        // payload itself.
        const ScoreSummaryPayload* payload = *(const ScoreSummaryPayload* const*)data;
        ASSERT_TEXT(payload, "msg.createParam");
        Summary* summary = new Summary{hdr.frameId, {}};
        *hdr.param = summary;
        // The instance is already in the frame's slot here, since any message reaching this
        // procedure while Apply works on the frame needs it there.
        Apply(summary, *payload, false);
        return FrameDefProc(header, data, result);
    }
    }
    ASSERT(*hdr.param);
    Summary& summary = *(Summary*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The reference is dead after this; the default handling below uses only the header and
        // the message's own arguments.
        delete &summary;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_LAYOUT: Arrange(hdr.frameId, ((const FrameMsgLayout*)data)->width); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float width = measure.width;
        // Must stay the same sum as in Arrange, or the measured height would not fit what is laid
        // out. Only the height is written.
        measure.size[1] = PreferredHeight(hdr.frameId, SCORE_SUMMARY_CHILD_SINGLE, width) +
                          std::max(PreferredHeight(hdr.frameId, SCORE_SUMMARY_CHILD_A, width / 2),
                                   PreferredHeight(hdr.frameId, SCORE_SUMMARY_CHILD_B, width / 2));
        return 0;
    }
    case SCORE_SUMMARY_MSG_UPDATE: Apply(&summary, *(const ScoreSummaryPayload*)data, true); return 0;
    }
    return FrameDefProc(header, data, result);
}
