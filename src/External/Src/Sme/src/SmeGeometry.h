// Geometry occlusion: polygons that attenuate the direct and the reverb path of a sound, gathered into geometry
// objects placed in the world by a position and a rotation-and-scale matrix, and the query that the channels run
// along the line from the listener to each 3-D sound. Client thread only.
#pragma once
#include <cstdint>

#include "SmeResult.h"
#include "SmeSpatialTree.h"

// Flags of a polygon.
enum : uint8_t {
    SME_POLYGON_DOUBLE_SIDED = 0x1, // blocks both ways; a single-sided polygon only a line from back to front
    SME_POLYGON_DEGENERATE = 0x2,   // zero area: never crossed
};

struct SmeGeometryQuery;

struct SmeGeometryPolygon : SmeSpatialItem {
    SmeListNode link; // on its geometry's list of polygons
    float distance;   // of the plane from the origin along the normal
    SmeVector normal; // unit length, or 0 when degenerate; the front faces along it
    float directOcclusion;
    float reverbOcclusion;
    uint32_t vertexCount;
    uint8_t polygonFlags;
    SmeVector* vertices; // in the geometry's space, counter-clockwise seen from the front; stored after the record
};

struct SmeGeometry : SmeSpatialItem { // the box is in world space
    SmeListNode link;                 // on the query's list of geometries
    SmeGeometryQuery* query;
    SmeSpatialBox localBounds; // of all its polygons
    SmeVector position;
    float matrix[9]; // rotation and scale, row-major: world = matrix × local + position
    float inverse[9];
    SmeSpatialTree polygons; // its update list holds the polygons to bring up to date
    SmeListNode polygonList;
};

// A line as the walk carries it: in world space, or in a geometry's space while that geometry is tested.
struct SmeGeometryLine {
    SmeVector start;
    SmeVector end;
    float directGain; // transmission so far
    float reverbGain;
    SmeGeometry* geometry;
};

// The system's geometry: a tree over the geometry objects.
struct SmeGeometryQuery {
    SmeSpatialTree tree; // its update list holds the geometries to flush before the next query
    SmeListNode geometries;
    float worldSize;
    bool changed; // since the last system update cleared it
};

void SmeGeometryQueryInit(SmeGeometryQuery* query, float worldSize);
// Frees every geometry.
void SmeGeometryQueryRelease(SmeGeometryQuery* query);
bool SmeGeometryQueryHasGeometry(const SmeGeometryQuery* query);
// How much of the segment is blocked: 1 − the product of the transmissions of the polygons it crosses.
SmeResult SmeGeometryQueryLineOcclusion(SmeGeometryQuery* query, SmeVector from, SmeVector to, float* direct,
                                        float* reverb);

// An empty geometry at the origin with the identity matrix.
SmeResult SmeGeometryCreate(SmeGeometryQuery* query, SmeGeometry** geometry);
void SmeGeometryRelease(SmeGeometry* geometry);
// At least 3 vertices; occlusions are clamped to 0..1; NaN, infinite or out-of-range values answer 37.
SmeResult SmeGeometryAddPolygon(SmeGeometry* geometry, float directOcclusion, float reverbOcclusion, bool doubleSided,
                                int count, const SmeVector* vertices, SmeGeometryPolygon** polygon);
SmeResult SmeGeometrySetPosition(SmeGeometry* geometry, SmeVector position);
// A singular or non-finite matrix answers 37.
SmeResult SmeGeometrySetMatrix(SmeGeometry* geometry, const float matrix[9]);

// Brings the queued polygons up to date, then the geometry's bounds.
void SmeGeometryFlush(SmeGeometry* geometry);
// World box from the local one, and the geometry moved in the query's tree.
void SmeGeometryUpdateBounds(SmeGeometry* geometry);
// Runs the line through the geometry's polygons; false when the line is as good as blocked.
bool SmeGeometryTestLine(SmeGeometry* geometry, SmeGeometryLine* line);
