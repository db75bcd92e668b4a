/*
 * Builds the shared art of the shell's screens from textures found by file id. The frame
 * procedures answer the build messages of their own frames and leave the rest to FrameDefProc,
 * while the Draw functions take the frame and layer from their caller. Both turn the id into a
 * path, then add art, a material or a model to the frame. The only state kept between calls is the
 * check button's image list, made at class init and released at class term.
 */
#include "Ui/UiArt.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/UiLocal.h"

using namespace IUi;

namespace {

// Sizes the vertex buffer of UiArtCreateQuadGeoset: 4 * (3 + 2 * 8) = 76 floats.
constexpr unsigned QUAD_SETS_MAX = 8;
constexpr float STRIP_HEIGHT = 128;
constexpr float STRIP_CAP = 384; // the ends' width at 1024 texels
constexpr uint32_t STRIP_MATERIAL_FLAGS = 0x20003E0;

HFrameImageList s_checkArt;

void ArtPath(uint32_t art, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    FileIdToPath(art, path);
}

} // namespace

unsigned UiPanelBorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit n of invalid stands for layer n, and art is added only when its own layer is being
        // rebuilt.
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(FILE_PANEL_BORDER, path);
        FrameAddArtBorder(hdr->frameId, &build.client, path, {128, 128}, 7, 0, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {8, 10, 16, 14}; return 0;
    case FRAME_MSG_HIT_TEST_FRAME: return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned UiTitleRibbonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    constexpr uint32_t ARTS[2] = {191398, 191400};
    constexpr uint32_t TEXTURE_FLAGS =
        GR_TEXTURE_NO_LOD_SKIP | GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_ENABLE_MODIFICATION;
    constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 0x19A, MATERIAL_FLAGS = 0x20003E0;
    constexpr unsigned LAYER = 1;
    constexpr float HEIGHT = 380, RIGHT_INSET = 8;
    if (hdr->msgId != FRAME_MSG_BUILD_LAYERS) return FrameDefProc(hdr, data, result);
    const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
    // Drawn into the layer being rebuilt only.
    if (!(build.invalid & 1u << LAYER)) return FrameDefProc(hdr, data, result);
    bool second = hdr->classFlags & UI_TITLE_RIBBON_SECOND_ART;
    float hue = 0, saturation = 1;
    // The first tint wins when both flags are set. The second depends on the art as well: hue -1.6
    // at saturation 0.46 on the first art, hue -2.5 at full saturation on the second.
    if (hdr->classFlags & UI_TITLE_RIBBON_TINT_1) {
        hue = -3.0f;
    } else if (hdr->classFlags & UI_TITLE_RIBBON_TINT_2) {
        hue = second ? -2.5f : -1.6f;
        saturation = second ? 1.0f : 0.46f;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(ARTS[second], path);
    HGrTexture art = GrTextureLoad(path, TEXTURE_FLAGS);
    // The tint is written into a duplicate, so the loaded texture keeps its own colors.
    HGrTexture texture = GrTextureDuplicate(art);
    HandleClose(art);
    GrTextureAdjustColor(texture, 0, 1, hue, saturation, 1);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &TEXTURE_OP, &TEXTURE_OP_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    const MathRect& c = build.client;
    // Measured down from the top edge: a client area from y 0 to 500 gives a band from 120 to 500.
    MathRect rect = {c.x0, c.y1 - HEIGHT, c.x1 - RIGHT_INSET, c.y1};
    FrameAddMaterial(hdr->frameId, &rect, material, {1, 1}, {0, 0}, LAYER, nullptr);
    HandleClose(material);
    return FrameDefProc(hdr, data, result);
}

void UiArtDrawBanner(FrameId frameId, float width, unsigned layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(FILE_BANNER, path);
    MathRect rect = {0, 0, width, 64};
    FrameAddArt(frameId, &rect, path, {256, 64}, {0, 0}, {256, 64}, 7, 18, layer, nullptr);
}

unsigned UiCornerGlyphProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) {
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(FILE_CORNER_GLYPH, path);
            const MathRect& c = build.client;
            // Straddles the y0 edge, 12 units below and 4 above: a client area of {0, 0, 200, 100}
            // gives {184, -12, 200, 4}.
            MathRect rect = {c.x1 - 16, c.y0 - 12, c.x1, c.y0 + 4};
            FrameAddArt(hdr->frameId, &rect, path, {16, 16}, {0, 0}, {16, 16}, 4, 0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned UiCheckButtonArtProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(FILE_CHECK_BUTTON, path);
        // One list serves all buttons of the class; the count of 3 covers the image numbers 0 to 2
        // chosen below.
        s_checkArt = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 16}, {64, 32}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_checkArt);
        // Cleared so that no closed handle stays behind until the next class init.
        s_checkArt = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.layer != 0) break;
        // Disabled is tested first, so a disabled button shows image 2 even when checked or
        // hovered. The comparison with 0 keeps a negative checked value from counting as checked.
        unsigned image = !FrameIsEnabled(frameId)                                                                 ? 2
                         : FrameIsMouseOver(frameId) || CtlBtnGetChecked(frameId) > 0 || CtlBtnGetPushed(frameId) ? 1
                                                                                                                  : 0;
        FrameAddImage(frameId, &build.rect, s_checkArt, image, build.layer, (HGrModel*)build.data);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        float* size = ((const FrameMsgMeasure*)data)->size;
        size[0] = 32;
        size[1] = 16;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

void UiArtDrawStripShape(FrameId frameId, float width, const UiArtStripShape& shape, unsigned layer) {
    float end = shape.end, innerU = shape.endU;
    if (width < 2 * shape.end) {
        // Each end gets half, so the ends meet and the middle quad has no width: 600 units with
        // ends of 384 give the edges 0, 300, 300, 600.
        end = width / 2;
        innerU = end / shape.end;
    }
    // All edges and the height go through this one function, and neighbouring quads share their
    // edge's vertices, so snapping opens no gap between them.
    auto place = [&](float at) { return shape.snap ? FrameSnapToPixel(at) : at; };
    const float x[4] = {0, place(end), place(width - end), place(width)};
    const float u[4] = {1.0f / 1024, innerU, innerU, 0};
    const float top = place(shape.height);
    // Bottom and top vertex of each edge, left to right: {x, y, z, u, v}.
    float vertices[8][5];
    for (unsigned edge = 0; edge < 4; ++edge) {
        float* bottom = vertices[2 * edge];
        float* upper = vertices[2 * edge + 1];
        bottom[0] = upper[0] = x[edge];
        bottom[1] = 0;
        upper[1] = top;
        bottom[2] = upper[2] = 0;
        bottom[3] = upper[3] = u[edge];
        bottom[4] = shape.vBottom;
        upper[4] = shape.vTop;
    }
    uint16_t indices[18];
    for (uint16_t quad = 0, a = 0; quad < 3; ++quad, a += 2) {
        // Edge e owns vertices 2e (bottom) and 2e + 1 (top), so quad 1 starts at a = 2 and gives
        // the triangles 2, 4, 5 and 2, 5, 3.
        const uint16_t triangles[6] = {a, (uint16_t)(a + 2), (uint16_t)(a + 3),
                                       a, (uint16_t)(a + 3), (uint16_t)(a + 1)};
        for (unsigned i = 0; i < 6; ++i)
            indices[quad * 6 + i] = triangles[i];
    }
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(shape.art, path);
    HGrTexture texture = GrTextureLoad(path, shape.textureFlags);
    const uint32_t op = 7;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &shape.opFlags, nullptr, nullptr, STRIP_MATERIAL_FLAGS, 0);
    // Five floats a vertex, a position and one texture-coordinate set: the format flags and the
    // vertex array must change together.
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 18, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    FrameAddModels(frameId, 1, &model, layer);
    HandleClose(model);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
}

void UiArtDrawStrip(FrameId frameId, Vec2 size, unsigned layer) {
    const UiArtStripShape strip = {FILE_STRIP, STRIP_HEIGHT, STRIP_CAP, 0.75f, 1.0f / 256, 255.0f / 256, 32, 18, true};
    UiArtDrawStripShape(frameId, size.x, strip, layer);
}

HGrGeoset UiArtCreateQuadGeoset(Vec2 size, unsigned count, const Vec2* extents, const Vec2* origins) {
    // A larger count would write past the vertex buffer.
    ASSERT(count <= QUAD_SETS_MAX);
    const unsigned stride = 3 + 2 * count;
    float vertices[4 * (3 + 2 * QUAD_SETS_MAX)];
    const float corners[4][2] = {{0, size.y}, {size.x, size.y}, {0, 0}, {size.x, 0}};
    for (unsigned v = 0; v < 4; ++v) {
        float* vertex = vertices + v * stride;
        vertex[0] = corners[v][0];
        vertex[1] = corners[v][1];
        vertex[2] = 0;
        for (unsigned set = 0; set < count; ++set) {
            // Bit 0 of the vertex number means the right side and bit 1 the y = 0 side. With
            // origin (0, 0) and extent (1, 1), vertex 0 at the top left gets (0, 0) and vertex 3
            // at the bottom right gets (1, 1).
            vertex[3 + 2 * set] = origins[set].x + (v & 1 ? extents[set].x : 0);
            vertex[4 + 2 * set] = origins[set].y + (v & 2 ? extents[set].y : 0);
        }
    }
    // The two triangles share the diagonal from vertex 1 to vertex 2 and turn the same way.
    static const uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), vertices, 6, kIndices, 0);
}
