// The keyboard: the focus frame, the modal frames that take it, key and character registrations, held keys and
// the key remap table, and the key, character and input-method events made frame messages.
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

constexpr unsigned KEY_ESCAPE = 9;
// IsPreferred treats the codes from here to KEY_F12 as one range.
constexpr unsigned KEY_F1 = 32;
constexpr unsigned KEY_F12 = 43;
constexpr unsigned KEY_HASH_SLOTS = 64;
constexpr unsigned IME_COMPOSITION_TEXT = 36; // bytes of words before the text

// The nodes of one key: its registrations in registration order, or the deliveries of its current press.
struct KeyRecord {
    unsigned key; // first word: what the table finds it by
    TListDeclare<KeyNode, &KeyNode::keyLink> nodes;
    THashLink<KeyRecord> link;
};
using KeyTable = THashTableDeclare<KeyRecord, &KeyRecord::link>;

// May be disabled, in which case it stays the focus but receives no keys; null when no frame has
// the focus.
Frame* s_focus;
TArray<Frame*> s_modalStack; // newest last
// Runs parallel to s_modalStack: the same index belongs to the same modal frame, so both are added
// to and deleted from together.
TArray<Frame*> s_savedFocus; // the focus when each modal frame opened; null once that frame went
KeyTable s_registered;
// Found by the key actually pressed, while the nodes inside carry the code that was delivered,
// which may be a remapped one.
KeyTable s_held;
TListDeclare<KeyNode, &KeyNode::keyLink> s_charList;
// Indexed by the pressed key, giving the code it also stands for; an entry equal to its own index
// means no remapping.
unsigned s_remapTable[FRAME_KEY_REMAP_KEYS];
unsigned s_imeMode;
unsigned s_keyParts; // frames alive; the tables empty with the last

// Fills the table before any event arrives; left at zero, it would remap every key to code 0.
struct RemapIdentity {
    RemapIdentity() {
        for (unsigned i = 0; i < FRAME_KEY_REMAP_KEYS; ++i)
            s_remapTable[i] = i;
    }
} s_remapIdentity;

// The table gets its slots with its first record. A record may be returned without nodes, and the
// caller decides what to link into it.
KeyRecord* FindOrAdd(KeyTable* table, unsigned key) {
    if (KeyRecord* found = table->Find(key)) return found;
    if (!table->SlotCount()) table->SetSlotCount(KEY_HASH_SLOTS);
    KeyRecord* record = new (MemAlloc(sizeof(KeyRecord), 0, __FILE__, __LINE__)) KeyRecord;
    record->key = key;
    table->Add(record, HashDword(&key));
    return record;
}

void FreeRecord(KeyTable* table, KeyRecord* record) {
    table->Remove(record);
    record->~KeyRecord();
    MemFree(record);
}

// The node is in no list yet. The caller links it into one list of the frame and one of the key or
// the characters, so that it can be reached from either side.
KeyNode* NewNode(unsigned key, unsigned flags, Frame* frame) {
    KeyNode* node = new (MemAlloc(sizeof(KeyNode), 0, __FILE__, __LINE__)) KeyNode;
    node->key = key;
    node->flags = flags;
    node->frame = frame;
    return node;
}

// Leaves both lists before the memory goes, so neither the frame nor the key keeps a dangling
// entry. The key's record stays even when this was its last node.
void FreeNode(KeyNode* node) {
    node->frameLink.Unlink();
    node->keyLink.Unlink();
    node->~KeyNode();
    MemFree(node);
}

// One hidden ancestor is enough to make the frame invisible. A null frame counts as visible, so
// callers test for null first.
bool IsVisible(const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK)) return false;
    }
    return true;
}

// Popups and overlays do not inherit their parent's disabled state.
bool IsEnabled(const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        // Tested before the style, so a popup's own disabled state still counts and only that of
        // its ancestors is ignored.
        if (frame->state.Test(FRAME_STATE_DISABLED)) return false;
        if (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) return true;
    }
    return true;
}

bool IsEligible(Frame* frame) {
    if (!frame || !IsVisible(frame) || !IsEnabled(frame)) return false;
    // The focus frame is exempt from the modal limit; any other frame has to be the newest modal
    // frame or lie below it.
    if (frame == s_focus || !s_modalStack.Count()) return true;
    Frame* top = s_modalStack[s_modalStack.Count() - 1];
    for (Frame* f = frame; f; f = ParentOf(f)) {
        if (f == top) return true;
    }
    return false;
}

struct Target {
    Frame* frame;
    unsigned flags; // the focus frame counts with none
    unsigned code;  // delivered
};

// Whether a registration wins over the current target for the event's key; ties keep the current one.
bool IsPreferred(const Target& current, Frame* frame, unsigned flags, unsigned key) {
    if (!IsEligible(frame)) return false;
    if (!current.frame || !IsEligible(current.frame)) return true;
    unsigned differ = current.flags ^ flags;
    // The focus frame as such carries no flags, so a difference in this bit means focus against
    // registration. For F1 to F12 the registration wins, which lets hot keys work while another
    // frame has the focus. The key tested is the pressed one, not its remapped code.
    if (key >= KEY_F1 && key <= KEY_F12 && (differ & FRAME_KEY_REGISTERED)) return flags & FRAME_KEY_REGISTERED;
    // A priority registration beats even the focus frame, so this has to precede the two focus
    // tests.
    if (differ & FRAME_KEY_PRIORITY) return flags & FRAME_KEY_PRIORITY;
    if (current.frame == s_focus) return false;
    if (frame == s_focus) return true;
    // The registration naming its exact modifiers wins over one that takes any.
    if (differ & FRAME_KEY_ANY_MODIFIERS) return current.flags & FRAME_KEY_ANY_MODIFIERS;
    // Last resort: strictly greater render depth wins. With equal depth the current one stays,
    // which in BestRegistration is the one registered earlier.
    return FrameGetRenderDepth(current.frame) < FrameGetRenderDepth(frame);
}

// The best registration for the code under the modifiers held; the modifier keys themselves hold their own bit.
KeyNode* BestRegistration(unsigned code, unsigned modifiers, unsigned key) {
    KeyRecord* record = s_registered.Find(code);
    if (!record) return nullptr;
    Target best = {};
    KeyNode* bestNode = nullptr;
    for (KeyNode* node = record->nodes.Head(); node; node = record->nodes.Next(node)) {
        ASSERT(node->key == code);
        if (!(node->flags & FRAME_KEY_ANY_MODIFIERS)) {
            // The modifiers must match exactly: a registration with FRAME_KEY_CTRL is skipped when
            // Shift is held as well. Code 1 registered without flags requires KEY_MOD_CTRL,
            // because that bit is set by the press itself.
            unsigned required = ((node->flags & FRAME_KEY_ALT) || code == 0 ? KEY_MOD_ALT : 0u) |
                                ((node->flags & FRAME_KEY_CTRL) || code == 1 ? KEY_MOD_CTRL : 0u) |
                                ((node->flags & FRAME_KEY_SHIFT) || code == 2 ? KEY_MOD_SHIFT : 0u);
            if (modifiers != required) continue;
        }
        if (IsPreferred(best, node->frame, node->flags, key)) {
            best = {node->frame, node->flags, code};
            bestNode = node;
        }
    }
    return bestNode;
}

void Send(Frame* frame, unsigned msgId, unsigned key, unsigned repeat, unsigned modifiers) {
    FrameMsgKey msg = {key, repeat, modifiers};
    SendTop(frame, msgId, &msg, nullptr);
}

// Takes the focus away without giving it to another frame.
void DropFocus() {
    Frame* old = s_focus;
    if (!old) return;
    // Cleared before anyone is told, so that handlers see no focus and one that sets a new focus
    // is not overwritten afterwards.
    s_focus = nullptr;
    StateChange(old, 0, FRAME_STATE_FOCUS, 0);
    SendTop(old, FRAME_MSG_FOCUS, (void*)0, nullptr);
}

// Asking for a hidden frame changes nothing, and the old focus stays. A disabled frame is
// accepted, though it gets no keys until it is enabled.
void SetFocus(Frame* frame) {
    if (frame == s_focus) return;
    if (frame && !IsVisible(frame)) return;
    // Taken while the frame is surely alive; after the old focus has been told, only the id can
    // show whether it still exists.
    FrameId id = frame ? frame->msg.frameId : 0;
    if (s_focus) {
        DropFocus();
        // The old frame's handler may have moved the focus or destroyed the new frame.
        if (frame && (s_focus || !FrameIsValid(id))) return;
    }
    s_focus = frame;
    if (!frame) return;
    StateChange(frame, FRAME_STATE_FOCUS, 0, 0);
    SendTop(frame, FRAME_MSG_FOCUS, (void*)1, nullptr);
}

// Each held key's release, sent by the frame system itself; the key's record stays, so that the real release
// finds nothing to deliver.
void ReleaseHeldKeys(Frame* frame) {
    FrameId id = frame->msg.frameId;
    // The head is read anew each time and the node freed before the message goes out, so a handler
    // that changes the list or releases keys itself does not make a release arrive twice.
    while (KeyNode* node = frame->keys.dispatchList.Head()) {
        ASSERT(node->frame == frame);
        unsigned key = node->key;
        FreeNode(node);
        Send(frame, FRAME_MSG_KEY_UP, key, 0, 0);
        if (!FrameIsValid(id)) return;
    }
}

void FreeRegistration(KeyNode* node) {
    // Looked up first, as the node's key is gone after FreeNode. Character registrations hang in
    // s_charList and have no record.
    KeyRecord* record = node->key == FRAME_KEY_CHARS ? nullptr : s_registered.Find(node->key);
    FreeNode(node);
    // A record without registrations is dropped at once, so s_registered is empty when the last
    // registration has gone.
    if (record && !record->nodes.Head()) FreeRecord(&s_registered, record);
}

// Chooses one receiver for a press: the focus frame is the first candidate, then the best
// registration for the pressed key and the best for its remapped code each have to beat the
// current choice. A first press is noted as a delivery so that KeyUp can reach the same frame.
void KeyDown(unsigned key, unsigned repeat, unsigned modifiers) {
    if (key == KEY_ESCAPE && MouseTakesEscape()) return;
    if (GamepadTakesKey(key, true)) return;
    GamepadKeyboardInput();
    KeyRecord* held = nullptr;
    if (!repeat) {
        // A second press without a release between is ignored. The record is made before a
        // receiver is known, so this also holds for a press that no frame took.
        if (s_held.Find(key)) return;
        held = FindOrAdd(&s_held, key);
    }
    Target target = {s_focus, 0, key};
    KeyNode* node = BestRegistration(key, modifiers, key);
    if (node && IsPreferred(target, node->frame, node->flags, key)) target = {node->frame, node->flags, key};
    // The remapped code competes with the pressed one and does not replace it. If key 3 is
    // remapped to 7 and no frame has the focus, a frame registered for 7 receives code 7, unless a
    // registration for 3 ranks at least as high.
    if (key < FRAME_KEY_REMAP_KEYS && s_remapTable[key] != key) {
        unsigned remapped = s_remapTable[key];
        node = BestRegistration(remapped, modifiers, key);
        if (node && IsPreferred(target, node->frame, node->flags, key)) target = {node->frame, node->flags, remapped};
    }
    // A hidden or disabled focus frame keeps the focus but takes no keys.
    if (!IsEligible(target.frame)) return;
    // The receiver is chosen afresh for repeats, and outside the focus frame only registrations
    // that ask for repeats get them.
    if (repeat && target.frame != s_focus && !(target.flags & FRAME_KEY_REPEAT)) return;
    // Noted before the message is sent: if the handler disables or destroys the receiver, the
    // delivery is already in its list and is removed with it. Char also relies on this list to see
    // that the focus frame took a press.
    if (held) {
        KeyNode* delivery = NewNode(target.code, target.flags, target.frame);
        held->nodes.Link(delivery, LIST_LINK_BEFORE, nullptr);
        target.frame->keys.dispatchList.Link(delivery, LIST_LINK_BEFORE, nullptr);
    }
    Send(target.frame, FRAME_MSG_KEY_DOWN, target.code, repeat, modifiers);
}

// Goes to the frames noted at the press with the code they got then, even if focus, registrations
// or the remap table have changed since. A key without a record, such as one whose press the
// gamepad code took, is ignored.
void KeyUp(unsigned key, unsigned word, unsigned modifiers) {
    if (GamepadTakesKey(key, false)) return;
    GamepadKeyboardInput();
    KeyRecord* record = s_held.Find(key);
    if (!record) return;
    // A handler that destroys a frame of a later node takes that node with it.
    while (KeyNode* node = record->nodes.Head()) {
        // Copied out because the node is freed before the handler runs.
        Frame* frame = node->frame;
        unsigned code = node->key;
        FreeNode(node);
        Send(frame, FRAME_MSG_KEY_UP, code, word, modifiers);
    }
    FreeRecord(&s_held, record);
}

void Char(const uint8_t* data) {
    unsigned ch = ReadLe32(data);
    unsigned repeat = ReadLe32(data + 4);
    unsigned modifiers = ReadLe32(data + 8);
    Target best = {};
    for (KeyNode* node = s_charList.Head(); node; node = s_charList.Next(node)) {
        ASSERT(node->key == FRAME_KEY_CHARS);
        if (IsPreferred(best, node->frame, node->flags, FRAME_KEY_CHARS)) best = {node->frame, node->flags, 0};
    }
    if (best.frame) {
        // A repeat that the best registration does not want is dropped and is not passed on to the
        // focus frame.
        if (!repeat || (best.flags & FRAME_KEY_REPEAT)) Send(best.frame, FRAME_MSG_CHAR, ch, repeat, modifiers);
        return;
    }
    // Characters of a key whose press went to another frame (a hot key) are not the focus frame's.
    if (IsEligible(s_focus) && s_focus->keys.dispatchList.Head()) Send(s_focus, FRAME_MSG_CHAR, ch, repeat, modifiers);
}

// The input method talks to the focus frame only.
Frame* ImeTarget() {
    return s_focus && IsVisible(s_focus) && IsEnabled(s_focus) ? s_focus : nullptr;
}

void Ime(unsigned id, const uint8_t* data) {
    Frame* frame = ImeTarget();
    if (!frame) return;
    switch (id) {
    // Goes straight to the focus frame: neither the character registrations nor the held keys that
    // Char looks at play a part.
    case EVENT_IME_CHAR: Send(frame, FRAME_MSG_CHAR, ReadLe32(data), ReadLe32(data + 4), ReadLe32(data + 8)); break;
    case EVENT_IME_CANDIDATE_OPEN:
    case EVENT_IME_CANDIDATE_CHANGE: {
        FrameMsgImeCandidate msg;
        for (unsigned i = 0; i < 8; ++i)
            msg.words[i] = ReadLe32(data + 4 * i);
        // Points into the event's payload, as do the reading, text and attributes below; a handler
        // that needs them after the message has to copy them.
        msg.rest = data + 32;
        SendTop(frame, id == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN : FRAME_MSG_IME_CANDIDATE_CHANGE,
                &msg, nullptr);
        break;
    }
    case EVENT_IME_CANDIDATE_CLOSE: SendTop(frame, FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr, nullptr); break;
    case EVENT_IME_READING:
        // A zero here means there is no reading to show, and the event is handled as a close.
        if (ReadLe32(data + 4)) {
            FrameMsgImeReading msg;
            for (unsigned i = 0; i < 4; ++i)
                msg.words[i] = ReadLe32(data + 4 * i);
            msg.reading = data + 16;
            SendTop(frame, FRAME_MSG_IME_READING, &msg, nullptr);
            break;
        }
        [[fallthrough]];
    case EVENT_IME_READING_CLOSE: SendTop(frame, FRAME_MSG_IME_READING_CLOSE, nullptr, nullptr); break;
    case EVENT_IME_CURSOR: {
        FrameMsgImeCursor msg;
        for (unsigned i = 0; i < 3; ++i)
            msg.words[i] = ReadLe32(data + 4 * i);
        SendTop(frame, FRAME_MSG_IME_CURSOR, &msg, nullptr);
        break;
    }
    case EVENT_IME_COMPOSITION: {
        FrameMsgImeComposition msg;
        for (unsigned i = 0; i < 5; ++i)
            msg.words[i] = ReadLe32(data + 4 * i);
        // The payload holds five words, the attribute size at 20, the text size at 24, the text
        // from 36 and the attributes right behind it. With 8 bytes of text, length is 4 UTF-16
        // units and the attributes start at 44. The text's end is given by length alone.
        unsigned textBytes = ReadLe32(data + 24);
        msg.text = (const char16_t*)(data + IME_COMPOSITION_TEXT);
        msg.length = textBytes / 2;
        msg.attributeBytes = ReadLe32(data + 20);
        msg.attributes = msg.attributeBytes ? data + IME_COMPOSITION_TEXT + textBytes : nullptr;
        SendTop(frame, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
        break;
    }
    }
}

} // namespace

void IFrame::KeysConstruct(Frame*) {
    ++s_keyParts;
}

// A modal frame takes the focus and keeps the one it took for its close.
void IFrame::KeysOnCreate(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL)) return;
    s_modalStack.Add(frame);
    // Has to be read before DropFocus clears it. Null is stored when there was no focus, so that
    // the two arrays stay in step.
    s_savedFocus.Add(s_focus);
    DropFocus();
}

void IFrame::KeysStateChanged(Frame* frame, unsigned state, unsigned changed) {
    // Only a change into the disabled state counts. The handlers called may destroy the frame, so
    // it is not touched after this line.
    if (changed & state & FRAME_STATE_DISABLED) ReleaseHeldKeys(frame);
    // The focus frame is tested with its ancestors, so hiding a parent takes the focus from a
    // child too. Showing it again does not give the focus back.
    if ((changed & FRAME_STATE_HIDDEN_MASK) && s_focus && !IsVisible(s_focus)) DropFocus();
}

// Cuts every tie to a frame about to go; KeysDestroy asserts that none is left. The focus messages
// come first, so keys registered by their handlers are still caught by the loops below.
void IFrame::KeysPreDestroy(Frame* frame) {
    if (frame->style & FRAME_STYLE_MODAL) {
        ASSERT(s_modalStack.Count());
        unsigned index = (unsigned)-1;
        // Modal frames need not close in the order they opened, so the frame may lie anywhere in
        // the stack.
        for (unsigned i = s_modalStack.Count(); i--;) {
            if (s_modalStack[i] == frame) {
                index = i;
                break;
            }
        }
        ASSERT(index != (unsigned)-1);
        Frame* saved = s_savedFocus[index];
        // Off the stack before the focus moves, so that handlers of the focus message are no
        // longer limited to the closing frame.
        s_modalStack.DeleteOrdered(index);
        s_savedFocus.DeleteOrdered(index);
        SetFocus(saved);
    }
    if (frame == s_focus) DropFocus();
    // Other modal frames may have this one saved; with null, their close leaves no focus instead
    // of a destroyed frame.
    for (unsigned i = 0; i < s_savedFocus.Count(); ++i) {
        if (s_savedFocus[i] == frame) s_savedFocus[i] = nullptr;
    }
    while (KeyNode* node = frame->keys.registerList.Head())
        FreeRegistration(node);
    ReleaseHeldKeys(frame);
}

void IFrame::KeysDestroy(Frame* frame) {
    ASSERT(frame != s_focus);
    ASSERT(!frame->keys.dispatchList.Head());
    ASSERT(!frame->keys.registerList.Head());
    ASSERT(s_keyParts);
    if (--s_keyParts) return;
    // With the last frame go the presses that were never released.
    while (KeyRecord* record = s_held.Head()) {
        ASSERT(!record->nodes.Head());
        FreeRecord(&s_held, record);
    }
}

// Takes the same path as EVENT_KEY_DOWN, including the held table: without a matching KeysKeyUp
// the key stays held and its next first press is ignored.
void IFrame::KeysKeyDown(unsigned key, unsigned repeat, unsigned modifiers) {
    KeyDown(key, repeat, modifiers);
}

void IFrame::KeysKeyUp(unsigned key, unsigned word, unsigned modifiers) {
    KeyUp(key, word, modifiers);
}

void IFrame::KeysOnEvent(const EventHdr* hdr, const void* payload) {
    const uint8_t* data = (const uint8_t*)payload;
    switch (hdr->id) {
    case EVENT_KEY_DOWN: KeyDown(ReadLe32(data), ReadLe32(data + 4), ReadLe32(data + 8)); break;
    case EVENT_KEY_UP: KeyUp(ReadLe32(data), ReadLe32(data + 4), ReadLe32(data + 8)); break;
    case EVENT_CHAR: Char(data); break;
    default: Ime(hdr->id, data); break;
    }
}

void IFrame::KeysOnImeMode(const uint32_t words[3]) {
    // Stored first, so that a handler calling FrameGetImeMode gets the new mode. OnImeMode reads
    // the previous one before it calls this.
    s_imeMode = words[2];
    if (Frame* frame = ImeTarget()) {
        FrameMsgImeMode msg = {words[1], words[2]};
        SendTop(frame, FRAME_MSG_IME_MODE, &msg, nullptr);
    }
}

void FrameSetFocus(FrameId frameId) {
    SetFocus(frameId ? Lookup(frameId) : nullptr);
}

FrameId FrameGetFocus() {
    return s_focus ? s_focus->msg.frameId : 0;
}

unsigned FrameGetImeMode() {
    return s_imeMode;
}

// A frame holds either one any-modifiers registration for a key or several exact ones. Registering
// the same flags twice does nothing, and an exact one is ignored while the any-modifiers one
// exists.
void FrameRegisterKey(FrameId frameId, unsigned key, unsigned flags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    unsigned stored = flags | FRAME_KEY_REGISTERED;
    KeyRecord* record = FindOrAdd(&s_registered, key);
    for (KeyNode *node = record->nodes.Head(), *next; node; node = next) {
        next = record->nodes.Next(node);
        if (node->frame != frame) continue;
        if (node->flags == stored || (node->flags & FRAME_KEY_ANY_MODIFIERS)) return;
        // The new registration covers the exact ones, which go. FreeNode and not FreeRegistration,
        // as the latter would free the record once empty, and it is still needed for the new node.
        if (flags & FRAME_KEY_ANY_MODIFIERS) FreeNode(node);
    }
    KeyNode* node = NewNode(key, stored, frame);
    frame->keys.registerList.Link(node, LIST_LINK_BEFORE, nullptr);
    record->nodes.Link(node, LIST_LINK_BEFORE, nullptr);
}

// The flags must equal those given at registration. An exact registration that was replaced by an
// any-modifiers one is no longer found under its old flags.
void FrameUnregisterKey(FrameId frameId, unsigned key, unsigned flags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    KeysPart& keys = frame->keys;
    for (KeyNode *node = keys.registerList.Head(), *next; node; node = next) {
        next = keys.registerList.Next(node);
        if (node->key == key && (node->flags & ~FRAME_KEY_REGISTERED) == flags) FreeRegistration(node);
    }
}

// Character registrations sit in the same list and go as well.
void FrameUnregisterKeys(FrameId frameId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    while (KeyNode* node = frame->keys.registerList.Head())
        FreeRegistration(node);
}

void FrameUnregisterChars(FrameId frameId) {
    ASSERT(frameId);
    KeysPart& keys = Lookup(frameId)->keys;
    for (KeyNode *node = keys.registerList.Head(), *next; node; node = next) {
        next = keys.registerList.Next(node);
        // FreeNode is enough, as these nodes belong to no key record that could become empty.
        if (node->key == FRAME_KEY_CHARS) FreeNode(node);
    }
}

// Replaces the frame's earlier character registration, so it has at most one, and moves it to the
// end of the order that settles ties.
void FrameRegisterChars(FrameId frameId, unsigned flags) {
    FrameUnregisterChars(frameId);
    Frame* frame = Lookup(frameId);
    KeysPart& keys = frame->keys;
    KeyNode* node = NewNode(FRAME_KEY_CHARS, flags, frame);
    keys.registerList.Link(node, LIST_LINK_BEFORE, nullptr);
    s_charList.Link(node, LIST_LINK_BEFORE, nullptr);
}

// The table is replaced as a whole before the broadcast, so handlers read the new one. Keys held
// across the change are still released with the code of their press.
void FrameSetKeyRemapTable(unsigned count, const unsigned* table) {
    ASSERT(count == arrsize(s_remapTable));
    MemCopy(s_remapTable, table, sizeof s_remapTable);
    Broadcast(FRAME_MSG_KEY_REMAP, nullptr, nullptr);
}

void FrameGetKeyRemapTable(unsigned count, unsigned* table) {
    ASSERT(count == arrsize(s_remapTable));
    MemCopy(table, s_remapTable, sizeof s_remapTable);
}

// Walks the table backwards from code to pressed keys, one per call, starting from an enumIndex of
// 0. If 3 is remapped to 7 and 7 is left alone, asking for 7 gives 3, then 7, then returns 0 with
// osKey unchanged.
int FrameEnumRemappedKeys(unsigned key, unsigned* enumIndex, unsigned* osKey) {
    ASSERT(enumIndex);
    ASSERT(osKey);
    for (unsigned i = *enumIndex; i < FRAME_KEY_REMAP_KEYS; ++i) {
        if (s_remapTable[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return 1;
        }
    }
    *enumIndex = FRAME_KEY_REMAP_KEYS;
    return 0;
}
