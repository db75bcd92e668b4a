// The cinematic and gadget clients on the agent engine's test world with the agent views running: every context of
// the character client made, character views made by the test (that only hold a place and a
// height), the UI messages a test listens to recorded, the in-game view's camera answered and each script sound kept.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCliHarness.h"
#include "Cinematic/Cli/CinematicCliForTest.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/UiMsg.h"
#include "Gadget/Cli/GadgetCliLocal.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/UiMsgRecorder.h"

class CViewWorldView : public IAgentView::CAgentView {
public:
    CViewWorldView(AgentId agent, uint32_t type) : CAgentView(agent, type) {}
    bool AppendModels(bool, float, TArray<HGrModel>*) override { return false; }
};

struct ViewWorldSound {
    std::u16string path;
    uint32_t flags;
    bool positioned;
    Vec3 position;
};

class CViewWorld : public CAvServicesDouble {
public:
    CViewWorld() : kit(PropContextGet()) {
        s_current = this;
        // The kit's engine is new: the factories go to it again.
        CinematicCliRegisterAgent();
        GadgetCliRegisterAgents();
        IAgentView::AvSetServicesForTest(this);
        AvInit();
        m_camera = FrameCreate(ui.RootId(), 0, 0, CameraProc, 0, nullptr);
        FrameRegisterMsg(m_camera, UI_MSG_CINEMATIC_CAMERA);
        CinematicSetSoundHookForTest(OnSound);
        CallLogClear();
    }
    ~CViewWorld() {
        CinematicCliReset();
        CinematicSetSoundHookForTest(nullptr);
        AvShutdown();
        IAgentView::AvSetServicesForTest(nullptr);
        s_current = nullptr;
        CallLogClear();
    }
    CViewWorld(const CViewWorld&) = delete;
    CViewWorld& operator=(const CViewWorld&) = delete;

    // An agent of the definition standing at (x, y); its creation delivered.
    void AddAgent(AgentId agent, unsigned def, unsigned defData, float x = 100, float y = 100) {
        IAgent::CreateFields fields = AgTestKit::Standing(agent, def, x, y);
        fields.defData = defData;
        EXPECT_TRUE(kit.Create(fields));
        kit.Deliver();
    }
    // A character agent with a view at the point, of the height.
    IAgentView::CAgentView* AddCharacter(AgentId agent, Vec3 point, float height) {
        EXPECT_TRUE(kit.Create(AgTestKit::Standing(agent, 7, point.x, point.y)));
        IAgentView::CAgentView* view = new CViewWorldView(agent, AV_TYPE_CHAR);
        IAgentView::ManagerAddView(view);
        view->m_position = point;
        view->m_size[1][1] = height;
        return view;
    }

    // The in-game view's camera that a cinematic captures.
    Vec3 cameraPosition = {1000, 0, 0};
    Vec3 cameraTarget = {0, 0, 0};
    std::vector<ViewWorldSound> sounds;

    CCharCliHarness harness;
    AgTestKit kit;
    UiMsgRecorder ui{}; // the codes a test listens to

private:
    static unsigned CameraProc(const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId != UI_MSG_CINEMATIC_CAMERA || !s_current) return 0;
        const CinematicCameraQuery* query = (const CinematicCameraQuery*)data;
        *query->position = s_current->cameraPosition;
        *query->target = s_current->cameraTarget;
        *query->fov = 1;
        return 0;
    }
    static void OnSound(const char16_t* path, uint32_t flags, const float* position) {
        ViewWorldSound sound = {path, flags, position != nullptr, {}};
        if (position) sound.position = {position[0], position[1], position[2]};
        s_current->sounds.push_back(sound);
    }

    inline static CViewWorld* s_current = nullptr;
    FrameId m_camera;
};
