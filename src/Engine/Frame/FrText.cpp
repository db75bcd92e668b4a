// The text side of frames: text styles, each frame's style, laying a text out in lines (word wrapping with the
// line-break rules of Chinese, Japanese and Korean text) into text models or measurements, and decoding coded
// strings for a frame.
#include <algorithm>
#include <new>

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrModel.h"

using namespace IFrame;

namespace {

// Also the size of the line array in LayoutCore, so the line count must be held to it.
constexpr unsigned TEXT_LINES_MAX = 1000;
constexpr unsigned FRAME_TEXT_LAYER = 6;
constexpr float TEXT_HEIGHT_MANY_LINES = 4194303;
// At most one of these flags may reach the font; TextFlagsCombine settles conflicts.
constexpr uint32_t TEXT_FLAGS_EXCLUSIVE = 0x1 | 0x8 | 0x10 | 0x40;

// Indexed by style number.
TArray<FrameTextStyle> s_styleData;

// Sorted; characters that may not begin a line, and characters that may not end one.
constexpr char16_t NO_LINE_BEGIN[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
constexpr char16_t NO_LINE_END[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
// The counts guard against an entry lost or added by accident. They do not check the order, which
// the binary search depends on.
static_assert(sizeof NO_LINE_BEGIN / sizeof *NO_LINE_BEGIN == 71);
static_assert(sizeof NO_LINE_END / sizeof *NO_LINE_END == 23);

template <size_t N> bool InTable(const char16_t (&table)[N], char16_t ch) {
    return std::binary_search(table, table + N, ch);
}

// Covers kana, ideographs, Hangul syllables and the full-width and half-width forms. It looks at
// single UTF-16 units, so surrogates do not count, and BreakAllowed thereby keeps a surrogate pair
// together.
bool IsCjk(char16_t ch) {
    return (ch >= 0x3000 && ch <= 0x9FAF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFDC);
}

// Whether a line may break before text[pos]; lines break only inside the line, never before its first character
// unless that is a space or a control character.
bool BreakAllowed(const char16_t* text, unsigned pos) {
    char16_t c = text[pos];
    if (!pos) return c <= 32;
    char16_t b = text[pos - 1];
    // Between two non-CJK characters a break needs a space or control character at pos itself. In
    // "ab cd" it is allowed before the space, not before the c.
    if (c > 32 && !IsCjk(c) && !IsCjk(b)) return false;
    return !InTable(NO_LINE_BEGIN, c) && !InTable(NO_LINE_END, b);
}

// One laid-out line: where it starts, what it draws and what it consumes.
struct Line {
    // Points into the caller's text, so the line is not zero-terminated and lives no longer than
    // that text.
    const char16_t* start;
    unsigned drawn;
    unsigned consumed;
    float width;
};

// The font settings shared by all lines of one text.
struct Layout {
    HGrFont font;
    float height;
    uint32_t flags;
    unsigned layoutFlags;
};

// Takes one line from the front of the text: measures how much fits, cuts at a newline, then steps
// back to a place where a break is allowed. continues tells that the line begins after earlier
// text, which lets a word that does not fit move down whole.
Line FitLine(const Layout& layout, const char16_t* start, unsigned remaining, float available, bool continues) {
    Line line = {start, 0, 0, 0};
    uint32_t fit = 0;
    GrFontMeasureText(layout.font, start, remaining, available, layout.height, layout.flags, &fit, &line.width);
    if (fit > remaining) fit = remaining;
    // A single line keeps what fits, with no regard for newlines or word breaks.
    if (layout.layoutFlags & FRAME_TEXT_SINGLE_LINE) {
        line.drawn = line.consumed = fit;
        return line;
    }
    unsigned end = 0;
    while (end < fit && start[end] != '\n')
        ++end;
    unsigned drawn = end, skipped = 0;
    // If all of the remaining text fits, there is nothing to break and trailing spaces stay drawn.
    // Otherwise start[end] is a newline or the first character that did not fit, and the search
    // starts right there.
    if (end != remaining) {
        unsigned r = end + 1;
        // When no position allows a break, r wraps round to (unsigned)-1, which the test below
        // looks for.
        while (r-- > 0 && !BreakAllowed(start, r)) {
        }
        if (r != (unsigned)-1) {
            // The space or newline at the break is consumed but not drawn. If 8 characters of
            // "hello world" fit, r goes back to 5: 5 are drawn, 1 is skipped, and the next line
            // starts at "world".
            if (start[r] <= 32) skipped = 1;
            drawn = r;
            // Further blanks before the break are skipped too, so they do not widen the line and
            // upset right or centred alignment.
            while (drawn && start[drawn - 1] <= 32) {
                --drawn;
                ++skipped;
            }
        } else if (continues) {
            drawn = 0; // the word moves whole to the next line
        }
    }
    // The first measurement covered all the characters that fit, so a shorter line is measured
    // again, with no real width limit.
    if (drawn != fit) {
        line.width = 0;
        if (drawn)
            GrFontMeasureText(layout.font, start, drawn, 1e30f, layout.height, layout.flags, nullptr, &line.width);
    }
    line.drawn = drawn;
    line.consumed = drawn + skipped;
    return line;
}

} // namespace

uint32_t IFrame::TextFlagsCombine(uint32_t fontFlags, uint32_t styleFlags, uint32_t ownFlags) {
    uint32_t flags = fontFlags | styleFlags | ownFlags;
    uint32_t set = flags & TEXT_FLAGS_EXCLUSIVE;
    // set & (set - 1) clears the lowest bit, so zero means at most one exclusive flag and no
    // conflict. With 0x1 and 0x8 both set, 9 & 8 is 8, and the choice below keeps 0x1.
    if (!(set & (set - 1))) return flags;
    uint32_t keep = set & 0x1 ? 0x1 : set & 0x8 ? 0x8 : set & 0x40 ? 0x40 : 0x10;
    return (flags & ~TEXT_FLAGS_EXCLUSIVE) | keep;
}

namespace {

// Works in two passes: it first splits the text into lines, then places them from the top down,
// since vertical alignment needs the line count. Results go to whichever outputs the caller asked
// for, and at least one of params and models must be given.
void LayoutCore(Frame* frame, const char16_t* text, unsigned length, const MathRect* rect, unsigned layoutFlags,
                unsigned style, uint32_t fontFlags, uint32_t color, const FrameTextParams* params,
                TArray<HGrModel>* models) {
    ASSERT(text);
    ASSERT(params || models);
    if (style == FRAME_TEXT_STYLE_DEFAULT) style = frame->text.style;
    const FrameTextParams none = {};
    const FrameTextParams& in = params ? *params : none;

    const FrameTextStyle entry = FrameTextStyleGet(style);
    Layout layout;
    uint32_t ownFlags;
    float offset;
    FrameFontGet(entry.font, &layout.font, &layout.height, &ownFlags, &offset);
    float h = layout.height;
    if (!h) FATAL("fontHeight");
    layout.flags = TextFlagsCombine(fontFlags, entry.flags, ownFlags);
    layout.layoutFlags = layoutFlags;
    // A colour whose alpha byte is 0 means the style's own colour, which is why callers may pass
    // 0.
    if (!(color >> 24)) color = entry.color;
    if (!(color >> 24)) FATAL("color.a");

    float* continuation = nullptr;
    if (in.flags & FRAME_TEXT_PARAM_CONTINUATION) {
        if (!in.continuation) FATAL("params->continuation");
        continuation = in.continuation;
    }
    MathRect r = *rect;
    // Continuation lets several calls form one paragraph. Element 0 is how far the current line is
    // already filled, and element 1 is the vertical shift so far, zero or negative, which lowers
    // the top here but not past r.y0.
    if (continuation) r.y1 = std::max(r.y0, r.y1 + continuation[1]);
    bool valid = MathRectIsValid(r);
    float w = valid ? r.x1 - r.x0 : 0;
    float height = valid ? r.y1 - r.y0 : 0;
    unsigned maxLines = 1;
    if (!(layoutFlags & FRAME_TEXT_SINGLE_LINE)) {
        // n lines take n * h plus a 2-unit gap between them. With h = 12 and a height of 40, (40 +
        // 2) / (12 + 2) gives 3 lines. Rounding also admits a line that misses by less than half,
        // and at least one line is laid out. Huge heights skip the conversion to int.
        if (height > TEXT_HEIGHT_MANY_LINES)
            maxLines = TEXT_LINES_MAX;
        else
            maxLines = std::max(1, MathRound((height + 2) / (h + 2)));
        maxLines = std::min(maxLines, TEXT_LINES_MAX);
    }

    unsigned remaining = 0;
    // Stops at a zero character or at length, whichever comes first, so length may be larger than
    // the text.
    while (remaining < length && text[remaining])
        ++remaining;
    Line lines[TEXT_LINES_MAX];
    unsigned count = 0, consumed = 0;
    const char16_t* p = text;
    // A line may consume nothing, for instance when a word moves down whole or no character fits.
    // The line limit is then what ends the loop.
    while (count < maxLines && remaining) {
        bool continues = !count && continuation && continuation[0] > 0;
        // The first line has less room by the part that earlier text has filled.
        float available = w - (!count && continuation ? continuation[0] : 0);
        Line& line = lines[count++] = FitLine(layout, p, remaining, available, continues);
        p += line.consumed;
        remaining -= line.consumed;
        consumed += line.consumed;
    }

    if (in.flags & FRAME_TEXT_PARAM_LINE_DATA) {
        if (!in.lineData) FATAL("params->lineData");
        in.lineData->SetCount(in.lineData->Count() + count, in.lineData->Count());
    }
    // Includes the skipped spaces and newlines, so the text that did not fit begins at text plus
    // this count.
    if (in.flags & FRAME_TEXT_PARAM_CHARS) {
        if (!in.chars) FATAL("params->chars");
        *in.chars = consumed;
    }
    MathRect* bounds = nullptr;
    if (in.flags & FRAME_TEXT_PARAM_BOUNDS) {
        if (!in.bounds) FATAL("params->bounds");
        // Starts as the rectangle turned inside out, so the first line sets the sides. With no
        // lines it stays inverted.
        bounds = in.bounds;
        *bounds = {r.x1, r.y1, r.x0, r.y0};
    }

    float pixel = FrameGetPixelSize();
    float y;
    // Finds y for the first line, with y growing upward. With h = 12, a pixel size of 1 and three
    // lines, a bottom of 10 gives 38, and the lines fall at 38, 24 and 10. Centring puts the
    // middle of the whole block at the middle of the rectangle.
    if (layoutFlags & FRAME_TEXT_LAST_LINE_AT_Y0)
        y = r.y0 + (float)(count - 1) * (h + 2);
    else if (layoutFlags & FRAME_TEXT_CENTER_V)
        y = ((h + 2) * (float)count - 2) / 2 + (r.y0 + r.y1) / 2 - h;
    else
        y = r.y1 - h;
    y = std::min(y + offset, r.y1);

    // Right alignment wins if both flags are set.
    bool centre = !(layoutFlags & FRAME_TEXT_RIGHT) && (layoutFlags & FRAME_TEXT_CENTER_H);
    for (unsigned i = 0; i < count; ++i) {
        const Line& line = lines[i];
        float x = layoutFlags & FRAME_TEXT_RIGHT ? r.x1 - line.width
                  : centre                       ? (r.x0 + r.x1) / 2 - line.width / 2
                                                 : r.x0;
        // The first line starts after the earlier text, or moves by half of it when centred, and
        // the bounds are widened to the position before that move. Each further line lowers
        // element 1 by one line step, and element 0 ends as the right end of the last line, ready
        // for the next call.
        if (continuation) {
            if (!i) {
                if (bounds) bounds->x0 = x;
                x += centre ? continuation[0] / 2 : continuation[0];
            } else {
                continuation[1] -= h + 2 * pixel;
            }
            continuation[0] = x + line.width - r.x0;
        }
        // Text starts on whole pixels. The continuation was stored before this rounding, so the
        // error does not build up from call to call.
        x = MathRoundF(x / pixel) * pixel;
        float snappedY = MathRoundF(y / pixel) * pixel;
        MathRect lineRect = {x, snappedY, x + line.width, snappedY + h};
        if (bounds) {
            bounds->x0 = std::min(bounds->x0, lineRect.x0);
            bounds->y0 = std::min(bounds->y0, lineRect.y0);
            bounds->x1 = std::max(bounds->x1, lineRect.x1);
            bounds->y1 = std::max(bounds->y1, lineRect.y1);
        }
        if (in.flags & FRAME_TEXT_PARAM_LINE_DATA) in.lineData->Add({line.start, line.drawn, line.consumed, lineRect});
        // Without models this is a pure measurement.
        if (models) {
            const float position[3] = {x, snappedY, 0};
            const float clip[4] = {lineRect.x0, lineRect.y0, lineRect.x1, lineRect.y1};
            models->Add(
                GrFontCreateTextModel(layout.font, line.start, line.drawn, h, position, clip, &color, layout.flags));
        }
        // With h = 12 and a pixel size of 1, the next line lies 14 units lower.
        y -= h + 2 * pixel;
    }
    // Gives back the font handle obtained from FrameFontGet above.
    HandleClose(layout.font);
}

// A decode pending for a frame, replaced by a newer one with the same code.
struct DecodeRequest {
    THashLink<DecodeRequest> link;
    FrameId frameId;
    unsigned code;
};
// Keyed by frame id, so all requests of one frame can be found from its id. The table's entries
// are created in FrameDecodeText and freed by DeleteRequest.
THashTableDeclare<DecodeRequest, &DecodeRequest::link> s_pending;

// The request was built in place in memory from ALLOC, so it is unlinked, destroyed and freed by
// hand, in that order.
void DeleteRequest(DecodeRequest* request) {
    s_pending.Remove(request);
    request->~DecodeRequest();
    MemFree(request);
}

void TextDecoded(void* ptr, const char16_t* text) {
    ASSERT(ptr);
    DecodeRequest* request = (DecodeRequest*)ptr;
    FrameMsgTextDecoded msg = {request->code, text};
    // The code and the frame are read from the request before it is deleted, and it is deleted
    // before the message goes out. The handler may then ask for a new decode with the same code
    // without meeting the old request.
    Frame* frame = Lookup(request->frameId);
    DeleteRequest(request);
    SendTop(frame, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
}

Frame* LookupForText(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId);
}

} // namespace

void IFrame::TextConstruct(Frame* frame, Frame* parent) {
    // Copies the parent's style number once. A later change to the parent does not reach the
    // child.
    frame->text.style = parent ? parent->text.style : 0;
}

// Pending decodes of the frame deliver nothing.
void IFrame::TextRelease(Frame* frame) {
    FrameId frameId = frame->msg.frameId;
    auto same = [frameId](const DecodeRequest* request) { return request->frameId == frameId; };
    // A frame can have several requests with different codes, so this repeats until none is found.
    // Each is cancelled before it is deleted, because the cancel call needs the request pointer
    // that identifies the decode.
    while (DecodeRequest* request = s_pending.FindIf(frameId, same)) {
        TextDecodeCancel(TextDecoded, request);
        DeleteRequest(request);
    }
}

void IFrame::TextDestroy(Frame*) {}

void IFrame::TextStylesFree() {
    s_styleData.Free();
}

void FrameTextStyleRegister(unsigned style, uint32_t font, uint32_t flags, const uint32_t* color, const char16_t* tag) {
    if (!(*color >> 24)) FATAL("color.a != 0");
    // Fills the gap up to the number with opaque white entries that have no tag: registering style
    // 3 first creates 0 to 3. Registering a number again replaces its entry.
    while (s_styleData.Count() <= style)
        s_styleData.Add({0, 0, 0xFFFFFFFF, nullptr});
    s_styleData[style] = {font, flags, *color, tag};
}

// Ignores case and gives the lowest matching number, or -1. Entries without a tag cannot match.
int FrameTextStyleFind(const char16_t* tag) {
    if (!tag) FATAL("textMlFontTag");
    for (unsigned i = 0; i < s_styleData.Count(); ++i) {
        const char16_t* own = s_styleData[i].tag;
        if (own && !StrCmpI(own, tag)) return (int)i;
    }
    return -1;
}

// Copes with any number: an empty table gives an opaque white default, and a number past the end
// falls back to the last entry, so with 5 styles 9 gives style 4.
FrameTextStyle FrameTextStyleGet(unsigned style) {
    if (!s_styleData.Count()) return {0, 0, 0xFFFFFFFF, nullptr};
    if (style >= s_styleData.Count()) {
        style = s_styleData.Count() - 1;
        while (style && !(s_styleData[style].color >> 24))
            --style;
        if (!(s_styleData[style].color >> 24)) FATAL("s_styleData[style].color.a != 0");
    }
    return s_styleData[style];
}

// The style must be a real number, not FRAME_TEXT_STYLE_DEFAULT, because the default resolves to
// this very field. The frame is told after the field is set.
void FrameSetTextStyle(FrameId frameId, unsigned style) {
    Frame* frame = LookupForText(frameId);
    frame->text.style = style;
    SendTop(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

float FrameGetTextHeight(FrameId frameId) {
    return FrameTextStyleGetHeight(LookupForText(frameId)->text.style);
}

float FrameTextStyleGetHeight(unsigned style) {
    ASSERT(style != FRAME_TEXT_STYLE_DEFAULT);
    float height;
    // No font is requested here, so there is no handle to close.
    FrameFontGet(FrameTextStyleGet(style).font, nullptr, &height, nullptr, nullptr);
    return height;
}

void FrameLayoutText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect, unsigned layoutFlags,
                     unsigned style, uint32_t fontFlags, uint32_t color, const FrameTextParams* params,
                     TArray<HGrModel>* models) {
    Frame* frame = LookupForText(frameId);
    ASSERT(text);
    LayoutCore(frame, text, length, rect, layoutFlags, style, fontFlags, color, params, models);
}

// Runs the same layout as drawing does, so the size agrees with what would be drawn. A caller's
// own params are copied, and its outputs, such as the line data, are still filled.
Vec2 FrameMeasureText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect,
                      unsigned layoutFlags, unsigned style, uint32_t fontFlags, const FrameTextParams* params) {
    Frame* frame = LookupForText(frameId);
    ASSERT(text);
    FrameTextParams measure = params ? *params : FrameTextParams{};
    MathRect local;
    // Uses the caller's bounds if it asked for them, and a local rectangle otherwise.
    if (!(measure.flags & FRAME_TEXT_PARAM_BOUNDS)) {
        measure.flags |= FRAME_TEXT_PARAM_BOUNDS;
        measure.bounds = &local;
    }
    LayoutCore(frame, text, length, rect, layoutFlags, style, fontFlags, 0, &measure, nullptr);
    const MathRect& bounds = *measure.bounds;
    // Empty text leaves the bounds inverted, which counts as no size.
    if (!MathRectIsValid(bounds)) return {0, 0};
    return {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
}

unsigned FrameSendTextMsg(FrameId frameId, unsigned msgId, const char16_t* text, unsigned length, const MathRect* rect,
                          unsigned layoutFlags, uint32_t fontFlags, uintptr_t word, const FrameTextParams* params,
                          TArray<HGrModel>* models) {
    ASSERT(frameId);
    ASSERT(msgId >= FRAME_MSG_EX);
    ASSERT(text);
    // The rectangle is copied into the message, while text, params and models stay pointers. A
    // handler can pass the message straight to FrameAddTextEx.
    FrameTextMsg msg = {text, length, *rect, layoutFlags, fontFlags, word, params, models};
    return FrameSendMsg(frameId, msgId, &msg, nullptr);
}

void FrameAddText(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect, unsigned layoutFlags,
                  unsigned style, uint32_t fontFlags, uint32_t color, const FrameTextParams* params,
                  TArray<HGrModel>* models, unsigned layer) {
    Frame* frame = LookupForText(frameId);
    ASSERT(text);
    TArray<HGrModel> made;
    TArray<HGrModel>* target = models ? models : &made;
    // Marks where the new models begin, so models already in the caller's array are not added to
    // the frame a second time.
    unsigned first = target->Count();
    LayoutCore(frame, text, length, rect, layoutFlags, style, fontFlags, color, params, target);
    if (target->Count() > first) FrameAddModels(frameId, target->Count() - first, target->Ptr() + first, layer);
    // Without the caller's array the frame keeps the only references.
    for (unsigned i = 0; i < made.Count(); ++i)
        HandleClose(made[i]);
}

// Draws with the frame's own style and that style's colour.
void FrameAddTextEx(FrameId frameId, const FrameTextMsg* msg) {
    FrameAddText(frameId, msg->text, msg->length, &msg->rect, msg->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                 msg->fontFlags, 0, msg->params, msg->models, FRAME_TEXT_LAYER);
}

// Appends one position, the lower-left corner, and one model for each line, blank lines included,
// so the two lists run in step.
void FrameTextToModels(FrameId frameId, const char16_t* text, unsigned count, const MathRect* box, unsigned layoutFlags,
                       uint32_t color, TArray<Vec2>* positions, TArray<HGrModel>* models) {
    Frame* frame = LookupForText(frameId);
    ASSERT(models);
    TArray<FrameTextLine> lines;
    FrameTextParams params = {};
    if (positions) {
        params.flags = FRAME_TEXT_PARAM_LINE_DATA;
        params.lineData = &lines;
    }
    LayoutCore(frame, text, count, box, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, 0, color, &params, models);
    for (unsigned i = 0; i < lines.Count(); ++i)
        positions->Add({lines[i].rect.x0, lines[i].rect.y0});
}

void FrameCreateTextModels(FrameId frameId, const char16_t* text, unsigned length, const MathRect* rect,
                           unsigned layoutFlags, unsigned style, uint32_t fontFlags, uint32_t color,
                           const FrameTextParams* params, TArray<HGrModel>* models) {
    ASSERT(models);
    FrameLayoutText(frameId, text, length, rect, layoutFlags, style, fontFlags, color, params, models);
}

HTextDecode FrameDecodeText(FrameId frameId, const CodedString* string, unsigned code) {
    ASSERT(string);
    // The table gets its slots on first use, before anything is looked up in it.
    if (!s_pending.SlotCount()) s_pending.SetSlotCount(16);
    auto same = [frameId, code](const DecodeRequest* request) {
        return request->frameId == frameId && request->code == code;
    };
    // A newer request with the same code replaces the older one, whose decode is cancelled first
    // so that the frame does not hear an outdated text.
    if (DecodeRequest* old = s_pending.FindIf(frameId, same)) {
        TextDecodeCancel(TextDecoded, old);
        DeleteRequest(old);
    }
    DecodeRequest* request = new (ALLOC(sizeof(DecodeRequest))) DecodeRequest;
    request->frameId = frameId;
    request->code = code;
    // The request has to be in the table before TextDecode starts. If TextDecoded ran within that
    // call, it would remove and free the request, so nothing may touch it afterwards.
    s_pending.Add(request, frameId);
    return TextDecode(string, TextDecoded, request);
}
