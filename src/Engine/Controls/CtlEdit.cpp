/*
 * Drives a text entry control. CtlEditProc receives the frame's messages, fetches the Edit kept
 * for that frame and passes it to the typing, key, mouse, focus and painting code, with separate
 * Multi functions for the multiline style. The UTF-16 text is stored with its terminating zero;
 * cursor and selEnd index into it, and the range between them is the selection. Typing and pasting
 * commit a composition, replace the selection, let Apply filter and trim the text, then call
 * Changed. A notification may destroy the frame and with it the Edit, so FrameIsValid must be
 * checked before either is used again.
 */
#include "Engine/Controls/CtlEdit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"
#include "Engine/Controls/CtlEditLocal.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrTexture.h"

using namespace ICtlEdit;

namespace {

// Reach moves the scroll offset in multiples of this, so the text jumps now and then instead of
// shifting with each character typed at the edge.
constexpr float SCROLL_STEP = 80;
constexpr float PADDING = 4;
constexpr unsigned TEXT_LAYOUT = FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE;
// Value of hintStart while no decoded hint text is available; HintShown tests for it.
constexpr unsigned NO_HINT = 0xFFFFFFFF;
constexpr unsigned GAMEPAD_FLAGS = 57;

// First unit of a UTF-16 surrogate pair; IsLow tests for the second. U+1F600, for example, is
// stored as D83D DE00, so it takes two positions in the text.
bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// The character to insert, or 0 to refuse it.
char16_t Filter(unsigned style, char16_t c, char16_t p, char16_t n) {
    // Control characters turn into spaces before the style rules run, so a tab is then judged as a
    // space. A newline gets past this step only in a multiline control.
    if (c < 32 || c == 127) {
        if (!(c == 10 && (style & CTL_EDIT_STYLE_MULTILINE))) c = ' ';
    }
    bool lower = style & CTL_EDIT_STYLE_LOWERCASE, upper = style & CTL_EDIT_STYLE_UPPERCASE;
    // Both case flags together mean one capital per word: a letter at the start or after white
    // space is raised and the others are lowered, so "heLLO wORLD" becomes "Hello World". Only
    // ASCII letters change case here.
    if (lower && upper) {
        if (!p || IsWhite(p)) {
            if (c >= 'a' && c <= 'z') c -= 32;
        } else if (c >= 'A' && c <= 'Z') {
            c += 32;
        }
    } else if (lower && c >= 'A' && c <= 'Z') {
        c += 32;
    } else if (upper && c >= 'a' && c <= 'z') {
        c -= 32;
    }
    constexpr unsigned kRules = CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_MULTIWORD |
                                CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC;
    if (!(style & kRules)) return c;
    if ((style & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10) return 0;
    if ((style & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhite(c)) return 0;
    if ((style & CTL_EDIT_STYLE_MULTIWORD) && IsWhite(c)) {
        // A separator is refused at the start of the text and next to another one. When Apply
        // filters "a  b", the first space is dropped because a space follows it, and the second
        // stays between 'a' and 'b', giving "a b".
        if (!p || IsWhite(p) || IsWhite(n)) return 0;
        return ' ';
    }
    // Without a character class the remaining characters pass. With both classes set, matching
    // either one is enough.
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))) return c;
    if ((style & CTL_EDIT_STYLE_ALPHA) && CharIsNameLetter(c)) return c;
    if ((style & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9') return c;
    return 0;
}

// Removes the units in [from, to). Count includes the terminator, so the move carries it along:
// erasing 1 to 3 from "abcd" (Count 5) moves 'd' and the zero to index 1 and leaves Count 3. The
// cursor and selEnd are not adjusted; the caller does that.
void Erase(Edit* e, unsigned from, unsigned to) {
    memmove(e->text.Ptr() + from, e->text.Ptr() + to, (e->text.Count() - to) * sizeof(char16_t));
    e->text.Trunc(e->text.Count() - (to - from));
}
// The old count is taken before growing, since the tail to shift, terminator included, is old - at
// units long. The caller checks the room and moves the cursor.
void Insert(Edit* e, unsigned at, const char16_t* chars, unsigned count) {
    unsigned old = e->text.Count();
    e->text.SetCount(old + count);
    memmove(e->text.Ptr() + at + count, e->text.Ptr() + at, (old - at) * sizeof(char16_t));
    MemCopy(e->text.Ptr() + at, chars, count * sizeof(char16_t));
}
// Both ends must be read before Erase shortens the text. Afterwards cursor and selEnd meet at the
// lower end, the place where Type and Paste insert.
void DeleteSelection(Edit* e) {
    unsigned low = SelLow(*e), high = SelHigh(*e);
    if (low != high) Erase(e, low, high);
    e->cursor = e->selEnd = low;
}

// A composition may leave the text over the maximum by its selection, and the input method may then move the
// selection: no room rather than a wrapped count.
unsigned Room(const Edit& e) {
    // Selected units count as free because the insertion replaces them. maxCount and Count both
    // include the terminator: with maxCount 10, "abcdef" (Count 7) and 2 units selected, the room
    // is 2 + 10 - 7 = 5.
    unsigned selected = SelHigh(e) - SelLow(e);
    if (e.text.Count() > e.maxCount + selected) return 0;
    return selected + e.maxCount - e.text.Count();
}

// The hint array holds the coded string with its terminator and, after it, the decoded text that
// hintStart points to. Call this only while HintShown is true, because hintStart is otherwise no
// valid index.
const char16_t* HintText(const Edit& e) {
    return e.hint.Ptr() + e.hintStart;
}

// A password is never put on the clipboard. The selected range has no terminator of its own inside
// the text, so it is copied to a temporary array that is one unit longer and ends in zero.
void Copy(Edit* e, unsigned style) {
    if (style & CTL_EDIT_STYLE_PASSWORD) return;
    if (HintShown(*e)) {
        OsClipboardSetText(HintText(*e));
        return;
    }
    unsigned low = SelLow(*e), high = SelHigh(*e);
    TArray<char16_t> copy;
    copy.SetCount(high - low + 1);
    MemCopy(copy.Ptr(), e->text.Ptr() + low, (high - low) * sizeof(char16_t));
    copy[high - low] = 0;
    OsClipboardSetText(copy.Ptr());
}

// Returns true if the text was replaced, leaving the call to Changed to the caller. The clipboard
// text is cut to the room before Apply filters it, so characters that Apply then drops have still
// used up room.
bool Paste(Edit* e, unsigned style) {
    unsigned room = Room(*e);
    if (e->readOnly || (style & CTL_EDIT_STYLE_NO_PASTE) || !room) return false;
    Commit(e);
    TArray<char16_t> clip;
    const char16_t* text = OsClipboardGetText(room + 1, &clip);
    unsigned count = std::min(StrLen(text), room);
    DeleteSelection(e);
    Insert(e, e->cursor, text, count);
    e->cursor = e->selEnd = e->cursor + count;
    Apply(e, style, true, true);
    return true;
}

// Steps left over white space, then over the word before it. In "ab cd", both 4 and 5 lead to 3,
// while 3 leads to 0.
unsigned WordStart(const Edit& e, unsigned i) {
    if (i == 0) return 0;
    while (i > 0 && IsWhite(e.text[i - 1]))
        --i;
    while (i > 0 && !IsWhite(e.text[i - 1]))
        --i;
    return i;
}
// Steps right over the word and the white space after it, so the result is the start of the next
// word or the end of the text: in "ab cd", 0 leads to 3.
unsigned WordEnd(const Edit& e, unsigned i) {
    unsigned length = Length(e);
    while (i < length && !IsWhite(e.text[i]))
        ++i;
    while (i < length && IsWhite(e.text[i]))
        ++i;
    return i;
}

// Moves the scroll offset in whole steps so that x (from the text's start) lies within [marker, width).
float Reach(float scroll, float x, float marker, float width, bool ceilLeft) {
    x += scroll;
    // With width 200, scroll 0 and x 250, the point is 50 too far right; that rounds up to one
    // step, so the scroll becomes -80 and the point lands at 170.
    if (x > width) return scroll - std::ceil((x - width) / SCROLL_STEP) * SCROLL_STEP;
    if (x < marker) {
        // With scroll -160, marker 0 and x 100, the point sits at -60, which is 0.75 of a step.
        // Rounding up moves the scroll to -80 and shows the point at 20; rounding down leaves it
        // where it is.
        float steps = (marker - x) / SCROLL_STEP;
        return scroll + (ceilLeft ? std::ceil(steps) : std::floor(steps)) * SCROLL_STEP;
    }
    return scroll;
}

// Lays out the single-line form: first the scroll offset, then the text, selection, caret, input
// method marker and highlights, which are all placed relative to that offset.
void BuildLayers(Edit* e, unsigned style, const FrameMsgBuildLayers& build) {
    FrameId frameId = e->frameId;
    float marker = MarkerWidth(*e);
    const char16_t* display = Display(e, style);
    unsigned length = StrLen(display);
    bool hint = HintShown(*e);
    // A shown hint is treated as fully selected, with the caret at its end, although the real text
    // is empty and the stored cursor is left alone.
    unsigned cursor = hint ? length : e->cursor, selEnd = hint ? 0 : e->selEnd;
    bool target = e->composing && e->targetHighlight;
    if (target) std::swap(cursor, selEnd);
    // These are the two positions to keep in view. Normally both are the cursor; during a
    // composition they become the start of the first clause of kind 1 or 3 and the end of the last
    // such clause.
    unsigned primary = cursor, secondary = cursor;
    if (e->composing && !target) {
        bool found = false;
        for (unsigned c = 0; c < e->clauses.Count(); ++c) {

            const Clause& clause = e->clauses[c];
            if (clause.kind != 1 && clause.kind != 3) continue;
            if (!found) primary = clause.start;
            secondary = clause.end;
            found = true;
        }
    }
    primary = std::min(primary, length);
    secondary = std::min(secondary, length);

    float textWidth = Width(frameId, display, length);
    if (textWidth >= build.width - marker) {
        // The secondary position is handled first so that the primary one has the last word when
        // both don't fit. The final clamp keeps blank space from opening at either end: with width
        // 200, text width 250 and no marker, a scroll of -80 is pulled back to -50, which puts the
        // text's end on the right edge.
        e->scroll = Reach(e->scroll, Width(frameId, display, secondary), marker, build.width, false);
        e->scroll = Reach(e->scroll, Width(frameId, display, primary), marker, build.width, true);
        e->scroll = std::min(std::max(e->scroll, build.width - textWidth), marker);
    } else {
        // Text that fits isn't scrolled; it starts right after the space kept for the marker.
        e->scroll = marker;
    }
    MathRect rect = {e->scroll, 0, build.width, build.height};
    // The text goes out as a message to the control's own frame, so a skin can draw it
    // differently. Otherwise CtlEditProc answers with FrameAddTextEx.
    FrameSendTextMsg(frameId, CTL_EDIT_MSG_TEXT, display, (unsigned)-1, &rect, TEXT_LAYOUT, 0, 0, nullptr, nullptr);

    unsigned low = std::min(cursor, selEnd), high = std::max(cursor, selEnd);
    // The hint is marked as selected only while the control has the focus. Both edges are clamped
    // because a selection may reach far outside the visible part of the scrolled text.
    if (low != high && (!hint || FrameHasFocus(frameId))) {
        float x0 = std::clamp(e->scroll + Width(frameId, display, low), 0.0f, build.width);
        float x1 = std::clamp(e->scroll + Width(frameId, display, high), 0.0f, build.width);
        Element(*e, CTL_EDIT_SELECTION, {x0, 0, x1, build.height}, target ? LAYER_CARET : LAYER_SELECTION);
    }
    float cursorX = e->scroll + Width(frameId, display, std::min(cursor, length));
    if (!e->readOnly && !target && (low == high || hint)) {
        float pixel = FrameGetPixelSize();
        // The caret is two pixels wide and centred on its position. Clamping by one pixel keeps
        // both halves inside the frame when the cursor is at either edge.
        float x = std::clamp(cursorX, build.frame.x0 + pixel, build.frame.x1 - pixel);
        Element(*e, CTL_EDIT_CARET, {x - pixel, 0, x + pixel, build.height}, LAYER_CARET);
    }
    if (e->imeOpen) {
        float height = FrameGetTextHeight(frameId);
        float side = std::max(16 * FrameGetPixelSize(), height);
        float x = build.frame.x0 + 1, y = (build.height - side) / 2;
        Element(*e, CTL_EDIT_IME_MARKER, {x, y, x + side, y + side}, LAYER_MARKER);
        // The anchor follows the caret position just computed and must be set before
        // ImePlaceWindows is called.
        e->anchor = {cursorX, 0};
        ImePlaceWindows(e);
    }
    // Highlights and clauses index the real text, so they have no meaning over a hint.
    if (hint) return;
    float height = FrameGetTextHeight(frameId);
    TArray<Line> lines;
    float y0 = (build.height - height) / 2;
    // The whole text is described as one line starting at the scroll offset, which lets Highlights
    // work from the same line list as it would for several lines.
    lines.Add({0, length, length, {e->scroll, y0, e->scroll + textWidth, y0 + height}});
    Highlights(*e, lines, display);
}

// Supplies the plain look of the elements. An element without a colour here keeps 0 and draws
// nothing. The background is drawn one unit smaller on each side, and is lighter only when the
// control has focus and can be edited.
void DefaultContent(FrameId frameId, const Edit& e, const FrameMsgBuildContent& build) {
    static const uint32_t kClauses[7] = {0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8,
                                         0x80FA3232, 0x4032C8C8, 0x40C8C832};
    uint32_t color = 0;
    MathRect rect = build.rect;
    switch (build.element) {
    case CTL_EDIT_BACKGROUND:
        color = FrameHasFocus(frameId) && !e.readOnly ? 0xFF555555 : 0xFF464646;
        rect = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
        break;
    case CTL_EDIT_CARET: color = 0xFFF0F0F0; break;
    case CTL_EDIT_HIGHLIGHT_FIRST: color = 0x80FA3232; break;
    case CTL_EDIT_SELECTION: color = 0x60A096DC; break;
    default:
        // The clause kind was added to the element id in Highlights, so subtracting the base gives
        // it back as the table index; the range check keeps it within the seven entries.
        if (build.element >= CTL_EDIT_CLAUSE_FIRST && build.element < CTL_EDIT_CLAUSE_FIRST + 7)
            color = kClauses[build.element - CTL_EDIT_CLAUSE_FIRST];
    }
    if (color) ICtl::AddSolid(frameId, rect, color, build.layer, (HGrModel*)build.data);
}

// Places the cursor at a point; false while the hint is shown.
bool Hit(Edit* e, unsigned style, Vec2 point) {
    if (style & CTL_EDIT_STYLE_MULTILINE) {
        MultiHit(e, style, point);
        return true;
    }
    if (HintShown(*e)) {
        e->cursor = 0;
        return false;
    }
    const char16_t* display = Display(e, style);
    // Subtracting the scroll offset turns the point into a distance from the start of the text,
    // which is what HitX expects.
    e->cursor = HitX(e->frameId, display, StrLen(display), point.x - e->scroll);
    return true;
}

void MouseDown(Edit* e, unsigned style, const FrameMouseMsg& mouse) {
    // While composing, a click only commits the composition; it neither moves the cursor nor
    // starts a selection.
    if (e->composing) {
        Commit(e);
        return;
    }
    if (mouse.button != FRAME_BUTTON_LEFT) return;
    e->press = {mouse.x, mouse.y};
    if (mouse.flags & 1) {
        // Selects the word at the current cursor, not at the mouse position. selEnd must be set
        // first, because the next line overwrites the cursor both depend on. In "ab cd" with the
        // cursor at 1, the selection becomes 0 to 3, trailing space included.
        e->selEnd = WordStart(*e, e->cursor);
        e->cursor = WordEnd(*e, e->cursor);
    } else {
        Hit(e, style, e->press);
        // With Shift held, selEnd stays put and the selection stretches to the clicked point.
        // Without it, the selection collapses there and becomes the start of a possible drag.
        if (!(mouse.modifiers & MOD_SHIFT)) e->selEnd = e->cursor;
        if (FrameHasFocus(e->frameId)) OskRequest(e);
    }
    FrameInvalidate(e->frameId);
    ImeSelection(*e, style);
}

// A drag with button 0 moves the cursor; the selection end stays.
void MouseMove(Edit* e, unsigned style, const FrameMouseMsg& mouse) {
    if (!(mouse.buttonState & FRAME_MOUSE_LEFT)) return;
    float dx = mouse.x - e->press.x, dy = mouse.y - e->press.y;
    // Ignores messages in which the pointer has practically not moved, so they can't disturb a
    // selection such as the word chosen by MouseDown.
    if (dx * dx + dy * dy <= 0x1p-23f) return;
    e->press = {mouse.x, mouse.y};
    unsigned cursor = e->cursor;
    Hit(e, style, e->press);
    if (e->cursor == cursor) return;
    FrameInvalidate(e->frameId);
    ImeSelection(*e, style);
}

// Gaining the focus selects the whole text, unless the control is read-only or keeps its
// selection; losing it collapses the selection to the cursor. The frame id is copied first because
// it is still needed for the validity checks after the Edit may be gone.
void Focus(Edit* e, unsigned style, bool gained) {
    FrameId frameId = e->frameId;
    if (gained) {
        ICtl::s_ctl.editImeFocus = frameId;
        CapsNotice(e, style, FrameIsKeyToggled(OS_KEY_CAPS_LOCK));
        if (!e->readOnly && !(style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
            e->cursor = Length(*e);
            e->selEnd = 0;
        }
        FrameInvalidate(frameId);
        FrameNotify(frameId, CTL_EDIT_NOTIFY_FOCUS, nullptr, nullptr);
        // The notification's receiver may have destroyed the frame, and FRAME_MSG_DESTROY deletes
        // the Edit, so it must not be touched past this point without the check.
        if (!FrameIsValid(frameId)) return;
        ImeActivate(e, style);
        OskRequest(e);
        return;
    }
    if (ICtl::s_ctl.editImeFocus == frameId) ICtl::s_ctl.editImeFocus = 0;
    CapsNotice(e, style, false);
    ImeEnd(e);
    if (!FrameIsValid(frameId)) return;
    OskHide(e);
    if (!(style & CTL_EDIT_STYLE_KEEP_SELECTION)) e->selEnd = e->cursor;
    FrameInvalidate(frameId);
    FrameNotify(frameId, CTL_EDIT_NOTIFY_BLUR, nullptr, nullptr);
}

// Replaces the hint; null or an empty string just removes it. The coded string is kept because a
// language change decodes it again. Nothing is shown until HintDecoded receives the result and
// sets hintStart.
void SetHint(Edit* e, const CodedString* coded) {
    e->hint.Free();
    e->hintStart = NO_HINT;
    if (!coded || !*coded) return;
    unsigned length = StrLen(coded) + 1;
    e->hint.SetCount(length);
    MemCopy(e->hint.Ptr(), coded, length * sizeof(char16_t));
    FrameRegisterMsg(e->frameId, FRAME_MSG_LANGUAGE);
    FrameDecodeText(e->frameId, e->hint.Ptr(), 0);
}

void HintDecoded(Edit* e, const FrameMsgTextDecoded& decoded) {
    // The code must match the 0 passed to FrameDecodeText, and a result that arrives after the
    // hint was removed is dropped.
    if (decoded.code != 0 || !e->hint.Count()) return;
    // The decoded text goes behind the coded string and its terminator: a coded string of 3 units
    // puts it at index 4. A later result overwrites the earlier one, as the start depends only on
    // the coded part.
    unsigned start = StrLen(e->hint.Ptr()) + 1;
    unsigned length = StrLen(decoded.text) + 1;
    e->hint.SetCount(start + length);
    MemCopy(e->hint.Ptr() + start, decoded.text, length * sizeof(char16_t));
    e->hintStart = start;
    if (!Length(*e)) FrameInvalidate(e->frameId);
}

void SetHighlights(Edit* e, const CtlEditHighlights& values) {
    // Equal values return early and cause no repaint. The memcmp is skipped for zero values, when
    // the pointer may be null.
    if (values.count == e->highlights.Count() &&
        (!values.count || !memcmp(values.values, e->highlights.Ptr(), values.count * sizeof(uint32_t))))
        return;
    e->highlights.SetCount(values.count);
    if (values.count) MemCopy(e->highlights.Ptr(), values.values, values.count * sizeof(uint32_t));
    FrameInvalidate(e->frameId);
}

// Replaces the whole text and puts the cursor at its end. The composition is committed first, so
// that it can't write into the new text later. Apply then runs the full filter and the length
// limit; Changed is not called for text set this way.
void SetText(Edit* e, unsigned style, const char16_t* text) {
    if (!text) FATAL("text");
    Commit(e);
    unsigned count = StrLen(text) + 1;
    e->text.SetCount(count);
    MemCopy(e->text.Ptr(), text, count * sizeof(char16_t));
    e->cursor = e->selEnd = count - 1;
    if (style & CTL_EDIT_STYLE_MULTILINE) MultiReset(e);
    Apply(e, style, true, true);
    FrameInvalidate(e->frameId);
    FrameUpdateRect(e->frameId);
}

void Created(Edit* e, unsigned style) {
    if (style & CTL_EDIT_STYLE_MULTILINE) MultiCreated(e, style);
    FrameSetScrollOffset(e->frameId, {0, 0});
    FrameGamepadSetFlags(e->frameId, GAMEPAD_FLAGS, 0);
}

void Layout(Edit* e, unsigned style, const FrameMsgLayout& layout) {
    if (style & CTL_EDIT_STYLE_MULTILINE) MultiLayout(e, layout);
    CapsPlace(e, layout);
    ImePlaceWindows(e);
    e->laidOut = true;
    OskShowPending(e);
}

void Measure(Edit* e, unsigned style, const FrameMsgMeasure& measure) {
    FrameId frameId = e->frameId;
    const char16_t* display = Display(e, style);
    float height = FrameGetTextHeight(frameId);
    // Empty text has no extent to measure, so the control asks for a square one text line high.
    // Display returns the hint when one is shown, so a hint counts towards the size.
    if (!*display) {
        measure.size[0] = measure.size[1] = height;
        return;
    }
    MathRect rect = {0, 0, measure.width, measure.height};
    unsigned flags = style & CTL_EDIT_STYLE_MULTILINE ? 0 : TEXT_LAYOUT;
    Vec2 size = FrameMeasureText(frameId, display, (unsigned)-1, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

void SetReadOnly(Edit* e, unsigned style, bool readOnly) {
    e->readOnly = readOnly;
    if (IsImeFocus(*e, style)) Commit(e);
    FrameInvalidate(e->frameId);
}

} // namespace

// The slot behind hdr.param is filled by FRAME_MSG_CREATE and cleared by FRAME_MSG_DESTROY, so
// this may be used only for messages between the two.
Edit* ICtlEdit::Get(const FrameMsgHdr& hdr) {
    Edit* e = (Edit*)*hdr.param;
    ASSERT(e);
    return e;
}

bool ICtlEdit::HintShown(const Edit& e) {
    return Length(e) == 0 && !e.composing && e.hintStart != NO_HINT;
}

// Returns what is drawn: the hint, the text itself or a password mask. The mask has one '*' for
// each UTF-16 unit, so cursor and selection indices fit it unchanged. The pointer leads into the
// Edit's own arrays and must not be kept across changes to them.
const char16_t* ICtlEdit::Display(Edit* e, unsigned style) {
    if (HintShown(*e)) return HintText(*e);
    if (!(style & CTL_EDIT_STYLE_PASSWORD)) return e->text.Ptr();
    e->mask.SetCount(e->text.Count());
    for (unsigned i = 0; i < Length(*e); ++i)
        e->mask[i] = '*';
    e->mask[Length(*e)] = 0;
    return e->mask.Ptr();
}

float ICtlEdit::Width(FrameId frameId, const char16_t* text, unsigned count) {
    if (!count) return 0;
    // The box is made far larger than real text so that it doesn't limit the measured width.
    MathRect wide = {0, 0, 1e6f, 1e6f};
    return FrameMeasureText(frameId, text, count, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
        .x;
}

unsigned ICtlEdit::HitX(FrameId frameId, const char16_t* text, unsigned count, float x) {
    if (x <= 0) return 0;
    // The widths of the prefixes grow with their length: the last boundary at or left of x, or the next one.
    unsigned low = 0, high = count;
    while (low < high) {
        // Rounding up is needed for the loop to end: with low 0 and high 1, rounding down would
        // give mid 0 and low would never advance.
        unsigned mid = (low + high + 1) / 2;
        if (Width(frameId, text, mid) <= x)
            low = mid;
        else
            high = mid - 1;
    }
    if (low == count) return count;
    float left = Width(frameId, text, low), right = Width(frameId, text, low + 1);
    // Picks the nearer boundary, the left one on a tie. With units 10 wide and x 27, the search
    // stops at 2; 27 - 20 = 7 is more than 30 - 27 = 3, so the result is 3.
    return x - left <= right - x ? low : low + 1;
}

// Brings the text back within its style and length rules after an edit. With full set, the filter
// runs whatever the style is; otherwise it runs only for styles in which a neighbour affects a
// character. Typing a space into "Abcd" after 'b' with both case flags must also raise the 'c',
// giving "Ab Cd". During a composition the filter waits.
void ICtlEdit::Apply(Edit* e, unsigned style, bool full, bool handOver) {
    bool changed = false;
    if (!e->composing &&
        (full || (style & (CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE)))) {
        char16_t* t = e->text.Ptr();
        unsigned length = Length(*e), out = 0, cursor = e->cursor, selEnd = e->selEnd;
        for (unsigned i = 0; i < length; ++i) {
            // Works in place: the previous character is the last one kept, while the next is still
            // unfiltered, since out never passes i. For the last character, t[i + 1] is the
            // terminator.
            char16_t c = Filter(style, t[i], out ? t[out - 1] : 0, t[i + 1]);
            // Pasted or set text never keeps half a surrogate pair; typed pairs arrive one unit at a time.
            if (full && IsHigh(c) && !IsLow(t[i + 1])) c = 0;
            if (full && IsLow(c) && !(out && IsHigh(t[out - 1]))) c = 0;
            changed = changed || c != t[i];
            if (!c) {
                // Each dropped unit before a position moves that position left by one. The
                // comparison uses the original index, because i counts in the unfiltered text.
                if (i < e->cursor) --cursor;
                if (i < e->selEnd) --selEnd;
                continue;
            }
            t[out++] = c;
        }
        t[out] = 0;
        e->text.Trunc(out + 1);
        e->cursor = cursor;
        e->selEnd = selEnd;
    }
    // While composing, the selected units don't count against the limit, since the composition is
    // due to replace them.
    unsigned count = e->text.Count() - (e->composing ? SelHigh(*e) - SelLow(*e) : 0);
    if (count > e->maxCount) {
        // maxCount includes the terminator, so a limit of 5 cuts "abcdef" to "abcd". Cursor,
        // selEnd and clauses are clamped as well, or they would point past the end.
        unsigned length = e->maxCount - 1;
        e->text.Trunc(length + 1);
        e->text[length] = 0;
        e->cursor = std::min(e->cursor, length);
        e->selEnd = std::min(e->selEnd, length);
        for (unsigned c = 0; c < e->clauses.Count(); ++c) {

            Clause& clause = e->clauses[c];
            clause.start = std::min(clause.start, length);
            clause.end = std::min(clause.end, length);
        }
        changed = true;
    }
    if (changed || handOver) ImeHandOver(*e, style);
}

// The notification must stay last: its receiver may destroy the frame, and the Edit is then gone.
// Callers check FrameIsValid before going on.
void ICtlEdit::Changed(Edit* e) {
    FrameInvalidate(e->frameId);
    FrameUpdateRect(e->frameId);
    FrameNotify(e->frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

// Returns true only if the character went in. Room and filter are checked before the composition
// and selection are touched, so a refused character leaves both as they were. At the end of the
// text the next character passed to Filter is the terminator.
bool ICtlEdit::Type(Edit* e, unsigned style, char16_t c) {
    if (e->readOnly) return false;
    if (style & CTL_EDIT_STYLE_PASSWORD) CapsNotice(e, style, false);
    if (!Room(*e)) return false;
    char16_t p = e->cursor ? e->text[e->cursor - 1] : 0;
    if (!(c = Filter(style, c, p, e->text[e->cursor]))) return false;
    Commit(e);
    DeleteSelection(e);
    Insert(e, e->cursor, &c, 1);
    e->cursor = e->selEnd = e->cursor + 1;
    Apply(e, style, false, true);
    Changed(e);
    return true;
}

// Returns true when the key was used up, even if it changed nothing, as with Delete in a read-only
// control. Several branches send notifications, so the caller has to check the frame before using
// it again.
bool ICtlEdit::Key(Edit* e, unsigned style, const FrameMsgKey& key) {
    FrameId frameId = e->frameId;
    unsigned mods = key.modifiers;
    if (mods & MOD_ALT) return false;
    bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL;
    auto notify = [frameId](unsigned id) { FrameNotify(frameId, id, nullptr, nullptr); };
    // With Shift, selEnd stays as the fixed end and the moved cursor extends the selection;
    // without it, the selection collapses onto the cursor.
    auto moved = [e, style, shift] {
        if (!shift) e->selEnd = e->cursor;
        FrameInvalidate(e->frameId);
        ImeSelection(*e, style);
    };
    auto edited = [e, style] {
        Apply(e, style, false, true);
        Changed(e);
    };
    switch (key.key) {
    case OS_KEY_CAPS_LOCK: CapsNotice(e, style, FrameIsKeyToggled(OS_KEY_CAPS_LOCK)); return true;
    case KEY_ESCAPE: notify(CTL_EDIT_NOTIFY_ESCAPE); return true;
    case OS_KEY_BACKSPACE:
    case KEY_DELETE:
        if (e->readOnly) return true;
        if (e->cursor != e->selEnd) {
            DeleteSelection(e);
        } else if (key.key == OS_KEY_BACKSPACE && e->cursor > 0) {
            Erase(e, e->cursor - 1, e->cursor);
            e->cursor = e->selEnd = e->cursor - 1;
        } else if (key.key == KEY_DELETE && e->cursor < Length(*e)) {
            Erase(e, e->cursor, e->cursor + 1);
        }
        edited();
        return true;
    case OS_KEY_ENTER:
    case KEY_PAD_ENTER: notify(CTL_EDIT_NOTIFY_ENTER); return true;
    case OS_KEY_TAB: notify(CTL_EDIT_NOTIFY_TAB); return true;
    case OS_KEY_END:
    case OS_KEY_HOME:
        e->cursor = key.key == OS_KEY_END ? Length(*e) : 0;
        moved();
        return true;
    // Without Ctrl or Shift, the first press on a selection only collapses it: with 1 to 4
    // selected, Left goes to 1 and Right to 4, not one position beyond.
    case OS_KEY_LEFT:
        if (ctrl)
            e->cursor = WordStart(*e, e->cursor ? e->cursor - 1 : 0);
        else if (e->cursor == e->selEnd || shift)
            e->cursor = e->cursor ? e->cursor - 1 : 0;
        else
            e->cursor = SelLow(*e);
        moved();
        return true;
    case OS_KEY_RIGHT:
        if (ctrl)
            e->cursor = WordEnd(*e, std::min(e->cursor + 1, Length(*e)));
        else if (e->cursor == e->selEnd || shift)
            e->cursor = std::min(e->cursor + 1, Length(*e));
        else
            e->cursor = SelHigh(*e);
        moved();
        return true;
    }
    if (!ctrl) return false;
    switch (key.key) {
    case KEY_A:
        e->cursor = Length(*e);
        e->selEnd = 0;
        FrameInvalidate(frameId);
        ImeSelection(*e, style);
        return true;
    case KEY_C: Copy(e, style); return true;
    case KEY_V:
        if (Paste(e, style)) Changed(e);
        return true;
    case KEY_X:
        if (e->readOnly || (style & CTL_EDIT_STYLE_PASSWORD)) return true;
        if (HintShown(*e)) {
            Copy(e, style);
            notify(CTL_EDIT_NOTIFY_CHANGED);
        } else if (e->cursor != e->selEnd) {
            // Copy reads the selection, so it must come before DeleteSelection.
            Copy(e, style);
            DeleteSelection(e);
            edited();
        }
        return true;
    }
    return false;
}

void ICtlEdit::Element(const Edit& e, unsigned element, const MathRect& rect, unsigned layer) {
    FrameBuildContent(e.frameId, element, 0, &rect, layer, nullptr);
}

void ICtlEdit::RangeElements(const Edit& e, const TArray<Line>& lines, const char16_t* display, Range range,
                             unsigned element, unsigned layer, const float inset[4]) {
    for (unsigned l = 0; l < lines.Count(); ++l) {

        const Line& line = lines[l];
        // Cuts the range to the part drawn on this line. A range of 7 to 12 over lines covering 0
        // to 10 and 10 to 18 yields two elements, 7 to 10 and 10 to 12.
        unsigned from = std::max(range.min, line.start), to = std::min(range.max, line.start + line.drawn);
        if (from >= to) continue;
        const char16_t* start = display + line.start;
        float x0 = line.rect.x0 + Width(e.frameId, start, from - line.start);
        float x1 = line.rect.x0 + Width(e.frameId, start, to - line.start);
        // The insets are ordered left, bottom, right, top and are simply added, so negative values
        // pull the right and bottom edges inwards.
        Element(e, element, {x0 + inset[0], line.rect.y0 + inset[3], x1 + inset[2], line.rect.y1 + inset[1]}, layer);
    }
}

// Draws the caller's highlight values and the composition's clauses. Neighbouring equal values
// share one element: 1, 1, 0, 2 gives one for units 0 to 2, nothing for the zero, and one for unit
// 3. Values beyond the text are ignored, and text beyond the values stays plain.
void ICtlEdit::Highlights(const Edit& e, const TArray<Line>& lines, const char16_t* display) {
    static const float kValueInset[4] = {0, -1, 0, 1};
    // Clauses are pulled in on all four sides, which leaves a gap between adjacent ones; highlight
    // values are pulled in only at top and bottom, so different runs touch.
    static const float kClauseInset[4] = {1, -1, -1, 1};
    unsigned count = std::min(e.highlights.Count(), Length(e));
    for (unsigned i = 0; i < count;) {
        unsigned value = e.highlights[i], end = i + 1;
        while (end < count && e.highlights[end] == value)
            ++end;
        if (value)
            RangeElements(e, lines, display, {i, end}, CTL_EDIT_HIGHLIGHT_FIRST - 1 + value, LAYER_HIGHLIGHT,
                          kValueInset);
        i = end;
    }
    for (unsigned c = 0; c < e.clauses.Count(); ++c) {
        const Clause& clause = e.clauses[c];
        RangeElements(e, lines, display, {clause.start, clause.end}, CTL_EDIT_CLAUSE_FIRST + clause.kind,
                      LAYER_HIGHLIGHT, kClauseInset);
    }
}

// Space kept free at the left for the input method marker: a text height of 20 gives 24, and 0
// means no marker is open.
float ICtlEdit::MarkerWidth(const Edit& e) {
    return e.imeOpen ? 1.2f * FrameGetTextHeight(e.frameId) : 0;
}

// Cases that return end the handling here; those that break pass the message on to FrameDefProc
// afterwards.
unsigned CtlEditProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    unsigned style = hdr.style;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT: DefaultContent(frameId, *Get(hdr), *(const FrameMsgBuildContent*)data); return 0;
    case FRAME_MSG_CHAR: {
        Edit* e = Get(hdr);
        // The order of the conditions matters: Type may notify a receiver that destroys the frame,
        // so the Edit is used again only after FrameIsValid.
        if (Type(e, style, (char16_t)((const FrameMsgKey*)data)->key) && FrameIsValid(frameId) &&
            (style & CTL_EDIT_STYLE_MULTILINE))
            MultiFollow(e, style);
        break;
    }
    case FRAME_MSG_CLASS_CREATE: {
        // Rejects contradictory styles before any control exists: an input method on a password,
        // several words without a character class, or several words with white space forbidden.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        unsigned styles = *create.style;
        if ((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        if ((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                  "CTL_EDIT_STYLE_NUMERIC)) )");
        if ((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE))
            FATAL("!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *create.style |= CTL_STYLE_FOCUSABLE;
        *create.baseProc = CtlDefProc;
        break;
    }
    case FRAME_MSG_BUILD_LAYERS:
        if (style & CTL_EDIT_STYLE_MULTILINE)
            MultiBuildLayers(Get(hdr), style, *(const FrameMsgBuildLayers*)data);
        else
            BuildLayers(Get(hdr), style, *(const FrameMsgBuildLayers*)data);
        break;
    case FRAME_MSG_CREATE: {
        Edit* e = new Edit;
        e->frameId = frameId;
        // The terminator is there from the start, so Count is at least 1 and an empty text still
        // has a valid index 0.
        e->text.Add(0);
        CtlWheelAccumInit(&e->wheel, 120, true);
        *hdr.param = e;
        break;
    }
    case FRAME_MSG_CREATED: Created(Get(hdr), style); break;
    case FRAME_MSG_DESTROY: {
        Edit* e = Get(hdr);
        // ImeEnd and OskHide still need the Edit, so they run before the delete. The shared focus
        // id is cleared too, or it would keep naming a frame that no longer exists.
        ImeEnd(e);
        OskHide(e);
        if (ICtl::s_ctl.editImeFocus == frameId) ICtl::s_ctl.editImeFocus = 0;
        delete e;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_FOCUS: Focus(Get(hdr), style, data != nullptr); break;
    case FRAME_MSG_GAMEPAD_ACTION:
        if (GamepadAction(Get(hdr), *(const FrameMsgGamepadAction*)data)) return 1;
        break;
    case FRAME_MSG_GET_PADDING: {
        if (!result) FATAL("param");
        float* padding = (float*)result;
        for (unsigned i = 0; i < 4; ++i)
            padding[i] = PADDING;
        break;
    }
    case FRAME_MSG_IME_CANDIDATE_OPEN:
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
    case FRAME_MSG_IME_MODE:
    case FRAME_MSG_IME_READING_CLOSE:
    case FRAME_MSG_IME_READING:
    case FRAME_MSG_IME_CURSOR:
    case FRAME_MSG_IME_COMPOSITION: ImeMessage(Get(hdr), hdr, data); break;
    case FRAME_MSG_KEY_DOWN: {
        Edit* e = Get(hdr);
        const FrameMsgKey& key = *(const FrameMsgKey*)data;
        bool handled = style & CTL_EDIT_STYLE_MULTILINE ? MultiKey(e, style, key) : Key(e, style, key);
        // The key may have led to the frame's destruction, in which case it must not reach
        // FrameDefProc.
        if (!FrameIsValid(frameId)) return 0;
        if (handled) return 0;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: MouseDown(Get(hdr), style, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_MOVE: MouseMove(Get(hdr), style, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_WHEEL:
        if (style & CTL_EDIT_STYLE_MULTILINE) {
            // For wheel messages the button field carries the bits of a float amount, so it is
            // reinterpreted, not converted.
            MultiWheel(Get(hdr), style, std::bit_cast<float>(((const FrameMouseMsg*)data)->button));
            return 0;
        }
        break;
    case FRAME_MSG_CHILD_NOTIFY:
        if (style & CTL_EDIT_STYLE_MULTILINE) MultiChildNotify(Get(hdr), style, *(const FrameMsgNotify*)data);
        break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), style, *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: Measure(Get(hdr), style, *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: HintDecoded(Get(hdr), *(const FrameMsgTextDecoded*)data); break;
    case FRAME_MSG_LANGUAGE: {
        Edit* e = Get(hdr);
        if (!e->hint.Count()) break;
        // Cuts off the decoded text and keeps the coded string with its terminator. The hint stays
        // hidden until the text in the new language arrives.
        e->hint.Trunc(StrLen(e->hint.Ptr()) + 1);
        e->hintStart = NO_HINT;
        FrameDecodeText(frameId, e->hint.Ptr(), 0);
        break;
    }
    case CTL_EDIT_MSG_IS_READ_ONLY: *(unsigned*)result = Get(hdr)->readOnly; break;
    case CTL_EDIT_MSG_GET_TEXT: {
        if (!result) FATAL("text");
        Edit* e = Get(hdr);
        // The data pointer carries the buffer size as a number, not an address.
        unsigned chars = (unsigned)(uintptr_t)data;
        char16_t* buffer = (char16_t*)result;
        StrCopy(buffer, e->text.Ptr(), chars);
        unsigned length = StrLen(buffer);
        // Filter lets a single space stand at the end, since the next word may follow, but callers
        // don't get to see it: "ab " is returned as "ab". The test is made on the buffer because
        // the copy may have been cut short.
        if ((style & CTL_EDIT_STYLE_MULTIWORD) && length && IsWhite(buffer[length - 1])) buffer[length - 1] = 0;
        break;
    }
    case CTL_EDIT_MSG_GET_LENGTH: {
        Edit* e = Get(hdr);
        unsigned length = Length(*e);
        // Leaves out the same trailing space as CTL_EDIT_MSG_GET_TEXT, so both messages agree.
        if ((style & CTL_EDIT_STYLE_MULTIWORD) && length && IsWhite(e->text[length - 1])) --length;
        *(unsigned*)result = length;
        break;
    }
    case CTL_EDIT_MSG_SET_HIGHLIGHTS: SetHighlights(Get(hdr), *(const CtlEditHighlights*)data); break;
    case CTL_EDIT_MSG_SET_MAX_LENGTH: {
        unsigned count = (unsigned)(uintptr_t)data;
        // The count includes the terminator, so 1 is the smallest legal value and allows only
        // empty text. Apply then trims text that is already too long.
        if (count < 1) FATAL("charCount >= 1");
        Edit* e = Get(hdr);
        e->maxCount = count;
        Apply(e, style, false, false);
        FrameInvalidate(frameId);
        break;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY: SetReadOnly(Get(hdr), style, data != nullptr); break;
    case CTL_EDIT_MSG_SET_HINT: SetHint(Get(hdr), (const CodedString*)data); break;
    case CTL_EDIT_MSG_SET_SELECTION: {
        Edit* e = Get(hdr);
        const CtlEditSelection& selection = *(const CtlEditSelection*)data;
        // Count includes the terminator, so an index equal to the text's length is allowed and
        // means the position after the last character.
        if (selection.cursorIndex >= e->text.Count()) FATAL("selection.cursorIndex < m_text.Count()");
        if (selection.selectionTermIndex >= e->text.Count()) FATAL("selection.selectionTermIndex < m_text.Count()");
        e->cursor = selection.cursorIndex;
        e->selEnd = selection.selectionTermIndex;
        FrameInvalidate(frameId);
        ImeSelection(*e, style);
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT: SetText(Get(hdr), style, (const char16_t*)data); break;
    case CTL_EDIT_MSG_TEXT: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    case CTL_EDIT_MSG_CAPS_NOTICE:
    case CTL_EDIT_MSG_CHILD_PROCS: break; // the defaults stand unless a skin answers
    }
    return FrameDefProc(header, data, result);
}

bool CtlEditIsReadOnly(FrameId frameId) {
    unsigned readOnly = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_IS_READ_ONLY, nullptr, &readOnly);
    return readOnly;
}

unsigned CtlEditGetText(FrameId frameId, unsigned bufferChars, char16_t* buffer) {
    return FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, (void*)(uintptr_t)bufferChars, buffer);
}

unsigned CtlEditGetTextLength(FrameId frameId) {
    unsigned length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_LENGTH, nullptr, &length);
    return length;
}

// The values are copied while the message is handled, so the caller's array need not outlive the
// call.
void CtlEditSetHighlights(FrameId frameId, unsigned count, const uint32_t* values) {
    CtlEditHighlights highlights = {count, values};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_HIGHLIGHTS, &highlights, nullptr);
}

// The count includes the terminator: passing 9 allows 8 UTF-16 units.
void CtlEditSetMaxLength(FrameId frameId, unsigned count) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_MAX_LENGTH, (void*)(uintptr_t)count, nullptr);
}

// Both positions may run from 0 to the text's length; anything larger is a fatal error. The cursor
// may lie before or after the other end.
void CtlEditSetSelection(FrameId frameId, unsigned cursor, unsigned selectionEnd) {
    CtlEditSelection selection = {cursor, selectionEnd};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, (void*)text, nullptr);
}

// The sign of step is dropped, but it must not be zero, because CtlWheelAccumAdd divides by it.
void CtlWheelAccumInit(CtlWheelAccum* accum, float step, bool resetOnReverse) {
    *accum = {0, std::fabs(step), resetOnReverse ? 1u : 0u};
}

// Collects small movements and returns whole multiples of step, keeping the rest. With step 120,
// adding 50 returns 0, then adding 80 makes 130, returns 120 and keeps 10. With the reverse flag
// set, a following -30 discards that 10 first, so turning back starts from zero.
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount) {
    if ((accum->flags & 1) && accum->amount * amount < 0) accum->amount = 0;
    accum->amount += amount;
    if (std::fabs(accum->amount) < accum->step) return 0;
    float steps = std::trunc(accum->amount / accum->step) * accum->step;
    accum->amount -= steps;
    return steps;
}
