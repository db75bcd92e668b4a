/*
 * Works out what hovers over a character: health bar, target pointer, name plate and title, along
 * with their colors, and whether the character passes a selection filter. The bar's material and
 * the pointer are made once and shared through s_av->chars; each view gets its own bar and pointer
 * when DrawHealthBar first runs. Later changes go through RebuildHealthBar for shape and
 * ColorHealthBar for color, and both do nothing until the bar exists. GetNameColor supplies the
 * color for bar, pointer and name alike.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/File.h"
#include "Const/ConstColor.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

// The bar is 27 units long and 3 high; BarQuad's factor 27 is twice this value and must change
// with it.
constexpr float BAR_HALF_WIDTH = 13.5f;
constexpr float BAR_HALF_HEIGHT = 1.5f;
// The rounded end as a share of the bar: 4 of the 252 texels along it.
constexpr float BAR_CAP = 1.0f / 63;
constexpr float BAR_TEXELS = 252.0f / 256;
// This is 28 of 128 texels. With the inset of 2, a quad covers texels 2 to 30 of its 32, which
// keeps filtering away from the neighboring rows.
constexpr float BAR_ROW = 0.21875f;      // of a texture row
constexpr uint32_t HEALTH_BAR_FVF = 769; // position and two texture coordinate sets
constexpr uint32_t FILE_BAR = 0x0101757A;
constexpr uint32_t FILE_POINTER = 0x01019A8A;

constexpr uint32_t COLOR_DEAD = 0xFFA0A0A0;
constexpr uint32_t CLASS_FLAG_UNSELECTABLE = 0x10000;
constexpr uint32_t CLASS_FLAG_HERO = 0x10;
constexpr uint32_t CLASS_FLAG_DEAD_SELECTABLE = 0x8;
constexpr uint32_t STATUS_NO_DEAD_SELECT = 0x4;

// Names: {name} [{tag}], the same for the player's own guild and for an allied guild in outposts, and a dead NPC's.
constexpr TextStringId TEXT_NAME_TAGGED = 2067;
constexpr TextStringId TEXT_NAME_OWN_GUILD = 2068;
constexpr TextStringId TEXT_NAME_ALLIED_GUILD = 32577;
constexpr TextStringId TEXT_NAME_DEAD = 2027;

// The allegiance bit of relations 1 to 6 in a filter mask.
uint32_t AllegianceBit(unsigned relation) {
    // The gaps at 0x4 and 0x20 are bits that MatchFilter tests for other things. Relation 0 and
    // those above 6 give no bit and so match no allegiance.
    static const uint32_t bits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    return relation < 7 ? bits[relation] : 0;
}

// Red, green and blue at three quarters, alpha kept.
uint32_t Dimmed(uint32_t color) {
    // Each channel is scaled by itself and rounded down: 0xFFFF0000 becomes 0xFFBF0000, as 255 * 3
    // / 4 is 191.
    uint32_t dimmed = color & 0xFF000000;
    for (unsigned shift = 0; shift < 24; shift += 8)
        dimmed |= ((color >> shift & 0xFF) * 3 / 4) << shift;
    return dimmed;
}

// One quad of the bar: position a, texture position b, width w along the bar, fill row d, frame row e.
void BarQuad(float a, float b, float w, unsigned d, unsigned e, float (*v)[HEALTH_BAR_FLOATS]) {
    // Positions a and w are shares of the bar from 0 to 1: a 0 starts at -13.5, and w 1 then ends
    // at 13.5.
    const float left = 27 * a - BAR_HALF_WIDTH, right = 27 * w + left;
    // The frame is looked up by b, the fill by a. The two differ for the right cap, which takes
    // the end of the frame texture wherever the fill stops.
    const float u1 = (252 * b + 2) / 256, v1 = (32.0f * (float)e + 2) / 128;
    const float u2 = (252 * a + 2) / 256, v2 = (32.0f * (float)d + 2) / 128;
    const float du = BAR_TEXELS * w;
    const float corners[4][2] = {
        {left, BAR_HALF_HEIGHT}, {left, -BAR_HALF_HEIGHT}, {right, BAR_HALF_HEIGHT}, {right, -BAR_HALF_HEIGHT}};
    for (unsigned i = 0; i < 4; ++i) {
        // Bit 1 of the corner number means right and bit 0 bottom, in step with the corners table
        // and the index order in CreateHealthBar.
        const bool isRight = i >= 2, isBottom = i & 1;
        const float vertex[HEALTH_BAR_FLOATS] = {0,
                                                 corners[i][0],
                                                 corners[i][1],
                                                 u1 + (isRight ? du : 0),
                                                 v1 + (isBottom ? BAR_ROW : 0),
                                                 u2 + (isRight ? du : 0),
                                                 v2 + (isBottom ? BAR_ROW : 0)};
        for (unsigned k = 0; k < HEALTH_BAR_FLOATS; ++k)
            v[i][k] = vertex[k];
    }
}

} // namespace

// Writes 16 vertices in four quads: left cap, middle, right cap and the empty rest. The fraction
// must lie between 0 and 1. At 0.5 the caps are 1/63 wide, the middle fills what lies between
// them, and the rest starts at 0.5.
void CharHealthBarVertices(float fraction, uint32_t style, float (*vertices)[HEALTH_BAR_FLOATS]) {
    // Below 2/63 the two caps no longer fit and share the fill: at 0.01 each is 0.005 wide and the
    // middle has no width.
    const float f = fraction, c = f >= 2 * BAR_CAP ? BAR_CAP : f / 2;
    BarQuad(0, 0, c, style, 2, vertices);
    BarQuad(c, c, f - 2 * c, style, 2, vertices + 4);
    BarQuad(f - c, 1 - c, c, style, 2, vertices + 8);
    BarQuad(f, f, 1 - f, style, 3, vertices + 12);
}

// The caller owns the material and closes it. A missing archive or texture gives plain white, so
// there is still a bar that can be colored.
static HGrMaterial BarMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = FileHasDefaultArchive() ? GrTextureLoad(path, 0x40) : nullptr;
    if (!texture) {
        const uint32_t white = 0xFFFFFFFF;
        texture = GrTextureCreateSolidEx(&white, 0x40);
    }
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {7, 7}, flags[2] = {0x18A, 0x180};
    const int32_t sets[2] = {0, 1};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, sets, nullptr, 0xC2, 0);
    // The texture fills both stages, but it is one handle and is closed once.
    HandleClose(texture);
    return material;
}

// The bar's material and the pointer, shared by every character, and the view's own bar and pointer.
static void CreateHealthBar(CCharView* view) {
    CharViews& views = *s_av->chars;
    // The material stands for the pointer too: both are made in this one pass, so testing one is
    // enough.
    if (!views.barMaterial) {
        views.barMaterial = BarMaterial(FILE_BAR);
        static const float vertices[4][HEALTH_BAR_FLOATS] = {
            {0, -4, 4, 0.5f, 0, 0, 0}, {0, 4, 4, 1, 0, 0.5f, 0}, {0, -4, -4, 0.5f, 1, 0, 1}, {0, 4, -4, 1, 1, 0.5f, 1}};
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset geoset = GrGeosetCreate(4, HEALTH_BAR_FVF, vertices, 6, indices, 0);
        HGrMaterial material = BarMaterial(FILE_POINTER);
        views.pointerModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(material);
        HandleClose(geoset);
    }
    view->m_healthBarSet = GrDynasetCreate(HEALTH_BAR_FVF, 0);
    // Two triangles for each quad, four vertices apart: quad 1 gets 4, 6, 5, 5, 6, 7. The indices
    // never change; a new fraction only moves vertices.
    uint16_t indices[24];
    for (unsigned quad = 0; quad < 4; ++quad) {
        static const uint16_t corners[6] = {0, 2, 1, 1, 2, 3};
        for (unsigned i = 0; i < 6; ++i)
            indices[6 * quad + i] = (uint16_t)(4 * quad + corners[i]);
    }
    GrDynasetSetIndices(view->m_healthBarSet, 24, indices);
    const HGrGeoset geometry = (HGrGeoset)view->m_healthBarSet;
    view->m_healthBarModel = GrModelCreate(1, &geometry, &views.barMaterial, nullptr, nullptr);
    // A clone, because color and transform differ from view to view.
    view->m_pointerModel = GrModelClone(views.pointerModel);
    // Last, since filling needs the vertex set and coloring needs both models.
    view->RebuildHealthBar();
    view->ColorHealthBar();
}

// Has to be called after each change of fraction or style, which are otherwise not seen in the
// vertices.
void CCharView::RebuildHealthBar() {
    if (!m_healthBarSet) return;
    auto* vertices = (float(*)[HEALTH_BAR_FLOATS])GrDynasetLockVertices(m_healthBarSet, 16);
    CharHealthBarVertices(m_healthBarFraction, m_healthBarStyle, vertices);
    // The bounds are those of the full bar, which holds for any fraction because the empty rest is
    // drawn too.
    GrDynasetUnlockVertices(m_healthBarSet, {0, -BAR_HALF_WIDTH, -BAR_HALF_HEIGHT},
                            {0, BAR_HALF_WIDTH, BAR_HALF_HEIGHT});
}

// Call again when death, allegiance or team changes the name color. Testing the bar alone
// suffices, as the pointer is created along with it.
void CCharView::ColorHealthBar() {
    if (!m_healthBarModel) return;
    const uint32_t color = GetNameColor(false);
    GrModelSetSubmodelColor(m_healthBarModel, 0, &color);
    GrModelSetSubmodelColor(m_pointerModel, 0, &color);
}

// Both face the camera; the target's pointer bobs above the bar.
void CCharView::DrawHealthBar(const Vec3& point, uint32_t flags, TArray<HGrModel>* models) {
    if (!m_healthBarModel) CreateHealthBar(this);
    const uint32_t style = flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET) ? 1 : 0;
    if (style != m_healthBarStyle) {
        m_healthBarStyle = style;
        RebuildHealthBar();
    }
    const Manager& m = s_av->manager;
    float dx = m.lookAt.x - m.eye.x, dy = m.lookAt.y - m.eye.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A view straight down has no horizontal direction; a fixed one avoids dividing by zero.
    if (length > 0) {
        dx /= length;
        dy /= length;
    } else {
        dx = 1;
        dy = 0;
    }
    auto place = [&](HGrModel model, float z, float scale) {
        // Turns the model about the vertical axis only. Looking along x (dx 1, dy 0), its long
        // axis y maps to world -y, straight across the view.
        const float rows[3][4] = {{-dx, dy, 0, point.x}, {-dy, -dx, 0, point.y}, {0, 0, -1, z}};
        GrTransformLoadIdentity(2);
        GrTransformMultiply(2, rows);
        if (scale != 1) GrTransformScaleUniform(2, scale);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        // The list gets a handle of its own, so it can be closed without touching the view's
        // model.
        models->Add((HGrModel)HandleDuplicate(model));
    };
    place(m_healthBarModel, point.z - 16, style ? 2.25f : 1);
    // Smaller z is higher here: the pointer swings between 31.5 and 26.5 above the point, the bar
    // sits 16 above it.
    if ((flags & AV_FLAG_TARGET) && !FrameGamepadIsActive())
        place(m_pointerModel, point.z - 29 + 2.5f * std::sin(s_av->chars->pointerPhase), 1.5f);
    GrTransformLoadIdentity(2); // the models drawn next take the world stack as they find it
}

void CharViewAdvancePointer(float elapsed) {
    float& phase = s_av->chars->pointerPhase;
    // Wrapped at a full turn, which the sine does not notice, so the phase stays small and keeps
    // its precision.
    phase = std::fmod(phase + elapsed * 8.0f, 6.2831854820251465f);
}

// Drawn when hurt or singled out, not for the player's own or the dead, and only at a fair distance.
bool CCharView::ShowsHealthBar() const {
    if ((m_charFlags & (CHAR_VIEW_LOCAL | CHAR_VIEW_DEAD)) || !AvMapGetKind() || !ManagerIsActive()) return false;
    const Vec3& eye = s_av->manager.eye;
    const float dx = eye.x - m_position.x, dy = eye.y - m_position.y, dz = eye.z - m_position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written so that a NaN distance also hides the bar.
    if (!(distance >= HEALTH_BAR_NEAREST && distance <= HEALTH_BAR_FARTHEST)) return false;
    return (m_flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET)) || GetHealthFraction() < 1;
}

uint32_t CCharView::GetNameColor(bool light) const {
    const bool dead = m_charFlags & CHAR_VIEW_DEAD;
    // Relation 3 is red, 6 yellow-green, the others green; death overrides them all.
    uint32_t color = dead ? COLOR_DEAD : m_allegiance == 3 ? 0xFFFF0000 : m_allegiance == 6 ? 0xFFA0FF00 : 0xFF00FF00;
    const unsigned kind = AvMapGetKind();
    // Players in an outpost return here, so neither death nor relation changes their color there.
    if (IsPlayer() && kind == MISSION_MAP_OUTPOST) {
        if (m_charFlags & CHAR_VIEW_LOCAL) return 0xFF40FF40;
        return CharPlayerTeamGroupHasOthers(m_playerId) ? 0xFF6060FF : 0xFF9BBEFF;
    }
    if (kind != MISSION_MAP_GAME || !(AvMapGetMissionFlags() & 0x40000)) return color;
    const uint32_t team = m_charData ? m_charData->teamColor : 0;
    // A team color replaces the relation's color, and for the dead it also replaces the gray with
    // a dimmed team color.
    if (team) {
        color = light ? ConstColorGetTeamLightColor(team) : ConstColorGetTeamColor(team);
        if (dead) color = Dimmed(color);
    } else if (MissionCliGetTeamCount() > 1 && m_allegiance == 3) {
        // With several teams, a character of relation 3 that has no team color turns gray instead
        // of red.
        color = COLOR_DEAD;
    }
    return color;
}

// May return null, which means that no name shows. A guild tag is added for players only.
const char16_t* CCharView::GetDisplayName() const {
    const char16_t* name = CharAgentName(m_agent);
    // A server's name that is no coded text is refused: no name shows.
    if (!name || !TextValidateCoded(name)) return nullptr;
    if (!IsPlayer()) return (m_charFlags & CHAR_VIEW_DEAD) ? TextEncode(TEXT_NAME_DEAD, 10, name, 0) : name;
    if ((m_charFlags & CHAR_VIEW_LOCAL) && CharPlayerNameOverride()) return name;
    const uint32_t guild = m_charData ? m_charData->guild : 0;
    const char16_t* tag = guild ? GuildCliGetTag(guild) : nullptr;
    // An empty tag, or one that is not literal text, is left out and the bare name shows.
    if (!tag || !tag[0] || !TextIsLiteral(tag)) return name;
    TextStringId text = TEXT_NAME_TAGGED;
    if (AvMapGetKind() == MISSION_MAP_OUTPOST) {
        // The player's own guild is tested first, so it keeps its own text whatever its alliance
        // says.
        if (guild == GuildCliGetPlayerGuildId())
            text = TEXT_NAME_OWN_GUILD;
        else if (GuildCliHasAlliance(guild) && GuildCliGetAllianceRank(guild) > 1)
            text = TEXT_NAME_ALLIED_GUILD;
    }
    return TextEncode(text, 10, name, 8, tag, 0);
}

// The name plate; when highlighted, a player's title below it in outposts.
void CCharView::GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) {
    // The marker carries the color twice, the second time with alpha 192: 0xFFFF0000 is joined by
    // 0xC0FF0000.
    const uint32_t color = GetNameColor(true);
    *marker = {GetDisplayName(), 0, color, (color & 0x00FFFFFF) | 192u << 24, 0};
    if (!highlight) return;
    *highlight = {};
    const uint32_t title = IsPlayer() ? CharPlayerTitleValue(m_playerId) : 0;
    if (title && AvMapGetKind() == MISSION_MAP_OUTPOST)
        *highlight = {CharTitleText(title, ClassInfo().altBody), 0, Dimmed(color), 0, 0};
}

// Returns 1 for a match and 0 for none. The penalty counts only with a 1, as some refusals return
// before it is written.
uint32_t CCharView::MatchFilter(uint32_t mask, float* penalty) {
    const uint32_t classFlags = ClassInfo().classFlags;
    if (classFlags & CLASS_FLAG_UNSELECTABLE) return 0;
    // Any of these three lets the character in without the type and allegiance tests; the
    // exclusions further down still apply.
    const bool anyType = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (classFlags & CLASS_FLAG_HERO)) ||
                         ((mask & 0x4) && (m_charFlags & CHAR_VIEW_NPC_BANG));
    if (!anyType && (!(mask & m_type) || !(mask & AllegianceBit(m_allegiance)))) return 0;
    *penalty = 0;
    const unsigned relation = m_allegiance;
    const bool known = relation >= 1 && relation <= 6;
    if (m_charFlags & CHAR_VIEW_DEAD) {
        if (!(classFlags & CLASS_FLAG_DEAD_SELECTABLE)) return 0;
        // One bit for each relation from 0x800 up shuts out its dead: relation 3 is 0x2000,
        // relation 6 is 0x10000.
        if ((mask & 0x1F800) && known && (mask & 0x800u << (relation - 1))) return 0;
        if ((m_dataVisible.status & STATUS_NO_DEAD_SELECT) && (mask & 0x20000)) return 0;
        if (mask & 0x4000000) *penalty = 1;
    } else if ((mask & 0xFC0000) && known && (mask & 0x40000u << (relation - 1))) {
        // The same scheme for the living, starting at 0x40000: relation 3 is shut out by 0x100000.
        return 0;
    }
    if ((mask & 0x2000000) && IsCameraAgent()) return 0;
    if ((mask & 0x8000000) && relation == 6) *penalty = 1;
    return 1;
}

} // namespace IAgentView
