/*
 * Turns the input method's candidate list into one fixed-size record holding the page the game
 * shows. OnCandidates fetches the window's context, ReadList copies the list and checks it,
 * BuildRecord picks the page and packs its strings, and the result goes into the queue. The check
 * has to come first, because the character readers below index the raw bytes without any bounds
 * test of their own.
 */
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"

using namespace IIme;

// The manager's list, checked: every offset and string lies inside it.
struct CandidateList {
    TArray<uint8_t> bytes;
    uint32_t count;
    uint32_t selection;
    uint32_t pageStart;
    uint32_t pageSize;
};

// Asks for the size first, then for the data. A second answer of a different size means the list
// changed in between, and it is refused. On false the contents of list must not be used.
static bool ReadList(HIMC context, CandidateList* list) {
    const Imm32& imm = Get()->imm;
    if (!imm.getCandidateList) return false;
    uint32_t size = imm.getCandidateList(context, 0, nullptr, 0);
    if (size < IMM_CANDIDATE_HEADER || size >= MAX_ALLOC) return false;
    list->bytes.SetCount(size);
    if (imm.getCandidateList(context, 0, list->bytes.Ptr(), size) != size) return false;
    const uint8_t* data = list->bytes.Ptr();
    list->count = ImeRecordWord(data, 2);
    list->selection = ImeRecordWord(data, 3);
    list->pageStart = ImeRecordWord(data, 4);
    list->pageSize = ImeRecordWord(data, 5);
    // The count is compared by division, since multiplying a huge count by 4 could wrap and pass.
    if (ImeRecordWord(data, 0) > size || list->count > (size - IMM_CANDIDATE_HEADER) / 4) {
        LogMsgA(LOG_TYPE_ERROR, "Ime: candidate list of %u bytes claims %u candidates", size, list->count);
        return false;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        // Compared by the room left, never by offset + 2: an offset near 4 GiB would wrap past the check.
        uint32_t offset = ImeRecordWord(data, 6 + i);
        bool terminated = false;
        // A string needs a zero unit that lies wholly inside the list. In a list of 100 bytes a
        // terminator at 98 is accepted, while an offset of 99 leaves one byte and fails.
        for (uint32_t at = offset; !terminated && offset >= IMM_CANDIDATE_HEADER && at < size && size - at >= 2;
             at += 2)
            terminated = !data[at] && !data[at + 1];
        if (!terminated) {
            LogMsgA(LOG_TYPE_ERROR, "Ime: candidate %u at %u runs past its list of %u bytes", i, offset, size);
            return false;
        }
    }
    return true;
}

// Needs a list that passed ReadList and an index below its count. The bytes are joined one by one
// because a string offset may be odd.
static char16_t CharAt(const CandidateList& list, uint32_t index, unsigned at) {
    const uint8_t* s = list.bytes.Ptr() + ImeRecordWord(list.bytes.Ptr(), 6 + index) + 2 * at;
    return (char16_t)(s[0] | (s[1] << 8));
}

// A candidate ends before its first space or control character and has at most IME_MAX_CHARS characters.
static unsigned CutLength(const CandidateList& list, uint32_t index) {
    unsigned n = 0;
    // The terminator is below 32 too, so the scan stops there at the latest and stays inside the
    // list.
    while (n < IME_MAX_CHARS && CharAt(list, index, n) > 32)
        ++n;
    return n;
}

// Simplified Chinese input methods that page by length: a page holds at most 9 characters.
static void PageByLength(const CandidateList& list, uint32_t* start, uint32_t* end) {
    *start = 0;
    *end = list.count;
    unsigned sum = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        unsigned length = CutLength(list, i);
        if (sum + length > 9) {
            // A page that overflows before reaching the selection is dropped and a new one starts
            // at i. Lengths 4, 4, 3 overflow at the third (11 > 9): selection 0 gives the page [0,
            // 2), selection 2 gives [2, 3).
            if (i > list.selection) {
                *end = i;
                break;
            }
            *start = i;
            sum = 0;
        }
        sum += length;
    }
}

// Start and selection are indices into the whole list, not into the page. The caller owns the
// returned record until it is queued.
static void* BuildRecord(const CandidateList& list) {
    ImeState* ime = Get();
    const ImeId* id = GetId();
    uint32_t start, end;
    if (ime->curLang == IME_LANG_CHS && (id->id || id->index == 4)) {
        PageByLength(list, &start, &end);
    } else {
        uint32_t pageSize = list.pageSize < IME_MAX_CANDIDATES ? list.pageSize : IME_MAX_CANDIDATES;
        start = list.pageStart;
        // For Japanese the page is derived from the selection: with 9 per page, selection 13 gives
        // 13 - 13 % 9 = 9. The pageSize test keeps the modulo from dividing by zero.
        if (ime->curLang == IME_LANG_JPN && list.selection != list.pageStart && pageSize)
            start = list.selection - list.selection % pageSize;
        end = start + pageSize;
    }
    // These cuts also cover a page start beyond the list or a sum that wrapped: the page then
    // becomes empty. The last one matters for paging by length, where empty candidates add nothing
    // to the sum and could pile up past the limit.
    if (end > list.count) end = list.count;
    if (start > end) start = end;
    if (end - start > IME_MAX_CANDIDATES) end = start + IME_MAX_CANDIDATES;

    uint32_t selection = list.selection;
    if (ime->curLang == IME_LANG_KOR || ((ime->curLang == IME_LANG_CHT || ime->curLang == IME_LANG_CHS) && !id->id))
        selection = 0xFFFFFFFF;

    // The size fits the worst case exactly: 32 header bytes plus 10 candidates of 255 characters
    // and a terminator, 10 * 512 = 5120, make 5152.
    uint8_t* record = (uint8_t*)NewRecord(IME_CANDIDATE_RECORD_BYTES);
    uint8_t* at = record + IME_RECORD_HEADER_WORDS * 4;
    for (uint32_t i = start; i < end; ++i) {
        unsigned length = CutLength(list, i);
        for (unsigned c = 0; c < length; ++c) {
            char16_t ch = CharAt(list, i, c);
            at[2 * c] = (uint8_t)ch;
            at[2 * c + 1] = (uint8_t)(ch >> 8);
        }
        at += 2 * (length + 1); // the record was cleared: the terminator is there
    }
    const uint32_t header[IME_RECORD_HEADER_WORDS] = {ime->candidateListFlag,
                                                      list.count,
                                                      ime->vertical,
                                                      selection,
                                                      start,
                                                      end - start,
                                                      end - start,
                                                      (uint32_t)(at - (record + IME_RECORD_HEADER_WORDS * 4))};
    for (unsigned i = 0; i < IME_RECORD_HEADER_WORDS; ++i)
        PutWord(record, i, header[i]);
    return record;
}

// The flag and the message follow only from a list that was read; a refused list leaves the
// previous state as it was. The context is released on both paths.
void IIme::OnCandidates(bool opened) {
    ImeState* ime = Get();
    HIMC context = ime->imm.getContext ? ime->imm.getContext(ime->window) : 0;
    if (!context) return;
    CandidateList list;
    if (ReadList(context, &list)) {
        ime->candidatesOpen = true;
        QueueRecord(opened ? WM_APP + 6 : WM_APP + 7, BuildRecord(list));
    }
    if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);
}
