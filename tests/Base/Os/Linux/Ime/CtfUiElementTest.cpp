/*
 * Drives the UI element sink the way a text service would and checks the records it leaves in the
 * input queue. The tests hand it an element id through Begin, Update and End. The sink resolves
 * the id through TestElements, which lends out a candidate list or a reading built from plain
 * fields. A test sets those fields first, makes the calls, then empties the queue with Drain and
 * compares event types and payload words. The sink is reached through the global state that SetUp
 * fills, and TearDown checks that the references taken on the elements have been given back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/Linux/Ime/CtfLocal.h"
#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/Linux/Ime/ImeTestQueue.h"
#include "Base/Rtl/Mem.h"

using namespace ICtf;

namespace {

// Allocates room for the text and its terminator, so "ab" takes 6 bytes. Nothing here frees the
// copy: ownership passes to the caller of GetString.
char16_t* Copy(const std::u16string& text) {
    char16_t* copy = (char16_t*)MemAlloc((unsigned)(text.size() + 1) * 2, 0, __FILE__, __LINE__);
    MemCopy(copy, text.c_str(), (text.size() + 1) * 2);
    return copy;
}

// Reference counts only: these live on the test's stack.
class TestCandidates final : public ITfCandidateListUIElementBehavior {
public:
    // An unknown interface leaves *object untouched. A successful query counts as a reference, so
    // a caller that forgets its Release shows up in TearDown.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!(iid == IID_IUnknown) && !(iid == IID_ITfCandidateListUIElement) &&
            !(iid == IID_ITfCandidateListUIElementBehavior))
            return E_NOINTERFACE;
        *object = static_cast<ITfCandidateListUIElementBehavior*>(this);
        ++refs;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT GetGUID(GUID* out) override {
        *out = guid;
        return S_OK;
    }
    HRESULT GetUpdatedFlags(uint32_t* out) override {
        *out = flags;
        return S_OK;
    }
    // Reports the real number of strings unless claimed is set. GetString still checks against the
    // real list, so a claimed count above it makes the later indexes fail with E_INVALIDARG.
    HRESULT GetCount(uint32_t* out) override {
        *out = claimed ? claimed : (uint32_t)strings.size();
        return S_OK;
    }
    HRESULT GetSelection(uint32_t* out) override {
        *out = selection;
        return S_OK;
    }
    HRESULT GetString(uint32_t index, char16_t** out) override {
        if (index >= strings.size()) return E_INVALIDARG;
        *out = Copy(strings[index]);
        return S_OK;
    }
    // The number of pages is written even when the buffer is null or too small, so a caller can
    // ask for the size first. The starts are copied only if all of them fit, and the result is
    // S_OK either way.
    HRESULT GetPageIndex(uint32_t* out, uint32_t size, uint32_t* count) override {
        *count = (uint32_t)pages.size();
        if (out && size >= pages.size())
            for (size_t i = 0; i < pages.size(); ++i)
                out[i] = pages[i];
        return S_OK;
    }
    // Replaces the page starts and counts the call, because comparing pages alone could not tell a
    // rewrite with equal values from no rewrite.
    HRESULT SetPageIndex(const uint32_t* in, uint32_t count) override {
        pages.assign(in, in + count);
        ++repaged;
        return S_OK;
    }
    HRESULT GetCurrentPage(uint32_t* out) override {
        *out = current;
        return S_OK;
    }
    HRESULT SetSelection(uint32_t index) override {
        selected = index;
        return S_OK;
    }
    HRESULT Finalize() override { return S_OK; }
    HRESULT Abort() override {
        aborted = true;
        return S_OK;
    }

    // The starting reference stands for the test itself, so the count must be back at 1 in
    // TearDown.
    uint32_t refs = 1;
    GUID guid = {};
    // What the next update says has changed. Clearing it to 0 makes an update that announces no
    // new strings.
    uint32_t flags = TF_CLUIE_STRING;
    std::vector<std::u16string> strings;
    uint32_t claimed = 0; // a count other than the strings' when set
    std::vector<uint32_t> pages;
    uint32_t selection = 0;
    uint32_t current = 0;
    unsigned repaged = 0;
    // Starts at a value that is no index in the list, so a selection of candidate 0 would be
    // noticed too.
    uint32_t selected = 0xFFFFFFFF;
    bool aborted = false;
};

// A fixed reading: the text "ab" with the error index at 1 and no vertical order. The reading test
// expects exactly these values in its record.
class TestReading final : public ITfReadingInformationUIElement {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!(iid == IID_IUnknown) && !(iid == IID_ITfReadingInformationUIElement)) return E_NOINTERFACE;
        *object = static_cast<ITfReadingInformationUIElement*>(this);
        ++refs;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT GetGUID(GUID* out) override {
        *out = {};
        return S_OK;
    }
    HRESULT GetString(char16_t** out) override {
        *out = Copy(u"ab");
        return S_OK;
    }
    HRESULT GetErrorIndex(uint32_t* out) override {
        *out = 1;
        return S_OK;
    }
    HRESULT IsVerticalOrderPreferred(bool* out) override {
        *out = false;
        return S_OK;
    }

    uint32_t refs = 1;
};

constexpr uint32_t kCandidatesId = 1;
constexpr uint32_t kReadingId = 2;

// Plays both managers the sink needs, which is why SetUp passes it twice. Both interfaces share
// one count that starts at 0, so it holds just the references taken by others.
class TestElements final : public ITfUIElementMgr, public ITfInputProcessorProfileMgr {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // The reference is taken before the element is handed out, and the receiver must release it.
    // An unknown id leaves *element unset.
    HRESULT GetUIElement(uint32_t id, ITfUIElement** element) override {
        if (id == kCandidatesId) {
            candidates.AddRef();
            *element = &candidates;
        } else if (id == kReadingId) {
            reading.AddRef();
            *element = &reading;
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    HRESULT GetActiveProfile(const GUID&, TF_INPUTPROCESSORPROFILE* profile) override {
        *profile = {1, langid, {}};
        return S_OK;
    }

    uint32_t refs = 0;
    uint16_t langid = 0x0411;
    TestCandidates candidates;
    TestReading reading;
};

// Makes "a note", "b note" and so on, so the first letter tells the index: index 9 is "j note".
// The space gives the sink something to cut at.
std::vector<std::u16string> Strings(unsigned count) {
    std::vector<std::u16string> strings;
    for (unsigned i = 0; i < count; ++i)
        strings.push_back(std::u16string(1, (char16_t)(u'a' + i)) + u" note");
    return strings;
}

class CtfUiElementTest : public ::testing::Test {
protected:
    // The sink is both published in the global state and kept by the fixture, whose reference
    // TearDown gives up. With uiLess set, BeginUIElement answers that the service should not show
    // its own window.
    void SetUp() override {
        Get()->uiLess = true;
        Get()->shuttingDown = false;
        Get()->uiSink = sink = CtfUiElementSink::Create(&elements, &elements);
    }
    // Leftover records are drained first so they do not reach the next test. The global pointer is
    // cleared before the last Release, which must bring the count to 0, so nothing is left
    // pointing at a destroyed sink.
    void TearDown() override {
        Drain();
        Get()->uiSink = nullptr;
        Get()->uiLess = false;
        EXPECT_EQ(sink->Release(), 0u);
        EXPECT_EQ(elements.refs, 0u);
        EXPECT_EQ(elements.candidates.refs, 1u);
        EXPECT_EQ(elements.reading.refs, 1u);
    }

    TestElements elements;
    CtfUiElementSink* sink = nullptr;
};

struct RepageCase {
    unsigned count;
    std::vector<uint32_t> pages;
    std::vector<uint32_t> uniform;
};

// The uneven starts 0, 8, 16 of 22 strings must come back as 0, 9, 18, which makes pages of 9, 9
// and 4. For 20 strings a first page of 12 becomes two pages of 10.
TEST_F(CtfUiElementTest, NewStringsMakePagesUniform) {
    const RepageCase cases[] = {
        {22, {0, 9, 18}, {0, 9, 18}},
        {22, {0, 8, 16}, {0, 9, 18}},
        {20, {0, 12}, {0, 10}},
    };
    for (const RepageCase& c : cases) {
        SCOPED_TRACE(c.pages.size());
        elements.candidates.strings = Strings(c.count);
        elements.candidates.pages = c.pages;
        bool show = true;
        sink->BeginUIElement(kCandidatesId, &show);
        EXPECT_FALSE(show);
        sink->UpdateUIElement(kCandidatesId);
        EXPECT_EQ(elements.candidates.pages, c.uniform);
        sink->EndUIElement(kCandidatesId);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].event.type, IME_INPUT_CANDIDATES_OPENED);
        EXPECT_EQ(got[0].Word(1), c.count);
        EXPECT_EQ(got[0].Word(4), 0u);
        // The second page's start equals the length of the first page, so it is also the number of
        // strings the record should carry.
        EXPECT_EQ(got[0].Word(6), c.uniform[1]);
        EXPECT_EQ(got[1].event.type, IME_INPUT_CANDIDATES_CLOSED);
    }
}

// Page 1 starts at 9, so of 12 strings only indexes 9, 10 and 11 are left for the record.
TEST_F(CtfUiElementTest, CandidateRecordsFollowThePage) {
    elements.candidates.strings = Strings(12);
    elements.candidates.pages = {0, 9};
    elements.candidates.current = 1;
    elements.candidates.selection = 10;
    bool show = true;
    sink->BeginUIElement(kCandidatesId, &show);
    sink->UpdateUIElement(kCandidatesId);
    // With no new strings announced, the second update must send a record without setting the
    // pages again, hence repaged stays at 1.
    elements.candidates.flags = 0;
    sink->UpdateUIElement(kCandidatesId);
    EXPECT_EQ(elements.candidates.repaged, 1u);
    // Both commands must reach the element while the list is still open, so they come before
    // EndUIElement.
    CtfSelectCandidate(11);
    EXPECT_EQ(elements.candidates.selected, 11u);
    CtfCloseCandidates();
    EXPECT_TRUE(elements.candidates.aborted);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].event.type, IME_INPUT_CANDIDATES_CHANGED);
    // Words 3 to 5 are the selection, the page start and the page size. The last word is the
    // text's bytes: three strings of one letter and a terminator, 3 * 2 * 2 = 12.
    const uint32_t header[] = {1, 12, 1, 10, 9, 9, 3, 12}; // Japanese; three strings, but a page size of 9
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(got[1].Word(i), header[i]) << i;
    // The text follows the header of eight 4-byte words, hence 32.
    const uint8_t* text = got[1].payload.data() + 32;
    EXPECT_EQ(std::u16string((const char16_t*)text), u"j"); // cut at the space
    sink->EndUIElement(kCandidatesId);
}

// What a text service tells is checked without wrap-around: a current page at the top of the range shows the first
// page, and a list claiming more candidates than memory holds is refused.
TEST_F(CtfUiElementTest, HugeCountsAndPagesStayInTheList) {
    elements.candidates.strings = Strings(12);
    elements.candidates.pages = {0, 9};
    elements.candidates.flags = 0;
    elements.candidates.current = 0xFFFFFFFF;
    bool show = true;
    sink->BeginUIElement(kCandidatesId, &show);
    sink->UpdateUIElement(kCandidatesId);
    // The flag makes the update look at the strings again and meet the claimed count. The refusal
    // shows as a missing CHANGED record and no repaging.
    elements.candidates.claimed = 0xFFFFFFFF;
    elements.candidates.flags = TF_CLUIE_STRING;
    sink->UpdateUIElement(kCandidatesId);
    EXPECT_EQ(elements.candidates.repaged, 0u);
    sink->EndUIElement(kCandidatesId);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_CANDIDATES_OPENED);
    EXPECT_EQ(got[0].Word(4), 0u);  // the first page
    EXPECT_EQ(got[0].Word(6), 10u); // as many strings as a record holds
    EXPECT_EQ(got[1].event.type, IME_INPUT_CANDIDATES_CLOSED);
}

struct FlagCase {
    uint16_t langid;
    GUID guid;
    uint32_t flag;
};

// The first word depends on language and GUID together: the same GUID gives 1 under 0x0404 and 0
// under 0x0804, while 0x0804 with an empty GUID gives 1.
TEST_F(CtfUiElementTest, CandidateListFlagFollowsTheProfileLanguage) {
    const GUID row = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
    const FlagCase cases[] = {
        {0x0411, {}, 1}, {0x0412, {}, 0}, {0x0404, row, 1}, {0x0804, row, 0}, {0x0804, {}, 1},
    };
    elements.candidates.strings = Strings(3);
    elements.candidates.pages = {0};
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.langid);
        // The language is set before the list begins, and each round closes its list, so no round
        // continues the one before.
        elements.langid = c.langid;
        elements.candidates.guid = c.guid;
        bool show = true;
        sink->BeginUIElement(kCandidatesId, &show);
        sink->UpdateUIElement(kCandidatesId);
        sink->EndUIElement(kCandidatesId);
        std::vector<Got> got = Drain();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].Word(0), c.flag);
    }
}

TEST_F(CtfUiElementTest, ReadingAndTheServicesOwnWindows) {
    bool show = true;
    sink->BeginUIElement(kReadingId, &show);
    EXPECT_FALSE(show);
    sink->UpdateUIElement(kReadingId);
    sink->EndUIElement(kReadingId);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event.type, IME_INPUT_READING);
    // Each character takes a whole word here, so word 3 holds 2 * 4 = 8 bytes for "ab". Word 2 is
    // the error index.
    const uint32_t reading[] = {1, 2, 1, 8, u'a', u'b'};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(got[0].Word(i), reading[i]) << i;
    EXPECT_EQ(got[1].event.type, IME_INPUT_READING_CLOSED);

    // With the switch off the text service draws its own candidate window.
    Get()->uiLess = false;
    elements.candidates.strings = Strings(3);
    // Starts as false so that the check proves the sink wrote true.
    show = false;
    sink->BeginUIElement(kCandidatesId, &show);
    EXPECT_TRUE(show);
    sink->UpdateUIElement(kCandidatesId);
    sink->EndUIElement(kCandidatesId);
    EXPECT_TRUE(Drain().empty());
}

} // namespace
