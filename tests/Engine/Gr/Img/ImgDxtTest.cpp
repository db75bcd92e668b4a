/*
 * Exercises the DXT block encoder and decoder on 4x4 blocks of texels held as 32-bit words, alpha
 * in the top byte, then red, green and blue. Hand-built blocks are first decoded against exact
 * texels, which lets the later tests use the decoder to judge what the encoder wrote. Encoder
 * tests check exact bytes where the choice of endpoints matters, and bound the error of a round
 * trip elsewhere. The random tests seed their own generators with constants, so a failing block
 * comes back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "Engine/Gr/Img/ImgDxtLocal.h"
#include "Engine/Gr/Img/ImgDxtTestBlocks.h"

namespace img_dxt_test {

using namespace dxt_test;

namespace {

constexpr unsigned ONE_BIT = IMG_DXT_ALPHA_ONE_BIT, EXPLICIT = IMG_DXT_ALPHA_EXPLICIT,
                   INTERPOLATED = IMG_DXT_ALPHA_INTERPOLATED;
constexpr unsigned PLAIN = IMG_DXT_COLOR_PLAIN, PREMULTIPLIED = IMG_DXT_COLOR_PREMULTIPLIED,
                   LUMINANCE = IMG_DXT_COLOR_LUMINANCE, NONE = IMG_DXT_COLOR_NONE;
// Every nibble is 15, which widens to 15 x 17 = 255, so this half adds full alpha in front of a
// colour block.
const Bytes OPAQUE_EXPLICIT = ExplicitBlock(~0ull);

// The result is signed so that callers can subtract two channels and get a negative difference.
// Shift 0 is blue, 8 green, 16 red and 24 alpha.
int Channel(uint32_t texel, unsigned shift) {
    return (int)(texel >> shift & 0xff);
}

// The largest difference of one colour channel between two texels.
int ColourDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    // Stopping before shift 24 leaves alpha out of the distance.
    for (unsigned shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
    return worst;
}

// Sums over 16 x 3 = 48 channel values and ignores alpha; the caller divides by the number of
// values and takes the root.
double SquaredError(const Texels& a, const Texels& b) {
    double sum = 0;
    for (unsigned p = 0; p < 16; ++p) {
        for (unsigned shift = 0; shift < 24; shift += 8) {
            double d = Channel(a[p], shift) - Channel(b[p], shift);
            sum += d * d;
        }
    }
    return sum;
}

// The top byte stays zero so that callers can OR in an alpha of their own.
uint32_t RandomColour(std::mt19937& random) {
    return (uint32_t)random() & 0x00ffffff;
}

} // namespace

TEST(ImgDxt, DecodeColourBlocks) {
    struct Row {
        const char* what;
        uint32_t c0, c1;
        unsigned alphaEnc;
        uint32_t entries[4];
    };
    // Endpoints are 5-6-5 colours and their order picks the palette. With c0 > c1, entry 2 is two
    // thirds c0 and one third c1: red 2 x 255 / 3 = 170 = 0xAA, blue 85 = 0x55. Otherwise entry 2
    // is the midpoint, 127.5 rounded up to 0x80, and in the one-bit encoding entry 3 has alpha 0.
    const Row rows[] = {
        {"four colours", 0xF800, 0x001F, ONE_BIT, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        {"three colours: entry 3 keeps the midpoint",
         0x001F,
         0xF800,
         ONE_BIT,
         {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00800080}},
        {"equal endpoints are three colours",
         0x07E0,
         0x07E0,
         ONE_BIT,
         {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0x0000FF00}},
        {"without one-bit alpha entry 3 is the opaque midpoint",
         0x001F,
         0xF800,
         EXPLICIT,
         {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0xFF800080}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes colour = ColorBlock(row.c0, row.c1, (uint32_t)Indices(2, {0, 1, 2, 3}));
        // A one-bit block is the 8 colour bytes alone; the other encodings put 8 alpha bytes in
        // front of them.
        Texels texels = Decode(row.alphaEnc == ONE_BIT ? colour : Concat(OPAQUE_EXPLICIT, colour), row.alphaEnc, PLAIN);
        for (unsigned index = 0; index < 4; ++index)
            EXPECT_EQ(texels[index], row.entries[index]) << index;
        // The last texel also has index 3, so the top end of the index word is checked too.
        EXPECT_EQ(texels[15], row.entries[3]);
    }
}

TEST(ImgDxt, DecodeAlphaPalettes) {
    // Index 0 throughout gives white in every texel, so the expected values below differ only in
    // alpha.
    Bytes white = ColorBlock(0xFFFF, 0xFFFE, 0);
    uint64_t allIndices = Indices(3, {0, 1, 2, 3, 4, 5, 6, 7});
    // With a0 > a1 six values lie between the endpoints in sevenths: 6 x 255 / 7 = 218.6, rounded
    // to 219. With a0 <= a1 four lie between them in fifths, 255 / 5 = 51 apart, and indices 6 and
    // 7 are the constants 0 and 255.
    const unsigned eight[] = {255, 0, 219, 182, 146, 109, 73, 36};
    const unsigned six[] = {0, 255, 51, 102, 153, 204, 0, 255};
    Texels down = Decode(Concat(InterpolatedBlock(255, 0, allIndices), white), INTERPOLATED, PLAIN);
    Texels up = Decode(Concat(InterpolatedBlock(0, 255, allIndices), white), INTERPOLATED, PLAIN);
    for (unsigned index = 0; index < 8; ++index) {
        EXPECT_EQ(down[index], eight[index] << 24 | 0xffffff) << index;
        EXPECT_EQ(up[index] >> 24, six[index]) << index;
    }

    // The lowest nibble belongs to texel 0, so texel p holds the value p, and p x 17 spreads 0 to
    // 15 over 0 to 255.
    Texels nibbles = Decode(Concat(ExplicitBlock(0xFEDCBA9876543210), white), EXPLICIT, PLAIN);
    for (unsigned p = 0; p < 16; ++p)
        EXPECT_EQ(nibbles[p], (p * 17) << 24 | 0xffffff) << p;

    // Only the alpha bytes change.
    Texels texels = Filled(0x12345678);
    ImgDxtDecodeAlphaInterpolated(texels.data(), InterpolatedBlock(255, 0, allIndices).data());
    EXPECT_EQ(texels[2], 219u << 24 | 0x345678);
}

TEST(ImgDxt, DecodeColourModes) {
    // Green 17 of 6 bits widens to 69; alphas 136, 0, 17 and 255.
    Bytes block = Concat(ExplicitBlock(0xF108), ColorBlock(17 << 5, 0, 0));
    // Decoding this mode divides the colour by alpha. For texel 2 that is 69 x 255 / 17 = 1035,
    // which is clamped to 255.
    Texels premultiplied = Decode(block, EXPLICIT, PREMULTIPLIED);
    EXPECT_EQ(premultiplied[0], 0x88008100u); // (69 x 255 + 68) / 136 = 129
    EXPECT_EQ(premultiplied[1], 0x00004500u); // alpha 0 keeps the colour
    EXPECT_EQ(premultiplied[2], 0x1100FF00u); // saturates
    EXPECT_EQ(premultiplied[3], 0xFF004500u);
    // Here the colour is multiplied by alpha instead, and the texel comes out opaque.
    Texels luminance = Decode(block, EXPLICIT, LUMINANCE);
    EXPECT_EQ(luminance[0], 0xFF002500u); // (69 x 136 + 128) / 255 = 37
    EXPECT_EQ(luminance[1], 0xFF000000u);
    EXPECT_EQ(luminance[3], 0xFF004500u);
    // Without a colour block the input is just the 8 alpha bytes, and the colour channels decode
    // to zero.
    Texels alphaOnly = Decode(InterpolatedBlock(200, 100, 0), INTERPOLATED, NONE);
    EXPECT_EQ(alphaOnly[5], 200u << 24);
}

// Each EXPECT_DEATH statement runs in a child process, so one abort doesn't stop the next check,
// and the message is matched against what the child prints to stderr.
TEST(ImgDxtDeathTest, CallerErrors) {
    Bytes block(16, 0);
    Texels texels{};
    EXPECT_DEATH(ImgDxtDecodeBlock(texels.data(), block.data(), IMG_DXT_ALPHA_NONE, PLAIN),
                 "No valid case for switch variable 'alphaEnc'");
    EXPECT_DEATH(ImgDxtDecodeBlock(texels.data(), block.data(), ONE_BIT, 4),
                 "No valid case for switch variable 'colourMode'");
    uint32_t words[4];
    unsigned count = 0;
    EXPECT_DEATH(ImgDxtEncodeBlock(words, &count, texels.data(), 4, PLAIN),
                 "No valid case for switch variable 'alphaEnc'");
    EXPECT_DEATH(ImgDxtEncodeBlock(words, &count, texels.data(), ONE_BIT, 4),
                 "No valid case for switch variable 'colourMode'");
    EXPECT_DEATH(ImgDxtSetAlpha(block.data(), 0x100), "alpha <= 0xff");
}

TEST(ImgDxt, EncodeAlphaInterpolated) {
    struct Row {
        const char* what;
        std::vector<unsigned> alphas; // repeated over the sixteen texels
        unsigned a0, a1;
        unsigned tolerance;
    };
    // The tolerance is about half a palette step. From 64 to 192 in fifths the step is 25.6, so
    // 128 lands 12.8 away, rounded to 13; from 10 to 250 in sevenths it is 34.3, giving 17. The
    // first and last rows need no interpolated value, so they must be exact.
    const Row rows[] = {
        {"only the extremes: six values, 0 and 255 stored exactly", {0, 255}, 254, 255, 0},
        {"interior range too narrow for eight values", {0, 64, 128, 192, 255}, 64, 192, 13},
        {"eight values from the extremes",
         {10, 26, 42, 58, 74, 90, 106, 122, 138, 154, 170, 186, 202, 218, 234, 250},
         250,
         10,
         17},
        {"one value", {100}, 100, 101, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Texels texels;
        for (unsigned p = 0; p < 16; ++p)
            texels[p] = row.alphas[p % row.alphas.size()] << 24 | 0x123456;
        uint8_t block[8];
        ImgDxtEncodeAlphaInterpolated(block, texels.data());
        EXPECT_EQ(block[0], row.a0);
        EXPECT_EQ(block[1], row.a1);
        // The alpha decoder leaves colour bytes alone, so it needs texels that already hold the
        // colour checked below.
        Texels decoded = texels;
        ImgDxtDecodeAlphaInterpolated(decoded.data(), block);
        for (unsigned p = 0; p < 16; ++p) {
            // Both alphas are cast before subtracting, because an unsigned difference would wrap
            // when the decoded one is smaller.
            EXPECT_LE(std::abs((int)(decoded[p] >> 24) - (int)(texels[p] >> 24)), (int)row.tolerance) << p;
            EXPECT_EQ(decoded[p] & 0xffffff, 0x123456u);
        }
    }

    uint8_t block[8];
    ImgDxtSetAlpha(block, 0x80);
    EXPECT_EQ(Bytes(block, block + 8), Bytes({0x80, 0x80, 0, 0, 0, 0, 0, 0}));
}

TEST(ImgDxt, EncodeSolidColour) {
    uint8_t block[8];
    // The last argument allows the three-colour palette. Without it the endpoints must stay in
    // descending order, hence 0xFFFE; with it they may be equal, and the index bits 10 repeated
    // select the midpoint.
    ImgDxtEncodeSolidColor(block, 0xFFFFFF, false);
    EXPECT_EQ(Bytes(block, block + 8), ColorBlock(0xFFFF, 0xFFFE, 0));
    ImgDxtEncodeSolidColor(block, 0xFFFFFF, true);
    EXPECT_EQ(Bytes(block, block + 8), ColorBlock(0xFFFF, 0xFFFF, 0xAAAAAAAA));

    // Every colour comes back opaque and uniform, near the target.
    std::mt19937 random(7);
    for (unsigned i = 0; i < 4000; ++i) {
        // The first 256 rounds cover every grey, the rest are random colours.
        uint32_t colour = i < 256 ? i * 0x010101 : RandomColour(random);
        for (bool allowThree : {false, true}) {
            ImgDxtEncodeSolidColor(block, colour, allowThree);
            // Decoding as one-bit makes a stray transparent index show up as alpha 0.
            Texels texels = Decode(Bytes(block, block + 8), ONE_BIT, PLAIN);
            ASSERT_EQ(texels[0] >> 24, 0xffu) << std::hex << colour;
            for (unsigned p = 1; p < 16; ++p)
                ASSERT_EQ(texels[p], texels[0]);
            // A bound of 3 can't be met by endpoints alone: 5-bit levels lie about 8 apart, so a
            // red of 4 is 4 away from both 0 and 8. The interpolated entries have to be used.
            ASSERT_LE(ColourDistance(texels[0], colour), 3) << std::hex << colour << " " << allowThree;
        }
    }
}

TEST(ImgDxt, EncodeLayouts) {
    struct Row {
        unsigned alphaEnc, colourMode, words;
    };
    // A colour block and an alpha block take two 32-bit words each, so a row expects four words
    // only when it has both.
    const Row rows[] = {
        {IMG_DXT_ALPHA_NONE, PREMULTIPLIED, 2},
        {ONE_BIT, PLAIN, 2},
        {EXPLICIT, PREMULTIPLIED, 4},
        {EXPLICIT, PLAIN, 4},
        {INTERPOLATED, PLAIN, 4},
        {INTERPOLATED, LUMINANCE, 4},
        {INTERPOLATED, NONE, 2},
        {EXPLICIT, NONE, 2},
    };
    for (const Row& row : rows) {
        Texels texels = Filled(0x80FF8040);
        // Room for the two words already counted plus the largest block, four words.
        uint32_t words[6] = {};
        unsigned count = 2; // appended after what the caller has
        ImgDxtEncodeBlock(words, &count, texels.data(), row.alphaEnc, row.colourMode);
        EXPECT_EQ(count, 2 + row.words) << row.alphaEnc << " " << row.colourMode;
        EXPECT_EQ(words[0] | words[1], 0u);
    }
}

TEST(ImgDxt, EncodeOneBitAlpha) {
    // Nothing opaque: three-colour endpoints, every index 3, every texel transparent.
    Bytes block = Encode(Filled(0x7F123456), ONE_BIT, PLAIN);
    // Endpoints are stored low byte first. The first must be the smaller, or index 3 would be an
    // opaque colour.
    EXPECT_LT(block[0] | block[1] << 8, block[2] | block[3] << 8);
    EXPECT_EQ(Bytes(block.begin() + 4, block.end()), Bytes(4, 0xff));
    EXPECT_EQ(Encode(Filled(0x00000000), ONE_BIT, PLAIN), ColorBlock(0, 1, 0xffffffff));
    for (uint32_t texel : Decode(block, ONE_BIT, PLAIN))
        EXPECT_EQ(texel >> 24, 0u);

    // Alpha 128 and above stays opaque, below turns transparent, whatever the colours.
    std::mt19937 random(11);
    for (unsigned i = 0; i < 3000; ++i) {
        Texels texels;
        // Every third block is fully opaque; the others mix opaque and transparent texels at
        // random, one bit per texel.
        unsigned pattern = i % 3 == 0 ? 0xffff : (unsigned)random() & 0xffff;
        for (unsigned p = 0; p < 16; ++p)
            texels[p] = (pattern >> p & 1 ? 128 + random() % 128 : random() % 128) << 24 | RandomColour(random);
        Texels decoded = Decode(Encode(texels, ONE_BIT, PLAIN), ONE_BIT, PLAIN);
        for (unsigned p = 0; p < 16; ++p)
            ASSERT_EQ(decoded[p] >> 24, pattern >> p & 1 ? 255u : 0u) << i << " " << p;
    }
}

TEST(ImgDxt, EncodeQuality) {
    // Colours on the palette of 0xF800 and 0x001F come back exactly.
    Texels exact;
    // Listed in order along the line from red to blue, not in index order, which would be red,
    // blue, then the two thirds.
    const uint32_t entries[4] = {0xFFFF0000, 0xFFAA0055, 0xFF5500AA, 0xFF0000FF};
    for (unsigned p = 0; p < 16; ++p)
        exact[p] = entries[p % 4];
    EXPECT_EQ(Decode(Encode(exact, ONE_BIT, PLAIN), ONE_BIT, PLAIN), exact);

    // Gradients between random colours with a little noise, and blocks split between two random colours.
    // The bounds sit just above what the fitting search reaches; without its refinement the gradients come to
    // about 10.5.
    std::mt19937 random(3);
    const unsigned blocks = 2000;
    double gradients = 0, edges = 0;
    for (unsigned i = 0; i < blocks; ++i) {
        uint32_t from = RandomColour(random), to = RandomColour(random);
        Texels gradient, edge;
        for (unsigned p = 0; p < 16; ++p) {
            uint32_t texel = 0xff000000;
            for (unsigned shift = 0; shift < 24; shift += 8) {
                // Texel 0 starts at one colour and texel 15 ends at the other, with noise from -3
                // to 3. The noise can leave the byte range, hence the clamp below.
                int value = Channel(from, shift) + (Channel(to, shift) - Channel(from, shift)) * (int)p / 15 +
                            (int)(random() % 7) - 3;
                texel |= (uint32_t)std::clamp(value, 0, 255) << shift;
            }
            gradient[p] = texel;
            // The left two columns take one colour and the right two the other.
            edge[p] = 0xff000000 | (p % 4 < 2 ? from : to);
        }
        gradients += SquaredError(Decode(Encode(gradient, INTERPOLATED, PLAIN), INTERPOLATED, PLAIN), gradient);
        edges += SquaredError(Decode(Encode(edge, ONE_BIT, PLAIN), ONE_BIT, PLAIN), edge);
    }
    // Root mean square error per channel, over 2000 x 16 x 3 = 96000 values.
    EXPECT_LT(std::sqrt(gradients / (blocks * 16 * 3)), 9.8);
    EXPECT_LT(std::sqrt(edges / (blocks * 16 * 3)), 3.8);
}

// The vector paths of the colour encoder against the plain code: the same block for every kind of texels.
TEST(ImgDxt, VectorPathsEncodeTheSameBlocks) {
    if (!IImgDxt::HasColorVectors()) GTEST_SKIP() << "no vector paths on this processor";
    std::mt19937 random(27);
    for (unsigned i = 0; i < 6000; ++i) {
        uint32_t from = RandomColour(random), to = RandomColour(random);
        uint32_t texels[16];
        for (unsigned p = 0; p < 16; ++p) {
            uint32_t texel = 0;
            switch (i % 5) {
            case 0: // gradient with noise
                for (unsigned shift = 0; shift < 24; shift += 8) {
                    int value = Channel(from, shift) + (Channel(to, shift) - Channel(from, shift)) * (int)p / 15 +
                                (int)(random() % 9) - 4;
                    texel |= (uint32_t)std::clamp(value, 0, 255) << shift;
                }
                break;
            case 1: texel = p % 4 < 2 ? from : to; break;
            case 2: texel = RandomColour(random); break;
            // The mask clears each low nibble, so adding 0 to 3 to every channel can't carry into
            // the next: at most 0xF0 + 3 = 0xF3.
            case 3: texel = (from & 0xf0f0f0) + (uint32_t)(random() % 4) * 0x010101; break;
            // Two colours in random places, with the lowest blue bit flipped at times, give near
            // duplicates.
            default: texel = (random() % 3 ? from : to) ^ (uint32_t)(random() % 2); break;
            }
            // Mostly opaque; some blocks with a few, many or all texels below the one-bit threshold.
            uint32_t alpha = i % 7 == 0 ? (uint32_t)random() % 256 : i % 11 == 0 ? 0 : 255;
            texels[p] = alpha << 24 | texel;
        }
        // No alpha is below 0, so the first pass treats all texels as opaque; 128 is the one-bit
        // cut.
        for (uint32_t threshold : {0u, 128u}) {
            SCOPED_TRACE(testing::Message() << "block " << i << " threshold " << threshold);
            uint32_t plain[2], vectors[2];
            IImgDxt::EncodeColorBlock(plain, texels, threshold, false);
            IImgDxt::EncodeColorBlock(vectors, texels, threshold, true);
            // The first word holds the endpoints and the second the indices; both must match bit
            // for bit, not just decode alike.
            ASSERT_EQ(plain[0], vectors[0]);
            ASSERT_EQ(plain[1], vectors[1]);
        }
    }
}

TEST(ImgDxt, EncodeColourModes) {
    // Premultiplied: the texels take the decoded alpha and the premultiplied colour.
    Texels texels = Filled(0x80FF4000);
    // Encoded before the direct call below, which rewrites the texels in place.
    Bytes block = Encode(texels, EXPLICIT, PREMULTIPLIED);
    uint32_t words[4];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels.data(), EXPLICIT, PREMULTIPLIED);
    EXPECT_EQ(texels[0], 0x88882200u); // alpha nibble 8; (255 x 136 + 128) / 255 = 136, (64 x 136 + 128) / 255 = 34
    // Decoding divides by alpha again, so the result is compared with the colour before
    // premultiplication.
    EXPECT_LE(ColourDistance(Decode(block, EXPLICIT, PREMULTIPLIED)[0], 0xFF4000), 4);

    // Luminance-scaled: alpha is the brightest channel, the colour is divided by it.
    texels = Filled(0xFF804020);
    // The encoder appends at count, and words has room for one block only, so count goes back to
    // zero before each call.
    count = 0;
    ImgDxtEncodeBlock(words, &count, texels.data(), INTERPOLATED, LUMINANCE);
    // The brightest channel is 0x80 = 128, so the others scale by 255 / 128: 64 becomes 127.5,
    // rounded to 0x80, and 32 becomes 63.75, rounded to 0x40.
    EXPECT_EQ(texels[0], 0x80FF8040u);
    EXPECT_LE(ColourDistance(Decode(Encode(Filled(0xFF804020), INTERPOLATED, LUMINANCE), INTERPOLATED, LUMINANCE)[0],
                             0x804020),
              2);
    // Black has a brightest channel of 0, which leaves nothing to divide by; alpha and colour must
    // both come out zero.
    texels = Filled(0xFF000000);
    count = 0;
    ImgDxtEncodeBlock(words, &count, texels.data(), INTERPOLATED, LUMINANCE);
    EXPECT_EQ(texels[0], 0u);

    // Without an alpha block the texels' own alpha premultiplies, and every texel stays opaque.
    Texels dim = Decode(Encode(Filled(0x40FFFFFF), IMG_DXT_ALPHA_NONE, PREMULTIPLIED), ONE_BIT, PLAIN);
    for (uint32_t texel : dim)
        EXPECT_LE(ColourDistance(texel, 0x404040), 2);
    EXPECT_EQ(dim[0] >> 24, 0xffu);

    // Explicit alpha comes back exactly.
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        // Multiples of 17 are exactly the alphas a nibble can hold, so 9 goes in as 153 and must
        // return as 153.
        Texels alphas = Filled(nibble * 17 << 24);
        EXPECT_EQ(Decode(Encode(alphas, EXPLICIT, PLAIN), EXPLICIT, PLAIN)[0] >> 24, nibble * 17);
    }
}

} // namespace img_dxt_test
