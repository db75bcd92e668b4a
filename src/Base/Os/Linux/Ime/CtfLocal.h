/*
 * Declares the objects through which a text service reads and edits the focused edit control, and
 * the CtfState that ties them to the layer's entry points. The game's text, selection and
 * rectangle go from those entry points into the store, while the service reaches the same store
 * through its interface overrides. Candidate calls go to the UI element sink instead. All three
 * classes start with one reference and have private constructors and destructors, so they are made
 * by Create and given up by Release.
 */
#pragma once
#include <cstdint>

#include "Base/Os/Linux/Ime/Ctf.h"
#include "Base/Rtl/Array.h"
#include "Platform/Tsf/Tsf.h"

namespace ICtf {

// In UTF-16 units, without the terminator: m_compText has 256 elements, the last kept for the
// zero.
constexpr unsigned CTF_MAX_COMPOSITION = 255;
constexpr unsigned CTF_ATTRIBUTES = 3;

// One attribute the store can report: marked when a request names it.
struct Attribute {
    uint32_t state; // 0 not requested, 1 requested, 2 requested with its value wanted
    GUID id;
    VARIANT defaultValue;
    VARIANT value;
};

// The game's focused edit control as the text service sees it. A reference-counted object: the framework and
// the module each hold a reference.
class CtfTextStore final : public ITextStoreACP, public ITfContextOwnerCompositionSink {
public:
    // Returns the store with one reference. CtfAttachWindow keeps it in CtfState::store and
    // CtfShutdown releases it; a reference the framework took can keep the object alive beyond
    // that.
    static CtfTextStore* Create(uint32_t window, int32_t modeBiasAtom);

    // IUnknown: the composition sink answers through its own base, so both bases share one count.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT AdviseSink(const GUID& iid, IUnknown* sink, uint32_t mask) override;
    HRESULT UnadviseSink(IUnknown* sink) override;
    // Two results come back: the return value tells whether the request itself was valid, *session
    // what became of the lock or of the work done under it. The sink is called back from inside
    // this call when the lock is granted at once.
    HRESULT RequestLock(uint32_t lockFlags, HRESULT* session) override;
    HRESULT GetStatus(TS_STATUS* status) override;
    HRESULT QueryInsert(int32_t start, int32_t end, uint32_t chars, int32_t* outStart, int32_t* outEnd) override;
    // Positions here and in the calls below count UTF-16 units from the start of the text, and a
    // range's end is exclusive: 2 to 5 covers three units.
    HRESULT GetSelection(uint32_t index, uint32_t count, TS_SELECTION_ACP* selections, uint32_t* fetched) override;
    HRESULT SetSelection(uint32_t count, const TS_SELECTION_ACP* selections) override;
    HRESULT GetText(int32_t start, int32_t end, char16_t* text, uint32_t textChars, uint32_t* textRet, TS_RUNINFO* runs,
                    uint32_t runCount, uint32_t* runRet, int32_t* next) override;
    HRESULT SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t chars,
                    TS_TEXTCHANGE* change) override;
    HRESULT GetFormattedText(int32_t start, int32_t end, IDataObject** object) override;
    HRESULT GetEmbedded(int32_t pos, const GUID& service, const GUID& iid, IUnknown** object) override;
    HRESULT QueryInsertEmbedded(const GUID* service, const FORMATETC* format, bool* insertable) override;
    HRESULT InsertEmbedded(uint32_t flags, int32_t start, int32_t end, IDataObject* object,
                           TS_TEXTCHANGE* change) override;
    HRESULT InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t chars, int32_t* start, int32_t* end,
                                  TS_TEXTCHANGE* change) override;
    HRESULT InsertEmbeddedAtSelection(uint32_t flags, IDataObject* object, int32_t* start, int32_t* end,
                                      TS_TEXTCHANGE* change) override;
    HRESULT RequestSupportedAttrs(uint32_t flags, uint32_t count, const GUID* filter) override;
    HRESULT RequestAttrsAtPosition(int32_t pos, uint32_t count, const GUID* filter, uint32_t flags) override;
    HRESULT RequestAttrsTransitioningAtPosition(int32_t pos, uint32_t count, const GUID* filter,
                                                uint32_t flags) override;
    HRESULT FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count, const GUID* filter, uint32_t flags,
                                   int32_t* next, bool* found, int32_t* offset) override;
    HRESULT RetrieveRequestedAttrs(uint32_t count, TS_ATTRVAL* values, uint32_t* fetched) override;
    HRESULT GetEndACP(int32_t* acp) override;
    HRESULT GetActiveView(uint32_t* view) override;
    HRESULT GetACPFromPoint(uint32_t view, const int32_t point[2], uint32_t flags, int32_t* acp) override;
    HRESULT GetTextExt(uint32_t view, int32_t start, int32_t end, RECT* rect, bool* clipped) override;
    HRESULT GetScreenExt(uint32_t view, RECT* rect) override;
    HRESULT GetWnd(uint32_t view, uint32_t* window) override;

    // *ok is the answer to the service: false refuses the composition.
    HRESULT OnStartComposition(ITfCompositionView* composition, bool* ok) override;
    HRESULT OnUpdateComposition(ITfCompositionView* composition, ITfRangeACP* range) override;
    HRESULT OnEndComposition(ITfCompositionView* composition) override;

    // The game's side: ignored while the text service holds a lock.
    void SetGameText(const char16_t* text, unsigned chars);
    // The caret is passed beside the range because from and to alone do not tell at which end it
    // stands.
    void SetGameSelection(int caret, int from, int to);
    void SetTextRect(int left, int top, int right, int bottom);
    // CtfEndComposition calls this without asking IsComposing first, so it has to bear being
    // called when no composition is running.
    void EndComposition();

    bool IsComposing() const { return m_composing; }
    // Points into the store's own buffer, so the text changes with the composition and the pointer
    // must not outlive the store.
    const char16_t* CompositionText() const { return m_compText; }
    uint32_t CompositionStart() const { return m_compStart; }
    uint32_t CompositionEnd() const { return m_compEnd; }

private:
    CtfTextStore(uint32_t window, int32_t modeBiasAtom);
    ~CtfTextStore();

    // The terminator is counted in m_text, so "abc" has Count 4 and Length 3. Even an empty text
    // must keep its terminator: with Count 0 the result would wrap to the largest unsigned value.
    unsigned Length() const { return m_text.Count() - 1; }
    // TS_LF_READWRITE contains the read bit, so a holder of the write lock passes too.
    bool HasReadLock() const { return (m_lockType & TS_LF_READ) != 0; }
    // Whatever is replaced, the terminator has to stay at the end, as Length relies on it.
    void Replace(unsigned start, unsigned end, const char16_t* text, unsigned chars);
    void RunPendingWork();
    HRESULT RequestAttrs(uint32_t count, const GUID* filter, uint32_t flags);
    void ClearAttrs();

    uint32_t m_refs = 1;
    uint32_t m_window;
    ITextStoreACPSink* m_sink = nullptr;
    // COM objects are the same when their IUnknown pointers are equal; pointers to other
    // interfaces of one object may differ, so this one serves for comparing sinks.
    IUnknown* m_sinkIdentity = nullptr;
    ITextStoreACPServices* m_services = nullptr;
    uint32_t m_sinkMask = 0;
    uint32_t m_lockType = 0;
    bool m_queuedWrite = false;
    bool m_layoutChanged = false;
    TArray<char16_t> m_text; // with its terminator
    uint32_t m_selStart = 0;
    uint32_t m_selEnd = 0;
    uint32_t m_caret = 0;
    bool m_interim = false;
    RECT m_textRect = {};
    bool m_composing = false;
    char16_t m_compText[CTF_MAX_COMPOSITION + 1] = {};
    uint32_t m_compStart = 0;
    uint32_t m_compEnd = 0;
    Attribute m_attrs[CTF_ATTRIBUTES];
};

// The clipboard-format copy of a range of text that GetFormattedText hands out.
class CtfDataObject final : public IDataObject {
public:
    // Copies the text, so the store may change while a client still holds the object.
    static CtfDataObject* Create(const char16_t* text, unsigned chars);

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override;
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) override;
    HRESULT EnumFormatEtc(uint32_t direction, IUnknown** enumerator) override;
    HRESULT DAdvise(const FORMATETC* format, uint32_t flags, IUnknown* sink, uint32_t* connection) override;
    HRESULT DUnadvise(uint32_t connection) override;
    HRESULT EnumDAdvise(IUnknown** enumerator) override;

private:
    CtfDataObject() = default;
    ~CtfDataObject() = default;
    bool IsOurFormat(const FORMATETC* format) const;

    uint32_t m_refs = 1;
    // The -1 asks for the whole content rather than one page or piece of it.
    FORMATETC m_format = {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Owned by the object. The defaulted destructor does not free it; Release does so before
    // destroying the object.
    void* m_block = nullptr; // the text and its terminator
    // Size of m_block in bytes, not characters: 4 characters and the terminator make 10.
    uint32_t m_bytes = 0;
};

// Candidate lists and readings that the text service leaves to the game become input records.
class CtfUiElementSink final : public ITfUIElementSink {
public:
    static CtfUiElementSink* Create(ITfUIElementMgr* elements, ITfInputProcessorProfileMgr* profiles);

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Setting *show to false tells the service not to draw the element itself, which leaves that
    // to the game.
    HRESULT BeginUIElement(uint32_t id, bool* show) override;
    HRESULT UpdateUIElement(uint32_t id) override;
    HRESULT EndUIElement(uint32_t id) override;

    // The current candidate list's behaviour, with a reference; null when none is shown.
    ITfCandidateListUIElementBehavior* CurrentCandidates();

private:
    CtfUiElementSink(ITfUIElementMgr* elements, ITfInputProcessorProfileMgr* profiles);
    ~CtfUiElementSink();
    template <typename T> T* Element(uint32_t id, const GUID& iid);
    bool CandidateListFlag(ITfUIElement* element);
    void UpdateCandidates(ITfCandidateListUIElement* list);
    void UpdateReading(ITfReadingInformationUIElement* reading);

    uint32_t m_refs = 1;
    // These two have no default value, so the constructor must set them.
    ITfUIElementMgr* m_elements;
    ITfInputProcessorProfileMgr* m_profiles;
    uint32_t m_candidateId = 0;
    uint32_t m_begun = 0;
    bool m_candidatesShown = false;
    bool m_candidateListFlag = false;
};

// The single instance is a static in CtfInput.cpp. store and uiSink each stand for one owned
// reference and may be null, so the entry points test them before use. CtfAttachWindow asserts
// that store is null: a second attach needs a CtfShutdown in between.
struct CtfState {
    CtfTextStore* store = nullptr;
    CtfUiElementSink* uiSink = nullptr;
    uint32_t window = 0;
    bool focused = false;
    // CtfSetUiLess compares the old value with the new one before storing it, so that a running
    // composition is ended on a real change and not on a repeated call.
    bool uiLess = false;
    // Set before CtfShutdown releases the store and the sink, so code that runs during those
    // releases can already see it. CtfInitialize clears it.
    bool shuttingDown = false;
    bool vertical = true; // of candidate records; the active profile decides
};

// Gives the address of the static instance, so the result is never null and stays the same
// throughout.
CtfState* Get();

} // namespace ICtf
