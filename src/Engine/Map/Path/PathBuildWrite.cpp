// A built plane's portals (runs of trapezoids along each portal segment, two-sided portals split in two, portals
// towards earlier planes cut to where those planes can be walked) and the writer of the plane's ten sections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath::IBuild;
using IPath::FIRST_SINK_NODE_INDEX;
using IPath::FIRST_X_NODE_INDEX;
using IPath::FIRST_Y_NODE_INDEX;
using IPath::NO_NODE_INDEX;
using IPath::PORTAL_NO_SEARCH;
using IPath::SINK_NODE;
using IPath::TAG_ARRAY_G;
using IPath::TAG_COUNTS;
using IPath::TAG_PORTALS;
using IPath::TAG_ROOT;
using IPath::TAG_SEEDS;
using IPath::TAG_SINK_NODES;
using IPath::TAG_TRAPEZOIDS;
using IPath::TAG_VERTICES;
using IPath::TAG_X_NODES;
using IPath::TAG_Y_NODES;
using IPath::X_NODE;
using IPath::Y_NODE;

namespace {

// Takes one plane from its segments to finished sections, with the Builder as the shared state and
// its failed flag as the way to stop the steps. Segments are inserted, flat trapezoids removed and
// unreached ones pruned before portals are assembled, because runs and written indices refer to
// the trapezoids that remain. Portal assembly tags trapezoids by side, then turns the tags into
// runs in array G. The writer reserves the counts up front and fills them in as the sections
// follow. PortalLinks outlives the Builder and hands the runs to later planes, so the order of the
// planes matters.
enum : unsigned {
    COUNT_SEEDS,
    COUNT_VERTICES,
    COUNT_TRAPEZOIDS,
    COUNT_X_NODES,
    COUNT_Y_NODES,
    COUNT_SINK_NODES,
    COUNT_PORTALS,
    COUNT_G,
    COUNTS,
};

const Segment* SideSegment(const Trapezoid* t, unsigned side) {
    return side == SIDE_LEFT ? t->left : t->right;
}

// The portal definition a side of the trapezoid carries, -1 when none.
int SidePortal(const Trapezoid* t, unsigned side) {
    const Segment* s = SideSegment(t, side);
    // A cut side keeps its segment as its boundary, so the flag is what takes the portal away.
    return s && !t->portalCut[side] ? s->portal : -1;
}

PortalLink* FindLink(PortalLinks* links, uint32_t key) {
    return links->table.FindIf(HashDword(&key), [key](const PortalLink* link) { return link->key == key; });
}

// A prop plane's portal towards an earlier plane keeps only the stretch that plane can walk.
void CutToPartners(Builder* b) {
    for (Trapezoid* t = b->head; t && !b->failed; t = t->next) {
        for (unsigned side = 0; side < 2; ++side) {
            int d = SidePortal(t, side);
            if (d < 0 || (unsigned)d >= b->defs.Count()) continue;
            const PortalDef& def = b->defs[d];
            // ChooseRun stores a link under the plane that wrote it and the shared key, so the
            // lookup puts pairMap in the plane's place: pairMap 2 with key 5 asks for 0x20005.
            const PortalLink* link = FindLink(b->links, (uint32_t)def.pairMap << 16 | def.key);
            // No link means the partner has stored no run, for example because it is a later
            // plane; the portal keeps its height.
            if (!link) continue;
            // With the trapezoid from y 100 down to 0 and the link from 80 to 30, top is 80 and
            // bottom 30. The first split marks 100 to 80 as cut and goes on with 80 to 0; the
            // second marks 30 to 0, and 80 to 30 keeps the portal.
            double top = std::min(t->high.y, link->highY), bottom = std::max(t->low.y, link->lowY);
            if (top < bottom) {
                t->portalCut[side] = true;
                continue;
            }
            if (top != t->high.y) {
                Vec v = {link->highX, link->highY};
                // The position must be in the vertex table, since the split makes a Y node and
                // VertexIndex fails the build for a node vertex it cannot find.
                BuildAddVertex(b, v);
                Trapezoid* upper = BuildSplit(b, t, v, &t);
                upper->portalCut[side] = true;
            }
            if (t->low.y != bottom) {
                Vec v = {link->lowX, link->lowY};
                BuildAddVertex(b, v);
                Trapezoid* under;
                t = BuildSplit(b, t, v, &under);
                under->portalCut[side] = true;
            }
        }
    }
}

void AddTag(Builder* b, PortalDef* def, unsigned side, Trapezoid* t) {
    TrapezoidTag* tag = (TrapezoidTag*)b->tagAlloc.Alloc(sizeof(TrapezoidTag), __FILE__);
    *tag = {t, def->list[side]};
    def->list[side] = tag;
    ++def->count[side];
}

void FreeTags(Builder* b, PortalDef* def, unsigned side) {
    for (TrapezoidTag* tag = def->list[side]; tag;) {
        TrapezoidTag* next = tag->next;
        b->tagAlloc.Free(tag);
        tag = next;
    }
    def->list[side] = nullptr;
    def->count[side] = 0;
}

// The list's trapezoids join array G; the highest unbroken run along the segment stays the portal's.
void ChooseRun(Builder* b, unsigned index, unsigned side) {
    // The caller makes sure that the list is not empty: the run starts at length 1 and run[0] is
    // read without a check.
    PortalDef* def = &b->defs[index];
    unsigned first = b->arrayG.Count();
    for (TrapezoidTag* tag = def->list[side]; tag; tag = tag->next)
        b->arrayG.Add(tag->trapezoid);
    FreeTags(b, def, side);
    // Taken after the last Add, because adding may move the array's storage.
    Trapezoid** run = b->arrayG.Ptr() + first;
    unsigned count = b->arrayG.Count() - first;
    std::sort(run, run + count, [](const Trapezoid* a, const Trapezoid* c) {
        return a->high.y != c->high.y ? a->high.y > c->high.y : a->high.x > c->high.x;
    });
    unsigned length = 1;
    // Spans 90 to 60, 60 to 40 and 30 to 10 give length 2: the first two meet at 60, but 40 and 30
    // are further apart than EPSILON.
    while (length < count && std::fabs(run[length]->high.y - run[length - 1]->low.y) <= EPSILON)
        ++length;
    b->arrayG.Trunc(first + length);
    def->count[side] = length;
    def->first[side] = first;
    if (def->pairMap == b->plane) return;
    const Trapezoid *high = run[0], *low = run[length - 1];
    PortalLink* link = (PortalLink*)b->links->records.Alloc(sizeof(PortalLink), __FILE__);
    // Ground on the portal's larger-x side touches it with its left edge, so the x values come
    // from the left corners there and from the right corners otherwise.
    bool right = side == SIDE_RIGHT;
    new (link) PortalLink{(uint32_t)b->plane << 16 | def->key,
                          right ? high->xHighLeft : high->xHighRight,
                          high->high.y,
                          right ? low->xLowLeft : low->xLowRight,
                          low->low.y,
                          {}};
    b->links->table.Add(link, HashDword(&link->key));
}

// Definitions take the order of the records, so a segment's portal number is also its index in
// defs.
void AssemblePortals(Builder* b, unsigned recordCount, const PortalRecord* records) {
    b->defs.SetCount(recordCount);
    for (unsigned i = 0; i < recordCount; ++i)
        b->defs[i] = {records[i].pairMap, records[i].key, records[i].sides, {}, {}, {}};
    // Runs before the tagging because it splits trapezoids and takes portals off their sides;
    // plane 0 has no earlier plane to be cut to.
    if (b->plane) CutToPartners(b);
    for (Trapezoid* t = b->head; t; t = t->next) {
        t->portalLeft = (int16_t)SidePortal(t, SIDE_LEFT);
        t->portalRight = (int16_t)SidePortal(t, SIDE_RIGHT);
        // A trapezoid with the portal on its left lies on the portal's larger-x side, hence the
        // opposite list.
        if (t->portalLeft >= 0 && (unsigned)t->portalLeft < recordCount)
            AddTag(b, &b->defs[t->portalLeft], SIDE_RIGHT, t);
        if (t->portalRight >= 0 && (unsigned)t->portalRight < recordCount)
            AddTag(b, &b->defs[t->portalRight], SIDE_LEFT, t);
    }
    // The count is read again on each pass, since splitting a two-sided portal appends a
    // definition that needs its own run. A pass that ends in continue visits the same index again.
    for (unsigned i = 0; i < b->defs.Count();) {
        PortalDef* def = &b->defs[i];
        bool left = def->list[SIDE_LEFT], right = def->list[SIDE_RIGHT];
        if (b->failed) {
            FreeTags(b, def, SIDE_LEFT);
            FreeTags(b, def, SIDE_RIGHT);
        } else if (left && right && def->pairMap == b->plane) {
            // Ground on both sides within the plane: the larger-x side becomes a portal of its own.
            PortalDef copy = *def;
            copy.list[SIDE_LEFT] = nullptr;
            copy.count[SIDE_LEFT] = 0;
            def->list[SIDE_RIGHT] = nullptr;
            def->count[SIDE_RIGHT] = 0;
            // With sides 1 the larger-x copy gets PORTAL_NO_SEARCH, with sides 2 the smaller-x
            // original does; 0 and 3 leave both flags as they were.
            unsigned sides = def->flags & 3;
            if (sides == 1) copy.flags = PORTAL_NO_SEARCH;
            if (sides == 2) def->flags = PORTAL_NO_SEARCH;
            // May move the array, so def is not used after this; the next pass fetches it afresh
            // and finds the left list alone.
            unsigned copyIndex = b->defs.Add(copy);
            // The copy took over these tags, and their trapezoids must name the new portal: with
            // three definitions, the copy of number 1 becomes number 3.
            for (TrapezoidTag* tag = copy.list[SIDE_RIGHT]; tag; tag = tag->next)
                tag->trapezoid->portalLeft = (int16_t)copyIndex;
            continue;
        } else if (left && right) {
            const Trapezoid* first = def->list[SIDE_RIGHT]->trapezoid;
            BuildFail(b, "Failure: Dual-sided portal singleton at (%f, %f)", first->xHighLeft, first->high.y);
            continue;
        } else if (left || right) {
            ChooseRun(b, i, left ? SIDE_LEFT : SIDE_RIGHT);
        }
        // A definition without ground on either side gets no run but keeps its place, so the
        // numbers of the others stay right.
        ++i;
    }
}

void PutU16(TArray<uint8_t>* out, uint16_t v) {
    MsChunkWriteU16(out, v);
}
void PutU32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t bytes[4];
    WriteLe32(bytes, v);
    out->AddBytes(bytes, 4);
}
void PutF32(TArray<uint8_t>* out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    PutU32(out, bits);
}

uint32_t NodeIndex(const QueryNode* node) {
    return node ? node->index : NO_NODE_INDEX;
}

int32_t TrapezoidIndex(const Trapezoid* t) {
    return t ? (int32_t)t->index : -1;
}

// Relies on WritePlane having numbered the vertices. A missing position yields 0, which lets the
// section finish while the failure flag decides the result.
uint32_t VertexIndex(Builder* b, Vec p) {
    const Vertex* v = BuildFindVertex(b, p);
    if (v) return v->index;
    BuildFail(b, "Failure: No vertex at (%f, %f)", p.x, p.y);
    return 0;
}

// Positions are kept as offsets because out may move as it grows. Begin overwrites lengthAt, so a
// section has to be ended before the next one begins.
struct Writer {
    Builder* b;
    unsigned stage;
    TArray<uint8_t>* out;
    unsigned countsAt;
    unsigned lengthAt;
    void Begin(unsigned tag) { MsChunkWriteTag(stage, tag, 0, &lengthAt, out); }
    void End() { MsChunkEndSection(stage, lengthAt, out); }
    void Count(unsigned which, uint32_t value) { WriteLe32(out->Ptr() + countsAt + 4 * which, value); }
};

void WriteTrapezoids(Writer* w) {
    Builder* b = w->b;
    uint32_t index = 0;
    // Numbered in a pass of their own, because neighbour links can point to trapezoids further
    // down the list.
    for (Trapezoid* t = b->head; t; t = t->next)
        t->index = index++;
    w->Count(COUNT_TRAPEZOIDS, index);
    w->Begin(TAG_TRAPEZOIDS);
    bool infinite = false;
    for (const Trapezoid* t = b->head; t; t = t->next) {
        for (const Trapezoid* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
            PutU32(w->out, (uint32_t)TrapezoidIndex(n));
        PutU16(w->out, (uint16_t)t->portalLeft);
        PutU16(w->out, (uint16_t)t->portalRight);
        float yHigh = (float)t->high.y, yLow = (float)t->low.y;
        float xHighLeft = (float)t->xHighLeft, xHighRight = (float)t->xHighRight;
        float xLowLeft = (float)t->xLowLeft, xLowRight = (float)t->xLowRight;
        // Pulls crossed bounds together: left 10.5 and right 10.25 are written as 10.5 for both.
        xHighRight = std::max(xHighRight, xHighLeft);
        xLowRight = std::max(xLowRight, xLowLeft);
        yHigh = std::max(yHigh, yLow);
        for (float v : {yHigh, yLow, xHighLeft, xHighRight, xLowLeft, xLowRight}) {
            infinite |= std::isinf(v) || std::isnan(v);
            PutF32(w->out, v);
        }
    }
    w->End();
    if (infinite) BuildFail(b, "Failure: Infinite trapezoid bounds");
}

// Depth-first from the root, the child pushed last taken first; each kind counts from its first index.
void NumberNodes(Builder* b, TArray<QueryNode*> kinds[3]) {
    const uint32_t firsts[3] = {FIRST_X_NODE_INDEX, FIRST_Y_NODE_INDEX, FIRST_SINK_NODE_INDEX};
    TArray<QueryNode*>& stack = b->stack;
    stack.Trunc(0);
    stack.Add(b->root);
    while (stack.Count()) {
        QueryNode* node = stack.Top();
        stack.Trunc(stack.Count() - 1);
        // A node shared by several parents is stacked more than once; the mark makes it keep its
        // first number.
        if (node->marks & MARK_NUMBERED) continue;
        node->marks |= MARK_NUMBERED;
        // The number is the first of its kind plus the node's place in the list, so the lists must
        // be written in this order.
        node->index = firsts[node->type] + kinds[node->type].Count();
        kinds[node->type].Add(node);
        if (node->type == SINK_NODE) continue;
        for (QueryNode* child : node->child)
            if (child) stack.Add(child);
    }
}

void WritePlane(Builder* b, unsigned stage, TArray<uint8_t>* out) {
    Writer w = {b, stage, out, 0, 0};
    w.Begin(TAG_COUNTS);
    w.countsAt = out->Count();
    for (unsigned i = 0; i < COUNTS; ++i)
        PutU32(out, 0);
    w.End();

    w.Count(COUNT_SEEDS, b->seeds.Count());
    w.Begin(TAG_SEEDS);
    for (unsigned i = 0; i < b->seeds.Count(); ++i) {
        PutF32(out, (float)b->seeds[i].x);
        PutF32(out, (float)b->seeds[i].y);
    }
    w.End();

    uint32_t vertexCount = 0;
    w.Begin(TAG_VERTICES);
    for (Vertex* v = b->vertices.Head(); v; v = b->vertices.Next(v)) {
        v->index = vertexCount++;
        PutF32(out, (float)v->x);
        PutF32(out, (float)v->y);
    }
    w.End();
    w.Count(COUNT_VERTICES, vertexCount);

    // Also numbers the trapezoids, which the sink nodes and array G need below.
    WriteTrapezoids(&w);

    TArray<QueryNode*> kinds[3];
    w.Begin(TAG_ROOT);
    // The type is enough to find the root: NumberNodes takes it off the stack first, so it has the
    // first index of its kind.
    out->Add(b->root->type);
    NumberNodes(b, kinds);
    w.End();
    w.Count(COUNT_X_NODES, kinds[X_NODE].Count());
    w.Count(COUNT_Y_NODES, kinds[Y_NODE].Count());
    w.Count(COUNT_SINK_NODES, kinds[SINK_NODE].Count());

    w.Begin(TAG_X_NODES);
    for (unsigned i = 0; i < kinds[X_NODE].Count(); ++i) {
        const QueryNode* node = kinds[X_NODE][i];
        PutU32(out, VertexIndex(b, node->segment.start));
        PutU32(out, VertexIndex(b, node->segment.end));
        PutU32(out, NodeIndex(node->child[0]));
        PutU32(out, NodeIndex(node->child[1]));
    }
    w.End();
    w.Begin(TAG_Y_NODES);
    for (unsigned i = 0; i < kinds[Y_NODE].Count(); ++i) {
        const QueryNode* node = kinds[Y_NODE][i];
        PutU32(out, VertexIndex(b, node->vertex));
        PutU32(out, NodeIndex(node->child[0]));
        PutU32(out, NodeIndex(node->child[1]));
    }
    w.End();
    w.Begin(TAG_SINK_NODES);
    for (unsigned i = 0; i < kinds[SINK_NODE].Count(); ++i)
        PutU32(out, kinds[SINK_NODE][i]->trapezoid->index);
    w.End();

    w.Count(COUNT_G, b->arrayG.Count());
    w.Begin(TAG_ARRAY_G);
    for (unsigned i = 0; i < b->arrayG.Count(); ++i)
        PutU32(out, b->arrayG[i]->index);
    w.End();

    w.Count(COUNT_PORTALS, b->defs.Count());
    w.Begin(TAG_PORTALS);
    for (unsigned i = 0; i < b->defs.Count(); ++i) {
        const PortalDef& def = b->defs[i];
        // After AssemblePortals at most one side has a count, and both are 0 for a portal without
        // ground.
        unsigned side = def.count[SIDE_LEFT] ? SIDE_LEFT : SIDE_RIGHT;
        // Both values are written in 16 bits: a first index of 65536 fails, and so does a run of
        // 1024, while 1023 passes.
        if (def.count[side] >= PORTAL_RUN_LIMIT || def.first[side] > 0xFFFF)
            BuildFail(b, "Failure: Portal run of %u trapezoids", def.count[side]);
        PutU16(out, (uint16_t)def.count[side]);
        PutU16(out, def.count[side] ? (uint16_t)def.first[side] : 0);
        PutU16(out, def.pairMap);
        PutU16(out, def.key);
        out->Add(def.flags);
    }
    w.End();
}

bool ValidCoordinate(double v) {
    return std::fabs(v) < 1e7; // quantized positions stay 32-bit integers; NaN fails too
}

} // namespace

PortalLinks* IPath::PathBuildLinksCreate() {
    PortalLinks* links = new (ALLOCZERO(sizeof(PortalLinks))) PortalLinks;
    links->records.Init();
    links->table.SetSlotCount(8);
    return links;
}

void IPath::PathBuildLinksFree(PortalLinks* links) {
    links->table.Destroy();
    links->records.FreeAll();
    links->~PortalLinks();
    FREE(links);
}

bool IPath::PathBuildPlane(unsigned stage, unsigned plane, unsigned segmentCount, const Segment* segments,
                           unsigned portalCount, const PortalRecord* portals, unsigned seedCount, const Seed* seeds,
                           MsProgress* progress, PortalLinks* links, TArray<uint8_t>* output) {
    Builder* b = BuildCreate(plane, links);
    // 1000 segments allow 65536 + 64000 = 129536 nodes; from 64512 segments on, the fixed limit of
    // 4194304 applies. The product is taken in 64 bits so that a huge count cannot wrap.
    b->bsp->nodeLimit = (unsigned)std::min<uint64_t>(IPath::BSP_NODE_LIMIT,
                                                     65536 + (uint64_t)IPath::BSP_NODES_PER_SEGMENT * segmentCount);
    for (unsigned i = 0; i < seedCount; ++i)
        b->seeds.Add(seeds[i]);
    // The whole list is checked before the first insertion, so a bad segment stops the plane
    // early; a portal of -1 passes.
    for (unsigned i = 0; i < segmentCount && !b->failed; ++i) {
        const Segment& s = segments[i];
        // The walks take the start as the higher end, and a point has no side.
        bool downward = s.end.y < s.start.y || (s.end.y == s.start.y && s.end.x < s.start.x);
        if (!ValidCoordinate(s.start.x) || !ValidCoordinate(s.start.y) || !ValidCoordinate(s.end.x) ||
            !ValidCoordinate(s.end.y) || !downward || (s.portal >= 0 && (unsigned)s.portal >= portalCount))
            BuildFail(b, "Failure: Bad pathing segment at (%g, %g) in map %u", s.start.x, s.start.y, plane);
    }
    if (progress) MsProgressPush(progress, 0.8f);
    for (unsigned i = 0; i < segmentCount && !b->failed; ++i) {
        BuildInsert(b, segments[i]);
        if (progress) MsProgressUpdate(progress, (float)(i + 1) / (float)segmentCount);
    }
    IPath::PathBspDestroy(b->bsp);
    b->bsp = nullptr;
    if (progress) {
        MsProgressPop(progress);
        MsProgressPush(progress, 0.1f);
    }
    while (!b->failed && BuildRemoveZeroHeight(b)) {
    }
    if (!b->failed) BuildPrune(b);
    if (progress) {
        MsProgressPop(progress);
        MsProgressPush(progress, 0.1f);
    }
    if (!b->failed) AssemblePortals(b, portalCount, portals);
    if (progress) MsProgressPop(progress);
    if (!b->failed) WritePlane(b, stage, output);
    // Read after WritePlane, which can still fail with part of its sections already in output, and
    // before the builder is destroyed.
    bool ok = !b->failed;
    BuildDestroy(b);
    return ok;
}
