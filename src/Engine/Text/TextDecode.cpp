/*
 * Turns coded strings into display text, waiting for the strings they refer to. TextDecode takes a
 * request from the free list or makes one, and Start asks the cache for the ids it finds.
 * StringArrived then replaces one id per call, working from one of the request's two buffers into
 * the other, and asks for the ids the new text brought in. Release counts the holds; the last one
 * runs the language fix-ups, calls back and puts the request on the free list. The context's
 * decodeIdArray is shared scratch and must be empty between these steps.
 */
#include <initializer_list>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

// Folds the two halves of the mixed pointers together, so a key of 0x100000002 gives 3.
// TextDecodeCancel must hash the same pair to find the request again.
static unsigned RequestHash(TextDecodeProc resultFunc, void* param) {
    uint64_t key = (uint64_t)(unsigned_ptr)resultFunc ^ (uint64_t)(unsigned_ptr)param;
    return (unsigned)(key ^ (key >> 32));
}

void CTextDecoder::Init() {
    m_table.SetSlotCount(8);
}

// Requests are never freed while the context lives.
void CTextDecoder::Destroy() {
    // Cancelling takes a request out of the table but leaves it on the active list until its
    // strings arrive, so an empty table does not mean an empty active list. Hence both lists are
    // freed.
    ASSERT(!m_table.Head());
    for (TList<CDecodeRequest>* list : {&m_activeList, &m_freeList}) {
        while (CDecodeRequest* request = list->Head()) {
            list->Unlink(request);
            request->~CDecodeRequest();
            MemFree(request);
        }
    }
}

void CDecodeRequest::Start(TextContext* context, const CodedString* codedString, const CodedString* codedStringTerm) {
    ASSERT(!m_pendingCount);
    m_buffer[0].Trunc(0);
    AddWords(&m_buffer[0], codedString, (unsigned)(codedStringTerm - codedString));
    m_current = 0;
    m_buffer[1].Trunc(0);
    m_badText.Trunc(0);
    m_language = context->language;
    m_gender = context->gender;
    // clang-format off
    ASSERT(CParser::Validate(m_buffer[0].Ptr(), m_buffer[0].Term(), true ) == m_buffer[0].Term());
    // clang-format on

    // The decoder's own hold: nothing finishes while the requests go out.
    m_pendingCount = 1;
    // RequestIds asks for everything in this shared array, so leftovers would be requested on
    // behalf of the wrong string.
    ASSERT(!context->decodeIdArray.Count());
    CParser::CollectLeafIds(m_buffer[0].Ptr(), m_buffer[0].Term(), &context->decodeIdArray);
    ASSERT(context->decodeIdArray.Count());
    RequestIds(context);
    // Strings already in memory are delivered now; files not yet polled are polled once.
    context->cache.Update(context, 0);
    Release(context);
}

void CDecodeRequest::RequestIds(TextContext* context) {
    TArray<TextStringId>* ids = &context->decodeIdArray;
    // RequestString must not deliver from inside this loop, since StringArrived asserts that the
    // array is empty.
    for (unsigned index = 0; index < ids->Count(); ++index) {
        ++m_pendingCount;
        context->cache.RequestString(m_language, (*ids)[index], this);
    }
    ids->Trunc(0);
}

// New ids are counted before this string's hold goes. Start's hold plus two ids makes 3, and
// Start's release leaves 2; if the first string brings one new id, the count goes to 3 and back to
// 2, so it cannot reach zero early.
void CDecodeRequest::StringArrived(TextContext* context, TextStringId index, const uint8_t* record) {
    TArray<CodedString>& sourceBuffer = m_buffer[m_current];
    m_current ^= 1;
    TArray<CodedString>& destBuffer = m_buffer[m_current];
    destBuffer.Trunc(0);
    // clang-format off
    ASSERT(CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term());
    // clang-format on
    uint64_t key = CParser::FindKey(sourceBuffer.Ptr(), sourceBuffer.Term(), index);
    const char16_t* text = UnpackString(context, record, key);
    if (!m_badText.Count()) {
        unsigned length = StrLen(text);
        for (unsigned at = 0; at < length; ++at) {
            if (text[at] >= STRING_CHAR_FIRST) continue;
            m_badText.SetCount(length);
            MemCopy(m_badText.Ptr(), text, length * sizeof(char16_t));
            break;
        }
    }
    ASSERT(!context->decodeIdArray.Count());
    CParser::ResolveString(sourceBuffer.Ptr(), sourceBuffer.Term(), index, text, &destBuffer, &context->decodeIdArray);
    // clang-format off
    ASSERT(CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term());
    // clang-format on
    RequestIds(context);
    Release(context);
}

void CDecodeRequest::Release(TextContext* context) {
    ASSERT(m_pendingCount);
    if (--m_pendingCount) return;

    // Only literal runs are left.
    TArray<CodedString>* dest = &m_buffer[m_current ^ 1];
    dest->Trunc(0);
    TextFixupApply(dest, m_buffer[m_current].Ptr(), m_language, m_gender);
    ASSERT(dest->Count());
    ASSERT_TEXT(!dest->Top(), "!*dest->Top()");
    for (unsigned index = 0; index + 1 < dest->Count(); ++index) {
        char16_t ch = (*dest)[index];
        if (ch < 32 && ch != u'\n') {
            if (m_badText.Count())
                LogWords("Invalid string:", m_badText.Ptr(), m_badText.Count());
            else
                LogWords("Invalid string:", dest->Ptr(), dest->Count() - 1);
            // One bad character empties the whole result, but the callback still runs.
            dest->SetCount(1);
            (*dest)[0] = 0;
            break;
        }
    }
    // The request joins the free list only after the call, so a decode started inside the callback
    // cannot take over this buffer. Later decodes reuse it, so the receiver must copy any text it
    // keeps.
    if (m_resultFunc) m_resultFunc(m_param, dest->Ptr());

    CTextDecoder* decoder = &context->decoder;
    decoder->m_table.Remove(this);
    decoder->m_freeList.Link(this, LIST_LINK_AFTER, nullptr);
}

HTextDecode TextDecode(const CodedString* codedString, TextDecodeProc resultFunc, void* param) {
    ASSERT(codedString);
    ASSERT(resultFunc);
    ASSERT((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
    const CodedString* codedStringTerm = codedString + StrLen(codedString) + 1;
    // clang-format off
    ASSERT(CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm);
    // clang-format on

    TextContext* context = GetContext();
    CTextDecoder* decoder = &context->decoder;
    CDecodeRequest* request = decoder->m_freeList.Head();
    if (!request) {
        request = new (ALLOCZERO(sizeof(CDecodeRequest))) CDecodeRequest;
        request->m_buffer[0].SetGrowthStep(128);
        request->m_buffer[1].SetGrowthStep(128);
    }
    decoder->m_activeList.Link(request, LIST_LINK_BEFORE, nullptr);
    request->m_resultFunc = resultFunc;
    request->m_param = param;
    // Must come before Start, which may finish the request and take it out of the table again.
    decoder->m_table.Add(request, RequestHash(resultFunc, param));
    request->Start(context, codedString, codedStringTerm);
    return (HTextDecode)request;
}

void TextDecodeCancel(TextDecodeProc resultFunc, void* param) {
    CTextDecoder* decoder = &GetContext()->decoder;
    auto same = [resultFunc, param](const CDecodeRequest* request) {
        return request->m_resultFunc == resultFunc && request->m_param == param;
    };
    // A cancelled request stays active until its strings arrive, then finishes without a call.
    while (CDecodeRequest* request = decoder->m_table.FindIf(RequestHash(resultFunc, param), same)) {
        // Clearing m_resultFunc is what keeps Release from calling back. The loop repeats because
        // the same pair may have been started more than once.
        request->m_resultFunc = nullptr;
        request->m_param = nullptr;
        decoder->m_table.Remove(request);
    }
}
