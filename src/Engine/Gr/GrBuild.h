// Ready-made shapes and blocks for the rest of the client: markers, selection shapes, simple volumes and
// placeholder models. The shapes are geosets of vertex format 0x105 (position, normal, one texture coordinate
// set); the model variants wrap one in a one-submodel model with the caller's material.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/Img.h"

// 26 vertices: centred fans on the bottom and top, four sides wrapped once around in quarters of u. Each axis of
// maxPoint must reach minPoint.
HGrGeoset GrBuildBox(const Vec3& minPoint, const Vec3& maxPoint);
// A flat disc of at least three segments in the plane z = centre.z, facing -z. texMode 1 maps the unit square
// onto it, else texture coordinates are the rim's cosine and sine.
// Also called GrBuildSphereModel.
HGrModel GrBuildDiscModel(const Vec3& centre, float radius, unsigned rings, unsigned texMode, HGrMaterial material);
// A capped cylinder about the vertical axis through (centre.x, centre.y), from zRange.x up to zRange.y; at least
// three segments.
HGrGeoset GrBuildCylinder(const Vec3& centre, float radius, const Vec2& zRange, unsigned rings);
HGrModel GrBuildShapeModel(const Vec3& centre, float radius, const Vec2& zRange, unsigned segments,
                           HGrMaterial material);

// A colour 0xAARRGGBB as the one block of a 4 x 4 compressed texture: DXT1 (8 bytes) when alpha is 0 or 255,
// transparent for 0; DXT5 (16 bytes) otherwise.
void GrBuildSolidColorBlock(uint32_t color, GrFormat* format, uint8_t block[16]);
