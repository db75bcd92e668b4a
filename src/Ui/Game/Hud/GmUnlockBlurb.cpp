/*
 * A blurb is built complete but transparent, and then waits for two events that can come in either
 * order: the queue making it active, and its description being decoded, which is what tells how
 * long it must stay. Whichever comes second calls Show. The Blurb record holds that time and the
 * name for the chat line, while the kind is kept as user data on the name child, where layout and
 * measuring read it to find the right icon.
 */
#include "Ui/Game/Hud/GmUnlockBlurb.h"

#include <algorithm>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Comm/CommCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmSkHelpers.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiMissionPicture.h"

namespace {

// The icon child of each kind is the kind's own code: 1 the doll, 0 the item image, 3 the map picture, 2 the skill.
enum : unsigned {
    CHILD_ITEM = 0,
    CHILD_DOLL = 1,
    CHILD_SKILL = 2,
    CHILD_MISSION = 3,
    CHILD_HEADING = 4,
    CHILD_NAME = 5,
    CHILD_DESCRIPTION = 6,
};
constexpr unsigned ICON_CHILD[] = {CHILD_DOLL, CHILD_ITEM, CHILD_MISSION, CHILD_SKILL};
// This table, CHAT_LINE and ICON_CHILD are indexed by the unlock kind and must keep its order.
constexpr TextStringId HEADING[] = {55785, 1154, 1155, 1156};
constexpr TextStringId CHAT_LINE[] = {55786, 1157, 1158, 1159};
constexpr unsigned CHAT_CHANNEL = 10;
constexpr unsigned STYLE_HEADLINE = 0x80300, STYLE_DESCRIPTION = 0x300;
constexpr unsigned STYLE_DOLL = 0xD000, STYLE_PICTURE = 0x2000;
constexpr unsigned TEXT_STYLE_HEADING = 9, TEXT_STYLE_NAME = 8, TEXT_STYLE_DESCRIPTION = 0;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr float MIN_SHOWN_SECONDS = 6;
constexpr float ICON_SIZE = 64, ITEM_WIDTH = 52, ICON_GAP = 8, HEADING_GAP = 2, DESCRIPTION_MIN_WIDTH = 200;
// High enough to leave text effectively unlimited in height, so that only the width decides how it
// wraps.
constexpr float MEASURE_HEIGHT = 100000;

struct Blurb {
    float seconds; // 0 until known
    // Copied from the payload, which is valid only during the create, while the chat line is
    // written later.
    TArray<CodedString> name;
};

Blurb* Get(const FrameMsgHdr* hdr) {
    Blurb* blurb = (Blurb*)*hdr->param;
    ASSERT_TEXT(blurb, "ptr");
    return blurb;
}

// Valid only once Create has stored the kind on the name child.
uint32_t Kind(FrameId frame) {
    return (uint32_t)FrameGetUserData(FrameGetChild(frame, CHILD_NAME));
}

// Passing null creates an empty text to be filled later. The text gives up its mouse flags, since
// the blurb itself handles the dismissing click.
FrameId CreateText(FrameId frame, unsigned code, unsigned style, unsigned textStyle, const CodedString* text) {
    FrameId child = FrameCreate(frame, style, code, CtlTextMlProc, (uintptr_t)text, nullptr);
    FrameSetTextStyle(child, textStyle);
    FrameSetMouseFlags(child, 0, ~0u);
    return child;
}

void CreateItemImage(FrameId frame, uint32_t modelFile) {
    HGrTexture texture = CompositeLoadUiTexture(modelFile);
    const uint32_t op = 7, opFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003E0, 0);
    // Each handle is closed here as soon as the next object has been made from it, so the function
    // keeps no reference of its own.
    HandleCloseSafe(texture);
    const CtlImgDesc image = {material, {1, 1}, {0, 0}, {ITEM_WIDTH, ICON_SIZE}};
    FrameCreate(frame, STYLE_PICTURE, CHILD_ITEM, CtlImgProc, (uintptr_t)&image, nullptr);
    HandleClose(material);
}

void CreateDoll(FrameId frame, uint32_t model, uint32_t geometry) {
    FrameId doll = FrameCreate(frame, STYLE_DOLL, CHILD_DOLL, GmDollProc, 0, nullptr);
    FrameAddClass(doll, UiCtlBorderProc, 0);
    if (model) { // a hero without a model file shows an empty doll
        HComposite composite = CompositeCreateMonster(model, geometry, {0, 0, 0}, nullptr, nullptr);
        FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
        HandleCloseSafe(composite);
    }
    // The blurb, not the doll, hears the updates: its handler passes the current opacity on to the
    // doll so that the figure fades along with the window.
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
}

void Create(const FrameMsgHdr* hdr, const GmUnlockBlurbCreate* unlock) {
    FrameId frame = hdr->frameId;
    ASSERT_TEXT(unlock, "msg.createParam");
    ASSERT_TEXT(unlock->data, "unlock.data");
    Blurb* blurb = new Blurb{0, {}};
    *hdr->param = blurb;
    CreateText(frame, CHILD_HEADING, STYLE_HEADLINE, TEXT_STYLE_HEADING, nullptr);
    FrameId name = CreateText(frame, CHILD_NAME, STYLE_HEADLINE, TEXT_STYLE_NAME, nullptr);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_COLOR, (void*)&NAME_COLOR, nullptr);
    FrameId description = CreateText(frame, CHILD_DESCRIPTION, STYLE_DESCRIPTION, TEXT_STYLE_DESCRIPTION, nullptr);
    // Invisible until the queue shows it.
    FrameSetOpacity(frame, 0);

    // Except for the PvP item, the payload is read as plain words with the id first; a hero also
    // has its model file and geometry in words 2 and 3.
    const uint32_t* words = (const uint32_t*)unlock->data;
    const CodedString* nameText = nullptr;
    const CodedString* descriptionText = nullptr;
    switch (unlock->kind) {
    case GM_UNLOCK_BLURB_HERO: {
        const HeroClientData* hero = ConstHeroGetClientData(words[0]);
        nameText = TextEncodeId(hero->name);
        descriptionText = TextEncodeId(hero->text2);
        CreateDoll(frame, words[2], words[3]);
        break;
    }
    case GM_UNLOCK_BLURB_PVP_ITEM: {
        const AccountPvpUnlockMsg& item = *(const AccountPvpUnlockMsg*)unlock->data;
        nameText = item.name;
        descriptionText = item.value;
        // Without a description there is no decoded text to time, so the minimum is set now and
        // the blurb can be shown as soon as the queue activates it.
        if (!descriptionText || !descriptionText[0]) blurb->seconds = MIN_SHOWN_SECONDS;
        CreateItemImage(frame, item.firstWord);
        break;
    }
    case GM_UNLOCK_BLURB_MISSION: {
        const MissionClientData* mission = ConstMissionGetClientData(words[0]);
        nameText = TextEncodeId(mission->name);
        descriptionText = TextEncodeId(mission->desc);
        FrameCreate(frame, STYLE_PICTURE, CHILD_MISSION, UiMissionPictureProc, words[0], nullptr);
        break;
    }
    case GM_UNLOCK_BLURB_SKILL: {
        nameText = TextEncodeId(ConstSkillGetData(words[0])->name);
        descriptionText = GmSkGetDescriptionRange(words[0]);
        FrameId icon = FrameCreate(frame, 0, CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)words[0], nullptr);
        break;
    }
    default: FATAL("No valid case for switch variable 'unlock.type'");
    }
    FrameSetUserData(name, unlock->kind);
    CtlTextMlSetCodedText(FrameGetChild(frame, CHILD_HEADING), TextEncodeId(HEADING[unlock->kind]));
    // A null or empty name leaves the text blank and the stored copy empty, which also makes Show
    // skip the chat line.
    if (nameText && nameText[0]) {
        CtlTextMlSetCodedText(name, nameText);
        TextAppendCodedTo(&blurb->name, nameText);
    }
    if (descriptionText && descriptionText[0]) CtlTextMlSetCodedText(description, descriptionText);
}

void Show(FrameId frame, const Blurb* blurb) {
    // The fade is added on top, so it does not eat into the reading time.
    UiFrameQueueTimedShow(frame, blurb->seconds + UI_FRAME_QUEUE_FADE_SECONDS);
    if (blurb->name.Count()) {
        const CodedString* name = blurb->name.Ptr();
        CommCliShowCodedText(CHAT_CHANNEL, TextEncode(CHAT_LINE[Kind(frame)], 10, name, 0));
    }
    FrameActivate(frame);
}

void Decoded(FrameId frame, Blurb* blurb, FrameId description) {
    // A time that is already set means the blurb was timed before; returning keeps a repeated
    // decode from showing it, and writing to the chat, a second time.
    if (blurb->seconds != 0) return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(description, &decoded);
    // A read time of 3.5 seconds is raised to 6, while 11 stays 11. The result can therefore never
    // be 0, the value that means not yet known.
    blurb->seconds = std::max(GmApiTextReadTime(decoded.Ptr()), MIN_SHOWN_SECONDS);
    // If the queue activated the blurb earlier, that activation did nothing for want of a time, so
    // it is made up for here. Otherwise the coming activation shows it.
    if (UiFrameQueueIsActive(frame)) Show(frame, blurb);
}

// The icon child and its size.
FrameId Icon(FrameId frame, Vec2* size) {
    const uint32_t kind = Kind(frame);
    FrameId icon = FrameGetChild(frame, ICON_CHILD[kind]);
    ASSERT_TEXT(icon, "iconFrame");
    *size = {kind == GM_UNLOCK_BLURB_PVP_ITEM ? ITEM_WIDTH : ICON_SIZE, ICON_SIZE};
    return icon;
}

// Each stacked child takes its space off the margins and the next is placed in what remains, so
// the order of calls is the order on screen. The icon and its gap take 72 units of width, or 60
// for an item, and the texts share the rest.
void Layout(FrameId frame, const FrameMsgLayout& layout) {
    MathRect margins = {0, 0, layout.width, layout.height};
    Vec2 size;
    FrameId icon = Icon(frame, &size);
    FrameMarginsParams exact = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, size.x,
                                size.y};
    FrameSetMargins(icon, BOTTOM | LEFT | STACK_H, &margins, &exact);
    FrameMarginsInset(ICON_GAP, LEFT, &margins);
    FrameSetMargins(FrameGetChild(frame, CHILD_HEADING), BOTTOM | FILL_H | STACK_V, &margins, nullptr);
    FrameMarginsInset(HEADING_GAP, BOTTOM, &margins);
    FrameSetMargins(FrameGetChild(frame, CHILD_NAME), BOTTOM | FILL_H | STACK_V, &margins, nullptr);
    // Leaves one line of text blank between name and description; Measure adds the same height, so
    // change both together.
    FrameMarginsInset(FrameGetTextHeight(frame), BOTTOM, &margins);
    FrameSetMargins(FrameGetChild(frame, CHILD_DESCRIPTION), FILL_H | FILL_V, &margins, nullptr);
}

// The preferred size of a child within a width.
Vec2 Preferred(FrameId child, float width) {
    MathRect margins = {0, 0, width, MEASURE_HEIGHT};
    Vec2 occupied = {};
    FrameMarginsOccupy(child, BOTTOM | LEFT, &margins, &occupied, nullptr);
    return occupied;
}

void Measure(FrameId frame, const FrameMsgMeasure& measure) {
    const Vec2 heading = Preferred(FrameGetChild(frame, CHILD_HEADING), measure.width);
    const Vec2 name = Preferred(FrameGetChild(frame, CHILD_NAME), measure.width);
    float width = std::max(heading.x, name.x);
    float height = heading.y + name.y + 2 * HEADING_GAP;
    // A short heading and name must not squeeze the description into a narrow column, so it gets
    // at least 200 units to wrap in. If heading and name need 120 and the description then takes
    // 190, the text is 190 wide and the blurb 190 + 64 + 8 = 262.
    const Vec2 description = Preferred(FrameGetChild(frame, CHILD_DESCRIPTION), std::max(width, DESCRIPTION_MIN_WIDTH));
    width = std::max(width, description.x);
    height += FrameGetTextHeight(frame) + description.y;
    Vec2 icon;
    Icon(frame, &icon);
    measure.size[0] = width + icon.x + ICON_GAP;
    // With little text, the icon's height of 64 is the lower limit.
    measure.size[1] = std::max(height, icon.y);
}

} // namespace

unsigned GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= FRAME_STYLE_TOPLEVEL;
        *create.baseFlags = UI_CTL_TIP_CLOSE;
        *create.baseProc = UiCtlTipProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        Create(hdr, *(const GmUnlockBlurbCreate* const*)data);
        break;
    case FRAME_MSG_DESTROY:
        // Later messages that need the record would fail the assert in Get, as the pointer is
        // cleared too.
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Only the description sets the time; the heading and the name send their notifications
        // without effect.
        if (notify.childCode == CHILD_DESCRIPTION && notify.notifyId == CTL_TEXTML_NOTIFY_DECODED)
            Decoded(frame, Get(hdr), notify.childId);
        break;
    }
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
        // While the time is still 0 nothing is shown, and Decoded does it once the text is ready.
        if (const Blurb* blurb = Get(hdr); blurb->seconds != 0) Show(frame, blurb);
        return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE: return UiFrameQueueTimedRemove(frame, result);
    case FRAME_MSG_TIMER: UiFrameQueueTimedEnd(frame, ((const FrameMsgTimer*)data)->code); break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button == FRAME_MOUSE_LEFT) {
            FrameDestroy(frame);
            // Returns at once, because the frame has just been destroyed and must not be passed on
            // to the default handling.
            return 0;
        }
        break;
    case FRAME_MSG_UPDATE:
        // Only hero blurbs have this child.
        if (FrameId doll = FrameGetChild(frame, CHILD_DOLL)) {
            float opacity = FrameGetOpacity(frame);
            FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
        }
        break;
    case FRAME_MSG_LAYOUT: Layout(frame, *(const FrameMsgLayout*)data); break;
    // Measure gives the full answer, so the base class is not asked for a size of its own.
    case FRAME_MSG_MEASURE: Measure(frame, *(const FrameMsgMeasure*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
