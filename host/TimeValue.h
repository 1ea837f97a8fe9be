#pragma once
// Time in ticks: 4800 ticks a second. Ticks per frame (and so the frame rate) belong to the
// current scene; the default is 30 frames a second (160 ticks a frame).
#include <climits>

using TimeValue = int;

constexpr int TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;

/// Ticks per frame of the current scene.
int GetTicksPerFrame();
/// Sets ticks per frame (1..4800); other values are refused and leave it unchanged.
void SetTicksPerFrame(int ticks);
/// Frames per second of the current scene (4800 / ticks per frame, rounded down).
int GetFrameRate();
/// Sets frames per second (1..4800) by setting ticks per frame to 4800 / rate.
void SetFrameRate(int rate);
