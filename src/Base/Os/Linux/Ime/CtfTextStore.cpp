/*
 * Keeps a copy of the game's text, selection and composition, which a text service reads and edits
 * through ITextStoreACP. The game puts its state in with SetGameText and SetGameSelection, and the
 * service works inside a lock that RequestLock grants through the advised sink. m_lockType is
 * nonzero for the length of a grant: editing calls are refused without it, and the two game
 * setters do nothing while it is set. Edits mark m_layoutChanged, a write request made during a
 * read marks m_queuedWrite, and RunPendingWork delivers both once the lock is over. Positions
 * count char16_t units.
 */
#include <new>

#include "Base/Os/Linux/Ime/CtfLocal.h"
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Platform/Window/Wnd.h"

using namespace ICtf;

// Mode bias, text orientation and vertical writing.
constexpr GUID GUID_PROP_MODEBIAS = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
constexpr GUID GUID_TEXT_ORIENTATION = {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
constexpr GUID GUID_VERTICAL_WRITING = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};

// The block comes from MemAlloc and the object is built in place, so it must end through Release,
// which runs the destructor by hand and then calls MemFree. A plain delete would not match.
CtfTextStore* CtfTextStore::Create(uint32_t window, int32_t modeBiasAtom) {
    void* block = MemAlloc(sizeof(CtfTextStore), 0, __FILE__, __LINE__);
    return new (block) CtfTextStore(window, modeBiasAtom);
}

CtfTextStore::CtfTextStore(uint32_t window, int32_t modeBiasAtom) : m_window(window) {
    // The buffer holds a terminating zero even when there is no text, so it is never empty and
    // Replace can move the terminator along with the tail.
    m_text.Add(0);
    // Each entry starts as not requested, with a default value that RetrieveRequestedAttrs later
    // hands out. Only the mode bias depends on the caller; orientation and vertical writing are
    // fixed at 0.
    m_attrs[0] = {0, GUID_PROP_MODEBIAS, {VT_I4, modeBiasAtom, false}, {}};
    m_attrs[1] = {0, GUID_TEXT_ORIENTATION, {VT_I4, 0, false}, {}};
    m_attrs[2] = {0, GUID_VERTICAL_WRITING, {VT_BOOL, 0, false}, {}};
}

// Gives back the three references AdviseSink took. They are null when no sink is connected, or
// after UnadviseSink.
CtfTextStore::~CtfTextStore() {
    if (m_sink) m_sink->Release();
    if (m_sinkIdentity) m_sinkIdentity->Release();
    if (m_services) m_services->Release();
}

HRESULT CtfTextStore::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_ITextStoreACP)
        *object = static_cast<ITextStoreACP*>(this);
    else if (iid == IID_ITfContextOwnerCompositionSink)
        *object = static_cast<ITfContextOwnerCompositionSink*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The caller gets its own reference with the pointer, whichever of the two interfaces was
    // asked for.
    AddRef();
    return S_OK;
}

uint32_t CtfTextStore::AddRef() {
    return ++m_refs;
}

uint32_t CtfTextStore::Release() {
    ASSERT(m_refs);
    uint32_t refs = --m_refs;
    if (!refs) {
        this->~CtfTextStore();
        MemFree(this);
    }
    return refs;
}

// Connects the one sink the store can have. Advising the same object again only replaces the mask,
// while a different object gets CONNECT_E_ADVISELIMIT until the first is unadvised. Every
// successful QueryInterface here holds a reference, so each early return must release what was
// obtained up to that point.
HRESULT CtfTextStore::AdviseSink(const GUID& iid, IUnknown* sink, uint32_t mask) {
    if (!sink) return E_INVALIDARG;
    IUnknown* identity = nullptr;
    HRESULT result = sink->QueryInterface(IID_IUnknown, (void**)&identity);
    if (!Succeeded(result)) return result;
    // COM promises a stable pointer only for IUnknown, so objects are compared by that identity
    // and not by the interface pointer passed in.
    if (identity == m_sinkIdentity) {
        identity->Release();
        m_sinkMask = mask;
        return S_OK;
    }
    if (m_sinkIdentity) {
        identity->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    if (!(iid == IID_ITextStoreACPSink)) {
        identity->Release();
        return E_INVALIDARG;
    }
    ITextStoreACPSink* acpSink = nullptr;
    result = sink->QueryInterface(IID_ITextStoreACPSink, (void**)&acpSink);
    if (!Succeeded(result)) {
        identity->Release();
        return result;
    }
    ITextStoreACPServices* services = nullptr;
    result = sink->QueryInterface(IID_ITextStoreACPServices, (void**)&services);
    if (!Succeeded(result)) {
        acpSink->Release();
        identity->Release();
        return result;
    }
    // The members are set only after all three queries succeeded, so they are either all set or
    // all null. UnadviseSink relies on this when it releases them after checking m_sinkIdentity
    // alone.
    m_sink = acpSink;
    m_sinkIdentity = identity;
    m_services = services;
    m_sinkMask = mask;
    return S_OK;
}

HRESULT CtfTextStore::UnadviseSink(IUnknown* sink) {
    if (!sink || !m_sinkIdentity) return CONNECT_E_NOCONNECTION;
    IUnknown* identity = nullptr;
    if (!Succeeded(sink->QueryInterface(IID_IUnknown, (void**)&identity))) return CONNECT_E_NOCONNECTION;
    // Only the pointer value is needed for the comparison. If it matches, the store's own
    // reference still keeps the object alive.
    identity->Release();
    if (identity != m_sinkIdentity) return CONNECT_E_NOCONNECTION;
    m_sink->Release();
    m_services->Release();
    m_sinkIdentity->Release();
    m_sink = nullptr;
    m_services = nullptr;
    m_sinkIdentity = nullptr;
    m_sinkMask = 0;
    return S_OK;
}

// A read/write request that waited for a read lock, then the layout change the sink has not heard of.
void CtfTextStore::RunPendingWork() {
    // The lock type is set around the call just as in RequestLock, so requests made from inside
    // this grant are treated as nested ones.
    if (m_queuedWrite && m_sink) {
        m_queuedWrite = false;
        m_lockType = TS_LF_READWRITE;
        m_sink->OnLockGranted(TS_LF_READWRITE);
        m_lockType = 0;
    }
    // m_sink is tested again because the sink may have unadvised itself during the write grant
    // above.
    if (m_layoutChanged && m_sink) {
        // Cleared before the call: the sink may request a lock from OnLayoutChange, which leads
        // back here, and the same change must not be reported twice.
        m_layoutChanged = false;
        m_sink->OnLayoutChange(TS_LC_CHANGE, 0);
    }
}

// The return value says whether the request was handled, and *session carries the outcome of the
// lock itself. With no lock held, the grant runs at once, inside this call. With one held, a
// synchronous request fails, a write wanted during a read is queued, and anything else is refused.
HRESULT CtfTextStore::RequestLock(uint32_t lockFlags, HRESULT* session) {
    if (!m_sink) return E_UNEXPECTED;
    if (!session) return E_INVALIDARG;
    *session = E_FAIL;
    if (!m_lockType) {
        // The sink may release the store from inside the grant.
        AddRef();
        // The mask drops TS_LF_SYNC and keeps the read and write bits, so m_lockType can be
        // compared directly with TS_LF_READ and TS_LF_READWRITE.
        m_lockType = lockFlags & TS_LF_READWRITE;
        *session = m_sink->OnLockGranted(m_lockType);
        m_lockType = 0;
        // Must follow the reset of m_lockType, so that the queued write is a grant of its own and
        // the layout change is reported with no lock held.
        RunPendingWork();
        // This may drop the last reference and free the store, so no member may be touched after
        // it.
        Release();
        return S_OK;
    }
    // A nested request cannot be granted on the spot, and a synchronous one may not wait, so the
    // session reports the failure while the call itself succeeds.
    if (lockFlags & TS_LF_SYNC) {
        *session = TS_E_SYNCHRONOUS;
        return S_OK;
    }
    // The write bits include the read bit, so all of them are compared. Only one flag is kept:
    // several such requests during one read lead to a single write grant.
    if (m_lockType == TS_LF_READ && (lockFlags & TS_LF_READWRITE) == TS_LF_READWRITE) {
        m_queuedWrite = true;
        *session = TS_S_ASYNC;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CtfTextStore::GetStatus(TS_STATUS* status) {
    if (!status) return E_INVALIDARG;
    status->dwDynamicFlags = 0;
    status->dwStaticFlags = TS_SS_REGIONS;
    return S_OK;
}

// Accepts any ordered range inside the text and returns it unchanged. No lock is needed, and the
// number of characters to insert plays no part.
HRESULT CtfTextStore::QueryInsert(int32_t start, int32_t end, uint32_t, int32_t* outStart, int32_t* outEnd) {
    if (!outStart || !outEnd || start < 0 || start > end || (uint32_t)end > Length()) return E_INVALIDARG;
    *outStart = start;
    *outEnd = end;
    return S_OK;
}

HRESULT CtfTextStore::GetSelection(uint32_t index, uint32_t count, TS_SELECTION_ACP* selections, uint32_t* fetched) {
    if (!selections || !fetched) return E_INVALIDARG;
    *fetched = 0;
    if (!HasReadLock()) return TS_E_NOLOCK;
    // There is a single selection, so all three accepted indexes return the same one.
    if (index != 0 && index != 1 && index != TS_DEFAULT_SELECTION) return E_INVALIDARG;
    if (!count) return S_OK;
    selections->acpStart = (int32_t)m_selStart;
    selections->acpEnd = (int32_t)m_selEnd;
    selections->style.fInterimChar = m_interim;
    // The active end is derived from the caret. With a selection of 2 to 5, a caret at 2 gives
    // TS_AE_START and a caret at 5 gives TS_AE_END; an empty selection with the caret on it gives
    // TS_AE_START.
    selections->style.ase = m_interim ? TS_AE_NONE : m_caret == m_selStart ? TS_AE_START : TS_AE_END;
    *fetched = 1;
    return S_OK;
}

// Positions outside the text are clamped and not rejected. A count of 0 succeeds and changes
// nothing.
HRESULT CtfTextStore::SetSelection(uint32_t count, const TS_SELECTION_ACP* selections) {
    if (count > 1 || !selections) return E_INVALIDARG;
    if (!m_lockType) return TS_E_NOLOCK;
    if (!count) return S_OK;
    uint32_t length = Length();
    uint32_t start = selections->acpStart < 0 ? 0 : (uint32_t)selections->acpStart;
    uint32_t end = selections->acpEnd < 0 ? 0 : (uint32_t)selections->acpEnd;
    m_selStart = start > length ? length : start;
    // The end is never left before the start. With a length of 5, a request for 7 to 9 becomes 5
    // to 5, and one for 3 to 1 becomes 3 to 3.
    m_selEnd = end > length ? length : end < m_selStart ? m_selStart : end;
    m_interim = selections->style.fInterimChar;
    m_caret = !m_interim && selections->style.ase == TS_AE_START ? m_selStart : m_selEnd;
    const CtfState* ctf = Get();
    // The game hears of the new selection only outside a composition, and only while it has focus
    // and is not shutting down.
    if (!m_composing && ctf->focused && !ctf->shuttingDown)
        IIme::QueueWholeRecord(IME_INPUT_SELECTION, (int32_t)m_caret, m_selStart, m_selEnd);
    return S_OK;
}

// Copies as much of the range as fits and sets *next to where the following call should go on.
// With 10 characters of text, start 2, end -1 and room for 4, it returns 4 characters and a next
// position of 6.
HRESULT CtfTextStore::GetText(int32_t start, int32_t end, char16_t* text, uint32_t textChars, uint32_t* textRet,
                              TS_RUNINFO* runs, uint32_t runCount, uint32_t* runRet, int32_t* next) {
    if (!textRet || !runRet || !next) return E_INVALIDARG;
    *textRet = 0;
    *runRet = 0;
    if (!HasReadLock()) return TS_E_NOLOCK;
    uint32_t length = Length();
    if (start < 0 || (uint32_t)start > length) return TS_E_INVALIDPOS;
    // An end before the start, such as -1, means the end of the text, and so does an end past it.
    uint32_t last = end < start || (uint32_t)end > length ? length : (uint32_t)end;
    uint32_t chars = last - (uint32_t)start;
    if (chars > textChars) chars = textChars;
    // Without a buffer nothing is copied, so *next stays at start.
    if (!text) chars = 0;
    if (chars) MemCopy(text, m_text.Ptr() + start, chars * sizeof(char16_t));
    *textRet = chars;
    // The text has no hidden or embedded parts, so one plain run covers all that was returned.
    if (runs && runCount && chars) {
        runs->uCount = chars;
        runs->type = TS_RT_PLAIN;
        *runRet = 1;
    }
    *next = start + (int32_t)chars;
    return S_OK;
}

// Swaps the range from start to end for chars new units. The caller must pass start <= end within
// the text. For "hello" the count is 6 with the zero; putting 4 units in place of 1 to 3 gives 6 -
// 2 + 4 = 8.
void CtfTextStore::Replace(unsigned start, unsigned end, const char16_t* text, unsigned chars) {
    unsigned oldCount = m_text.Count();
    unsigned newCount = oldCount - (end - start) + chars;
    // Growth comes before the tail is moved and shrinking after it, so the tail lies inside the
    // array in both cases.
    if (newCount > oldCount) m_text.SetCount(newCount);
    char16_t* data = m_text.Ptr();
    // oldCount includes the terminating zero, so the terminator moves with the tail and the result
    // stays terminated.
    MemCopy(data + start + chars, data + end, (size_t)(oldCount - end) * sizeof(char16_t));
    if (chars) MemCopy(data + start, text, chars * sizeof(char16_t));
    m_text.Trunc(newCount);
}

// Selects the range and inserts over it, so afterwards the selection covers the new text.
// Out-of-range positions are clamped, and an end before the start gives an empty range at the
// start.
HRESULT CtfTextStore::SetText(uint32_t, int32_t start, int32_t end, const char16_t* text, uint32_t chars,
                              TS_TEXTCHANGE* change) {
    if (!m_lockType) return TS_E_NOLOCK;
    uint32_t length = Length();
    m_selStart = start < 0 ? 0 : (uint32_t)start > length ? length : (uint32_t)start;
    m_selEnd = end < (int32_t)m_selStart ? m_selStart : (uint32_t)end > length ? length : (uint32_t)end;
    m_interim = false;
    int32_t ignoredStart, ignoredEnd;
    // InsertTextAtSelection refuses null text together with TF_IAS_NOQUERY, so null is passed as
    // an empty string of length 0, which deletes the range. The same flag keeps the two ignored
    // positions from being written.
    return InsertTextAtSelection(TF_IAS_NOQUERY, text ? text : u"", text ? chars : 0, &ignoredStart, &ignoredEnd,
                                 change);
}

HRESULT CtfTextStore::GetFormattedText(int32_t start, int32_t end, IDataObject** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!HasReadLock()) return TS_E_NOLOCK;
    uint32_t length = Length();
    if (start < 0 || (uint32_t)start > length) return TS_E_INVALIDPOS;
    // The same rule for the end as in GetText: -1 or anything past the text means all the rest.
    uint32_t last = end < start || (uint32_t)end > length ? length : (uint32_t)end;
    *object = CtfDataObject::Create(m_text.Ptr() + start, last - (uint32_t)start);
    return S_OK;
}

HRESULT CtfTextStore::GetEmbedded(int32_t, const GUID&, const GUID&, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::QueryInsertEmbedded(const GUID*, const FORMATETC*, bool* insertable) {
    if (!insertable) return E_INVALIDARG;
    *insertable = false;
    return S_OK;
}

HRESULT CtfTextStore::InsertEmbedded(uint32_t, int32_t, int32_t, IDataObject*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

// Replaces the selection with the text and then selects what was inserted. With TF_IAS_QUERYONLY
// it only reports where that would happen. Null text without TF_IAS_NOQUERY deletes the selection.
HRESULT CtfTextStore::InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t chars, int32_t* start,
                                            int32_t* end, TS_TEXTCHANGE* change) {
    if (!m_lockType) return TS_E_NOLOCK;
    if ((flags & TF_IAS_NOQUERY) && ((flags & TF_IAS_QUERYONLY) || !text)) return E_INVALIDARG;
    if (!(flags & TF_IAS_NOQUERY) && (!start || !end)) return E_INVALIDARG;
    if (flags & TF_IAS_QUERYONLY) {
        *start = (int32_t)m_selStart;
        *end = (int32_t)m_selEnd;
        return S_OK;
    }
    if (!text) chars = 0;
    // Keeps the grown array, terminator included, below MAX_ALLOC bytes. The selection about to be
    // removed is not credited, so the check is on the strict side.
    if (chars >= MAX_ALLOC / sizeof(char16_t) - m_text.Count()) return E_OUTOFMEMORY;
    // Saved because the change record needs the end before the edit. Putting 1 character over a
    // selection of 2 to 5 reports start 2, old end 5 and new end 3.
    uint32_t oldEnd = m_selEnd;
    Replace(m_selStart, m_selEnd, text, chars);
    m_selEnd = m_selStart + chars;
    // The sink is not told here, as the lock is still held; RunPendingWork reports the change
    // afterwards.
    m_layoutChanged = true;
    if (change) *change = {(int32_t)m_selStart, (int32_t)oldEnd, (int32_t)m_selEnd};
    if (!(flags & TF_IAS_NOQUERY)) {
        *start = (int32_t)m_selStart;
        *end = (int32_t)m_selEnd;
    }
    return S_OK;
}

HRESULT CtfTextStore::InsertEmbeddedAtSelection(uint32_t, IDataObject*, int32_t*, int32_t*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

void CtfTextStore::ClearAttrs() {
    for (Attribute& attr : m_attrs) {
        attr.state = 0;
        attr.value = {};
    }
}

// Marks which attributes the next RetrieveRequestedAttrs will return. An earlier request is
// dropped first, even when this one is invalid, and ids the store does not know are passed over.
HRESULT CtfTextStore::RequestAttrs(uint32_t count, const GUID* filter, uint32_t flags) {
    ClearAttrs();
    if (count && !filter) return E_INVALIDARG;
    for (uint32_t i = 0; i < count; ++i) {
        for (Attribute& attr : m_attrs) {
            if (!(attr.id == filter[i])) continue;
            if (flags & TS_ATTR_FIND_WANT_VALUE) {
                attr.state = 2;
            } else {
                attr.state = 1;
                attr.value = attr.defaultValue;
            }
        }
    }
    return S_OK;
}

HRESULT CtfTextStore::RequestSupportedAttrs(uint32_t flags, uint32_t count, const GUID* filter) {
    return RequestAttrs(count, filter, flags);
}

// The position is only checked, since the attributes are the same throughout the text. A bad
// position returns before the earlier request is cleared.
HRESULT CtfTextStore::RequestAttrsAtPosition(int32_t pos, uint32_t count, const GUID* filter, uint32_t flags) {
    if (pos < 0 || (uint32_t)pos > Length()) return TS_E_INVALIDPOS;
    return RequestAttrs(count, filter, flags);
}

HRESULT CtfTextStore::RequestAttrsTransitioningAtPosition(int32_t, uint32_t, const GUID*, uint32_t) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::FindNextAttrTransition(int32_t, int32_t, uint32_t, const GUID*, uint32_t, int32_t*, bool*,
                                             int32_t*) {
    return E_NOTIMPL;
}

// Hands out the default values of the requested attributes and clears each request as it is
// served. With three requested and room for two, the third stays marked and comes with the next
// call.
HRESULT CtfTextStore::RetrieveRequestedAttrs(uint32_t count, TS_ATTRVAL* values, uint32_t* fetched) {
    if (!fetched || (count && !values)) return E_INVALIDARG;
    uint32_t n = 0;
    for (Attribute& attr : m_attrs) {
        if (!attr.state || n >= count) continue;
        values[n++] = {attr.id, 0, attr.defaultValue};
        attr.state = 0;
        attr.value = {};
    }
    *fetched = n;
    return S_OK;
}

// The end of the document: a text service that asks for it walks the whole text.
HRESULT CtfTextStore::GetEndACP(int32_t* acp) {
    if (!acp) return E_INVALIDARG;
    if (!HasReadLock()) return TS_E_NOLOCK;
    *acp = (int32_t)Length();
    return S_OK;
}

// There is one view, numbered 0, and the methods below reject any other number.
HRESULT CtfTextStore::GetActiveView(uint32_t* view) {
    if (!view) return E_INVALIDARG;
    *view = 0;
    return S_OK;
}

HRESULT CtfTextStore::GetACPFromPoint(uint32_t, const int32_t*, uint32_t, int32_t*) {
    return E_NOTIMPL;
}

// Gives the same rectangle for every text range: the one from SetTextRect, moved from client to
// screen coordinates and cut to the client area.
HRESULT CtfTextStore::GetTextExt(uint32_t view, int32_t, int32_t, RECT* rect, bool* clipped) {
    if (view != 0 || !rect || !clipped) return E_INVALIDARG;
    if (!HasReadLock()) return TS_E_NOLOCK;
    int32_t client[4];
    if (!m_window || !WndGetClientRectScreen(m_window, client)) return TS_E_NOLAYOUT;
    RECT r = {m_textRect.left + client[0], m_textRect.top + client[1], m_textRect.right + client[0],
              m_textRect.bottom + client[1]};
    *clipped = r.left < client[0] || r.top < client[1] || r.right > client[2] || r.bottom > client[3];
    if (*clipped) {
        // Left and top are settled first because right and bottom are limited by them. With a
        // client area from 100 to 500, a rectangle from 480 to 550 becomes 480 to 500, and one
        // from 40 to 80 shrinks to zero width at 100.
        r.left = r.left < client[0] ? client[0] : r.left > client[2] ? client[2] : r.left;
        r.top = r.top < client[1] ? client[1] : r.top > client[3] ? client[3] : r.top;
        r.right = r.right > client[2] ? client[2] : r.right < r.left ? r.left : r.right;
        r.bottom = r.bottom > client[3] ? client[3] : r.bottom < r.top ? r.top : r.bottom;
    }
    *rect = r;
    return S_OK;
}

HRESULT CtfTextStore::GetScreenExt(uint32_t view, RECT* rect) {
    if (view != 0 || !rect) return E_INVALIDARG;
    int32_t client[4];
    if (!m_window || !WndGetClientRectScreen(m_window, client)) return TS_E_NOLAYOUT;
    *rect = {client[0], client[1], client[2], client[3]};
    return S_OK;
}

HRESULT CtfTextStore::GetWnd(uint32_t view, uint32_t* window) {
    if (view != 0 || !window) return E_INVALIDARG;
    *window = m_window;
    return S_OK;
}

// Replaces the whole text with the game's. The call is dropped while a lock is held, so the text
// cannot change under a service that is reading or editing it.
void CtfTextStore::SetGameText(const char16_t* text, unsigned chars) {
    if (m_lockType) return;
    m_lockType = TS_LF_READWRITE;
    m_text.SetCount(chars + 1);
    if (chars) MemCopy(m_text.Ptr(), text, chars * sizeof(char16_t));
    m_text[chars] = 0;
    // A selection beyond the new text would let the service read past it.
    uint32_t length = Length();
    if (m_selStart > length) m_selStart = length;
    if (m_selEnd > length) m_selEnd = length;
    if (m_caret > length) m_caret = length;
    m_lockType = 0;
    // Runs after m_lockType is back to 0, since the sink may ask for a lock from inside it.
    RunPendingWork();
}

// Takes the two ends in either order and clamps them: with a length of 5, from 7 and to 3 give a
// selection of 3 to 5. Like SetGameText, it is dropped while a lock is held.
void CtfTextStore::SetGameSelection(int caret, int from, int to) {
    if (m_lockType) return;
    uint32_t length = Length();
    auto clamp = [length](int value) { return value < 0 ? 0u : (uint32_t)value > length ? length : (uint32_t)value; };
    m_caret = clamp(caret);
    m_selStart = clamp(from < to ? from : to);
    m_selEnd = clamp(from < to ? to : from);
    RunPendingWork();
}

void CtfTextStore::SetTextRect(int left, int top, int right, int bottom) {
    m_textRect = {left, top, right, bottom};
}

// Accepts every composition. While m_composing is set, SetSelection sends the game no selection
// records.
HRESULT CtfTextStore::OnStartComposition(ITfCompositionView*, bool* ok) {
    if (!ok) return E_INVALIDARG;
    *ok = true;
    m_composing = true;
    m_interim = false;
    return S_OK;
}

// Turns the range's start and length into a start and an end. The outputs are written only on
// success, so callers may keep defaults in them.
static HRESULT Extent(ITfRangeACP* range, uint32_t* start, uint32_t* end) {
    int32_t first = 0, length = 0;
    HRESULT result = range->GetExtent(&first, &length);
    if (!Succeeded(result)) return result;
    if (first < 0 || length < 0) return E_INVALIDARG;
    *start = (uint32_t)first;
    *end = (uint32_t)first + (uint32_t)length;
    return S_OK;
}

// Stores the composed text and its range, cut to the current text and to CTF_MAX_COMPOSITION
// units. A call without a range changes nothing.
HRESULT CtfTextStore::OnUpdateComposition(ITfCompositionView*, ITfRangeACP* range) {
    if (!range) return S_OK;
    uint32_t start, end;
    HRESULT result = Extent(range, &start, &end);
    if (!Succeeded(result)) return result;
    uint32_t length = Length();
    if (start > length) start = length;
    if (end > length) end = length;
    uint32_t chars = end - start < CTF_MAX_COMPOSITION ? end - start : CTF_MAX_COMPOSITION;
    const char16_t* text = m_text.Ptr() + start;
    // The zero after the compared units is checked too, so a longer stored text with the same
    // beginning does not count as equal.
    bool same = start == m_compStart && end == m_compEnd && !MemCmp(m_compText, text, chars * sizeof(char16_t)) &&
                !m_compText[chars];
    if (same) return S_OK;
    MemCopy(m_compText, text, chars * sizeof(char16_t));
    m_compText[chars] = 0;
    m_compStart = start;
    m_compEnd = end;
    return S_OK;
}

HRESULT CtfTextStore::OnEndComposition(ITfCompositionView* composition) {
    // Starts as an empty range at the last known end, which is what remains if the composition is
    // null or its range cannot be read.
    uint32_t start = m_compEnd, end = m_compEnd;
    if (composition) {
        ITfRangeACP* range = nullptr;
        if (Succeeded(composition->GetRange(&range)) && range) {
            if (!Succeeded(Extent(range, &start, &end))) start = end = m_compEnd;
            range->Release();
        }
    }
    // A range that still holds text puts the caret behind the selection; an empty one leaves the
    // caret where it was.
    if (start != end) m_caret = m_selEnd;
    m_compStart = m_compEnd = end;
    EndComposition();
    return S_OK;
}

void CtfTextStore::EndComposition() {
    m_composing = false;
    m_compText[0] = 0;
    m_interim = false;
}
