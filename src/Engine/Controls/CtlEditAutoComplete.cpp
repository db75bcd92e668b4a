/*
 * Keeps a set of candidate texts beside an edit box and offers the matching ones in a popup list.
 * CtlEditAutoCompleteSetCandidates sends the texts to the class procedure, and SetCandidates
 * merges them into the table and into the list if it is open. A change in the box reaches
 * TextChanged, which opens the list, filters its rows against the box's text and may complete the
 * text inline. Up and Down go to Walk, row events to ListEvent, and the box's layout places the
 * popup. List rows carry the candidate ids as child codes, so table and list have to change
 * together, and the remembered prefix is what Walk restores when it leaves the list.
 */
#include "Engine/Controls/CtlEditAutoComplete.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"

namespace {

// A top-level frame laid out by its parent: it may reach beyond the box, and Layout below has to
// place it.
constexpr unsigned LIST_STYLE = 0x20000 | FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_EPHEMERAL;
constexpr unsigned ITEM_STYLE = 0xE001;
constexpr unsigned KEY_DOWN = 28, KEY_UP = 31;

// Text-keyed: the text is the second word.
struct Candidate {
    // Also the child code of its row in the list.
    unsigned id;
    // Owned: duplicated when the candidate is made and freed in Destroy.
    char16_t* text;
    // Equals the owner's flag once a set is merged; SetCandidates uses a difference to find stale
    // entries.
    unsigned flag;
    THashLink<Candidate> link;
};

struct AutoComplete {
    FrameId frameId;
    TArray<char16_t> prefix; // the box's text as last seen, terminated
    // Counts up and is not reset, so a removed candidate's id is not given to the next one.
    unsigned nextId;
    THashTableDeclare<Candidate, &Candidate::link> table;
    // The mark of the last merged set; it flips between 0 and 1.
    unsigned flag;
};

AutoComplete* Get(const FrameMsgHdr& hdr) {
    ASSERT(hdr.param && *hdr.param);
    return (AutoComplete*)*hdr.param;
}

FrameId List(const AutoComplete& a) {
    return FrameGetChild(a.frameId, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
}

// Only A to Z change ('A' 65 becomes 97); other letters, accented ones included, compare exactly.
char16_t Fold(char16_t c) {
    return c >= 'A' && c <= 'Z' ? (char16_t)(c + 32) : c;
}

// Whether the text starts with the first n characters of the prefix, ASCII case folded.
bool StartsWith(const char16_t* text, const char16_t* prefix, unsigned n) {
    // The test for the terminator comes first, so a text shorter than n fails without being read
    // past its end. "Abacus" matches "ab" with n = 2, and n = 0 matches every text, which is how
    // an empty box shows all rows.
    for (unsigned i = 0; i < n; ++i) {
        if (!text[i] || Fold(text[i]) != Fold(prefix[i])) return false;
    }
    return true;
}

// The array always ends with the terminator, so callers take Count() - 1 as the length.
void BoxText(FrameId frameId, TArray<char16_t>* text) {
    unsigned length = CtlEditGetTextLength(frameId);
    text->SetCount(length + 1);
    CtlEditGetText(frameId, length + 1, text->Ptr());
}

// Leaves at least a terminator in the array, so callers can read element 0 and subtract one from
// the count.
void ItemText(FrameId item, TArray<char16_t>* text) {
    CtlTextSelectableGetText(item, text);
    if (!text->Count()) text->Add(0);
}

// The text is set before the sort, because the row's place is decided when CtlFrameListSortItem
// runs.
void AddItem(FrameId list, const Candidate& c, FrameProc itemProc) {
    FrameId item = CtlFrameListAddItem(list, ITEM_STYLE, c.id, itemProc, 0);
    FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, c.text, nullptr);
    CtlFrameListSortItem(list, c.id);
}

// The defaults go in first and the message may overwrite them: a list as wide as the box, without
// gaps, at most 100 units high. It is asked again at each use, so the answer may change over time.
CtlEditAutoCompleteParams Params(FrameId frameId) {
    CtlEditAutoCompleteParams params = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
    FrameSendMsg(frameId, CTL_EDIT_AUTOCOMPLETE_MSG_PARAMS, nullptr, &params);
    return params;
}

// The caller must have checked that no list exists. The sort handler is installed before the first
// row is added, since AddItem sorts each row as it comes.
FrameId Open(AutoComplete* a) {
    if (List(*a)) FATAL("!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    CtlEditAutoCompleteParams params = Params(a->frameId);
    CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
    FrameId list = FrameCreate(a->frameId, LIST_STYLE, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST, params.listProc,
                               (uintptr_t)&content, nullptr);
    FrameSetLayer(list, -1);
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
    for (Candidate* c = a->table.Head(); c; c = a->table.Next(c))
        AddItem(list, *c, params.itemProc);
    FrameInvalidateRect(a->frameId);
    return list;
}

void Close(AutoComplete* a) {
    if (FrameId list = List(*a)) FrameDestroy(list);
}

// Unlinks first, because the hash link lies inside the memory being freed.
void Destroy(AutoComplete* a, Candidate* c) {
    a->table.Remove(c);
    MemFree(c->text);
    MemFree(c);
}

// Merges by mark and sweep: texts in the new set get the flipped flag, whether found or added, and
// what still has the old flag afterwards is removed. Surviving candidates keep their id and their
// row.
void SetCandidates(AutoComplete* a, const CtlEditAutoCompleteSet& set) {
    unsigned flag = !a->flag;
    FrameId list = List(*a);
    FrameProc itemProc = list ? Params(a->frameId).itemProc : nullptr;
    for (unsigned at = 0; at < set.length;) {
        const char16_t* text = set.texts + at;
        unsigned length = 0;
        while (at + length < set.length && text[length])
            ++length;
        at += length + 1;
        // Empty texts are skipped, and so is a last text without a terminator. With set.length 3,
        // "ab" and its terminator end at 3 and are taken; with set.length 2 the position becomes
        // 3, beyond the set, and the text is dropped.
        if (!length || at > set.length) continue;
        TArray<char16_t> copy;
        copy.SetCount(length + 1);
        MemCopy(copy.Ptr(), text, length * sizeof(char16_t));
        copy[length] = 0;
        // Also catches a text repeated within the same set, which then yields one candidate.
        if (Candidate* found = a->table.FindString(copy.Ptr())) {
            found->flag = flag;
            continue;
        }
        Candidate* c = new (ALLOC(sizeof(Candidate))) Candidate{a->nextId++, StrDup(copy.Ptr()), flag, {}};
        a->table.Add(c, StrHashI(c->text));
        if (list) AddItem(list, *c, itemProc);
    }
    for (Candidate *c = a->table.Head(), *next; c; c = next) {
        // Taken before Destroy, which frees the candidate holding the link.
        next = a->table.Next(c);
        if (c->flag == flag) continue;
        if (list) CtlSendValue86(list, c->id);
        Destroy(a, c);
    }
    a->flag = flag;
    if (list) FrameInvalidateRect(a->frameId);
}

// Runs after each change of the box. The list opens only for a focused box with text, or with
// AUTOCOMPLETE_ALL even when empty; emptying a box without that style closes it.
void TextChanged(AutoComplete* a, unsigned style) {
    FrameId frameId = a->frameId;
    TArray<char16_t> text;
    BoxText(frameId, &text);
    unsigned n = text.Count() - 1;
    if ((n || (style & CTL_EDIT_STYLE_AUTOCOMPLETE_ALL)) && FrameHasFocus(frameId)) {
        FrameId list = List(*a);
        if (!list) list = Open(a);
        FrameId first = 0;
        for (FrameId item = 0;;) {
            unsigned code = 0;
            // The arguments still use the old row; the call then overwrites it with the next, and
            // 0 ends the loop.
            CtlFrameListGetRelatedItem(list, item ? CTL_FRAME_LIST_NEXT : CTL_FRAME_LIST_FIRST,
                                       item ? FrameGetChildCode(item) : 0, &item, &code);
            if (!item) break;
            TArray<char16_t> itemText;
            ItemText(item, &itemText);
            if (!itemText[0]) continue;
            CtlFrameListShowItem(list, code, StartsWith(itemText.Ptr(), text.Ptr(), n));
        }
        CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &first, nullptr);
        // Completes only when the text has grown, so deleting does not bring the completion
        // straight back: going from "abc" to "ab" gives 2 > 3, which fails.
        if (n > a->prefix.Count() - 1 && first) {
            TArray<char16_t> completion;
            ItemText(first, &completion);
            if (completion.Count() - 1 >= n) {
                CtlEditSetText(frameId, completion.Ptr());
                // The cursor goes to the end and the selection reaches back to the typed part.
                // With "ab" typed and "Abacus" first, the cursor is at 6 and the selection ends at
                // 2, so "acus" is selected and further typing replaces it. The typed letters take
                // the candidate's case.
                CtlEditSetSelection(frameId, completion.Count() - 1, n);
            }
        } else {
            CtlFrameListClearSelection(list);
        }
        FrameInvalidateRect(frameId);
    } else if (!n && !(style & CTL_EDIT_STYLE_AUTOCOMPLETE_ALL)) {
        Close(a);
    }
    // Stores the text as read on entry, not the completion, so the next length comparison and
    // Walk's restore both use what was typed.
    a->prefix.SetCount(text.Count());
    MemCopy(a->prefix.Ptr(), text.Ptr(), text.Count() * sizeof(char16_t));
}

// Steps through the shown rows only. Without a selection, Down starts at the first and Up at the
// last; stepping off either end clears the selection and puts the remembered text back.
void Walk(AutoComplete* a, bool down) {
    FrameId list = List(*a);
    if (!list) return;
    unsigned selected = 0;
    FrameId item = 0;
    if (CtlFrameListGetSelection(list, &selected)) {
        CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAME_LIST_NEXT : CTL_FRAME_LIST_PREV, selected, &item,
                                        nullptr);
        if (!item) {
            CtlFrameListClearSelection(list);
            CtlEditSetText(a->frameId, a->prefix.Ptr());
            return;
        }
    } else {
        CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAME_LIST_FIRST : CTL_FRAME_LIST_LAST, 0, &item, nullptr);
        if (!item) return;
    }
    unsigned code = FrameGetChildCode(item);
    CtlFrameListSelectItem(list, code);
    TArray<char16_t> text;
    ItemText(item, &text);
    CtlEditSetText(a->frameId, text.Ptr());
    MathRect rect = {};
    CtlFrameListGetItemRect(list, code, &rect);
    FrameId content = CtlViewGetContent(list);
    // The row's rectangle is mapped from root coordinates into those of the scrolled content
    // before the view is asked to show it.
    Vec2 low = FrameMapPoint(0, {rect.x0, rect.y0}, content), high = FrameMapPoint(0, {rect.x1, rect.y1}, content);
    CtlViewScrollToRect(list, {low.x, low.y, high.x, high.y});
}

void ListEvent(AutoComplete* a, const FrameMsgNotify& notify) {
    if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
    // The list wraps the row's own notification in the data of its notification.
    const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
    if (item.notifyId == CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE) {
        // The text is copied out before Close destroys the row it came from.
        TArray<char16_t> text;
        ItemText(item.childId, &text);
        CtlEditSetText(a->frameId, text.Ptr());
        // Cursor at the end and selection end at 0 select the whole text.
        CtlEditSetSelection(a->frameId, text.Count() - 1, 0);
        Close(a);
    } else if (item.notifyId == CTL_TEXT_SELECTABLE_NOTIFY_TEXT && !item.data) {
        FrameId list = List(*a);
        // Both the row's place and its visibility depend on its text, so a change of text redoes
        // both.
        CtlFrameListSortItem(list, item.childCode);
        TArray<char16_t> box, text;
        BoxText(a->frameId, &box);
        ItemText(item.childId, &text);
        CtlFrameListShowItem(list, item.childCode, StartsWith(text.Ptr(), box.Ptr(), box.Count() - 1));
    }
}

// Coordinates grow upwards. For a box with its bottom at 40 and a height of 20, a list 60 high and
// no gaps, y is 40 - 60 = -20; if that is also below the root, the list moves to 40 + 20 = 60, the
// box's top edge.
void Layout(AutoComplete* a, const FrameMsgLayout& layout) {
    FrameId list = List(*a);
    if (!list) return;
    CtlEditAutoCompleteParams params = Params(a->frameId);
    float boxWidth = layout.right - layout.left, boxHeight = layout.top - layout.bottom;
    float width = std::max(0.0f, boxWidth - params.xOffset + params.widthAdded);
    Vec2 size = FrameGetPreferredSizeWithin(list, {width, params.maxHeight});
    size.x = width;
    float x = layout.left + params.xOffset;
    float y = layout.bottom + params.gapBelow - size.y;
    // Where the root ends below the box, the list goes above it.
    if (FrameMapPoint(a->frameId, {x, y}, 0).y < 0) y = layout.bottom + boxHeight + params.gapAbove;
    FrameSetRect(list, {x, y}, size);
}

} // namespace

// Cases that break go on to CtlEditProc through FrameDefProc after the work here; those that
// return keep the message from it.
unsigned CtlEditAutoCompleteProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlEditProc; break;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        AutoComplete* a = new (ALLOC(sizeof(AutoComplete))) AutoComplete{hdr.frameId, {}, 0, {}, 0};
        // A lone terminator, so that Count() - 1 is 0 and does not wrap before the first change.
        a->prefix.Add(0);
        a->table.SetSlotCount(8);
        *hdr.param = a;
        break;
    }
    case FRAME_MSG_DESTROY: {
        AutoComplete* a = Get(hdr);
        // The candidates are separate allocations, so they are released while the table can still
        // list them.
        while (Candidate* c = a->table.Head())
            Destroy(a, c);
        a->~AutoComplete();
        MemFree(a);
        *hdr.param = nullptr;
        break;
    }
    case CTL_EDIT_AUTOCOMPLETE_MSG_SET: SetCandidates(Get(hdr), *(const CtlEditAutoCompleteSet*)data); return 0;
    case FRAME_MSG_KEY_DOWN: {
        unsigned key = ((const FrameMsgKey*)data)->key;
        if (key != KEY_DOWN && key != KEY_UP) break;
        Walk(Get(hdr), key == KEY_DOWN);
        // Up and Down count as handled even while no list is open.
        return 1;
    }
    case FRAME_MSG_FOCUS:
        // Null data means the focus was lost.
        if (!data)
            Close(Get(hdr));
        else if ((hdr.style & CTL_EDIT_STYLE_AUTOCOMPLETE_ALL) && !List(*Get(hdr)))
            TextChanged(Get(hdr), hdr.style);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CTL_EDIT_AUTOCOMPLETE_CHILD_LIST) ListEvent(Get(hdr), notify);
        break;
    }
    case FRAME_MSG_NOTIFY_SELF:
        if (((const FrameMsgNotify*)data)->notifyId == CTL_EDIT_NOTIFY_CHANGED) TextChanged(Get(hdr), hdr.style);
        break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); break;
    }
    return FrameDefProc(header, data, result);
}

// The set lives on the stack for the length of the send; SetCandidates copies each text it keeps.
void CtlEditAutoCompleteSetCandidates(FrameId frameId, const char16_t* texts, unsigned length) {
    CtlEditAutoCompleteSet set = {texts, 0, length};
    FrameSendMsg(frameId, CTL_EDIT_AUTOCOMPLETE_MSG_SET, &set, nullptr);
}
