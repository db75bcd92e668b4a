// The clock wipe: a fan of up to five triangles over a rectangle that covers the part of a time span still to
// come, hand first, shrinking as the time runs. Its vertices live in a dynaset rewritten on every change; all
// clocks share one translucent black material. UI thread only.
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"

class GmClock {
public:
    void Init(float seconds);
    void Release();
    // A model of the fan over the rectangle (the caller's), at identity transform 0 and model layer 6.
    HGrModel CreateModel(const MathRect& rect);
    void Set(float elapsedSeconds, float seconds);
    // Adds the seconds (up to the total); whether time remains.
    bool Advance(float seconds);

    HGrDynaset m_dynaset = nullptr;
    float m_elapsed = 0;
    MathRect m_rect = {};
    float m_seconds = 0;

private:
    void Rebuild();
};

// The point of a rectangle's side (0 left, 1 bottom, 2 right, 3 top) at which a ray from the centre with the
// tangent t meets it.
Vec2 GmClockSidePoint(const MathRect& rect, unsigned side, float t);
