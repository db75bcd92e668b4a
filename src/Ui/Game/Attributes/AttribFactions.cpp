// The factions page: the character's points with each faction against the faction's maximum. Faction 2 always
// shows and comes first; the others show in their own world, or once the character earned points with any of them.
// Also the place of a row among the shown rows, which the titles page shares.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Attributes/AttribLocal.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

// Lists the character's standing with each faction as rows that are made once and afterwards only
// shown, hidden or reordered. AttribFactionsProc adds the rows, UpdateRows settles which show and
// in what order, and AttribRowsUpdatePositions then tells each row whether it is the first or last
// shown, which decides its gap and its separator. A row's messages go first to
// AttribRowCommonProc, which calls back into CreateRow and Arrange through an AttribRowKind; what
// it leaves falls to the row's own procedure. Rows refresh themselves from broadcasts, while the
// page acts only on points that could reveal rows.
constexpr unsigned ALWAYS_SHOWN = 2; // the faction every character has
constexpr uint32_t HOME_WORLD = 2;   // where the other factions always show
constexpr unsigned VIEW_STYLE = 0x20080, CHILD_STYLE = 0x300, NAME_STYLE = 0x80300;
constexpr unsigned BAR_SKIN = 6;
constexpr uint32_t NAME_COLOR = 0xFFFFEAB8;
constexpr TextStringId TEXT_POINTS = 31262, TEXT_NONE = 3;
constexpr unsigned TIP_ANCHOR = 10, TIP_DELAY = 3;
constexpr float ICON_SIZE = 32, ICON_GAP = 4;
constexpr uint32_t ICON_TEXTURE_FLAGS = 0x20, ICON_TEX_OP = 7, ICON_TEX_FLAGS = 0x12, ICON_MATERIAL_FLAGS = 0x20003E0;

struct Faction {
    // currentStat feeds the bar; lifetimeStat feeds the tip and LifetimePoints.
    unsigned currentStat, lifetimeStat;
    TextStringId tip;
    unsigned maxChanged;
    uint32_t icon; // archive file
};
// Indexed by faction id, so the order is fixed: the same index is the list item code and the
// argument to the client calls.
const Faction kFactions[CHAR_FACTIONS] = {
    {1, 2, 695, UI_MSG_FACTION_POINTS_0, 191406},
    {3, 4, 696, UI_MSG_FACTION_POINTS_1, 191408},
    {11, 12, 27708, UI_MSG_FACTION_POINTS_2, 191412},
    {5, 6, 95124, UI_MSG_FACTION_POINTS_3, 369945},
};

// The slot holds a FactionRow but AttribRowCommonProc reads it as an AttribRow, so AttribRow has
// to stay the first base.
struct FactionRow : AttribRow {
    unsigned faction;
};

FactionRow& GetRow(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(FactionRow*)*hdr.param;
}

FrameId View(FrameId page) {
    return FrameGetChild(page, 0);
}

// Looks at points earned in all, not points held, so a faction whose balance is back at 0 keeps
// counting. Faction 2 is left out as it shows anyway.
bool LifetimePoints() {
    for (unsigned faction : {0u, 1u, 3u})
        if (CharCliGetStat(kFactions[faction].lifetimeStat)) return true;
    return false;
}

void UpdateRows(FrameId page) {
    FrameId view = View(page);
    bool shown = MissionCliGetWorld() == HOME_WORLD || LifetimePoints();
    // The three share one answer: lifetime points with faction 0 alone also reveal 1 and 3.
    for (unsigned faction : {0u, 1u, 3u})
        CtlFrameListShowItem(view, faction, shown);
    CtlFrameListMoveItem(view, ALWAYS_SHOWN, CTL_FRAME_LIST_FIRST, 0);
    // Positions depend on which rows show and on their order, so this comes last.
    AttribRowsUpdatePositions(view);
}

// The faction's points against its maximum; the tip tells what was earned in all.
class CFactionTip : public UiTipContent {
public:
    explicit CFactionTip(unsigned faction) : m_faction(faction) {}
    const CodedString* GetText() override {
        if (m_faction >= CHAR_FACTIONS) return TextEncodeId(TEXT_NONE);
        const Faction& faction = kFactions[m_faction];
        return TextEncode(faction.tip, 1, CharCliGetStat(faction.lifetimeStat), 0);
    }
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        return hdr->msgId == UI_MSG_CHAR_STAT_CHANGED && m_faction < CHAR_FACTIONS &&
               (uint32_t)(uintptr_t)data == kFactions[m_faction].lifetimeStat;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_MSG_CHAR_STAT_CHANGED); }

private:
    unsigned m_faction;
};

struct FactionTipParam {
    // The factory receives a pointer to base and casts it to the whole struct, so base must stay
    // the first member.
    UiTipFactoryParam base;
    unsigned faction;
};

UiTipContent* AttribFactionTipFactory(const UiTipFactoryParam* param) {
    return new CFactionTip(((const FactionTipParam*)param)->faction);
}

void Refresh(const FactionRow& row) {
    const Faction& faction = kFactions[row.faction];
    // CharCliGetFactionPoints supplies the maximum here; the points held come from the stat.
    uint32_t max = CharCliGetFactionPoints(row.faction), points = CharCliGetStat(faction.currentStat);
    FrameId bar = FrameGetChild(row.frameId, ATTRIB_FACTION_CHILD_BAR);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)max, nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)points, nullptr);
    // The text takes number and value pairs ended by 0: with 1500 of 5000 points, 1 is 1500 and 2
    // is 5000.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)TextEncode(TEXT_POINTS, 1, points, 2, max, 0), nullptr);
}

void SetIcon(FrameId image, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, ICON_TEXTURE_FLAGS);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &ICON_TEX_OP, &ICON_TEX_FLAGS, nullptr, nullptr, ICON_MATERIAL_FLAGS, 0);
    CtlImgSetImage(image, material, {ICON_SIZE, ICON_SIZE}, {1, 1}, {0, 0});
    HandleClose(material);
    HandleClose(texture);
}

void CreateRow(const FrameMsgHdr& hdr, uintptr_t faction) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(faction < CHAR_FACTIONS, "m_charFaction < CHAR_FACTIONS");
    // position starts at 0, and the AttribRowSetPosition call below passes 0 again to have the
    // first separator made.
    FactionRow* row = new (ALLOC(sizeof(FactionRow))) FactionRow{{hdr.frameId, 0}, (unsigned)faction};
    *hdr.param = row;
    FrameId name = FrameCreate(hdr.frameId, NAME_STYLE, ATTRIB_FACTION_CHILD_NAME, CtlTextProc,
                               (uintptr_t)TextEncodeId(ConstCharGetFactionName(row->faction)), nullptr);
    FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)&NAME_COLOR, nullptr);
    FrameId bar = FrameCreate(hdr.frameId, CHILD_STYLE, ATTRIB_FACTION_CHILD_BAR, UiCtlProgressProc, 0, nullptr);
    FrameSetMouseFlags(bar, 0, ~0u);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, (void*)(uintptr_t)BAR_SKIN, nullptr);
    FrameId icon = FrameCreate(hdr.frameId, 0, ATTRIB_FACTION_CHILD_ICON, CtlImgProc, 0, nullptr);
    SetIcon(icon, kFactions[row->faction].icon);
    const FactionTipParam tip = {{AttribFactionTipFactory}, row->faction};
    FrameSetTooltip(hdr.frameId, 0, UiTipFactoryProc, &tip, sizeof tip);
    FrameSetTooltipStyle(hdr.frameId, TIP_ANCHOR, TIP_DELAY, {0, 0});
    AttribRowSetPosition(hdr.frameId, ATTRIB_FACTION_CHILD_SEPARATOR, &row->position, 0);
    Refresh(*row);
    FrameRegisterMsg(hdr.frameId, UI_MSG_CHAR_STAT_CHANGED);
    for (const Faction& each : kFactions)
        FrameRegisterMsg(hdr.frameId, each.maxChanged);
}

// The icon at the top left, the name and the bar stacked beside it, at least as high as the icon.
Vec2 Arrange(const AttribRow& row, float width, float height, bool place) {
    FrameId frameId = row.frameId;
    MathRect rect = {0, 0, width, height};
    // y grows upwards, so the content hangs down from top; a row that is not the first shown
    // leaves a gap above.
    float top = (row.position & ATTRIB_ROW_FIRST) ? height : height - ATTRIB_ROW_GAP;
    FrameId icon = FrameGetChild(frameId, ATTRIB_FACTION_CHILD_ICON);
    FrameId name = FrameGetChild(frameId, ATTRIB_FACTION_CHILD_NAME);
    FrameId bar = FrameGetChild(frameId, ATTRIB_FACTION_CHILD_BAR);
    float x = ICON_SIZE + ICON_GAP;
    Vec2 nameSize = FrameGetPreferredSizeWithin(name, {width - x, 0});
    Vec2 barSize = FrameGetPreferredSizeWithin(bar, {width - x, 0});
    // A name 12 high and a bar 15 high still give 32, the icon's height.
    float body = std::max(ICON_SIZE, nameSize.y + barSize.y);
    if (place) {
        FrameSetRect(icon, {0, top - ICON_SIZE}, {ICON_SIZE, ICON_SIZE});
        FrameSetRect(name, {x, top - nameSize.y}, {width - x, nameSize.y});
        FrameSetRect(bar, {x, top - nameSize.y - barSize.y}, {width - x, barSize.y});
    }
    // Works for both passes: measuring comes with height 0, so rect.y1 turns negative and height -
    // rect.y1 is the height needed. A body of 35 in the first row gives 0 - (-35) = 35, before the
    // separator is added.
    rect.y1 = top - body;
    Vec2 size = {x + std::max(nameSize.x, barSize.x), height - rect.y1};
    // A null size asks for the separator to be placed, a non-null one only for its height to be
    // added.
    AttribRowPlaceSeparator(frameId, ATTRIB_FACTION_CHILD_SEPARATOR, row.position, &rect, place ? nullptr : &size);
    return size;
}

} // namespace

void AttribRowsUpdatePositions(FrameId list) {
    FrameId first = 0, last = 0;
    CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &first, nullptr);
    CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_LAST, 0, &last, nullptr);
    FrameId item = 0;
    unsigned code = 0;
    // Walks the hidden items too, so a row that was first or last loses its flag when it is
    // hidden. A single shown row gets both flags.
    for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
         CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
        uint32_t position = 0;
        if (FrameIsShown(item))
            position = (item == first ? ATTRIB_ROW_FIRST : 0) | (item == last ? ATTRIB_ROW_LAST : 0);
        FrameSendMsg(item, ATTRIB_ROW_MSG_POSITION, (void*)(uintptr_t)position, nullptr);
    }
}

void AttribRowSetPosition(FrameId row, unsigned separatorCode, uint32_t* position, uint32_t next) {
    // Catches the first call for a new row: 0 to 0 is no change, yet the row still needs its
    // separator, as only the last shown row goes without.
    bool created = !*position && !next && !FrameGetChild(row, separatorCode);
    uint32_t changed = *position ^ next;
    if (!changed && !created) return;
    *position = next;
    // Only the last flag affects the separator; a change of the first flag alters just the gap and
    // goes straight to the new layout below.
    if ((changed & ATTRIB_ROW_LAST) || created) {
        FrameId separator = FrameGetChild(row, separatorCode);
        if (next & ATTRIB_ROW_LAST) {
            if (separator) FrameDestroy(separator);
        } else if (!separator) {
            separator = FrameCreate(row, CHILD_STYLE, separatorCode, UiCtlSeparatorProc, 0, nullptr);
            FrameSetOpacity(separator, 0.5f);
        }
    }
    FrameInvalidateRect(row);
    FrameUpdateRect(row);
}

void AttribRowPlaceSeparator(FrameId row, unsigned separatorCode, uint32_t position, MathRect* rect, Vec2* size) {
    FrameId separator = FrameGetChild(row, separatorCode);
    if ((position & ATTRIB_ROW_LAST) || !separator) return;
    // The separator goes one gap below the content, whose lower edge the caller passes as the top
    // of rect.
    FrameMarginsInset(ATTRIB_ROW_GAP, TOP, rect);
    float height = FrameGetPreferredSizeWithin(separator, {rect->x1 - rect->x0, 0}).y;
    if (size) {
        size->y += ATTRIB_ROW_GAP + height;
        return;
    }
    FrameSetRect(separator, {rect->x0, rect->y1 - height}, {rect->x1 - rect->x0, height});
}

// Returns true when the message is finished and answer is set; on false answer is untouched and
// the row's own procedure carries on. Creation is handled before the slot is read, since
// kind.create fills it.
bool AttribRowCommonProc(const AttribRowKind& kind, const FrameMsgHdr* header, void* data, void* result,
                         unsigned* answer) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: *answer = FrameDefProc(header, data, result); return true;
    case FRAME_MSG_CREATE:
        kind.create(hdr, *(const uintptr_t*)data);
        *answer = FrameDefProc(header, data, result);
        return true;
    }
    ASSERT_TEXT(*hdr.param, "ptr");
    AttribRow& row = *(AttribRow*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // No destructor runs, so row types sharing this procedure must stay plain data.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        *answer = FrameDefProc(header, data, result);
        return true;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        kind.arrange(row, layout.width, layout.height, true);
        *answer = 0;
        return true;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = kind.arrange(row, measure.width, 0, false);
        measure.size[0] = measure.width > 0 ? measure.width : size.x;
        measure.size[1] = size.y;
        *answer = 0;
        return true;
    }
    case ATTRIB_ROW_MSG_POSITION:
        AttribRowSetPosition(hdr.frameId, kind.separatorCode, &row.position, (uint32_t)(uintptr_t)data);
        *answer = 0;
        return true;
    }
    return false;
}

unsigned AttribFactionsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view = FrameCreate(hdr.frameId, VIEW_STYLE, 0, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        // The faction serves as item code and as create parameter, so UpdateRows can address rows
        // by faction. Rows that will start hidden are added too.
        for (unsigned faction = 0; faction < CHAR_FACTIONS; ++faction)
            CtlFrameListAddItem(view, 0, faction, AttribFactionRowProc, faction);
        UpdateRows(hdr.frameId);
        FrameRegisterMsg(hdr.frameId, UI_MSG_CHAR_STAT_CHANGED);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(View(hdr.frameId), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case UI_MSG_CHAR_STAT_CHANGED: {
        uint32_t stat = (uint32_t)(uintptr_t)data;
        // These are the lifetime stats of factions 0, 1 and 3 in kFactions; 12 is absent because
        // faction 2 shows regardless. A change in the table has to be repeated here.
        if (stat == 2 || stat == 4 || stat == 6) UpdateRows(hdr.frameId);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned AttribFactionRowProc(const FrameMsgHdr* header, void* data, void* result) {
    static const AttribRowKind kind = {CreateRow, Arrange, ATTRIB_FACTION_CHILD_SEPARATOR};
    unsigned answer = 0;
    // This must run before GetRow, which asserts on the empty slot that creation and the class
    // messages may meet.
    if (AttribRowCommonProc(kind, header, data, result, &answer)) return answer;
    const FrameMsgHdr& hdr = *header;
    FactionRow& row = GetRow(hdr);
    switch (hdr.msgId) {
    case UI_MSG_CHAR_STAT_CHANGED:
        if ((uint32_t)(uintptr_t)data == kFactions[row.faction].currentStat) Refresh(row);
        break;
    default:
        if (hdr.msgId == kFactions[row.faction].maxChanged) Refresh(row);
        break;
    }
    return FrameDefProc(header, data, result);
}
