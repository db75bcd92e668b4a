// One ranked entry of a feat board page: rank, score and text in a row, every second one shaded.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Feat/Feat.h"

namespace {

// Shows one entry as a row of three columns: an icon or rank number, the score, and the text.
// Creation picks the first column by rank index and hangs a tooltip on the row if the entry's
// value isn't 0. Layout and measuring each work out the column widths from the same constants, so
// they must change together. The icon images are shared by all rows and live from class init to
// class term.
constexpr char16_t ICON_ART[] = {0xF588, 0x0102, 0};
constexpr unsigned ICON_IMAGES = 3, ICON_OP = 7, ICON_OP_FLAGS = 17;
constexpr unsigned TEXT_STYLE = 0x84300;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr TextStringId TEXT_RANK = 27505, TEXT_SCORE = 4;
constexpr uint32_t SHADE_MATERIAL_FLAGS = 0x20003E0;
constexpr float COLUMN = 40, ICON_FIRST = 32, ICON_OTHER = 24, NEXT_COLUMN = 44, GAP = 4, SCORE_WIDTH = 90;
constexpr float PAD_SIDE = 20, PAD_END = 4;
constexpr unsigned MEASURE_TEXT_STYLE = 9;

HFrameImageList s_iconImageList;

// The first rank gets style 8, the next two style 7 and the rest style 0.
unsigned TextStyle(unsigned rank) {
    return rank == 0 ? 8 : rank <= 2 ? 7 : 0;
}

class CFeatEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const MissionCliFeatEntry* entry = *(const MissionCliFeatEntry* const*)data;
        ASSERT_TEXT(entry, "msg.createParam");
        // Must be set before the first call of Text, which chooses the text style from it.
        m_rank = entry->index;
        if (m_rank > 2) {
            Text(FEAT_ENTRY_CHILD_RANK, TextEncode(TEXT_RANK, 1u, m_rank + 1, 0u));
        } else {
            const CtlImageListImage icon = {s_iconImageList, m_rank};
            FrameCreate(m_frameId, 0, FEAT_ENTRY_CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, nullptr);
        }
        Text(FEAT_ENTRY_CHILD_SCORE, TextEncode(TEXT_SCORE, 1u, entry->number, 0u));
        // The server's coded text: a damaged one shows nothing.
        bool valid = TextValidateCoded(entry->text);
        if (!valid) LogMsgA(LOG_TYPE_ERROR, "FeatEntryProc: damaged text of rank %u", m_rank);
        // A null text still creates the child, only empty, so layout and measuring find it as
        // usual.
        Text(FEAT_ENTRY_CHILD_TEXT, valid ? entry->text : nullptr);
        if (entry->value) {
            // The tooltip is given three numbers rather than the entry's address; FeatDetailProc
            // uses them to look the entry up when it is created.
            const FeatDetailParam detail = {entry->featId, entry->subId, entry->index};
            FrameSetTooltip(m_frameId, 0, FeatDetailProc, &detail, sizeof detail);
        }
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Even indexes are shaded, so rows 1, 3 and 5 as the player counts them. Nothing is added
        // unless bit 0 of the invalid mask is set.
        if (!(build.invalid & 1) || m_rank % 2) return;
        HGrMaterial shade = GrMaterialCreateSolid(&FEAT_ENTRY_SHADE, SHADE_MATERIAL_FLAGS, 0);
        FrameAddMaterial(m_frameId, &build.frame, shade, {1, 1}, {0, 0}, 0, nullptr);
        HandleClose(shade);
    }
    void OnFrameGetPadding(void* result) override {
        float* padding = (float*)result; // left, bottom, right, top
        padding[0] = padding[2] = PAD_SIDE;
        padding[1] = padding[3] = PAD_END;
    }
    // The tooltip opens towards the side of the screen with more room.
    void OnFrameMsg52(void*) override {
        Vec2 position, size;
        FrameGetRect(m_frameId, &position, &size, nullptr, nullptr);
        Vec2 centre = FrameMapPoint(m_frameId, {size.x / 2, size.y / 2}, 0);
        // On a screen 1600 wide, a row centred at 1000 counts as right and one at 500 as left; the
        // two style values then trade places. A row exactly in the middle counts as left.
        bool right = centre.x > FrameGetScreenSize().x / 2;
        FrameSetTooltipStyle(m_frameId, right ? 2 : 4, right ? 4 : 2, {0, 0});
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        if (FrameId icon = Child(FEAT_ENTRY_CHILD_ICON)) {
            float side = m_rank == 0 ? ICON_FIRST : ICON_OTHER;
            FrameMarginsParams exact = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                        side, side};
            // The icon is placed in a copy 40 wide, so the row's own margins are narrowed only by
            // the inset that follows.
            MathRect column = margins;
            column.x1 = column.x0 + COLUMN;
            FrameSetMargins(icon, LEFT | CENTER, &column, &exact);
            // Both icon sizes give 44: max(44, 32 + 4) and max(44, 24 + 4). That equals the 40 + 4
            // of a row with a rank number, so the scores line up down the list.
            FrameMarginsInset(std::max(NEXT_COLUMN, side + GAP), LEFT, &margins);
        } else {
            FrameMarginsParams width = {FrameMarginsParams::INPUT_WIDTH_EXACT, COLUMN, 0};
            FrameSetMargins(Child(FEAT_ENTRY_CHILD_RANK), LEFT | CENTER | STACK_H, &margins, &width);
            FrameMarginsInset(GAP, LEFT, &margins);
        }
        FrameMarginsParams score = {FrameMarginsParams::INPUT_WIDTH_EXACT, SCORE_WIDTH, 0};
        FrameSetMargins(Child(FEAT_ENTRY_CHILD_SCORE), LEFT | CENTER | STACK_H, &margins, &score);
        FrameMarginsInset(GAP, LEFT, &margins);
        FrameSetMargins(Child(FEAT_ENTRY_CHILD_TEXT), FILL_H | CENTER, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float lead = Child(FEAT_ENTRY_CHILD_ICON) ? std::max(NEXT_COLUMN, (m_rank ? ICON_OTHER : ICON_FIRST) + GAP)
                                                  : COLUMN + GAP;
        // What the text may wrap in: a row 400 wide leaves 400 - 44 - 90 - 4 = 262. A row narrower
        // than its fixed columns gives 0, not a negative width.
        float rest = std::max(0.f, measure.width - lead - SCORE_WIDTH - GAP);
        Vec2 text = FrameGetPreferredSizeWithin(Child(FEAT_ENTRY_CHILD_TEXT), {rest, 0});
        // A short or empty text still gets one line of style 9, and the first three ranks are at
        // least as high as their icon.
        float height = std::max(text.y, FrameTextStyleGetHeight(MEASURE_TEXT_STYLE));
        if (m_rank <= 2) height = std::max(height, m_rank ? ICON_OTHER : ICON_FIRST);
        measure.size[0] = lead + SCORE_WIDTH + GAP + text.x;
        measure.size[1] = height;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // Creates one text child in the style of the row's rank; shared by the rank, score and text
    // columns.
    void Text(unsigned code, const CodedString* text) {
        FrameId frame = FrameCreate(m_frameId, TEXT_STYLE, code, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(frame, TextStyle(m_rank));
        uint32_t color = TEXT_COLOR;
        FrameSendMsg(frame, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        if (text) CtlTextSetCodedText(frame, text);
    }

    uint32_t m_rank = 0;
};

} // namespace

unsigned FeatEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Holds because class term closes the list and resets it to null.
        ASSERT(!s_iconImageList);
        s_iconImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ICON_OP, ICON_OP_FLAGS, {32, 32}, {128, 32},
                                                      ICON_ART, ICON_IMAGES);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_iconImageList);
        s_iconImageList = nullptr;
        break;
    }
    return UiCtlInstanceProc<CFeatEntry>(header, data, result);
}
