// The agent-view benchmarks' start: the current map's context registered, an interactive property context current
// with its clock started as the event system starts it, and both the views and the context gone at exit, before
// the program's timers are checked.
#pragma once
#include <cstdlib>
#include <string>

#include "AgentView/AgentView.h"
#include "AgentView/AvClientDoubles.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchHandOvers.h"
#include "Composite/Composite.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Mission/Cli/MissionCli.h"

// Once per process, whichever benchmark starts first.
inline void BenchViewsContext() {
    static PropContext* s_context = nullptr;
    if (s_context) return;
    BenchLendHandOvers();
    static CAvCharClientDouble chars;
    static CAvGadgetClientDouble gadgets;
    AvSetCharClient(&chars);
    AvSetGadgetClient(&gadgets);
    MissionCliRegisterContext(); // the views read the current map's kind from it
    s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_context);
    TimeContextSetRealTime(0x01D0000000000000, 0);
    std::atexit([] {
        if (IAgentView::s_av) AvShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(s_context);
    });
}

// An agent standing at (x, y) facing +x, 20 units across, for a view to follow.
inline void BenchCreateStandingAgent(AgentId agent, uint32_t agentDef, float x, float y) {
    IAgent::CreateFields fields = {};
    fields.agent = agent;
    fields.agentDef = agentDef;
    fields.point = {{x, y}, 0};
    fields.facingDir = {1, 0};
    fields.maxSpeed = 100;
    fields.moveSpeed = 1;
    fields.boundingRadius = 20;
    fields.targetPoint = fields.segmentPoint = {AGENT_INVALID_POSITION, 0};
    IAgent::CreateAgent(IAgent::GetContext(), fields);
}

// Character views over a flat map: the camera from eye to target, every cell of the visibility grid open, agents of
// definition 1 with no object of their own, and every body the model file of that name.
inline std::u16string s_benchBodyFile;
inline void BenchCharViewsStart(IAgentView::IAvServicesForTest* map, float size, uint32_t* grid, unsigned gridWords,
                                const std::u16string& bodyFile, const Vec3& eye, const Vec3& target) {
    s_benchBodyFile = bodyFile;
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
    for (unsigned i = 0; i < gridWords; ++i)
        grid[i] = 0xFFFFFFFF;
    AgentDefSetFactory(1, [](AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
        *callback = [](const AgentNotify*) {};
        *object = nullptr;
    });
    AgentSetWorldDims(0, 0, size, size);
    AvSetServicesForTest(map);
    CompositeSetModelSourceForTest([](uint32_t, uint32_t, uint32_t, float*) {
        return ModelCreate(s_benchBodyFile.c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
    });
    AvInit();
    AvSetCamera(eye, target);
}

// The map: flat ground of the given size, with the visibility grid the benchmark fills.
class CBenchFlatMap : public CAvServicesDouble {
public:
    CBenchFlatMap(float size, const uint32_t* grid) : m_size(size), m_grid(grid) {}
    void GetRect(float rect[4]) override {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = m_size;
    }
    bool QueryAltitude(const AgentPoint&, float, float* altitude, Vec3* normal) override {
        *altitude = 0;
        *normal = {0, 0, -1};
        return true;
    }
    const uint32_t* VisGetLevel(unsigned, unsigned) override { return m_grid; }

private:
    float m_size;
    const uint32_t* m_grid;
};

// The family's camera (projection and view), kept while a benchmark draws with its own and loaded again when this
// goes: benchmarks of one binary share the transform stacks.
class CBenchCameraSwap {
public:
    // camera: the benchmark's own to load, or null to set one up meanwhile.
    explicit CBenchCameraSwap(const GrMatrix* camera = nullptr) {
        for (unsigned i = 0; i < 2; ++i) {
            m_saved[i] = *GrTransformGetMatrix(i);
            if (camera) GrTransformLoadMatrix(i, camera[i]);
        }
    }
    ~CBenchCameraSwap() {
        for (unsigned i = 0; i < 2; ++i)
            GrTransformLoadMatrix(i, m_saved[i]);
    }
    CBenchCameraSwap(const CBenchCameraSwap&) = delete;
    CBenchCameraSwap& operator=(const CBenchCameraSwap&) = delete;
    // The camera set up meanwhile, for the benchmark's frames.
    static void Keep(GrMatrix camera[2]) {
        for (unsigned i = 0; i < 2; ++i)
            camera[i] = *GrTransformGetMatrix(i);
    }

private:
    GrMatrix m_saved[2];
};
