// The render cache: the order in which frames are drawn (the render list, which hit tests walk too) and the
// compiled draw commands that replay the frames' content layers each rendered frame. Both are kept until
// something changes; viewports are read from the frames when the commands run, so a move recompiles nothing.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrModel.h"

using namespace IFrame;

namespace {

enum : uint32_t {
    CMD_DRAW = 0,            // a: first model, b: count
    CMD_RENDER_MSG = 1,      // a: frame index
    CMD_CLIENT_VIEWPORT = 2, // a: frame index; the frame's child clip rectangle
    CMD_FRAME_VIEWPORT = 3,  // a: frame index; the frame's drawing area
};

struct DrawCmd {
    uint32_t type;
    uint32_t a;
    uint32_t b;
};

// The layers of a frame in three rows, each under one viewport.
struct Pass {
    unsigned firstLayer;
    unsigned lastLayer;
    bool clientRow; // the frame's child clip rectangle; else its drawing area
    uint32_t viewport;
};
const Pass s_passes[] = {
    {0, 3, false, CMD_FRAME_VIEWPORT},
    {4, 8, true, CMD_CLIENT_VIEWPORT},
    {9, 9, false, CMD_FRAME_VIEWPORT},
};

unsigned s_cacheCount; // live frames
int s_hideCounter;     // below 0, frames that keep FRAME_STATE_CACHED are not drawn

TArray<Frame*> s_renderList; // draw order, the back-most first
bool s_renderListValid;

TArray<DrawCmd> s_cmds;
TArray<Frame*> s_cmdFrames;
TArray<HGrModel> s_cmdModels; // each holds one cache reference
bool s_cmdsValid;
unsigned s_drops; // a command walk ends when the list is dropped under it
// Compiling: the k-th non-empty layer of every frame at one depth under one viewport goes into batch k.
TArray<TArray<HGrModel>> s_batches;

// From the first draw of a rendered frame to its end the device may hold the frames' models queued: models
// released meanwhile are closed after the end of the frame.
bool s_modelsQueued;
TArray<HGrModel> s_deferred;

MathRect ScreenRect() {
    Vec2 screen = FrameGetScreenSize();
    return {0, 0, screen.x, screen.y};
}

bool RectsEqual(const MathRect& a, const MathRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

bool IsTreeVisible(const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK)) return false;
    }
    return true;
}

// high: the highest depth reached so far, raised to the highest in the frame's subtree.
void Visit(Frame* frame, unsigned depth, unsigned* high) {
    if (frame->state.Test(FRAME_STATE_HIDDEN_MASK)) return;
    if (!(s_hideCounter < 0 && frame->state.Test(FRAME_STATE_CACHED))) {
        s_renderList.Add(frame);
        frame->cache.depth = depth;
    }
    // Siblings of one layer share depths level by level; a higher layer goes above all before it.
    unsigned subtreeHigh = depth;
    unsigned layerDepth = depth + 1;
    bool first = true;
    int previousLayer = 0;
    const TList<RelationPart>& list = frame->relation.m_depthList;
    for (RelationPart* relation = list.Head(); relation; relation = list.Next(relation)) {
        if (!relation->GetParent()) continue; // a marker
        Frame* child = FrameOf(relation);
        if (child->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) continue;
        if (!first && relation->layer != previousLayer) layerDepth = subtreeHigh + 1;
        Visit(child, layerDepth, &subtreeHigh);
        first = false;
        previousLayer = relation->layer;
    }
    *high = std::max(*high, subtreeHigh);
}

void BuildRenderList() {
    s_renderList.Trunc(0);
    TArray<Frame*> overlays;
    TArray<Frame*> popups;
    FrameCollectOverlays(&overlays);
    FrameCollectPopups(&popups);
    unsigned maxDepth = 0;
    Visit(GetRoot(), 0, &maxDepth);
    for (unsigned i = 0; i < popups.Count(); ++i) {
        if (IsTreeVisible(popups[i])) Visit(popups[i], maxDepth + 1, &maxDepth);
    }
    std::stable_sort(overlays.Ptr(), overlays.Term(),
                     [](const Frame* a, const Frame* b) { return a->relation.layer < b->relation.layer; });
    for (unsigned i = 0; i < overlays.Count(); ++i) {
        if (IsTreeVisible(overlays[i])) Visit(overlays[i], maxDepth + 1, &maxDepth);
    }
    std::stable_sort(s_renderList.Ptr(), s_renderList.Term(),
                     [](const Frame* a, const Frame* b) { return a->cache.depth < b->cache.depth; });
    s_renderListValid = true;
}

void EnsureRenderList() {
    if (s_renderListValid) return;
    BuildRenderList();
    CacheDropCommands();
}

void Emit(uint32_t type, uint32_t a, uint32_t b) {
    *s_cmds.Push() = {type, a, b};
}

void FlushBatches() {
    for (unsigned k = 0; k < s_batches.Count(); ++k) {
        TArray<HGrModel>& batch = s_batches[k];
        if (!batch.Count()) continue;
        HGrModel* models = batch.Ptr();
        ASSERT(models);
        unsigned first = s_cmdModels.Count();
        Emit(CMD_DRAW, first, batch.Count());
        for (unsigned i = 0; i < batch.Count(); ++i)
            s_cmdModels.Add(models[i]);
        GrModelsAddCacheRef(batch.Count(), s_cmdModels.Ptr() + first);
        batch.Trunc(0);
    }
}

TArray<HGrModel>& Batch(unsigned k) {
    while (s_batches.Count() <= k)
        new (s_batches.Push()) TArray<HGrModel>;
    return s_batches[k];
}

// Appends the frame's layers of one pass to the batches from k on; false when the frame has no more layers.
bool AddPassLayers(Frame* frame, const Pass& pass, unsigned* k) {
    const TArray<TArray<HGrModel>>& layers = frame->content.layers;
    for (unsigned layer = pass.firstLayer; layer <= pass.lastLayer; ++layer) {
        TArray<HGrModel>& batch = Batch(*k);
        unsigned before = batch.Count();
        if (layer == 0) {
            if (HGrModel dim = ContentDimModel(frame)) batch.Add(dim);
        }
        bool exists = layer < layers.Count();
        if (exists) {
            for (unsigned i = 0; i < layers[layer].Count(); ++i)
                batch.Add(layers[layer][i]);
        }
        if (batch.Count() != before) ++*k;
        if (!exists) return false;
    }
    return true;
}

void Compile() {
    s_cmdsValid = true;
    MathRect screen = ScreenRect();
    MathRect last = {0, 0, 0, 0};
    bool lastVisible = false;
    unsigned depth = 0;
    for (unsigned i = 0; i < s_renderList.Count(); ++i) {
        Frame* frame = s_renderList[i];
        if (frame->cache.depth != depth) {
            FlushBatches();
            depth = frame->cache.depth;
        }
        bool wantsRenderMsg = (frame->style & FRAME_STYLE_CLIP_CHILDREN) != 0;
        unsigned frameIndex = s_cmdFrames.Add(frame);
        unsigned k = 0;
        for (const Pass& pass : s_passes) {
            MathRect r = pass.clientRow ? frame->rect.clip : ClipArea(frame);
            if (RectsEqual(r, last)) {
                if (!lastVisible) continue;
            } else {
                bool visible = std::max(r.x0, screen.x0) < std::min(r.x1, screen.x1) &&
                               std::max(r.y0, screen.y0) < std::min(r.y1, screen.y1);
                last = r;
                lastVisible = visible;
                if (!visible) continue;
                FlushBatches();
                Emit(pass.viewport, frameIndex, 0);
            }
            if (pass.clientRow && wantsRenderMsg) {
                Emit(CMD_RENDER_MSG, frameIndex, 0);
                wantsRenderMsg = false;
            }
            if (!AddPassLayers(frame, pass, &k) && !wantsRenderMsg) break;
        }
    }
    FlushBatches();
}

void SetViewport(uint32_t type, Frame* frame, GrViewport* current) {
    ASSERT(frame);
    MathRect r = type == CMD_CLIENT_VIEWPORT ? frame->rect.clip : ClipArea(frame);
    Vec2 screen = FrameGetScreenSize();
    GrViewport v = {std::max(r.x0 / screen.x, 0.0f), std::max(r.y0 / screen.y, 0.0f), std::min(r.x1 / screen.x, 1.0f),
                    std::min(r.y1 / screen.y, 1.0f)};
    *current = v;
    if (v.x1 >= v.x0 && v.y0 <= v.y1) {
        GrDeviceSetViewport(nullptr, v);
    } else if (type == CMD_CLIENT_VIEWPORT) {
        LogMsgA(LOG_TYPE_PERF, "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)", v.x0, v.y0,
                v.x1, v.y1);
    } else {
        LogMsgA(LOG_TYPE_PERF, "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)", v.x0, v.y0,
                v.x1, v.y1);
    }
}

void Execute(float elapsed) {
    GrViewport current = {0, 0, 1, 1};
    unsigned drops = s_drops;
    for (unsigned i = 0; i < s_cmds.Count(); ++i) {
        DrawCmd cmd = s_cmds[i];
        switch (cmd.type) {
        case CMD_DRAW:
            ASSERT(cmd.a + cmd.b <= s_cmdModels.Count());
            GrDeviceRenderModels(nullptr, s_cmdModels.Ptr() + cmd.a, cmd.b, GR_RENDER_KEEP_SORT_KEYS);
            break;
        case CMD_RENDER_MSG: {
            Frame* frame = s_cmdFrames[cmd.a];
            if (frame->state.Test(FRAME_STATE_NO_RENDER_MSG)) break;
            FrameMsgRender3d msg = {elapsed, current.x0, current.y0, current.x1, current.y1};
            SendTop(frame, FRAME_MSG_RENDER_3D, &msg, nullptr);
            break;
        }
        case CMD_CLIENT_VIEWPORT:
        case CMD_FRAME_VIEWPORT: SetViewport(cmd.type, s_cmdFrames[cmd.a], &current); break;
        default: ASSERT_SWITCH(cmd.type);
        }
        // A proc destroyed a frame or changed content: the rest of this frame's drawing is skipped.
        if (s_drops != drops) break;
    }
    GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
}

} // namespace

void IFrame::CacheConstruct(Frame* frame) {
    ++s_cacheCount;
    frame->cache.depth = 0;
    FrameInvalidateRenderList();
}

void IFrame::CacheStateChanged(Frame*, unsigned state, unsigned changed) {
    unsigned old = state ^ changed;
    if (!(old & FRAME_STATE_HIDDEN_MASK) != !(state & FRAME_STATE_HIDDEN_MASK) || (changed & FRAME_STATE_CACHED))
        FrameInvalidateRenderList();
}

void IFrame::CacheDestroy(Frame*) {
    FrameInvalidateRenderList();
    ASSERT(s_cacheCount);
    if (--s_cacheCount) return;
    CacheDropCommands();
    s_cmds.Free();
    s_cmdFrames.Free();
    s_cmdModels.Free();
    for (unsigned k = 0; k < s_batches.Count(); ++k)
        s_batches[k].Free();
    s_batches.Free();
    s_renderList.Free();
}

void IFrame::CacheDropCommands() {
    if (s_cmdModels.Count()) GrModelsReleaseCacheRef(s_cmdModels.Count(), s_cmdModels.Ptr());
    s_cmdModels.Trunc(0);
    s_cmdFrames.Trunc(0);
    s_cmds.Trunc(0);
    s_cmdsValid = false;
    ++s_drops;
}

void IFrame::CacheReleaseModel(HGrModel model) {
    if (s_modelsQueued)
        s_deferred.Add(model);
    else
        HandleClose(model);
}

void IFrame::CacheFrameEnded() {
    s_modelsQueued = false;
    for (unsigned i = 0; i < s_deferred.Count(); ++i)
        HandleClose(s_deferred[i]);
    s_deferred.Free();
}

void FrameInvalidateRenderList() {
    s_renderListValid = false;
    MouseRequestHoverRefresh();
}

void FrameSetCached(FrameId frameId, int cached) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    if (cached)
        StateChange(frame, FRAME_STATE_CACHED, 0, 0);
    else
        StateChange(frame, 0, FRAME_STATE_CACHED, 0);
}

void FrameSetCacheSuspended(int flag) {
    bool hidden = s_hideCounter < 0;
    s_hideCounter += flag ? 1 : -1;
    if (hidden != (s_hideCounter < 0)) FrameInvalidateRenderList();
}

int FrameIsUiShown() {
    return s_hideCounter >= 0;
}

Frame* const* FrameGetRenderList(unsigned* count) {
    ASSERT(count);
    EnsureRenderList();
    *count = s_renderList.Count();
    return s_renderList.Ptr();
}

unsigned FrameGetRenderDepth(Frame* frame) {
    EnsureRenderList();
    return frame->cache.depth;
}

void FrameRenderContent(float elapsed) {
    s_modelsQueued = true;
    EnsureRenderList();
    if (!s_cmdsValid) Compile();
    Execute(elapsed);
}
