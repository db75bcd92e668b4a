// A full rebuild of a player composite at texture resolution 0: 7 base parts and 5 items composed into the
// 512 x 512 DXT5 armor texture and the 512 x 256 DXT1 skin texture (and its geometry combined), beside what the
// same 393,216 pixels cost a decode-and-encode rebuild: decoding them with libsquish and encoding them with
// stb_dxt, block by block. Base parts and two items are tinted through their masks; the three undyed items are
// copied as whole blocks, which is checked before anything is timed.
//
// composite/picker_cell: one cell of character creation's appearance pickers, whose figure is dressed again with
// the cell's choice; the choice here is a skin colour, the costliest kind (every texture of the figure is composed
// again, the items with it). Beside it the pickers' own budget: one cell every 1/32 s, spent waiting. Units: cells.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "BenchGr.h"
#include "BenchHandOvers.h"
#include "Char/CharData.h"
#include "Composite/Composite.h"
#include "Composite/CompositeContent.h"
#include "Const/ConstItem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr unsigned PROFESSION = 1;
constexpr unsigned SKIN_COLOR_SLOT = 7; // of the appearance word
constexpr unsigned ARMOR = 1, SKIN = 0; // blit ids
constexpr ImgDims ARMOR_SIZE = {512, 512}, SKIN_SIZE = {512, 256};
constexpr unsigned PIXELS = 512 * 512 + 512 * 256;
constexpr ImgDims ARMOR_TILE = {128, 256}, SKIN_TILE = {128, 128}; // a component's share (the bench's tables)
constexpr uint32_t ITEM_FILE_BASE = 0x38000, FIRST_ITEM = 9;       // the items' composite ids follow the player's
constexpr char ARCHIVE[] = "/tmp/vandrel_bench_composite.dat";

// Five items by composite type, two of them dyed; the undyed ones are block copies.
struct BenchItem {
    unsigned type;
    bool dyed;
};
constexpr BenchItem ITEMS[] = {{15, true}, {16, false}, {14, false}, {18, true}, {17, false}};

void Fail(const char* what) {
    std::fprintf(stderr, "composite/rebuild: %s\n", what);
    std::_Exit(1); // past the checks of what is left open at exit
}

struct BenchContent : CompositeContent {
    HArchive archive = nullptr;
    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) override {
        HFile file = FileOpenArchive(archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        if (!file) Fail("cannot write the archive");
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
};

// A texture-like layer: smooth colour noise over an 8 x 8 lattice with hard-edged bands; a mask's alpha is a
// smooth field cut to 0 and 255 in places.
void WriteLayer(BenchContent* content, uint32_t fileId, ImgDims size, GrFormat format, bool mask, uint32_t seed) {
    std::mt19937 random(seed);
    float lattice[4][9][9];
    for (auto& channel : lattice)
        for (auto& row : channel)
            for (float& value : row)
                value = (float)(random() % 256);
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    for (unsigned y = 0; y < size.y; ++y) {
        for (unsigned x = 0; x < size.x; ++x) {
            const float gx = (float)x * 8 / (float)size.x, gy = (float)y * 8 / (float)size.y;
            const unsigned x0 = (unsigned)gx, y0 = (unsigned)gy;
            const float fx = gx - (float)x0, fy = gy - (float)y0;
            uint8_t* texel = argb[0] + 4 * (y * size.x + x);
            for (unsigned c = 0; c < 4; ++c) {
                const auto& l = lattice[c];
                const float top = l[y0][x0] + (l[y0][x0 + 1] - l[y0][x0]) * fx;
                const float bottom = l[y0 + 1][x0] + (l[y0 + 1][x0 + 1] - l[y0 + 1][x0]) * fx;
                texel[c] = (uint8_t)(top + (bottom - top) * fy);
            }
            if ((y / 16) % 5 == 0) texel[2] = (uint8_t)(255 - texel[2]); // bands
            if (mask && (texel[3] < 64 || texel[3] > 192)) texel[3] = texel[3] < 64 ? 0 : 255;
            if (!mask) texel[3] = 255;
        }
    }
    content->WriteImage(fileId, argb, size, 1, format);
    GrImageFree(argb);
}

// The component layers of a record: armor colour and mask, and for base parts skin colour and mask.
void WriteLayers(BenchContent* content, CompositeFileRecord* record, uint32_t seed, bool skin) {
    WriteLayer(content, record->files[1], ARMOR_TILE, GR_FORMAT_DXT5, false, seed);
    WriteLayer(content, record->files[2], ARMOR_TILE, GR_FORMAT_DXT5, true, seed + 1);
    if (!skin) return;
    WriteLayer(content, record->files[3], SKIN_TILE, GR_FORMAT_DXT1, false, seed + 2);
    WriteLayer(content, record->files[4], SKIN_TILE, GR_FORMAT_DXT5, true, seed + 3);
}

CIGrTexture2dData* Data(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(IGrTextureResolve(texture)->m_data);
}

size_t Bytes(GrFormat format, ImgDims size) {
    return (size_t)size.x * size.y / 16 * (format == GR_FORMAT_DXT1 ? 8 : 16);
}

struct Scene {
    BenchContent content;
    PropContext* context = nullptr;
    HGrDevice device = nullptr;
    HComposite player = nullptr;
    HModel model = nullptr;
    HGrTexture targets[2] = {}; // skin, armor
    // The composed textures as the first rebuild left them: the peers' input.
    std::vector<uint8_t> skin, armor;
};

// Every part composed again: the items released, set again (dyed through a colour of the fixture tables) and
// applied with the base parts.
void Rebuild(const Scene& scene) {
    CompositeReloadItems(scene.player);
    for (unsigned k = 0; k < std::size(ITEMS); ++k)
        CompositeSetItem(scene.player, FIRST_ITEM + k, ITEMS[k].dyed ? 1 : ITEM_COLOR_DEFAULT, ITEMS[k].dyed ? 1 : 0);
    CompositeProcessPending();
    GrTextureUpdateFrame();
}

// The next cell's figure: the player in the other of two skin colours, composed at once.
void PickerCell(const Scene& scene) {
    static uint32_t s_skin = 0;
    s_skin ^= 1;
    const uint32_t appearance = CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, PROFESSION) |
                                CharDataAppearanceEncode(SKIN_COLOR_SLOT, s_skin);
    if (!CompositeSetAppearance(scene.player, appearance, nullptr)) Fail("the cell's appearance was refused");
    CompositeProcessPending();
    GrTextureUpdateFrame();
}

void CellBudget() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(31250);
    while (std::chrono::steady_clock::now() < end)
        benchmark::ClobberMemory();
}

// The armor texture's column of the item's component holds the item's blocks as stored.
void CheckBlockCopy(const Scene& scene, unsigned item) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ITEM_FILE_BASE + 16 * item + 1, path);
    uint8_t** bits = nullptr;
    GrFormat format;
    ImgDims size;
    unsigned levels;
    if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &size, &levels)) Fail("an item layer does not load");
    const unsigned component = ConstCompositeGetComponent(ITEMS[item].type);
    const unsigned bx = component % 4 * ARMOR_TILE.x / 4, by = component / 4 * ARMOR_TILE.y / 4;
    const size_t rowBytes = ARMOR_SIZE.x / 4 * 16, tileRowBytes = ARMOR_TILE.x / 4 * 16;
    for (unsigned row = 0; row < ARMOR_TILE.y / 4; ++row)
        if (std::memcmp(&scene.armor[(by + row) * rowBytes + bx * 16], bits[0] + row * tileRowBytes, tileRowBytes))
            Fail("an undyed item's blocks were not copied as they are");
    GrImageFree(bits);
}

void SquishDecode(const uint8_t* blocks, ImgDims size, bool alpha, uint8_t* rgba) {
    const int flags = alpha ? squish::kDxt5 : squish::kDxt1;
    uint8_t tile[64];
    for (unsigned y = 0; y < size.y; y += 4) {
        for (unsigned x = 0; x < size.x; x += 4, blocks += alpha ? 16 : 8) {
            squish::Decompress(tile, blocks, flags);
            for (unsigned row = 0; row < 4; ++row)
                std::memcpy(&rgba[((y + row) * size.x + x) * 4], tile + row * 16, 16);
        }
    }
}

void StbEncode(const uint8_t* rgba, ImgDims size, bool alpha, uint8_t* blocks) {
    uint8_t tile[64];
    for (unsigned y = 0; y < size.y; y += 4) {
        for (unsigned x = 0; x < size.x; x += 4, blocks += alpha ? 16 : 8) {
            for (unsigned row = 0; row < 4; ++row)
                std::memcpy(tile + row * 16, &rgba[((y + row) * size.x + x) * 4], 16);
            stb_compress_dxt_block(blocks, tile, alpha, STB_DXT_NORMAL);
        }
    }
}

// The player dressed once, its composed textures kept; made at first use.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::remove(ARCHIVE);
        const std::string name(ARCHIVE);
        scene->content.archive =
            FileOpenArchiveFile(std::u16string(name.begin(), name.end()).c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        if (!scene->content.archive) Fail("no archive");
        FileSetDefaultArchive(scene->content.archive);
        MissionCliRegisterContext();
        BenchLendHandOvers();
        scene->context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(scene->context);
        TimeContextSetRealTime(0x01D0000000000000, 0);
        scene->device = BenchGrDevice(BenchAcceptingEntry, "composite/rebuild");
        GrTextureSetModifyBudget(false);

        CompositePlayerContent player = scene->content.PlayerContent(PROFESSION);
        for (unsigned i = 2; i < player.records.size(); ++i) {
            const FixtureGeoset square = CompositeSquare((float)i * 10, 0, 5);
            scene->content.WritePart(player.records[i].files[0], 0, false, &square);
            WriteLayers(&scene->content, &player.records[i], 100 * i, true);
        }
        for (unsigned k = 0; k < std::size(ITEMS); ++k) {
            const uint32_t base = ITEM_FILE_BASE + 16 * k;
            CompositeFileRecord record = {ITEMS[k].type, PROFESSION, {base, base + 1, base + 3}};
            const FixtureGeoset square = CompositeSquare((float)k * 10, 20, 5);
            scene->content.WritePart(base, 0, false, &square);
            WriteLayers(&scene->content, &record, 1000 + 100 * k, false);
            player.records.push_back(record);
        }
        scene->content.Load(player);
        scene->player = CompositeCreatePlayer(0, 0, CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, PROFESSION),
                                              {0, 0, 0}, &scene->model, nullptr);
        Rebuild(*scene);
        for (unsigned blit : {SKIN, ARMOR}) {
            ModelGetTexture(scene->model, blit, &scene->targets[blit], nullptr);
            if (!scene->targets[blit]) Fail("no composed texture");
        }
        const CIGrTexture2dData* skin = Data(scene->targets[SKIN]);
        const CIGrTexture2dData* armor = Data(scene->targets[ARMOR]);
        if (!skin->m_bits || skin->m_format != GR_FORMAT_DXT1 || skin->m_size.x != SKIN_SIZE.x ||
            skin->m_size.y != SKIN_SIZE.y || !armor->m_bits || armor->m_format != GR_FORMAT_DXT5 ||
            armor->m_size.x != ARMOR_SIZE.x || armor->m_size.y != ARMOR_SIZE.y)
            Fail("the composed textures are not the player's");
        scene->skin.assign(skin->m_bits[0], skin->m_bits[0] + Bytes(GR_FORMAT_DXT1, SKIN_SIZE));
        scene->armor.assign(armor->m_bits[0], armor->m_bits[0] + Bytes(GR_FORMAT_DXT5, ARMOR_SIZE));
        for (unsigned k = 0; k < std::size(ITEMS); ++k)
            if (!ITEMS[k].dyed) CheckBlockCopy(*scene, k);
        // A rebuild gives the same textures again.
        Rebuild(*scene);
        if (std::memcmp(Data(scene->targets[ARMOR])->m_bits[0], scene->armor.data(), scene->armor.size()) ||
            std::memcmp(Data(scene->targets[SKIN])->m_bits[0], scene->skin.data(), scene->skin.size()))
            Fail("a rebuild composes other textures");
        // The peers' round trip keeps the pictures (RMSE of their decoded re-encoding against their decoding).
        std::vector<uint8_t> rgba(ARMOR_SIZE.x * ARMOR_SIZE.y * 4), again(rgba.size()), blocks(scene->armor.size());
        SquishDecode(scene->armor.data(), ARMOR_SIZE, true, rgba.data());
        StbEncode(rgba.data(), ARMOR_SIZE, true, blocks.data());
        SquishDecode(blocks.data(), ARMOR_SIZE, true, again.data());
        double sum = 0;
        for (size_t i = 0; i < rgba.size(); ++i)
            sum += ((double)rgba[i] - again[i]) * ((double)rgba[i] - again[i]);
        BenchNote("composite/rebuild", "peer_round_trip_rmse", std::sqrt(sum / (double)rgba.size()));
        std::atexit([] {
            HandleClose(s_scene->targets[SKIN]);
            HandleClose(s_scene->targets[ARMOR]);
            HandleClose(s_scene->model);
            HandleClose(s_scene->player);
            CompositeShutdown();
            PropContextSet(nullptr);
            PropContextDestroy(s_scene->context);
            HandleClose(s_scene->device);
            FileSetDefaultArchive(nullptr);
            HandleClose(s_scene->content.archive);
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(Composite) {
    std::vector<uint8_t> skinPixels(SKIN_SIZE.x * SKIN_SIZE.y * 4), armorPixels(ARMOR_SIZE.x * ARMOR_SIZE.y * 4);
    std::vector<uint8_t> skinBlocks(Bytes(GR_FORMAT_DXT1, SKIN_SIZE)), armorBlocks(Bytes(GR_FORMAT_DXT5, ARMOR_SIZE));
    // The peer decodes and encodes the finished textures once, without the layers, tints and masks: a bound.
    BenchLimit(
        "composite/rebuild", "squish+stb_dxt", PIXELS, "pixels", [] { Rebuild(GetScene()); },
        [=]() mutable {
            const Scene& scene = GetScene();
            SquishDecode(scene.armor.data(), ARMOR_SIZE, true, armorPixels.data());
            SquishDecode(scene.skin.data(), SKIN_SIZE, false, skinPixels.data());
            StbEncode(armorPixels.data(), ARMOR_SIZE, true, armorBlocks.data());
            StbEncode(skinPixels.data(), SKIN_SIZE, false, skinBlocks.data());
            benchmark::DoNotOptimize(armorBlocks.data());
            benchmark::DoNotOptimize(skinBlocks.data());
        });
    BenchLimit(
        "composite/picker_cell", "cell_budget", 1, "cells", [] { PickerCell(GetScene()); }, CellBudget);
}
