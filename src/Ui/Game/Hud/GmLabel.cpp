/*
 * Shows a two-line label on screen and makes sure only the newest one stays. Both public show
 * calls end in Show, which clears the labels in s_labels and then creates a frame run by
 * GmLabelProc. Create copies the times into the frame's param slot and starts the first of three
 * timers; that timer starts the other two, which bring in the second line and fade out the whole
 * label. The destroyed frame takes itself off the list, unless ClearAll has already emptied it.
 */
#include "Ui/Game/Hud/GmLabel.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Common/GmApi.h"

namespace {

constexpr unsigned CHILD_TITLE = 0, CHILD_SUB_TEXT = 1;
constexpr unsigned TEXT_CONTROL_STYLE = 0x24100;
constexpr unsigned STYLE_TITLE = 10, STYLE_SUB_TEXT = 9, STYLE_SUB_TEXT_EMPHASIS = 8;
constexpr unsigned TIMER_TITLE = 0, TIMER_SUB_TEXT = 1, TIMER_FADE_OUT = 2;
constexpr float SUB_TEXT_DELAY = 1.0f, CLEAR_FADE_SECONDS = 1.0f;
constexpr float DEFAULT_DURATION = 4.0f, DEFAULT_FADE = 2.0f;
constexpr float LINE_GAP = 12;
constexpr float MAP_NAME_DELAY = 3.0f, MAP_NAME_DURATION = 6.0f;
constexpr uint32_t MISSION_NO_MAP_NAME = 646;
constexpr unsigned TAG_GUILD_HALL = 4;
constexpr TextStringId TEXT_GUILD_NAME = 510, TEXT_HELD_BY = 33061;
constexpr unsigned PARAM_LITERAL_1 = 7, PARAM_LITERAL_2 = 8, PARAM_CODED_1 = 10, PARAM_CODED_2 = 11;
// Both times are packed as whole seconds into 16 bits each.
constexpr float MAX_PACKED_SECONDS = 65535;

struct LabelCreate {
    const CodedString* title;
    const CodedString* subText;
    unsigned subTextStyle;
    uint32_t color;
    // Seconds. The delay runs from creation to the title's fade-in, the duration from there to the
    // start of the fade-out, and the fade is the length of each fade.
    float delay, duration, fade;
};

// Labels that are neither destroyed nor cleared, kept in ascending id order because Forget finds
// them by binary search.
TArray<FrameId> s_labels;

// Fits both times into the one pointer-sized value a frame keeps, since the LabelCreate does not
// outlive the Show call. The clamp keeps each within its 16 bits; fractions of a second are lost.
uintptr_t Pack(float duration, float fade) {
    duration = std::clamp(duration, 0.0f, MAX_PACKED_SECONDS);
    fade = std::clamp(fade, 0.0f, MAX_PACKED_SECONDS);
    // A duration of 6 and a fade of 2 give 0x60002, which Timer splits back into 6 and 2.
    return ((uintptr_t)MathRoundUnsigned(duration) << 16) | (MathRoundUnsigned(fade) & 0xffff);
}

FrameId MakeText(FrameId label, unsigned code, const CodedString* text, unsigned style, const uint32_t* color) {
    FrameId child = FrameCreate(label, TEXT_CONTROL_STYLE, code, CtlTextProc, (uintptr_t)text, nullptr);
    FrameSetTextStyle(child, style);
    // Hidden until its own timer fades it in; otherwise both lines would show during the delay.
    FrameSetOpacity(child, 0);
    FrameSendMsg(child, CTL_TEXT_MSG_SET_COLOR, (void*)color, nullptr);
    return child;
}

void Create(FrameId label, void** slot, const LabelCreate* create) {
    ASSERT_TEXT(create, "data.createParam");
    FrameSetMouseFlags(label, 0, ~0u);
    s_labels.Add(label);
    // Add appends at the end, so the order Forget relies on has to be restored here.
    std::sort(s_labels.Ptr(), s_labels.Term());
    MakeText(label, CHILD_TITLE, create->title, STYLE_TITLE, &create->color);
    MakeText(label, CHILD_SUB_TEXT, create->subText, create->subTextStyle, &create->color);
    *slot = (void*)Pack(create->duration, create->fade);
    FrameSetTimer(label, TIMER_TITLE, create->delay);
}

void Forget(FrameId label) {
    FrameId* at = std::lower_bound(s_labels.Ptr(), s_labels.Term(), label);
    // lower_bound gives the first id not below the label's, which may be another label, hence the
    // equality test. Finding nothing is normal: ClearAll empties the list while its labels are
    // still fading.
    if (at != s_labels.Term() && *at == label) s_labels.DeleteOrdered((unsigned)(at - s_labels.Ptr()));
    if (!s_labels.Count()) s_labels.Free();
}

void Layout(FrameId label, const FrameMsgLayout& layout) {
    FrameId title = FrameGetChild(label, CHILD_TITLE), subText = FrameGetChild(label, CHILD_SUB_TEXT);
    ASSERT_TEXT(title, "textId");
    ASSERT_TEXT(subText, "subTextId");
    Vec2 titleSize = FrameGetPreferredSizeWithin(title, {layout.width, layout.height});
    Vec2 subSize = FrameGetPreferredSizeWithin(subText, {layout.width, layout.height});
    // Centres the two lines and the gap as one block. Y grows upward, so the second line gets the
    // lower position: with a height of 600, a title of 40 and a second line of 20, it starts at
    // 264 and the title at 296, ending at 336.
    float subY = layout.height / 2 - (titleSize.y + subSize.y + LINE_GAP) / 2;
    FrameSetRect(subText, {(layout.width - subSize.x) / 2, subY}, subSize);
    FrameSetRect(title, {(layout.width - titleSize.x) / 2, subY + subSize.y + LINE_GAP}, titleSize);
}

// The title timer sets the other two, so their times count from the title's appearance. For a map
// name the title starts at 3 seconds, the second line at 4 and the fade-out at 9.
void Timer(FrameId label, uintptr_t packed, unsigned code) {
    const float duration = (float)(packed >> 16), fade = (float)(packed & 0xffff);
    switch (code) {
    case TIMER_TITLE:
        FrameFadeOpacity(FrameGetChild(label, CHILD_TITLE), 0, 1, fade, 0);
        FrameSetTimer(label, TIMER_SUB_TEXT, SUB_TEXT_DELAY);
        FrameSetTimer(label, TIMER_FADE_OUT, duration);
        break;
    case TIMER_SUB_TEXT: FrameFadeOpacity(FrameGetChild(label, CHILD_SUB_TEXT), 0, 1, fade, 0); break;
    // Fades the label frame itself rather than its two texts, and destroys it at the end, which
    // brings FRAME_MSG_DESTROY and Forget.
    case TIMER_FADE_OUT: FrameFadeOpacity(label, 1, 0, fade, FRAME_FADE_DESTROY); break;
    }
}

unsigned GmLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_FILL_PARENT; break;
    case FRAME_MSG_CREATE: Create(hdr->frameId, hdr->param, *(const LabelCreate* const*)data); break;
    case FRAME_MSG_DESTROY: Forget(hdr->frameId); break;
    case FRAME_MSG_LAYOUT: Layout(hdr->frameId, *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_TIMER: Timer(hdr->frameId, (uintptr_t)*hdr->param, ((const FrameMsgTimer*)data)->code); break;
    }
    return FrameDefProc(hdr, data, result);
}

void ClearAll() {
    for (const FrameId* at = s_labels.Ptr(); at != s_labels.Term(); ++at) {
        FrameId label = *at;
        // A pending timer would otherwise start another fade on a label that is already going
        // away.
        for (unsigned timer : {TIMER_TITLE, TIMER_SUB_TEXT, TIMER_FADE_OUT})
            FrameKillTimer(label, timer);
        FrameFadeOpacity(label, 1, 0, CLEAR_FADE_SECONDS, FRAME_FADE_DESTROY);
    }
    // Emptied now, not as the frames die, so a second call during the fade does not start it over.
    s_labels.Free();
}

// The kind of place a map tag names; 0 where the tag names none.
TextStringId KindText(unsigned tag) {
    switch (tag) {
    case 0: return 819;
    case 1:
    case 12:
    case 15: return 23682;
    case 2:
    case 14: return 23681;
    case 5:
    case 6: return 31435;
    case 7: return 818;
    case 8: return 1213;
    case 9: return 820;
    case 10: return 32240;
    case 11: return 31434;
    case 13: return 32241;
    case 18: return 71287;
    case 19: return 77605;
    // Tags 3, 4, 16 and 17 end here too; for 4 the caller builds the second line from the guild
    // instead.
    default: return 0;
    }
}

// Each literal follows the code of its place in the text, and the final 0 ends the list.
const CodedString* GuildText(const char16_t* name, const char16_t* tag) {
    return TextEncode(TEXT_GUILD_NAME, PARAM_LITERAL_1, name, PARAM_LITERAL_2, tag, 0u);
}

FrameId Show(FrameId parent, unsigned childCode, const LabelCreate& create) {
    // Must come before the creation: the new label adds itself to the list and would be faded out
    // with the old ones.
    ClearAll();
    return FrameCreate(parent, 0, childCode, GmLabelProc, (uintptr_t)&create, nullptr);
}

} // namespace

FrameId GmLabelShow(FrameId parent, unsigned childCode, const UiMsgShowLabel& label) {
    // The larger style is used only when there is a second line to show; null is tested before the
    // first character is read.
    const bool emphasis = label.emphasis && label.subText && label.subText[0];
    // A duration from the server that is no number takes the default, as one of 0 or less does.
    const float duration = label.duration > 0 ? label.duration : DEFAULT_DURATION;
    return Show(parent, childCode,
                {label.title, label.subText, emphasis ? STYLE_SUB_TEXT_EMPHASIS : STYLE_SUB_TEXT, label.color, 0,
                 duration, DEFAULT_FADE});
}

void GmLabelShowMapName(FrameId parent) {
    const MissionId mission = MissionCliGetMissionId();
    // The range check has to precede the client data lookup, which is indexed by this id.
    if (mission >= MISSIONS || mission == MISSION_NO_MAP_NAME) return;
    const unsigned tag = GmMissionGetMapTag(mission);
    // Outside outposts only maps with tag 2, 14 or 18 get a label.
    if (tag != 2 && tag != 14 && tag != 18 && MissionCliGetMap() != MISSION_MAP_OUTPOST) return;
    const MissionClientData* data = ConstMissionGetClientData(mission);
    const CodedString* subText = nullptr;
    unsigned style = STYLE_SUB_TEXT;
    if (tag == TAG_GUILD_HALL) {
        // Only the player's own hall names its guild; another guild's hall shows its name alone.
        uint32_t guild = GuildCliGetHallMission() == mission ? GuildCliGetPlayerGuildId() : 0;
        if (guild) {
            subText = GuildText(GuildCliGetName(guild), GuildCliGetTag(guild));
            style = STYLE_SUB_TEXT_EMPHASIS;
        } else {
            LogMsg(LOG_TYPE_ERROR, u"GmLabel: the guild of the hall of map %u is unknown.", mission);
        }
    } else if (TextStringId kind = KindText(tag)) {
        subText = TextEncodeId(kind);
    }
    if (data->specialIndex) {
        if (const GuildCliMapEntry* holder = GuildCliFindMapEntry(mission)) {
            const CodedString* held = GuildText(holder->name, holder->tag);
            // The holder's guild goes in as code 11 and the kind of place, if there is one, as
            // code 10, so the text built above is nested in the new one rather than lost.
            subText = subText ? TextEncode(TEXT_HELD_BY, PARAM_CODED_1, subText, PARAM_CODED_2, held, 0u)
                              : TextEncode(TEXT_HELD_BY, PARAM_CODED_2, held, 0u);
            style = STYLE_SUB_TEXT_EMPHASIS;
        }
    }
    Show(parent, 0, {TextEncodeId(data->name), subText, style, 0, MAP_NAME_DELAY, MAP_NAME_DURATION, DEFAULT_FADE});
}

void GmLabelClearAll() {
    ClearAll();
}
