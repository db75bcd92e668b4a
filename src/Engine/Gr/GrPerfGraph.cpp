/*
 * Keeps performance graphs that callers feed with samples and that an overlay reads back by id.
 * Each graph is reference counted and owns copies of its title, names and colours, so the
 * creator's strings and arrays may go once it exists. New samples overwrite the one stored set and
 * are queued as a command for the current device. The GrDdi functions work the other way: they
 * look a graph up by id to describe it or to store a value in it.
 */
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrLocal.h"

// The array holds plain pointers, so each duplicate lives until FreeNames releases it. With a
// count of 0 the names are never read, which lets a graph without toggles pass a null list.
static void CopyNames(TArray<char16_t*>* dest, unsigned count, const char16_t* const* names) {
    dest->SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        (*dest)[i] = StrDup(names[i]);
}

static void FreeNames(TArray<char16_t*>* names) {
    for (unsigned i = 0; i < names->Count(); ++i)
        MemFree((*names)[i]);
}

GrPerfGraph::~GrPerfGraph() {
    MemFree(m_title);
    FreeNames(&m_seriesName);
    FreeNames(&m_toggleName);
}

// The caller gets a reference of its own and must release it.
GrPerfGraph* IGrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesName,
                                const uint32_t* seriesColor, float low, float high, unsigned toggleCount,
                                const char16_t* const* toggleName) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERT(seriesName);
    ASSERT(seriesColor);
    ASSERT(toggleCount <= 32);
    GrPerfGraph* graph = new (__FILE__, __LINE__) GrPerfGraph;
    graph->m_title = StrDup(title);
    CopyNames(&graph->m_seriesName, seriesCount, seriesName);
    graph->m_seriesColor.SetCount(seriesCount);
    MemCopy(graph->m_seriesColor.Ptr(), seriesColor, seriesCount * sizeof(uint32_t));
    graph->m_range[0] = low;
    graph->m_range[1] = high;
    CopyNames(&graph->m_toggleName, toggleCount, toggleName);
    // One float per series. This count also sets how much IGrPerfGraphAddSamples copies later.
    graph->m_samples.SetCount(seriesCount);
    MemZero(graph->m_samples.Ptr(), seriesCount * sizeof(float));
    graph->AddRef();
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesName,
                               const uint32_t* seriesColor, float low, float high, unsigned toggleCount,
                               const char16_t* const* toggleName) {
    ASSERT(PropIsInteractive());
    GrPerfGraph* graph =
        IGrPerfGraphCreate(title, seriesCount, seriesName, seriesColor, low, high, toggleCount, toggleName);
    HGrPerfGraph handle = (HGrPerfGraph)HandleCreate(graph, "HGrPerfGraph", GR_PERF_GRAPH_KEY, nullptr, nullptr);
    // Gives back the reference from creation, so that the graph does not outlive its handle on
    // that account.
    graph->Release();
    return handle;
}

// Expects one sample per series, in the order of the series names: a graph with 3 series reads 12
// bytes.
void IGrPerfGraphAddSamples(GrPerfGraph* graph, const float* samples) {
    MemCopy(graph->m_samples.Ptr(), samples, graph->m_samples.Count() * sizeof(float));
    // The samples go with the current device's next submission; with no current device they wait for the next.
    uint32_t deviceIndex = IGrDeviceGetCurrentId();
    if (deviceIndex == DDI_INVALID_ID) return;
    // The record points at the graph's own array, not at the caller's, so the caller may reuse its
    // buffer at once.
    IGrDeviceQueueRecord(deviceIndex, 2, DdiCmdPerfGraph{graph->m_id, graph->m_samples.Ptr()});
}

void GrPerfGraphAddSamples(HGrPerfGraph handle, const float* samples) {
    GrPerfGraph* ptr = static_cast<GrPerfGraph*>(HandleGetObject(handle, GR_PERF_GRAPH_KEY));
    ASSERT(ptr);
    IGrPerfGraphAddSamples(ptr, samples);
}

void GrDdiPerfGraphGetData(unsigned graphId, const char16_t** title, unsigned* seriesCount,
                           const char16_t* const** seriesName, const uint32_t** seriesColor, float range[2],
                           unsigned* toggleCount, const char16_t* const** toggleName, uint32_t* value) {
    // The overlay may still hold the id of a graph that went since.
    if (!IGrIdIsLive(DDI_ID_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        // The other outputs stay unwritten here, so a caller has to look at the two counts first.
        return;
    }
    // The pointers handed out belong to the graph and are good only while it lives.
    GrPerfGraph* graph = static_cast<GrPerfGraph*>(IGrIdLookup(DDI_ID_PERF_GRAPH, graphId));
    *title = graph->m_title;
    *seriesCount = graph->m_seriesName.Count();
    *seriesName = graph->m_seriesName.Ptr();
    *seriesColor = graph->m_seriesColor.Ptr();
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleName.Count();
    *toggleName = graph->m_toggleName.Ptr();
    *value = graph->m_value;
}

// The id must be that of a live graph, as it is not tested here.
void GrDdiPerfGraphSetValue(unsigned graphId, uint32_t value) {
    static_cast<GrPerfGraph*>(IGrIdLookup(DDI_ID_PERF_GRAPH, graphId))->m_value = value;
}
