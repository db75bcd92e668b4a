// Affine matrix kernels beside GLM on one set of seeded random matrices and points: the product of two
// matrices, the general inverse and the transform of points, in operations per second. GLM has no 3 × 4 type:
// it multiplies 4 × 4 matrices and inverts with affineInverse (a 3 × 3 inverse and the translation), which is
// the same job as ours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "Bench.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

constexpr unsigned COUNT = 1024;

struct Input {
    std::vector<GrMatrix> left, right, out;
    std::vector<glm::mat4> leftPeer, rightPeer, outPeer;
    std::vector<Vec3> points, moved;
    std::vector<glm::vec3> pointsPeer, movedPeer;
};

glm::mat4 ToPeer(const GrMatrix& matrix) {
    glm::mat4 peer(1.0f);
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 4; ++column)
            peer[column][row] = matrix.m[row][column];
    return peer;
}

// Rotations about random axes with scales in [0.5, 2] and translations within 1: well conditioned, so the two
// inverses agree to float rounding (a long translation loses digits to cancellation on both sides).
GrMatrix RandomMatrix(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1, 1), scale(0.5f, 2);
    float x = unit(random), y = unit(random), z = unit(random) + 2;
    float length = std::sqrt(x * x + y * y + z * z);
    x /= length, y /= length, z /= length;
    float angle = unit(random) * 3, c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    float sx = scale(random), sy = scale(random), sz = scale(random);
    const float rows[3][4] = {
        {(c + k * x * x) * sx, (k * x * y - s * z) * sy, (k * x * z + s * y) * sz, unit(random)},
        {(k * x * y + s * z) * sx, (c + k * y * y) * sy, (k * y * z - s * x) * sz, unit(random)},
        {(k * x * z - s * y) * sx, (k * y * z + s * x) * sy, (c + k * z * z) * sz, unit(random)},
    };
    GrMatrix matrix;
    GrMatrixSetRows(&matrix, rows);
    return matrix;
}

Input& GetInput() {
    static Input* s_input = [] {
        Input* input = new Input;
        std::mt19937 random(132);
        std::uniform_real_distribution<float> coordinate(-1, 1);
        for (unsigned i = 0; i < COUNT; ++i) {
            input->left.push_back(RandomMatrix(random));
            input->right.push_back(RandomMatrix(random));
            input->leftPeer.push_back(ToPeer(input->left.back()));
            input->rightPeer.push_back(ToPeer(input->right.back()));
            Vec3 p = {coordinate(random), coordinate(random), coordinate(random)};
            input->points.push_back(p);
            input->pointsPeer.push_back(glm::vec3(p.x, p.y, p.z));
        }
        input->out.resize(COUNT);
        input->outPeer.resize(COUNT);
        input->moved.resize(COUNT);
        input->movedPeer.resize(COUNT);
        return input;
    }();
    return *s_input;
}

// Both sides agree within 1e-6 of the values' size.
void Check(const char* kernel, float ours, float peer) {
    if (std::fabs(ours - peer) <= 1e-6f * std::fmax(1.0f, std::fabs(peer))) return;
    std::fprintf(stderr, "%s: ours %.9g, GLM %.9g\n", kernel, ours, peer);
    std::exit(1);
}

void CheckMatrices(const char* kernel, const Input& input) {
    for (unsigned i = 0; i < COUNT; ++i)
        for (unsigned row = 0; row < 3; ++row)
            for (unsigned column = 0; column < 4; ++column)
                Check(kernel, input.out[i].m[row][column], input.outPeer[i][column][row]);
}

void Product(Input& input) {
    for (unsigned i = 0; i < COUNT; ++i)
        GrMatrixProduct(&input.out[i], input.left[i], input.right[i]);
}

void ProductPeer(Input& input) {
    for (unsigned i = 0; i < COUNT; ++i)
        input.outPeer[i] = input.leftPeer[i] * input.rightPeer[i];
}

void Invert(Input& input) {
    for (unsigned i = 0; i < COUNT; ++i) {
        input.out[i] = input.left[i];
        GrMatrixInvert(&input.out[i]);
    }
}

void InvertPeer(Input& input) {
    for (unsigned i = 0; i < COUNT; ++i)
        input.outPeer[i] = glm::affineInverse(input.leftPeer[i]);
}

void Transform(Input& input) {
    const GrMatrix& matrix = input.left[0];
    for (unsigned i = 0; i < COUNT; ++i)
        GrMatrixTransformPoint(matrix, &input.moved[i], input.points[i]);
}

void TransformPeer(Input& input) {
    const glm::mat4& matrix = input.leftPeer[0];
    for (unsigned i = 0; i < COUNT; ++i)
        input.movedPeer[i] = glm::vec3(matrix * glm::vec4(input.pointsPeer[i], 1.0f));
}

void CheckPoints(const char* kernel, const Input& input) {
    for (unsigned i = 0; i < COUNT; ++i) {
        Check(kernel, input.moved[i].x, input.movedPeer[i].x);
        Check(kernel, input.moved[i].y, input.movedPeer[i].y);
        Check(kernel, input.moved[i].z, input.movedPeer[i].z);
    }
}

// One kernel's pair; both sides run once and are compared before the first timed run.
void Pair(const char* kernel, void (*ours)(Input&), void (*peer)(Input&), void (*check)(const char*, const Input&)) {
    auto checked = std::make_shared<bool>(false);
    BenchPair(
        kernel, "glm", COUNT, "ops",
        [=] {
            Input& input = GetInput();
            if (!*checked) {
                ours(input);
                peer(input);
                check(kernel, input);
                *checked = true;
            }
            ours(input);
            benchmark::DoNotOptimize(input.out.data());
            benchmark::DoNotOptimize(input.moved.data());
        },
        [=] {
            Input& input = GetInput();
            peer(input);
            benchmark::DoNotOptimize(input.outPeer.data());
            benchmark::DoNotOptimize(input.movedPeer.data());
        });
}

} // namespace

BENCH_REGISTER(Matrix) {
    Pair("matrix_product", Product, ProductPeer, CheckMatrices);
    Pair("matrix_invert", Invert, InvertPeer, CheckMatrices);
    Pair("point_transform", Transform, TransformPeer, CheckPoints);
}
