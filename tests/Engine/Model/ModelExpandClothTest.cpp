/*
 * Checks the expansion of packed cloths into full records, and the validation that a cloth's edges
 * all connect to locked vertices. Small meshes are built in code, packed into a section and passed
 * through ModelExpandCloths by ExpandSection; ReadCloth then walks the resulting bytes into a
 * Cloth whose arrays the tests compare. ExpandOne joins these steps for a single cloth that must
 * succeed, while tests that need the log or expect a refusal call ExpandSection directly.
 * Throughout, the locked vertices are the first ones, so a lock is a count and vertex v is free
 * when v >= locked.
 */
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelTest.h"

namespace {

using Pair = std::pair<unsigned, unsigned>;

// An expanded cloth record, field by field.
struct Cloth {
    // Bit 0x2 marks a record with a single level; bit 0x40 gives a word to each vertex instead of
    // to each locked one.
    uint8_t flags;
    unsigned sets, vertexCount, indexCount, locked, colliders, softLockCount, pairs0, pairs1, level1Vertices,
        level1Indices, rebuilt;
    std::vector<uint32_t> words;
    // Each vertex takes 3 + 2 * sets floats, position first, so one texture set makes a stride of
    // 5.
    std::vector<float> vertices;
    std::vector<uint16_t> level0, level1;
    std::vector<float> softLock;
    std::vector<Pair> constraints[2];
    std::vector<float> lengths[2];
    std::vector<float> rebuildWeights;
    std::vector<uint16_t> rebuildVertices;
    size_t bytes;
};

// Walks the record in its stored order, taking array lengths from the header. It checks no bounds,
// so the record must come from a successful expansion.
Cloth ReadCloth(const uint8_t* record) {
    Cloth c = {};
    const uint8_t* at = record;
    // Two table lengths in 32-bit entries. The tables are not kept, but their size decides where
    // the words start.
    uint32_t tables = ReadLe32(at) + ReadLe32(at + 4);
    c.flags = at[12];
    c.sets = at[19];
    c.vertexCount = ReadLe16(at + 20);
    c.indexCount = ReadLe32(at + 22);
    c.locked = ReadLe32(at + 26);
    c.colliders = ReadLe32(at + 30);
    c.softLockCount = ReadLe16(at + 34);
    c.pairs0 = ReadLe16(at + 36);
    c.pairs1 = ReadLe16(at + 38);
    c.level1Vertices = ReadLe16(at + 40);
    c.level1Indices = ReadLe32(at + 42);
    // Not stored in the record: the vertices beyond level 1's are the rebuilt ones. With 42
    // vertices and 30 in level 1, 12 are rebuilt.
    c.rebuilt = c.flags & 0x2 ? 0 : c.vertexCount - c.level1Vertices;
    // The header ends at 46, after the 32-bit count at 42. Table lengths adding up to 2 put the
    // first word at 46 + 8 = 54.
    at += 46 + 4 * tables;
    for (unsigned i = 0, n = c.flags & 0x40 ? c.vertexCount : c.locked; i < n; ++i, at += 4)
        c.words.push_back(ReadLe32(at));
    for (unsigned i = 0; i < c.vertexCount * (3 + 2 * c.sets); ++i, at += 4)
        c.vertices.push_back(FloatAt(at));
    for (unsigned i = 0; i < c.indexCount; ++i, at += 2)
        c.level0.push_back(ReadLe16(at));
    // Collider contents are not compared, but their 36 bytes apiece must be stepped over or all
    // later arrays would be read from the wrong place.
    at += 36 * c.colliders;
    for (unsigned i = 0; i < c.softLockCount; ++i, at += 4)
        c.softLock.push_back(FloatAt(at));
    // Level 0's pairs and lengths both come before level 1's pairs, so the two kinds of array
    // cannot be read in separate passes.
    for (unsigned level = 0; level < 2; ++level) {
        unsigned count = level ? c.pairs1 : c.pairs0;
        for (unsigned i = 0; i < count; ++i, at += 4)
            c.constraints[level].push_back({ReadLe16(at), ReadLe16(at + 2)});
        for (unsigned i = 0; i < count; ++i, at += 4)
            c.lengths[level].push_back(FloatAt(at));
    }
    for (unsigned i = 0; i < c.level1Indices; ++i, at += 2)
        c.level1.push_back(ReadLe16(at));
    for (unsigned i = 0; i < 3 * c.rebuilt; ++i, at += 4)
        c.rebuildWeights.push_back(FloatAt(at));
    for (unsigned i = 0; i < 3 * c.rebuilt; ++i, at += 2)
        c.rebuildVertices.push_back(ReadLe16(at));
    // Measured by the walk itself, which lets ExpandOne compare it with the length in the section
    // head and with the real size.
    c.bytes = (size_t)(at - record);
    return c;
}

struct Expansion {
    unsigned ok;
    FixtureBytes section;
    std::vector<std::u16string> log;
};

// The log capture has to exist before the expansion runs so that its messages can be returned.
// Callers must look at ok before they read a record from section.
Expansion ExpandSection(const FixtureBytes& packed) {
    CLogCapture log;
    Reader reader = {packed.data(), packed.data() + packed.size()};
    TArray<uint8_t> out;
    Expansion e;
    e.ok = ModelExpandCloths(&reader, &out);
    e.section.assign(out.Ptr(), out.Ptr() + out.Count());
    e.log = log.Lines();
    return e;
}

// A section is a 32-bit length, a 32-bit cloth count and then the records, hence the offset of 8.
// A refused section yields an empty Cloth instead of a read from bytes that may not be there. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Cloth ExpandOne(const FixturePackedCloth& packed) {
    Expansion e = ExpandSection(FixturePackedClothSection({packed}));
    EXPECT_EQ(e.ok, 1u);
    if (!e.ok) return {};
    EXPECT_EQ(ReadLe32(e.section.data() + 4), 1u);
    Cloth cloth = ReadCloth(e.section.data() + 8);
    EXPECT_EQ(ReadLe32(e.section.data()), cloth.bytes); // the head's length is the expanded one
    EXPECT_EQ(cloth.bytes + 8, e.section.size());
    return cloth;
}

// Drops order and repeats, so a comparison tells which pairs exist, not how they are arranged.
std::set<Pair> PairSet(const std::vector<Pair>& pairs) {
    return std::set<Pair>(pairs.begin(), pairs.end());
}

// Two triangles sharing the edge 1-2 of a unit square.
FixturePackedCloth Square() {
    FixturePackedCloth c;
    c.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    c.indices = {0, 1, 2, 2, 1, 3};
    return c;
}

// A hanging sheet of columns × rows vertices, the top row locked, with one texture set.
FixturePackedCloth Sheet(unsigned columns, unsigned rows) {
    FixturePackedCloth c;
    c.sets = 1;
    // Vertex (x, y) gets number y * columns + x. The depth ripples between 0 and 0.2, for example
    // 7 % 5 * 0.05 = 0.1 at (1, 0). No two vertices share a position, which lets a test find a
    // vertex again after renumbering.
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned x = 0; x < columns; ++x)
            c.vertices.insert(c.vertices.end(), {(float)x, -(float)y, 0.05f * (float)((x * 7 + y * 3) % 5),
                                                 (float)x / columns, (float)y});
    // Two triangles per cell: a 6 × 7 sheet has 5 * 6 = 30 cells and 60 triangles.
    for (unsigned y = 0; y + 1 < rows; ++y) {
        for (unsigned x = 0; x + 1 < columns; ++x) {
            auto v = (uint16_t)(y * columns + x);
            c.indices.insert(c.indices.end(), {v, (uint16_t)(v + columns), (uint16_t)(v + 1)});
            c.indices.insert(c.indices.end(),
                             {(uint16_t)(v + 1), (uint16_t)(v + columns), (uint16_t)(v + columns + 1)});
        }
    }
    // Row 0 was written first, so its vertices are exactly the leading ones that a lock count
    // covers.
    c.locked = (uint16_t)columns;
    return c;
}

struct ValidateCase {
    const char* what;
    unsigned vertexCount;
    std::vector<uint16_t> indices;
    unsigned locked;
    bool passes;
    // The complete expected log. An empty list also demands silence, even where validation fails,
    // as with the unused locked vertex.
    std::vector<std::u16string> log;
};

TEST(ModelClothValidate, EveryEdgeHangsFromALockedVertex) {
    const ValidateCase cases[] = {
        {"one triangle, vertex 0 locked", 3, {0, 1, 2}, 1, true, {}},
        {"two triangles sharing only a vertex", 5, {0, 1, 2, 2, 3, 4}, 1, true, {}},
        {"two separate triangles",
         6,
         {0, 1, 2, 5, 4, 3},
         1,
         false,
         {u"2:Cloth edge (4, 5) is not connected to a locked vertex."}},
        {"a locked vertex no triangle uses", 4, {0, 2, 3}, 2, false, {}},
        {"a degenerate triangle", 3, {0, 1, 1, 1, 2, 2}, 1, true, {}},
    };
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        EXPECT_EQ(MdlClothValidate(c.vertexCount, (unsigned)c.indices.size(), c.indices.data(), c.locked), c.passes);
        EXPECT_EQ(log.Lines(), c.log);
    }
}

// Broken input is the caller's fault: each check reports its own text.
TEST(ModelClothValidateDeathTest, BrokenInputIsFatal) {
    // Static so that the lambdas below can use it without a capture; a capturing lambda would not
    // convert to a plain function pointer.
    static const uint16_t triangle[] = {0, 1, 2};
    const struct {
        // Matched as a regular expression, which is why the parentheses of Count() are escaped.
        const char* report;
        void (*call)();
    } cases[] = {
        {"indexCount && index", [] { MdlClothValidate(3, 0, triangle, 1); }},
        {"indexCount % 3 == 0", [] { MdlClothValidate(3, 2, triangle, 1); }},
        {"lockCount", [] { MdlClothValidate(3, 3, triangle, 0); }},
        {"b < m_table.Count\\(\\)", [] { MdlClothValidate(2, 3, triangle, 1); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(c.call(), std::string("Assertion: ") + c.report + "\n") << c.report;
}

// The walk along a strip of every vertex that u16 indices reach keeps to a small thread stack.
TEST(ModelClothValidate, LongStripOnASmallStack) {
    struct Strip {
        std::vector<uint16_t> indices;
        bool passes = false;
    } strip;
    // Makes 65,534 triangles, the last being 65533, 65534, 65535, so the largest 16-bit index is
    // used.
    for (unsigned v = 0; v + 2 < 0x10000; ++v)
        strip.indices.insert(strip.indices.end(), {(uint16_t)v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB spread over 65,536 vertices is 4 bytes each, far too little for a recursive call per
    // vertex.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* param) -> void* {
        auto* s = (Strip*)param;
        s->passes = MdlClothValidate(0x10000, (unsigned)s->indices.size(), s->indices.data(), 1);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &strip), 0);
    // The thread writes into strip, a local of this test, so it must have finished before the
    // result is read or the test returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(strip.passes);
}

TEST(ModelExpandCloth, SingleLevels) {
    // Every vertex locked: one level, and no constraint joins two locked vertices.
    FixturePackedCloth locked = Square();
    locked.locked = 4;
    Cloth all = ExpandOne(locked);
    EXPECT_EQ(all.flags & 0x2, 0x2);
    EXPECT_EQ(all.pairs0, 0u);
    EXPECT_EQ(all.level1Vertices + all.level1Indices + all.pairs1 + all.rebuilt, 0u);

    // Bend constraints: the five edges and the two vertices opposite the shared edge.
    FixturePackedCloth bent = Square();
    bent.flags = 0x2;
    // Adds the pair 0-3 across the shared edge; without bend only the five edges would be
    // constrained.
    bent.bend = 1;
    Cloth square = ExpandOne(bent);
    EXPECT_EQ(PairSet(square.constraints[0]), (std::set<Pair>{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}, {0, 3}}));
    for (size_t i = 0; i < square.constraints[0].size(); ++i) {
        auto [a, b] = square.constraints[0][i];
        EXPECT_LT(a, b);
        // The two diagonals, 1-2 and 0-3, are the pairs whose numbers add up to 3, and they
        // measure √2; the sides measure 1.
        EXPECT_FLOAT_EQ(square.lengths[0][i], a + b == 3 ? std::sqrt(2.0f) : 1.0f);
    }
    EXPECT_EQ(square.level0, bent.indices);
    EXPECT_EQ(square.softLockCount, 0u); // no soft-lock entries, though every vertex is free

    // Nothing locked: a second level has nothing to hang from. A vertex no triangle uses is numbered last.
    FixturePackedCloth loose = Square();
    loose.bend = 1;
    // Put in front so that renumbering has something to do: the square becomes 1 to 4 here and
    // must return to 0 to 3, giving the same pairs as before.
    loose.vertices.insert(loose.vertices.begin(), {5, 5, 5});
    for (uint16_t& index : loose.indices)
        ++index;
    Cloth free = ExpandOne(loose);
    EXPECT_EQ(free.flags & 0x2, 0x2);
    EXPECT_EQ(free.level1Vertices + free.level1Indices + free.pairs1 + free.rebuilt, 0u);
    EXPECT_EQ(PairSet(free.constraints[0]), PairSet(square.constraints[0]));
    EXPECT_EQ(std::vector<float>(free.vertices.end() - 3, free.vertices.end()), (std::vector<float>{5, 5, 5}));
}

TEST(ModelExpandCloth, SoftLockWeightsFollowTheirVertices) {
    FixturePackedCloth single = Sheet(3, 3);
    single.flags = 0x2;
    // Entries are a vertex and a weight byte. Three vertices are locked, so vertex 6 lands at 6 -
    // 3 = 3 with 255 / 255 = 1, and vertex 4 at 1 with 51 / 255 = 0.2. Free vertices without an
    // entry get 0.
    single.softLocks = {{6, 255}, {4, 51}};
    Cloth one = ExpandOne(single);
    EXPECT_EQ(one.softLock, (std::vector<float>{0, 0.2f, 0, 1, 0, 0}));

    FixturePackedCloth twoLevels = Sheet(5, 6);
    twoLevels.flags = 0x40;
    // The word encodes the packed vertex number, so 108 identifies vertex 8 wherever it ends up.
    for (uint32_t v = 0; v < 30; ++v)
        twoLevels.groupWords.push_back(100 + v);
    twoLevels.softLocks = {{5 + 3, 255}};
    Cloth two = ExpandOne(twoLevels);
    ASSERT_EQ(two.flags & 0x2, 0);
    ASSERT_EQ(two.softLock.size(), 25u);
    // Vertex 8 moved to the place whose position it carries; its weight and group word went with it.
    unsigned moved = 0;
    // Compares all five floats of a vertex. If nothing matches, moved stays 0, a locked place, and
    // the check against 5 fails.
    for (unsigned v = 0; v < 30; ++v)
        if (std::equal(&two.vertices[5 * v], &two.vertices[5 * v + 5], &twoLevels.vertices[5 * 8])) moved = v;
    EXPECT_GE(moved, 5u);
    EXPECT_EQ(two.softLock[moved - 5], 1.0f);
    EXPECT_EQ(std::count(two.softLock.begin(), two.softLock.end(), 0.0f), 24);
    EXPECT_EQ(two.words[moved], 108u);
}

TEST(ModelExpandCloth, SecondLevelIsReducedRenumberedAndRebuilt) {
    FixturePackedCloth packed = Sheet(6, 7);
    packed.groupTable1 = {1, 2};
    packed.colliders = 2;
    Cloth c = ExpandOne(packed);
    ASSERT_EQ(c.flags & 0x2, 0);
    // 60 triangles for this sheet, so level 1 must keep at least 30 and fewer than 60.
    unsigned triangles = (unsigned)packed.indices.size() / 3;
    EXPECT_GT(c.level1Indices, 0u);
    EXPECT_LT(c.level1Indices / 3, triangles);
    EXPECT_GE(c.level1Indices / 3, triangles / 2);
    // Locked vertices keep their places; level 1 uses only the first m vertices.
    EXPECT_TRUE(std::equal(c.vertices.begin(), c.vertices.begin() + 5 * 6, packed.vertices.begin()));
    EXPECT_EQ(*std::max_element(c.level1.begin(), c.level1.end()) + 1u, c.level1Vertices);
    EXPECT_EQ(c.rebuilt, c.vertexCount - c.level1Vertices);
    for (unsigned k = 0; k < c.rebuilt; ++k) {
        SCOPED_TRACE(k);
        // Weights adding up to 1 make a rebuilt vertex a weighted mean of its three sources. Those
        // lie in level 1, so no rebuilt vertex depends on another.
        EXPECT_NEAR(c.rebuildWeights[3 * k] + c.rebuildWeights[3 * k + 1] + c.rebuildWeights[3 * k + 2], 1, 1e-4f);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_LT(c.rebuildVertices[3 * k + i], c.level1Vertices);
    }
    // Every renumbered triangle is one of the packed ones.
    std::multiset<std::vector<float>> before, after;
    // Compares positions because renumbering changes the indices. Corner order within a triangle
    // still counts, while the multiset ignores the order of the triangles.
    auto corners = [](const std::vector<float>& vertices, const uint16_t* t) {
        std::vector<float> p;
        for (unsigned k = 0; k < 3; ++k)
            p.insert(p.end(), &vertices[5 * t[k]], &vertices[5 * t[k] + 3]);
        return p;
    };
    for (size_t i = 0; i < packed.indices.size(); i += 3) {
        before.insert(corners(packed.vertices, &packed.indices[i]));
        after.insert(corners(c.vertices, &c.level0[i]));
    }
    EXPECT_EQ(before, after);
    for (unsigned level = 0; level < 2; ++level) {
        EXPECT_FALSE(c.constraints[level].empty());
        for (size_t i = 0; i < c.constraints[level].size(); ++i) {
            auto [a, b] = c.constraints[level][i];
            // With a < b, requiring b to be free is enough to rule out pairs of two locked
            // vertices.
            EXPECT_TRUE(a < b && b < c.vertexCount && b >= c.locked);
            const float* p = &c.vertices[5 * a];
            const float* q = &c.vertices[5 * b];
            EXPECT_FLOAT_EQ(c.lengths[level][i], std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
    }
    // The loader takes the record as the size rule of its table says.
    Expansion e = ExpandSection(FixturePackedClothSection({packed}));
    FixtureGeometry g;
    // The geometry takes the bare record, without the section's 8-byte head.
    g.cloths = {FixtureBytes(e.section.begin() + 8, e.section.end())};
    FixtureBytes chunk = FixtureGeometryChunk(g);
    ModelGeometry* geometry = ModelGeometryCreate(u"cloth.mdl");
    // EXPECT rather than ASSERT, so a failure still reaches the call that destroys the geometry.
    EXPECT_EQ(ModelFileReadGeometry(geometry, chunk.data(), (unsigned)chunk.size()), 0u);
    EXPECT_EQ(geometry->m_cloths.count, 1u);
    ModelFileDataDestroy(geometry);
}

TEST(ModelExpandCloth, FailedValidationKeepsOneLevel) {
    // Two strips side by side with no edge between them: the lock holds only the first.
    FixturePackedCloth packed = Sheet(4, 6);
    FixturePackedCloth second = Sheet(4, 6);
    packed.locked = 2;
    // Taken before the second strip is appended: 120 floats / 5 = 24, the number its first vertex
    // will have.
    uint16_t offset = (uint16_t)(packed.vertices.size() / 5);
    for (size_t i = 0; i < second.vertices.size(); i += 5)
        second.vertices[i] += 10;
    packed.vertices.insert(packed.vertices.end(), second.vertices.begin(), second.vertices.end());
    for (uint16_t index : second.indices)
        packed.indices.push_back((uint16_t)(index + offset));
    Expansion e = ExpandSection(FixturePackedClothSection({packed}));
    // Failing validation does not refuse the cloth: expansion succeeds, reports the loose edge and
    // leaves out level 1.
    ASSERT_EQ(e.ok, 1u);
    Cloth c = ReadCloth(e.section.data() + 8);
    EXPECT_EQ(c.flags & 0x2, 0x2);
    EXPECT_EQ(c.level1Vertices + c.level1Indices + c.pairs1 + c.rebuilt, 0u);
    EXPECT_GT(c.pairs0, 0u);
    EXPECT_EQ(LinesWith(e.log, u"is not connected to a locked vertex.").size(), 1u);
}

TEST(ModelExpandCloth, PairsWithoutRestLengthAreDropped) {
    FixturePackedCloth packed = Square();
    packed.flags = 0x2;
    // Index 3 is the x of vertex 1, which moves from (1, 0, 0) to the origin. Edge 0-1 then has
    // length 0, while the other four edges keep a positive length.
    packed.vertices[3] = 0; // vertex 1 on vertex 0
    Expansion e = ExpandSection(FixturePackedClothSection({packed}));
    ASSERT_EQ(e.ok, 1u);
    Cloth c = ReadCloth(e.section.data() + 8);
    EXPECT_EQ(PairSet(c.constraints[0]), (std::set<Pair>{{0, 2}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(e.log, std::vector<std::u16string>{u"2:Model expand: cloth constraint (0, 1) of rest length 0 dropped"});
}

TEST(ModelExpandCloth, DamagedClothsAreRefused) {
    struct Case {
        const char* what;
        void (*change)(FixturePackedCloth*);
    };
    const Case cases[] = {
        {"soft lock of a locked vertex",
         [](FixturePackedCloth* c) {
             c->softLocks = {{0, 9}};
         }},
        {"soft lock past the vertices",
         [](FixturePackedCloth* c) {
             c->softLocks = {{4, 9}};
         }},
        {"more locked vertices than vertices", [](FixturePackedCloth* c) { c->locked = 5; }},
        {"no whole triangles", [](FixturePackedCloth* c) { c->indices.pop_back(); }},
        {"index past the vertices", [](FixturePackedCloth* c) { c->indices[1] = 4; }},
        {"nine texture sets",
         [](FixturePackedCloth* c) {
             c->sets = 9;
             // Resized to the 3 + 2 * 9 = 21 floats that nine sets need for four vertices, so the
             // set count is what gets refused, not a mismatch in size.
             c->vertices.resize(21 * 4);
         }},
        {"more than 65,535 constraints",
         [](FixturePackedCloth* c) {
             c->vertices.clear();
             c->indices.clear();
             // A strip of 33,002 vertices has 33,001 + 33,000 = 66,001 edges. That exceeds the
             // 16-bit pair count of the record although the vertex numbers still fit in 16 bits.
             for (unsigned v = 0; v < 33002; ++v)
                 c->vertices.insert(c->vertices.end(), {(float)(v / 2), (float)(v % 2), 0});
             for (unsigned v = 0; v < 33000; ++v)
                 c->indices.insert(c->indices.end(), {(uint16_t)v, (uint16_t)(v + 1), (uint16_t)(v + 2)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixturePackedCloth packed = Square();
        packed.flags = 0x2;
        packed.locked = 1;
        // Applied after the defaults so that a case can override them, as the one with five locked
        // vertices does. Otherwise vertex 0 is locked and vertex 4 is the first that does not
        // exist.
        c.change(&packed);
        Expansion e = ExpandSection(FixturePackedClothSection({packed}));
        EXPECT_EQ(e.ok, 0u);
        EXPECT_EQ(LinesWith(e.log, u"2:Model expand: cloth 0 of 1 refused").size(), 1u);
    }
    FixtureBytes good = FixturePackedClothSection({Square()});
    FixtureBytes noCloths = good;
    FixturePatch32(&noCloths, 4, 0);
    FixtureBytes trailing = good;
    trailing.push_back(0);
    // The length is made to include the extra byte, so the refusal must come from data left over
    // after the last cloth.
    FixturePatch32(&trailing, 0, (uint32_t)trailing.size() - 8);
    for (const FixtureBytes* section : {&noCloths, &trailing})
        EXPECT_EQ(ExpandSection(*section).ok, 0u);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        FixtureBytes shorter(good.begin(), good.begin() + (long)cut);
        // Once the head is complete, its length is set to match the cut, so the missing cloth data
        // is what must be noticed. A cut at 8 leaves length 0 with a count of one cloth.
        if (cut >= 8) FixturePatch32(&shorter, 0, (uint32_t)cut - 8);
        EXPECT_EQ(ExpandSection(shorter).ok, 0u) << cut;
    }
}

} // namespace
