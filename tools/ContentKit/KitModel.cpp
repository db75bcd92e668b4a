// Meshes built from a few shapes, and the packed model files made of them, as the file servers send models.
#include <cmath>

#include "ContentKit.h"
#include "Engine/Model/ModelFixtureChunks.h"

namespace {

constexpr float PI = 3.14159265f;
// Sequence time runs 100000 to the second; the fall takes one, after the standing sequence's second. A bone's angle
// word w is the angle w * 2 pi / 65536 - pi: 32768 is upright, 16384 a quarter turn.
constexpr int32_t SECOND = 100000, FALL_START = 2 * SECOND;
constexpr uint16_t ANGLE_NONE = 32768, ANGLE_QUARTER = 16384;

// A vertex of a ring: on the circle of radius r at height z (model space: z grows downward), texture (u, v).
void AddVertex(KitMesh* mesh, float x, float y, float z, const float normal[3], float u, float v) {
    mesh->positions.insert(mesh->positions.end(), {x, y, z});
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (unsigned i = 0; i < 3; ++i)
        mesh->normals.push_back(length > 0 ? normal[i] / length : (i == 2 ? -1.0f : 0.0f));
    mesh->texCoords.insert(mesh->texCoords.end(), {u, v});
}

} // namespace

void KitMeshQuad(KitMesh* mesh, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    mesh->indices.insert(mesh->indices.end(), {a, b, c, a, c, d});
}

void KitMeshLathe(KitMesh* mesh, const std::vector<std::pair<float, float>>& profile, unsigned sides, float x, float y,
                  float wrap, const KitShapeFunc& shape) {
    const auto first = (uint16_t)(mesh->positions.size() / 3);
    for (size_t ring = 0; ring < profile.size(); ++ring) {
        const auto [radius, z] = profile[ring];
        // The slope of the profile gives the normals a vertical part.
        const auto& before = profile[ring ? ring - 1 : ring];
        const auto& after = profile[ring + 1 < profile.size() ? ring + 1 : ring];
        const float dr = after.first - before.first, dz = after.second - before.second;
        for (unsigned side = 0; side <= sides; ++side) {
            const float angle = 2 * PI * (float)side / (float)sides;
            const float scale = shape ? shape(angle, (float)ring / (float)(profile.size() - 1)) : 1.0f;
            const float c = std::cos(angle), s = std::sin(angle);
            const float normal[3] = {c * -dz, s * -dz, dr};
            AddVertex(mesh, x + c * radius * scale, y + s * radius * scale, z, normal,
                      wrap * (float)side / (float)sides, (float)ring / (float)(profile.size() - 1));
        }
    }
    for (size_t ring = 0; ring + 1 < profile.size(); ++ring)
        for (unsigned side = 0; side < sides; ++side) {
            auto at = [&](size_t r, unsigned s) { return (uint16_t)(first + r * (sides + 1) + s); };
            KitMeshQuad(mesh, at(ring, side), at(ring, side + 1), at(ring + 1, side + 1), at(ring + 1, side));
        }
}

void KitMeshBox(KitMesh* mesh, const float low[3], const float high[3]) {
    // Each face: its normal axis and sign, and two axes spanning it.
    static const int kFaces[6][3] = {{0, -1, 1}, {0, 1, 1}, {1, -1, 0}, {1, 1, 0}, {2, -1, 0}, {2, 1, 0}};
    for (const auto& face : kFaces) {
        const int axis = face[0], sign = face[1];
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        float normal[3] = {0, 0, 0};
        normal[axis] = (float)sign;
        const auto first = (uint16_t)(mesh->positions.size() / 3);
        for (unsigned corner = 0; corner < 4; ++corner) {
            float p[3];
            p[axis] = sign < 0 ? low[axis] : high[axis];
            p[a] = (corner == 1 || corner == 2) ? high[a] : low[a];
            p[b] = corner >= 2 ? high[b] : low[b];
            AddVertex(mesh, p[0], p[1], p[2], normal, (corner == 1 || corner == 2) ? 1.0f : 0.0f,
                      corner >= 2 ? 1.0f : 0.0f);
        }
        KitMeshQuad(mesh, first, (uint16_t)(first + 1), (uint16_t)(first + 2), (uint16_t)(first + 3));
    }
}

void KitMeshTwoSided(KitMesh* mesh) {
    const size_t count = mesh->indices.size();
    for (size_t i = 0; i < count; i += 3)
        mesh->indices.insert(mesh->indices.end(), {mesh->indices[i], mesh->indices[i + 2], mesh->indices[i + 1]});
}

std::vector<uint8_t> KitModel(const std::vector<KitModelPart>& parts, const KitModelOptions& options) {
    FixtureModel model;
    model.geometry.skeletonSignature = options.skeletonSignature;
    model.geometry.visSignature = options.visSignature;
    model.hasSkeleton = options.ownSkeleton;
    model.skeleton.cylinders = {{0, options.radius, options.height, 0}};
    if (!options.ownSkeleton) model.geometry.extraFlags = 0x1; // a group component: skinned to the root
    for (const KitModelPart& part : parts)
        if (part.blitSlot) model.geometry.blitSlotFlag = 1;
    FixturePackedParts packed;
    for (const KitModelPart& part : parts) {
        FixtureLayeredMtl material;
        material.shaders[0].path = (uint8_t)model.texPaths.size();
        material.shaders[0].blit = part.blitSlot;
        model.texPaths.push_back(KitPath(part.texture));
        model.geometry.layered.push_back(material);
        FixturePackedGeoset geoset;
        geoset.material = (uint16_t)(model.geometry.layered.size() - 1);
        geoset.positions = part.mesh.positions;
        geoset.indices = part.mesh.indices;
        FixturePackAttributes(&geoset, part.mesh.normals, 1, part.mesh.texCoords);
        geoset.groupSizes = {(uint16_t)(part.mesh.positions.size() / 3)};
        packed.geosets.push_back(FixturePackedGeosetBytes(geoset));
    }
    if (options.falls) {
        // The root bone, on which every vertex lies, turns about the x axis through the feet: the figure stands
        // until the fall begins and lies on the ground at its end.
        FixtureSequence fall;
        fall.id = KIT_FALL_SEQUENCE;
        fall.start = FALL_START, fall.end = FALL_START + SECOND;
        model.skeleton.sequences.push_back(fall);
        FixtureBone& root = model.skeleton.bones[0];
        root.times[1] = {0, FALL_START, FALL_START + SECOND};
        packed.boneKeys = {FixtureBoneKeys(root, {ANGLE_NONE, ANGLE_NONE, ANGLE_NONE, ANGLE_NONE, ANGLE_NONE,
                                                  ANGLE_NONE, ANGLE_QUARTER, ANGLE_NONE, ANGLE_NONE})};
    }
    if (!options.icon.empty()) {
        model.type = MODEL_FILE_TYPE_UI_IMPOSTOR;
        model.uiImpostor = options.icon;
        model.uiImpostor2 = options.iconMask;
    }
    return FixturePacked(model, packed);
}
