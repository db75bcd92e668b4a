// The text services framework's interfaces as the program's text store meets them. Linux has no such framework:
// these are the framework's calls written from what the text store expects, so the store can be built and
// driven (by tests) unchanged. Nothing here crosses a binary boundary, so layouts are ours.
#pragma once
#include <cstdint>

// Negative values are failures, and zero and positive ones are successes. Test with Succeeded,
// since a plain truth test would take S_OK for false.
typedef int32_t HRESULT;

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// No field may be skipped: IID_ITfCandidateListUIElement and IID_ITfReadingInformationUIElement
// differ only in the last digit of data1.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (unsigned i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The literal does not fit a signed 32-bit number, so the cast turns it into the negative value
// that Succeeded relies on.
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
constexpr HRESULT E_UNEXPECTED = (HRESULT)0x8000FFFF;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT CONNECT_E_NOCONNECTION = (HRESULT)0x80040200;
constexpr HRESULT CONNECT_E_ADVISELIMIT = (HRESULT)0x80040201;
// Same number as CONNECT_E_NOCONNECTION, just as TS_E_NOLOCK equals CONNECT_E_ADVISELIMIT. Only
// the call that returned the code tells which is meant, and one switch cannot have a case for
// both.
constexpr HRESULT TS_E_INVALIDPOS = (HRESULT)0x80040200;
constexpr HRESULT TS_E_NOLOCK = (HRESULT)0x80040201;
constexpr HRESULT TS_E_NOLAYOUT = (HRESULT)0x80040206;
constexpr HRESULT TS_E_SYNCHRONOUS = (HRESULT)0x80040208;
// Positive, so Succeeded holds: the lock was not refused but will be granted later.
constexpr HRESULT TS_S_ASYNC = (HRESULT)0x00040300;
constexpr HRESULT DV_E_TYMED = (HRESULT)0x80040069;
constexpr HRESULT DV_E_CLIPFORMAT = (HRESULT)0x8004006A;
constexpr HRESULT DV_E_DVASPECT = (HRESULT)0x8004006B;
constexpr HRESULT STG_E_MEDIUMFULL = (HRESULT)0x80030070;
constexpr HRESULT DATA_S_SAMEFORMATETC = (HRESULT)0x00040130;

// S_FALSE (1) and TS_S_ASYNC pass; E_FAIL, with its top bit set, does not.
inline bool Succeeded(HRESULT result) {
    return result >= 0;
}

// Several unrelated families share this enum, and the compiler cannot tell them apart: TS_LF_SYNC,
// TS_AE_START and TYMED_HGLOBAL are all 1.
enum : uint32_t {
    TS_LF_SYNC = 1,
    TS_LF_READ = 2,
    // Contains the read bit (6 = 4 + 2), so flags & 6 is nonzero for a read lock too. A test for
    // writing must compare the masked value with 6.
    TS_LF_READWRITE = 6,
    TS_SS_REGIONS = 0x2,
    TS_AE_NONE = 0,
    TS_AE_START = 1,
    TS_AE_END = 2,
    TS_RT_PLAIN = 0,
    TS_LC_CHANGE = 2,
    TS_ATTR_FIND_WANT_VALUE = 0x4,
    // Insert without reporting the range; TF_IAS_QUERYONLY is the reverse and reports the range
    // without inserting.
    TF_IAS_NOQUERY = 0x1,
    TF_IAS_QUERYONLY = 0x2,
    // Not a real index: check for it before comparing an index with the number of selections.
    TS_DEFAULT_SELECTION = 0xFFFFFFFF,
    CF_UNICODETEXT = 13,
    DVASPECT_CONTENT = 1,
    TYMED_HGLOBAL = 1,
};

enum : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BOOL = 11,
};

// vt tells which field counts, and with VT_EMPTY neither does. The fields are separate rather than
// a union, so setting one leaves the other with its old content.
struct VARIANT {
    uint16_t vt;
    int32_t lVal; // VT_I4
    bool boolVal; // VT_BOOL
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct TS_SELECTIONSTYLE {
    uint32_t ase; // active end
    bool fInterimChar;
};

// Positions count UTF-16 units. The style says which end moves: 2 to 5 with TS_AE_START has its
// active end at 2.
struct TS_SELECTION_ACP {
    int32_t acpStart;
    int32_t acpEnd;
    TS_SELECTIONSTYLE style;
};

struct TS_STATUS {
    uint32_t dwDynamicFlags;
    uint32_t dwStaticFlags;
};

// The old and the new text share a start. Replacing 3 characters at 4 with 5 gives 4, 7, 9; an
// insertion has acpOldEnd equal to acpStart, and a deletion has acpNewEnd equal to it.
struct TS_TEXTCHANGE {
    int32_t acpStart;
    int32_t acpOldEnd;
    int32_t acpNewEnd;
};

// Describes a stretch of text of one kind: ten ordinary characters are uCount 10 with TS_RT_PLAIN.
struct TS_RUNINFO {
    uint32_t uCount;
    uint32_t type;
};

struct TS_ATTRVAL {
    GUID idAttr;
    uint32_t dwOverlapId;
    VARIANT varValue;
};

// A clipboard format request; the target device is never used.
struct FORMATETC {
    uint32_t cfFormat;
    void* ptd;
    uint32_t dwAspect;
    // -1 asks for the whole of the data, the usual value with DVASPECT_CONTENT.
    int32_t lindex;
    uint32_t tymed;
};

// A medium of kind TYMED_HGLOBAL: a block from MemAlloc that the receiver frees.
struct STGMEDIUM {
    uint32_t tymed;
    void* hGlobal;
    // hGlobal is a plain pointer here, so the size has to travel with it.
    uint32_t bytes;
};

// The base of the counted interfaces. A successful QueryInterface adds a reference for the caller,
// and each reference is given back with one Release.
class IUnknown {
public:
    // A class with several of these interfaces as bases holds each at its own address, so the
    // pointer must be converted to the requested interface before it is stored as void*. For
    // IID_IUnknown, pick the same base each time, because callers compare that pointer to tell
    // objects apart.
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Protected and not virtual, here and in the interfaces below: delete through an interface
    // pointer does not compile, so holders must use Release.
    ~IUnknown() = default;
};

// Adds no calls of its own; it gives the interface id a distinct type to be asked for.
class ITextStoreACPServices : public IUnknown {
protected:
    ~ITextStoreACPServices() = default;
};

// The framework's side, called by the text store. It reports changes the program makes itself;
// those the framework makes through the store's own calls are not echoed back.
class ITextStoreACPSink : public IUnknown {
public:
    virtual HRESULT OnTextChange(uint32_t flags, const TS_TEXTCHANGE* change) = 0;
    virtual HRESULT OnSelectionChange() = 0;
    virtual HRESULT OnLayoutChange(uint32_t code, uint32_t view) = 0;
    virtual HRESULT OnStatusChange(uint32_t flags) = 0;
    virtual HRESULT OnAttrsChange(int32_t start, int32_t end, uint32_t count, const GUID* attrs) = 0;
    // The lock lasts only while this call runs, so the framework does its reading and writing
    // inside it.
    virtual HRESULT OnLockGranted(uint32_t lockFlags) = 0;
    // Must be paired with OnEndEditTransaction.
    virtual HRESULT OnStartEditTransaction() = 0;
    virtual HRESULT OnEndEditTransaction() = 0;

protected:
    ~ITextStoreACPSink() = default;
};

class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    // The caller supplies the medium here, while GetData provides one. A block too small for the
    // data is answered with STG_E_MEDIUMFULL.
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    // With release true a successful call passes ownership of the medium to the object; otherwise
    // the caller still frees it.
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) = 0;
    virtual HRESULT EnumFormatEtc(uint32_t direction, IUnknown** enumerator) = 0;
    virtual HRESULT DAdvise(const FORMATETC* format, uint32_t flags, IUnknown* sink, uint32_t* connection) = 0;
    virtual HRESULT DUnadvise(uint32_t connection) = 0;
    virtual HRESULT EnumDAdvise(IUnknown** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

class ITfRangeACP : public IUnknown {
public:
    // Gives a length, not an end as the text store's calls use: start 4 and length 3 cover 4 to 7.
    virtual HRESULT GetExtent(int32_t* start, int32_t* length) = 0;

protected:
    ~ITfRangeACP() = default;
};

class ITfCompositionView : public IUnknown {
public:
    virtual HRESULT GetRange(ITfRangeACP** range) = 0;

protected:
    ~ITfCompositionView() = default;
};

// The program's side, called by the framework. A sink is advised first, then RequestLock leads to
// OnLockGranted, and the calls that read or change text and selection belong inside that grant;
// outside it they answer TS_E_NOLOCK.
class ITextStoreACP : public IUnknown {
public:
    // mask selects the notifications wanted. A store that serves one sink answers a second,
    // different one with CONNECT_E_ADVISELIMIT.
    virtual HRESULT AdviseSink(const GUID& iid, IUnknown* sink, uint32_t mask) = 0;
    virtual HRESULT UnadviseSink(IUnknown* sink) = 0;
    // Two results: the return value tells whether the request was valid, and *session holds what
    // OnLockGranted returned, TS_S_ASYNC for a lock granted later, or TS_E_SYNCHRONOUS when
    // TS_LF_SYNC cannot be met now.
    virtual HRESULT RequestLock(uint32_t lockFlags, HRESULT* session) = 0;
    virtual HRESULT GetStatus(TS_STATUS* status) = 0;
    virtual HRESULT QueryInsert(int32_t start, int32_t end, uint32_t chars, int32_t* outStart, int32_t* outEnd) = 0;
    virtual HRESULT GetSelection(uint32_t index, uint32_t count, TS_SELECTION_ACP* selections, uint32_t* fetched) = 0;
    virtual HRESULT SetSelection(uint32_t count, const TS_SELECTION_ACP* selections) = 0;
    // An end of -1 means the end of the text. textChars and runCount are capacities, so the answer
    // may stop early, and *next is where the following call goes on.
    virtual HRESULT GetText(int32_t start, int32_t end, char16_t* text, uint32_t textChars, uint32_t* textRet,
                            TS_RUNINFO* runs, uint32_t runCount, uint32_t* runRet, int32_t* next) = 0;
    // Reports the edit through change: putting 4 characters in place of 2 to 5 gives 2, 5, 6.
    virtual HRESULT SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t chars,
                            TS_TEXTCHANGE* change) = 0;
    virtual HRESULT GetFormattedText(int32_t start, int32_t end, IDataObject** object) = 0;
    virtual HRESULT GetEmbedded(int32_t pos, const GUID& service, const GUID& iid, IUnknown** object) = 0;
    virtual HRESULT QueryInsertEmbedded(const GUID* service, const FORMATETC* format, bool* insertable) = 0;
    virtual HRESULT InsertEmbedded(uint32_t flags, int32_t start, int32_t end, IDataObject* object,
                                   TS_TEXTCHANGE* change) = 0;
    virtual HRESULT InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t chars, int32_t* start,
                                          int32_t* end, TS_TEXTCHANGE* change) = 0;
    virtual HRESULT InsertEmbeddedAtSelection(uint32_t flags, IDataObject* object, int32_t* start, int32_t* end,
                                              TS_TEXTCHANGE* change) = 0;
    // Attributes take two steps: the request calls only note what is wanted, and
    // RetrieveRequestedAttrs then hands out the values.
    virtual HRESULT RequestSupportedAttrs(uint32_t flags, uint32_t count, const GUID* filter) = 0;
    virtual HRESULT RequestAttrsAtPosition(int32_t pos, uint32_t count, const GUID* filter, uint32_t flags) = 0;
    virtual HRESULT RequestAttrsTransitioningAtPosition(int32_t pos, uint32_t count, const GUID* filter,
                                                        uint32_t flags) = 0;
    virtual HRESULT FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count, const GUID* filter,
                                           uint32_t flags, int32_t* next, bool* found, int32_t* offset) = 0;
    virtual HRESULT RetrieveRequestedAttrs(uint32_t count, TS_ATTRVAL* values, uint32_t* fetched) = 0;
    virtual HRESULT GetEndACP(int32_t* acp) = 0;
    virtual HRESULT GetActiveView(uint32_t* view) = 0;
    virtual HRESULT GetACPFromPoint(uint32_t view, const int32_t point[2], uint32_t flags, int32_t* acp) = 0;
    // Answers TS_E_NOLAYOUT while the text has not been laid out; OnLayoutChange later tells the
    // framework to ask again.
    virtual HRESULT GetTextExt(uint32_t view, int32_t start, int32_t end, RECT* rect, bool* clipped) = 0;
    virtual HRESULT GetScreenExt(uint32_t view, RECT* rect) = 0;
    virtual HRESULT GetWnd(uint32_t view, uint32_t* window) = 0;

protected:
    ~ITextStoreACP() = default;
};

class ITfContextOwnerCompositionSink : public IUnknown {
public:
    // Setting *ok to false refuses the composition.
    virtual HRESULT OnStartComposition(ITfCompositionView* composition, bool* ok) = 0;
    virtual HRESULT OnUpdateComposition(ITfCompositionView* composition, ITfRangeACP* range) = 0;
    virtual HRESULT OnEndComposition(ITfCompositionView* composition) = 0;

protected:
    ~ITfContextOwnerCompositionSink() = default;
};

enum : uint32_t {
    TF_CLUIE_STRING = 0x8,
};

// Strings handed out by the framework are zero-terminated copies from MemAlloc that the receiver frees.
class ITfUIElement : public IUnknown {
public:
    virtual HRESULT GetGUID(GUID* guid) = 0;

protected:
    ~ITfUIElement() = default;
};

class ITfCandidateListUIElement : public ITfUIElement {
public:
    // Tells what changed since the last update, so a reader can fetch the strings only when
    // TF_CLUIE_STRING is set.
    virtual HRESULT GetUpdatedFlags(uint32_t* flags) = 0;
    virtual HRESULT GetCount(uint32_t* count) = 0;
    virtual HRESULT GetSelection(uint32_t* index) = 0;
    virtual HRESULT GetString(uint32_t index, char16_t** text) = 0;
    // With no array (or one too small), count receives the number of pages.
    virtual HRESULT GetPageIndex(uint32_t* pages, uint32_t size, uint32_t* count) = 0;
    virtual HRESULT SetPageIndex(const uint32_t* pages, uint32_t count) = 0;
    virtual HRESULT GetCurrentPage(uint32_t* page) = 0;

protected:
    ~ITfCandidateListUIElement() = default;
};

// Lets the program drive the list as well as read it: Finalize commits the current selection, and
// Abort closes the list without one.
class ITfCandidateListUIElementBehavior : public ITfCandidateListUIElement {
public:
    virtual HRESULT SetSelection(uint32_t index) = 0;
    virtual HRESULT Finalize() = 0;
    virtual HRESULT Abort() = 0;

protected:
    ~ITfCandidateListUIElementBehavior() = default;
};

class ITfReadingInformationUIElement : public ITfUIElement {
public:
    virtual HRESULT GetString(char16_t** text) = 0;
    virtual HRESULT GetErrorIndex(uint32_t* index) = 0;
    virtual HRESULT IsVerticalOrderPreferred(bool* vertical) = 0;

protected:
    ~ITfReadingInformationUIElement() = default;
};

class ITfUIElementMgr : public IUnknown {
public:
    // Turns the id given to an ITfUIElementSink into its element; QueryInterface then tells a
    // candidate list from reading information.
    virtual HRESULT GetUIElement(uint32_t id, ITfUIElement** element) = 0;

protected:
    ~ITfUIElementMgr() = default;
};

class ITfUIElementSink : public IUnknown {
public:
    // Setting *show to false keeps the input method from drawing the element, so the program can
    // draw it itself.
    virtual HRESULT BeginUIElement(uint32_t id, bool* show) = 0;
    virtual HRESULT UpdateUIElement(uint32_t id) = 0;
    virtual HRESULT EndUIElement(uint32_t id) = 0;

protected:
    ~ITfUIElementSink() = default;
};

struct TF_INPUTPROCESSORPROFILE {
    uint32_t dwProfileType;
    uint16_t langid;
    GUID guidProfile;
};

class ITfInputProcessorProfileMgr : public IUnknown {
public:
    virtual HRESULT GetActiveProfile(const GUID& category, TF_INPUTPROCESSORPROFILE* profile) = 0;

protected:
    ~ITfInputProcessorProfileMgr() = default;
};

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_ITextStoreACP = {0x28888FE3, 0xC2A0, 0x483A, {0xA3, 0xEA, 0x8C, 0xB1, 0xCE, 0x51, 0xFF, 0x3D}};
constexpr GUID IID_ITextStoreACPSink = {0x22D44C94, 0xA419, 0x4542, {0xA2, 0x72, 0xAE, 0x26, 0x09, 0x3E, 0xCE, 0xCF}};
constexpr GUID IID_ITextStoreACPServices = {
    0xAA80E901, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
constexpr GUID IID_ITfContextOwnerCompositionSink = {
    0x5F20AA40, 0xB57A, 0x4F34, {0x96, 0xAB, 0x35, 0x76, 0xF3, 0x77, 0xCC, 0x79}};
constexpr GUID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_ITfUIElementSink = {0xA9F9F6C7, 0x1E2E, 0x41E9, {0x8E, 0x43, 0x55, 0x6B, 0xC2, 0x7C, 0x9D, 0x5C}};
constexpr GUID IID_ITfCandidateListUIElement = {
    0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
constexpr GUID IID_ITfCandidateListUIElementBehavior = {
    0x85FAD185, 0x58CE, 0x497A, {0x94, 0x60, 0x35, 0x53, 0x66, 0xB6, 0x4B, 0x9A}};
constexpr GUID IID_ITfReadingInformationUIElement = {
    0xEA1EA139, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// The category passed to GetActiveProfile to ask for the keyboard input method.
constexpr GUID GUID_TFCAT_TIP_KEYBOARD = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
