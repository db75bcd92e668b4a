// The page-turning book's leaf: the fold follows a critically damped spring; a chain of turns runs one page at a
// time, and the next turn of a chain starts in the update that ends the one before.
#include "Base/Rtl/Error.h"
#include "Ui/Game/Book/BkLocal.h"

namespace {

// Corners come before the halves that contain them, because BkBookHitTest takes the first match.
// Indices 0 and 2 are the left corners, 1 and 3 the right ones, 4 and 5 the halves, so the odd
// regions lie on the right.
constexpr MathRect s_pageElements[PAGE_ELEMENTS] = {
    {0, 0, 64, 64}, {448, 0, 512, 64}, {0, 386, 64, 450}, {448, 386, 512, 450}, {0, 0, 256, 450}, {256, 0, 512, 450},
};
constexpr unsigned REGION_LEFT_HALF = 4, REGION_RIGHT_HALF = 5;
constexpr float SMOOTH_DRAG = 0.15f, SMOOTH_TURN = 0.1f;
constexpr float COMPLETE_BACKWARD_X = 179.2f, COMPLETE_FORWARD_X = 332.8f; // 35 % and 65 % of the spread
constexpr uint32_t QUICK_TURN_MS = 1000;
constexpr int CHAIN_SHOWN = 3; // a longer jump shows only its last three turns
constexpr float STRIP_FADE = 64, STRIP_EDGE = 20;

bool RightSide(unsigned region) {
    return region == 1 || region == 3 || region == 5;
}

void Play(const BkFlipper& flipper, uint32_t fileId) {
    if (flipper.playSound) flipper.playSound(fileId);
}

} // namespace

// The rectangles include their low edges but not their high ones, so x 256 belongs to the right
// half and x 512 is off the book. A point in no rectangle yields PAGE_ELEMENTS, which dragState
// also uses for no drag.
unsigned BkBookHitTest(Vec2 point) {
    unsigned pageElement = 0;
    for (; pageElement < PAGE_ELEMENTS; ++pageElement) {
        const MathRect& r = s_pageElements[pageElement];
        if (r.x0 <= point.x && point.x < r.x1 && r.y0 <= point.y && point.y < r.y1) break;
    }
    ASSERT(pageElement <= PAGE_ELEMENTS);
    return pageElement;
}

void BkFlipperUpdate(BkFlipper* f, float seconds) {
    SmoothDampState& spring = f->spring;
    if (spring.value != spring.target) {
        MathSmoothDamp(&spring, seconds);
        // Damped motion only creeps up on its target, so the last unit is skipped; the exact
        // equality is what the test below and atRest in BkFlipperTurnTo wait for.
        if (spring.value - spring.target < 1 && spring.target - spring.value < 1) spring.value = spring.target;
    }
    // Past this line a leaf has just landed with pages still to go. From page 2 to 5, the first
    // landing makes 3 the front and 4 the back and restarts the fold at x 512; the third makes 5
    // the front and clears pageBack.
    if (f->pageFront == f->pageTarget || f->dragState != PAGE_ELEMENTS || spring.value != spring.target) return;
    bool forward = f->pageTarget > f->pageFront;
    f->pageFront += forward ? 1 : -1;
    if (f->pageFront == f->pageTarget) {
        f->pageBack = -1;
    } else {
        f->pageBack = f->pageFront + (forward ? 1 : -1);
        spring.value = forward ? BK_SPREAD_W : 0;
        spring.target = forward ? 0 : BK_SPREAD_W;
        // The first turn's sound was already played by BkFlipperTurnTo; this one is for the later
        // turns of a short chain.
        if (f->chainSounds) Play(*f, BK_SOUND_TURN);
    }
    // pageFront may be -1, so pageCount is cast to int; an unsigned comparison would turn -1 into
    // a huge number.
    ASSERT_TEXT(f->pageFront < (int)f->pageCount, "m_pageFront < m_pageCount");
}

void BkFlipperTurnTo(BkFlipper* f, int page, bool immediate) {
    ASSERT_TEXT(page < (int)f->pageCount, "pageIndex < m_pageCount");
    SmoothDampState& spring = f->spring;
    f->pageTarget = page;
    f->dragState = PAGE_ELEMENTS;
    // Read before the target changes. Only a resting fold is placed at the starting edge; one in
    // motion carries on from where it is instead of jumping.
    bool atRest = spring.value == spring.target;
    if (immediate) {
        spring.value = spring.target = 0;
        f->chainSounds = 0;
        spring.smoothTime = SMOOTH_TURN;
        f->pageFront = page;
        f->pageBack = -1;
        f->direction = BK_TURN_NONE;
        return;
    }
    if (page > f->pageFront) {
        spring.target = 0;
        if (atRest) spring.value = BK_SPREAD_W;
        f->pageBack = f->pageFront + 1;
        f->direction = BK_TURN_FORWARD;
    } else if (page < f->pageFront) {
        spring.target = BK_SPREAD_W;
        if (atRest) spring.value = 0;
        f->pageBack = f->pageFront - 1;
        f->direction = BK_TURN_BACKWARD;
    }
    int distance = page > f->pageFront ? page - f->pageFront : f->pageFront - page;
    // A jump of one or two pages sounds each turn; from three pages on, a single riffle covers the
    // whole chain.
    f->chainSounds = distance < CHAIN_SHOWN;
    Play(*f, f->chainSounds ? BK_SOUND_TURN : BK_SOUND_RIFFLE);
    spring.smoothTime = SMOOTH_TURN;
}

// From page 2 to 10, the book first jumps silently to 7 and then turns through 8, 9 and 10. From 2
// to 5 the distance is exactly three, so no jump is needed.
void BkFlipperGoTo(BkFlipper* f, int page) {
    if (page > f->pageFront + CHAIN_SHOWN)
        BkFlipperTurnTo(f, page - CHAIN_SHOWN, true);
    else if (page < f->pageFront - CHAIN_SHOWN)
        BkFlipperTurnTo(f, page + CHAIN_SHOWN, true);
    BkFlipperTurnTo(f, page, false);
}

bool BkFlipperPress(BkFlipper* f, Vec2 point, uint32_t nowMs) {
    // A turn still under way, or more pages of a chain, must finish before the reader can take
    // hold of a leaf.
    if (f->pageTarget != f->pageFront) return false;
    unsigned region = BkBookHitTest(point);
    if (region == PAGE_ELEMENTS) return false;
    bool right = RightSide(region);
    if (right) {
        if (f->pageFront + 1 == (int)f->pageCount) return false;
        // The fold starts at the edge while its target is the pointer, so the leaf swings towards
        // the mouse rather than appearing under it.
        f->spring.value = BK_SPREAD_W;
        f->pageBack = f->pageFront + 1;
    } else {
        if (f->pageFront == 0) return false;
        f->spring.value = 0;
        f->pageBack = f->pageFront - 1;
    }
    f->spring.smoothTime = SMOOTH_DRAG;
    f->spring.target = BkClamp(point.x, 0, BK_SPREAD_W);
    f->direction = right ? BK_TURN_FORWARD : BK_TURN_BACKWARD;
    f->dragState = region;
    f->pressX = point.x;
    f->pressY = point.y;
    f->pressTime = nowMs;
    return true;
}

void BkFlipperDrag(BkFlipper* f, float x) {
    if (f->dragState != PAGE_ELEMENTS) f->spring.target = BkClamp(x, 0, BK_SPREAD_W);
}

void BkFlipperRelease(BkFlipper* f, Vec2 point, uint32_t nowMs) {
    if (f->dragState == PAGE_ELEMENTS) return;
    unsigned region = BkBookHitTest(point);
    // A release off the book still has to decide the turn, so it counts as the half on its side of
    // the middle.
    if (region == PAGE_ELEMENTS) region = point.x < BK_PAGE_W ? REGION_LEFT_HALF : REGION_RIGHT_HALF;
    bool complete = false;
    // Only a press and release in the same corner skips the distance test. Otherwise the release
    // point decides: a forward turn let go at x 300 completes, at x 340 it falls back.
    if (f->dragState >= REGION_LEFT_HALF || region != f->dragState) {
        if (f->direction == BK_TURN_BACKWARD) complete = point.x > COMPLETE_BACKWARD_X;
        if (f->direction == BK_TURN_FORWARD) complete = point.x < COMPLETE_FORWARD_X;
    } else {
        complete = true; // a click on a corner
    }
    if (complete) {
        bool backward = f->direction == BK_TURN_BACKWARD;
        f->spring.target = backward ? BK_SPREAD_W : 0;
        // Only the target moves here; BkFlipperUpdate makes it the front page once the fold has
        // reached the edge.
        f->pageTarget = f->pageFront + (backward ? -1 : 1);
    } else {
        f->pageTarget = f->pageFront;
        f->spring.target = f->direction == BK_TURN_BACKWARD ? 0 : BK_SPREAD_W;
    }
    ASSERT_TEXT(f->pageTarget < (int)f->pageCount, "m_pageTarget < m_pageCount");
    // The unsigned difference stays right when the millisecond counter wraps. A turn that falls
    // back gets the slow sound however quick it was.
    Play(*f, complete && nowMs - f->pressTime < QUICK_TURN_MS ? BK_SOUND_TURN : BK_SOUND_SLOW);
    f->dragState = PAGE_ELEMENTS;
}

// Full strength in the middle, fading to nothing 20 units before either edge of the spread. At pos
// 460 the result is (512 - 480) / 64 = 0.5, and at pos 52 it is (52 - 20) / 64 = 0.5; the clamp
// handles folds still closer to an edge.
float BkStripOpacity(float pos) {
    float a = 1;
    if (pos + STRIP_EDGE > BK_SPREAD_W - STRIP_FADE)
        a = (BK_SPREAD_W - (pos + STRIP_EDGE)) / STRIP_FADE;
    else if (pos - STRIP_EDGE < STRIP_FADE)
        a = (pos - STRIP_EDGE) / STRIP_FADE;
    return BkClamp(a, 0, 1);
}
