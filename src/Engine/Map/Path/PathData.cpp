// What the walking planes are made of: plane 0 from the ground's flood outline and the collision object's lines,
// every further plane from one pathable prop's outline; the same lines carry the portals that join planes. The
// planes are built in increasing order behind their count.
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathBuildLocal.h"

using namespace IPath;
using namespace IPath::IBuild;

// Turns start points and line points into per-plane lists, then builds the planes from them one
// after another. PathDataSplitLines appends seeds, segments and portal records, turning each
// segment so that its start is the higher end. PathDataBuildPlanes cuts the three lists into one
// slice per plane with cursors that move forward together, so each list must be grouped by plane
// number in rising order. One PortalLinks serves the whole run, so a plane can use what earlier
// ones stored in it.
bool IPath::PathDataSplitLines(unsigned startCount, const float* startPoints, unsigned pointCount,
                               const LinePoint* points, PlaneInput* planes) {
    for (unsigned i = 0; i < startCount; ++i) {
        float x = startPoints[2 * i], y = startPoints[2 * i + 1];
        // Written as a negated range so that NaN is refused as well.
        if (!(x < SEED_LIMIT && x > -SEED_LIMIT && y < SEED_LIMIT && y > -SEED_LIMIT)) {
            LogMsgA(LOG_TYPE_ERROR, "Failure: Start point (%g, %g) beyond the path limits", x, y);
            return false;
        }
        // Whole multiples of 4, as 16-bit values of a quarter.
        double sx = (int16_t)(MathRound(x) / 4) * 4, sy = (int16_t)(MathRound(y) / 4) * 4;
        // The casts cut towards zero: 10 becomes 2 and then 8, -10 becomes -8. Within the seed
        // limit a quarter fits 16 bits, as 131071 / 4 gives 32767.
        planes->seeds.Add({sx, sy, 0});
    }
    unsigned planeFirst = 0;
    for (unsigned i = 0; i < pointCount; ++i) {
        const LinePoint& r = points[i];
        // Portal numbers start again with each plane, because PathBuildPlane gets that plane's
        // records alone.
        if (!i || r.plane != points[i - 1].plane) planeFirst = planes->portals.Count();
        if (r.flags & LINE_SEED) {
            planes->seeds.Add({r.x, r.y, (uint16_t)r.plane});
            continue;
        }
        if ((r.flags & LINE_END) || i + 1 == pointCount) continue;
        const LinePoint& n = points[i + 1];
        // From (0, 0) to (0, 10) the next point is the higher end, so it becomes the start.
        bool reversed = n.y > r.y || (n.y == r.y && n.x >= r.x);
        const LinePoint &s = reversed ? n : r, &e = reversed ? r : n;
        Segment segment = {{s.x, s.y}, {e.x, e.y}, {(double)e.x - s.x, (double)e.y - s.y}, (uint16_t)r.plane, -1};
        // Checked before the portal record is added, so that a dropped segment uses up no portal
        // number.
        if (segment.vector.x == 0 && segment.vector.y == 0) {
            LogMsgA(LOG_TYPE_DEBUG, "Degenerate pathing segment at (%g, %g)", s.x, s.y);
            continue;
        }
        if (r.flags & LINE_PORTAL) {
            // The record is added just below, so the count gives its index: with planeFirst 5 and
            // 7 records it is number 2.
            segment.portal = (int16_t)(planes->portals.Count() - planeFirst);
            // Swapping the ends swaps the sides: LINE_SIDE_1 gives 1 on a segment kept as it is
            // and 2 on a reversed one.
            uint8_t sides =
                (r.flags & LINE_SIDE_1 ? (reversed ? 2 : 1) : 0) | (r.flags & LINE_SIDE_2 ? (reversed ? 1 : 2) : 0);
            planes->portals.Add({(int16_t)r.plane, r.pairMap, r.key, sides});
        }
        planes->segments.Add(segment);
    }
    return true;
}

bool IPath::PathDataBuildPlanes(unsigned stage, unsigned propListCount, const PlaneInput& planes, MsProgress* progress,
                                TArray<uint8_t>* output) {
    unsigned countAt = output->Count();
    output->AddBytes("\0\0\0\0", 4);
    PortalLinks* links = PathBuildLinksCreate();
    unsigned segment = 0, portal = 0, seed = 0, planeCount = 0;
    bool ok = true;
    for (unsigned plane = 0;; ++plane) {
        unsigned segmentEnd = segment, portalEnd = portal, seedEnd = seed;
        while (segmentEnd < planes.segments.Count() && planes.segments[segmentEnd].map == plane)
            ++segmentEnd;
        while (portalEnd < planes.portals.Count() && planes.portals[portalEnd].plane == (int)plane)
            ++portalEnd;
        while (seedEnd < planes.seeds.Count() && planes.seeds[seedEnd].plane == plane)
            ++seedEnd;
        if (progress) MsProgressPush(progress, plane ? 0.0f : 1.0f);
        bool built = PathBuildPlane(stage, plane, segmentEnd - segment, planes.segments.Ptr() + segment,
                                    portalEnd - portal, planes.portals.Ptr() + portal, seedEnd - seed,
                                    planes.seeds.Ptr() + seed, progress, links, output);
        if (progress) MsProgressPop(progress);
        if (!built) {
            LogMsgA(LOG_TYPE_ERROR, "Failed to build path map for map index %d", plane);
            ok = false;
            break;
        }
        ++planeCount;
        segment = segmentEnd;
        portal = portalEnd;
        seed = seedEnd;
        // The segments decide when to stop; seeds or portals left over after the last segment
        // build no further plane.
        if (segment == planes.segments.Count()) break;
        if (planes.segments[segment].map != plane + 1) {
            LogMsgA(LOG_TYPE_ERROR, "Failure: Path map %u follows map %u", planes.segments[segment].map, plane);
            ok = false;
            break;
        }
    }
    // Found again by offset because output may have moved while it grew; the count is written
    // after a failure too.
    WriteLe32(output->Ptr() + countAt, planeCount);
    if (ok && planeCount < propListCount) {
        LogMsgA(LOG_TYPE_ERROR,
                "This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
                "props that have nothing but degenerate pathing segments. Check for props that have been placed in "
                "ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
                "rotated making it vertical would cause this error.Check DudIdiz.log for the locations of the "
                "degenerate pathing data.",
                propListCount, planeCount);
        ok = false;
    }
    PathBuildLinksFree(links);
    return ok;
}
