// The party list of a tournament instance: its parties in up to two categories chosen by the tournament's phase,
// flat or grouped into the pairs that play each other, under a header of five columns.
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

// Reads the parties of one tournament instance and spreads them over category frames that it
// creates as they are needed. Setting the mode just records it, and setting the ids also empties
// the list and retitles the header; neither fills it. A rebuild message does that: it works out
// the phase and sends the parties on one by one, flat or in pairs. Whether the column header
// appears is settled later, in the layout.
constexpr unsigned VIEW_STYLE = 0x20000, TITLE_STYLE = 0x84000, NAME_TITLE_STYLE = 0x82000;
constexpr unsigned HEADER_TEXT_STYLE = 3, TITLE_MOUSE_FLAGS = 16, TIP_STYLE = 0x1000;
// A title's tip stands above it from its left edge, clear of the columns to its right.
constexpr unsigned TIP_ANCHOR = FRAME_TIP_ANCHOR_LEFT | FRAME_TIP_ANCHOR_TOP;
constexpr unsigned TIP_ALIGN = FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT;
constexpr TextStringId TEXT_NO_PARTIES = 61758, TEXT_NO_PARTIES_STARTED = 61759;
// Stands until a mode is set. Rebuild compares with ATN_MODE_FLAT alone, so anything else groups
// the parties.
constexpr unsigned MODE_NONE = 2;
constexpr uint32_t STATUS_NOT_GROUPED = 5;
// Inset, gap and column widths repeat those of the party rows; if they drift apart, the titles no
// longer stand above their columns.
constexpr float INSET = 4, GAP = 2, NUMBER_WIDTH = 40, STATUS_WIDTH = 100, COLUMN_WIDTH = 80, HEADER_EXTRA = 6;
enum : unsigned {
    CATEGORY_MSG_ADD = FRAME_MSG_EX + 1,
    CATEGORY_MSG_SETUP = FRAME_MSG_EX + 3,
};

struct Title {
    unsigned code;
    TextStringId text, tip;
};
constexpr Title TITLES[] = {{1, 59851, 61752}, {3, 59853, 61751}, {4, 59852, 61753}, {5, 61754, 61755}};
// Index 1 is for type 1, index 0 for other types and for a header not yet told its type.
constexpr Title NAME_TITLE[2] = {{ATN_HEADER_CHILD_NAME, 59850, 61750}, {ATN_HEADER_CHILD_NAME, 59849, 61749}};

// Category 1 leaves out the parties out of play.
bool LeftOut(uint32_t category, const MissionCliTournamentGame& party) {
    // Category 2 keeps these parties, so in phase 2 a party in play is listed under both. Of five
    // parties with two out, flat mode shows three in category 1 and five in category 2.
    return category == 1 && party.values17to19[1] == 0;
}

class CPartyList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, ATN_PARTIES_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        CtlViewSetContent(view, 0, CtlFrameListProc, 0);
        FrameAddClass(view, UiCtlBorderProc, 0);
        CtlViewSetHeader(view, 0, AtnPartyListHeaderProc, 0);
        CtlViewShowHeader(view, false);
        FrameId empty = FrameCreate(m_frameId, VIEW_STYLE, ATN_PARTIES_CHILD_EMPTY, UiCtlViewProc, 0, nullptr);
        CtlViewSetContent(empty, 0, CtlTextProc, 0);
        FrameAddClass(empty, UiCtlBorderProc, 0);
    }
    // The old rows go at once, but new ones come with the next rebuild. An id the mission client
    // does not know leaves the header's name title unchanged.
    void Set(uint32_t tournamentId, uint32_t instance) {
        m_tournamentId = tournamentId;
        m_instance = instance;
        FrameSendMsg(List(), FRAME_MSG_EX, nullptr, nullptr);
        if (const MissionCliTournament* t = MissionCliGetTournament(tournamentId))
            FrameSendMsg(CtlViewGetHeader(Child(ATN_PARTIES_CHILD_VIEW)), FRAME_MSG_EX, (void*)(uintptr_t)t->type,
                         nullptr);
    }
    void SetMode(uint32_t mode) { m_mode = mode; }

    // Refills the list from scratch. Emptying comes first because Send would otherwise find the
    // old categories and add to their rows.
    void Rebuild() {
        FrameSendMsg(List(), FRAME_MSG_EX, nullptr, nullptr);
        const MissionCliTournament* t = MissionCliGetTournament(m_tournamentId);
        unsigned count = t ? MissionCliGetTournamentGameCount(m_tournamentId, m_instance) : 0;
        // Without a tournament the last phase stays, and it still chooses between the two empty
        // texts below.
        if (t) m_phase = IAtn::TournGetPhase(*t);
        // Just a wish: OnFrameLayout shows the header if it also fits. Rows of phase 0 have no
        // columns, so they need no titles.
        m_header = count && m_phase != 0;
        FrameInvalidateRect(m_frameId);
        if (count) {
            bool flat = m_mode == ATN_MODE_FLAT;
            // Phase 1 lists category 1 and phase 3 category 2. Phase 2 has both, category 1 sent
            // first so that its frame is created first, and its category 2 stays flat in either
            // mode.
            switch (m_phase) {
            case 0: Flat(0, count); break;
            case 1: flat ? Flat(1, count) : Grouped(1, count); break;
            case 2:
                flat ? Flat(1, count) : Grouped(1, count);
                Flat(2, count);
                break;
            case 3: flat ? Flat(2, count) : Grouped(2, count); break;
            }
        }
        FrameShow(Child(ATN_PARTIES_CHILD_VIEW), count != 0);
        FrameId empty = Child(ATN_PARTIES_CHILD_EMPTY);
        FrameShow(empty, count == 0);
        if (!count)
            CtlTextSetCodedText(CtlViewGetContent(empty),
                                TextEncodeId(m_phase == 0 ? TEXT_NO_PARTIES : TEXT_NO_PARTIES_STARTED));
    }

    // A list squeezed lower than its header shows none: the view has no room to give it.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId view = Child(ATN_PARTIES_CHILD_VIEW);
        MathRect padding = FrameGetPadding(view);
        // With a height of 25 and padding of 4 below and 4 above, 17 is left, so a header of 20
        // would be hidden.
        float room = layout.height - padding.y0 - padding.y1;
        float header = FrameGetPreferredSizeWithin(CtlViewGetHeader(view), {layout.width, 0}).y;
        CtlViewShowHeader(view, m_header && header <= room);
        for (unsigned code : {ATN_PARTIES_CHILD_VIEW, ATN_PARTIES_CHILD_EMPTY}) {
            MathRect rect = {0, 0, layout.width, layout.height};
            FrameSetMargins(Child(code), FILL_H | FILL_V, &rect, nullptr);
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetContent(Child(ATN_PARTIES_CHILD_VIEW)); }
    const MissionCliTournamentGame* Party(unsigned index) const {
        return MissionCliGetTournamentGame(m_tournamentId, m_instance, index);
    }

    // Passes one party to its category and creates the category's frame on first use, so a
    // category without parties does not appear. The category number is also the item code by which
    // it is found again.
    void Send(uint32_t category, uint32_t slot, const MissionCliTournamentGame* party) {
        FrameId list = List();
        FrameId item = CtlFrameListGetItemFrameId(list, category);
        if (!item) {
            item = CtlFrameListAddItem(list, 0, category, AtnPartyCategoryProc, 0);
            const uint32_t setup[2] = {category, m_phase};
            // The new frame learns its category and phase before its first party. Both messages
            // point at locals, so they must be handled before the send returns.
            FrameSendMsg(item, CATEGORY_MSG_SETUP, (void*)setup, nullptr);
        }
        AtnPartyEntry entry = {category, m_phase, slot, party};
        FrameSendMsg(item, CATEGORY_MSG_ADD, &entry, nullptr);
    }

    // Keeps index order. A null party is skipped, as the row asserts on one.
    void Flat(uint32_t category, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const MissionCliTournamentGame* party = Party(i);
            if (party && !LeftOut(category, *party)) Send(category, ATN_SLOT_UNPAIRED, party);
        }
    }

    // Two parties naming each other make a pair, shaded alternately; the rest follow all pairs. An opponent index
    // the instance does not have leaves the party unpaired.
    void Grouped(uint32_t category, unsigned count) {
        TArray<uint8_t> placed;
        placed.SetCount(count, count);
        for (unsigned i = 0; i < count; ++i)
            placed[i] = 0;
        TArray<uint32_t> unpaired;
        uint32_t pair = 0;
        for (unsigned i = 0; i < count; ++i) {
            const MissionCliTournamentGame* party = Party(i);
            if (!party || LeftOut(category, *party) || placed[i]) continue;
            // Used as the opponent's index. The checks reject a negative one, one past the end and
            // the party's own, which would send the same party twice.
            int32_t opp = party->value4;
            const MissionCliTournamentGame* other =
                opp >= 0 && (unsigned)opp < count && (unsigned)opp != i ? Party((unsigned)opp) : nullptr;
            // With value4 of 1, 0, 3, 2 and -1, parties 0 and 1 get slots 0 and 1, parties 2 and 3
            // get slots 2 and 3, and party 4 is unpaired. Two parties that both have status 5 are
            // not paired; one alone does not prevent it.
            if (other && other->value4 == (int32_t)i &&
                !(party->value20 == STATUS_NOT_GROUPED && other->value20 == STATUS_NOT_GROUPED)) {
                // The two must go out back to back, since the first row paints the area directly
                // below it as its partner's.
                Send(category, pair, party);
                Send(category, pair + 1, other);
                placed[i] = placed[(unsigned)opp] = 1;
                // Flips between 0 and 2, so the slots run 0 1, 2 3, 0 1.
                pair ^= 2;
            } else {
                unpaired.Add(i);
            }
        }
        // Held back until here so that no unpaired row splits the run of pairs.
        for (unsigned i = 0; i < unpaired.Count(); ++i)
            Send(category, ATN_SLOT_UNPAIRED, Party(unpaired[i]));
    }

    uint32_t m_tournamentId = 0, m_instance = 0, m_phase = IAtn::PHASE_NONE, m_mode = MODE_NONE;
    bool m_header = false;
};

class CPartyListHeader : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetTextStyle(m_frameId, HEADER_TEXT_STYLE);
        FrameCreate(m_frameId, 0, ATN_HEADER_CHILD_SEPARATOR, UiCtlSeparatorProc, 0, nullptr);
        for (const Title& title : TITLES)
            Make(title, TITLE_STYLE);
        Make(NAME_TITLE[0], NAME_TITLE_STYLE);
    }
    // Text and tip change together. The comparison yields 0 or 1, so an unknown type falls back to
    // index 0 and cannot reach past the array.
    void SetType(uint32_t type) {
        const Title& title = NAME_TITLE[type == 1];
        FrameId name = Child(title.code);
        CtlTextSetCodedText(name, TextEncodeId(title.text));
        UiTipSetText(name, TIP_STYLE, TextEncodeId(title.tip));
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        MathRect all = rect;
        FrameSetMargins(Child(ATN_HEADER_CHILD_SEPARATOR), BOTTOM | FILL_H, &all, nullptr);
        FrameMarginsInset(INSET, LEFT | RIGHT, &rect);
        // Outermost first, as in the rows: 5 at the right edge, then 4, then 3; the name takes
        // what is left.
        Column(1, LEFT, NUMBER_WIDTH, &rect);
        Column(5, RIGHT, STATUS_WIDTH, &rect);
        Column(4, RIGHT, COLUMN_WIDTH, &rect);
        Column(3, RIGHT, COLUMN_WIDTH, &rect);
        FrameSetMargins(Child(ATN_HEADER_CHILD_NAME), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = FrameTextStyleGetHeight(HEADER_TEXT_STYLE) + HEADER_EXTRA;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Make(const Title& title, unsigned style) {
        FrameId text = FrameCreate(m_frameId, style, title.code, CtlTextProc, 0, nullptr);
        FrameSetMouseFlags(text, TITLE_MOUSE_FLAGS, 0);
        CtlTextSetCodedText(text, TextEncodeId(title.text));
        UiTipSetText(text, TIP_STYLE, TextEncodeId(title.tip));
        FrameSetTooltipStyle(text, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    }
    void Column(unsigned code, unsigned edge, float width, MathRect* rect) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, width, 0};
        FrameSetMargins(Child(code), edge | FILL_V | STACK_H, rect, &params);
        FrameMarginsInset(GAP, edge, rect);
    }
};

template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

} // namespace

// The ids arrive as an array of two, tournament then instance, the mode as a number in the pointer
// itself. A rebuild message must follow either to fill the list.
unsigned AtnPartyListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case ATN_PARTIES_MSG_REBUILD: Instance<CPartyList>(hdr)->Rebuild(); return 0;
    case ATN_PARTIES_MSG_SET: {
        const uint32_t* ids = (const uint32_t*)data;
        Instance<CPartyList>(hdr)->Set(ids[0], ids[1]);
        return 0;
    }
    case ATN_PARTIES_MSG_MODE: Instance<CPartyList>(hdr)->SetMode((uint32_t)(uintptr_t)data); return 0;
    }
    return UiCtlInstanceProc<CPartyList>(hdr, data, result);
}

// The header's one message of its own carries the tournament type in the pointer value;
// CPartyList::Set sends it.
unsigned AtnPartyListHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_EX) {
        Instance<CPartyListHeader>(hdr)->SetType((uint32_t)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CPartyListHeader>(hdr, data, result);
}
