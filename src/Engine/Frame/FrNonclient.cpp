/*
 * Turns mouse events on a frame's non-client elements into resizing, moving, closing and toggling,
 * and keeps the title and hot-key texts of frames. A press stores the element with the starting
 * point, position and size; motion works from those stored values, and the release ends the drag
 * or carries out the button's action. That mouse state exists once and belongs to the frame in
 * s_focus, so another frame's event first makes the old one leave. Texts sit in records found by
 * frame address: setting one stores the coded string and starts a decode, whose callback appends
 * the result for the getters.
 */
#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// The values also serve as bit numbers in the mask SetElements sends and as indexes into
// ELEMENT_CURSOR, so they must stay below 32. Resize treats 4 to 7 as the corners top left, top
// right, bottom right and bottom left, and 8 to 11 as the top, right, bottom and left sides.
enum : unsigned {
    ELEMENT_NONE = 0,
    ELEMENT_CLOSE = 2,
    ELEMENT_SIZE_FIRST = 4,
    ELEMENT_SIZE_LAST = 11,
    ELEMENT_MOVE = 12,
    ELEMENT_TOGGLE = 13,
};
// Compared with the squared distance, which saves a square root. The test is strict: a move of (4,
// 0) gives 16 and starts nothing, while (3, 3) gives 18 and starts a drag.
constexpr float DRAG_THRESHOLD_SQUARED = 16; // 4 UI units
constexpr float LEAST_SIDE = 10;
constexpr unsigned PLACEMENT_TOGGLE_FLAG = 0x20;

// Standard cursors by element (resize handles only; the rest keep the arrow).
constexpr unsigned ELEMENT_CURSOR[] = {0, 0, 0, 0, 5, 4, 5, 4, 3, 2, 3, 2, 0, 0};

// A title or hot-key text: the coded string and its terminator, then the decoded text and its terminator once the
// decode finished.
struct TextRecord {
    // Serves as the sort key but is also cast back to reach the live frame, so the record must go
    // before the frame does.
    const Frame* key;
    TArray<char16_t> hotkey;
    TArray<char16_t> title;
};
// Holds pointers, so a record keeps its address when an insertion or removal shifts the array.
TArray<TextRecord*> s_records; // sorted by key

Frame* s_focus;
// The pressed element stays here until release or leave; s_trackElement is the one under the
// pointer, except that a size or move drag keeps it on the pressed element.
unsigned s_clickElement;
unsigned s_trackElement;
Vec2 s_pressPoint; // normalised
// Each drag step starts from this position and size, not from the frame's current ones, so limits
// hit on the way leave no lasting offset.
Vec2 s_pressPosition;
Vec2 s_pressSize;
bool s_dragging;
unsigned s_cursor;

// The index of the frame's record, or where it would go.
unsigned FindSlot(const Frame* key, bool* found) {
    // Keys before low are smaller, keys from high on are not. With keys 10, 20, 30 and a search
    // for 20, mid 1 lowers high to 1, mid 0 raises low to 1, and slot 1 matches. A key above all
    // others ends at Count().
    unsigned low = 0, high = s_records.Count();
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        if (s_records[mid]->key < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    *found = low < s_records.Count() && s_records[low]->key == key;
    return low;
}

TextRecord* FindRecord(const Frame* key) {
    bool found;
    unsigned slot = FindSlot(key, &found);
    return found ? s_records[slot] : nullptr;
}

TextRecord* FindOrInsert(const Frame* key) {
    bool found;
    unsigned slot = FindSlot(key, &found);
    if (found) return s_records[slot];
    // Built by placement new in memory from MemAlloc, which is why FreeRecord calls the destructor
    // itself before MemFree.
    TextRecord* record = new (MemAlloc(sizeof(TextRecord), 0, __FILE__, __LINE__)) TextRecord{key, {}, {}};
    *s_records.InsertAt(slot) = record;
    return record;
}

void FreeRecord(unsigned slot) {
    TextRecord* record = s_records[slot];
    s_records.DeleteOrdered(slot);
    record->~TextRecord();
    MemFree(record);
}

// Setting the count to the coded length plus its terminator also cuts off an earlier decoded text,
// so Decoded can append at the end.
void SetCoded(TArray<char16_t>* text, const CodedString* coded) {
    unsigned length = 0;
    while (coded[length])
        ++length;
    text->SetCount(length + 1);
    MemCopy(text->Ptr(), coded, (length + 1) * sizeof(char16_t));
}

// The decoded text follows the coded one; the frame's skin draws it at the next rebuild.
void Decoded(TextRecord* record, TArray<char16_t>* text, const char16_t* decoded) {
    unsigned length = 0;
    while (decoded[length])
        ++length;
    // Relies on the array holding just the coded text. Three coded characters make a count of 4,
    // so a decoded "Hi" fills indexes 4 to 6 and the count becomes 7.
    unsigned at = text->Count();
    text->SetCount(at + length + 1);
    MemCopy(text->Ptr() + at, decoded, (length + 1) * sizeof(char16_t));
    Frame* frame = const_cast<Frame*>(record->key);
    FrameInvalidate(frame->msg.frameId);
}

// The parameter is the frame, not the record; together with the callback, which tells title from
// hot key, it is what TextDecodeCancel is given later.
void TitleDecoded(void* param, const char16_t* text) {
    TextRecord* record = FindRecord((const Frame*)param);
    ASSERT(record);
    Decoded(record, &record->title, text);
}

void HotkeyDecoded(void* param, const char16_t* text) {
    TextRecord* record = FindRecord((const Frame*)param);
    ASSERT(record);
    Decoded(record, &record->hotkey, text);
}

// Looks for the first terminator and returns what follows, or an empty string while the coded text
// stands alone or nothing was set. The result may point into the record's buffer, so it does not
// outlast a change to that text.
const char16_t* DecodedText(const TArray<char16_t>& text) {
    const char16_t* end = text.Term();
    for (const char16_t* ptr = text.Ptr(); ptr != end; ++ptr) {
        if (!*ptr) return ptr + 1 == end ? u"" : ptr + 1;
    }
    return u"";
}

void SetCursor(unsigned element) {
    unsigned cursor = element < sizeof(ELEMENT_CURSOR) / sizeof(ELEMENT_CURSOR[0]) ? ELEMENT_CURSOR[element] : 0;
    if (cursor == s_cursor) return;
    s_cursor = cursor;
    FrameSetDefaultCursor(cursor);
}

// False when the frame went away while it heard of the change.
bool SetElements(Frame* frame, unsigned modifiers, unsigned click, unsigned track) {
    // Without a change no message goes out, so steady motion over one element stays silent.
    if (click == s_clickElement && track == s_trackElement) return true;
    unsigned changed = 0;
    // Both the element left and the one entered are marked: a click going from 0 to 5 gives 1 | 32
    // = 33.
    if (click != s_clickElement) changed |= 1u << click | 1u << s_clickElement;
    if (track != s_trackElement) changed |= 1u << track | 1u << s_trackElement;
    // Stored before the message, so a handler that asks FrameGetNonclientElements already sees the
    // new pair.
    s_clickElement = click;
    s_trackElement = track;
    FrameId id = frame->msg.frameId;
    uint32_t words[4] = {modifiers, changed, click, track};
    SendTop(frame, FRAME_MSG_NONCLIENT_ELEMENTS, words, nullptr);
    return FrameIsValid(id);
}

bool IsSizeElement(unsigned element) {
    return element >= ELEMENT_SIZE_FIRST && element <= ELEMENT_SIZE_LAST;
}

void Press(Frame* frame, const NonclientEvent& evt, unsigned element) {
    if (evt.buttons != 1) return;
    s_pressPoint = {evt.x, evt.y};
    s_dragging = false;
    if (IsSizeElement(element)) {
        s_pressPosition = RectGetTopLeft(frame);
        const MathRect& rect = frame->rect.frame;
        ASSERT(MathRectIsValid(rect));
        s_pressSize = {rect.x1 - rect.x0, rect.y1 - rect.y0};
        const FramePlacement& placement = frame->rect.placement;
        // Resize leaves the width alone for the top and bottom sides, so this zero reaches
        // FrameSetSize as the width unless a least size raises it. The next line does the same for
        // the height with the left and right sides.
        if ((element == 8 || element == 10) && placement.x1 == placement.x2) s_pressSize.x = 0;
        if ((element == 9 || element == 11) && placement.y1 == placement.y2) s_pressSize.y = 0;
    } else if (element == ELEMENT_MOVE) {
        s_pressPosition = RectGetTopLeft(frame);
    } else if (element != ELEMENT_CLOSE && element != ELEMENT_TOGGLE) {
        return;
    }
    SetCursor(element);
    SetElements(frame, evt.modifiers, element, element);
}

// Beyond the threshold a drag starts; until the release it follows every move.
bool BeyondThreshold(Vec2 delta) {
    return s_dragging || delta.x * delta.x + delta.y * delta.y > DRAG_THRESHOLD_SQUARED;
}

// A limit of zero means none. The upper limit is applied last and wins if the two conflict.
float Limited(float side, int16_t least, int16_t most) {
    if (least && side < least) side = least;
    if (most && side > most) side = most;
    return side;
}

void Resize(Frame* frame, const NonclientEvent& evt, Vec2 delta) {
    if (!BeyondThreshold(delta)) return;
    unsigned element = s_clickElement;
    float width = s_pressSize.x;
    if (element == 4 || element == 7 || element == 11) width = std::max(s_pressSize.x - delta.x, LEAST_SIDE);
    if (element == 5 || element == 6 || element == 9) width = std::max(s_pressSize.x + delta.x, LEAST_SIDE);
    float height = s_pressSize.y;
    // Mouse y grows upward while the frame's position grows downward, so a positive delta makes
    // the frame taller at its top edge.
    if (element == 4 || element == 5 || element == 8) height = std::max(s_pressSize.y + delta.y, LEAST_SIDE);
    if (element == 6 || element == 7 || element == 10) height = std::max(s_pressSize.y - delta.y, LEAST_SIDE);
    width = Limited(width, frame->rect.defSize[0], frame->rect.maxSize[0]);
    height = Limited(height, frame->rect.defSize[1], frame->rect.maxSize[1]);
    Vec2 position = s_pressPosition;
    // Derived from the limited size, so the opposite edge stays put even when a limit stops the
    // drag. With x 100, width 200 and a left-edge delta of 195, the width becomes 10 and x becomes
    // 100 + 190 = 290: the right edge remains at 300.
    if (element == 4 || element == 7 || element == 11) position.x = s_pressPosition.x - (width - s_pressSize.x);
    if (element == 4 || element == 5 || element == 8) position.y = s_pressPosition.y + s_pressSize.y - height;
    // Taken before any message, since a handler may destroy the frame and only the id can then be
    // checked.
    FrameId id = frame->msg.frameId;
    if (!s_dragging) {
        s_dragging = true;
        StateChange(frame, FRAME_STATE_SIZING, 0, 0);
        SendTop(frame, FRAME_MSG_SIZE_BEGIN, nullptr, nullptr);
        if (!FrameIsValid(id)) return;
    }
    RectSetTopLeft(frame, position);
    FrameSetSize(id, {width, height});
    SetElements(frame, evt.modifiers, element, element);
}

void Move(Frame* frame, const NonclientEvent& evt, Vec2 delta) {
    if (BeyondThreshold(delta)) {
        FrameId id = frame->msg.frameId;
        if (!s_dragging) {
            s_dragging = true;
            StateChange(frame, FRAME_STATE_MOVING, 0, 0);
            SendTop(frame, FRAME_MSG_MOVE_BEGIN, nullptr, nullptr);
            if (!FrameIsValid(id)) return;
        }
        // The y delta is subtracted because the two axes run in opposite directions.
        RectSetTopLeft(frame, {s_pressPosition.x + delta.x, s_pressPosition.y - delta.y});
    }
    SetElements(frame, evt.modifiers, ELEMENT_MOVE, ELEMENT_MOVE);
}

void Motion(Frame* frame, const NonclientEvent& evt, unsigned element) {
    Vec2 screen = FrameGetScreenSize();
    // Clamping to the screen stops a drag at its edge: pressed at 0.5 on a width of 1000, an x of
    // 1.2 counts as 1 and gives a delta of 500.
    float x = evt.x < 0 ? 0 : evt.x > 1 ? 1 : evt.x;
    float y = evt.y < 0 ? 0 : evt.y > 1 ? 1 : evt.y;
    Vec2 delta = {(x - s_pressPoint.x) * screen.x, (y - s_pressPoint.y) * screen.y};
    if (IsSizeElement(s_clickElement)) {
        Resize(frame, evt, delta);
    } else if (s_clickElement == ELEMENT_MOVE) {
        Move(frame, evt, delta);
    } else if (s_clickElement == ELEMENT_CLOSE) {
        // The click stays on the close element while the tracked one follows the pointer; Release
        // closes only if the pointer is back on it.
        SetElements(frame, evt.modifiers, ELEMENT_CLOSE, element);
    } else {
        SetCursor(element);
        SetElements(frame, evt.modifiers, s_clickElement, element);
    }
}

void Release(Frame* frame, const NonclientEvent& evt, unsigned element) {
    FrameId id = frame->msg.frameId;
    // Copied because handlers called below can change the shared state.
    unsigned click = s_clickElement;
    if (IsSizeElement(click) && s_dragging) {
        StateChange(frame, 0, FRAME_STATE_SIZING, 0);
        SendTop(frame, FRAME_MSG_SIZE_END, nullptr, nullptr);
    } else if (click == ELEMENT_MOVE && s_dragging) {
        StateChange(frame, 0, FRAME_STATE_MOVING, 0);
        SendTop(frame, FRAME_MSG_MOVE_END, nullptr, nullptr);
    } else if (click == ELEMENT_TOGGLE) {
        FramePlacement placement;
        FrameGetPlacement(id, &placement);
        // The message carries the state after the flip: flags 0x21 become 0x01, so its second word
        // is 0.
        placement.flags ^= PLACEMENT_TOGGLE_FLAG;
        FrameSetPlacement(id, &placement);
        uint32_t words[2] = {id, (placement.flags & PLACEMENT_TOGGLE_FLAG) ? 1u : 0u};
        SendTop(frame, FRAME_MSG_PLACEMENT_TOGGLED, words, nullptr);
    } else if (click == ELEMENT_CLOSE && element == ELEMENT_CLOSE) {
        if (FrameCloseRecord(frame)) return;
    }
    if (!FrameIsValid(id)) return;
    SetCursor(element);
    // The click is dropped only after the action's own messages, so their handlers still see the
    // pressed element.
    SetElements(frame, evt.modifiers, ELEMENT_NONE, element);
}

} // namespace

void IFrame::NonclientMouse(Frame* frame, const NonclientEvent& evt, unsigned element) {
    if (s_focus != frame) {
        // Must come before the new focus is stored, since leaving clears s_focus and ignores a
        // frame that does not hold it.
        if (s_focus) NonclientMouseLeave(s_focus);
        s_focus = frame;
    }
    switch (evt.id) {
    case EVENT_MOUSE_DOWN: Press(frame, evt, element); break;
    case EVENT_MOUSE_MOVE: Motion(frame, evt, element); break;
    case EVENT_MOUSE_UP: Release(frame, evt, element); break;
    }
}

void IFrame::NonclientMouseLeave(Frame* frame) {
    if (frame != s_focus) return;
    // A frame in its teardown hears nothing more.
    if (frame->state.teardown) {
        s_clickElement = ELEMENT_NONE;
        s_trackElement = ELEMENT_NONE;
    } else {
        SetElements(frame, 0, ELEMENT_NONE, ELEMENT_NONE);
    }
    s_focus = nullptr;
}

void IFrame::NonclientDestroy(Frame* frame) {
    ASSERT(frame != s_focus);
    bool found;
    unsigned slot = FindSlot(frame, &found);
    // Only frames with a record started decodes.
    if (!found) return;
    // Both decodes are cancelled before the record is freed, as their callbacks assert that they
    // find it.
    TextDecodeCancel(TitleDecoded, frame);
    TextDecodeCancel(HotkeyDecoded, frame);
    FreeRecord(slot);
}

void IFrame::NonclientLanguageChanged() {
    for (unsigned i = 0; i < s_records.Count(); ++i) {
        TextRecord* record = s_records[i];
        // A record made for a hot key alone has an empty title array, with no terminator for the
        // scan below to stop at.
        if (!record->title.Count()) continue;
        // Cancelled first, so that a decode still under way cannot append its text beside the new
        // one.
        TextDecodeCancel(TitleDecoded, const_cast<Frame*>(record->key));
        unsigned count = 0;
        while (record->title[count])
            ++count;
        // Keeps the coded text and its terminator and drops the old decoded text; until the new
        // decode finishes, FrameGetTitle returns an empty string.
        record->title.Trunc(count + 1);
        TextDecode(record->title.Ptr(), TitleDecoded, const_cast<Frame*>(record->key));
    }
}

void FrameSetTitle(FrameId frameId, const CodedString* encodedTitle) {
    ASSERT(frameId);
    ASSERT(encodedTitle);
    Frame* frame = Lookup(frameId);
    TextRecord* record = FindOrInsert(frame);
    SetCoded(&record->title, encodedTitle);
    // Decodes from the record's copy, so the caller's string need not outlast this call.
    TextDecode(record->title.Ptr(), TitleDecoded, frame);
}

void FrameSetHotkeyText(FrameId frameId, const CodedString* encodedHotkey) {
    ASSERT(frameId);
    ASSERT(encodedHotkey);
    Frame* frame = Lookup(frameId);
    TextRecord* record = FindOrInsert(frame);
    SetCoded(&record->hotkey, encodedHotkey);
    TextDecode(record->hotkey.Ptr(), HotkeyDecoded, frame);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    ASSERT(frameId);
    TextRecord* record = FindRecord(Lookup(frameId));
    return record ? DecodedText(record->title) : u"";
}

const char16_t* FrameGetHotkeyText(FrameId frameId) {
    ASSERT(frameId);
    TextRecord* record = FindRecord(Lookup(frameId));
    return record ? DecodedText(record->hotkey) : u"";
}

void FrameGetNonclientElements(FrameId frameId, unsigned* clickElement, unsigned* trackElement) {
    ASSERT(clickElement);
    ASSERT(trackElement);
    // Compares ids without Lookup, so the id of a frame that is gone yields zeros instead of an
    // assertion.
    bool focused = s_focus && s_focus->msg.frameId == frameId;
    *clickElement = focused ? s_clickElement : 0;
    *trackElement = focused ? s_trackElement : 0;
}
