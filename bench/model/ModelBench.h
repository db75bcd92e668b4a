// The model benchmarks' shared start: a fixture model file written where the instances load it from.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFixtureChunks.h"

// Writes bytes to fileName (a benchmark that cannot write its model ends the run) and sets the view the
// instances are measured under; answers the name to create the instances with.
inline std::u16string BenchModelFile(const char* kernel, const char* fileName, const FixtureBytes& bytes) {
    FILE* file = std::fopen(fileName, "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file)) {
        std::fprintf(stderr, "%s: cannot write %s\n", kernel, fileName);
        std::exit(1);
    }
    ModelViewSet({0, 0, 0}, {0, 1, 0});
    std::string name(fileName);
    return std::u16string(name.begin(), name.end());
}

// A body for the views' benchmarks: one fan, the placeholder texture (its file is missing) and three bound
// records.
inline FixtureModel BenchFanModel() {
    FixtureModel m;
    m.geometry.layered = {FixtureLayeredMtl{}};
    m.texPaths = {u"bench.dds"};
    m.geometry.geosets = {FixtureFan(4)};
    m.skeleton.cylinders = {{0, 20, 50, 0}, {1, 30, 100, 0}, {2, 40, 150, 0}};
    return m;
}
