#pragma once
// A point in the plane of a cap face, in that face's basis.

namespace shc {

struct V2 {
  float x = 0.0f;
  float y = 0.0f;
};

}  // namespace shc
