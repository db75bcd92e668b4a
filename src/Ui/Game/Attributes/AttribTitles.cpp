// The titles page: the character's title tracks with their current tier and the progress toward the next, sorted so
// that completed and advanced titles come first, each with the check box that shows the title with the name.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Attributes/AttribLocal.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

// Fills a sorted list with one row per title and keeps it in step with the title records that
// CharCli holds. AttribTitlesProc owns the view and adds rows through AddRow, giving each the
// title id as its child code, which is how AttribTitleCompare finds the record behind a frame. A
// row keeps no copy of its record: Refresh, the tooltip and the comparison read it again through
// Record. When a record changes, its row refreshes itself and notifies upward, and the page then
// re-sorts that one item and updates the row positions.
constexpr unsigned VIEW_STYLE = 0x20080, CHECK_STYLE = 0x30300, BAR_STYLE = 0x300, TEXT_STYLE = 0x80300;
constexpr unsigned BAR_SKIN = 6;
constexpr unsigned TIP_ANCHOR = 10, TIP_DELAY = 3;
constexpr TextStringId TEXT_VALUE_OF = 32924, TEXT_UNRANKED = 30909, TEXT_LAST_TIER = 27531, TEXT_LINE = 7,
                       TEXT_NOT_DISPLAYABLE = 32619, TEXT_NONE = 100298;
// Bits of the flags word. TENTHS makes the value a share of 1000, so 250 is a quarter;
// SHOWN_AGAINST_NEXT prints the value beside a threshold, but Refresh honours it only while TENTHS
// is clear.
constexpr uint32_t TENTHS = 0x1, SHOWN_AGAINST_NEXT = 0x2, FLAGS_SHOWN = 0x3;
// Found in the next threshold word, not in a tier word, and has to be tested before that word is
// used as a number.
constexpr uint32_t LAST_TIER = 0xFFFFFFFF;
constexpr uint32_t TENTHS_FULL = 1000;
constexpr unsigned APPEARANCE_FORM = 6;

// The words of a title record.
enum : unsigned {
    TITLE_FLAGS = 0,
    TITLE_VALUE = 1,
    TITLE_TIER = 2,
    TITLE_THRESHOLD = 3,
    TITLE_NEXT_TIER = 4,
    TITLE_NEXT_THRESHOLD = 5,
    TITLE_DISPLAYABLE_TIER = 7,
};

struct TitleRow : AttribRow {
    uint32_t title;
};

TitleRow& GetRow(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(TitleRow*)*hdr.param;
}

FrameId View(FrameId page) {
    return FrameGetChild(page, 0);
}

// A record the server never sent reads as zeros, so that its row stays empty.
const uint32_t* Record(uint32_t title) {
    // Eight words cover the highest index used, 7. Read as a record they give an unranked title
    // without progress that is not at its last tier. Static, because callers keep the pointer
    // after the return.
    static const uint32_t kNone[8] = {};
    const CharTitle* record = CharCliTitleGet(title);
    return record ? record->data : kNone;
}

bool AtLastTier(const uint32_t* r) {
    return r[TITLE_NEXT_THRESHOLD] == LAST_TIER;
}

// Between the current threshold and the next, 0 where the server's values leave no such span.
float Progress(const uint32_t* r) {
    // Tested before the last tier, so a completed title in tenths still reports its own share.
    if (r[TITLE_FLAGS] & TENTHS) return (float)std::min(r[TITLE_VALUE], TENTHS_FULL) / TENTHS_FULL;
    if (AtLastTier(r)) return 1;
    uint32_t current = r[TITLE_THRESHOLD], next = r[TITLE_NEXT_THRESHOLD];
    // Keeps the unsigned subtractions below from wrapping and the divisor from being zero. With
    // thresholds 100 and 300, a value of 150 gives 50 / 200 = 0.25.
    if (next <= current || r[TITLE_VALUE] < current) return 0;
    return (float)(r[TITLE_VALUE] - current) / (float)(next - current);
}

// The lower number sorts earlier. A zero threshold means unranked, whatever the TENTHS flag says.
unsigned Kind(const uint32_t* r) {
    if (!r[TITLE_THRESHOLD]) return 2;
    return r[TITLE_FLAGS] & TENTHS ? 1 : 0;
}

// Nonzero when row a belongs after row b: completed titles first, then ranked whole, ranked tenths and unranked,
// then the higher threshold, then the greater progress. Equal rows keep their order, so a row placed among equals
// goes after them.
int AttribTitleCompare(FrameId a, FrameId b) {
    const uint32_t* ra = Record(FrameGetChildCode(a));
    const uint32_t* rb = Record(FrameGetChildCode(b));
    // The two differ here, so b at its last tier means that a is not, and a goes after it.
    if (AtLastTier(ra) != AtLastTier(rb)) return AtLastTier(rb);
    if (Kind(ra) != Kind(rb)) return Kind(ra) > Kind(rb);
    if (ra[TITLE_THRESHOLD] != rb[TITLE_THRESHOLD]) return ra[TITLE_THRESHOLD] < rb[TITLE_THRESHOLD];
    return Progress(ra) < Progress(rb);
}

// Tier ids come from the records, so an id without a track, or a track whose text fails
// validation, yields the TEXT_NONE text. The undecorated name is the track's own text and does not
// depend on the character.
const CodedString* TierName(uint32_t tier, bool decorated) {
    const CharTitleTrack* track = CharCliTitleTrackGet(tier);
    if (!track || !track->text || !TextValidateCoded(track->text)) return TextEncodeId(TEXT_NONE);
    // Without a controlled character (the server may take it) the plain form is shown.
    AgentId controlled = CharCliAgentGetControlled();
    unsigned form = controlled ? CharCliAppearanceDecode(APPEARANCE_FORM, CharCliAgentGetAppearance(controlled)) : 0;
    return decorated ? CharCliTitleTrackGetText(tier, form != 0, true) : track->text;
}

// A server text that is not coded text is shown as none.
const CodedString* ServerText(const char16_t* text) {
    return text && TextValidateCoded(text) ? text : TextEncodeId(TEXT_NONE);
}

// Ids at or past CHAR_TITLES have no constant data and are named by TEXT_NONE.
const CodedString* ConstName(uint32_t title) {
    return TextEncodeId(title < CHAR_TITLES ? ConstTitleGetClientData(title)->name : TEXT_NONE);
}

// The next tier to reach, or the tier reached at the last.
class CTitleTip : public UiTipContent {
public:
    explicit CTitleTip(uint32_t title) : m_title(title) {}
    const CodedString* GetText() override {
        const uint32_t* r = Record(m_title);
        if (AtLastTier(r))
            return TextEncode(TEXT_LAST_TIER, 10, TierName(r[TITLE_TIER], false), 11, ConstName(m_title), 0);
        const CharTitle* record = CharCliTitleGet(m_title);
        // The record can be absent although r is not, since Record substitutes zeros.
        const CodedString* format = ServerText(record ? record->text2 : nullptr);
        const CodedString* text = TextEncodeWithParams(format, 10, TierName(r[TITLE_NEXT_TIER], false), 11,
                                                       CharCliFormatTenths(r[TITLE_FLAGS], r[TITLE_NEXT_THRESHOLD]), 0);
        // The same tier comparison by which Refresh hides the check box, limited to ranked titles.
        // At tier 3 with a displayable tier of 5, the tip adds a line naming tier 5.
        if (r[TITLE_THRESHOLD] && r[TITLE_TIER] < r[TITLE_DISPLAYABLE_TIER]) {
            text = TextConcatId(text, TEXT_LINE);
            text = TextConcat(text, TEXT_NOT_DISPLAYABLE, 10, TierName(r[TITLE_DISPLAYABLE_TIER], false), 0);
        }
        return text;
    }
    unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        return hdr->msgId == UI_MSG_TITLE_CHANGED && (uint32_t)(uintptr_t)data == m_title;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override { msgIds->Add(UI_MSG_TITLE_CHANGED); }

private:
    uint32_t m_title;
};

struct TitleTipParam {
    UiTipFactoryParam base;
    uint32_t title;
};

// The cast back holds only for a param that is the base member of a TitleTipParam, as CreateRow
// sets it up.
UiTipContent* AttribTitleTipFactory(const UiTipFactoryParam* param) {
    return new CTitleTip(((const TitleTipParam*)param)->title);
}

void Refresh(const TitleRow& row) {
    const uint32_t* r = Record(row.title);
    FrameId check = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_CHECK);
    uint32_t shown = CharCliPlayerGetTitleValue(MissionCliGetPlayerId());
    // What the player displays is compared as a tier id, not as a title id.
    CtlSendValue85(check, shown == r[TITLE_TIER]);
    bool displayable = r[TITLE_TIER] >= r[TITLE_DISPLAYABLE_TIER];
    FrameEnable(check, displayable);
    FrameShow(check, displayable);

    uint32_t value = r[TITLE_VALUE], current = r[TITLE_THRESHOLD], next = r[TITLE_NEXT_THRESHOLD];
    // These defaults draw an empty bar and keep max above zero where the thresholds leave no span.
    uint32_t max = 1, progress = 0;
    if (r[TITLE_FLAGS] & TENTHS) {
        max = TENTHS_FULL;
        progress = std::min(value, TENTHS_FULL);
    } else if (AtLastTier(r)) {
        progress = 1;
    } else if (next > current) {
        max = next - current;
        // The same span as in Progress, but in whole steps and capped. Thresholds 100 and 300 give
        // a max of 200; a value of 150 then gives 50, 350 gives 200 and 80 gives 0.
        progress = value >= current ? std::min(value - current, max) : 0;
    }
    FrameId bar = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_BAR);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)max, nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)progress, nullptr);
    // At the last tier next holds the LAST_TIER marker, so the current threshold is printed as the
    // second number.
    const CodedString* valueText = (r[TITLE_FLAGS] & FLAGS_SHOWN) == SHOWN_AGAINST_NEXT
                                       ? TextEncode(TEXT_VALUE_OF, 1, value, 2, AtLastTier(r) ? current : next, 0)
                                       : CharCliFormatTenths(r[TITLE_FLAGS], value);
    const CharTitle* record = CharCliTitleGet(row.title);
    const CodedString* caption = TextEncodeWithParams(ServerText(record ? record->text1 : nullptr), 10, valueText, 0);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)caption, nullptr);

    FrameId text = FrameGetChild(row.frameId, ATTRIB_TITLE_CHILD_NAME);
    const CharTitleTrack* tier = CharCliTitleTrackGet(r[TITLE_TIER]);
    // Only a track with a nonzero max supplies the name; otherwise the title's constant name goes
    // into the unranked text.
    if (tier && tier->max)
        CtlTextSetCodedText(text, TierName(r[TITLE_TIER], true));
    else
        CtlTextSetCodedText(text, TextEncode(TEXT_UNRANKED, 10, ConstName(row.title), 0));
}

void AddRow(FrameId page, uint32_t title) {
    // The title is passed twice: as the child code that sorting and lookup use, and as the
    // creation parameter that reaches CreateRow.
    CtlFrameListAddItem(View(page), 0, title, AttribTitleRowProc, title);
}

void CreateRow(const FrameMsgHdr& hdr, uintptr_t title) {
    ASSERT(!*hdr.param);
    TitleRow* row = new (ALLOC(sizeof(TitleRow))) TitleRow{{hdr.frameId, 0}, (uint32_t)title};
    *hdr.param = row;
    FrameCreate(hdr.frameId, CHECK_STYLE, ATTRIB_TITLE_CHILD_CHECK, UiCtlBtnProc, 0, nullptr);
    FrameId bar = FrameCreate(hdr.frameId, BAR_STYLE, ATTRIB_TITLE_CHILD_BAR, UiCtlProgressProc, 0, nullptr);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, (void*)(uintptr_t)BAR_SKIN, nullptr);
    FrameCreate(hdr.frameId, TEXT_STYLE, ATTRIB_TITLE_CHILD_NAME, CtlTextProc, 0, nullptr);
    const TitleTipParam tip = {{AttribTitleTipFactory}, row->title};
    FrameSetTooltip(hdr.frameId, 0, UiTipFactoryProc, &tip, sizeof tip);
    FrameSetTooltipStyle(hdr.frameId, TIP_ANCHOR, TIP_DELAY, {32, 0});
    AttribRowSetPosition(hdr.frameId, ATTRIB_TITLE_CHILD_SEPARATOR, &row->position, 0);
    // Has to follow the creation of the children, which Refresh looks up by their codes.
    Refresh(*row);
    // Every row listens to this one, so that the box of the title displayed before is cleared
    // along with the new one being checked.
    FrameRegisterMsg(hdr.frameId, UI_MSG_TITLE_VALUE);
    FrameRegisterMsg(hdr.frameId, UI_MSG_TITLE_CHANGED);
}

// The check box at the top left, the name and the bar stacked beside it.
Vec2 Arrange(const AttribRow& row, float width, float height, bool place) {
    FrameId frameId = row.frameId;
    // Heights count up from the bottom edge, so the content hangs from top. The first row has no
    // gap above it.
    float top = (row.position & ATTRIB_ROW_FIRST) ? height : height - ATTRIB_ROW_GAP;
    FrameId check = FrameGetChild(frameId, ATTRIB_TITLE_CHILD_CHECK);
    FrameId text = FrameGetChild(frameId, ATTRIB_TITLE_CHILD_NAME);
    FrameId bar = FrameGetChild(frameId, ATTRIB_TITLE_CHILD_BAR);
    Vec2 checkSize = FrameGetPreferredSize(check);
    float x = checkSize.x;
    Vec2 textSize = FrameGetPreferredSizeWithin(text, {width - x, 0});
    Vec2 barSize = FrameGetPreferredSizeWithin(bar, {width - x, 0});
    // The check box stands beside the name and bar, so the taller side counts: 20 against 14 + 16
    // gives 30.
    float body = std::max(checkSize.y, textSize.y + barSize.y);
    if (place) {
        FrameSetRect(check, {0, top - checkSize.y}, checkSize);
        FrameSetRect(text, {x, top - textSize.y}, {std::min(textSize.x, width - x), textSize.y});
        FrameSetRect(bar, {x, top - textSize.y - barSize.y}, {width - x, barSize.y});
    }
    MathRect rect = {0, 0, width, top - body};
    // The given height cancels out, so measuring works with any height: at 100, with a gap of 4
    // and a body of 30, y1 is 66 and the row needs 34. The separator call gets the size only when
    // measuring.
    Vec2 size = {x + std::max(textSize.x, barSize.x), height - rect.y1};
    AttribRowPlaceSeparator(frameId, ATTRIB_TITLE_CHILD_SEPARATOR, row.position, &rect, place ? nullptr : &size);
    return size;
}

void OnChildNotify(const TitleRow& row, const FrameMsgNotify& notify) {
    if (notify.childCode != ATTRIB_TITLE_CHILD_CHECK || notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
    // Checking names the title in its command, while clearing sends no argument.
    if (CtlBtnGetChecked(notify.childId))
        CharCliSendCommand88(row.title);
    else
        CharCliSendCommand89();
}

} // namespace

unsigned AttribTitlesProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameId view = FrameCreate(hdr.frameId, VIEW_STYLE, 0, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        // Installed before the rows are added, so that the order applies from the first one.
        CtlFrameListSetSortHandler(view, AttribTitleCompare);
        unsigned iterator = 0;
        // A negative result ends the enumeration, hence the signed variable; iterator keeps the
        // place between calls.
        for (int title; (title = CharCliTitleEnum(&iterator)) >= 0;)
            AddRow(hdr.frameId, (uint32_t)title);
        AttribRowsUpdatePositions(view);
        FrameRegisterMsg(hdr.frameId, UI_MSG_TITLE_CHANGED);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(View(hdr.frameId), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A row's notification arrives wrapped: the outer one is from the list, child 0, and its
        // data is the row's own, whose childCode is the title id.
        if (notify.childCode != 0 || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) break;
        const FrameMsgNotify& inner = *(const FrameMsgNotify*)notify.data;
        if (inner.notifyId != ATTRIB_TITLE_NOTIFY_CHANGED) break;
        CtlFrameListSortItem(View(hdr.frameId), inner.childCode);
        // Re-sorting can change which row is first, and Arrange leaves out the gap by that.
        AttribRowsUpdatePositions(View(hdr.frameId));
        break;
    }
    case UI_MSG_TITLE_CHANGED: {
        uint32_t title = (uint32_t)(uintptr_t)data;
        // An existing row handles this message itself. Here only a title whose record arrives
        // while the page is open gets its row.
        if (!CharCliTitleGet(title) || CtlFrameListGetItemFrameId(View(hdr.frameId), title)) break;
        AddRow(hdr.frameId, title);
        AttribRowsUpdatePositions(View(hdr.frameId));
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned AttribTitleRowProc(const FrameMsgHdr* header, void* data, void* result) {
    static const AttribRowKind kind = {CreateRow, Arrange, ATTRIB_TITLE_CHILD_SEPARATOR};
    unsigned answer = 0;
    // The shared handler sees each message first and gets CreateRow and Arrange through kind.
    // GetRow comes after it because it asserts that the row exists.
    if (AttribRowCommonProc(kind, header, data, result, &answer)) return answer;
    const FrameMsgHdr& hdr = *header;
    TitleRow& row = GetRow(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            CtlBtnClick(FrameGetChild(hdr.frameId, ATTRIB_TITLE_CHILD_CHECK));
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(row, *(const FrameMsgNotify*)data); break;
    case UI_MSG_TITLE_VALUE:
        // Here data points to a player id, whereas in the case below the pointer's value is itself
        // the title id.
        if (*(const uint32_t*)data == MissionCliGetPlayerId()) Refresh(row);
        break;
    case UI_MSG_TITLE_CHANGED:
        if ((uint32_t)(uintptr_t)data != row.title) break;
        Refresh(row);
        // Makes the page re-sort this row, since the new record may compare differently with its
        // neighbours.
        FrameNotify(hdr.frameId, ATTRIB_TITLE_NOTIFY_CHANGED, nullptr, nullptr);
        break;
    }
    return FrameDefProc(header, data, result);
}
