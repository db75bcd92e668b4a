/*
 * Draws a column of gamepad hints, each a button glyph with its text, for the guide type given at
 * creation. Guide makes one Line child per slot and passes it the slot number and the type; the
 * Line turns these, plus the modifier held now, into a row index of one static table. Gamepad
 * messages make a Line look its row up again and invalidate itself, and the layer build then reads
 * the row, the glyph and the text. A Line also remembers which half of the screen the guide is on,
 * and this picks the text child and the glyph position.
 */
#include "Ui/Game/Help/GmInputGuide.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/UiInput.h"

namespace {

// Rows of one type must stay together, because the lookup stops at the first row of another type
// after a match. Within a type, table order is line order. Types need not be sorted: type 2 stands
// between 0 and 1 here.
const GmInputGuideRow s_inputGuideRows[] = {
    {14, 79590, 0, 0}, {16, 79591, 0, 0}, {15, 79580, 1, 0}, {13, 79580, 1, 0}, {14, 79581, 1, 0}, {16, 79582, 1, 0},
    {12, 79584, 1, 0}, {15, 79585, 2, 0}, {13, 79586, 2, 0}, {14, 79587, 2, 0}, {16, 79588, 2, 0}, {12, 79589, 2, 0},
    {8, 79583, 0, 2},  {4, 79579, 0, 1},  {14, 79590, 0, 1}, {16, 79591, 0, 1}, {15, 79580, 1, 1}, {13, 79580, 1, 1},
    {14, 79581, 1, 1}, {16, 79582, 1, 1}, {12, 79584, 1, 1}, {15, 79585, 2, 1}, {13, 79586, 2, 1}, {14, 79587, 2, 1},
    {16, 79588, 2, 1}, {12, 79589, 2, 1},
};
constexpr unsigned ROWS = sizeof s_inputGuideRows / sizeof s_inputGuideRows[0];
constexpr unsigned GLYPH_BUTTONS = 20;
// On the left side the glyph covers x 0 to 32 and the text starts at 41, so 41 + 134 ends exactly
// at the line width of 175.
constexpr float LINE_WIDTH = 175, LINE_HEIGHT = 45, GLYPH_SIZE = 32, TEXT_WIDTH = 134;
constexpr float TEXT_X_LEFT = 41, TEXT_X_RIGHT = 90, GLYPH_RIGHT_FROM = 68;
constexpr unsigned GLYPH_LAYER = 9, TEXT_FORMAT = 16;
constexpr unsigned LEFT_TEXT_STYLE = 0x22300, RIGHT_TEXT_STYLE = 0x28300, LINE_STYLE = 0x300;
constexpr TextStringId EMPTY_TEXT = 1;

struct Line : CtlInstance {
    unsigned m_line = 0, m_type = 0;
    unsigned m_row = GM_INPUT_GUIDE_NO_ROW;
    bool m_left = true;

    void OnCreate(uintptr_t param) {
        const GmInputGuideLineCreate& create = *(const GmInputGuideLineCreate*)param;
        m_line = create.line;
        m_type = create.type;
        m_row = GmInputGuideFindRow(m_type, m_line);
        for (unsigned msg : {FRAME_MSG_GAMEPAD_ACTIVE, FRAME_MSG_GAMEPAD_OVERLAY_CHANGED, FRAME_MSG_GAMEPAD_MODIFIER})
            FrameRegisterMsg(m_frameId, msg);
        // Both text children are made up front, since their styles differ by side; the layer build
        // fills one and blanks the other when the guide changes halves.
        for (unsigned code : {GM_INPUT_GUIDE_LINE_LEFT_TEXT, GM_INPUT_GUIDE_LINE_RIGHT_TEXT}) {
            unsigned style = code == GM_INPUT_GUIDE_LINE_LEFT_TEXT ? LEFT_TEXT_STYLE : RIGHT_TEXT_STYLE;
            FrameId text = FrameCreate(m_frameId, style, code, CtlTextProc, 0, nullptr);
            CtlSendValue89(text, TEXT_FORMAT);
            CtlTextSetCodedText(text, TextEncodeId(EMPTY_TEXT));
        }
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void Refresh() {
        m_row = GmInputGuideFindRow(m_type, m_line);
        FrameInvalidate(m_frameId);
    }
    void OnGamepadActive(void*, void*) { Refresh(); }
    // The side of the screen the guide's middle is on.
    void OnRect(void*, void*) {
        FrameId guide = FrameGetParent(m_frameId);
        Vec2 position, size, screen;
        FrameGetRect(guide, nullptr, &size, nullptr, nullptr);
        // The guide's centre is mapped into frame 0, whose screen width it is compared with. A
        // centre exactly on the middle counts as right.
        position = FrameMapPoint(guide, {size.x / 2, size.y / 2}, 0);
        FrameGetRect(0, nullptr, nullptr, &screen, nullptr);
        bool left = position.x < screen.x / 2;
        if (left == m_left) return;
        m_left = left;
        FrameInvalidate(m_frameId);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const GmInputGuideRow* row = GmInputGuideGetRow(m_row);
        TextStringId text = 0;
        // GM_INPUT_GUIDE_NO_ROW gives a null row. With button 0 already excluded, the subtraction
        // limits buttons to 1 through 20.
        if (row && row->button && FrameGamepadIsActive() && row->button - 1 < GLYPH_BUTTONS) {
            HFrameImageList list = nullptr;
            unsigned index = 0;
            UiInputGetButtonGlyph(row->button, &list, &index);
            if (list) {
                float x0 = m_left ? build.frame.x0 : build.frame.x1 + GLYPH_RIGHT_FROM;
                const MathRect rect = {x0, build.frame.y1 - GLYPH_SIZE, x0 + GLYPH_SIZE, build.frame.y1};
                if (build.invalid & 1u << GLYPH_LAYER)
                    FrameAddImage(m_frameId, &rect, list, index, GLYPH_LAYER, nullptr);
                // The text is taken only once a glyph was found, so a line without a glyph shows
                // no text either.
                text = row->text;
            }
        }
        FrameId shown =
            FrameGetChild(m_frameId, m_left ? GM_INPUT_GUIDE_LINE_LEFT_TEXT : GM_INPUT_GUIDE_LINE_RIGHT_TEXT);
        FrameId other =
            FrameGetChild(m_frameId, m_left ? GM_INPUT_GUIDE_LINE_RIGHT_TEXT : GM_INPUT_GUIDE_LINE_LEFT_TEXT);
        CtlTextSetCodedText(shown, TextEncodeId(text ? text : EMPTY_TEXT));
        CtlTextSetText(other, u"");
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float x = m_left ? TEXT_X_LEFT : TEXT_X_RIGHT;
        // Centres the text box on the glyph, with y growing upward. At height 45 the glyph spans
        // 13 to 45, centre 29; y is 13 - 6.5 = 6.5, and a box 45 high from there also has its
        // centre at 29.
        float y = layout.height - GLYPH_SIZE + (GLYPH_SIZE - layout.height) / 2;
        for (unsigned code : {GM_INPUT_GUIDE_LINE_LEFT_TEXT, GM_INPUT_GUIDE_LINE_RIGHT_TEXT})
            FrameSetRect(FrameGetChild(m_frameId, code), {x, y}, {TEXT_WIDTH, layout.height});
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = LINE_WIDTH;
        measure.size[1] = LINE_HEIGHT;
    }
};

struct Guide : CtlInstance {
    void OnCreate(uintptr_t param) {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        for (unsigned line = 0; line < GM_INPUT_GUIDE_LINES; ++line) {
            // This local lives for one loop pass, so the line copies both fields in its OnCreate
            // instead of keeping the pointer.
            const GmInputGuideLineCreate create = {line, (unsigned)param};
            FrameCreate(m_frameId, LINE_STYLE, line, GmInputGuideLineProc, (uintptr_t)&create, nullptr);
        }
    }
    // Layout and measure both walk the children through here, so hidden lines take no room in
    // either and the two agree on sizes.
    template <class Fn> void EachShown(Fn fn) const {
        TArray<FrameId> children;
        FrameGetChildren(m_frameId, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            if (FrameIsShown(children[i])) fn(children[i], FrameGetPreferredSize(children[i]));
    }
    // Top to bottom.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float top = layout.height;
        EachShown([&](FrameId child, Vec2 size) {
            top -= size.y;
            FrameSetRect(child, {0, top}, {layout.width, size.y});
        });
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float width = LINE_WIDTH, height = 0;
        EachShown([&](FrameId, Vec2 size) {
            width = std::max(width, size.x);
            height += size.y;
        });
        measure.size[0] = width;
        measure.size[1] = height;
    }
};

} // namespace

unsigned GmInputGuideFindRow(unsigned type, unsigned line) {
    const bool held = FrameGamepadIsModifierActive(1) || FrameGamepadIsModifierActive(2);
    unsigned row = 0;
    while (row < ROWS && s_inputGuideRows[row].type != type)
        ++row;
    for (unsigned found = 0; row < ROWS && s_inputGuideRows[row].type == type; ++row) {
        const GmInputGuideRow& r = s_inputGuideRows[row];
        // Rows without a modifier drop out while modifier 1 or 2 is held. Otherwise they depend on
        // the modifier query answering true for 0.
        if ((held && !r.modifier) || !FrameGamepadIsModifierActive(r.modifier)) continue;
        if (found++ == line) return row;
    }
    return GM_INPUT_GUIDE_NO_ROW;
}

const GmInputGuideRow* GmInputGuideGetRow(unsigned row) {
    return row < ROWS ? &s_inputGuideRows[row] : nullptr;
}

unsigned GmInputGuideProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<Guide>(hdr, data, result);
}

unsigned GmInputGuideLineProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // These two messages are handled here, then still passed on to the instance proc below.
    switch (hdr->msgId) {
    case FRAME_MSG_GAMEPAD_OVERLAY_CHANGED:
    case FRAME_MSG_GAMEPAD_MODIFIER: static_cast<Line*>(CtlInstanceGet(*hdr))->Refresh(); break;
    }
    return CtlInstanceProc<Line>(hdr, data, result);
}
