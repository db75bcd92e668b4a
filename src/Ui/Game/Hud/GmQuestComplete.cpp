/*
 * Turns a completion message into a model playing one sequence and up to two text children.
 * Complete is the entry: Valid and Choose must both accept the message before SetModel, SetNotes
 * and SetRewards replace what is showing. Each piece is paired with a frame timer, and Timer ends
 * the piece when that fires; a separate check timer destroys the frame once model and texts are
 * gone. The model and its light live in the Celebration held by the frame's parameter word, from
 * which Render draws.
 */
#include "Ui/Game/Hud/GmQuestComplete.h"

#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Comm/CommCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Camera/GmCinematicEffects.h"

namespace {

enum : unsigned { CHILD_NOTES = 0, CHILD_REWARDS = 1 };
enum : unsigned { TIMER_MODEL = 0, TIMER_NOTES = 1, TIMER_REWARDS = 2, TIMER_CHECK = 3 };
constexpr unsigned STYLE_NOTES = 0x80100, STYLE_REWARDS = 0x100;
// A text fades in during its first second, starts to fade out at 7 and is gone at about 8.
constexpr float FADE_SECONDS = 1, TEXT_SECONDS = 7, CHECK_SECONDS = 1;
constexpr float NOTES_BELOW_BAR = 70, REWARDS_ABOVE_BAR = 60;
constexpr unsigned CHAT_CHANNEL = 10;
constexpr uint32_t MODEL_FLAGS = 18, SEQUENCE_FLAGS = 4;
// The field of view is 75 degrees in radians.
constexpr float FIELD_OF_VIEW = 1.3089970f, FAR_Z = 1000;
constexpr Vec3 EYE = {0, 250, -35}, LIGHT_DIRECTION = {1, -1, 1};

// Models and sequences of the celebrations.
constexpr uint32_t MODEL_QUEST = 301094, MODEL_BONUS = 301107, MODEL_PARTY = 293044;
constexpr uint32_t MODEL_MISSION = 175190, MODEL_MISSION_LATER = 229493, MODEL_NO_MEDAL = 9179;
constexpr uint32_t SEQ_QUEST = 0x35E6AE29, SEQ_UNLOCK = 0xD08981E2;
// Both medal tables are indexed by medal - 1, so medal 1 takes element 0.
constexpr uint32_t SEQ_MEDAL_PARTY[3] = {0xEED59343, 0x36375250, 0x3000A470};
constexpr uint32_t SEQ_MEDAL[3] = {0x31E4DA33, 0x36375250, 0x3000A470};
constexpr uint32_t SEQ_BOTH = 0x36375250, SEQ_PRIMARY = 0xEED59343, SEQ_SECONDARY = 0xEFFC3528;
constexpr uint32_t SEQ_PRIMARY_AFTER = 0xCB8A2E7F, SEQ_SECONDARY_AFTER = 0xB23844D1;
constexpr uint32_t MISSION_TYPE_MEDAL[] = {2, 4, 5}, MISSION_TYPE_LATER[] = {4, 5};

// Texts: the rewards' heading and lines, the simple rewards by the numbers they have, the chat lines.
constexpr TextStringId TEXT_REWARDS = 33631, TEXT_NEWLINE = 2, TEXT_REWARD = 33630, TEXT_REWARD_CHAT = 33632;
constexpr TextStringId TEXT_SIMPLE_ALL = 61803, TEXT_SIMPLE_12 = 61802, TEXT_SIMPLE_13 = 64899, TEXT_SIMPLE_1 = 1237;
constexpr TextStringId TEXT_SIMPLE_NONE = 3, TEXT_PRIMARY = 1235, TEXT_SECONDARY = 1236;

// Both handles are null while no model plays; the model handle is what Render and the check timer
// test. The render list is kept here so that it can be emptied and refilled for each drawing.
struct Celebration {
    HModel model;
    HGrLight light;
    TArray<HGrModel> renderList;
};

Celebration* Get(const FrameMsgHdr* hdr) {
    Celebration* c = (Celebration*)*hdr->param;
    ASSERT_TEXT(c, "ptr");
    return c;
}

// Nulls the handles after closing them, so it can run again on an already released celebration, as
// happens when the frame is destroyed after the model has ended.
void Release(Celebration* c) {
    HandleCloseSafe(c->model);
    HandleCloseSafe(c->light);
    c->model = nullptr;
    c->light = nullptr;
}

void SetModel(FrameId frame, Celebration* c, uint32_t fileId, uint32_t sequence) {
    // The old timer has to go first, or it would release the new model when the previous sequence
    // was due to end.
    FrameKillTimer(frame, TIMER_MODEL);
    Release(c);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    c->model = ModelCreate(path, {0, 0, 0}, MODEL_FLAGS, nullptr);
    ModelSetSequence(c->model, sequence, SEQUENCE_FLAGS);
    const uint8_t white[3] = {255, 255, 255};
    c->light = GrLightCreate(0, white, 1);
    GrLightSetDirection(c->light, LIGHT_DIRECTION, true);
    GrLightSetDualColor(c->light, white, 0.5f);
    // The light stays off outside Render, which enables it for the celebration model and disables
    // it again, so that it does not light the rest of the scene.
    GrLightDisable(c->light);
    unsigned count = 0, first = 0;
    ModelGetSequenceRange(c->model, sequence, &count, &first);
    // Without the sequence there is no length to time the model by, so it is released at once. The
    // notes and rewards still follow, since the caller does not depend on the model.
    if (count < 1) {
        LogMsgA(LOG_TYPE_ERROR, "GmQuestComplete: model %u has no sequence %#x", fileId, sequence);
        Release(c);
        return;
    }
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(c->model, first, &info);
    // One sequence length is the model's whole lifetime: Timer releases it when this fires.
    FrameSetTimer(frame, TIMER_MODEL, info.length);
}

FrameId CreateText(FrameId frame, unsigned code, unsigned style, const CodedString* text) {
    FrameId child = FrameCreate(frame, style, code, CtlTextMlProc, (uintptr_t)text, nullptr);
    FrameAddClass(child, UiCtlTipProc, 0);
    FrameSetMouseFlags(child, 0, ~0u);
    FrameFadeOpacity(child, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    return child;
}

// Does nothing when the child is absent, and also removes a text that is still fading out, which
// frees its code for the new one.
void DestroyChild(FrameId frame, unsigned code) {
    if (FrameId child = FrameGetChild(frame, code)) FrameDestroy(child);
}

void SetNotes(FrameId frame, const CodedString* notes) {
    // The timer is stopped before its child is destroyed because its handler asserts that the
    // child exists. The two are also set up together below, so a running notes timer implies a
    // notes child.
    FrameKillTimer(frame, TIMER_NOTES);
    DestroyChild(frame, CHILD_NOTES);
    // Null or empty notes still clear the old ones, but create no child, timer or chat line.
    if (!notes || !notes[0]) return;
    CreateText(frame, CHILD_NOTES, STYLE_NOTES, notes);
    FrameSetTimer(frame, TIMER_NOTES, TEXT_SECONDS);
    CommCliShowCodedText(CHAT_CHANNEL, notes);
}

// Picks the text by which numbers are nonzero and packs them into consecutive arguments. Numbers
// 500, 0, 20 give TEXT_SIMPLE_13 with 500 as argument 1 and 20 as argument 2. A zero first number
// yields the "none" text whatever the other two hold.
const CodedString* SimpleReward(const uint32_t* r) {
    if (!r[1]) return TextEncodeId(TEXT_SIMPLE_NONE);
    if (r[2] && r[3]) return TextEncode(TEXT_SIMPLE_ALL, 1, r[1], 2, r[2], 3, r[3], 0);
    if (r[2]) return TextEncode(TEXT_SIMPLE_12, 1, r[1], 2, r[2], 0);
    if (r[3]) return TextEncode(TEXT_SIMPLE_13, 1, r[1], 2, r[3], 0);
    return TextEncode(TEXT_SIMPLE_1, 1, r[1], 0);
}

// Kind 0 is no medal. Valid relies on this check before Choose subtracts one from the medal to
// index its tables.
bool IsMedal(uint32_t kind) {
    return kind >= 1 && kind < CHAR_MISSION_MEDALS;
}

TextStringId MissionName() {
    const uint32_t mission = MissionCliGetMissionId();
    // An id outside the mission table falls back to a fixed text instead of reading past the
    // table.
    return mission < MISSIONS ? ConstMissionGetClientData(mission)->name : TEXT_SIMPLE_NONE;
}

// The records are four words each: the kind, then three numbers. A count of 0 removes the previous
// rewards and shows nothing.
void SetRewards(FrameId frame, const uint32_t* rewards, uint32_t count, bool toChat) {
    FrameKillTimer(frame, TIMER_REWARDS);
    DestroyChild(frame, CHILD_REWARDS);
    if (!count) return;
    // Looking at the first record is enough, since Valid refuses a simple reward that comes with
    // others.
    const bool simple = rewards[0] == CharQuestCompleteMsg::REWARD_SIMPLE;
    TArray<CodedString> text;
    text.SetGrowthStep(128);
    if (simple) {
        TextAppendCodedTo(&text, SimpleReward(rewards));
    } else {
        // The frame shows a single text: the heading, then a line break and a line for each
        // record, so two rewards append five pieces.
        TextAppendIdTo(&text, TEXT_REWARDS);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t* r = rewards + 4 * i;
            TextAppendIdTo(&text, TEXT_NEWLINE);
            TextAppendTo(&text, TEXT_REWARD, 1, r[1], 2, r[2], 3, r[3], 10,
                         TextEncodeId(ConstCharGetMissionMedalName(r[0])), 0);
        }
    }
    ASSERT_TEXT(text.Count(), "codedRewardsBlurb.Ptr()");
    CreateText(frame, CHILD_REWARDS, STYLE_REWARDS, text.Ptr());
    FrameSetTimer(frame, TIMER_REWARDS, TEXT_SECONDS);
    if (!toChat) return;
    if (simple) {
        CommCliShowCodedText(CHAT_CHANNEL, text.Ptr());
        return;
    }
    // The chat gets one message per reward without the heading, and each names the mission as
    // argument 11 because it has to be understood on its own.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* r = rewards + 4 * i;
        CommCliShowCodedText(CHAT_CHANNEL, TextEncode(TEXT_REWARD_CHAT, 1, r[1], 2, r[2], 3, r[3], 10,
                                                      TextEncodeId(ConstCharGetMissionMedalName(r[0])), 11,
                                                      TextEncodeId(MissionName()), 0));
    }
}

// The range is half open: last is not read, and an empty range gives false.
bool OneOf(uint32_t value, const uint32_t* first, const uint32_t* last) {
    for (; first != last; ++first)
        if (*first == value) return true;
    return false;
}

uint32_t MissionType() {
    const uint32_t mission = MissionCliGetMissionId();
    // UINT32_MAX stands for an unknown mission. It is in neither type list and is above 1, so
    // Choose refuses both mission messages for it.
    return mission < MISSIONS ? ConstMissionGetClientData(mission)->type : UINT32_MAX;
}

// The model and sequence of a message; false (logged) for a combination no celebration exists for.
bool Choose(unsigned msgId, const CharQuestCompleteMsg& msg, uint32_t* model, uint32_t* sequence) {
    // True in hard mode, which uses MODEL_PARTY for both kinds of mission message.
    const bool party = PartyCliIsHardMode();
    switch (msgId) {
    case UI_MSG_QUEST_COMPLETE: *model = MODEL_QUEST, *sequence = SEQ_QUEST; return true;
    case UI_MSG_QUEST_COMPLETE_BONUS: *model = MODEL_BONUS, *sequence = SEQ_QUEST; return true;
    case UI_MSG_QUEST_COMPLETE_UNLOCK: *model = MODEL_PARTY, *sequence = SEQ_UNLOCK; return true;
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL: {
        const uint32_t type = MissionType();
        // Leaving the switch by break leads to the log line and false; the caller then ignores
        // whatever was already written to the outputs.
        if (!OneOf(type, std::begin(MISSION_TYPE_MEDAL), std::end(MISSION_TYPE_MEDAL))) break;
        // Outside hard mode the mission type picks the model and the medal the sequence: type 4
        // with medal 2 gives MODEL_MISSION_LATER and the second entry of SEQ_MEDAL, while type 2
        // gives MODEL_MISSION with the same sequence.
        if (party) {
            *model = MODEL_PARTY, *sequence = SEQ_MEDAL_PARTY[msg.medal - 1];
        } else {
            *model = OneOf(type, std::begin(MISSION_TYPE_LATER), std::end(MISSION_TYPE_LATER)) ? MODEL_MISSION_LATER
                                                                                               : MODEL_MISSION;
            *sequence = SEQ_MEDAL[msg.medal - 1];
        }
        return true;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL: {
        const uint32_t type = MissionType();
        if (type > 1) break;
        // For this message the medal field carries flags, not a medal: the objectives held before,
        // with gained holding the new ones.
        const uint32_t held = msg.medal, gained = msg.gained, both = held | gained;
        if (party) {
            *model = MODEL_PARTY;
            // Hard mode shows the combined state, so a held secondary and a newly gained primary
            // play SEQ_BOTH.
            if ((both & CharQuestCompleteMsg::FLAG_PRIMARY) && (both & CharQuestCompleteMsg::FLAG_SECONDARY))
                *sequence = SEQ_BOTH;
            else if (both & CharQuestCompleteMsg::FLAG_PRIMARY)
                *sequence = SEQ_PRIMARY;
            else if (both & CharQuestCompleteMsg::FLAG_SECONDARY)
                *sequence = SEQ_SECONDARY;
            else
                break;
            return true;
        }
        *model = MODEL_NO_MEDAL;
        // Here the newly gained objective decides, and the held one selects the variant: gaining
        // the primary with the secondary held plays SEQ_PRIMARY_AFTER, without it SEQ_PRIMARY. If
        // both are gained at once, the primary wins.
        if (gained & CharQuestCompleteMsg::FLAG_PRIMARY)
            *sequence = held & CharQuestCompleteMsg::FLAG_SECONDARY ? SEQ_PRIMARY_AFTER : SEQ_PRIMARY;
        else if (gained & CharQuestCompleteMsg::FLAG_SECONDARY)
            *sequence = held & CharQuestCompleteMsg::FLAG_PRIMARY ? SEQ_SECONDARY_AFTER : SEQ_SECONDARY;
        else
            break;
        return true;
    }
    }
    LogMsgA(LOG_TYPE_ERROR, "GmQuestComplete (message %#x): no celebration for mission type %u, flags %#x/%#x", msgId,
            MissionType(), msg.medal, msg.gained);
    return false;
}

// What the server sent that no display can show: logged, and the message dropped.
bool Valid(unsigned msgId, const CharQuestCompleteMsg& msg) {
    // Keeps the first fault found. The medal is tested for the medal message alone, because
    // elsewhere the field is unused or holds flags.
    const char* fault = nullptr;
    if (msgId == UI_MSG_QUEST_COMPLETE_MISSION_MEDAL && !IsMedal(msg.medal))
        fault = "a medal out of range";
    else if (msg.rewardCount && !msg.rewards)
        fault = "rewards without their records";
    else if (msg.notes && msg.notes[0] && !TextValidateCoded(msg.notes)) // the server sends none as empty
        fault = "notes that are no coded text";
    // The test of fault comes first in the condition: it keeps the loop from reading records when
    // the pointer is null.
    for (uint32_t i = 0; !fault && i < msg.rewardCount; ++i) {
        const uint32_t kind = msg.rewards[4 * i];
        if (kind == CharQuestCompleteMsg::REWARD_SIMPLE && msg.rewardCount > 1)
            fault = "a simple reward among others";
        else if (kind != CharQuestCompleteMsg::REWARD_SIMPLE && !IsMedal(kind))
            fault = "a reward of an unknown kind";
    }
    if (!fault) return true;
    LogMsgA(LOG_TYPE_ERROR, "GmQuestComplete (message %#x): %s; dropped", msgId, fault);
    return false;
}

void Complete(FrameId frame, Celebration* c, unsigned msgId, const CharQuestCompleteMsg& msg) {
    // Both checks run before anything is touched, so a refused message leaves the current
    // celebration playing.
    if (!Valid(msgId, msg)) return;
    uint32_t model = 0, sequence = 0;
    if (!Choose(msgId, msg, &model, &sequence)) return;
    SetModel(frame, c, model, sequence);
    SetNotes(frame, msg.notes);
    // A plain quest completion shows its rewards on screen but does not write them to the chat;
    // the other four messages do both.
    SetRewards(frame, msg.rewards, msg.rewardCount, msgId != UI_MSG_QUEST_COMPLETE);
    if (msgId != UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL) return;
    // Reports what this message added; objectives that were already held are not announced again.
    if (msg.gained & CharQuestCompleteMsg::FLAG_PRIMARY) CommCliShowCodedText(CHAT_CHANNEL, TextEncodeId(TEXT_PRIMARY));
    if (msg.gained & CharQuestCompleteMsg::FLAG_SECONDARY)
        CommCliShowCodedText(CHAT_CHANNEL, TextEncodeId(TEXT_SECONDARY));
}

void Render(FrameId frame, Celebration* c, float elapsed) {
    // The texts may outlast the model, so the frame can still be asked to draw without one.
    if (!c->model) return;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(frame, FIELD_OF_VIEW, FAR_Z, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z here: the eye is 250 units away along y and 35 above the origin, looking at
    // the origin.
    GrTransformLookAt(GR_TRANSFORM_VIEW, EYE, {0, 0, 0}, {0, 0, -1});
    // Clears depth but not colour, so that what was drawn earlier stays visible without hiding
    // parts of the model.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
    GrLightEnable(c->light);
    ModelViewPush();
    Vec3 eye, ray;
    // Eye and ray are derived from the current transforms, so the projection and view must be set
    // before this point.
    GrTransformUnproject(&eye, 0, 0, false);
    GrTransformScreenRay(&ray, 0, 0);
    ModelViewSet(eye, ray);
    // Emptied first, because ModelUpdate fills the list anew while it advances the animation by
    // the elapsed time.
    c->renderList.Trunc(0);
    ModelUpdate(c->model, elapsed, &c->renderList, 0);
    ModelViewPop();
    if (c->renderList.Count()) {
        GrModelsSetFrustum(c->renderList.Count(), c->renderList.Ptr());
        // The scene's haze is saved and replaced for this model, then restored, so neither affects
        // the other.
        GrDevicePushHaze(nullptr);
        const uint32_t black = 0;
        GrDeviceSetHaze(nullptr, &black, 0, 0);
        GrDeviceSetHazeFade(nullptr, 0, 0);
        GrDeviceRenderModels(nullptr, c->renderList.Ptr(), c->renderList.Count(), 0);
        GrDevicePopHaze(nullptr);
    }
    GrLightDisable(c->light);
    // Undoes the two pushes in reverse order, leaving the transforms as the caller had them.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void Timer(FrameId frame, Celebration* c, unsigned code) {
    switch (code) {
    case TIMER_MODEL:
        FrameKillTimer(frame, TIMER_MODEL);
        Release(c);
        break;
    case TIMER_NOTES:
    case TIMER_REWARDS: {
        // Stopping the timer keeps it from firing again during the fade, when the child may
        // already have gone.
        FrameKillTimer(frame, code);
        FrameId child = FrameGetChild(frame, code == TIMER_NOTES ? CHILD_NOTES : CHILD_REWARDS);
        ASSERT_TEXT(child, code == TIMER_NOTES ? "completionNotesFrameId" : "rewardsFrameId");
        // The fade destroys the child at its end, which is what the check timer waits for.
        FrameFadeOpacity(child, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
        break;
    }
    case TIMER_CHECK:
        // A text that is fading out still counts as present, so the frame does not vanish before
        // the fade is over.
        if (!c->model && !FrameGetChild(frame, CHILD_NOTES) && !FrameGetChild(frame, CHILD_REWARDS))
            FrameDestroy(frame);
        else
            FrameSetTimer(frame, TIMER_CHECK, CHECK_SECONDS);
        break;
    }
}

// The notes 70 units below the upper bar, the rewards 60 above the lower one, both centred.
void Layout(FrameId frame, const FrameMsgLayout& layout) {
    float bars[4];
    GmCinematicBarExtents(bars);
    // y grows upwards: elements 1 and 3 are the lower and upper bar. With a height of 768 and both
    // bars 50 high, the texts lie between 110 and 648.
    MathRect margins = {0, bars[1] + REWARDS_ABOVE_BAR, layout.width, layout.height - bars[3] - NOTES_BELOW_BAR};
    if (FrameId notes = FrameGetChild(frame, CHILD_NOTES)) FrameSetMargins(notes, TOP | CENTER, &margins, nullptr);
    if (FrameId rewards = FrameGetChild(frame, CHILD_REWARDS))
        FrameSetMargins(rewards, BOTTOM | CENTER, &margins, nullptr);
}

} // namespace

unsigned GmQuestCompleteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN; break;
    case FRAME_MSG_CREATE:
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        *hdr->param = new Celebration{};
        FrameSetMouseFlags(frame, 0, ~0u);
        // Registers the whole id range, which requires the five completion messages to stay
        // consecutive with these two at its ends.
        for (unsigned msg = UI_MSG_QUEST_COMPLETE; msg <= UI_MSG_QUEST_COMPLETE_UNLOCK; ++msg)
            FrameRegisterMsg(frame, msg);
        // The first check comes a second after creation, which leaves the creator time to hand
        // over the message before an empty frame removes itself.
        FrameSetTimer(frame, TIMER_CHECK, CHECK_SECONDS);
        break;
    case FRAME_MSG_DESTROY: {
        Celebration* c = Get(hdr);
        // Stopped before the celebration is deleted, because its handler works on that object.
        FrameKillTimer(frame, TIMER_MODEL);
        Release(c);
        delete c;
        *hdr->param = nullptr;
        break;
    }
    case UI_MSG_QUEST_COMPLETE:
    case UI_MSG_QUEST_COMPLETE_BONUS:
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL:
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL:
    case UI_MSG_QUEST_COMPLETE_UNLOCK: Complete(frame, Get(hdr), hdr->msgId, *(const CharQuestCompleteMsg*)data); break;
    case FRAME_MSG_RENDER_3D: Render(frame, Get(hdr), ((const FrameMsgRender3d*)data)->elapsed); return 0;
    case FRAME_MSG_TIMER: Timer(frame, Get(hdr), ((const FrameMsgTimer*)data)->code); break;
    case FRAME_MSG_LAYOUT: Layout(frame, *(const FrameMsgLayout*)data); break;
    }
    return FrameDefProc(hdr, data, result);
}
