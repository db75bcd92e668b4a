// The download windows' artwork, drawn here and encoded as the program holds it: the large splash's image files
// (background JPEG 1280 x 800, logo PNG with alpha 740 x 250, bar fill PNG 1165 x 25) and the built-in pictures
// as DXT1 blocks (folder icon 16 x 16, status image 80 x 64, splash logo 460 x 136 and its traditional-Chinese
// variant 512 x 360), each stored as a plain copy in the compressed stream's sense.
// Usage: splash_art <output.cpp>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> s_encoded;

void Append(void*, void* data, int bytes) {
    const uint8_t* p = (const uint8_t*)data;
    s_encoded.insert(s_encoded.end(), p, p + bytes);
}

uint8_t Clamp(double v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// Dusk over hills: a sky gradient, two ridges and a glow behind them.
std::vector<uint8_t> Background(int w, int h) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double t = (double)y / h;
            double r = 30 + 70 * t, g = 34 + 40 * t, b = 70 + 30 * (1 - t);
            double dx = (x - w * 0.62) / w, dy = (y - h * 0.55) / h;
            double glow = std::exp(-(dx * dx + dy * dy) * 18);
            r += 150 * glow;
            g += 100 * glow;
            b += 40 * glow;
            double ridge1 = h * (0.62 + 0.05 * std::sin(x * 0.006) + 0.02 * std::sin(x * 0.021));
            double ridge2 = h * (0.72 + 0.04 * std::sin(x * 0.004 + 1.3) + 0.015 * std::sin(x * 0.033));
            if (y > ridge1) r *= 0.55, g *= 0.55, b *= 0.65;
            if (y > ridge2) r *= 0.5, g *= 0.5, b *= 0.55;
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = Clamp(r);
            p[1] = Clamp(g);
            p[2] = Clamp(b);
        }
    }
    return rgb;
}

// A ring with a diamond in it, on transparency, and a band to its right where a name would stand.
std::vector<uint8_t> Logo(int w, int h) {
    std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
    double cx = 150, cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double d = std::hypot(x - cx, y - cy);
            double ring = 1 - std::fabs(d - 90) / 10;
            double diamond = 1 - (std::fabs(x - cx) + std::fabs(y - cy)) / 60;
            double band = (x > 270 && x < 700 && y > 100 && y < 150) ? 1 - std::fabs(y - 125) / 25 : 0;
            double a = std::fmax(std::fmax(ring, diamond > 0 ? 1 : 0), band);
            if (a <= 0) continue;
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            p[0] = 235;
            p[1] = Clamp(200 + 30 * (y / (double)h));
            p[2] = Clamp(diamond > 0 ? 120 : 150);
            p[3] = Clamp(255 * std::fmin(a, 1));
        }
    }
    return rgba;
}

// A gold gradient, lighter at the top.
std::vector<uint8_t> BarFill(int w, int h) {
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double t = (double)y / (h - 1);
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            p[0] = Clamp(250 - 60 * t);
            p[1] = Clamp(200 - 70 * t + 10 * std::sin(x * 0.05));
            p[2] = Clamp(90 - 50 * t);
            p[3] = 255;
        }
    }
    return rgba;
}

// One 4 x 4 block: the lightest and darkest colours as the two ends, each pixel the nearest of the four.
void EncodeBlock(const std::vector<uint8_t>& rgb, int w, int bx, int by, std::vector<uint8_t>* out) {
    auto at = [&](int x, int y) { return &rgb[((size_t)(by * 4 + y) * w + bx * 4 + x) * 3]; };
    auto pack = [](const uint8_t* p) { return (unsigned)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)); };
    auto luma = [](const uint8_t* p) { return 3 * p[0] + 6 * p[1] + p[2]; };
    const uint8_t* light = at(0, 0);
    const uint8_t* dark = at(0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            if (luma(at(x, y)) > luma(light)) light = at(x, y);
            if (luma(at(x, y)) < luma(dark)) dark = at(x, y);
        }
    unsigned c0 = pack(light), c1 = pack(dark);
    if (c0 < c1) std::swap(c0, c1);
    double palette[4][3];
    auto expand = [](unsigned c, double* p) {
        p[0] = ((c >> 11) & 31) * 255.0 / 31;
        p[1] = ((c >> 5) & 63) * 255.0 / 63;
        p[2] = (c & 31) * 255.0 / 31;
    };
    expand(c0, palette[0]);
    expand(c1, palette[1]);
    for (int i = 0; i < 3; ++i) {
        palette[2][i] = (2 * palette[0][i] + palette[1][i]) / 3;
        palette[3][i] = (palette[0][i] + 2 * palette[1][i]) / 3;
    }
    out->insert(out->end(), {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8)});
    for (int y = 0; y < 4; ++y) {
        uint8_t row = 0;
        for (int x = 0; x < 4; ++x) {
            int best = 0;
            double bestDistance = 1e30;
            // With equal ends only the first entry is a colour of its own.
            for (int i = 0; i < (c0 == c1 ? 1 : 4); ++i) {
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += (at(x, y)[k] - palette[i][k]) * (at(x, y)[k] - palette[i][k]);
                if (d < bestDistance) bestDistance = d, best = i;
            }
            row |= (uint8_t)(best << (2 * x));
        }
        out->push_back(row);
    }
}

std::vector<uint8_t> Dxt1(const std::vector<uint8_t>& rgb, int w, int h) {
    std::vector<uint8_t> blocks;
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx)
            EncodeBlock(rgb, w, bx, by, &blocks);
    return blocks;
}

// RGB pixels from a shading function.
template <typename Fn> std::vector<uint8_t> Draw(int w, int h, Fn fn) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            fn(x, y, &rgb[((size_t)y * w + x) * 3]);
    return rgb;
}

void Set(uint8_t* p, double r, double g, double b) {
    p[0] = Clamp(r);
    p[1] = Clamp(g);
    p[2] = Clamp(b);
}

// A yellow folder on the grey of the field.
void FolderIcon(int x, int y, uint8_t* p) {
    bool tab = y >= 2 && y < 5 && x >= 1 && x < 7;
    bool body = y >= 4 && y < 14 && x >= 1 && x < 15;
    if (tab || body)
        Set(p, 240, 200 - 6 * (y - 4), 80);
    else
        Set(p, 212, 208, 200);
}

// Three grey rings in the range that the shine lights up, on the splash's stripe grey.
void StatusImage(int x, int y, uint8_t* p) {
    double d = std::hypot(x - 40.0, y - 32.0);
    bool ring = std::fabs(d - 26) < 3 || std::fabs(d - 16) < 3 || d < 6;
    double v = ring ? 0x40 + (0x6A - 0x40) * (1 - d / 32) : 0x78;
    Set(p, v, v, v);
}

// An emblem and a band on the splash's grey; the variant is the same on a taller field.
void SplashLogo(int w, int h, int x, int y, uint8_t* p) {
    double cx = h / 2.0, cy = h / 2.0;
    double d = std::hypot(x - cx, y - cy);
    bool ring = std::fabs(d - h * 0.4) < h * 0.05;
    bool diamond = std::fabs(x - cx) + std::fabs(y - cy) < h * 0.25;
    bool band = x > h && x < w - 10 && std::fabs(y - cy) < h * 0.09;
    if (ring || diamond || band)
        Set(p, 235, 205, diamond ? 110 : 150);
    else
        Set(p, 0x78, 0x78, 0x78);
}

void EmitPicture(FILE* out, const char* name, int w, int h, const std::vector<uint8_t>& blocks) {
    fprintf(out, "static const uint8_t s_%s[] = {", name);
    for (size_t i = 0; i < blocks.size(); ++i)
        fprintf(out, "%s%u,", i % 24 ? "" : "\n", blocks[i]);
    fprintf(out, "\n};\nextern const DnPicture %s = {%d, %d, %zu, s_%s, %zu, 0};\n", name, w, h, blocks.size(), name,
            blocks.size());
}

void Emit(FILE* out, const char* name, const std::vector<uint8_t>& bytes) {
    fprintf(out, "extern const uint8_t %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i)
        fprintf(out, "%s%u,", i % 24 ? "" : "\n", bytes[i]);
    fprintf(out, "\n};\nextern const unsigned %sBytes = %zu;\n", name, bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    fprintf(out, "// Made by tools/SplashArt.cpp.\n#include \"Download/DnSplashArt.h\"\n");
    s_encoded.clear();
    std::vector<uint8_t> background = Background(1280, 800);
    stbi_write_jpg_to_func(Append, nullptr, 1280, 800, 3, background.data(), 85);
    Emit(out, "DnSplashArtBackground", s_encoded);
    s_encoded.clear();
    std::vector<uint8_t> logo = Logo(740, 250);
    stbi_write_png_to_func(Append, nullptr, 740, 250, 4, logo.data(), 740 * 4);
    Emit(out, "DnSplashArtLogo", s_encoded);
    s_encoded.clear();
    std::vector<uint8_t> bar = BarFill(1165, 25);
    stbi_write_png_to_func(Append, nullptr, 1165, 25, 4, bar.data(), 1165 * 4);
    Emit(out, "DnSplashArtBarFill", s_encoded);
    EmitPicture(out, "DnPictureFolder", 16, 16, Dxt1(Draw(16, 16, FolderIcon), 16, 16));
    EmitPicture(out, "DnPictureStatus", 80, 64, Dxt1(Draw(80, 64, StatusImage), 80, 64));
    auto splashLogo = [](int w, int h) {
        return Draw(w, h, [w, h](int x, int y, uint8_t* p) { SplashLogo(w, h, x, y, p); });
    };
    EmitPicture(out, "DnPictureLogo", 460, 136, Dxt1(splashLogo(460, 136), 460, 136));
    EmitPicture(out, "DnPictureLogoTraditional", 512, 360, Dxt1(splashLogo(512, 360), 512, 360));
    return fclose(out) ? 1 : 0;
}
