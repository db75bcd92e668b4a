/*
 * Checks vertex formats described by bit words: their strides and component offsets, and the
 * conversion of vertices from one format to another. ConvertFvf takes a converter specialised for
 * a destination, source and transform triple where there is one, and otherwise the general path,
 * which serves as the reference for the specialised ones. Vertices are raw byte vectors, written
 * and read at the offsets the format implies. Destinations are prefilled with 0xcd so that bytes
 * left unwritten, or written out of bounds, show up. The last tests cover texture coordinate
 * transforms, vertex depths through the device callbacks, and the assertions that stop misuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrFvfLocal.h"
#include "Engine/Gr/GrLocal.h"

namespace {

// The stride is the sum of the sizes of the components named by the set bits. For 0x107 that is
// position 12, group 4, normal 12 and one texture set 8, making 36. Bits 0x80 and those above
// 0xffff add nothing, and 0x8000 alone still counts as one set of 8.
struct StrideCase {
    uint32_t fvf;
    unsigned stride;
};
// The worked formats, and words whose extra bits name nothing.
constexpr StrideCase STRIDES[] = {
    {0x0, 0},    {0x80, 0},   {0x10001, 12}, {0xffff, 132}, {0x1, 12},   {0x5, 24},       {0x7, 28},   {0x101, 20},
    {0x103, 24}, {0x105, 32}, {0x107, 36},   {0x301, 28},   {0x305, 40}, {0x307, 44},     {0x701, 36}, {0x705, 48},
    {0x707, 52}, {0xf01, 44}, {0xf05, 56},   {0xf07, 60},   {0x135, 56}, {0x335, 64},     {0x735, 72}, {0xf35, 80},
    {0x337, 68}, {0x737, 76}, {0xf37, 84},   {0x141, 32},   {0x341, 40}, {0x741, 48},     {0xf41, 56}, {0x343, 44},
    {0x743, 52}, {0xf43, 60}, {0x8000, 8},   {0x80ff, 76},  {0x9, 16},   {0xffff0000, 0},
};

// Every triple with a fast path.
struct Triple {
    uint32_t dest;
    uint32_t source;
    // 1 applies the matrices to the vertices, 0 converts without them.
    unsigned transform;
};
// A triple that drops the source's group bit 0x2 has transform 1, as in 0x5 from 0x7, since the
// group's matrix must be applied before the group is lost. Those that keep the group, such as
// 0x343 from 0x337, have 0.
constexpr Triple FAST_PATHS[] = {
    {0x1, 0x5, 0},     {0x5, 0x1, 0},     {0x5, 0x7, 1},     {0x101, 0x105, 0}, {0x105, 0x101, 0}, {0x105, 0x105, 1},
    {0x101, 0x103, 1}, {0x105, 0x107, 1}, {0x301, 0x305, 0}, {0x305, 0x301, 0}, {0x305, 0x305, 1}, {0x305, 0x307, 1},
    {0x701, 0x705, 0}, {0x705, 0x701, 0}, {0x705, 0x705, 1}, {0x705, 0x707, 1}, {0xf01, 0xf05, 0}, {0xf05, 0xf01, 0},
    {0xf05, 0xf05, 1}, {0xf05, 0xf07, 1}, {0x5, 0x105, 0},   {0x5, 0x305, 0},   {0x5, 0x705, 0},   {0x5, 0xf05, 0},
    {0x5, 0x107, 1},   {0x5, 0x307, 1},   {0x5, 0x707, 1},   {0x5, 0xf07, 1},   {0x705, 0x105, 0}, {0x705, 0x305, 0},
    {0x105, 0x305, 0}, {0x705, 0x105, 1}, {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0}, {0x341, 0x335, 0},
    {0x341, 0x337, 1}, {0x343, 0x337, 0}, {0x741, 0x735, 0}, {0x741, 0x737, 1}, {0x743, 0x737, 0}, {0xf41, 0xf37, 1},
    {0xf43, 0xf37, 0}, {0xf41, 0xf35, 0},
};

// Vertices of any format with every float in [-1, 1] (so packing is meaningful) and group words whose high bits
// are set, which conversion must ignore.
std::vector<uint8_t> RandomVertices(std::mt19937& random, uint32_t fvf, unsigned count) {
    // Packing into a tangent frame maps [-1, 1] onto a byte, so larger values would not test it
    // sensibly.
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<uint8_t> bytes(GrFvfGetStride(fvf) * count);
    // Fills the whole buffer as 4-byte floats whatever the components are; group words are
    // overwritten below.
    for (size_t at = 0; at < bytes.size(); at += 4) {
        float value = unit(random);
        memcpy(&bytes[at], &value, 4);
    }
    unsigned groupAt = GrFvfGetOffset(fvf, GR_FVF_GROUP);
    // Formats without a group skip the loop, and their offset goes unused. The random word's low
    // byte selects one of 256 matrices; the rest is noise.
    for (unsigned i = 0; (fvf & GR_FVF_GROUP) && i < count; ++i) {
        uint32_t group = (uint32_t)random();
        memcpy(&bytes[i * GrFvfGetStride(fvf) + groupAt], &group, 4);
    }
    return bytes;
}

// Fills the full 3 x 4 matrix with random terms, translation included.
std::vector<GrMatrix> RandomMatrices(std::mt19937& random, unsigned count) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<GrMatrix> matrices(count);
    for (GrMatrix& matrix : matrices) {
        for (auto& row : matrix.m)
            for (float& term : row)
                term = value(random);
        // Flags the matrix as fully general, so that no term may be passed over on the strength of
        // its flags.
        matrix.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    }
    return matrices;
}

// Starts from the identity and sets the last column, which holds the translation. The flags stay
// as the identity left them.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix matrix;
    GrMatrixSetIdentity(&matrix);
    matrix.m[0][3] = x;
    matrix.m[1][3] = y;
    matrix.m[2][3] = z;
    return matrix;
}

// Copies the value out, because a byte buffer gives no guarantee that a T may be read in place at
// that offset.
template <typename T> T At(const std::vector<uint8_t>& bytes, unsigned offset) {
    T value;
    memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

// The counterpart of At: the caller must have sized the buffer to hold offset plus the size of T.
template <typename T> void Put(std::vector<uint8_t>& bytes, unsigned offset, const T& value) {
    memcpy(&bytes[offset], &value, sizeof value);
}

// Converts one vertex through ConvertFvf.
std::vector<uint8_t> ConvertOne(uint32_t destFvf, const std::vector<uint8_t>& source, uint32_t sourceFvf,
                                const GrMatrix* matrices, unsigned transform) {
    // The fill is not zero, so a test that expects zeros proves that the conversion wrote them.
    std::vector<uint8_t> dest(GrFvfGetStride(destFvf), 0xcd);
    ConvertFvf(dest.data(), 0, destFvf, source.data(), sourceFvf, 1, matrices, transform);
    return dest;
}

} // namespace

TEST(GrFvf, StridesOffsetsAndComposition) {
    for (const StrideCase& c : STRIDES) {
        SCOPED_TRACE(c.fvf);
        EXPECT_EQ(GrFvfGetStride(c.fvf), c.stride);
    }
    // Texture sets occupy consecutive bits from 0x100 upwards, so three sets are 0x700 and eight
    // fill 0xff00.
    EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xff00u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x705), 3u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x5), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0xff05), 8u);

    // Components follow one another: in 0x107 position ends at 12, the group at 16 and the normal
    // at 28, where set 0 starts. In 0x343 the 12-byte frame starts at 16 and set 0 at 28, which
    // puts set 1 at 36.
    EXPECT_EQ(GrFvfGetOffset(0x107, GR_FVF_GROUP), 12u);
    EXPECT_EQ(GrFvfGetOffset(0x107, GR_FVF_NORMAL), 16u);
    EXPECT_EQ(GrFvfGetTexCoordOffset(0x107, 0), 28u);
    EXPECT_EQ(GrFvfGetOffset(0x343, GR_FVF_TANGENT_FRAME), 16u);
    EXPECT_EQ(GrFvfGetTexCoordOffset(0x343, 1), 36u);

    struct ComposeCase {
        unsigned withNormal, sets, groups;
        uint32_t fvf;
        unsigned stride;
    };
    // A group word is added only for more than one group, so counts 0 and 1 give none, while 2 and
    // 3 set bit 0x2. Any nonzero withNormal, such as 7, asks for a normal. Eight sets with a
    // normal take 12 + 12 + 64 = 88 bytes.
    constexpr ComposeCase COMPOSE[] = {
        {1, 2, 1, 0x305, 40}, {0, 1, 3, 0x103, 24}, {1, 0, 2, 0x7, 28}, {0, 0, 0, 0x1, 12}, {7, 8, 1, 0xff05, 88}};
    for (const ComposeCase& c : COMPOSE) {
        uint32_t fvf = 0;
        unsigned stride = 0;
        GrFvfCompose(c.withNormal, c.sets, c.groups, &fvf, &stride);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(stride, c.stride);
    }
}

// x, y and z go to bits 16 to 23, 8 to 15 and 0 to 7, with the top byte zero. The expected bytes
// fit (v + 1) * 127.5 rounded to nearest: 0.5 gives 191.25, so 0xbf, and -0.5 gives 63.75, so
// 0x40.
TEST(GrFvf, TangentFramePacking) {
    struct PackCase {
        Vec3 vector;
        uint32_t word;
    };
    constexpr PackCase PACKS[] = {
        {{0, 0, 1}, 0x008080ff},     {{1, 0, 0}, 0x00ff8080},         {{0, 0, -1}, 0x00808000},
        {{0.5f, -1, 1}, 0x00bf00ff}, {{-0.5f, 0.25f, 0}, 0x00409f80},
    };
    for (const PackCase& c : PACKS) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(GrFvfPackVector(c.vector), c.word);
    }
}

// The general path is the oracle: each fast path gives its bytes exactly, for every count, and writes nothing
// outside its vertices.
TEST(GrFvf, FastPathsMatchTheGeneralPath) {
    std::mt19937 random(34);
    // One matrix for every value of the group's low byte, so that no random group reads past the
    // end.
    std::vector<GrMatrix> matrices = RandomMatrices(random, 256);
    for (const Triple& t : FAST_PATHS) {
        // Without this check a missing fast path would go unnoticed: ConvertFvf would use the
        // general path and be compared with itself.
        const GrFvfConverter* converter = IGrFvf::FindConverter(t.dest, t.source, t.transform);
        ASSERT_NE(converter, nullptr) << std::hex << t.dest << " <- " << t.source;
        unsigned stride = GrFvfGetStride(t.dest);
        for (unsigned count : {0u, 1u, 2u, 9u}) {
            SCOPED_TRACE(testing::Message() << std::hex << t.dest << " <- " << t.source << " T" << t.transform
                                            << std::dec << " count " << count);
            std::vector<uint8_t> source = RandomVertices(random, t.source, count);
            const unsigned first = 2; // vertices before the first written one stay as they were
            // Leaves two vertices before the output and one after it as guard bytes.
            std::vector<uint8_t> general((first + count + 1) * stride, 0xcd);
            std::vector<uint8_t> fast = general;
            IGrFvf::ConvertGeneral(&general[first * stride], t.dest, source.data(), t.source, count, matrices.data(),
                                   t.transform);
            // ConvertFvf takes the buffer's start and the index of the first vertex to write,
            // whereas the general path above was given the address itself.
            ConvertFvf(fast.data(), first, t.dest, source.data(), t.source, count, matrices.data(), t.transform);
            EXPECT_EQ(fast, general);
            // Equality alone would miss both paths straying alike, so the guard bytes are compared
            // with the fill as well.
            for (unsigned at = 0; at < first * stride; ++at)
                ASSERT_EQ(fast[at], 0xcd);
            for (size_t at = (first + count) * stride; at < fast.size(); ++at)
                ASSERT_EQ(fast[at], 0xcd);
        }
    }
}

TEST(GrFvf, ConversionRules) {
    GrMatrix scale;
    GrMatrixSetIdentity(&scale);
    for (unsigned row = 0; row < 3; ++row)
        scale.m[row][row] = 2.0f;
    scale.flags = GR_MATRIX_SCALE;
    // Matrix 0 doubles and matrix 1 moves, so the result tells which of the two was applied.
    const GrMatrix matrices[2] = {scale, Translation(10, 20, 30)};

    // Position (1, 2, 3), unit normal (0, 0, 1), set 0 (0.25, 0.75).
    std::vector<uint8_t> v105(32);
    Put(v105, 0, Vec3{1, 2, 3});
    Put(v105, 12, Vec3{0, 0, 1});
    Put(v105, 24, Vec2{0.25f, 0.75f});

    // Without a transform the same format is a byte copy; with one, matrix 0 maps position and normal, and the
    // normal keeps the matrix's length.
    EXPECT_EQ(ConvertOne(0x105, v105, 0x105, nullptr, 0), v105);
    std::vector<uint8_t> scaled = ConvertOne(0x105, v105, 0x105, matrices, 1);
    EXPECT_EQ(At<Vec3>(scaled, 0).z, 6.0f);
    EXPECT_EQ(At<Vec3>(scaled, 12).z, 2.0f);
    EXPECT_EQ(At<Vec2>(scaled, 24).y, 0.75f);

    // A grouped source losing its group is placed by matrices[group & 0xff], even without a transform; keeping
    // the group it is copied.
    std::vector<uint8_t> v107(36);
    Put(v107, 0, Vec3{1, 2, 3});
    // The low byte of 0x301 is 1, which picks the translation: x becomes 1 + 10 = 11 and z becomes
    // 3 + 30 = 33. The normal is a direction and does not move.
    Put(v107, 12, uint32_t{0x301});
    Put(v107, 16, Vec3{0, 1, 0});
    Put(v107, 28, Vec2{0.5f, 0.5f});
    std::vector<uint8_t> placed = ConvertOne(0x105, v107, 0x107, matrices, 0);
    EXPECT_EQ(At<Vec3>(placed, 0).x, 11.0f);
    EXPECT_EQ(At<Vec3>(placed, 0).z, 33.0f);
    EXPECT_EQ(At<Vec3>(placed, 12).y, 1.0f);
    // Passes no matrices, since nothing is placed when the group is kept.
    EXPECT_EQ(ConvertOne(0x107, v107, 0x107, nullptr, 0), v107);

    // No fast path: set 0 is written as zeros; and dropped components vanish.
    std::vector<uint8_t> v5(v105.begin(), v105.begin() + 24);
    ASSERT_EQ(IGrFvf::FindConverter(0x105, 0x5, 0), nullptr);
    std::vector<uint8_t> widened = ConvertOne(0x105, v5, 0x5, nullptr, 0);
    EXPECT_EQ(std::vector<uint8_t>(widened.begin(), widened.begin() + 24), v5);
    // Reads both floats of set 0 as a single 8-byte word.
    EXPECT_EQ(At<uint64_t>(widened, 24), 0u);
    EXPECT_EQ(ConvertOne(0x1, v105, 0x105, nullptr, 0), std::vector<uint8_t>(v105.begin(), v105.begin() + 12));

    // Separate vectors pack into a tangent frame; a frame is never unpacked.
    std::vector<uint8_t> v135(56);
    // The three vectors start at 12, 24 and 36 in the source and shrink to one word each at 12, 16
    // and 20.
    Put(v135, 12, Vec3{0, 0, 1});
    Put(v135, 24, Vec3{1, 0, 0});
    Put(v135, 36, Vec3{0, 0, -1});
    std::vector<uint8_t> packed = ConvertOne(0x141, v135, 0x135, nullptr, 0);
    EXPECT_EQ(At<uint32_t>(packed, 12), 0x008080ffu);
    EXPECT_EQ(At<uint32_t>(packed, 16), 0x00ff8080u);
    EXPECT_EQ(At<uint32_t>(packed, 20), 0x00808000u);
    // The frame is lost and the normal comes out as zeros, not as the vector that was packed.
    std::vector<uint8_t> unpacked = ConvertOne(0x105, packed, 0x141, nullptr, 0);
    EXPECT_EQ(At<Vec3>(unpacked, 12).z, 0.0f);
    EXPECT_EQ(At<uint32_t>(unpacked, 16), 0u);

    // The general path copies the diffuse word, writes a group the source lacks as 0, and packs zeros from a
    // source without all three vectors.
    std::vector<uint8_t> v10d(36);
    Put(v10d, 0, Vec3{4, 5, 6});
    Put(v10d, 24, uint32_t{0xff102030});
    Put(v10d, 28, Vec2{1, 2});
    // Format 0x14b puts the group at 12, the diffuse word at 16, the frame at 20 to 31 and set 0
    // at 32. The source has a normal but not the other two vectors, so the whole frame is written
    // as zero words and not as packed zero vectors, which would be 0x80 bytes.
    std::vector<uint8_t> regrouped = ConvertOne(0x14b, v10d, 0x10d, nullptr, 0);
    EXPECT_EQ(At<Vec3>(regrouped, 0).y, 5.0f);
    EXPECT_EQ(At<uint32_t>(regrouped, 12), 0u);
    EXPECT_EQ(At<uint32_t>(regrouped, 16), 0xff102030u);
    for (unsigned at = 20; at < 32; at += 4)
        EXPECT_EQ(At<uint32_t>(regrouped, at), 0u);
    EXPECT_EQ(At<Vec2>(regrouped, 32).y, 2.0f);
}

TEST(GrFvf, TextureCoordinateTransform) {
    struct TexCase {
        GrMatrix matrix;
        Vec2 expected;
    };
    GrMatrix identity = Translation(0, 0, 0);
    // Only x and y matter to a coordinate pair, so the 7 has no effect: (1, 1) becomes (1.5, 0).
    GrMatrix shift = Translation(0.5f, -1, 7);
    GrMatrix scale = Translation(0.5f, 0, 0);
    scale.m[0][0] = 2;
    scale.m[1][1] = 3;
    scale.m[0][1] = 100; // ignored: the flags say scale only
    // With the off-diagonal term skipped, (1, 1) becomes (2 * 1 + 0.5, 3 * 1) = (2.5, 3).
    scale.flags = GR_MATRIX_SCALE;
    GrMatrix full = scale;
    // The rotation flag brings the off-diagonal terms into play: x is 2 + 100 + 0.5 = 102.5 and y
    // is 0.5 + 3 = 3.5.
    full.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    full.m[1][0] = 0.5f;
    const TexCase CASES[] = {
        {identity, {1, 1}},
        {shift, {1.5f, 0}},
        {scale, {2.5f, 3}},
        {full, {102.5f, 3.5f}},
    };
    for (const TexCase& c : CASES) {
        // Set 1 of 0x307, three vertices, the middle two transformed.
        std::vector<uint8_t> vertices(3 * 44, 0);
        for (unsigned i = 0; i < 3; ++i)
            Put(vertices, i * 44 + 36, Vec2{1, 1});
        std::vector<uint8_t> before = vertices;
        // Starts at vertex 1 and handles two vertices of set 1, so vertex 0 must stay as it was
        // while vertices 1 and 2 change.
        GrFvfTransformTexCoords(vertices.data(), 1, 0x307, 1, 2, c.matrix);
        EXPECT_EQ(std::vector<uint8_t>(vertices.begin(), vertices.begin() + 44),
                  std::vector<uint8_t>(before.begin(), before.begin() + 44));
        for (unsigned i = 1; i < 3; ++i) {
            Vec2 uv = At<Vec2>(vertices, i * 44 + 36);
            EXPECT_EQ(uv.x, c.expected.x);
            EXPECT_EQ(uv.y, c.expected.y);
        }
    }
}

// A depth is the plane's dot product with the position plus its last term. With plane (0, 0, 1,
// -5), the points at z = 0, 4 and 8 give -5, -1 and 3.
TEST(GrFvf, VertexDepthsUseTheWholeGroupWord) {
    const float planes[] = {0, 0, 1, -5};
    std::vector<uint8_t> points(3 * 12);
    for (unsigned i = 0; i < 3; ++i)
        Put(points, i * 12, Vec3{7, -2, (float)i * 4});
    float depths[3];
    g_grDdiCallbacks.GrDdiComputeVertexDepths(depths, points.data(), 0x1, 3, planes);
    EXPECT_EQ(depths[0], -5.0f);
    EXPECT_EQ(depths[1], -1.0f);
    EXPECT_EQ(depths[2], 3.0f);

    // Group word 0x100: plane 256 for the depth, where conversion would take matrix 0.
    std::vector<float> many(4 * 257, 0.0f);
    // Plane 256 is the only one that is not zero: 2 * 1 + 0.5 = 2.5. Masking the group to its low
    // byte would pick plane 0 and give 0.
    many[4 * 256 + 0] = 1;
    many[4 * 256 + 3] = 0.5f;
    std::vector<uint8_t> grouped(16);
    Put(grouped, 0, Vec3{2, 9, 9});
    Put(grouped, 12, uint32_t{0x100});
    g_grDdiCallbacks.GrDdiComputeVertexDepths(depths, grouped.data(), 0x3, 1, many.data());
    EXPECT_EQ(depths[0], 2.5f);

    // The conversion slot places grouped vertices when the format drops the group.
    const GrMatrix move = Translation(1, 0, 0);
    // A single matrix is enough here, because conversion masks 0x100 to 0; x becomes 2 + 1 = 3.
    const GrMatrix groups[1] = {move};
    std::vector<uint8_t> out(12);
    Put(grouped, 12, uint32_t{0x100});
    g_grDdiCallbacks.GrDdiConvertFvf(out.data(), 0x1, grouped.data(), 0x3, 1, groups);
    EXPECT_EQ(At<Vec3>(out, 0).x, 3.0f);
}

TEST(GrFvfDeathTest, Misuse) {
    std::vector<uint8_t> vertices(64);
    GrMatrix identity = Translation(0, 0, 0);
    // A transform may not be combined with a destination that keeps the group, since the placed
    // vertices would still name a matrix to be placed by.
    EXPECT_DEATH(ConvertFvf(vertices.data(), 0, 0x107, vertices.data(), 0x105, 1, &identity, 1),
                 "!transform \\|\\| !\\(destFvf & GR_FVF_GROUP\\)");
    // Format 0x105 has one texture set, so set index 1 is already out of range.
    EXPECT_DEATH(GrFvfTransformTexCoords(vertices.data(), 0, 0x105, 1, 1, identity),
                 "texCoord < GR_FVF_TEXCOORD_COUNT\\(destFvf\\)");
    // A fast path whose layout disagrees with the stride.
    const GrFvfConverter* converter = IGrFvf::FindConverter(0x105, 0x101, 0);
    ASSERT_NE(converter, nullptr);
    // One 0x105 vertex takes 32 bytes, but the given end is at 28, so the write position does not
    // meet it. The 64-byte buffer still holds the whole vertex.
    EXPECT_DEATH(converter->Convert(vertices.data(), vertices.data() + 28, vertices.data(), 1, nullptr),
                 "dest == destTerm");
    // The check is in the base constructor, so Convert can stay empty: constructing the object is
    // what fails.
    struct Ungrouping : GrFvfConverter {
        Ungrouping() : GrFvfConverter(0x5, 0x7, 0) {}
        void Convert(uint8_t*, uint8_t*, const uint8_t*, unsigned, const GrMatrix*) const override {}
    };
    // Passing needs a transform, a destination with the group or a source without one. Here 0x7
    // loses its group to 0x5 with transform 0, so none of the three holds.
    EXPECT_DEATH(Ungrouping(), "transform \\|\\| \\(destFvf & GR_FVF_GROUP\\) \\|\\| !\\(sourceFvf & GR_FVF_GROUP\\)");
}
