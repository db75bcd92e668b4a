// A value that changes linearly with time between server updates (health, energy).
#pragma once
#include <cstdint>

struct CharPool {
    float value;
    float max;
    float rate;    // per second; negative drains
    uint32_t time; // ms of the last update, on the caller's clock
};

void CharPoolInit(CharPool* pool);
float CharPoolUpdate(CharPool* pool, uint32_t now);
float CharPoolPeek(const CharPool* pool, uint32_t now);
void CharPoolSetFraction(CharPool* pool, uint32_t now, float fraction); // fraction <= 1
void CharPoolSetValue(CharPool* pool, uint32_t now, float value);
float CharPoolSetSum(CharPool* pool, uint32_t now, float base, float delta, bool clampLow);
unsigned CharPoolSetMax(CharPool* pool, uint32_t now, unsigned range, bool keepDeficit); // range > 0
unsigned CharPoolSetRate(CharPool* pool, uint32_t now, float rate);
