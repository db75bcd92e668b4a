// A credits category: title, subtitle, and the names of its names texts, which are decoded for the current language
// and split at ";".
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/Credits/Credits.h"

namespace {

// The id that marks an absent text in a credits row. It is tested before a line is created or a
// decode requested.
constexpr TextStringId TEXT_NONE = 100298;
constexpr unsigned TEXT_STYLE_TITLE = 9, TEXT_STYLE_SUBTITLE = 8, TEXT_STYLE_NAME = 0;
constexpr unsigned LINE_STYLE = 0x300;
constexpr unsigned STYLE_AUTO_HEIGHT = 0x80000;
constexpr unsigned TEXT_FLAGS = 64;

// The two ids are kept so that a language change can decode the names again.
struct Category {
    TextStringId names1TextId;
    TextStringId names2TextId;
};

Category* Get(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (Category*)*hdr->param;
}

// The text lines share one shape: a text style, padding, and the flags word they send themselves once created.
unsigned LineProc(const FrameMsgHdr* hdr, void* data, void* result, unsigned textStyle, const MathRect& padding) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextProc;
        *create.style |= STYLE_AUTO_HEIGHT;
        return 0;
    }
    // The text style and flags need an existing frame, so they wait for this message instead of
    // being set during class creation.
    case FRAME_MSG_CREATED:
        FrameSetTextStyle(hdr->frameId, textStyle);
        CtlSendValue89(hdr->frameId, TEXT_FLAGS);
        break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = padding; return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned CreditsTitleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The second and fourth numbers are the vertical padding: 80 units in all for a title, against
    // 40 for a subtitle and 8 for a name.
    return LineProc(hdr, data, result, TEXT_STYLE_TITLE, {0, 16, 0, 64});
}
unsigned CreditsSubtitleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return LineProc(hdr, data, result, TEXT_STYLE_SUBTITLE, {0, 8, 0, 32});
}
unsigned CreditsNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return LineProc(hdr, data, result, TEXT_STYLE_NAME, {4, 4, 4, 4});
}

// Only requests the texts; the result comes back as FRAME_MSG_TEXT_DECODED. The first child code
// of each group doubles as the request's code and tells the two answers apart. An absent text is
// not requested and gets no answer.
void Decode(FrameId frameId, const Category& category) {
    if (category.names1TextId != TEXT_NONE)
        FrameDecodeText(frameId, TextEncodeId(category.names1TextId), CREDITS_CHILD_NAMES1);
    if (category.names2TextId != TEXT_NONE)
        FrameDecodeText(frameId, TextEncodeId(category.names2TextId), CREDITS_CHILD_NAMES2);
}

// Each name of the text becomes the next child from first; children left over from a longer text go.
void SplitNames(FrameId frameId, const Category& category, const char16_t* text, unsigned first, unsigned end) {
    ASSERT_TEXT(first < end, "childCodeFirst < childCodeTerm");
    // Two passes run over the text: the first only counts the names, because the choice of centred
    // line or column must be made before a child is created.
    TArray<char16_t> name;
    unsigned names = 0;
    for (const char16_t* cursor = text; *cursor; name.Trunc(0))
        names += StrTokenizeArray(&cursor, u";", &name);
    // A lone name without a first names text is centred, not a column of one.
    if (category.names1TextId == TEXT_NONE && names == 1) {
        first = CREDITS_CHILD_NAMES1;
        end = CREDITS_CHILD_NAMES1_END;
    }
    unsigned code = first;
    for (const char16_t* cursor = text; *cursor; name.Trunc(0)) {
        // An empty piece, as between two adjacent separators, uses up no child code. That keeps
        // the codes without gaps, which the loops over the children rely on.
        if (!StrTokenizeArray(&cursor, u";", &name)) continue;
        ASSERT_TEXT(code < end, "childCode < childCodeTerm");
        FrameId child = FrameGetChild(frameId, code);
        // A child from an earlier decode is reused and only gets new text. "A;B;C" fills first,
        // first + 1 and first + 2.
        if (!child) child = FrameCreate(frameId, 0, code, CreditsNameProc, 0, nullptr);
        CtlTextSetText(child, name.Ptr());
        ++code;
    }
    // If the earlier text had five names and this one has three, the children at first + 3 and
    // first + 4 go. The first missing code ends the search, since the codes have no gaps. An empty
    // text removes all children of the range.
    for (; code < end; ++code) {
        FrameId child = FrameGetChild(frameId, code);
        if (!child) break;
        FrameDestroy(child);
    }
}

// The centred lines (title, subtitle, first names), then the second names in two columns: the odd places right-
// aligned in the left half, the even ones left-aligned in the right half.
template <typename F> void ForEachLine(FrameId frameId, F&& each) {
    // Title and subtitle may each be absent, so a missing one is passed over, whereas a missing
    // name ends its loop.
    for (unsigned code : {CREDITS_CHILD_TITLE, CREDITS_CHILD_SUBTITLE})
        if (FrameId child = FrameGetChild(frameId, code)) each(child, 0u);
    for (unsigned code = CREDITS_CHILD_NAMES1; FrameId child = FrameGetChild(frameId, code); ++code)
        each(child, 0u);
    // Hands over one whole column before the other, with its number as the second argument (0 for
    // centred lines). Five names give places 1, 3 and 5 to column 1, and 2 and 4 to column 2.
    for (unsigned column : {1u, 2u})
        for (unsigned code = CREDITS_CHILD_NAMES2 + column - 1; code < CREDITS_CHILD_NAMES2_END; code += 2) {
            FrameId child = FrameGetChild(frameId, code);
            if (!child) break;
            each(child, column);
        }
}

// Works in two passes, because the columns can be placed only once the centred lines have taken
// their share of the height.
void Arrange(FrameId frameId, float width, float height) {
    MathRect lines = {0, 0, width, height};
    ForEachLine(frameId, [&](FrameId child, unsigned column) {
        if (column) return;
        FrameMarginsParams params = {};
        FrameSetMargins(child, CENTER | TOP | STACK_V, &lines, &params);
    });
    // Stacking from the top has lowered lines.y1 by now. With a height of 300 and centred lines of
    // 120 in total, both columns begin at 180. Each has its own rectangle, so a tall name on one
    // side does not push down the other.
    MathRect columns[2] = {{0, 0, width / 2, lines.y1}, {width / 2, 0, width, lines.y1}};
    ForEachLine(frameId, [&](FrameId child, unsigned column) {
        if (!column) return;
        FrameMarginsParams params = {};
        FrameSetMargins(child, (column == 1 ? RIGHT : LEFT) | TOP | STACK_V, &columns[column - 1], &params);
    });
}

// Sums the heights and keeps the greatest width for each of the three groups, using the same half
// widths for the columns as Arrange does.
Vec2 Measure(FrameId frameId, float width) {
    Vec2 size[3] = {};
    ForEachLine(frameId, [&](FrameId child, unsigned column) {
        Vec2 line = FrameGetPreferredSizeWithin(child, {column ? width / 2 : width, 0});
        size[column].x = line.x > size[column].x ? line.x : size[column].x;
        size[column].y += line.y;
    });
    float columns = size[1].x + size[2].x;
    // The columns stand side by side below the centred lines. Centred lines of 200 by 100 with
    // columns of 90 by 60 and 80 by 40 give a width of 200, as 170 is less, and a height of 100 +
    // 60 = 160.
    return {size[0].x > columns ? size[0].x : columns, size[0].y + (size[1].y > size[2].y ? size[1].y : size[2].y)};
}

} // namespace

unsigned CreditsCategoryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const ConstCreditsRow* row = *(const ConstCreditsRow* const*)data;
        ASSERT_TEXT(row, "msg.createParam");
        ASSERT(!*hdr->param);
        Category* category = (Category*)ALLOC(sizeof(Category));
        *category = {row->names1TextId, row->names2TextId};
        *hdr->param = category;
        if (row->titleTextId != TEXT_NONE)
            CtlTextSetCodedText(FrameCreate(frameId, LINE_STYLE, CREDITS_CHILD_TITLE, CreditsTitleProc, 0, nullptr),
                                TextEncodeId(row->titleTextId));
        if (row->subtitleTextId != TEXT_NONE)
            CtlTextSetCodedText(
                FrameCreate(frameId, LINE_STYLE, CREDITS_CHILD_SUBTITLE, CreditsSubtitleProc, 0, nullptr),
                TextEncodeId(row->subtitleTextId));
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
        // The record must be in place before this call, because handling a decoded text reads it
        // through Get.
        Decode(frameId, *category);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    // The new texts take the same way as the first ones, so existing name lines are reused and
    // surplus ones removed.
    case FRAME_MSG_LANGUAGE: Decode(frameId, *Get(hdr)); break;
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        switch (decoded.code) {
        case CREDITS_CHILD_NAMES1:
            SplitNames(frameId, *Get(hdr), decoded.text, CREDITS_CHILD_NAMES1, CREDITS_CHILD_NAMES1_END);
            break;
        case CREDITS_CHILD_NAMES2:
            SplitNames(frameId, *Get(hdr), decoded.text, CREDITS_CHILD_NAMES2, CREDITS_CHILD_NAMES2_END);
            break;
        default: ASSERT_SWITCH((int)msg.userParam);
        }
        // The number and length of the names may have changed, so both the category's size and its
        // picture have to be renewed.
        FrameUpdateRect(frameId);
        FrameInvalidateRect(frameId);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Arrange(frameId, layout.width, layout.height);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Only the width on offer counts; the height follows from the lines.
        Vec2 size = Measure(frameId, measure.width);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
