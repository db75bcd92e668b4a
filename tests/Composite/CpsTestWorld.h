// The composite tests' world: an interactive property context with the item and mission slots, a recording
// device (or the OpenGL ES 3 back end) for the models, and the composite fixture's archive.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Composite/CompositeFixture.h"
#include "Composite/CompositeLocal.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCli.h"
#include "Platform/Window/Wnd.h"

class CpsTestWorld : public testing::Test {
protected:
    CpsTestWorld() = default;
    // The OpenGL ES 3 back end on the headless window, its back buffer of glesSize x glesSize (the idle recorder
    // takes another interface's slot).
    explicit CpsTestWorld(unsigned glesSize) : m_recorder(GR_INTERFACE_D3D9), m_glesSize(glesSize) {}

    void SetUp() override {
        ItemCliRegisterContext();
        MissionCliRegisterContext();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSetRealTime(0x01D0000000000000, 1); // models read the context's clock
        CpsDataParse(nullptr, 0);                      // no catalogue until a test loads one
        if (m_glesSize) {
            m_device = GrTestCreateGlDevice(m_glesSize, m_glesSize);
            ASSERT_TRUE(m_device);
            return;
        }
        m_device = m_recorder.CreateDevice();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
    void TearDown() override {
        CompositeShutdown();
        HandleCloseSafe(m_device);
        // The closed window's last messages, its quit among them, are not left for a later test's event loop.
        OsInputMsg message;
        while (m_glesSize && WndPeekMessage())
            WndGetMessage(&message, false);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static void MakeItem(ItemId itemId, uint32_t file, uint32_t flags, uint8_t type = 3, uint8_t tint = 0,
                         uint16_t dye = 0) {
        ItemCliSummary summary = {itemId, file, type, tint, dye, 0, 0, flags, 10};
        bool existed;
        ASSERT_TRUE(ItemCliItemSet(summary, &existed));
    }
    static HComposite Player(uint32_t appearance, unsigned detail = 0) {
        return CompositeCreatePlayer(detail, 0, appearance, {0, 0, 0}, nullptr, nullptr);
    }
    static ICps::CICompositePlayer* Object(HComposite composite) { return ICps::Get(composite)->AsPlayer(); }

    CompositeFixture m_fixture;
    DdiRecorder m_recorder;
    unsigned m_glesSize = 0;
    HGrDevice m_device = nullptr;
    PropContext* m_context = nullptr;
};
