/*
 * Lays out, draws and moves through the text of an edit control that has several lines. The
 * display text is wrapped into e->lines, while the scroll position is held as a character index,
 * e->displayed.min, and turned back into a line when needed. Keys, the wheel and the scroll bar
 * wrap the text again before they read lines, then change the position and ask for a redraw.
 * MultiBuildLayers settles the position, drives the scroll bar and leaves e->textRect and
 * e->shownLines for later input. Heights grow upwards: a rect's y1 is its top edge.
 */
#include <algorithm>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEditLocal.h"
#include "Engine/Controls/CtlScroll.h"

using namespace ICtlEdit;

namespace {

constexpr unsigned MOUSE_WHEEL = 0x20;
constexpr float NO_INSET[4] = {};

// Wraps the display text at the text rectangle's width into e->lines, all of them; text that ends in a line
// break (or none) ends with an empty line where the cursor can stand.
void Wrap(Edit* e, const char16_t* display, unsigned length) {
    e->lines.Trunc(0);
    MathRect rect = e->textRect;
    // An empty or inverted width is replaced by a million units, so the text is not wrapped at
    // nothing.
    if (rect.x1 <= rect.x0) rect.x1 = rect.x0 + 1e6f;
    rect.y0 = rect.y1 - 1e7f; // as many lines as the layout gives at once
    TArray<FrameTextLine> data;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINE_DATA, nullptr, nullptr, &data, nullptr};
    for (unsigned at = 0; at < length;) {
        data.Trunc(0);
        FrameMeasureText(e->frameId, display + at, length - at, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
        unsigned before = at;
        for (unsigned l = 0; l < data.Count(); ++l) {

            const FrameTextLine& line = data[l];
            e->lines.Add({(unsigned)(line.start - display), line.drawn, line.consumed, line.rect});
            at = (unsigned)(line.start - display) + line.consumed;
        }
        // A measure that consumed nothing would be repeated forever.
        if (at == before) break;
    }
    // The count is tested first, so an empty text does not read display[-1]. At least one line
    // exists afterwards, which SetFirst and the uses of e.lines.Top() rely on.
    if (!e->lines.Count() || display[length - 1] == '\n') e->lines.Add({length, 0, 0, {}});
}

// The lines the text rectangle holds.
unsigned Fit(const Edit& e) {
    // Lines stand two pixels apart and the last needs no gap below it, hence the two pixels added
    // to the height. With pixel 1 and text height 14 the step is 16, and a height of 46 gives 48 /
    // 16 = 3 lines. The small addend keeps a rounding error from losing the third.
    float pixel = FrameGetPixelSize(), step = FrameGetTextHeight(e.frameId) + 2 * pixel;
    float height = e.textRect.y1 - e.textRect.y0;
    return std::max(1u, (unsigned)((height + 2 * pixel) / step + 1e-4f));
}

// The line that holds a character index.
unsigned LineOf(const Edit& e, unsigned index) {
    unsigned line = 0;
    while (line + 1 < e.lines.Count() && e.lines[line + 1].start <= index)
        ++line;
    return line;
}

// The furthest line that may stand at the top with the view still full: 10 lines of which 4 fit
// give 6.
unsigned LastFirst(const Edit& e) {
    unsigned count = e.lines.Count(), fit = Fit(e);
    return count > fit ? count - fit : 0;
}

// The top line comes from a character index, so the same text stays at the top when a new width
// wraps it differently.
unsigned First(const Edit& e) {
    return std::min(LineOf(e, e.displayed.min), LastFirst(e));
}

void SetFirst(Edit* e, unsigned line) {
    e->displayed.min = e->lines[std::min(line, LastFirst(*e))].start;
    FrameInvalidate(e->frameId);
    FrameUpdateRect(e->frameId);
}

void Rewrap(Edit* e, unsigned style) {
    const char16_t* display = Display(e, style);
    Wrap(e, display, StrLen(display));
}

void ScrollLines(Edit* e, int lines) {
    unsigned first = First(*e);
    unsigned target = lines < 0 ? first - std::min(first, (unsigned)-lines) : first + (unsigned)lines;
    target = std::min(target, LastFirst(*e));
    if (target != first) SetFirst(e, target);
}

// The cursor on a line, as near to the remembered x as the line allows.
unsigned AtRememberedX(const Edit& e, const char16_t* display, unsigned line) {
    const Line& l = e.lines[line];
    return l.start + HitX(e.frameId, display + l.start, l.drawn, e.rememberedX);
}

// Keys that move by lines and pages; false for the others.
bool LineKey(Edit* e, unsigned style, const FrameMsgKey& key) {
    bool ctrl = key.modifiers & MOD_CTRL;
    const char16_t* display = Display(e, style);
    Wrap(e, display, StrLen(display));
    unsigned line = LineOf(*e, e->cursor), first = First(*e), fit = Fit(*e), count = e->lines.Count();
    switch (key.key) {
    case OS_KEY_HOME:
    case OS_KEY_END:
        if (ctrl) return false;
        e->cursor = e->lines[line].start + (key.key == OS_KEY_END ? e->lines[line].drawn : 0);
        // End remembers the full text width, so Up and Down afterwards aim at the right end of
        // each line, and Home does the same for the left.
        e->rememberedX = key.key == OS_KEY_END ? e->textRect.x1 - e->textRect.x0 : 0;
        break;
    case OS_KEY_PAGE_DOWN:
        if (first + fit < count) {
            e->cursor = e->lines[first + fit].start;
            SetFirst(e, first + fit);
        } else {
            e->cursor = StrLen(display);
        }
        break;
    case OS_KEY_PAGE_UP:
        if (!e->cursor) return true;
        if (first) {
            unsigned target = first > fit ? first - fit : 0;
            e->cursor = e->lines[target].start;
            SetFirst(e, target);
        } else {
            e->cursor = 0;
        }
        break;
    case OS_KEY_DOWN:
    case OS_KEY_UP: {
        bool down = key.key == OS_KEY_DOWN;
        if (down ? line + 1 >= count : !line) return true;
        unsigned target = down ? line + 1 : line - 1;
        e->cursor = AtRememberedX(*e, display, target);
        if (target < first)
            SetFirst(e, target);
        else if (target >= first + fit)
            SetFirst(e, target + 1 - fit);
        break;
    }
    default: return false;
    }
    // The places above are counted in the display text, so the cursor is cut to the length of the
    // edit's own text.
    e->cursor = std::min(e->cursor, Length(*e));
    // With Shift held selEnd stays where it was and the selection stretches from there to the
    // cursor.
    if (!(key.modifiers & MOD_SHIFT)) e->selEnd = e->cursor;
    FrameInvalidate(e->frameId);
    ImeSelection(*e, style);
    return true;
}

// The lines from first to last as the layout places them in the text rectangle.
void ShownLines(const Edit& e, const char16_t* display, TArray<Line>* shown) {
    TArray<FrameTextLine> data;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINE_DATA, nullptr, nullptr, &data, nullptr};
    // Measured again from the first displayed character, since the rects in e.lines are not placed
    // for a scrolled view.
    unsigned from = e.displayed.min;
    FrameMeasureText(e.frameId, display + from, e.displayed.max - from, &e.textRect, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                     &params);
    for (unsigned l = 0; l < data.Count(); ++l)
        shown->Add({(unsigned)(data[l].start - display), data[l].drawn, data[l].consumed, data[l].rect});
    const Line& last = e.lines.Top();
    if (last.consumed || last.start < e.displayed.min || last.start > e.displayed.max) return;
    // The empty line after a final line break.
    float height = FrameGetTextHeight(e.frameId), x = e.textRect.x0;
    float top = shown->Count() ? shown->Top().rect.y0 - 2 * FrameGetPixelSize() : e.textRect.y1;
    shown->Add({last.start, 0, 0, {x, top - height, x, top}});
}

} // namespace

void ICtlEdit::MultiCreated(Edit* e, unsigned style) {
    FrameId frameId = e->frameId;
    // The scroll frame is made even when the style hides it, because MultiBuildLayers stops with
    // FATAL if it is missing.
    FrameId scroll = FrameCreate(frameId, 0, CTL_EDIT_CHILD_SCROLL, ChildProcs(frameId).scroll, 0, nullptr);
    if (style & CTL_EDIT_STYLE_NO_SCROLLBAR) FrameShow(scroll, 0);
    FrameSetMouseFlags(frameId, MOUSE_WHEEL, 0);
}

void ICtlEdit::MultiReset(Edit* e) {
    e->cursor = e->selEnd = 0;
    e->displayed = {};
    e->requestedFirst = -1;
    e->rememberedX = 0;
    e->takeX = false;
}

void ICtlEdit::MultiLayout(Edit* e, const FrameMsgLayout& layout) {
    FrameId scroll = FrameGetChild(e->frameId, CTL_EDIT_CHILD_SCROLL);
    if (!scroll) return;
    float width = FrameGetPreferredSize(scroll).x;
    FrameSetRect(scroll, {layout.width - width, 0}, {width, layout.height});
}

void ICtlEdit::MultiBuildLayers(Edit* e, unsigned style, const FrameMsgBuildLayers& build) {
    FrameId frameId = e->frameId;
    FrameId scroll = FrameGetChild(frameId, CTL_EDIT_CHILD_SCROLL);
    if (!scroll) FATAL("scrollFrameId");
    float textHeight = FrameGetTextHeight(frameId);
    MathRect r = {std::min(MarkerWidth(*e), build.width), 0, build.width, build.height};
    if (!(style & CTL_EDIT_STYLE_NO_SCROLLBAR))
        r.x1 = std::max(r.x0, r.x1 - FrameGetPreferredSize(scroll).x - textHeight / 4);
    // Wrap and Fit read e->textRect, so it has to be stored before either runs.
    e->textRect = r;
    const char16_t* display = Display(e, style);
    unsigned length = StrLen(display);
    Wrap(e, display, length);

    unsigned count = e->lines.Count(), fit = Fit(*e);
    CtlScrollRange range = {0, count - 1};
    unsigned first = 0;
    if (count <= fit) {
        CtlSendValue91(scroll, count);
        e->displayed = {0, length};
    } else {
        unsigned last = LastFirst(*e);
        CtlSendValue91(scroll, 1);
        range.max = last;
        // A position asked for by the scroll bar wins over the current one for a single build,
        // then goes back to -1, meaning none.
        first = e->requestedFirst >= 0 ? (unsigned)e->requestedFirst : LineOf(*e, e->displayed.min);
        e->requestedFirst = -1;
        first = std::min(first, last);
        // Within the array because first was cut to count - fit: with 10 lines and 4 fitting,
        // first is at most 6 and this line at most 9.
        const Line& end = e->lines[first + fit - 1];
        e->displayed = {e->lines[first].start, std::min(end.start + end.consumed, length)};
    }
    FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)first, nullptr);
    if (e->displayed.min > e->displayed.max) FATAL("m_displayedChars.min <= m_displayedChars.max");

    FrameSendTextMsg(frameId, CTL_EDIT_MSG_TEXT, display + e->displayed.min, e->displayed.max - e->displayed.min, &r, 0,
                     0, 0, nullptr, nullptr);
    TArray<Line>& shown = e->shownLines;
    shown.Trunc(0);
    ShownLines(*e, display, &shown);

    bool hint = HintShown(*e);
    bool target = e->composing && e->targetHighlight;
    // A hint counts as wholly selected with the cursor at its end, whatever e->cursor holds, and
    // that selection is drawn only while the frame has focus.
    unsigned cursor = hint ? length : std::min(e->cursor, length), selEnd = hint ? 0 : std::min(e->selEnd, length);
    if (target) std::swap(cursor, selEnd);
    Range selection = {std::min(cursor, selEnd), std::max(cursor, selEnd)};
    if (selection.min != selection.max && (!hint || FrameHasFocus(frameId)))
        RangeElements(*e, shown, display, selection, CTL_EDIT_SELECTION, target ? LAYER_CARET : LAYER_SELECTION,
                      NO_INSET);
    const Line* at = nullptr;
    for (unsigned l = 0; l < shown.Count(); ++l)
        if (shown[l].start <= cursor) at = &shown[l];
    float cursorX = 0;
    if (at && cursor <= e->displayed.max) {
        cursorX = at->rect.x0 + Width(frameId, display + at->start, std::min(cursor - at->start, at->drawn));
        if (!e->readOnly && !target && (selection.min == selection.max || hint))
            Element(*e, CTL_EDIT_CARET, {cursorX - 1, at->rect.y0, cursorX + 1, at->rect.y1}, LAYER_CARET);
        // The x is kept relative to the text rectangle. The request stays pending while the cursor
        // is outside the displayed lines.
        if (e->takeX) e->rememberedX = cursorX - r.x0;
        e->takeX = false;
    }
    if (e->imeOpen) {
        float side = std::max(16 * FrameGetPixelSize(), textHeight);
        Element(*e, CTL_EDIT_IME_MARKER, {0, build.height - side, side, build.height}, LAYER_MARKER);
        e->anchor = {cursorX, at ? at->rect.y0 : 0};
        ImePlaceWindows(e);
    }
    if (!hint) Highlights(*e, shown, display);
}

bool ICtlEdit::MultiKey(Edit* e, unsigned style, const FrameMsgKey& key) {
    if (key.modifiers & MOD_ALT) return false;
    if (key.key == OS_KEY_ENTER || key.key == KEY_PAD_ENTER) {
        FrameId frameId = e->frameId;
        // The frame may be gone once Type returns, so its id was copied beforehand and is tested
        // before e is used again.
        if (Type(e, style, '\n') && FrameIsValid(frameId)) MultiFollow(e, style);
        if (FrameIsValid(frameId)) FrameNotify(frameId, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
        return true;
    }
    // Line keys leave takeX alone, so a run of Up and Down keeps aiming at the same x across short
    // lines. The keys handled below set it, and the next build remembers the new x.
    if (LineKey(e, style, key)) return true;
    FrameId frameId = e->frameId;
    if (!Key(e, style, key)) return false;
    if (!FrameIsValid(frameId)) return true;
    MultiFollow(e, style);
    e->takeX = true;
    return true;
}

void ICtlEdit::MultiFollow(Edit* e, unsigned style) {
    Rewrap(e, style);
    unsigned line = LineOf(*e, e->cursor), first = First(*e), fit = Fit(*e);
    if (line < first)
        SetFirst(e, line);
    else if (line >= first + fit)
        SetFirst(e, line + 1 - fit);
}

void ICtlEdit::MultiWheel(Edit* e, unsigned style, float amount) {
    if (!CtlWheelAccumAdd(&e->wheel, amount)) return;
    Rewrap(e, style);
    ScrollLines(e, amount < 0 ? 1 : -1);
}

void ICtlEdit::MultiChildNotify(Edit* e, unsigned style, const FrameMsgNotify& notify) {
    if (notify.childCode != CTL_EDIT_CHILD_SCROLL) return;
    Rewrap(e, style);
    int page = (int)Fit(*e);
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: ScrollLines(e, 1); break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: ScrollLines(e, -1); break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: ScrollLines(e, page); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: ScrollLines(e, -page); break;
    case CTL_SCROLL_NOTIFY_POSITION:
        // A negative value would be taken for "no request" in requestedFirst. Too large a value is
        // cut in MultiBuildLayers.
        if ((int)(uintptr_t)notify.data < 0) FATAL("0<=(int)msg.notifyData");
        e->requestedFirst = (int)(uintptr_t)notify.data;
        FrameInvalidate(e->frameId);
        FrameUpdateRect(e->frameId);
        break;
    }
}

void ICtlEdit::MultiHit(Edit* e, unsigned style, Vec2 point) {
    // Only the cursor is set here; selEnd is left as it was.
    e->takeX = true;
    if (HintShown(*e)) {
        e->cursor = 0;
        return;
    }
    const char16_t* display = Display(e, style);
    unsigned length = StrLen(display);
    const TArray<Line>& shown = e->shownLines;
    if (!shown.Count()) {
        e->cursor = 0;
        return;
    }
    // The first line from the top whose lower edge lies below the point; below them all, the last.
    const Line* line = &shown.Top();
    for (unsigned l = 0; l < shown.Count(); ++l) {

        const Line& candidate = shown[l];
        if (candidate.rect.y0 <= point.y) {
            line = &candidate;
            break;
        }
    }
    // The shown lines date from the last build and the text may have become shorter since, so both
    // values are cut to the present length.
    unsigned start = std::min(line->start, length), drawn = std::min(line->drawn, length - start);
    e->cursor = start + HitX(e->frameId, display + start, drawn, point.x - e->textRect.x0);
}
