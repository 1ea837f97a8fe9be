/*
 * Builds the logo's geometry as flat point lists at z = 0. The icon and the text append line
 * segments, two points each, through AddSegment2D, while GizmoRings replaces its list with filled
 * triangles, three points each. GizmoRings applies LogoScale itself; the drawing functions take
 * the finished scale s. Text and backing box share the same cell constants, so they stay aligned
 * when those change.
 */
#include "sim/display/LogoDrawing.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr const char kLogoText[] = "QUORVANETORNADO";
// Must match the number of letters in kLogoText, as it drives both the text loop and the width of
// the box.
constexpr int kLogoLetters = 15;

// Cell geometry in units of s: letter height, width and advance.
constexpr float kLetterH = 0.3f;
constexpr float kLetterW = 0.62f * kLetterH;
// A letter is 0.186 wide and the gap 0.102, so letters start 0.288 apart.
constexpr float kAdvance = kLetterW + 0.34f * kLetterH;
constexpr float kTextLeft = 1.15f;
constexpr float kBaseline = -0.42f;
constexpr float kTop = kBaseline + kLetterH;
constexpr float kBoxPad = 0.15f * kLetterH;

// One line in letter-cell units: (0, 0) is the lower left corner and (1, 1) the upper right.
struct Stroke {
  float u0, v0, u1, v1;
};

// Shared by O and Q; kP likewise serves P and R, which add one stroke for the tail or leg.
constexpr Stroke kO[] = {{0, 0, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 0}, {1, 0, 0, 0}};
constexpr Stroke kP[] = {{0, 0, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 0.5f}, {1, 0.5f, 0, 0.5f}};

// The strokes of a capital; none for letters without (J, K, Z) and anything else.
int Strokes(char c, Stroke* out) {
  // The longest entry, B, fills all six strokes. A longer letter needs a larger array here, and
  // DrawLogoText offers room for only eight.
  struct Letter {
    char letter;
    int count;
    Stroke strokes[6];
  };
  static const Letter kTable[] = {
      {'A', 3, {{0, 0, 0.5f, 1}, {0.5f, 1, 1, 0}, {0.22f, 0.5f, 0.78f, 0.5f}}},
      {'B',
       6,
       {{0, 0, 0, 1},
        {0, 1, 1, 1},
        {1, 1, 1, 0.5f},
        {1, 0.5f, 0, 0.5f},
        {1, 0.5f, 1, 0},
        {1, 0, 0, 0}}},
      {'C', 3, {{1, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
      {'D',
       5,
       {{0, 0, 0, 1},
        {0, 1, 0.75f, 1},
        {0.75f, 1, 1, 0.5f},
        {1, 0.5f, 0.75f, 0},
        {0.75f, 0, 0, 0}}},
      {'E', 4, {{1, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0.8f, 0.5f}}},
      {'F', 3, {{0, 0, 0, 1}, {0, 1, 1, 1}, {0, 0.5f, 0.8f, 0.5f}}},
      {'G', 5, {{1, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0.5f}, {1, 0.5f, 0.5f, 0.5f}}},
      {'H', 3, {{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 0.5f, 1, 0.5f}}},
      {'I', 3, {{0.5f, 1, 0.5f, 0}, {0, 1, 1, 1}, {0, 0, 1, 0}}},
      {'L', 2, {{0, 1, 0, 0}, {0, 0, 1, 0}}},
      {'M', 4, {{0, 0, 0, 1}, {0, 1, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1}, {1, 1, 1, 0}}},
      {'N', 3, {{0, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 1, 1}}},
      {'S', 5, {{1, 1, 0, 1}, {0, 1, 0, 0.5f}, {0, 0.5f, 1, 0.5f}, {1, 0.5f, 1, 0}, {1, 0, 0, 0}}},
      {'T', 2, {{0, 1, 1, 1}, {0.5f, 1, 0.5f, 0}}},
      {'U', 3, {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 1}}},
      {'V', 2, {{0, 1, 0.5f, 0}, {0.5f, 0, 1, 1}}},
      {'W',
       4,
       {{0, 1, 0.25f, 0}, {0.25f, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.75f, 0}, {0.75f, 0, 1, 1}}},
      {'X', 2, {{0, 0, 1, 1}, {0, 1, 1, 0}}},
      {'Y', 3, {{0, 1, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0}}},
  };
  int n = 0;
  if (c == 'O' || c == 'Q') {
    for (const Stroke& s : kO) out[n++] = s;
    // The tail leaves the cell by 0.12 of a letter height at the bottom, still within the box
    // padding of 0.15.
    if (c == 'Q') out[n++] = {0.5f, 0.25f, 1.15f, -0.12f};
    return n;
  }
  if (c == 'P' || c == 'R') {
    for (const Stroke& s : kP) out[n++] = s;
    if (c == 'R') out[n++] = {0, 0.5f, 1, 0};
    return n;
  }
  for (const auto& row : kTable)
    if (row.letter == c) {
      for (int k = 0; k < row.count; ++k) out[n++] = row.strokes[k];
      break;
    }
  // An unknown character returns 0, so the text shows a blank cell there.
  return n;
}

}  // namespace

float LogoScale(float logo) {
  // Written as a negated range test so that NaN also falls back to 1. A setting of 2 gives 7, and
  // 0 gives 3.5.
  if (!(logo >= 0.01f && logo <= 100000.0f)) logo = 1.0f;
  return 3.5f * logo;
}

void AddSegment2D(std::vector<Point3>& list, float ox, float oy, float x0, float y0, float x1,
                  float y1) {
  list.emplace_back(ox + x0, oy + y0, 0.0f);
  list.emplace_back(ox + x1, oy + y1, 0.0f);
}

// Each segment starts where the one before ended, beginning at angle 0. Fewer than one segment
// adds nothing, which also avoids dividing by zero.
void AddCircle2D(std::vector<Point3>& list, float ox, float oy, float cx, float cy, float r,
                 int n) {
  if (n < 1) return;
  float px = cx + r, py = cy;
  for (int k = 1; k <= n; ++k) {
    const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(n);
    const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    AddSegment2D(list, ox, oy, px, py, x, y);
    px = x;
    py = y;
  }
}

void DrawLogoIcon(std::vector<Point3>& list, float ox, float oy, float s) {
  for (int i = 0; i < 5; ++i) {
    // Angles run from 0.14 pi to 0.86 pi in equal steps, so the five circles are symmetric about
    // the vertical; the middle one is centred at (0, 0.82 s).
    const float a = (0.14f + 0.18f * static_cast<float>(i)) * kPi;
    AddCircle2D(list, ox, oy, -0.62f * s * std::cos(a), 0.62f * s * std::sin(a) + 0.2f * s,
                0.34f * s, 14);
  }
  // The body: an ellipse of 24 segments, counter-clockwise from angle 0.
  float px = 0.52f * s, py = -0.3f * s;
  for (int k = 1; k <= 24; ++k) {
    const float a = 2.0f * kPi * static_cast<float>(k) / 24.0f;
    const float x = 0.52f * s * std::cos(a), y = 0.74f * s * std::sin(a) - 0.3f * s;
    AddSegment2D(list, ox, oy, px, py, x, y);
    px = x;
    py = y;
  }
  // The step of 2 visits only -1 and 1, giving a triangle and its mirror image on either side of
  // the body.
  for (int side = -1; side <= 1; side += 2) {
    const float f = static_cast<float>(side);
    const float x0 = 0.5f * s * f, y0 = -0.18f * s;
    const float x1 = 0.95f * s * f, y1 = -0.52f * s;
    const float x2 = 0.48f * s * f, y2 = -0.46f * s;
    AddSegment2D(list, ox, oy, x0, y0, x1, y1);
    AddSegment2D(list, ox, oy, x1, y1, x2, y2);
    AddSegment2D(list, ox, oy, x2, y2, x0, y0);
  }
  // Both centres lie at the height of the ellipse's centre, -0.3 s.
  AddCircle2D(list, ox, oy, -0.22f * s, -0.3f * s, 0.06f * s, 8);
  AddCircle2D(list, ox, oy, 0.22f * s, -0.3f * s, 0.06f * s, 8);
}

void DrawLogoText(std::vector<Point3>& list, float ox, float oy, float s) {
  const float h = kLetterH * s, w = kLetterW * s;
  Stroke strokes[8];
  for (int i = 0; i < kLogoLetters; ++i) {
    // The letter at index 2 starts at 1.15 s + 2 x 0.288 s = 1.726 s.
    const float left = kTextLeft * s + kAdvance * s * static_cast<float>(i);
    const float base = kBaseline * s;
    const int n = Strokes(kLogoText[i], strokes);
    for (int k = 0; k < n; ++k) {
      const Stroke& st = strokes[k];
      AddSegment2D(list, ox, oy, left + st.u0 * w, base + st.v0 * h, left + st.u1 * w,
                   base + st.v1 * h);
    }
  }
}

// The list must be drawn as triangles: 16 for the disc and 2 for the text box, 54 points in all.
void GizmoRings(std::vector<Point3>& list, float logo) {
  list.clear();
  const float s = LogoScale(logo);
  for (int i = 0; i < 16; ++i) {
    const float a0 = 2.0f * kPi * static_cast<float>(i) / 16.0f;
    const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / 16.0f;
    list.emplace_back(0.0f, 0.0f, 0.0f);
    list.emplace_back(s * std::cos(a0), s * std::sin(a0), 0.0f);
    list.emplace_back(s * std::cos(a1), s * std::sin(a1), 0.0f);
  }
  const float x0 = kTextLeft * s - kBoxPad * s;
  // The gap after the last letter is taken off before padding, which puts the right side at 5.413
  // s and leaves equal margins on both sides.
  const float x1 = kTextLeft * s + static_cast<float>(kLogoLetters) * kAdvance * s -
                   0.34f * kLetterH * s + kBoxPad * s;
  const float y0 = kBaseline * s - kBoxPad * s;
  const float y1 = kTop * s + kBoxPad * s;
  // Two triangles split the box along its diagonal from (x0, y0) to (x1, y1), both
  // counter-clockwise like the disc.
  list.emplace_back(x0, y0, 0.0f);
  list.emplace_back(x1, y0, 0.0f);
  list.emplace_back(x1, y1, 0.0f);
  list.emplace_back(x0, y0, 0.0f);
  list.emplace_back(x1, y1, 0.0f);
  list.emplace_back(x0, y1, 0.0f);
}
