// The edit box's instance and the parts its files share: the core (CtlEdit.cpp), the input method, Caps Lock
// notice and on-screen keyboard (CtlEditIme.cpp) and the multi-line box (CtlEditMulti.cpp).
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"

namespace ICtlEdit {

constexpr unsigned LAYER_HIGHLIGHT = 4;
constexpr unsigned LAYER_CARET = 7;
constexpr unsigned LAYER_SELECTION = 8;
constexpr unsigned LAYER_MARKER = 9;

// Key codes the input layer names only here, and the modifier bits of the key messages.
enum : unsigned {
    KEY_ESCAPE = 9,
    KEY_DELETE = 19,
    KEY_A = 65,
    KEY_C = 67,
    KEY_V = 86,
    KEY_X = 88,
    KEY_PAD_ENTER = 105,
};
enum : unsigned {
    MOD_ALT = 1,
    MOD_CTRL = 2,
    MOD_SHIFT = 4,
};

// A composition clause: characters [start, end) of one attribute kind (0-5, 6 any other).
struct Clause {
    unsigned start, end, kind;
};
struct Range {
    unsigned min, max;
};
// A laid-out line of the display text: its first character, the characters drawn and those consumed (the break
// characters after it included), and its rectangle.
struct Line {
    unsigned start, drawn, consumed;
    MathRect rect;
};

struct Edit {
    FrameId frameId = 0;
    unsigned cursor = 0, selEnd = 0;
    TArray<Clause> clauses;
    bool composing = false;
    bool imeActive = false;       // this box activated the input method
    bool targetHighlight = false; // the selection shows instead of the caret while composing
    unsigned imeOpen = 0;         // nonzero while an input method is open for the box
    unsigned imeStatus = 0;
    Vec2 anchor = {}; // where the input method's windows hang
    bool laidOut = false, oskShown = false, oskPending = false;
    float scroll = 0;          // single line: where the text starts
    unsigned maxCount = 65535; // the terminator included
    bool readOnly = false;
    TArray<char16_t> text;           // always terminated; the count includes the terminator
    TArray<char16_t> hint;           // the coded hint and its terminator, then the decoded one
    unsigned hintStart = 0xFFFFFFFF; // of the decoded hint
    TArray<uint32_t> highlights;     // per character; 0 draws nothing
    Vec2 press = {};                 // where button 0 went down
    TArray<char16_t> mask;           // the password's display
    // Multi-line boxes only.
    Range displayed = {};    // the characters shown
    int requestedFirst = -1; // the first line the scroll bar asked for
    float rememberedX = 0;   // the column Up and Down keep
    bool takeX = false;      // take the remembered x from the cursor at the next layout
    MathRect textRect = {};
    CtlWheelAccum wheel = {};
    TArray<Line> lines;      // all of them, from the last wrap
    TArray<Line> shownLines; // the displayed ones as the last layout placed them
};

Edit* Get(const FrameMsgHdr& hdr);
inline unsigned Length(const Edit& e) {
    return e.text.Count() - 1;
}
inline unsigned SelLow(const Edit& e) {
    return e.cursor < e.selEnd ? e.cursor : e.selEnd;
}
inline unsigned SelHigh(const Edit& e) {
    return e.cursor < e.selEnd ? e.selEnd : e.cursor;
}
inline bool IsWhite(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}
bool HintShown(const Edit& e);
const char16_t* Display(Edit* e, unsigned style);
// The width of the first count characters of a text in the frame's style, on one line.
float Width(FrameId frameId, const char16_t* text, unsigned count);
// The character boundary of the text nearest to x (from the text's start).
unsigned HitX(FrameId frameId, const char16_t* text, unsigned count, float x);

// Inserts a filtered character at the cursor; false when it was refused or did not fit.
bool Type(Edit* e, unsigned style, char16_t c);
// The single-line key handling; false when the key is not the box's.
bool Key(Edit* e, unsigned style, const FrameMsgKey& key);
// The text, cursor and selection after a change: filtered (all, or under the neighbour-dependent styles) and cut
// to the maximum; handed to the input method when something changed or forced.
void Apply(Edit* e, unsigned style, bool full, bool handOver);
void Changed(Edit* e);
// Asks for a content element over a rectangle.
void Element(const Edit& e, unsigned element, const MathRect& rect, unsigned layer);
// Asks for one element per line over the part of [from, to) that each line holds, inset by (left, top, right,
// bottom) with top the upper edge.
void RangeElements(const Edit& e, const TArray<Line>& lines, const char16_t* display, Range range, unsigned element,
                   unsigned layer, const float inset[4]);
// The highlights and composition clauses over the lines.
void Highlights(const Edit& e, const TArray<Line>& lines, const char16_t* display);
// The width the input-method status marker takes at the left.
float MarkerWidth(const Edit& e);

// Input method, Caps Lock notice and on-screen keyboard (CtlEditIme.cpp).
// The procedures of the children, as a skin may answer message 95.
CtlEditChildProcs ChildProcs(FrameId frameId);
bool IsImeFocus(const Edit& e, unsigned style);
void ImeCommand(unsigned command, uint32_t value = 0);
// Commits a running composition.
void Commit(Edit* e);
void ImeHandOver(const Edit& e, unsigned style);
void ImeSelection(const Edit& e, unsigned style);
// Handles the input-method messages 24-31.
void ImeMessage(Edit* e, const FrameMsgHdr& hdr, void* data);
// Activates the input method for a focused ENABLE_IME box, once.
void ImeActivate(Edit* e, unsigned style);
// Ends the box's use of the input method: a composition is cancelled, its windows closed; notification 7.
void ImeEnd(Edit* e);
// The input method's windows at the anchor.
void ImePlaceWindows(Edit* e);
// Caps Lock on shows the password box's notice, off fades it out.
void CapsNotice(Edit* e, unsigned style, bool on);
void CapsPlace(Edit* e, const FrameMsgLayout& layout);
void OskRequest(Edit* e);
void OskShowPending(Edit* e);
void OskHide(Edit* e);
unsigned GamepadAction(Edit* e, const FrameMsgGamepadAction& action);

// The multi-line box (CtlEditMulti.cpp).
void MultiCreated(Edit* e, unsigned style);
void MultiReset(Edit* e);
void MultiBuildLayers(Edit* e, unsigned style, const FrameMsgBuildLayers& build);
void MultiLayout(Edit* e, const FrameMsgLayout& layout);
bool MultiKey(Edit* e, unsigned style, const FrameMsgKey& key);
// Keeps the cursor's line in view after typing.
void MultiFollow(Edit* e, unsigned style);
void MultiWheel(Edit* e, unsigned style, float amount);
void MultiChildNotify(Edit* e, unsigned style, const FrameMsgNotify& notify);
void MultiHit(Edit* e, unsigned style, Vec2 point);

} // namespace ICtlEdit
