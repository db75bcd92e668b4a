/*
 * Runs the dialog that confirms travel to a map picked on the world map, or offers ports of other
 * worlds when that map is itself a port. The create message allocates the state, builds the
 * children and settles a destination; after that the state holds the choice and Refresh copies it
 * into the children. Picks in the district control and the port list flow back through child
 * notifications, and a message hands the choice out on request. New guild map data repeats the
 * refresh. A second frame procedure dresses the holder's tabard.
 */
#include "Ui/Game/Map/GmMapInfo.h"

#include <span>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiCtlDistrict.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Ui.h"
#include "Ui/UiMissionPicture.h"
#include "Ui/UiTabard.h"

namespace {

constexpr unsigned CLASS_FLAGS = UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_NO_PADDING;
constexpr uint32_t MISSION_FLAG_PORT = 0x10000, MISSION_FLAG_REPLACED = 0x8000000;
constexpr unsigned TYPE_GUILD_HALL = 4;
constexpr uint32_t LANGUAGE_NONE = 18;
constexpr int32_t TERRITORY_NONE = 7;
constexpr unsigned GAMEPAD_FLAGS = 64;
constexpr unsigned STYLE_CANCEL = 0x442000, STYLE_TRAVEL = 0x444000, STYLE_DISTRICT = 4096, STYLE_THUMB = 4096,
                   STYLE_DESC = 0x20000, STYLE_TITLE = 0xA4000, STYLE_GAP = 0x4000, STYLE_PORTS = 0x18000,
                   STYLE_PORTS_TEXT = 0x80000, STYLE_PORT_ITEM = 0x4000;
constexpr unsigned TEXT_STYLE_TITLE = 8;
constexpr TextStringId TEXT_CANCEL = 24, TEXT_TRAVEL = 687, TEXT_PORTS = 697, TEXT_HELD = 692, TEXT_GUILD = 510,
                       TEXT_BREAK = 2, TEXT_FACTION = 694, TEXT_UNHELD = 693, TEXT_PARAGRAPH = 7,
                       TEXT_OTHER_FACTION = 3;
constexpr unsigned PARAM_NUMBER = 1, PARAM_LITERAL_1 = 7, PARAM_LITERAL_2 = 8, PARAM_CODED = 10;
constexpr uint32_t FILE_TABARD_BORDER = 175175;
constexpr unsigned ITEM_NOTIFY_DOUBLE_CLICK = 9;

// One per dialog frame, owned through the frame's param slot from the create message to the
// destroy message. SetDestination sets the four destination fields together, so they always belong
// to the same map; the anchor is set once in Create.
struct CMapInfoDialog {
    FrameId frameId = 0;
    uint32_t language = LANGUAGE_NONE;
    uint32_t district = (uint32_t)-1;
    MissionId mission = MISSIONS;
    int32_t territory = TERRITORY_NONE;
    float anchor[2] = {0, 0};
};

// Gives the list inside the view, not the view itself, and 0 in a dialog built without ports.
FrameId Ports(const CMapInfoDialog& d) {
    FrameId view = FrameGetChild(d.frameId, MAP_INFO_CHILD_PORTS);
    return view ? CtlViewGetContent(view) : 0;
}

// Switching the map discards an earlier district choice: territory and language go back to the
// preferred ones and the district to 0. The locals start at the none values, which stand if the
// lookup writes nothing.
void SetDestination(CMapInfoDialog& d, MissionId mission) {
    int territory = TERRITORY_NONE;
    unsigned language = LANGUAGE_NONE;
    UiGetPreferredTerritoryLanguage(mission, &territory, &language);
    d.territory = territory;
    d.language = language;
    d.mission = mission;
    d.district = 0;
}

// Puts the holder's lines before the map's own text. A map with special index 0 gets just its
// description; one with an index but no holder gets the unheld line first. Pass the result on at
// once rather than storing it.
const CodedString* Description(const MissionClientData& data, const GuildCliMapEntry* holder) {
    TArray<CodedString> text;
    if (data.specialIndex && holder) {
        // Arguments run in pairs of parameter code and value, and the closing 0 ends them, so it
        // must not be dropped.
        const CodedString* guild =
            TextEncode(TEXT_GUILD, PARAM_LITERAL_1, holder->name, PARAM_LITERAL_2, holder->tag, 0u);
        TextAppendTo(&text, TEXT_HELD, PARAM_CODED, guild, 0u);
        TextAppendIdTo(&text, TEXT_BREAK);
        TextStringId faction = holder->kind <= 1 ? ConstCharGetFactionName(holder->kind) : TEXT_OTHER_FACTION;
        TextAppendTo(&text, TEXT_FACTION, PARAM_CODED, TextEncodeId(faction), PARAM_NUMBER, holder->value2, 0u);
        TextAppendIdTo(&text, TEXT_PARAGRAPH);
    } else if (data.specialIndex) {
        TextAppendIdTo(&text, TEXT_UNHELD);
        TextAppendIdTo(&text, TEXT_PARAGRAPH);
    }
    TextAppendIdTo(&text, data.desc);
    return TextConcatCoded(u"", text.Ptr()); // a scratch copy that outlives the buffer
}

// Pushes the state into the children without changing it, so it can be repeated whenever the
// destination or the guild data changes. The children must exist by then, apart from the district
// control, which a guild hall lacks.
void Refresh(CMapInfoDialog& d) {
    const MissionClientData& data = *ConstMissionGetClientData(d.mission);
    const GuildCliMapEntry* holder = data.specialIndex ? GuildCliFindMapEntry(d.mission) : nullptr;
    if (FrameId district = FrameGetChild(d.frameId, MAP_INFO_CHILD_DISTRICT)) {
        MissionId target = d.mission;
        // The district control gets the successor's id, while the picture, title and description
        // show the chosen map and d.mission stays unchanged.
        if (data.flags & MISSION_FLAG_REPLACED) {
            ASSERT_TEXT(data.linkedMission != MISSIONS, "MISSIONS != testMissionData.successor");
            target = data.linkedMission;
        }
        UiCtlDistrictInfo info = {(int32_t)target, d.territory, (int32_t)d.language, (int32_t)d.district};
        FrameSendMsg(district, UI_CTL_DISTRICT_MSG_SET, &info, nullptr);
    }
    FrameSendMsg(FrameGetChild(d.frameId, MAP_INFO_CHILD_THUMB), UI_MISSION_PICTURE_MSG_SHOW,
                 (void*)(uintptr_t)d.mission, nullptr);
    CtlTextSetCodedText(FrameGetChild(d.frameId, MAP_INFO_CHILD_TITLE), TextEncodeId(data.name));
    CtlTextMlSetCodedText(CtlViewGetContent(FrameGetChild(d.frameId, MAP_INFO_CHILD_DESC)), Description(data, holder));
    FrameId tabard = FrameGetChild(d.frameId, MAP_INFO_CHILD_TABARD);
    if (holder) {
        UiTabardShow show = {0, &holder->cape};
        FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, &show, nullptr);
    }
    // The destination can move from a held map to an unheld one, so the tabard has to be hidden
    // again as well as shown.
    FrameShow(tabard, holder != nullptr);
}

// Order matters: the frame id comes first because Ports looks children up through it, and the
// destination is set after the port list is filled but before Refresh, which reads that mission's
// data.
void Create(CMapInfoDialog& d, FrameId frameId, const GmMapInfoCreate* create) {
    ASSERT_TEXT(create, "msg.createParam");
    d.frameId = frameId;
    const MissionId clicked = create->mission;
    const MissionClientData& data = *ConstMissionGetClientData(clicked);
    const bool port = (data.flags & MISSION_FLAG_PORT) != 0, hall = data.type == TYPE_GUILD_HALL;
    ASSERT_TEXT(!(port && hall), "!(guildHall && usingPortList)");

    // Over the thumbnail only its frame: a background there would hide the picture.
    FrameId border = FrameCreate(frameId, 0, MAP_INFO_CHILD_BORDER, FrameDefProc, 0, u"BorderThumb");
    FrameAddClass(border, UiCtlBorderProc, UI_CTL_BORDER_FRAME);
    FrameSetLayer(border, 2);
    FrameCreate(frameId, STYLE_CANCEL, MAP_INFO_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL),
                u"BtnCancel");
    FrameId travel = FrameCreate(frameId, STYLE_TRAVEL, MAP_INFO_CHILD_TRAVEL, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_TRAVEL), u"BtnTravel");
    if (!hall) FrameCreate(frameId, STYLE_DISTRICT, MAP_INFO_CHILD_DISTRICT, UiCtlDistrictProc, 0, u"District");
    FrameSetLayer(FrameCreate(frameId, STYLE_THUMB, MAP_INFO_CHILD_THUMB, UiMissionPictureProc, MISSIONS, u"ImgThumb"),
                  0);
    FrameSetLayer(FrameCreate(frameId, 0, MAP_INFO_CHILD_TABARD, GmMapInfoBorderProc, 0, u"TabardAlliance"), 1);
    const CtlViewFrame desc = {0, CtlTextMlProc, 0};
    FrameCreate(frameId, STYLE_DESC, MAP_INFO_CHILD_DESC, UiCtlViewProc, (uintptr_t)&desc, u"TxtDesc");
    FrameId title = FrameCreate(frameId, STYLE_TITLE, MAP_INFO_CHILD_TITLE, CtlTextProc, 0, u"TxtTitle");
    FrameSetTextStyle(title, TEXT_STYLE_TITLE);
    // The skin's title bar names what the dialog does; the destination's name heads its body.
    FrameSetTitle(frameId, TextEncodeId(TEXT_TRAVEL));

    // Outside port mode the clicked map is the destination. A clicked port is merely the place of
    // departure, so the list's selection replaces it; without a selection it stays, with travel
    // disabled.
    MissionId destination = clicked;
    if (port) {
        FrameCreate(frameId, STYLE_GAP, MAP_INFO_CHILD_GAP_PORTS, UiCtlSeparatorProc, 0, u"GapPorts");
        const CtlViewFrame list = {STYLE_PORTS, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(frameId, 0, MAP_INFO_CHILD_PORTS, UiCtlViewProc, (uintptr_t)&list, u"ListPorts");
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId text = FrameCreate(frameId, STYLE_PORTS_TEXT, MAP_INFO_CHILD_PORTS_TEXT, CtlTextProc,
                                   (uintptr_t)TextEncodeId(TEXT_PORTS), u"TxtPorts");
        FrameSetTextStyle(text, TEXT_STYLE_TITLE);
        TArray<MissionId> ports;
        GmMapPortList(data.world, &ports);
        FrameId items = Ports(d);
        for (MissionId p : std::span(ports.Ptr(), ports.Count())) {
            const MissionClientData& portData = *ConstMissionGetClientData(p);
            // GmMapPortList can name ports of the clicked map's own world, which need no sailing
            // to another. The item's code is the mission id, so a selection serves directly as the
            // destination.
            if (portData.world == data.world) continue;
            CtlFrameListAddItem(items, STYLE_PORT_ITEM, p, UiCtlTextSelectableProc,
                                (uintptr_t)TextEncodeId(portData.name));
        }
        unsigned selected;
        if (CtlFrameListGetSelection(items, &selected)) {
            destination = selected;
        } else {
            // No port of another world: nothing to sail from, so only the text stays.
            FrameEnable(travel, 0);
            FrameShow(view, 0);
        }
    }
    // The form has to match the children just created: a guild hall has no district control, and a
    // port adds the list, its text and a gap.
    FrameSetForm(frameId, hall ? u"GmMapInfo-GuildHall" : port ? u"GmMapInfo-UsingPortList" : u"GmMapInfo");
    d.anchor[0] = create->anchorX;
    d.anchor[1] = create->anchorY;
    SetDestination(d, destination);
    Refresh(d);
    FrameRegisterMsg(frameId, UI_MSG_GUILD_MAP_DATA);
    FrameGamepadSetFlags(frameId, GAMEPAD_FLAGS, 0);
}

void ChildNotify(CMapInfoDialog& d, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case MAP_INFO_CHILD_CANCEL:
        // Destroying the frame leads to the message that deletes d, so nothing may use d after
        // this call.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameDestroy(d.frameId);
        break;
    case MAP_INFO_CHILD_TRAVEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(d.frameId, MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
        break;
    case MAP_INFO_CHILD_DISTRICT:
        if (notify.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN && notify.data) {
            const UiCtlDistrictInfo& info = *(const UiCtlDistrictInfo*)notify.data;
            // The info's map id is not copied, since the control may have been given a successor's
            // id while d.mission keeps the chosen map.
            d.territory = info.territory;
            d.language = (uint32_t)info.language;
            d.district = (uint32_t)info.instance;
        }
        break;
    case MAP_INFO_CHILD_PORTS:
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            SetDestination(d, (MissionId)(uintptr_t)notify.data);
            Refresh(d);
        } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.data) {
            // The item's own notification comes wrapped in the list's. A double click counts when
            // the low bit of its data is set; it then acts like the Travel button, for the current
            // destination rather than an id taken from the item.
            const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
            if (item.notifyId == ITEM_NOTIFY_DOUBLE_CLICK && ((uintptr_t)item.data & 1))
                FrameNotify(d.frameId, MAP_INFO_NOTIFY_TRAVEL, nullptr, nullptr);
        }
        break;
    }
}

} // namespace

// The state is null until the create message has stored it, hence the checks on d. Cases that
// break go on to FrameDefProc, while those that return end the handling here.
unsigned GmMapInfoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CMapInfoDialog* d = hdr->param ? (CMapInfoDialog*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlDlgProc;
        *create.baseFlags |= CLASS_FLAGS;
        break;
    }
    case FRAME_MSG_CREATE:
        d = new CMapInfoDialog;
        *hdr->param = d;
        Create(*d, hdr->frameId, *(const GmMapInfoCreate* const*)data);
        break;
    case FRAME_MSG_DESTROY:
        delete d;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& layers = *(const FrameMsgBuildLayers*)data;
        if (d && (layers.invalid & 1)) GmMapBuildCallout(d->frameId, d->anchor, layers);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY:
        if (d) ChildNotify(*d, *(const FrameMsgNotify*)data);
        break;
    case FRAME_MSG_MEASURE: {
        // The world map sizes the dialog by its preference, and only its form knows the room its children take.
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const Vec2 size = FrameGetFormSize(hdr->frameId);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case MAP_INFO_MSG_GET_DESTINATION: {
        ASSERT_TEXT(result, "travelDestination");
        ASSERT_TEXT(d, "ptr");
        // The caller's buffer needs room for four 32-bit values in this order. The mission is the
        // chosen id, not a successor's.
        uint32_t* out = (uint32_t*)result;
        out[0] = d->language;
        out[1] = d->district;
        out[2] = d->mission;
        out[3] = (uint32_t)d->territory;
        return 1;
    }
    case UI_MSG_GUILD_MAP_DATA:
        // The holder may have changed. SetDestination is not called, so the player's port and
        // district choices survive.
        if (d) Refresh(*d);
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

// Keeps no state of its own: UI_TABARD_MSG_SHOW from Refresh has no case here and passes on
// through FrameDefProc, with UiTabardViewProc as the base procedure.
unsigned GmMapInfoBorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiTabardViewProc; break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& layers = *(const FrameMsgBuildLayers*)data;
        if (layers.invalid & 1) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_TABARD_BORDER, path);
            FrameAddArtBorder(hdr->frameId, &layers.frame, path, {32, 32}, 7, 0, 0, nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        // A frame of 100 by 100 keeps 84 by 87 for its content: 100 - 8 - 8 across and 100 - 8 - 5
        // down.
        padding[0] = 8; // left, bottom, right, top
        padding[1] = 8;
        padding[2] = 8;
        padding[3] = 5;
        return 1;
    }
    }
    return FrameDefProc(hdr, data, result);
}
