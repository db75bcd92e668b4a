// Doll content: a small textured figure that the dolls' pixel tests draw, written into a model archive. Three
// squares stand in the x-z plane facing the doll camera's start (+y; up is -z): blue legs, a red body and a yellow
// head, each of its own texture. One bone at the origin carries the points the view modes look at (face, chest,
// whole figure), and the bounds cylinders stand from the feet to the head.
#pragma once
#include <cstring>

#include "Engine/Model/ModelFixtureWriter.h"

namespace doll_content {

constexpr uint32_t FIGURE_FILE = 0x2B000, FIGURE_TEXTURE_FIRST = 0x2B010;
constexpr uint32_t POINT_FACE = 0x8EBF, POINT_CHEST = 0x9A20, POINT_FIGURE = 0x2483CC;
constexpr float FIGURE_HEIGHT = 80;

// A square from (x0, z0) to (x1, z1) in the x-z plane, seen from both sides, skinned to bone 0, its normal toward
// +y and its texture coordinates over the whole texture.
inline FixtureGeoset DollSquare(float x0, float z0, float x1, float z1, uint16_t material) {
    FixtureGeoset square;
    square.material = material;
    square.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
    square.vertexCount = 4;
    square.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (unsigned v = 0; v < 4; ++v) {
        const float words[9] = {corners[v][0], 0, corners[v][1], 0, 0, 1, 0, uv[v][0], uv[v][1]};
        const uint8_t* bytes = (const uint8_t*)words;
        square.vertices.insert(square.vertices.end(), bytes, bytes + sizeof words);
    }
    return square;
}

// Writes the figure file and its three textures.
inline void DollWriteFigure(ModelFixtureWriter& content) {
    const uint32_t colors[3] = {0xFF3050C0, 0xFFC03030, 0xFFE0C040};
    FixtureModel model;
    for (uint16_t i = 0; i < 3; ++i) {
        content.WriteTexture(FIGURE_TEXTURE_FIRST + i, colors[i]);
        model.texPaths.push_back(ModelFixtureWriter::Name(FIGURE_TEXTURE_FIRST + i));
        FixtureLayeredMtl material;
        material.shaders[0].path = (uint8_t)i;
        model.geometry.layered.push_back(material);
    }
    model.geometry.geosets = {DollSquare(-14, 0, 14, -36, 0), DollSquare(-20, -36, 20, -66, 1),
                              DollSquare(-9, -66, 9, -FIGURE_HEIGHT, 2)};
    model.skeleton.cylinders = {{0, 20, FIGURE_HEIGHT, 0}, {1, 20, FIGURE_HEIGHT, 0}};
    model.skeleton.actionPointIds = {POINT_FACE, POINT_CHEST, POINT_FIGURE};
    model.skeleton.actionPoints = (unsigned)model.skeleton.actionPointIds.size();
    model.skeleton.bones[0].flags = model.skeleton.actionPoints << 8;
    content.WritePacked(FIGURE_FILE, model);
    content.WriteExpanded(FIGURE_FILE, model);
}

} // namespace doll_content
