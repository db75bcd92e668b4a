// The water record and the texel builders of its generated textures.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Map/Water/Water.h"

constexpr unsigned MAP_WATER_TECHS = 5;
constexpr unsigned MAP_WATER_NOISE_FRAMES = 32;
constexpr unsigned MAP_WATER_CONSTANTS = 4; // absorption, fresnel, pattern, specular colour

struct MapWater {
    unsigned constantIds[MAP_WATER_CONSTANTS];
    uint32_t techniqueEnabled[MAP_WATER_TECHS];
    uint32_t colour;
    float radius;
    HGrMaterial m_material[MAP_WATER_NOISE_FRAMES];
    HGrModel m_model;
    TArray<char16_t*> noiseNames;
    char16_t* patternName;
    char16_t* perturbationName;
    HGrMaterialProgram pixelPrograms[2];
    unsigned m_reflectQuality;
    float height;
    unsigned m_technique;
    HGrTexture colourTexture;
    HGrTexture m_textureFresnel;
    HGrTexture m_textureNoise[MAP_WATER_NOISE_FRAMES];
    HGrTexture m_texturePattern;
    HGrTexture m_texturePerturbation;
    HGrTexture reflectTarget;
    unsigned reflectWidth, reflectHeight;
    HGrTexture m_textureSpecular;
    uint32_t visible;
    HGrMaterialProgram vertexPrograms[2];
};

// Level texels of the generated textures, row by row: the fresnel alpha (width x height), the perturbation's
// signed (U, V) pairs and the specular luminance; amplitude is the perturbation's 0.75^level.
void MapWaterFresnelTexels(unsigned width, unsigned height, uint8_t* texels);
void MapWaterPerturbationTexels(unsigned width, unsigned height, float amplitude, int8_t* texels);
void MapWaterSpecularTexels(unsigned width, unsigned height, uint8_t* texels);
// The reflection target's size for a back buffer; 0 x 0 below 2 x 2.
void MapWaterReflectSize(unsigned quality, unsigned backWidth, unsigned backHeight, unsigned* width, unsigned* height);

#ifdef VANDREL_TEST_HOOKS
// The waves and scrolls as the program starts them. They run on across maps, so the water of a test's map would
// otherwise stand where the tests before it left it.
void MapWaterRestartClockForTest();
#endif
