// The map window's viewport, its layers and the window object the frame keeps.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Math/Math.h"
#include "Ui/Game/Map/GmMapWindow.h"

// The flags of the window's flat materials: drawn over the frame, blended, without depth.
constexpr uint32_t MAP_MATERIAL_FLAGS = 0x20003E0;

// Where the window looks: the smoothed centre in map pixels, the zoom and the rectangles that bound it.
class CMapViewport {
public:
    virtual ~CMapViewport() = default;
    virtual void AdjustVisible(float size[2], float centre[2]) const = 0;
    virtual float GetZoom() const = 0;
    virtual bool IsFree() const = 0;
    virtual void SetCenter(GmMapPoint point, bool jump) = 0;

    void Step(float elapsed) { MathSmoothDamp2d(&spring, elapsed); }
    void Clamp(float* x, float* y) const;
    // The visible rectangle in map pixels after AdjustVisible.
    GmMapArea Visible() const;

    GmMapPoint followPoint = {0, 0};
    FrameId frameId = 0;
    float frameW = 0, frameH = 0;
    SmoothDampState2d spring = {1.0f, {0, 0}, {0, 0}, {0, 0}};
    GmMapRect bounds = {};
    unsigned world = MISSION_WORLD_NONE;
    GmMapRect rect = {};
};

class CMapViewportFree final : public CMapViewport {
public:
    void AdjustVisible(float[2], float[2]) const override {}
    float GetZoom() const override;
    bool IsFree() const override { return true; }
    void SetCenter(GmMapPoint point, bool jump) override;
};

class CMapViewportInset final : public CMapViewport {
public:
    void AdjustVisible(float size[2], float centre[2]) const override;
    float GetZoom() const override { return 1.0f; }
    bool IsFree() const override { return false; }
    void SetCenter(GmMapPoint point, bool jump) override;
};

class CMapLayer {
public:
    explicit CMapLayer(CMapViewport* viewport) : m_viewport(viewport) {}
    virtual ~CMapLayer() = default;
    CMapLayer(const CMapLayer&) = delete;
    CMapLayer& operator=(const CMapLayer&) = delete;
    virtual void Update(float) {}
    virtual bool OnMouseDown(const FrameMouseMsg&) { return false; }
    virtual void OnMouseMove(const FrameMouseMsg&) {}
    virtual void OnUiMsg(unsigned, const void*) {}
    virtual void OnZoomChanged() {}
    virtual void Render() {}
    virtual void RenderOver() {}

protected:
    // The window's orthographic view of the visible rectangle, with y negated into render space.
    void SetRenderView() const;
    CMapViewport* m_viewport;
};

struct CMapWindow {
    bool dragging = false;
    float lastMouse[2] = {0, 0};
    FrameId frameId = 0;
    GmMapPoint lastFollow = {0, 0};
    TArray<CMapLayer*> layers;
    float arrowAlpha = 1.0f;
    HGrModel arrowModel = nullptr;
    float followPause = 0;
    CMapViewport* viewport = nullptr;
    float anchor[2] = {0, 0};
};

// A frame-local position in pixels as -1..1 across the frame, y up.
void GmMapWindowNormalise(const CMapViewport& viewport, float x, float y, float out[2]);
// A game point of the current 3D map on the window's picture.
GmMapPoint GmMapWindowGameToMap(const CMapViewport& viewport, float x, float y);
// The map point under a normalised frame position (-1..1, y up).
GmMapPoint GmMapWindowToMapPoint(const CMapViewport& viewport, float px, float py);
// The current mission's record; null before the first map is entered.
const MissionClientData* GmMapWindowMission();
// Registers a UI message for the layers: only game-state codes up to 0x10000169 reach them.
void GmMapWindowRegisterMsg(FrameId frameId, unsigned msg);
// Whether the character explored the 32-pixel cell of the world-map point.
bool GmMapWindowIsExplored(GmMapPoint point);

CMapLayer* GmMapLayerMissionMapCreate(CMapViewport* viewport);
CMapLayer* GmMapLayerWorldMapCreate(CMapViewport* viewport);
CMapLayer* GmMapLayerCommandFlagsCreate(CMapViewport* viewport);
CMapLayer* GmMapLayerMarkersCreate(CMapViewport* viewport, FrameId frameId);
CMapLayer* GmMapLayerAgentsCreate(CMapViewport* viewport, FrameId frameId);

#ifdef VANDREL_TEST_HOOKS
// The window object of a map window frame (null: none).
CMapWindow* GmMapWindowGetForTest(FrameId frameId);
struct GmMapMarkerSlotForTest {
    uint32_t markerId, slot;
    bool visible;
};
// The markers layer's slots in id order and its page count.
void GmMapLayerMarkersGetForTest(CMapLayer* layer, TArray<GmMapMarkerSlotForTest>* slots, unsigned* pages);
// The texture of the markers layer's page (null: no such page).
HGrTexture GmMapLayerMarkersPageForTest(CMapLayer* layer, unsigned page);
// The command flags layer's flag: its game position (+infinity: not placed) and image row.
struct GmMapFlagForTest {
    float x, y;
    unsigned row;
};
GmMapFlagForTest GmMapLayerCommandFlagForTest(CMapLayer* layer, unsigned flag);
// The mission map layer's tiles model (null: no picture shown).
HGrModel GmMapLayerMissionMapTilesForTest(CMapLayer* layer);
// The observer dots' vertices written at the last update.
unsigned GmMapLayerAgentsVertexCountForTest(CMapLayer* layer);
#endif
