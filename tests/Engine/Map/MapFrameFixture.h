// What a map frame needs around it in tests: sound started on the recording sound device, a recording graphics
// device and a perspective projection; the transforms return to their start-up state afterwards.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Sound/SndFixture.h"

class MapFrameFixture : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        StartOn(SND_DEVICE_MUTE, &device);
        GrTestResetTransforms();
        m_device = m_recorder.CreateDevice();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);
    }
    void TearDown() override {
        HandleClose(m_device);
        GrTestResetTransforms();
        SndTest::TearDown();
    }

    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};
