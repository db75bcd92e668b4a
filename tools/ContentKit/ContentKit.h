// The content kit: the sample world, written from this repository's own code, the fonts of the build machine and
// generated noise, in the client's own formats. The build runs it when its sources change:
//   content_kit <output folder> <font folder>
// It writes "sample.dat", the content archive that the loopback peer serves as the file servers do (every file
// as they send it: maps stripped, models packed, textures in their download forms), "SampleConst.txt", the constant
// tables that name its files (read after the program's own table file, whose placeholders it replaces), and
// "vdpeer.args", vdpeer's options that play the sample account and world, and "sample.cast", the people vdpeer plays
// in it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Gr/Img/Img.h"

// The kit's own content files, clear of every file id that the client names itself.
constexpr uint32_t KIT_FIRST_FILE_ID = 0x100000;
// Texts of the kit's own names (the map, the character's skills and items), clear of the interface's texts and
// inside the 99 string files of a language.
constexpr uint32_t KIT_FIRST_TEXT_ID = 101000;

struct KitFile {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> deps; // what a download of the file also fetches
};

// What the game server needs to know of the world: the map, where the player lands, and the account's one
// character.
struct KitWorld {
    uint32_t mission = 0;
    uint32_t mapFile = 0;
    float startX = 0, startY = 0;
    uint8_t facing = 0;
    uint32_t appearance = 0;
    // The character's active quest on arrival: its texts (area, name, description, steps).
    struct {
        uint32_t area = 0, name = 0, description = 0, steps = 0;
    } quest;
};

// Each file is served under one id, its file id and base id alike.
struct KitContent {
    std::map<uint32_t, KitFile> files;
    std::vector<uint32_t> startup;            // the start-up update's manifest
    std::map<uint32_t, std::u16string> texts; // English, by string id
    std::string tables;                       // the constant-table data file
    KitWorld world;
    std::string folder; // of the output, with its separator
    uint32_t nextFileId = KIT_FIRST_FILE_ID;
    uint32_t nextTextId = KIT_FIRST_TEXT_ID;
};

// A new content file; its id.
uint32_t KitAdd(KitContent* kit, std::vector<uint8_t> bytes, std::vector<uint32_t> deps = {});
// A file under an id that the client names.
void KitAddAt(KitContent* kit, uint32_t fileId, std::vector<uint8_t> bytes, std::vector<uint32_t> deps = {});
// A new text; its id.
uint32_t KitText(KitContent* kit, std::u16string text);
// The archive name of a file id.
std::u16string KitPath(uint32_t fileId);
// A profile file (UTF-16 with its mark): "[section]" lines, "key=value" lines.
std::vector<uint8_t> KitProfile(const std::u16string& text);
// Runs work with a scratch archive of the given files as the default archive, as on a client that holds them.
void KitWithFiles(const KitContent& kit, const std::vector<uint32_t>& fileIds, const std::function<void()>& work);
[[noreturn]] void KitFail(const char* what);

// Smooth value noise in 0..1 over a lattice of unit cells, and its sum over octaves of doubling frequency.
float KitNoise(float x, float y, unsigned seed);
float KitFractal(float x, float y, unsigned seed, unsigned octaves);
// 0xAARRGGBB of channels in 0..1 (clamped).
uint32_t KitArgb(float r, float g, float b, float a = 1);
// A texture file drawn texel by texel (0xAARRGGBB), with its whole mip chain, in the format and the file type
// ("dds", "attx").
using KitTexelFunc = std::function<uint32_t(unsigned x, unsigned y)>;
std::vector<uint8_t> KitTexture(const char16_t* type, GrFormat format, ImgDims size, const KitTexelFunc& texel);

// A mesh in model space (z grows downward, y is forward): positions and unit normals (3 floats a vertex), one
// texture coordinate pair a vertex, triangles.
struct KitMesh {
    std::vector<float> positions, normals, texCoords;
    std::vector<uint16_t> indices;
};
void KitMeshQuad(KitMesh* mesh, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// A surface of revolution about the vertical axis through (x, y): a ring of sides vertices for each {radius, z} of
// the profile, the texture wrapped wrap times around; shape (angle, position along the profile 0..1) scales the
// radius.
using KitShapeFunc = std::function<float(float angle, float along)>;
void KitMeshLathe(KitMesh* mesh, const std::vector<std::pair<float, float>>& profile, unsigned sides, float x, float y,
                  float wrap, const KitShapeFunc& shape = nullptr);
void KitMeshBox(KitMesh* mesh, const float low[3], const float high[3]);
// Every triangle once more the other way round, for thin shapes seen from both sides.
void KitMeshTwoSided(KitMesh* mesh);

// A model file's part: a mesh under a layered material over one texture file, or over a texture of the model's
// own (its blit slot, 1 to 6; 0 for none) with the file as what stands in for it.
struct KitModelPart {
    KitMesh mesh;
    uint32_t texture;
    uint8_t blitSlot = 0;
};
struct KitModelOptions {
    bool ownSkeleton = true; // else the parts draw on the skeleton of the signatures, every vertex on its root
    uint32_t skeletonSignature = 0, visSignature = 0;
    float radius = 10, height = 20; // the bounding cylinder
    // The picture the interface shows for the model (an item's icon) and its dye mask, texture files; none when
    // empty.
    std::vector<uint8_t> icon, iconMask;
    // A figure's own skeleton also holds the fall a character's death plays: the figure topples about its feet.
    bool falls = false;
};
// The id of the fall's sequence in a figure's skeleton: the death's sequence group, its variant of the plain set
// (letter 'u'), as the agents' views look it up.
constexpr uint32_t KIT_FALL_SEQUENCE = 0x30213BC4u * 23 + 19 - 0x20000000u;
// An item's icon as the interface shows it (a texture file, 64 texels square) and its dye mask, which no part takes.
enum KitIcon : unsigned { KIT_ICON_BLADE, KIT_ICON_BOARD, KIT_ICON_BOOK };
std::vector<uint8_t> KitItemIcon(KitIcon icon);
std::vector<uint8_t> KitItemIconMask();
// A packed model file: one geoset per part.
std::vector<uint8_t> KitModel(const std::vector<KitModelPart>& parts, const KitModelOptions& options);

// The parts of the world, each adding its files, texts and tables.
void KitWriteFonts(KitContent* kit, const std::string& fontFolder);
void KitWriteSounds(KitContent* kit);
void KitWriteInterface(KitContent* kit); // the files the interface opens at start-up
void KitWriteCharacter(KitContent* kit); // and the items the character may wear
void KitWriteSkills(KitContent* kit);
void KitWriteMap(KitContent* kit);
void KitWriteCast(KitContent* kit); // the map's people, "sample.cast" for vdpeer
// The windows' and the HUD's art.
void KitWriteInterfaceArt(KitContent* kit);
// Last: the string files of every text the others added, and the interface's own.
void KitWriteTexts(KitContent* kit);
