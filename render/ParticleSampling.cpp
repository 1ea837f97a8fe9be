/*
 * Builds a particle's placement matrix from nothing but its arguments, so equal inputs give the
 * same pose in every caller.
 */
#include "render/ParticleSampling.h"

#include "host/AngAxis.h"
#include "host/Quat.h"

namespace tn {

Matrix3 ParticleTransform(uint32_t h, const Point3& scale, const float* position,
                          const TnParticleLook& look) {
  // The 0.001 keeps the axis from being zero when all three draws are exactly 0.5.
  const Point3 axis = Point3(HashUnit(Lowbias32(h + 1u)) - 0.5f, HashUnit(Lowbias32(h + 2u)) - 0.5f,
                             HashUnit(Lowbias32(h + 3u)) - 0.5f + 0.001f)
                          .Normalize();
  const float angle = HashUnit(Lowbias32(h + 4u)) * 6.2831855f;
  Matrix3 m;
  m.SetRotate(Quat(AngAxis(axis, angle)));
  m.Scale(scale, true);
  const float s = look.unitsPerMetre;
  m.SetTrans(Point3(position[0] * s, position[1] * s, position[2] * s) * look.inverse);
  return m;
}

}  // namespace tn
