/*
 * Stores tags in a ring whose head belongs to the list, each tag owning a copy of its name and
 * data on the engine heap. Add refreshes a matching unique tag or appends a new one, and either
 * way marks it as updated; Get hands a tag out and clears that mark. Merge passes tags or their
 * data from one list to another without copying, so ownership moves with them.
 */
#include <cstring>
#include <new>

#include "SmeMemory.h"
#include "SmeString.h"
#include "SmeTag.h"

namespace {

// The room counts towards the tag's stored length: a three-byte text is kept as 4 bytes, and
// 16-bit text gains 2.
uint32_t TerminatorRoom(int dataType) {
    if (dataType == SME_TAG_DATA_TEXT) return 1;
    if (dataType == SME_TAG_DATA_TEXT_UTF16 || dataType == SME_TAG_DATA_TEXT_UTF16BE) return 2;
    return 0;
}

// A zero-filled copy of the data with the terminator's room after it; null without memory.
void* CopyData(const void* data, uint32_t length, uint32_t room) {
    // The zero fill is what terminates the text, as nothing is written after the copied bytes.
    void* copy = SME_MEM_CALLOC((size_t)length + room);
    if (copy && length) std::memcpy(copy, data, length);
    return copy;
}

// The tag must not be linked any more. Its name or data may be null: Add passes half-built tags
// and Merge passes tags whose data have moved on.
void FreeTag(SmeTag* tag) {
    SME_MEM_FREE(tag->name);
    SME_MEM_FREE(tag->data);
    SME_MEM_FREE(tag);
}

} // namespace

SmeResult SmeTagList::Create(SmeTagList** list) {
    if (!list) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_ALLOC(sizeof(SmeTagList));
    if (!memory) return SME_ERR_MEMORY;
    *list = new (memory) SmeTagList;
    // The head carries no tag; walks start behind it and stop on coming back to it.
    SmeListInit(&(*list)->head, nullptr);
    return SME_OK;
}

// A negative kind matches every kind. The earliest match in the ring wins.
SmeTag* SmeTagList::Find(const char* name, int kind) const {
    for (SmeListNode* node = head.next; node != &head; node = node->next) {
        SmeTag* tag = (SmeTag*)node->data;
        if ((kind < 0 || tag->kind == kind) && SmeStrCompare(tag->name, name) == 0) return tag;
    }
    return nullptr;
}

SmeResult SmeTagList::SetData(SmeTag* tag, const void* data, uint32_t length, int dataType) {
    const uint32_t room = TerminatorRoom(dataType);
    // Equal data keep their block, yet the tag still counts as updated. Otherwise the new copy is
    // made before the old one is freed, so running out of memory leaves the tag as it was.
    if (tag->length != length + room || (length && std::memcmp(tag->data, data, length) != 0)) {
        void* copy = CopyData(data, length, room);
        if (!copy) return SME_ERR_MEMORY;
        SME_MEM_FREE(tag->data);
        tag->data = copy;
        tag->length = length + room;
    }
    tag->updated = true;
    return SME_OK;
}

SmeResult SmeTagList::Add(int kind, const char* name, const void* data, uint32_t length, int dataType, bool unique) {
    if (!name || (!data && length)) return SME_ERR_INVALID_PARAM;
    if (unique) {
        if (SmeTag* tag = Find(name, kind)) {
            // A tag first added without unique becomes unique here, which Merge later acts on.
            tag->unique = true;
            return SetData(tag, data, length, dataType);
        }
    }
    // Zeroed memory lets the failure path below free the tag at any stage of its making.
    SmeTag* tag = (SmeTag*)SME_MEM_CALLOC(sizeof(SmeTag));
    if (!tag) return SME_ERR_MEMORY;
    const uint32_t room = TerminatorRoom(dataType);
    tag->name = SmeStrDup(name);
    tag->data = CopyData(data, length, room);
    if (!tag->name || !tag->data) {
        FreeTag(tag);
        return SME_ERR_MEMORY;
    }
    SmeListInit(&tag->link, tag);
    tag->kind = kind;
    tag->dataType = dataType;
    tag->length = length + room;
    tag->updated = true;
    tag->unique = unique;
    // Linked last, so the list holds only finished tags.
    SmeListAddTail(&head, &tag->link);
    return SME_OK;
}

SmeResult SmeTagList::Count(int* total, int* updated) const {
    int all = 0, changed = 0;
    for (const SmeListNode* node = head.next; node != &head; node = node->next) {
        ++all;
        if (((const SmeTag*)node->data)->updated) ++changed;
    }
    if (total) *total = all;
    if (updated) *updated = changed;
    return SME_OK;
}

// The pointers handed out stay valid only until the tag's data are replaced or the tag is freed.
SmeResult SmeTagList::Get(const char* name, int index, SmeTagInfo* info) {
    if (!info) return SME_ERR_INVALID_PARAM;
    int seen = 0;
    for (SmeListNode* node = head.next; node != &head; node = node->next) {
        SmeTag* tag = (SmeTag*)node->data;
        if (name && SmeStrCompare(tag->name, name) != 0) continue;
        // Only tags that pass the name test are counted: index 1 skips the first match and takes
        // the second. With a negative index, repeated calls hand out the changed tags one by one
        // until none is left.
        if (index >= 0 ? seen++ != index : !tag->updated) continue;
        *info = {tag->kind, tag->dataType, tag->name, tag->data, tag->length, tag->updated};
        tag->updated = false;
        return SME_OK;
    }
    return SME_ERR_TAG_NOT_FOUND;
}

// Empties `other` but does not free it. It must be a different list, because the loop runs until
// `other` has no tags.
SmeResult SmeTagList::Merge(SmeTagList* other) {
    if (!other) return SME_ERR_INVALID_PARAM;
    while (!SmeListIsEmpty(&other->head)) {
        SmeTag* tag = (SmeTag*)other->head.next->data;
        SmeListRemove(&tag->link);
        // Matches by name under any kind, unlike Add. The tag already here keeps its own kind and
        // its place in the order.
        SmeTag* here = tag->unique ? Find(tag->name, -1) : nullptr;
        if (!here) {
            SmeListAddTail(&head, &tag->link);
            continue;
        }
        // The newer data move over whole, so nothing is copied.
        SME_MEM_FREE(here->data);
        here->data = tag->data;
        here->length = tag->length;
        here->dataType = tag->dataType;
        here->updated = true;
        here->unique = true;
        // The block now belongs to the other tag, so FreeTag must not see it.
        tag->data = nullptr;
        FreeTag(tag);
    }
    return SME_OK;
}

void SmeTagList::Free() {
    while (!SmeListIsEmpty(&head)) {
        SmeTag* tag = (SmeTag*)head.next->data;
        SmeListRemove(&tag->link);
        FreeTag(tag);
    }
    // Create built the list in raw heap memory, so it is destroyed and freed by hand. No member
    // may be touched afterwards.
    this->~SmeTagList();
    SME_MEM_FREE(this);
}
