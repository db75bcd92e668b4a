/*
 * Drives a CtfTextStore from both sides, the game's calls and a text service's calls, and checks
 * results, ranges and reference counts. The fixture connects a TestSink and sets the text to
 * "abc", which the positions in the tests count on. Work under a lock goes through Locked: it
 * leaves an action in the sink, RequestLock leads to OnLockGranted, and the action runs there
 * before RequestLock returns. Calls that need a lock therefore sit in lambdas, and the same calls
 * made outside expect TS_E_NOLOCK. TearDown must disconnect the sink before it releases the store,
 * or the counts would not come out even.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Base/Os/Linux/Ime/CtfLocal.h"
#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Rtl/Mem.h"

using namespace ICtf;

namespace {

// The text service's side: a sink that records its grants and can act inside them.
class TestSink final : public ITextStoreACPSink, public ITextStoreACPServices {
public:
    // IUnknown is answered through the sink base, the same pointer the tests pass to AdviseSink,
    // so comparing identities works. For an unknown id the output pointer is left unwritten and no
    // reference is added.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ITextStoreACPSink)
            *object = static_cast<ITextStoreACPSink*>(this);
        else if (iid == IID_ITextStoreACPServices)
            *object = static_cast<ITextStoreACPServices*>(this);
        else
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    // Counts without ever deleting: the sink is a fixture member or a local, and the count is
    // there for the tests to compare.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT OnTextChange(uint32_t, const TS_TEXTCHANGE*) override { return S_OK; }
    HRESULT OnSelectionChange() override { return S_OK; }
    HRESULT OnLayoutChange(uint32_t code, uint32_t view) override {
        // Packs both arguments into one number, so code 1 for view 2 is kept as 33. An expected
        // entry equal to the bare code also proves that the view was 0.
        layoutChanges.push_back(code + 16 * view);
        return S_OK;
    }
    HRESULT OnStatusChange(uint32_t) override { return S_OK; }
    HRESULT OnAttrsChange(int32_t, int32_t, uint32_t, const GUID*) override { return S_OK; }
    HRESULT OnLockGranted(uint32_t lockFlags) override {
        // Recorded before the action runs, so an action already sees its own grant in the list.
        grants.push_back(lockFlags);
        if (onGrant) {
            // The action is copied and cleared first, so it runs for one grant. A second grant
            // made within the same RequestLock finds nothing to run and is just recorded.
            auto action = onGrant;
            onGrant = nullptr;
            action();
        }
        return grantResult;
    }
    HRESULT OnStartEditTransaction() override { return S_OK; }
    HRESULT OnEndEditTransaction() override { return S_OK; }

    // Starts at 1 for the owner of the object, so 1 means that the store holds no reference.
    uint32_t refs = 1;
    std::vector<uint32_t> grants;
    std::vector<uint32_t> layoutChanges;
    std::function<void()> onGrant;
    HRESULT grantResult = S_OK;
};

class CtfTextStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = CtfTextStore::Create(0, 0);
        ASSERT_EQ(store->AdviseSink(IID_ITextStoreACPSink, static_cast<ITextStoreACPSink*>(&sink), 0), S_OK);
        store->SetGameText(u"abc", 3);
    }
    void TearDown() override {
        // The result is not checked, because a test may already have disconnected the sink.
        store->UnadviseSink(static_cast<ITextStoreACPSink*>(&sink));
        EXPECT_EQ(store->Release(), 0u);
        EXPECT_EQ(sink.refs, 1u);
    }

    // Runs the action under a lock of the given kind, as a text service does.
    HRESULT Locked(uint32_t flags, const std::function<void()>& action) {
        // The action may capture locals by reference, since it runs inside the RequestLock call
        // below. What comes back is the session result, which for a granted lock is the sink's
        // grantResult.
        sink.onGrant = action;
        HRESULT session = S_OK;
        EXPECT_EQ(store->RequestLock(flags, &session), S_OK);
        return session;
    }

    CtfTextStore* store = nullptr;
    TestSink sink;
};

TEST_F(CtfTextStoreTest, OneSinkAtATime) {
    TestSink other;
    IUnknown* sinkUnknown = static_cast<ITextStoreACPSink*>(&sink);
    IUnknown* otherUnknown = static_cast<ITextStoreACPSink*>(&other);
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, otherUnknown, 0), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, sinkUnknown, 7), S_OK); // the same sink: only the mask
    EXPECT_EQ(store->UnadviseSink(otherUnknown), CONNECT_E_NOCONNECTION);
    // Neither the refused connection nor the refused disconnection may leave a reference behind.
    EXPECT_EQ(other.refs, 1u);
    EXPECT_EQ(store->UnadviseSink(sinkUnknown), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    // No sink is connected at this point, so the refusal can come from the interface id alone and
    // not from the limit of one.
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACP, otherUnknown, 0), E_INVALIDARG);
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, otherUnknown, 0), S_OK);
    EXPECT_EQ(store->UnadviseSink(otherUnknown), S_OK);
    // Puts back the connection made in SetUp.
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, sinkUnknown, 0), S_OK);
}

TEST_F(CtfTextStoreTest, WriteRequestDuringReadLockIsGrantedRightAfter) {
    HRESULT inner = S_OK, sync = S_OK, read = S_OK;
    // A value the store would not produce by itself, so finding it in outer proves that the sink's
    // own result is passed through.
    sink.grantResult = 0x1234;
    HRESULT outer = Locked(TS_LF_READ, [&] {
        HRESULT session;
        // The call itself succeeds while the session result carries the refusal: a synchronous
        // write lock cannot be given inside a read lock.
        EXPECT_EQ(store->RequestLock(TS_LF_READWRITE | TS_LF_SYNC, &session), S_OK);
        sync = session;
        EXPECT_EQ(store->RequestLock(TS_LF_READ, &session), E_FAIL);
        read = session;
        // Without TS_LF_SYNC the same request is kept for later, and TS_S_ASYNC tells the service
        // so.
        EXPECT_EQ(store->RequestLock(TS_LF_READWRITE, &session), S_OK);
        inner = session;
        EXPECT_EQ(sink.grants.size(), 1u); // not before the read lock ends
    });
    EXPECT_EQ(outer, 0x1234);
    EXPECT_EQ(sync, TS_E_SYNCHRONOUS);
    EXPECT_EQ(read, E_FAIL);
    EXPECT_EQ(inner, TS_S_ASYNC);
    // The second entry is the kept write request, granted before the outer RequestLock returned.
    EXPECT_EQ(sink.grants, (std::vector<uint32_t>{TS_LF_READ, TS_LF_READWRITE}));

    HRESULT session;
    EXPECT_EQ(store->RequestLock(TS_LF_READ, nullptr), E_INVALIDARG);
    store->UnadviseSink(static_cast<ITextStoreACPSink*>(&sink));
    EXPECT_EQ(store->RequestLock(TS_LF_READ, &session), E_UNEXPECTED);
}

// One read of "abc": room is the buffer size passed in. The expected chars is compared for failing
// reads too, next for successful ones alone.
struct GetTextCase {
    int32_t start;
    int32_t end;
    uint32_t room;
    HRESULT result;
    uint32_t chars;
    int32_t next;
};

TEST_F(CtfTextStoreTest, GetText) {
    // An end of -1 reads to the end of the text, and so does an end before the start, as in {1,
    // 0}. Position 3 is valid and yields nothing, while 4 is past the end. With room for 2, the
    // read stops early and next is 2, where a further read would go on.
    const GetTextCase cases[] = {
        {0, -1, 16, S_OK, 3, 3},
        {3, -1, 16, S_OK, 0, 3},
        {1, 0, 16, S_OK, 2, 3},
        {0, 2, 16, S_OK, 2, 2},
        {0, -1, 2, S_OK, 2, 2},
        {4, -1, 16, TS_E_INVALIDPOS, 0, 0},
        {-1, -1, 16, TS_E_INVALIDPOS, 0, 0},
    };
    for (const GetTextCase& c : cases) {
        SCOPED_TRACE(c.start * 100 + c.end);
        Locked(TS_LF_READ, [&] {
            char16_t text[16] = {};
            TS_RUNINFO run = {};
            // Starts at 99 so that a failing read passes only if the store itself writes 0 to
            // chars.
            uint32_t chars = 99, runs = 99;
            int32_t next = 0;
            EXPECT_EQ(store->GetText(c.start, c.end, text, c.room, &chars, &run, 1, &runs, &next), c.result);
            EXPECT_EQ(chars, c.chars);
            if (c.result != S_OK) return;
            EXPECT_EQ(next, c.next);
            EXPECT_EQ(std::u16string(text, chars), std::u16string(u"abc").substr(c.start, chars));
            EXPECT_EQ(runs, chars ? 1u : 0u);
            EXPECT_EQ(run.uCount, chars);
        });
    }
    char16_t text[4];
    uint32_t chars, runs;
    int32_t next;
    EXPECT_EQ(store->GetText(0, -1, text, 4, &chars, nullptr, 0, &runs, &next), TS_E_NOLOCK);
}

TEST_F(CtfTextStoreTest, InsertTextAtSelection) {
    // Leaves 1 to 2 selected, the "b", as the query below shows.
    store->SetGameSelection(2, 1, 2);
    int32_t start = 0, end = 0;
    TS_TEXTCHANGE change = {};
    EXPECT_EQ(store->InsertTextAtSelection(0, u"XY", 2, &start, &end, &change), TS_E_NOLOCK);
    Locked(TS_LF_READWRITE, [&] {
        EXPECT_EQ(store->InsertTextAtSelection(TF_IAS_NOQUERY, nullptr, 0, nullptr, nullptr, &change), E_INVALIDARG);
        EXPECT_EQ(store->InsertTextAtSelection(TF_IAS_NOQUERY | TF_IAS_QUERYONLY, u"X", 1, &start, &end, &change),
                  E_INVALIDARG);
        // A query changes nothing and needs neither text nor a change record: it reports the range
        // an insertion would replace.
        EXPECT_EQ(store->InsertTextAtSelection(TF_IAS_QUERYONLY, nullptr, 0, &start, &end, nullptr), S_OK);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 2);
        // "XY" replaces the "b" and gives "aXYc": the new text spans 1 to 3, the old end was 2,
        // and the length is now 4.
        EXPECT_EQ(store->InsertTextAtSelection(0, u"XY", 2, &start, &end, &change), S_OK);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 3);
        EXPECT_EQ(change.acpStart, 1);
        EXPECT_EQ(change.acpOldEnd, 2);
        EXPECT_EQ(change.acpNewEnd, 3);
        EXPECT_TRUE(sink.layoutChanges.empty()); // told once the lock ends
        int32_t acp = 0;
        EXPECT_EQ(store->GetEndACP(&acp), S_OK);
        EXPECT_EQ(acp, 4);
    });
    EXPECT_EQ(sink.layoutChanges, (std::vector<uint32_t>{TS_LC_CHANGE}));
    Locked(TS_LF_READWRITE, [&] {
        // The end 99 becomes 4, so "Yc" is replaced by "Z" and "aXYc" turns into "aXZ".
        EXPECT_EQ(store->SetText(0, 2, 99, u"Z", 1, &change), S_OK); // the range is cut to the text
        char16_t text[8] = {};
        uint32_t chars, runs;
        int32_t next;
        store->GetText(0, -1, text, 8, &chars, nullptr, 0, &runs, &next);
        EXPECT_EQ(std::u16string(text, chars), u"aXZ");
        // A selection that ends before it starts is empty: inserting there replaces nothing.
        TS_SELECTION_ACP reversed = {3, 1, {TS_AE_START, false}};
        EXPECT_EQ(store->SetSelection(1, &reversed), S_OK);
        // Inserts at the start, 3. Had the ends been swapped to 1 and 3, "XZ" would be replaced
        // and the text would be "aQ".
        EXPECT_EQ(store->InsertTextAtSelection(0, u"Q", 1, &start, &end, &change), S_OK);
        store->GetText(0, -1, text, 8, &chars, nullptr, 0, &runs, &next);
        EXPECT_EQ(std::u16string(text, chars), u"aXZQ");
    });
}

TEST_F(CtfTextStoreTest, SetSelectionReportsTheSelectionUnlessComposing) {
    CtfFocusText();
    // The end 9 lies past the text and is expected back as 3.
    TS_SELECTION_ACP selection = {1, 9, {TS_AE_START, false}};
    EXPECT_EQ(store->SetSelection(1, &selection), TS_E_NOLOCK);
    Locked(TS_LF_READ, [&] {
        EXPECT_EQ(store->SetSelection(2, &selection), E_INVALIDARG);
        EXPECT_EQ(store->SetSelection(1, &selection), S_OK);
        TS_SELECTION_ACP got = {};
        uint32_t fetched = 0;
        EXPECT_EQ(store->GetSelection(TS_DEFAULT_SELECTION, 1, &got, &fetched), S_OK);
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(got.acpStart, 1);
        EXPECT_EQ(got.acpEnd, 3);
        EXPECT_EQ(got.style.ase, TS_AE_START);
        bool ok = false;
        store->OnStartComposition(nullptr, &ok);
        EXPECT_TRUE(ok);
        // A different start, so a report of this second selection would be a new event. The
        // composition keeps it out of the queue.
        selection.acpStart = 0;
        EXPECT_EQ(store->SetSelection(1, &selection), S_OK);
        store->EndComposition();
    });
    CtfFocusEmpty();
    OsInputEvent event = {};
    ASSERT_TRUE(OsInputQueueGet(&event));
    EXPECT_EQ(event.type, IME_INPUT_SELECTION);
    EXPECT_EQ(event.x, 1);
    EXPECT_EQ(event.code, 1u);
    // The event carries the end after cutting, 3, and not the 9 that was asked for.
    EXPECT_EQ(event.flags, 3u);
    EXPECT_FALSE(OsInputQueueGet(&event));
}

TEST_F(CtfTextStoreTest, RequestedAttributesAreHandedOutOnce) {
    const GUID modeBias = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
    const GUID vertical = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
    // Listed in the opposite order to the one expected back, so a store that merely echoed the
    // filter would fail.
    const GUID filter[] = {vertical, modeBias};
    EXPECT_EQ(store->RequestAttrsAtPosition(4, 2, filter, 0), TS_E_INVALIDPOS);
    EXPECT_EQ(store->RequestSupportedAttrs(TS_ATTR_FIND_WANT_VALUE, 2, filter), S_OK);
    TS_ATTRVAL values[3] = {};
    uint32_t fetched = 0;
    EXPECT_EQ(store->RetrieveRequestedAttrs(3, values, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(values[0].idAttr == modeBias); // in the store's order
    EXPECT_EQ(values[0].varValue.vt, VT_I4);
    EXPECT_TRUE(values[1].idAttr == vertical);
    EXPECT_EQ(values[1].varValue.vt, VT_BOOL);
    EXPECT_FALSE(values[1].varValue.boolVal);
    // Retrieving uses up the request: the same call still succeeds but hands out nothing.
    EXPECT_EQ(store->RetrieveRequestedAttrs(3, values, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(CtfTextStoreTest, FormattedTextIsAClipboardCopy) {
    IDataObject* object = nullptr;
    // The object is used after the lock has ended, so it must not depend on the lock.
    Locked(TS_LF_READ, [&] { EXPECT_EQ(store->GetFormattedText(1, -1, &object), S_OK); });
    ASSERT_NE(object, nullptr);
    FORMATETC format = {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(object->QueryGetData(&format), S_OK);
    STGMEDIUM medium = {};
    ASSERT_EQ(object->GetData(&format, &medium), S_OK);
    // Two UTF-16 units and the terminating zero, 3 * 2 bytes. The string built below relies on
    // that zero.
    EXPECT_EQ(medium.bytes, 6u);
    EXPECT_EQ(std::u16string((const char16_t*)medium.hGlobal), u"bc");
    // The caller owns the memory that GetData returned.
    MemFree(medium.hGlobal);
    // Holds 4 bytes where 6 are needed.
    char16_t small[2];
    STGMEDIUM tooSmall = {TYMED_HGLOBAL, small, sizeof small};
    EXPECT_EQ(object->GetDataHere(&format, &tooSmall), STG_E_MEDIUMFULL);
    FORMATETC other = format;
    other.cfFormat = 1;
    // The format is refused before the size matters, as the medium is still too small. GetData
    // answers the same format with a different code.
    EXPECT_EQ(object->GetDataHere(&other, &tooSmall), DV_E_CLIPFORMAT);
    EXPECT_EQ(object->GetData(&other, &medium), E_INVALIDARG);
    other = format;
    other.dwAspect = 4;
    EXPECT_EQ(object->QueryGetData(&other), DV_E_DVASPECT);
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(CtfTextStoreTest, GameTextWaitsForTheServiceAndCutsTheSelection) {
    store->SetGameSelection(3, 3, 1);
    Locked(TS_LF_READ, [&] { store->SetGameText(u"zzzzzz", 6); }); // ignored under the service's lock
    // The selection at 3 now lies past the one-character text, so both its ends move to 1.
    store->SetGameText(u"q", 1);
    Locked(TS_LF_READ, [&] {
        TS_SELECTION_ACP got = {};
        uint32_t fetched = 0;
        store->GetSelection(0, 1, &got, &fetched);
        EXPECT_EQ(got.acpStart, 1);
        EXPECT_EQ(got.acpEnd, 1);
        int32_t acp = 0;
        store->GetEndACP(&acp);
        EXPECT_EQ(acp, 1);
    });
}

// A composition range of the text service.
class TestRange final : public ITfRangeACP, public ITfCompositionView {
public:
    // Takes a length and not an end: (1, 5) covers 1 to 6.
    TestRange(int32_t start, int32_t length) : m_start(start), m_length(length) {}
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    // Fixed numbers, as the ranges are locals of the test and nothing is counted. GetRange can
    // thus hand out the object itself without adding a reference.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT GetExtent(int32_t* start, int32_t* length) override {
        *start = m_start;
        *length = m_length;
        return S_OK;
    }
    HRESULT GetRange(ITfRangeACP** range) override {
        *range = this;
        return S_OK;
    }

private:
    int32_t m_start;
    int32_t m_length;
};

TEST_F(CtfTextStoreTest, CompositionFollowsItsRange) {
    bool ok = false;
    store->OnStartComposition(nullptr, &ok);
    TestRange range(1, 5); // reaches past the text: cut to it
    // The same object serves as the view and as the range. Its 1 to 6 is cut to 1 to 3, which
    // leaves "bc".
    EXPECT_EQ(store->OnUpdateComposition(&range, &range), S_OK);
    EXPECT_TRUE(store->IsComposing());
    EXPECT_EQ(std::u16string(store->CompositionText()), u"bc");
    EXPECT_EQ(store->CompositionStart(), 1u);
    EXPECT_EQ(store->CompositionEnd(), 3u);
    TestRange ended(1, 2);
    // Ending clears the composition text and collapses both positions to the end of the range, 1 +
    // 2 = 3.
    EXPECT_EQ(store->OnEndComposition(&ended), S_OK);
    EXPECT_FALSE(store->IsComposing());
    EXPECT_EQ(std::u16string(store->CompositionText()), u"");
    EXPECT_EQ(store->CompositionStart(), 3u);
    EXPECT_EQ(store->CompositionEnd(), 3u);
}

} // namespace
