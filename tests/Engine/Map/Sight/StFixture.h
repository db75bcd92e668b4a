// Sight models for tests and benchmarks: a cube solid of half size 1 around the model's origin.
#pragma once
#include <new>

#include "Engine/Map/Sight/StLocal.h"

inline IStSight::StModel* StFixtureCube(IStSight::StBuilder* builder, const char16_t* name, uint32_t flags) {
    IStSight::StModel* model = IStSight::StFindModel(builder, name);
    IStSight::StSolid* solid = model->solids.Push();
    solid->flags = flags;
    new (&solid->planes) TArray<IStSight::StPlane>;
    for (unsigned axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            IStSight::StPlane plane = {0, 0, 0, -1};
            (&plane.nx)[axis] = sign;
            solid->planes.Add(plane);
        }
    }
    return model;
}
