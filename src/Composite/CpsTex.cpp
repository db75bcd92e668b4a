/*
 * Builds models and paints their textures piece by piece. CreateBaseModel gives a model empty
 * modifiable textures; BlitTexture and TextureBlit then fetch one of them from the model by blit
 * id and draw a component's rectangles into it, plain or tinted. Those calls need the same
 * resolution index the model was created with, because sizes and positions are both divided by
 * that index's SCALE_R entry. BlitCapeTexture layers a cape into a texture its caller supplies.
 * CreateAgentModel instead loads a finished model and shares recoloured skins through s_skinCache,
 * whose handles stay open until CacheClearSkins.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Types.h"
#include "Composite/CompositeLocal.h"
#include "Const/ConstColor.h"
#include "Engine/Map/Map.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"

using namespace ICps;

namespace {
constexpr uint32_t ENV_CUBE_FILE = 296939;
constexpr uint32_t BASE_ARMOR_ONLY = 0x1; // base models of single items: no skin or cape texture
constexpr unsigned MODEL_BLIT_TEXTURES = 6, MODEL_BLIT_ENV = 4;
constexpr unsigned SORT_GROUP_CHARACTERS = 1;
constexpr uint32_t CLASS_FLAG_COMPOSITE_GEOMETRY = 0x4, CLASS_FLAG_OUTPOST_SOUNDLESS = 0x8000;
constexpr uint32_t MODEL_VARIABLE_OUTPOST = 0xD0997AE3;
constexpr unsigned CAPE_STYLES = 13;
// Each row holds the five arguments Adjust passes on for one cape style. Style 0 means no overlay
// and has no row, so style 1 reads row 0 and style 13 reads row 12.
constexpr float s_capeStyle[CAPE_STYLES][5] = {
    {0.15f, 0.6f, 0, 0, 1.0f},       {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f},   {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f}, {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1.0f},        {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0, 0, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};
enum : unsigned { COPY_PLAIN = 0, COPY_OVER = 3, COPY_ALPHA = 4, COPY_ALPHA_OVER = 5 };

// Hue-shifted monster skins by class id.
struct SkinNode {
    uint32_t monsterClass;
    HGrTexture texture;
};
TArray<SkinNode> s_skinCache;

// Doubles from 1 until the value is reached: 100 gives 128, 128 stays 128, and 0 gives 1. The
// value must not exceed 0x80000000, the largest power of two that fits in 32 bits.
unsigned RoundUpPow2(unsigned value) {
    unsigned pow2 = 1;
    while (pow2 < value)
        pow2 <<= 1;
    return pow2;
}

void Adjust(HGrTexture texture, const float tint[5]) {
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
}

// Stops the program on an index out of range, before it is used for the rectangle lookup or to
// index SCALE_R; BlitStep and GetBlitBounds do no such check themselves.
void CheckBlit(unsigned profession, unsigned blitId, unsigned component, unsigned resolution) {
    if (blitId >= COMPOSITE_BLIT_IDS) FATAL("blitId < MODEL_NUM_TEX_BLITIDS");
    if (component >= COMPOSITE_COMPONENTS) FATAL("component < COMPOSITE_COMPONENTS");
    if (profession >= CPS_PROFESSIONS) FATAL("profession < CHAR_PROFESSIONS");
    if (resolution >= RESOLUTIONS) FATAL("resolution < arrsize(s_scaleR)");
}

// Returns a duplicate that the caller owns and must close. Callers recolour the result, which must
// not happen to the texture the cache hands out to others.
HGrTexture CacheCopy(uint32_t fileId, unsigned mode) {
    bool placeholder;
    HGrTexture cached = CacheGetTexture(fileId, mode, &placeholder);
    HGrTexture copy = GrTextureDuplicate(cached);
    HandleClose(cached);
    return copy;
}

} // namespace

// The array holds plain handles, so each is closed before the storage goes; freeing the array
// alone would leak them.
void ICps::CacheClearSkins() {
    for (unsigned i = 0; i < s_skinCache.Count(); ++i)
        HandleClose(s_skinCache[i].texture);
    s_skinCache.Free();
}

HGrTexture ICps::CreateBlitTexture(unsigned blitId, unsigned resolution, uint32_t flags) {
    if (resolution >= RESOLUTIONS) FATAL("resolution < arrsize(s_scaleR)");
    const ImgDims full = ConstCompositeGetBlitDims(blitId);
    const unsigned s = SCALE_R[resolution];
    // The caller's flags are kept, and this one is added for resolution index 1 only.
    if (resolution == 1) flags |= GR_TEXTURE_LESS_LOD_SKIP;
    return GrTextureCreateEmpty(ConstCompositeGetBlitFormat(blitId), {full.x / s, full.y / s}, 0, flags);
}

HModel ICps::CreateBaseModel(uint32_t geometry, unsigned resolution, const Vec3& position, uint32_t flags) {
    // Without a skeleton the model is the model system's placeholder, with nothing to compose.
    if (!geometry) {
        HModel model = ModelCreateFromSkeleton(u"", position, flags & ~BASE_ARMOR_ONLY, nullptr);
        if (!model) FATAL("model");
        return model;
    }
    // Entries not filled below stay null, so a model made with BASE_ARMOR_ONLY gets no skin or
    // cape texture from here.
    HGrTexture textures[MODEL_BLIT_TEXTURES] = {};
    textures[BLIT_ARMOR] = CreateBlitTexture(BLIT_ARMOR, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!(flags & BASE_ARMOR_ONLY)) {
        textures[BLIT_CAPE] = CreateBlitTexture(BLIT_CAPE, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
        textures[BLIT_SKIN] = CreateBlitTexture(BLIT_SKIN, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // The current map's reflections, else the archive's neutral cube.
    textures[MODEL_BLIT_ENV] = MapGetCubeMapByIndex(1);
    if (!textures[MODEL_BLIT_ENV]) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ENV_CUBE_FILE, path);
        textures[MODEL_BLIT_ENV] = GrTextureCubeLoad(path, 0);
    }
    char16_t skeleton[FILE_ID_PATH_CHARS];
    FileIdToPath(geometry, skeleton);
    // BASE_ARMOR_ONLY is meant for this function alone, so its bit is masked out before the flags
    // reach the model system.
    HModel model = ModelCreateFromSkeleton(skeleton, position, flags & ~BASE_ARMOR_ONLY, textures);
    // These are this function's own references, released whether or not the model was created.
    // Some entries may be null, hence the safe variant.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    if (!model) FATAL("model");
    return model;
}

// Computes the box around all rectangles of a component. It starts inverted, with the minimum at
// the texture size and the maximum at 0, so the first rectangle replaces both. Rectangles
// (10,20)-(30,40) and (50,5)-(60,25) give (10,5)-(60,40). With no rectangles the box stays
// inverted, which callers must not treat as an area.
void ICps::GetBlitBounds(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                         CompositeBlit* bounds) {
    const ImgDims dims = ConstCompositeGetBlitDims(blitId);
    *bounds = {dims.x, dims.y, 0, 0};
    unsigned count;
    const CompositeBlit* rects = ConstCompositeGetBlitInfo(profession, sex, blitId, component, &count);
    for (unsigned i = 0; i < count; ++i) {
        bounds->x0 = std::min(bounds->x0, rects[i].x0);
        bounds->y0 = std::min(bounds->y0, rects[i].y0);
        bounds->x1 = std::max(bounds->x1, rects[i].x1);
        bounds->y1 = std::max(bounds->y1, rects[i].y1);
    }
}

// The source image covers only the component's bounds, while the target covers the whole texture,
// so the source rectangle is shifted by the bounds' origin. With a scale of 2, a rectangle
// (64,32)-(128,96) and bounds starting at (32,32), the target position is (32,16) and the source
// rectangle (16,0)-(48,32). Every coordinate is divided before subtracting, so both sides round
// the same way.
CompositeBlitStep ICps::BlitStep(const CompositeBlit& rect, const CompositeBlit& bounds, unsigned resolution) {
    const unsigned s = SCALE_R[resolution];
    const unsigned ox = bounds.x0 / s, oy = bounds.y0 / s;
    return {{rect.x0 / s, rect.y0 / s}, {rect.x0 / s - ox, rect.y0 / s - oy, rect.x1 / s - ox, rect.y1 / s - oy}};
}

// Draws the source untinted, one blit per rectangle. A model without this texture is skipped
// silently, whereas TextureBlit logs it.
void ICps::BlitTexture(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitId,
                       unsigned component, unsigned resolution, unsigned mode) {
    CheckBlit(profession, blitId, component, resolution);
    HGrTexture target = nullptr;
    ModelGetTexture(model, blitId, &target, nullptr);
    if (!target) return;
    CompositeBlit bounds;
    GetBlitBounds(profession, sex, blitId, component, &bounds);
    unsigned count;
    const CompositeBlit* rects = ConstCompositeGetBlitInfo(profession, sex, blitId, component, &count);
    for (unsigned i = 0; i < count; ++i) {
        const CompositeBlitStep step = BlitStep(rects[i], bounds, resolution);
        GrTextureBlt(target, step.position, source, step.source, 0, mode);
    }
    HandleClose(target);
}

// Tints a private copy of the source and draws that, leaving the caller's texture unchanged. With
// a mask, the copy takes its alpha from the mask and goes over the untinted source, so the mask
// decides where the tint shows.
void ICps::TextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex, unsigned blitId,
                       unsigned component, unsigned resolution, unsigned mode, const CCompositeTint& tint,
                       HGrTexture mask) {
    CheckBlit(profession, blitId, component, resolution);
    HGrTexture target = nullptr;
    ModelGetTexture(model, blitId, &target, nullptr);
    if (!target) {
        LogMsgA(LOG_TYPE_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    unsigned count;
    const CompositeBlit* rects = ConstCompositeGetBlitInfo(profession, sex, blitId, component, &count);
    // A component without rectangles in this texture draws nothing there.
    if (!count) {
        HandleClose(target);
        return;
    }
    CompositeBlit bounds;
    GetBlitBounds(profession, sex, blitId, component, &bounds);
    HGrTexture work;
    if (mask) {
        const unsigned s = SCALE_R[resolution];
        // The subtractions below are unsigned and would wrap to huge sizes on an empty or inverted
        // box.
        if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) FATAL("MathRectIsValid(rect)");
        // Both sides become powers of two, and the width is then raised to at least the height. At
        // scale 2, bounds of 200 by 100 give 100 by 50 and so a 128 by 64 texture; a 32 by 64
        // result would become 64 by 64.
        const unsigned w = RoundUpPow2(bounds.x1 / s - bounds.x0 / s), h = RoundUpPow2(bounds.y1 / s - bounds.y0 / s);
        work = GrTextureCreateEmpty(GR_FORMAT_DXT5, {std::max(w, h), h}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
        // Colour comes first and the mask's alpha second; the plain copy must not follow the alpha
        // it would replace.
        GrTextureCopy(work, {0, 0}, source, COPY_PLAIN);
        GrTextureCopy(work, {0, 0}, mask, COPY_ALPHA);
    } else {
        work = GrTextureDuplicate(source);
    }
    tint.Apply(work);
    for (unsigned i = 0; i < count; ++i) {
        const CompositeBlitStep step = BlitStep(rects[i], bounds, resolution);
        if (mask) {
            // The untinted source has to be laid down first, since the masked tinted copy is
            // blended over it.
            GrTextureBlt(target, step.position, source, step.source, 0, mode);
            GrTextureBlt(target, step.position, work, step.source, 0, COPY_OVER);
        } else {
            GrTextureBlt(target, step.position, work, step.source, 0, mode);
        }
    }
    HandleClose(work);
    HandleClose(target);
}

// Paints the layers bottom up: tinted base, pattern, style overlay, emblem. A nonzero team colour
// replaces the guild's background and pattern colours, but the emblem keeps its own. Without a
// cape, shape 0 is used and only the tinted base is drawn.
void ICps::BlitCapeTexture(HGrTexture target, unsigned resolution, unsigned teamColor, const GuildCape* cape) {
    // With no team colour the background is read from the cape, so one of the two must be present.
    if (!teamColor && !cape) FATAL("teamColorId || tabard");
    if (resolution >= RESOLUTIONS) FATAL("resolution < arrsize(s_scaleR)");
    const unsigned m = resolution == 1 ? 3 : 0;
    uint32_t baseFile, overlayFile;
    ConstCapeGetShapeFiles(cape ? cape->shape : 0, &baseFile, &overlayFile);
    bool placeholder;
    HGrTexture base = CacheGetTexture(baseFile, m, &placeholder);
    GrTextureCopy(target, {0, 0}, base, COPY_PLAIN);
    float tint[5];
    if (teamColor)
        ConstColorGetTeamTint(teamColor, tint);
    else
        ConstColorGetGuildColorPacked(cape->backgroundColor, tint);
    // The tint goes on the target, not on the base texture, which is duplicated untinted for the
    // pattern below.
    Adjust(target, tint);
    if (cape) {
        if (uint32_t patternFile = ConstCapeGetPatternFile(cape->pattern)) {
            HGrTexture pattern = GrTextureDuplicate(base);
            HGrTexture patternMask = CacheGetTexture(patternFile, m, &placeholder);
            GrTextureCopy(pattern, {0, 0}, patternMask, COPY_ALPHA);
            HandleClose(patternMask);
            // The tint still holds the team colour from the background; lowering its first value
            // by 0.25 sets the pattern apart from it.
            if (teamColor)
                tint[0] -= 0.25f;
            else
                ConstColorGetGuildColorPacked(cape->patternColor, tint);
            Adjust(pattern, tint);
            GrTextureCopy(target, {0, 0}, pattern, COPY_OVER);
            HandleClose(pattern);
        }
        // Styles beyond the table's come from no valid cape: such a cape is drawn without its overlay.
        if (cape->style && cape->style <= CAPE_STYLES) {
            HGrTexture overlay = CacheCopy(overlayFile, m);
            // The first pass needs the overlay as it was loaded. Only afterwards is it recoloured
            // and its alpha unpacked for the second pass, so these steps cannot be reordered.
            GrTextureCopy(target, {0, 0}, overlay, COPY_ALPHA_OVER);
            Adjust(overlay, s_capeStyle[cape->style - 1]);
            GrTextureUnpackAlpha(overlay, 1);
            GrTextureCopy(target, {0, 0}, overlay, COPY_OVER);
            HandleClose(overlay);
        } else if (cape->style) {
            LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "Composite: cape style %u is unknown", cape->style);
        }
        if (uint32_t emblemFile = ConstCapeGetEmblemFile(cape->emblem)) {
            const ImgPos at = {CapeEmblemX(resolution), 0};
            HGrTexture emblem = CacheCopy(emblemFile, m);
            // Same two passes as for the overlay: once unmodified, then recoloured with its alpha
            // unpacked.
            GrTextureCopy(target, at, emblem, COPY_ALPHA_OVER);
            ConstColorGetGuildColorPacked(cape->emblemColor, tint);
            Adjust(emblem, tint);
            GrTextureUnpackAlpha(emblem, 1);
            GrTextureCopy(target, at, emblem, COPY_OVER);
            HandleClose(emblem);
        }
    }
    HandleClose(base);
}

// The offset is worked out at full size and scaled last. A width of 512 gives 512 / 6 = 85, times
// 4 = 340, minus 64 = 276, or 138 at scale 2. The width must be at least 96, or the unsigned
// subtraction wraps.
unsigned ICps::CapeEmblemX(unsigned resolution) {
    const unsigned width = ConstCompositeGetBlitDims(BLIT_CAPE).x & 0x7fffffff;
    return (width / 6 * 4 - 64) / SCALE_R[resolution];
}

// Tries the file as a skeleton with one geometry id, and falls back to loading it as a complete
// model when there is no geometry or that attempt fails. The result can be null, so callers must
// check it.
HModel ICps::CreateFileModel(uint32_t modelFile, uint32_t geometryFile, const Vec3& position) {
    HModel model = nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(modelFile, path);
    if (geometryFile) {
        model = ModelCreateFromSkeleton(path, position, 0, nullptr);
        if (model) ModelSetGeometryIds(model, 1, &geometryFile, nullptr);
    }
    if (!model) model = ModelCreate(path, position, 0, nullptr);
    if (model) ModelSetLayer(model, SORT_GROUP_CHARACTERS);
    return model;
}

HModel ICps::CreateAgentModel(uint32_t agent, uint32_t monsterClass, const Vec3& position) {
    const uint32_t appearance = AgentAppearance(agent);
    // The three low bytes are signed: 0x05F60A means hue 10, saturation -10 and lightness 5, which
    // the adjustment below turns into 0.628, 0.9 and 1.05.
    const int8_t hue = (int8_t)appearance, saturation = (int8_t)(appearance >> 8),
                 lightness = (int8_t)(appearance >> 16);
    const bool hueShift = hue || saturation || lightness;
    uint32_t modelFile, skinFile;
    ClassFiles(monsterClass, &modelFile, &skinFile);
    const uint32_t classFlags = AgentClassFlags(agent);
    HGrTexture textures[MODEL_BLIT_TEXTURES] = {};
    bool cached = false;
    // The class id alone is the key, so the first skin stored for a class also serves its later
    // agents until the cache is cleared.
    for (unsigned i = 0; i < s_skinCache.Count() && !cached; ++i) {
        if (s_skinCache[i].monsterClass != monsterClass) continue;
        // A handle of its own lets the common close further down release this reference without
        // touching the cache's.
        textures[BLIT_SKIN] = (HGrTexture)HandleDuplicate(s_skinCache[i].texture);
        cached = true;
    }
    // This buffer serves the skin path first and the model path later, which is why it is emptied
    // in between.
    char16_t path[FILE_ID_PATH_CHARS];
    if (!cached && skinFile) {
        FileIdToPath(skinFile, path);
        // The skin must be modifiable because the hue shift below may be applied to it in place.
        textures[BLIT_SKIN] = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    const uint32_t flags = classFlags & CLASS_FLAG_OUTPOST_SOUNDLESS && MissionCliGetMap() == MISSION_MAP_OUTPOST
                               ? (uint32_t)MODEL_FLAG_NO_SOUNDS
                               : 0;
    HModel model = nullptr;
    // An unknown class is drawn as the model system's placeholder.
    path[0] = 0;
    if (modelFile) FileIdToPath(modelFile, path);
    if (classFlags & CLASS_FLAG_COMPOSITE_GEOMETRY) {
        uint32_t ids[8];
        // With no geometry ids, or if the skeleton cannot be created, the plain ModelCreate below
        // takes over.
        if (unsigned count = ReadAgentGeometry(agent, ids)) {
            model = ModelCreateFromSkeleton(path, position, flags, textures);
            if (model) ModelSetGeometryIds(model, count, ids, nullptr);
        }
    }
    if (!model) model = ModelCreate(path, position, flags, textures);
    if (!model) FATAL("model");
    if (classFlags & CLASS_FLAG_OUTPOST_SOUNDLESS) ModelSetSoundParam(model, MODEL_VARIABLE_OUTPOST, 1);
    ModelSetLayer(model, SORT_GROUP_CHARACTERS);
    HandleCloseSafe(textures[BLIT_SKIN]);
    // A cached skin was already adjusted when it was stored, and a second pass would shift it
    // again. Without a shift or a skin file there is nothing to adjust or store.
    if (cached || (!hueShift && !skinFile)) return model;
    HGrTexture skin = nullptr;
    // Asks the model rather than using the array, because without a skin file the skin can only
    // come from the model itself.
    ModelGetTexture(model, BLIT_SKIN, &skin, nullptr);
    if (hueShift && skin) {
        GrTextureAdjustColor(skin, 0, 1, hue * 0.0628f, saturation * 0.01f + 1, lightness * 0.01f + 1);
    } else if (hueShift) {
        LogMsgA(LOG_TYPE_ERROR,
                "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                monsterClass, modelFile);
    }
    // The handle passes to the cache and is therefore not closed here. A class with a skin file is
    // stored even when it has no hue shift.
    if (skin) s_skinCache.Add({monsterClass, skin});
    return model;
}
