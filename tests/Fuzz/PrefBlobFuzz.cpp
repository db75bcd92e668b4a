// Preference blobs from the servers: whatever an account or character blob holds, decoding reads only inside it
// and stores only values their preferences allow; the blob built from what was stored decodes to itself.
// Input: u8 location (bit 0: character, else account), then the blob.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Pref/PrefLocal.h"
#include "Support/FakeClock.h"

namespace {

constexpr unsigned PREF_FUZZ_WORKER = 0x10002; // above the executive's worker numbers

void CreateNothing(const EventHdr*, const void*) {}

// The preferences run inside an event context on this thread, as in the client.
struct Setup {
    FakeClock clock;
    EventContext* context;

    Setup() {
        // Bound to this thread, so that no idle executive worker steps it meanwhile.
        context = IEvt::ContextCreateBoundForTest(CreateNothing, PREF_FUZZ_WORKER);
        FakeClock::Advance(10);
        EventScheduler(TimeGetMsReal(), PREF_FUZZ_WORKER);
        PropContextSet(IEvt::ContextFind(context)->property);
        IGr::g_selectedInterface = GR_INTERFACE_NULL;
        PrefInitialize();
    }
    // The context ends as the client's does, before the executive's own finalisers check that it is gone.
    ~Setup() {
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), PREF_FUZZ_WORKER) != 0xFFFFFFFF; ++i) {
        }
        IEvt::ResetForTest();
        IPref::ResetForTest();
    }
};

void Decode(unsigned location, const TArray<uint8_t>& blob) {
    if (location == PREF_LOCATION_ACCT)
        PrefSetAccountData(blob.Count(), blob.Count() ? blob.Ptr() : nullptr);
    else
        PrefSetCharData(blob.Count(), blob.Count() ? blob.Ptr() : nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1 || size > (1u << 16)) return 0;
    unsigned location = data[0] & 1 ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    TArray<uint8_t> received;
    received.SetCount((unsigned)size - 1);
    if (size > 1) memcpy(received.Ptr(), data + 1, size - 1);
    Decode(location, received);

    TArray<uint8_t> built;
    IPref::PrefBuildBlob(location, &built);
    Decode(location, built);
    TArray<uint8_t> again;
    IPref::PrefBuildBlob(location, &again);
    if (again.Count() != built.Count() || memcmp(again.Ptr(), built.Ptr(), built.Count())) abort();
    return 0;
}
