// Composite content in a temporary archive, the default one while the fixture lives. Declare it before anything
// that must be gone when its archive closes.
#pragma once
#include "Composite/CompositeContent.h"
#include "Engine/Model/ModelFixtureWriter.h"

struct CompositeFixture : CompositeContent {
    void WriteStream(uint32_t fileId, unsigned stream, const FixtureBytes& bytes) override {
        models.WriteStream(fileId, stream, bytes);
    }

    ModelFixtureWriter models;
};
