#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Support/FakeClock.h"

namespace evt_gr_device_test {

namespace {

constexpr unsigned NO_WISH = 0xFFFFFFFF;

DdiRecorder* s_recorder;

// Binds a device to the event system as the frame system's start-up does, keeping no reference of its own.
void CreateWithDevice(const EventHdr*, const void*) {
    HGrDevice device = s_recorder->CreateDevice();
    EventSetGrDevice(device);
    HandleClose(device);
}

class EvtGrDeviceTest : public testing::Test {
protected:
    FakeClock clock;
    DdiRecorder recorder;

    EvtGrDeviceTest() { s_recorder = &recorder; }
    ~EvtGrDeviceTest() override {
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), 1) != NO_WISH; ++i) {
        }
        IEvt::ResetForTest();
        s_recorder = nullptr;
    }
    unsigned Step() {
        FakeClock::Advance(10);
        return EventScheduler(TimeGetMsReal(), 1);
    }
};

} // namespace

// The event system holds the device for the interactive context's life: its end releases the device.
TEST_F(EvtGrDeviceTest, ContextEndReleasesTheDevice) {
    EventContext* context = EventContextCreate(CreateWithDevice, 0, nullptr, nullptr);
    Step();
    EXPECT_EQ(recorder.Count(DDI_CMD_APPLY_CHANGES), 1u); // validated when bound
    EXPECT_TRUE(GrDeviceExists());

    PropContextSet(IEvt::ContextFind(context)->property);
    EventContextQuit();
    PropContextSet(nullptr);
    Step();
    EXPECT_EQ(recorder.Count(DDI_CMD_DESTROY_DEVICE), 1u);
    EXPECT_FALSE(GrDeviceExists());
}

TEST_F(EvtGrDeviceTest, DeathWhenTheDeviceRefusesItsChanges) {
    recorder.Answer(DDI_CMD_APPLY_CHANGES, DDI_RESULT_FAILED);
    EXPECT_DEATH(
        {
            EventContextCreate(CreateWithDevice, 0, nullptr, nullptr);
            Step();
        },
        "Failed to validate Gr device");
    EXPECT_DEATH(EventReleaseGrDevice(), "s_grDevice");
}

} // namespace evt_gr_device_test
