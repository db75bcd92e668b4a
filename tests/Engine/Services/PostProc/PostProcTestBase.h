// A chain on the recorder, at rest and unconfigured, on a windowed 1280 x 720 device that answers with every
// capability the chain tests.
#pragma once
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Services/PostProc/PostProcInt.h"

constexpr uint32_t POST_TEST_CAPS_ALL = 0x544000;

class PostProcTestBase : public GrDeviceTestBase {
protected:
    void SetUp() override {
        GrDeviceTestBase::SetUp();
        PostProcReset();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        SetSize(1280, 720);
        SetCaps(POST_TEST_CAPS_ALL, 0x2000000);
    }
    void TearDown() override {
        PostProcReset();
        GrDeviceTestBase::TearDown();
    }
    void SetSize(unsigned width, unsigned height) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    }
    // What the back end answers.
    void SetCaps(uint32_t caps, uint32_t level) {
        Slots()->GrDdiSetModeMetric(index, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, 0);
        Slots()->GrDdiSetModeMetric(index, GR_MODE_WINDOWED, 25, level, 0);
    }
};
