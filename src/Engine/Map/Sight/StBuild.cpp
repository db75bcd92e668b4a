// The sight build: the solids of the props' and ground cover's models, each placement filed into a 2-D tree by
// its bounds, and the tree, placements and solids written as the chunk's sections.
#include <bit>
#include <cmath>
#include <initializer_list>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/StLocal.h"
#include "Engine/Map/Zones/Zones.h"

using namespace IStSight;

// A childless node takes this many placements whatever their size; the next one small enough makes
// it split.
constexpr unsigned ST_NODE_KEEP_COUNT = 5;
// Serves two tests: the smallest determinant at which three planes count as meeting in a point,
// and how far outside a plane a corner may lie and still belong to the solid.
constexpr float ST_PLANE_EPSILON = 0.01f;
// A prop with this flag bit gets no placement, so it never blocks a line.
constexpr uint8_t ST_PROP_SKIP = 0x80;
constexpr unsigned ST_ZONE_MIN_LEVEL = 1;
// Placements without extent at one point would split nodes forever; this deep, a node keeps what it gets.
constexpr unsigned ST_MAX_DEPTH = 40;

// The builder owns the models; placements and tree nodes merely point at them. The table is
// emptied before the models it refers to go, and the plane arrays are freed by hand because
// ReadSolids constructs them in place.
StBuilder::~StBuilder() {
    modelTable.Destroy();
    for (unsigned m = 0; m < models.Count(); ++m) {
        StModel* model = models[m];
        for (unsigned s = 0; s < model->solids.Count(); ++s)
            model->solids[s].planes.Free();
        delete model;
    }
}

// Placements with the same model name share one StModel, so its file is read and its corners are
// computed once. A new model has no solids until Gather has read its file.
StModel* IStSight::StFindModel(StBuilder* builder, const char16_t* name) {
    if (!builder->modelTable.SlotCount()) builder->modelTable.SetSlotCount(64);
    if (StModel* model = builder->modelTable.FindString(name)) return model;
    StModel* model = new StModel;
    model->file = nullptr;
    model->name = name;
    builder->models.Add(model);
    builder->modelTable.Add(model, StrHashI(name));
    return model;
}

static float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point on three planes, or false when they meet in no single point.
static bool StIntersectPlanes(const StPlane& pu, const StPlane& pv, const StPlane& pw, Vec3* point) {
    Vec3 u = {pu.nx, pu.ny, pu.nz}, v = {pv.nx, pv.ny, pv.nz}, w = {pw.nx, pw.ny, pw.nz};
    // Cramer's rule in cross products, for planes written as n·p + d = 0. For x = 2, y = 3, z = 4
    // the d values are -2, -3, -4 and det is 1; the first component is -(-2 · 1) = 2.
    Vec3 vw = Cross(v, w), wu = Cross(w, u), uv = Cross(u, v);
    float det = Dot(u, vw);
    // The determinant nears zero when two of the planes are parallel or all three share a
    // direction, and dividing by it would throw the point far away.
    if (std::fabs(det) <= ST_PLANE_EPSILON) return false;
    for (unsigned i = 0; i < 3; ++i) {
        float value = -(pu.d * (&vw.x)[i] + pv.d * (&wu.x)[i] + pw.d * (&uv.x)[i]) / det;
        (&point->x)[i] = value;
    }
    return true;
}

// The corners of every solid: intersections of three of its planes that lie inside all of them.
static void ModelVertices(StModel* model) {
    // Set before the work, so a model that turns out to have no corners is not tried again for its
    // next placement.
    model->verticesDone = true;
    for (unsigned s = 0; s < model->solids.Count(); ++s) {
        const TArray<StPlane>& planes = model->solids[s].planes;
        unsigned n = planes.Count();
        // Tries each set of three planes once: a box has 6 planes, so 20 sets, of which 8 give
        // corners. A corner where more than three planes meet is added repeatedly, which does not
        // alter the bounds taken from it.
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = i + 1; j < n; ++j) {
                for (unsigned k = j + 1; k < n; ++k) {
                    Vec3 p;
                    if (!StIntersectPlanes(planes[i], planes[j], planes[k], &p)) continue;
                    bool inside = true;
                    // Plane normals point out of the solid, so inside means a distance of at most
                    // zero. The tolerance is needed because rounding can put a corner slightly
                    // outside the very planes it was computed from.
                    for (unsigned q = 0; q < n && inside; ++q)
                        inside = planes[q].nx * p.x + planes[q].ny * p.y + planes[q].nz * p.z + planes[q].d <=
                                 ST_PLANE_EPSILON;
                    if (inside) model->vertices.Add(p);
                }
            }
        }
    }
}

static void StTreeInsert(StNode* node, StBuildPlacement* placement, unsigned axis);

static float Area(const float rect[4]) {
    return (rect[2] - rect[0]) * (rect[3] - rect[1]);
}

// Child 0 is the low side of the split and child 1 the high side. With a split at 50, bounds
// 40..50 go to child 0, 50..60 to child 1, and 40..60 to both, so one placement can end up in
// several nodes. The axis flips at each level.
static void StTreePushDown(StBuildPlacement* placement, StNode* node, unsigned axis) {
    float lo = placement->bounds[axis], hi = placement->bounds[axis + 2];
    if (node->split <= lo) {
        StTreeInsert(node->child[1], placement, axis ^ 1);
    } else if (node->split >= hi) {
        StTreeInsert(node->child[0], placement, axis ^ 1);
    } else {
        StTreeInsert(node->child[0], placement, axis ^ 1);
        StTreeInsert(node->child[1], placement, axis ^ 1);
    }
}

// The axis must be the one node->split was computed on; the recursion keeps this by starting with
// axis 0 at the root and flipping it on the way down.
static void StTreeSplit(StNode* node, unsigned axis) {
    float s = node->split;
    for (unsigned c = 0; c < 2; ++c) {
        StNode* child = new StNode;
        for (unsigned i = 0; i < 4; ++i)
            child->rect[i] = node->rect[i];
        // Child 0 gets the split as its high edge, child 1 as its low edge.
        child->rect[c ? axis : axis + 2] = s;
        unsigned other = axis ^ 1;
        // Children split on the other axis, at the middle of their own rectangle.
        child->split = (child->rect[other] + child->rect[other + 2]) / 2;
        child->placements.SetGrowthStep(64);
        child->depth = node->depth + 1;
        node->child[c] = child;
    }
    // Everything the node held moves down, including placements larger than a quarter of its area.
    // The list is taken aside first so that the node is empty before its contents are filed again.
    TArray<StBuildPlacement*> kept;
    for (unsigned i = 0; i < node->placements.Count(); ++i)
        kept.Add(node->placements[i]);
    node->placements.Free();
    for (unsigned i = 0; i < kept.Count(); ++i)
        StTreePushDown(kept[i], node, axis);
}

static void StTreeInsert(StNode* node, StBuildPlacement* placement, unsigned axis) {
    float nodeArea = Area(node->rect), area = Area(placement->bounds);
    ASSERT_TEXT(node->rect[0] <= node->rect[2] && node->rect[1] <= node->rect[3], "MathRectIsValid(rect)");
    ASSERT_TEXT(placement->bounds[0] <= placement->bounds[2] && placement->bounds[1] <= placement->bounds[3],
                "MathRectIsValid(rect)");
    // Children come in pairs, so testing the first is enough. A node that has split counts as
    // crowded even though its own list was emptied.
    bool crowded = node->child[0] || node->placements.Count() >= ST_NODE_KEEP_COUNT;
    // A placement larger than a quarter of the node stays here, since it would probably straddle
    // splits further down. In a crowded 100 by 100 node, one of 40 by 40 (1600 against 2500) goes
    // down and one of 60 by 60 (3600) stays.
    if (crowded && area <= nodeArea / 4 && node->depth < ST_MAX_DEPTH) {
        if (!node->child[0]) StTreeSplit(node, axis);
        StTreePushDown(placement, node, axis);
    } else {
        node->placements.Add(placement);
    }
}

// Bounds from the model's corners placed in the world; false for a model without corners or a placement whose
// bounds are not numbers.
static bool StPlacePlacement(StBuildPlacement* placement) {
    StModel* model = placement->model;
    // These rows take the model into the world. They serve the bounds here and are inverted later
    // by StWritePlacements.
    ModelMakeMatrix(placement->position, placement->forward, placement->up, placement->scale, placement->rows[0],
                    placement->rows[1], placement->rows[2]);
    if (!model->verticesDone) ModelVertices(model);
    if (!model->vertices.Count()) return false;
    float* b = placement->bounds;
    // Starting inside out lets the first corner set all four bounds. A coordinate that is not a
    // number fails both comparisons and leaves them infinite, which the check at the end refuses.
    b[0] = b[1] = HUGE_VALF;
    b[2] = b[3] = -HUGE_VALF;
    for (unsigned i = 0; i < model->vertices.Count(); ++i) {
        const Vec3& v = model->vertices[i];
        // Height is left out because the tree divides the map in x and y alone.
        for (unsigned axis = 0; axis < 2; ++axis) {
            const float* row = placement->rows[axis];
            float value = row[0] * v.x + row[1] * v.y + row[2] * v.z + row[3];
            b[axis] = value < b[axis] ? value : b[axis];
            b[axis + 2] = value > b[axis + 2] ? value : b[axis + 2];
        }
    }
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(b[i])) return false;
    return true;
}

// Nodes in writing order: depth first, a node before its children, the second child's subtree first.
static void Order(StNode* root, TArray<StNode*>* nodes) {
    TArray<StNode*> pending;
    pending.Add(root);
    while (pending.Count()) {
        StNode* node = pending.Top();
        pending.Trunc(pending.Count() - 1);
        nodes->Add(node);
        // The list is a stack, so the child added last is written first. A parent always precedes
        // its children, which the importer requires of their offsets.
        if (node->child[0]) {
            pending.Add(node->child[0]);
            pending.Add(node->child[1]);
        }
    }
}

static void PutU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    buffer->AddBytes(bytes, 4);
}

static void PutF32(TArray<uint8_t>* buffer, float value) {
    PutU32(buffer, std::bit_cast<uint32_t>(value));
}

// A model is written when the first placement using it is met, and byteOffset doubles as the mark
// that this has happened. Models whose placements all stayed out of the tree are not written. The
// record is the solid count, the offset of each solid, then the solids themselves.
static void StWriteModels(const TArray<StNode*>& nodes, TArray<uint8_t>* buffer) {
    for (unsigned n = 0; n < nodes.Count(); ++n) {
        for (unsigned p = 0; p < nodes[n]->placements.Count(); ++p) {
            StModel* model = nodes[n]->placements[p]->model;
            if (model->byteOffset != ST_NONE) continue;
            ASSERT_TEXT(model->solids.Count(), "model.solids.Count()");
            model->byteOffset = buffer->Count();
            unsigned solids = model->solids.Count();
            PutU32(buffer, solids);
            // Solid offsets count from the start of the section, not of the record, and are worked
            // out before the solids are written. For a first model with two solids, the first
            // having 6 planes, they are 4 + 8 = 12 and 12 + 8 + 96 = 116. The step must match the
            // size written below.
            uint32_t at = buffer->Count() + 4 * solids;
            for (unsigned s = 0; s < solids; ++s) {
                PutU32(buffer, at);
                at += 8 + 16 * model->solids[s].planes.Count();
            }
            for (unsigned s = 0; s < solids; ++s) {
                const StSolid& solid = model->solids[s];
                ASSERT(solid.planes.Count());
                PutU32(buffer, solid.flags);
                PutU32(buffer, solid.planes.Count());
                for (unsigned i = 0; i < solid.planes.Count(); ++i) {
                    const StPlane& plane = solid.planes[i];
                    for (float value : {plane.nx, plane.ny, plane.nz, plane.d})
                        PutF32(buffer, value);
                }
            }
        }
    }
}

// The rows taking world space into the model's space. A transform that cannot be inverted stays as it is: the
// graphics core's inverse answers zero rows for it.
static void StInvertTransform(const float in[3][4], float out[3][4]) {
    GrMatrix matrix = {};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned k = 0; k < 4; ++k)
            matrix.m[r][k] = in[r][k];
    GrMatrixInvert(&matrix);
    // Only the 3 by 3 part is tested, because the translation column says nothing about whether
    // the inverse exists.
    bool singular = true;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned k = 0; k < 3; ++k)
            singular = singular && matrix.m[r][k] == 0;
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned k = 0; k < 4; ++k)
            out[r][k] = singular ? in[r][k] : matrix.m[r][k];
}

// Must run after StWriteModels, which sets the model offsets, and before StWriteTree, which needs
// the indices given here. A placement filed in several nodes is written once, at the first of
// them. Its record is the model offset, twelve floats of the inverse and the id.
static void StWritePlacements(const TArray<StNode*>& nodes, TArray<uint8_t>* buffer) {
    for (unsigned n = 0; n < nodes.Count(); ++n) {
        for (unsigned p = 0; p < nodes[n]->placements.Count(); ++p) {
            StBuildPlacement* placement = nodes[n]->placements[p];
            if (placement->index != ST_NONE) continue;
            ASSERT_TEXT(buffer->Count() % ST_PLACEMENT_BYTES == 0, "buffer->Count() % sizeof(StPlacement) == 0");
            ASSERT_TEXT(placement->model->byteOffset != ST_NONE, "placement.model->byteOffset != (unsigned)-1");
            placement->index = buffer->Count() / ST_PLACEMENT_BYTES;
            PutU32(buffer, placement->model->byteOffset);
            float inverse[3][4];
            StInvertTransform(placement->rows, inverse);
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned k = 0; k < 4; ++k)
                    PutF32(buffer, inverse[r][k]);
            PutU32(buffer, placement->id);
        }
    }
}

// Takes two passes, because a node is written before its children and their offsets are not yet
// known. The first pass leaves zeros in the child slots and the second fills them in. Zero can
// stand for no child because offset 0 is the root.
static void StWriteTree(const TArray<StNode*>& nodes, TArray<uint8_t>* buffer) {
    for (unsigned n = 0; n < nodes.Count(); ++n) {
        StNode* node = nodes[n];
        ASSERT_TEXT(node->byteOffset == ST_NONE, "node->byteOffset == (unsigned)-1");
        node->byteOffset = buffer->Count();
        PutU32(buffer, 0);
        PutU32(buffer, 0);
        PutF32(buffer, node->split);
        PutU32(buffer, node->placements.Count());
        for (unsigned p = 0; p < node->placements.Count(); ++p) {
            ASSERT_TEXT(node->placements[p]->index != ST_NONE, "node.models[i]->index != (unsigned)-1");
            PutU32(buffer, node->placements[p]->index);
        }
    }
    for (unsigned n = 0; n < nodes.Count(); ++n) {
        StNode* node = nodes[n];
        if (!node->child[0]) continue;
        for (unsigned c = 0; c < 2; ++c) {
            ASSERT_TEXT(node->child[c]->byteOffset != ST_NONE, "node->byteOffset != (unsigned)-1");
            WriteLe32(buffer->Ptr() + node->byteOffset + 4 * c, node->child[c]->byteOffset);
        }
    }
}

// The nodes hold pointers into builder->placements, so that array must not grow from here on. Even
// without placements the tree section holds a root node.
void IStSight::StBuildSections(StBuilder* builder, const float rect[4], TArray<uint8_t>* tree,
                               TArray<uint8_t>* placements, TArray<uint8_t>* models) {
    StNode root;
    for (unsigned i = 0; i < 4; ++i)
        root.rect[i] = rect[i];
    root.split = (rect[0] + rect[2]) / 2;
    root.placements.SetGrowthStep(64);
    for (unsigned i = 0; i < builder->placements.Count(); ++i) {
        StBuildPlacement* placement = &builder->placements[i];
        // The root is entered with axis 0 to match its split between left and right. A placement
        // refused here is in no node and so reaches none of the sections.
        if (placement->model->solids.Count() && StPlacePlacement(placement)) StTreeInsert(&root, placement, 0);
    }
    TArray<StNode*> nodes;
    Order(&root, &nodes);
    StWriteModels(nodes, models);
    StWritePlacements(nodes, placements);
    StWriteTree(nodes, tree);
    // Starts at 1 because nodes[0] is the root, which lives on the stack.
    for (unsigned n = 1; n < nodes.Count(); ++n)
        delete nodes[n];
}

// Each model's solids from its collision file; a file that cannot be had leaves the model without solids, and
// a solid without planes is left out.
static void ReadSolids(StModel* model) {
    TArray<uint32_t> flags, planeCounts;
    TArray<ModelFileRecord> planes;
    ModelFileReadSolids(model->file, &flags, &planeCounts, &planes);
    ASSERT(flags.Count() == planeCounts.Count());
    unsigned at = 0;
    for (unsigned s = 0; s < flags.Count(); ++s) {
        unsigned count = planeCounts[s];
        // The planes of all solids form one flat list, so a skipped solid must still advance the
        // position or later solids would take its planes. A count running past the list's end is
        // skipped too.
        if (!count || at + count > planes.Count()) {
            at += count;
            continue;
        }
        StSolid* solid = model->solids.Push();
        solid->flags = flags[s] & 0xF;
        // Constructs the array in place before its first Add; the builder's destructor frees it.
        new (&solid->planes) TArray<StPlane>;
        for (unsigned i = 0; i < count; ++i, ++at) {
            const uint32_t* w = planes[at].words;
            solid->planes.Add({std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2]),
                               std::bit_cast<float>(w[3])});
        }
    }
}

static void Gather(StBuilder* builder, const Props* props, void* zones) {
    TArray<PropInfo> infos;
    if (props) PrGetPropInfos(props, &infos);
    for (unsigned i = 0; i < infos.Count(); ++i) {
        const PropInfo& info = infos[i];
        if (info.flags & ST_PROP_SKIP) continue;
        StBuildPlacement* placement = builder->placements.Push();
        *placement = {};
        // Zero would be a valid index, so the cleared placement needs ST_NONE to count as not yet
        // written.
        placement->index = ST_NONE;
        placement->model = StFindModel(builder, info.modelName);
        placement->position = info.position;
        placement->forward = info.forward;
        placement->up = info.up;
        placement->scale = info.scale;
        placement->id = info.id;
    }
    TArray<ZonePlacement> zonePlacements;
    if (zones) ZnGetPlacements((CZones*)zones, ST_ZONE_MIN_LEVEL, true, &zonePlacements);
    for (unsigned i = 0; i < zonePlacements.Count(); ++i) {
        const ZonePlacement& zone = zonePlacements[i];
        StBuildPlacement* placement = builder->placements.Push();
        *placement = {};
        placement->index = ST_NONE;
        placement->model = StFindModel(builder, zone.modelName);
        placement->position = {zone.position[0], zone.position[1], zone.position[2]};
        placement->forward = {0, 1, 0};
        placement->up = {zone.up[0], zone.up[1], zone.up[2]};
        placement->scale = zone.scale;
        // Ground cover has no id of its own; the importer leaves such placements out of the id
        // table, so StSetState cannot reach them.
        placement->id = ST_NONE;
    }
    // Files are read after all placements are gathered, once per distinct name. A model whose file
    // does not open keeps no solids, and StBuildSections passes its placements over.
    for (unsigned m = 0; m < builder->models.Count(); ++m) {
        StModel* model = builder->models[m];
        unsigned error = 0;
        model->file = ModelFileOpenCollision(model->name, &error);
        if (!model->file) continue;
        ReadSolids(model);
        HandleClose(model->file);
        model->file = nullptr;
    }
}

static void StBuild(const Props* props, void* zones, const MapParams& params, TArray<uint8_t>* tree,
                    TArray<uint8_t>* placements, TArray<uint8_t>* models) {
    StBuilder builder;
    Gather(&builder, props, zones);
    const float rect[4] = {params.left, params.top, params.right, params.bottom};
    StBuildSections(&builder, rect, tree, placements, models);
}

int StBloat(const MapBloatState* state, unsigned bytes, const void* data, const Props* props, void* zones,
            TArray<uint8_t>* buffer) {
    ASSERT_TEXT((data || !bytes), "stripData || !stripDataLength");
    ASSERT(buffer);
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + bytes;
    // The length is tested first so that the two header reads stay inside the data, which may be
    // null when bytes is 0.
    if (bytes < 8 || ReadLe32(cursor) != ST_SIGNATURE || ReadLe32(cursor + 4) != ST_VERSION) {
        LogMsgA(LOG_TYPE_ERROR, "Sight: Stripped chunk of %u bytes has a bad header", bytes);
        return 0;
    }
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, ST_TAG_END, nullptr)) {
        LogMsgA(LOG_TYPE_ERROR, "Sight: Stripped chunk has no end section");
        return 0;
    }
    // The sections are built aside, so a refused chunk leaves the caller's buffer as it was. From
    // the Stripped chunk just the header and end tag are checked; the content comes from the props
    // and zones.
    TArray<uint8_t> tree, placements, models;
    StBuild(props, zones, state->params, &tree, &placements, &models);
    StWriteChunk(tree, placements, models, buffer);
    return 1;
}
