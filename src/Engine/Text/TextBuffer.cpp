/*
 * Lends scratch arrays for coded strings and recycles them. BufferTake moves a buffer from the
 * free list to the in-use list, making one if none is free, and TextBuffersTrim takes them all
 * back at once.
 */
#include <new>

#include "Engine/Text/TextLocal.h"

using namespace IText;

TArray<CodedString>* IText::BufferTake(TextContext* context) {
    CTextBuffer* buffer = context->m_freeList.Head();
    if (buffer) {
        ASSERT(context->m_freeCount);
        --context->m_freeCount;
    } else {
        buffer = new (ALLOC(sizeof(CTextBuffer))) CTextBuffer;
        buffer->m_array.SetGrowthStep(128);
    }
    context->m_inUseList.Link(buffer, LIST_LINK_BEFORE, nullptr);
    ++context->m_inUseCount;
    buffer->m_array.Trunc(0);
    return &buffer->m_array;
}

// Leaves the context's counts to the caller.
static void BufferDelete(CTextBuffer* buffer) {
    buffer->m_link.Unlink();
    buffer->~CTextBuffer();
    MemFree(buffer);
}

void TextBuffersTrim() {
    TextContext* context = GetContext();
    // Everything lent so far becomes reusable, so arrays from BufferTake must not be kept across
    // this call. With 20 in use, none free and a limit of 16, four are deleted.
    context->m_freeList.LinkList(&context->m_inUseList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    context->m_freeCount += context->m_inUseCount;
    context->m_inUseCount = 0;
    while (context->m_freeCount > TEXT_BUFFERS_KEPT) {
        BufferDelete(context->m_freeList.Head());
        --context->m_freeCount;
    }
}

void IText::BuffersDestroy(TextContext* context) {
    while (CTextBuffer* buffer = context->m_inUseList.Head())
        BufferDelete(buffer);
    while (CTextBuffer* buffer = context->m_freeList.Head())
        BufferDelete(buffer);
    context->m_inUseCount = 0;
    context->m_freeCount = 0;
}
