// A category of the party list, collapsible where the phase has two, and its party rows: name, number, record,
// score and match status, the two parties of a pair shaded together beside a bracket.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTexture.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"

namespace {

// Builds party rows on demand and keeps almost nothing of the data they came from. The category's
// proc takes setup, add and clear messages; an add creates a row in the inner list and at once
// sends it a fill message, which turns the entry into texts and stores its slot. That slot later
// drives the row's padding, shade and bracket. Setup must come before the header is toggled,
// because the category number picks the preference that holds the collapsed state.
constexpr unsigned HEADER_STYLE = 0x300, ROWS_STYLE = 0x4200, NAME_STYLE = 0xA0000, COLUMN_STYLE = 0xA4000;
// Values before setup and fill: 3 has no collapse flag, and 5 lies above the paired slots 0 to 3,
// so an unfilled row gets neither padding nor shade.
constexpr uint32_t CATEGORY_NONE = 3, SLOT_NONE = 5;
constexpr TextStringId TEXT_NAME_TAG = 2654, TEXT_LITERAL = 8, TEXT_SEED = 61757, TEXT_STARTED = 64873, TEXT_NUMBER = 4,
                       TEXT_NO_NUMBER = 63455, TEXT_RECORD = 59857, TEXT_SCORE = 59855;
constexpr uint32_t COLOR_GREY = 0xFFA0A0A0, COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t SHADE_MATERIAL_FLAGS = 0x20003E0;
constexpr char16_t BRACKET_ART[] = {0x825F, 0x0104, 0};
constexpr uint32_t BRACKET_TEX_OP = 7;
constexpr unsigned BRACKET_LAYER = 2;
constexpr float BRACKET_WIDTH = 48, BRACKET_PULL = 3, SHADE_INSET = 4;
constexpr float PAD_LEFT = 11, PAD_PAIR = 4, INSET = 4, GAP = 2, ROW_HEIGHT = 32;
constexpr float NUMBER_WIDTH = 40, STATUS_WIDTH = 100, COLUMN_WIDTH = 80;
// AtnPartyList.cpp keeps its own copy of the add and setup numbers, so a change here must be made
// there too.
enum : unsigned {
    CATEGORY_MSG_ROW = FRAME_MSG_EX,
    CATEGORY_MSG_ADD = FRAME_MSG_EX + 1,
    CATEGORY_MSG_CLEAR = FRAME_MSG_EX + 2,
    CATEGORY_MSG_SETUP = FRAME_MSG_EX + 3,
};
constexpr unsigned ROW_MSG_FILL = FRAME_MSG_EX;

// Gives 0 for a status without a text, 0 and 11 among them; Fill then leaves the status column
// empty.
TextStringId StatusText(uint32_t status) {
    switch (status) {
    case 1: return 61760;
    case 2: return 61761;
    case 3: return 61762;
    case 4: return 61763;
    case 5: return 63121;
    case 6: return 63126;
    case 7: return 61764;
    case 8: return 61765;
    case 9: return 63123;
    case 10: return 63122;
    case 12: return 63125;
    case 13: return 63247;
    default: return 0;
    }
}

TextStringId CategoryTitle(uint32_t category, uint32_t phase) {
    if (category == 1) return 73507;
    if (category == 2) return phase == 2 ? 73509 : 73508;
    return 0;
}

// Fatal for anything but 1 and 2, so callers must first rule out category 0 and the unset value 3.
unsigned CollapseFlag(uint32_t category) {
    switch (category) {
    case 1: return PREF_FLAG_AUTO_TOURN_COLLAPSE_1;
    case 2: return PREF_FLAG_AUTO_TOURN_COLLAPSE_2;
    default: FATAL("prefFlag != PREF_FLAGS");
    }
    return 0;
}

// A server's name or tag is a text parameter only when it is plain text.
const char16_t* Literal(const char16_t* text) {
    return TextIsLiteral(text) ? text : u"";
}

class CPartyCategory : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, HEADER_STYLE, ATN_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        FrameId rows = FrameCreate(m_frameId, ROWS_STYLE, ATN_CATEGORY_CHILD_ROWS, CtlFrameListProc, 0, nullptr);
        FrameSetMouseFlags(rows, 0, ~0u);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    // Category 0 is a bare list without a header, and its early return keeps it away from
    // CollapseFlag. Categories 1 and 2 get a title and the open state saved last.
    void Setup(uint32_t category, uint32_t phase) {
        m_category = category;
        FrameId header = Child(ATN_CATEGORY_CHILD_HEADER);
        if (category == 0) {
            FrameShow(header, 0);
            FrameShow(Child(ATN_CATEGORY_CHILD_ROWS), 1);
            return;
        }
        FrameShow(header, 1);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)TextEncodeId(CategoryTitle(category, phase)),
                     nullptr);
        // The preference stores collapsed while the header takes open, hence the negation: an
        // unset flag gives an open category.
        bool open = !PrefGetFlag(CollapseFlag(category));
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)open, nullptr);
        FrameShow(Child(ATN_CATEGORY_CHILD_ROWS), open);
    }
    // The entry's address also goes along as creation data, but CPartyRow ignores it there; the
    // fill message does the work, and the row stores just the slot.
    void Add(const AtnPartyEntry& entry) {
        FrameId row =
            CtlFrameListAddItem(Child(ATN_CATEGORY_CHILD_ROWS), 0, m_rows, AtnPartyRowProc, (uintptr_t)&entry);
        FrameSendMsg(row, ROW_MSG_FILL, (void*)&entry, nullptr);
        // The count is also the next item's code, so rows get 0, 1, 2 and so on until Clear
        // restarts it.
        ++m_rows;
    }
    void Clear() {
        FrameSendMsg(Child(ATN_CATEGORY_CHILD_ROWS), FRAME_MSG_EX, nullptr, nullptr);
        m_rows = 0;
    }
    // Saves the new state, shows or hides the rows and asks for a new layout, since the category's
    // height changes with them. The notice carries the state in the pointer itself: null means
    // closed.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != ATN_CATEGORY_CHILD_HEADER || notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) return;
        bool open = notify.data != nullptr;
        PrefSetFlag(CollapseFlag(m_category), !open);
        FrameShow(Child(ATN_CATEGORY_CHILD_ROWS), open);
        FrameUpdateRect(m_frameId);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId header = Child(ATN_CATEGORY_CHILD_HEADER), rows = Child(ATN_CATEGORY_CHILD_ROWS);
        if (FrameIsShown(header)) FrameSetMargins(header, TOP | FILL_H | STACK_V, &rect, nullptr);
        if (FrameIsShown(rows)) FrameSetMargins(rows, FILL_H | FILL_V, &rect, nullptr);
    }
    // Visits the shown children in the order OnFrameLayout places them, so a collapsed category
    // measures as its header alone and category 0 as its rows alone.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        for (unsigned code : {ATN_CATEGORY_CHILD_HEADER, ATN_CATEGORY_CHILD_ROWS}) {
            FrameId child = Child(code);
            if (FrameIsShown(child)) FrameMarginsOccupy(child, TOP | FILL_H | STACK_V, &rect, &size, nullptr);
        }
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    uint32_t m_category = CATEGORY_NONE;
    unsigned m_rows = 0;
};

class CPartyRow : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, NAME_STYLE, ATN_ROW_CHILD_NAME, CtlTextProc, 0, nullptr);
        // Number to status must stay consecutive codes that hold nothing but columns; Fill runs
        // through the same range to show or hide them.
        for (unsigned code = ATN_ROW_CHILD_NUMBER; code <= ATN_ROW_CHILD_STATUS; ++code)
            FrameCreate(m_frameId, COLUMN_STYLE, code, CtlTextProc, 0, nullptr);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    // Writes the whole row from one entry. The name text is built in layers: name with or without
    // tag, then that text as a parameter of another.
    void Fill(const AtnPartyEntry& entry) {
        ASSERT_TEXT(entry.party, "party");
        const MissionCliTournamentGame& party = *entry.party;
        m_slot = entry.slot;
        const char16_t* name = Literal(party.name);
        const CodedString* text = party.tag[0] && TextIsLiteral(party.tag)
                                      ? TextEncode(TEXT_NAME_TAG, 7u, name, 8u, party.tag, 0u)
                                      : TextEncode(TEXT_LITERAL, 7u, name, 0u);
        // A nonzero seed wins over the phase. Without one, phase 0 leaves the bare name and later
        // phases wrap it in TEXT_STARTED.
        uint32_t seed = party.values17to19[0];
        if (seed)
            text = TextEncode(TEXT_SEED, 10u, text, 1u, seed, 0u);
        else if (entry.phase != 0)
            text = TextEncode(TEXT_STARTED, 10u, text, 0u);
        uint32_t color = entry.phase == 2 && entry.category == 2 ? COLOR_GREY : COLOR_NORMAL;
        Set(ATN_ROW_CHILD_NAME, text, color);
        // Phase 0 shows the name alone. OnFrameLayout asks just the number column whether it is
        // shown, so the four must be switched together.
        bool columns = entry.phase != 0;
        for (unsigned code = ATN_ROW_CHILD_NUMBER; code <= ATN_ROW_CHILD_STATUS; ++code)
            FrameShow(Child(code), columns);
        if (!columns) return;
        uint32_t number = party.sequence;
        Set(ATN_ROW_CHILD_NUMBER, number ? TextEncode(TEXT_NUMBER, 1u, number, 0u) : TextEncodeId(TEXT_NO_NUMBER),
            color);
        // Category 1 shows the second set of counters and score parts.
        const uint32_t* counters = entry.category == 1 ? party.values11to14 : party.values5to8;
        uint32_t scoreFirst = entry.category == 1 ? party.value16 : party.value10;
        uint32_t scoreSecond = entry.category == 1 ? party.value15 : party.value9;
        // The first and fourth counters are shown as one sum: counters 3, 1, 0, 2 give 5, 1 and 0.
        Set(ATN_ROW_CHILD_RECORD,
            TextEncode(TEXT_RECORD, 1u, counters[0] + counters[3], 2u, counters[1], 3u, counters[2], 0u), color);
        char16_t first[11]; // any 32-bit number
        // Pads to at least three digits: 7 becomes 007, 1234 stays. The largest value, 4294967295,
        // has ten digits and fills the buffer exactly with its terminator.
        StrPrintf(first, arrsize(first), u"%03u", scoreFirst);
        Set(ATN_ROW_CHILD_SCORE, TextEncode(TEXT_SCORE, 1u, scoreSecond, 7u, first, 0u), color);
        TextStringId status = StatusText(party.value20);
        Set(ATN_ROW_CHILD_STATUS, status ? TextEncodeId(status) : nullptr, color);
    }

    // Even slots pad the top and odd ones the bottom, so a pair gets 4 above and 4 below but
    // nothing between its rows. Slots above 3 are unpaired and leave the array as it came.
    void OnFrameGetPadding(void* result) override {
        float* padding = (float*)result; // left, bottom, right, top
        if (m_slot > 3) return;
        padding[0] = PAD_LEFT;
        padding[m_slot % 2 ? 1 : 3] = PAD_PAIR;
    }

    // The first party of a pair shades both rows and draws the bracket beside them.
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (m_slot != 0 && m_slot != 2) return;
        MathRect rect = build.client;
        // y runs upwards, y0 being the lower edge, so this doubles the rectangle downwards over
        // the partner's row: 0 to 32 becomes -32 to 32. It relies on the partner lying directly
        // below at the same height.
        rect.y0 -= rect.y1 - rect.y0;
        if (build.invalid & 1) {
            MathRect shade = rect;
            shade.x0 += SHADE_INSET;
            shade.x1 -= SHADE_INSET;
            // Slot 0 takes shade 0 and slot 2 shade 1, so neighbouring pairs differ. The
            // material's handle is closed once it has been added.
            HGrMaterial material = GrMaterialCreateSolid(&ATN_ROW_SHADE[m_slot / 2], SHADE_MATERIAL_FLAGS, 0);
            FrameAddMaterial(m_frameId, &shade, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
        // Bit 2 of the mask, value 4, matches BRACKET_LAYER, so the bracket is rebuilt
        // independently of the shade. It is 48 less 3, or 45, wide.
        if (build.invalid & 4) {
            MathRect bracket = {rect.x0, rect.y0, rect.x0 + BRACKET_WIDTH - BRACKET_PULL, rect.y1};
            FrameAddArt(m_frameId, &bracket, BRACKET_ART, {64, 64}, {16, 0}, {48, 64}, BRACKET_TEX_OP, 0, BRACKET_LAYER,
                        nullptr);
        }
    }

    // Columns cut themselves off the rectangle from outside in, so call order sets their place:
    // status rightmost, then record, then score. At width 500 the inset leaves 4 to 496, the
    // number takes 4 to 44, and after the other columns and the gaps the name fills 46 to 230.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(INSET, BOTTOM | TOP | LEFT | RIGHT, &rect);
        if (FrameIsShown(Child(ATN_ROW_CHILD_NUMBER))) {
            Column(ATN_ROW_CHILD_NUMBER, LEFT, NUMBER_WIDTH, &rect);
            Column(ATN_ROW_CHILD_STATUS, RIGHT, STATUS_WIDTH, &rect);
            Column(ATN_ROW_CHILD_RECORD, RIGHT, COLUMN_WIDTH, &rect);
            Column(ATN_ROW_CHILD_SCORE, RIGHT, COLUMN_WIDTH, &rect);
        }
        FrameSetMargins(Child(ATN_ROW_CHILD_NAME), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = ROW_HEIGHT;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Set(unsigned code, const CodedString* text, uint32_t color) {
        FrameId child = Child(code);
        if (text)
            CtlTextSetCodedText(child, text);
        else
            CtlTextSetText(child, u"");
        FrameSendMsg(child, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    void Column(unsigned code, unsigned edge, float width, MathRect* rect) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, width, 0};
        FrameSetMargins(Child(code), edge | FILL_V | STACK_H, rect, &params);
        FrameMarginsInset(GAP, edge, rect);
    }

    uint32_t m_slot = SLOT_NONE;
};

template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

} // namespace

// Handles the category's own messages and leaves the others, such as creation and layout, to the
// instance proc. Setup data is two numbers, category then phase.
unsigned AtnPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CATEGORY_MSG_SETUP: {
        const uint32_t* setup = (const uint32_t*)data;
        Instance<CPartyCategory>(hdr)->Setup(setup[0], setup[1]);
        return 0;
    }
    case CATEGORY_MSG_ROW:
    case CATEGORY_MSG_ADD: Instance<CPartyCategory>(hdr)->Add(*(const AtnPartyEntry*)data); return 0;
    case CATEGORY_MSG_CLEAR: Instance<CPartyCategory>(hdr)->Clear(); return 0;
    }
    return UiCtlInstanceProc<CPartyCategory>(hdr, data, result);
}

unsigned AtnPartyRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == ROW_MSG_FILL) {
        Instance<CPartyRow>(hdr)->Fill(*(const AtnPartyEntry*)data);
        return 0;
    }
    return UiCtlInstanceProc<CPartyRow>(hdr, data, result);
}
