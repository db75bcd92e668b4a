// The navigation mesh holder: the mesh's loading, and altitude, path and traced-move queries on it.
#include <cstdlib>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/PathEngine/Pe.h"

// Answers height, route and blocked-move questions for a map through the library table that was
// current when the holder was made. PeImport loads and prepares the mesh; the queries then turn
// map points into mesh positions through PositionOf and treat cell -1 as no answer. They use the
// engine and mesh without checking them, so a caller must ask PeHasMesh first. The table that
// loaded a mesh also releases it, in PeDestroy.
struct PeHolder {
    const PeLibrary* engine; // null without the library
    void* mesh;
};

namespace {

// One fixed z serves each position lookup, so the z of a caller's point plays no part.
constexpr int32_t QUERY_Z = 50000;
#ifdef VANDREL_TEST_HOOKS
const PeLibrary* s_library;
#else
constexpr const PeLibrary* s_library = nullptr; // no path engine library: every holder keeps its data
#endif

PeMeshPosition PositionOf(const PeHolder* h, float x, float y) {
    return h->engine->position(h->mesh, MathRound(x), MathRound(y), QUERY_Z);
}

void ReleaseMesh(PeHolder* h) {
    if (h->mesh) h->engine->releaseMesh(h->mesh);
    h->mesh = nullptr;
}

// Where the move from p to the target crosses the blocking edge's line, kept on the edge's open side.
void Contact(const PeMeshPosition& p, int32_t tx, int32_t ty, const PeEdge& edge, int32_t* cx, int32_t* cy) {
    // Solves for s, the fraction along the edge where the two lines cross. A move from (0, 0) to
    // (10, 0) against the edge (5, -5) to (5, 5) gives cross -100 and s = 0.5, so the contact is
    // (5, 0). Parallel lines have no crossing and leave the contact at p.
    float ex = (float)(edge.x1 - edge.x0), ey = (float)(edge.y1 - edge.y0);
    float mx = (float)(tx - p.x), my = (float)(ty - p.y);
    float cross = ex * my - ey * mx;
    if (cross == 0) {
        *cx = p.x, *cy = p.y;
    } else {
        float s = (mx * (float)(edge.y0 - p.y) - my * (float)(edge.x0 - p.x)) / cross;
        *cx = (int32_t)((float)edge.x0 + s * ex);
        *cy = (int32_t)((float)edge.y0 + s * ey);
    }
    // The casts to int cut off fractions, which can put the point just over the line; one unit
    // along the axis more nearly square to the edge brings it back.
    if ((float)(*cx - edge.x0) * ey > (float)(*cy - edge.y0) * ex) {
        if (std::abs(ey) > std::abs(ex))
            *cx += ey <= 0 ? 1 : -1;
        else
            *cy += ex < 0 ? -1 : 1;
    }
}

} // namespace

PeHolder* PeCreate() {
    auto* h = new PeHolder{};
    h->engine = s_library;
    return h;
}

PeHolder* PeImport(unsigned bytes, const void* data) {
    PeHolder* h = PeCreate();
    // Having no library or no bytes is not a failure: the caller still gets a holder, without a
    // mesh.
    if (!bytes || !h->engine) return h;
    h->mesh = h->engine->loadMesh("tok", data, bytes);
    if (!h->mesh) {
        PeDestroy(h);
        return nullptr;
    }
    h->engine->preprocess(h->mesh, 0);
    h->engine->preprocess(h->mesh, 1);
    return h;
}

void PeDestroy(PeHolder* h) {
    if (!h) return;
    ReleaseMesh(h);
    delete h;
}

bool PeHasMesh(const PeHolder* h) {
    return h && h->mesh;
}

bool PeQueryAltitude(const PeHolder* h, const MapPosition& point, float* altitude) {
    *altitude = 0;
    PeMeshPosition p = PositionOf(h, point.x, point.y);
    if (p.cell == -1) return false;
    *altitude = -h->engine->height(h->mesh, p);
    return true;
}

void PeFindPath(const PeHolder* h, const MapPosition& start, const MapPosition& goal, unsigned maxCount,
                unsigned* count, MapPosition* points) {
    *count = 0;
    PeMeshPosition from = PositionOf(h, start.x, start.y), to = PositionOf(h, goal.x, goal.y);
    if (from.cell == -1 || to.cell == -1) return;
    // The path's positions past maxCount are not wanted; the library writes at most that many.
    auto* positions = new PeMeshPosition[maxCount];
    unsigned length = 0;
    if (h->engine->findPath(h->mesh, from, to, maxCount, &length, positions)) {
        *count = length < maxCount ? length : maxCount;
        for (unsigned i = 0; i < *count; ++i)
            points[i] = {(float)positions[i].x, (float)positions[i].y, 0, 0};
    }
    delete[] positions;
}

void PeTraceMove(const PeHolder* h, const MapPosition& start, const float move[2], bool stopAtContact,
                 unsigned maxCount, unsigned* count, MapPosition* points) {
    *count = 0;
    PeMeshPosition p = PositionOf(h, start.x, start.y);
    if (p.cell == -1) return;
    float mx = move[0], my = move[1];
    auto write = [&](int32_t x, int32_t y) {
        if (*count < maxCount) points[(*count)++] = {(float)x, (float)y, 0, 0};
    };
    // The first pass tries the move itself, the second a single slide along the edge it met, so at
    // most two points come out.
    for (unsigned pass = 0; pass < 2; ++pass) {
        int32_t tx = MathRound((float)p.x + mx), ty = MathRound((float)p.y + my);
        PeEdge edge;
        if (!h->engine->firstCollision(h->mesh, p, tx, ty, &edge)) {
            write(tx, ty);
            return;
        }
        int32_t cx, cy;
        Contact(p, tx, ty, edge, &cx, &cy);
        write(cx, cy);
        if (stopAtContact) return;
        p = h->engine->position(h->mesh, cx, cy, QUERY_Z);
        // The rest of the move slides along the edge.
        float ex = (float)(edge.x1 - edge.x0), ey = (float)(edge.y1 - edge.y0);
        float lengthSq = ex * ex + ey * ey;
        // Projects the move onto the edge: a move of (10, 4) along an edge of (0, 10) gives k = 40
        // / 100 = 0.4 and a slide of (0, 4). An edge without length gives no slide.
        float k = lengthSq != 0 ? (ex * mx + ey * my) / lengthSq : 0;
        mx = ex * k, my = ey * k;
        if ((float)(MathRound(mx) + p.x - edge.x0) * ey > (float)(MathRound(my) + p.y - edge.y0) * ex) {
            if (std::abs(ex) < std::abs(ey))
                mx += ey <= 0 ? 1 : -1;
            else
                my += ex < 0 ? -1 : 1;
        }
    }
}

#ifdef VANDREL_TEST_HOOKS
void PeSetLibraryForTest(const PeLibrary* library) {
    s_library = library;
}
#endif
