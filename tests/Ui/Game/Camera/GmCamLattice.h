// A lattice double of the map queries the camera makes, under the map core of a default map (rectangle -3072 to
// 3072 both ways): a 96-unit height lattice given by a function of its corners, with altitude, the terrain profile
// along a segment (exact over the lattice's triangles, as the terrain splits its cells), the lattice's bounds and
// heights, and props as boxes that rays and segments meet. It creates the map and installs itself while it lives.
#pragma once
#include <functional>
#include <vector>

#include "Engine/Map/MapForTest.h"

class GmCamLattice : public CMapAbsentModules {
public:
    // Height (z, down) of corner (column, row); corner (c, r) lies at x = -3072 + 96 c, y = 3072 - 96 r.
    using Height = std::function<float(unsigned column, unsigned row)>;
    static constexpr float kLeft = -3072, kTop = -3072, kRight = 3072, kBottom = 3072;
    static constexpr float kCell = 96;

    explicit GmCamLattice(Height height, MapLatticeBounds bounds = {0, 0, 65, 65});
    ~GmCamLattice() override;
    GmCamLattice(const GmCamLattice&) = delete;
    GmCamLattice& operator=(const GmCamLattice&) = delete;

    // The lattice's surface under a point (its edge cells carry it on past the lattice).
    float Ground(float x, float y) const;

    struct Box {
        Vec3 low, high;
    };
    std::vector<Box> props;
    unsigned profiles = 0; // profile queries answered
    unsigned reads = 0;    // lattice reads

    bool TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal) override;
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* points) override;
    void TrnGetLatticeBounds(MapLatticeBounds* bounds) override;
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override;
    bool TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) override;
    bool PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop, unsigned* layer) override;

private:
    Height m_height;
    MapLatticeBounds m_bounds;
};

// Lattices the camera tests fly over.
namespace GmCamGround {
// Ground at z 0 with a ridge along a row, rising `height` at `row` and falling back over `width` rows either side.
GmCamLattice::Height Ridge(unsigned row, float height, unsigned width);
// A plane at z 0 on row 0, falling `rise` per row (z grows downward).
GmCamLattice::Height Slope(float rise);
inline GmCamLattice::Height Flat(float z) {
    return [z](unsigned, unsigned) { return z; };
}
} // namespace GmCamGround
