// The tooltip of a feat board entry: the medal, the map, the page and rank with the score, and the party members'
// names flowing in lines with bullets between them.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Feat/Feat.h"

namespace {

// Builds the tooltip from a board, page and rank by looking the entry up again in the mission
// client. When there is no usable entry it creates no children, and layout and measuring take the
// missing medal as the sign to do nothing. Both run the same Flow over the names, once placing
// them and once only adding up heights, so the measured height follows the same line breaks. The
// medal images are shared by all tooltips of the class.
constexpr char16_t MEDAL_ART[] = {0xF58A, 0x0102, 0};
constexpr unsigned MEDAL_IMAGES = 4, MEDAL_OP = 7, MEDAL_OP_FLAGS = 0;
constexpr unsigned TEXT_STYLE = 0x80300, NAME_STYLE_BIT = 0x80000;
constexpr unsigned BULLET_MSG_ON = FRAME_MSG_EX + 4; // the skinned bullet's "lit" message
constexpr TextStringId TEXT_LITERAL = 8, TEXT_TITLE = 34034, TEXT_RANK = 27505;
constexpr float BULLET = 7, NAME_GAP = 2, NAME_AFTER_BULLET = 9, MIN_WIDTH = 224;

// Set from class init to class term. Term puts it back to null because the next init asserts that
// it is.
HFrameImageList s_medalImageList;

// A text control with its own padding: class creation names CtlTextProc as the base, and the
// padding request is answered here without asking that base.
unsigned NameProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc;
        *((FrameMsgClassCreate*)data)->style |= NAME_STYLE_BIT;
        break;
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result; // left, bottom, right, top
        padding[0] = padding[2] = 2;
        padding[1] = padding[3] = 4;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

class CFeatDetail : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const FeatDetailParam* param = *(const FeatDetailParam* const*)data;
        ASSERT_TEXT(param, "msg.createParam");
        const MissionCliFeatEntry* entry = MissionCliGetFeat(param->board, param->page, param->rank);
        // The page check also guards the title below, since FeatBoardPageTitle asserts on a page
        // code past the table.
        if (!entry || entry->subId >= FEAT_PAGES) return;
        // Name codes run from 3 to 10 and bullets begin at 11, so a ninth name would take the
        // first bullet's code.
        m_names = std::min(entry->paramCount, FEAT_DETAIL_NAMES);
        for (unsigned i = 0; i < m_names; ++i) {
            FrameId name = FrameCreate(m_frameId, TEXT_STYLE, FEAT_DETAIL_CHILD_NAME + i, NameProc, 0, nullptr);
            CtlTextSetCodedText(name, TextEncode(TEXT_LITERAL, 7u, entry->params[i], 0u));
            // Bullet i stands between names i and i + 1, so the last name has none: three names
            // take codes 3, 4 and 5, their bullets 11 and 12.
            if (i + 1 < m_names) {
                FrameId bullet = FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_BULLET + i, UiCtlBulletProc, 0, nullptr);
                FrameSendMsg(bullet, BULLET_MSG_ON, (void*)(uintptr_t)1, nullptr);
            }
        }
        // Rank indexes 0 to 2 have an image each and all later ones share the last: index 7 gives
        // min(7, 3) = 3.
        const CtlImageListImage medal = {s_medalImageList, std::min(entry->index, MEDAL_IMAGES - 1)};
        FrameCreate(m_frameId, 0, FEAT_DETAIL_CHILD_MEDAL, CtlImageListProc, (uintptr_t)&medal, nullptr);
        FrameId map = FrameCreate(m_frameId, TEXT_STYLE, FEAT_DETAIL_CHILD_MAP, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(map, 8);
        // Outside a map the mission is none, and so is the map's name.
        if (MissionId mission = MissionCliGetMissionId(); mission < MISSIONS)
            CtlTextSetCodedText(map, TextEncodeId(ConstMissionGetClientData(mission)->name));
        FrameId title = FrameCreate(m_frameId, TEXT_STYLE, FEAT_DETAIL_CHILD_TITLE, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(title, 7);
        // The rank is encoded into its own buffer, which must live until the title's encoding has
        // taken it in. Indexes count from 0, so index 0 reads as rank 1.
        TArray<CodedString> rank;
        TextEncodeTo(&rank, TEXT_RANK, 1u, entry->index + 1, 0u);
        CtlTextSetCodedText(title, TextEncode(TEXT_TITLE, 10u, TextEncodeId(FeatBoardPageTitle(entry->subId)), 11u,
                                              rank.Ptr(), 1u, entry->number, 0u));
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        ASSERT_TEXT(margins.x1 >= margins.x0 && margins.y1 >= margins.y0, "MathRectIsValid(rect)");
        if (!Child(FEAT_DETAIL_CHILD_MEDAL)) return;
        FrameSetMargins(Child(FEAT_DETAIL_CHILD_MEDAL), 0x94, &margins, nullptr);
        FrameMarginsInset(4, LEFT, &margins);
        FrameSetMargins(Child(FEAT_DETAIL_CHILD_MAP), 0x114, &margins, nullptr);
        // The gap of 2 and the text line below are also added up in OnFrameMeasure; keep the two
        // in step.
        FrameMarginsInset(2, TOP, &margins);
        FrameSetMargins(Child(FEAT_DETAIL_CHILD_TITLE), 0x114, &margins, nullptr);
        FrameMarginsInset(FrameTextStyleGetHeight(0), TOP, &margins);
        Flow(margins, true);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        if (!Child(FEAT_DETAIL_CHILD_MEDAL)) return;
        Vec2 map = FrameGetPreferredSizeWithin(Child(FEAT_DETAIL_CHILD_MAP), {measure.width, 0});
        Vec2 title = FrameGetPreferredSizeWithin(Child(FEAT_DETAIL_CHILD_TITLE), {measure.width, 0});
        // Names don't widen the tooltip: they wrap within the widest of the map name, the title
        // and 224.
        float width = std::max({MIN_WIDTH, map.x, title.x});
        MathRect names = {0, 0, width, 0};
        measure.size[0] = width;
        measure.size[1] = FrameTextStyleGetHeight(0) + title.y + 2 + map.y + Flow(names, false);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The names in lines from the top of the margins down: each after the previous one with a bullet between,
    // or at the start of a new line (its bullet hidden) when it does not fit. Answers the lines' height.
    float Flow(const MathRect& margins, bool place) {
        // y grows upwards, so lines start at y1 and move down by subtraction. Only finished lines
        // are in height; the return adds the last one, and no names give 0.
        float x = margins.x0, top = margins.y1, lineHeight = 0, height = 0;
        for (unsigned i = 0; i < m_names; ++i) {
            FrameId name = Child(FEAT_DETAIL_CHILD_NAME + i);
            ASSERT_TEXT(name, "currNameFrame");
            Vec2 size = FrameGetPreferredSizeWithin(name, {margins.x1 - margins.x0, 0});
            FrameId bullet = i ? Child(FEAT_DETAIL_CHILD_BULLET + i - 1) : 0;
            ASSERT_TEXT(!i || bullet, "currBulletFrame");
            // The first name never counts as fitting, so it starts at the left without a bullet.
            // In a width of 224 with names 100 wide, the second ends at 100 + 2 + 9 + 100 = 211
            // and fits, starting at x = 111; the third would end at 322 and opens a new line.
            bool fits = i && x + NAME_GAP + NAME_AFTER_BULLET + size.x <= margins.x1;
            if (i && !fits) {
                top -= lineHeight;
                height += lineHeight;
                x = margins.x0;
                lineHeight = 0;
            }
            lineHeight = std::max(lineHeight, size.y);
            if (fits) {
                float bulletX = x + NAME_GAP;
                if (place) {
                    FrameShow(bullet, true);
                    // Centres the bullet on its name: with top 100 and a name 21 high, the bullet
                    // spans 86 to 93 and the name 79 to 100, both centred on 89.5.
                    FrameSetRect(bullet, {bulletX, top - (size.y + BULLET) / 2}, {BULLET, BULLET});
                }
                x = bulletX + NAME_AFTER_BULLET;
            } else if (bullet && place) {
                // An earlier layout at another width may have shown this bullet, so it has to be
                // hidden explicitly.
                FrameShow(bullet, false);
            }
            if (place) FrameSetRect(name, {x, top - size.y}, size);
            x += size.x;
        }
        return height + lineHeight;
    }

    // Names really created, at most 8. It bounds Flow, which asserts that each of these children
    // exists.
    unsigned m_names = 0;
};

} // namespace

// The class messages only add to the default handling: after their own step they too go on to the
// instance procedure.
unsigned FeatDetailProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; break;
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_medalImageList);
        s_medalImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, MEDAL_OP, MEDAL_OP_FLAGS, {64, 96},
                                                       {256, 128}, MEDAL_ART, MEDAL_IMAGES);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_medalImageList);
        s_medalImageList = nullptr;
        break;
    }
    return UiCtlInstanceProc<CFeatDetail>(header, data, result);
}
