/*
 * Passes a text service's candidate lists and reading strings to the game as queued records, in
 * place of the service's own windows, while Get()->uiLess is set. BeginUIElement hides the window
 * and remembers the list, UpdateUIElement packs the current contents into a record, and
 * EndUIElement queues the closing message. m_candidatesShown links these steps: it selects the
 * first or a later update message and tells CurrentCandidates whether there is a list to return.
 * Nothing is queued during shutdown.
 */
#include <new>

#include "Base/Os/Linux/Ime/CtfLocal.h"
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"

using namespace ICtf;

// A simplified Chinese text service whose candidate window the game draws as a row.
constexpr GUID GUID_CHS_ROW_CANDIDATES = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
constexpr uint16_t LANG_PRIMARY_JAPANESE = 17;
constexpr uint16_t LANG_PRIMARY_CHINESE = 4;
constexpr uint32_t CTF_MIN_PAGE = 9;
// Far above any text service's list: a larger count is damage, and its page index would not fit in memory.
constexpr uint32_t CTF_MAX_CANDIDATES = 0x10000;

// Like the text store, the object is built inside a MemAlloc block and must be ended through
// Release.
CtfUiElementSink* CtfUiElementSink::Create(ITfUIElementMgr* elements, ITfInputProcessorProfileMgr* profiles) {
    void* block = MemAlloc(sizeof(CtfUiElementSink), 0, __FILE__, __LINE__);
    return new (block) CtfUiElementSink(elements, profiles);
}

// Takes a reference on both managers for the sink's lifetime. The profile manager may be null, but
// the element manager must not be.
CtfUiElementSink::CtfUiElementSink(ITfUIElementMgr* elements, ITfInputProcessorProfileMgr* profiles)
    : m_elements(elements), m_profiles(profiles) {
    m_elements->AddRef();
    if (m_profiles) m_profiles->AddRef();
}

CtfUiElementSink::~CtfUiElementSink() {
    m_elements->Release();
    if (m_profiles) m_profiles->Release();
}

HRESULT CtfUiElementSink::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_INVALIDARG;
    if (!(iid == IID_IUnknown) && !(iid == IID_ITfUIElementSink)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<ITfUIElementSink*>(this);
    AddRef();
    return S_OK;
}

uint32_t CtfUiElementSink::AddRef() {
    return ++m_refs;
}

uint32_t CtfUiElementSink::Release() {
    ASSERT(m_refs);
    uint32_t refs = --m_refs;
    if (!refs) {
        this->~CtfUiElementSink();
        MemFree(this);
    }
    return refs;
}

// Looks up an element by id and asks it for one interface. The result carries a reference the
// caller must release; null means the id is unknown or the element is of another kind, which is
// how the callers tell candidate lists from reading strings.
template <typename T> T* CtfUiElementSink::Element(uint32_t id, const GUID& iid) {
    ITfUIElement* element = nullptr;
    if (!Succeeded(m_elements->GetUIElement(id, &element)) || !element) return nullptr;
    T* typed = nullptr;
    if (!Succeeded(element->QueryInterface(iid, (void**)&typed))) typed = nullptr;
    element->Release();
    return typed;
}

// Works out the first word of the candidate record from the active keyboard profile. Japanese
// gives true, and so does Chinese except for the one service named above; other languages, or no
// profile, give false.
bool CtfUiElementSink::CandidateListFlag(ITfUIElement* element) {
    TF_INPUTPROCESSORPROFILE profile = {};
    if (!m_profiles || !Succeeded(m_profiles->GetActiveProfile(GUID_TFCAT_TIP_KEYBOARD, &profile))) return false;
    // The low 10 bits of a language id are the primary language: 0x0411 gives 17 and 0x0804 gives
    // 4.
    uint16_t primary = profile.langid & 0x3FF;
    if (primary == LANG_PRIMARY_JAPANESE) return true;
    if (primary != LANG_PRIMARY_CHINESE) return false;
    // The range 0x800 to 0xBFF is sublanguage 2, simplified Chinese, as in 0x0804. Ids outside it,
    // such as 0x0404, need no look at the service.
    if (profile.langid < 0x800 || profile.langid > 0xBFF) return true;
    GUID guid = {};
    // An element whose GUID cannot be read is treated as an ordinary list.
    return !Succeeded(element->GetGUID(&guid)) || !(guid == GUID_CHS_ROW_CANDIDATES);
}

// Windows the game does not draw keep *show true, so the service shows them itself. The flag is
// worked out once here and repeated in every record for the list.
HRESULT CtfUiElementSink::BeginUIElement(uint32_t id, bool* show) {
    if (!show) return E_INVALIDARG;
    *show = true;
    if (!Get()->uiLess) return S_OK;
    if (ITfCandidateListUIElement* list = Element<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
        *show = false;
        m_candidateId = id;
        m_candidateListFlag = CandidateListFlag(list);
        // Lists may overlap, so they are counted, and EndUIElement closes only after the last.
        // m_candidateId holds the newest one.
        ++m_begun;
        list->Release();
    } else if (ITfReadingInformationUIElement* reading =
                   Element<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
        *show = false;
        reading->Release();
    }
    return S_OK;
}

// New strings: every page gets the same size, 10 when a page of the service's holds 10 or more, else 9.
static void MakePagesUniform(ITfCandidateListUIElement* list, uint32_t count) {
    uint32_t pageCount = 0;
    // The first call, with no array, asks only for the number of pages. More pages than candidates
    // makes no sense, so the service's own paging is then left alone.
    if (!Succeeded(list->GetPageIndex(nullptr, 0, &pageCount)) || !pageCount || pageCount > count) return;
    TArray<uint32_t> pages;
    pages.SetCount(pageCount);
    // The second call writes pageCount again, so it is checked against the array before it is used
    // as a bound.
    if (!Succeeded(list->GetPageIndex(pages.Ptr(), pageCount, &pageCount)) || pageCount > pages.Count()) return;
    uint32_t size = CTF_MIN_PAGE;
    for (uint32_t i = 0; i < pageCount; ++i) {
        // The last page runs to the end of the list. With 25 candidates and pages at 0, 10 and 20,
        // the first holds 10, so the size is 10; with 12 candidates and pages at 0 and 5, the size
        // stays 9 and the new pages start at 0 and 9.
        uint32_t end = i + 1 < pageCount ? pages[i + 1] : count;
        if (end >= pages[i] && end - pages[i] >= IME_MAX_CANDIDATES) size = IME_MAX_CANDIDATES;
    }
    TArray<uint32_t> uniform;
    for (uint32_t start = 0; start < count; start += size)
        uniform.Add(start);
    list->SetPageIndex(uniform.Ptr(), uniform.Count());
}

// Sends the visible page of the list as one record: a header, then the strings one after another.
// If paging cannot be read, the page is taken to start at candidate 0.
void CtfUiElementSink::UpdateCandidates(ITfCandidateListUIElement* list) {
    uint32_t flags = 0, count = 0, selection = 0, page = 0, pageCount = 0;
    if (!Succeeded(list->GetUpdatedFlags(&flags)) || !Succeeded(list->GetCount(&count))) return;
    if (count > CTF_MAX_CANDIDATES) {
        LogMsgA(LOG_TYPE_ERROR, "Ctf: candidate list claims %u candidates", count);
        return;
    }
    // Must come before the current page and page index are read, since it changes both.
    if (flags & TF_CLUIE_STRING) MakePagesUniform(list, count);
    if (!Succeeded(list->GetSelection(&selection))) selection = 0xFFFFFFFF;
    if (!Succeeded(list->GetCurrentPage(&page))) page = 0;
    TArray<uint32_t> pages;
    if (Succeeded(list->GetPageIndex(nullptr, 0, &pageCount)) && pageCount && pageCount <= count) {
        pages.SetCount(pageCount);
        if (!Succeeded(list->GetPageIndex(pages.Ptr(), pageCount, &pageCount)) || pageCount > pages.Count())
            pages.Trunc(0);
        else
            pages.Trunc(pageCount);
    }
    uint32_t start = page < pages.Count() ? pages[page] : 0;
    // The 64-bit sum keeps a page number of 0xFFFFFFFF from wrapping to 0. With 25 candidates and
    // pages at 0, 10 and 20, page 2 covers 20 to 25.
    uint32_t end = (uint64_t)page + 1 < pages.Count() ? pages[page + 1] : count;
    if (start > count) start = count;
    if (end > count || end < start) end = count;
    // At most IME_MAX_CANDIDATES strings go into a record, which bounds the loop below for a
    // record of fixed size.
    if (end - start > IME_MAX_CANDIDATES) end = start + IME_MAX_CANDIDATES;

    uint8_t* record = (uint8_t*)IIme::NewRecord(IME_CANDIDATE_RECORD_BYTES);
    uint8_t* at = record + IME_RECORD_HEADER_WORDS * 4;
    uint32_t strings = 0;
    for (uint32_t i = start; i < end; ++i, ++strings) {
        char16_t* text = nullptr;
        unsigned length = 0;
        if (Succeeded(list->GetString(i, &text)) && text) {
            // A string ends at the first space or control character, so "ab cd" is sent as "ab".
            // The units are written low byte first.
            while (length < IME_MAX_CHARS && text[length] > 32) {
                at[2 * length] = (uint8_t)text[length];
                at[2 * length + 1] = (uint8_t)(text[length] >> 8);
                ++length;
            }
        }
        // GetString hands the string over to the caller, so it is freed on every pass.
        MemFree(text);
        // One unit is left after each string, so an empty or failed one still takes 2 bytes and
        // keeps its place in the row.
        at += 2 * (length + 1);
    }
    // The page size is reported as at least 9 even when fewer strings follow, as on a short last
    // page: 5 strings give 9 and then 5. The last word is the number of string bytes.
    const uint32_t header[IME_RECORD_HEADER_WORDS] = {m_candidateListFlag,
                                                      count,
                                                      Get()->vertical,
                                                      selection,
                                                      start,
                                                      strings < CTF_MIN_PAGE ? CTF_MIN_PAGE : strings,
                                                      strings,
                                                      (uint32_t)(at - (record + IME_RECORD_HEADER_WORDS * 4))};
    for (unsigned i = 0; i < IME_RECORD_HEADER_WORDS; ++i)
        IIme::PutWord(record, i, header[i]);
    // The first update of a list uses one message and later ones another, until EndUIElement
    // resets the flag.
    IIme::QueueRecord(m_candidatesShown ? WM_APP + 7 : WM_APP + 6, record);
    m_candidatesShown = true;
}

// Sends the reading string with its error position and direction. Each query that fails falls back
// to its own default, so a record is queued in any case.
void CtfUiElementSink::UpdateReading(ITfReadingInformationUIElement* reading) {
    char16_t* text = nullptr;
    uint32_t errorIndex = 0xFFFFFFFF;
    bool vertical = false;
    if (!Succeeded(reading->GetString(&text))) text = nullptr;
    if (!Succeeded(reading->GetErrorIndex(&errorIndex))) errorIndex = 0xFFFFFFFF;
    if (!Succeeded(reading->IsVerticalOrderPreferred(&vertical))) vertical = false;
    unsigned chars = 0;
    while (text && chars < IME_MAX_CHARS && text[chars])
        ++chars;
    // Each character takes a whole 32-bit word here, unlike in the candidate record, so 3
    // characters add 12 bytes.
    void* record = IIme::NewRecord((IME_READING_HEADER_WORDS + chars) * 4);
    IIme::PutWord(record, 0, !vertical);
    IIme::PutWord(record, 1, chars);
    IIme::PutWord(record, 2, errorIndex);
    IIme::PutWord(record, 3, 4 * chars);
    for (unsigned i = 0; i < chars; ++i)
        IIme::PutWord(record, IME_READING_HEADER_WORDS + i, text[i]);
    MemFree(text);
    IIme::QueueRecord(WM_APP + 9, record);
}

HRESULT CtfUiElementSink::UpdateUIElement(uint32_t id) {
    // Shutdown is tested here and not in BeginUIElement, so lists are still counted and hidden
    // then, but no contents are sent.
    if (!Get()->uiLess || Get()->shuttingDown) return S_OK;
    if (ITfCandidateListUIElement* list = Element<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
        UpdateCandidates(list);
        list->Release();
    } else if (ITfReadingInformationUIElement* reading =
                   Element<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
        UpdateReading(reading);
        reading->Release();
    }
    return S_OK;
}

HRESULT CtfUiElementSink::EndUIElement(uint32_t id) {
    if (!Get()->uiLess) return S_OK;
    bool quiet = Get()->shuttingDown;
    if (ITfCandidateListUIElement* list = Element<ITfCandidateListUIElement>(id, IID_ITfCandidateListUIElement)) {
        list->Release();
        // The count is tested before it is lowered, so an end without a begin cannot wrap it. With
        // two lists open, the first end queues nothing and the second closes. During shutdown the
        // state is still reset, without the message.
        if (m_begun && !--m_begun) {
            m_candidatesShown = false;
            m_candidateId = 0;
            if (!quiet) IIme::QueueRecord(WM_APP + 8, nullptr);
        }
    } else if (ITfReadingInformationUIElement* reading =
                   Element<ITfReadingInformationUIElement>(id, IID_ITfReadingInformationUIElement)) {
        reading->Release();
        if (!quiet) IIme::QueueRecord(WM_APP + 10, nullptr);
    }
    return S_OK;
}

// Returns null until a first update has been queued. Otherwise the list is looked up afresh by id,
// may still be null if it is gone, and comes with a reference for the caller to release.
ITfCandidateListUIElementBehavior* CtfUiElementSink::CurrentCandidates() {
    if (!m_candidatesShown) return nullptr;
    return Element<ITfCandidateListUIElementBehavior>(m_candidateId, IID_ITfCandidateListUIElementBehavior);
}
