// Tags: a codec's metadata (stream titles and the like), kept in a ring of nodes in the order they came. A tag that
// is unique by name and kind is replaced in place when it comes again, and each tag remembers whether it changed
// since it was last read.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

// Kinds of tags from stream servers; codecs add kinds of their own.
enum : int {
    SME_TAG_KIND_SHOUTCAST = 4,
    SME_TAG_KIND_ICECAST = 5,
};

// Data types: text gets room for its terminator (one zero byte, two for 16-bit text); other types are binary.
enum : int {
    SME_TAG_DATA_TEXT = 3,
    SME_TAG_DATA_TEXT_UTF16 = 4,
    SME_TAG_DATA_TEXT_UTF16BE = 5,
};

struct SmeTag {
    SmeListNode link;
    int kind;
    int dataType;
    char* name;
    void* data;
    uint32_t length; // with the terminator's room
    bool updated;
    bool unique;
};

// What Get answers; the pointers stay the list's.
struct SmeTagInfo {
    int kind;
    int dataType;
    const char* name;
    const void* data;
    uint32_t length;
    bool updated;
};

class SmeTagList {
public:
    // An empty list on the engine heap; 42 without memory.
    static SmeResult Create(SmeTagList** list);
    // With unique, a tag of the same name and kind takes the new data; otherwise a new tag goes at the end. 42
    // without memory.
    SmeResult Add(int kind, const char* name, const void* data, uint32_t length, int dataType, bool unique);
    SmeResult Count(int* total, int* updated) const;
    // Index >= 0: that tag (counting only those of the name when one is given); index < 0: the first updated one.
    // 74 when there is none. The tag counts as read afterwards.
    SmeResult Get(const char* name, int index, SmeTagInfo* info);
    // Moves every tag of `other` here; a unique one whose name is here already gives this one its data.
    SmeResult Merge(SmeTagList* other);
    // Frees every tag and the list itself.
    void Free();

    SmeListNode head;

private:
    SmeTag* Find(const char* name, int kind) const;
    static SmeResult SetData(SmeTag* tag, const void* data, uint32_t length, int dataType);
};
