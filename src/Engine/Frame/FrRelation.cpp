/*
 * Keeps the tree of frames and answers questions about it. A relation is linked into two lists of
 * its parent, one in sibling order and one sorted by layer, and is entered in global hash tables
 * by child code and, if named, by name hash. Popups and overlays have tables of their own, and the
 * popup table's list order doubles as the activation order. A frame is entered by Construct and
 * RelationOnCreate; RelationDetach must take its popup or overlay entry away before Destroy runs.
 * Activation sends messages that can destroy frames, so entries are looked up again afterwards.
 */
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameForTest.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// A popup's or an overlay's place in its table.
struct PopupEntry {
    RelationPart* relation;
    THashLink<PopupEntry> link;
};

// Finds an entry by the address of its relation. The hash table's full list also gives the order
// of entries, which ActivatePopup changes by relinking without touching the hash slots.
class CPopupTable : public THashTableDeclare<PopupEntry, &PopupEntry::link> {
public:
    PopupEntry* Find(const RelationPart* relation) const {
        return FindIf(HashPointer(relation),
                      [relation](const PopupEntry* entry) { return entry->relation == relation; });
    }
    void Add(PopupEntry* entry) {
        // Slots are set up at the first entry, so an unused table has none.
        if (!SlotCount()) SetSlotCount(8);
        THashTable::Add(entry, HashPointer(entry->relation));
    }

private:
    static unsigned HashPointer(const RelationPart* relation) {
        unsigned hash;
        // Hashes the bytes of the pointer itself, not what it points to, so a relation's changing
        // contents cannot lose its entry.
        return HashBytes(&hash, &relation, sizeof relation);
    }
};

using RelationTable = THashTable<RelationPart>;

// Every frame by (parent, child code); the root is the first entry of all.
THashTableDeclare<RelationPart, &RelationPart::codeLink> s_codeTable;
// Named frames by (parent, name hash): only the first frame of a name under a parent.
THashTableDeclare<RelationPart, &RelationPart::nameLink> s_nameTable;
// Its order is the activation order: the active popup last.
CPopupTable s_popupTable;
// Uses the same entries as the popup table, but its order carries no activation: nothing here
// relinks it.
CPopupTable s_overlayTable;

unsigned HashKey(const RelationPart* parent, unsigned value) {
    // Parent and value are packed into bytes without a gap. Hashing a struct of the two could take
    // in padding bytes of no set value, and equal keys would then hash differently.
    uint8_t key[sizeof parent + sizeof value];
    MemCopy(key, &parent, sizeof parent);
    MemCopy(key + sizeof parent, &value, sizeof value);
    unsigned hash;
    return HashBytes(&hash, key, sizeof key);
}

// The tables hold every frame, tens of thousands in long lists: they may grow past the default slot limit so that
// chains stay short.
constexpr unsigned TABLE_MAX_SLOTS = 1u << 16;

void TableAdd(RelationTable* table, RelationPart* relation, unsigned hash) {
    if (!table->SlotCount()) {
        // The limit is raised before the first slots are made, so it applies to the table's growth
        // from the start.
        table->SetMaxSlotCount(TABLE_MAX_SLOTS);
        table->SetSlotCount(8);
    }
    table->Add(relation, hash);
}

// Markers are place holders that MarkerWalk puts into the sibling lists; a null parent tells them
// from real children. The root and orphaned frames have no parent either, but they stand in no
// such list.
bool IsMarker(const RelationPart* relation) {
    return !relation->m_keyCode.m_parent;
}

RelationPart* SkipForward(const TList<RelationPart>& list, RelationPart* relation) {
    while (relation && IsMarker(relation))
        relation = list.Next(relation);
    return relation;
}

RelationPart* SkipBack(const TList<RelationPart>& list, RelationPart* relation) {
    while (relation && IsMarker(relation))
        relation = list.Prev(relation);
    return relation;
}

// After every sibling of the same or a lower layer. Searched from the back: most siblings share the newcomer's
// layer, so a parent of thousands of children takes each in constant time.
void DepthInsert(RelationPart* relation) {
    // The relation must leave the list first, or a frame whose layer changed would be compared
    // with itself.
    relation->depthLink.Unlink();
    TList<RelationPart>& list = relation->GetParent()->m_depthList;
    RelationPart* next = nullptr;
    // With siblings of layers 0, 0 and 5, a newcomer of layer 0 passes the 5, stops at the second
    // 0 and goes in between. If the last sibling's layer is not higher, next stays null and the
    // newcomer goes to the end.
    for (RelationPart* prev = SkipBack(list, list.Tail()); prev && prev->layer > relation->layer;
         prev = SkipBack(list, list.Prev(prev)))
        next = prev;
    list.Link(relation, LIST_LINK_BEFORE, next);
}

bool IsTipFrame(Frame* frame) {
    return frame->relation.GetParent() == &GetRoot()->relation && frame->msg.childCode == 0xFFFFFFFF;
}

// Ordinary popups stay behind the tooltip frame and the drag frame; the one activated last is in front of the
// other ordinary ones.
void ActivatePopup(PopupEntry* entry) {
    // The id is kept because the message below may free both the entry and its frame, after which
    // the pointer cannot even be tested.
    FrameId id = entry ? FrameOf(entry->relation)->msg.frameId : 0;
    if (PopupEntry* active = s_popupTable.Tail())
        SendTop(FrameOf(active->relation), FRAME_MSG_ACTIVATE, (void*)0, nullptr);
    // The message may have destroyed the frame, or begun its teardown, which takes its entry.
    if (!entry || !FrameIsValid(id)) return;
    Frame* frame = Lookup(id);
    entry = s_popupTable.Find(&frame->relation);
    if (!entry) return;
    bool moved = false;
    if (IsTipFrame(frame)) {
        if (entry != s_popupTable.Tail()) {
            s_popupTable.m_fullList.Link(entry, LIST_LINK_BEFORE, nullptr);
            moved = true;
        }
    } else if (frame == s_dragFrame) {
        PopupEntry* last = s_popupTable.Tail();
        PopupEntry* secondLast = s_popupTable.Prev(last);
        // When the drag frame's entry is last, moving its neighbour behind it leaves the drag
        // frame second from the end.
        if (secondLast && entry != secondLast) {
            s_popupTable.m_fullList.Link(secondLast, LIST_LINK_AFTER, last);
            moved = true;
        }
    } else {
        PopupEntry* testNode = s_popupTable.Tail();
        ASSERT(testNode);
        // Walks from the front to the first other ordinary popup and goes right before it in view.
        // With A, B and the tooltip in the table, activating A skips the tooltip, finds B and
        // gives B, A, tooltip.
        for (; testNode; testNode = s_popupTable.Prev(testNode)) {
            Frame* test = FrameOf(testNode->relation);
            if (testNode == entry || IsTipFrame(test) || test == s_dragFrame) continue;
            s_popupTable.m_fullList.Link(entry, LIST_LINK_AFTER, testNode);
            SendTop(frame, FRAME_MSG_ACTIVATE, (void*)1, nullptr);
            FrameInvalidateRenderList();
            return;
        }
        // Only the tooltip frame and the drag frame besides it: it goes behind them, not in front.
        if (entry != s_popupTable.m_fullList.Head()) {
            s_popupTable.m_fullList.Link(entry, LIST_LINK_AFTER, nullptr);
            moved = true;
        }
    }
    SendTop(frame, FRAME_MSG_ACTIVATE, (void*)1, nullptr);
    if (moved) FrameInvalidateRenderList();
}

// Gives the neighbour or end that is asked for, stepping over markers so callers see real frames
// alone. The depth relations follow the layer order and the child relations the sibling order. The
// next and previous ones need a node; for the first and last it is ignored.
RelationPart* Relative(RelationPart* parent, unsigned relation, RelationPart* node) {
    const TList<RelationPart>& depth = parent->m_depthList;
    const TList<RelationPart>& child = parent->m_childList;
    switch (relation) {
    case FRAME_REL_DEPTH_FIRST: return SkipForward(depth, depth.Head());
    case FRAME_REL_CHILD_FIRST: return SkipForward(child, child.Head());
    case FRAME_REL_DEPTH_NEXT: ASSERT(node); return SkipForward(depth, depth.Next(node));
    case FRAME_REL_CHILD_LAST: return SkipBack(child, child.Tail());
    case FRAME_REL_DEPTH_PREV: ASSERT(node); return SkipBack(depth, depth.Prev(node));
    case FRAME_REL_CHILD_NEXT: ASSERT(node); return SkipForward(child, child.Next(node));
    case FRAME_REL_CHILD_PREV: ASSERT(node); return SkipBack(child, child.Prev(node));
    case FRAME_REL_DEPTH_LAST: return SkipBack(depth, depth.Tail());
    default: ASSERT_SWITCH(relation);
    }
}

// Turns a missing relation into the id 0, which the public functions use for no frame.
FrameId IdOf(RelationPart* relation) {
    return relation ? FrameOf(relation)->msg.frameId : 0;
}

} // namespace

// Each list is told which link member it runs through, so one relation can stand in its parent's
// child list and depth list at once.
RelationPart::RelationPart()
    : m_childList(LinkOffsetOf(&RelationPart::childLink)), m_depthList(LinkOffsetOf(&RelationPart::depthLink)) {}

RelationPart::~RelationPart() {
    childLink.Unlink();
    depthLink.Unlink();
}

void RelationPart::Construct(RelationPart* parent, unsigned code, const char16_t* name) {
    // The key must be set before the relation is linked: without a parent it would pass for a
    // marker, and DepthInsert reaches the list through the parent.
    m_keyCode = {parent, code};
    nameKey = {parent, name ? StrHashI(name) : 0};
    layer = 0;
    // The root has to be the first entry of the code table, since GetRoot takes the head; a second
    // frame without a parent is refused.
    ASSERT(m_keyCode.m_parent || !s_codeTable.Head());
    if (parent) {
        parent->m_childList.Link(this, LIST_LINK_BEFORE, nullptr);
        DepthInsert(this);
    }
    TableAdd(&s_codeTable, this, HashKey(parent, code));
    // An unnamed frame keeps a name hash of zero but stays out of the name table.
    if (!name) return;
    unsigned hash = HashKey(parent, nameKey.nameHash);
    unsigned nameHash = nameKey.nameHash;
    if (!s_nameTable.FindIf(hash, [parent, nameHash](const RelationPart* other) {
            return other->nameKey.parent == parent && other->nameKey.nameHash == nameHash;
        }))
        TableAdd(&s_nameTable, this, hash);
}

void RelationPart::Destroy() {
    // clang-format off
    ASSERT(!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this));
    ASSERT(!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this));
    // clang-format on
    ASSERT(!s_overlayTable.Find(this));
    // Popup and overlay entries point at this relation, so RelationDetach must have freed them
    // before this, or they would dangle.
    ASSERT(!s_popupTable.Find(this));
    s_codeTable.Remove(this);
    s_nameTable.Remove(this);
    childLink.Unlink();
    depthLink.Unlink();
}

Frame* IFrame::GetRoot() {
    ASSERT(s_codeTable.Head());
    return FrameOf(s_codeTable.Head());
}

void IFrame::RelationOnCreate(Frame* frame) {
    if (frame->style & FRAME_STYLE_TOPLEVEL) {
        if (frame->style & FRAME_STYLE_OVERLAY) FATAL("A frame cannot be both a popup and an overlay.");
        PopupEntry* entry = new (MemAlloc(sizeof(PopupEntry), 0, __FILE__, __LINE__)) PopupEntry;
        entry->relation = &frame->relation;
        s_popupTable.Add(entry);
        // A new popup becomes active at once, which sends messages, so neither the entry nor the
        // frame is touched after this call.
        ActivatePopup(entry);
    } else if (frame->style & FRAME_STYLE_OVERLAY) {
        PopupEntry* entry = new (MemAlloc(sizeof(PopupEntry), 0, __FILE__, __LINE__)) PopupEntry;
        entry->relation = &frame->relation;
        s_overlayTable.Add(entry);
    }
}

static void EntryFree(CPopupTable* table, PopupEntry* entry) {
    table->Remove(entry);
    // The entry was built in memory from MemAlloc, so its destructor has to be called by hand
    // before the memory goes back.
    entry->~PopupEntry();
    MemFree(entry);
}

void IFrame::RelationDetach(Frame* frame) {
    if (frame->style & FRAME_STYLE_TOPLEVEL) {
        PopupEntry* thisNode = s_popupTable.Find(&frame->relation);
        ASSERT(thisNode);
        if (thisNode == s_popupTable.Tail()) {
            // The popup behind takes over while this entry is still in the table, so the closing
            // popup is told that it is inactive. For a sole popup the argument is null and just
            // that message is sent.
            ActivatePopup(s_popupTable.Prev(thisNode));
            // Activation relinks entries and runs frames' code, so the entry is looked up again
            // before it is freed.
            thisNode = s_popupTable.Find(&frame->relation);
            ASSERT(thisNode);
        }
        EntryFree(&s_popupTable, thisNode);
    } else if (frame->style & FRAME_STYLE_OVERLAY) {
        PopupEntry* thisNode = s_overlayTable.Find(&frame->relation);
        ASSERT(thisNode);
        EntryFree(&s_overlayTable, thisNode);
    }
}

void IFrame::RelationOrphan(Frame* frame) {
    RelationPart* relation = &frame->relation;
    // Leaving both lists comes first: once the parent is cleared, a relation still linked would be
    // skipped as a marker.
    relation->childLink.Unlink();
    relation->depthLink.Unlink();
    // The table keys keep their place but match no parent any more.
    relation->m_keyCode.m_parent = nullptr;
    // With the keys cleared, a lookup for a later frame built at the old parent's address cannot
    // find this one.
    relation->nameKey.parent = nullptr;
}

RelationPart* IFrame::LastChild(RelationPart* parent) {
    return Relative(parent, FRAME_REL_CHILD_LAST, nullptr);
}

// At the last sibling the result is null and the flag is false, so the end of the list does not
// count as a change of layer.
RelationPart* IFrame::DepthNextWithLayer(RelationPart* sibling, bool* layerChanged) {
    ASSERT(sibling);
    ASSERT(layerChanged);
    RelationPart* next = Relative(sibling->GetParent(), FRAME_REL_DEPTH_NEXT, sibling);
    *layerChanged = next && next->layer != sibling->layer;
    return next;
}

// Walks a parent's frames with a marker kept in the list itself, so the position survives frames
// being destroyed or relinked between steps. A caller starts with a FIRST relation and goes on
// with the NEXT one of the same order until null comes back.
RelationPart* IFrame::MarkerWalk(RelationPart* parent, unsigned relation, RelationPart* marker) {
    ASSERT(marker);
    ASSERT(IsMarker(marker));
    bool depthOrder = relation == FRAME_REL_DEPTH_FIRST || relation == FRAME_REL_DEPTH_NEXT;
    TList<RelationPart>& list = depthOrder ? parent->m_depthList : parent->m_childList;
    RelationPart* found;
    switch (relation) {
    case FRAME_REL_DEPTH_FIRST:
    case FRAME_REL_CHILD_FIRST: found = SkipForward(list, list.Head()); break;
    case FRAME_REL_DEPTH_NEXT:
    case FRAME_REL_CHILD_NEXT: found = SkipForward(list, list.Next(marker)); break;
    default: ASSERT_SWITCH(relation);
    }
    // The marker goes right behind the frame returned, so the next step starts there even if that
    // frame is gone. At the end the marker leaves the list; after a walk broken off early, its
    // destructor does that.
    if (found)
        list.Link(marker, LIST_LINK_AFTER, found);
    else
        (depthOrder ? marker->depthLink : marker->childLink).Unlink();
    return found;
}

// Gives 0 for the root and for a frame that has been orphaned.
FrameId FrameGetParent(FrameId frameId) {
    ASSERT(frameId);
    return IdOf(Lookup(frameId)->relation.GetParent());
}

FrameId FrameGetChild(FrameId parentId, unsigned childCode) {
    // A parent id of zero stands for the root. The result is 0 if no child has the code.
    RelationPart* parent = &(parentId ? Lookup(parentId) : GetRoot())->relation;
    // Slots keep creation order, so of equal keys the first created is found.
    return IdOf(s_codeTable.FindIf(HashKey(parent, childCode), [parent, childCode](const RelationPart* relation) {
        return relation->m_keyCode.m_parent == parent && relation->m_keyCode.code == childCode;
    }));
}

unsigned FrameGetChildCode(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId)->msg.childCode;
}

FrameId FrameGetRelative(FrameId frameId, unsigned relation, FrameId siblingId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    RelationPart* node = siblingId ? &Lookup(siblingId)->relation : nullptr;
    return IdOf(Relative(&frame->relation, relation, node));
}

// A frame contains itself, so equal ids give 1. The climb starts at the other frame and follows
// the parents, so it costs the tree's depth and not its size.
int FrameContains(FrameId frameId, FrameId otherId) {
    if (!otherId) return 0;
    ASSERT(frameId);
    const RelationPart* frame = &Lookup(frameId)->relation;
    for (const RelationPart* relation = &Lookup(otherId)->relation; relation; relation = relation->GetParent()) {
        if (relation == frame) return 1;
    }
    return 0;
}

void FrameSetLayer(FrameId frameId, int layer) {
    ASSERT(frameId);
    RelationPart* relation = &Lookup(frameId)->relation;
    if (relation->layer == layer) return;
    relation->layer = layer;
    // The frame lands in front of the siblings that share its new layer. The root has no siblings,
    // so just its layer is stored.
    if (relation->GetParent()) DepthInsert(relation);
    FrameInvalidateRenderList();
}

// Changes the sibling order alone; the depth list, and with it the layer order, stays as it was.
// Without a sibling, AFTER puts the frame first and BEFORE puts it last. An unknown order changes
// nothing.
void FrameSetSiblingOrder(FrameId frameId, unsigned order, FrameId siblingId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    RelationPart* parent = frame->relation.GetParent();
    ASSERT(parent);
    Frame* sibling = siblingId ? Lookup(siblingId) : nullptr;
    ASSERT(!sibling || sibling->relation.GetParent() == parent);
    RelationPart* existing = sibling ? &sibling->relation : nullptr;
    switch (order) {
    case FRAME_ORDER_AFTER: parent->m_childList.Link(&frame->relation, LIST_LINK_AFTER, existing); break;
    case FRAME_ORDER_BEFORE: parent->m_childList.Link(&frame->relation, LIST_LINK_BEFORE, existing); break;
    default: break;
    }
}

// Appends to the array without clearing it, in sibling order and without markers.
void FrameGetChildren(FrameId frameId, TArray<FrameId>* children) {
    ASSERT(frameId);
    ASSERT(children);
    const TList<RelationPart>& list = Lookup(frameId)->relation.m_childList;
    for (RelationPart* child = SkipForward(list, list.Head()); child; child = SkipForward(list, list.Next(child)))
        children->Add(IdOf(child));
}

// Puts the given children one behind the other after the sibling, or at the front if its id is
// zero. From A, B, C, D with sibling A and children D, B the list becomes A, D, B, C; children not
// named keep their order among themselves.
void FrameSetChildOrder(FrameId frameId, FrameId siblingId, const FrameId* children, unsigned count) {
    ASSERT(frameId);
    RelationPart* parent = &Lookup(frameId)->relation;
    RelationPart* previous = siblingId ? &Lookup(siblingId)->relation : nullptr;
    ASSERT(!previous || previous->GetParent() == parent);
    for (unsigned i = 0; i < count; ++i) {
        RelationPart* child = &Lookup(children[i])->relation;
        ASSERT(child->GetParent() == parent);
        parent->m_childList.Link(child, LIST_LINK_AFTER, previous);
        previous = child;
    }
}

void FrameActivate(FrameId frameId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // Climbs to the nearest popup around the frame, counting the frame itself, or else ends at the
    // root.
    while (!(frame->style & FRAME_STYLE_TOPLEVEL) && ParentOf(frame))
        frame = ParentOf(frame);
    // Without a top-level frame no entry is found: only the active popup hears that it is inactive.
    ActivatePopup(s_popupTable.Find(&frame->relation));
}

Frame* FrameFindNamedChild(Frame* parent, unsigned nameHash) {
    RelationPart* parentRelation = &parent->relation;
    RelationPart* found =
        s_nameTable.FindIf(HashKey(parentRelation, nameHash), [parentRelation, nameHash](const RelationPart* other) {
            // Names are compared by their hash alone, and the parent is checked too because frames
            // of different parents can share a slot.
            return other->nameKey.parent == parentRelation && other->nameKey.nameHash == nameHash;
        });
    return found ? FrameOf(found) : nullptr;
}

static void Collect(const CPopupTable& table, TArray<Frame*>* array) {
    ASSERT(array);
    for (PopupEntry* entry = table.Head(); entry; entry = table.Next(entry))
        array->Add(FrameOf(entry->relation));
}

// Popups come in activation order, so the active one is last in what this appends.
void FrameCollectPopups(TArray<Frame*>* array) {
    Collect(s_popupTable, array);
}

void FrameCollectOverlays(TArray<Frame*>* array) {
    Collect(s_overlayTable, array);
}

#ifdef VANDREL_TEST_HOOKS
unsigned FrameNameHashForTest(FrameId frameId) {
    return Lookup(frameId)->relation.nameKey.nameHash;
}
#endif
