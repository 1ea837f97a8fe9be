#pragma once
// A fresh headless host for each test: an empty scene, no records, animate off.
#include <gtest/gtest.h>

#include "host/Max.h"

namespace tn::test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    AnimateOff();
    Interface* ip = GetCOREInterface();
    ip->FileReset(TRUE);
    ip->ClearRecords();
    ip->SetQuietMode(FALSE);
    ip->SetServerMode(false);
    ip->GetActiveViewExp().Reset();
    for (IParamMap2* m : host::OpenParamMaps()) DestroyCPParamMap2(m);
    for (const host::RollupPage& page : host::RollupPages()) ip->DeleteRollupPage(page.window);
    host::ClearScriptLog();
    host::ClearScriptHandlers();
    host::ResetSinks();
  }

  static Interface* Ip() { return GetCOREInterface(); }
};

/// A closed box mesh from lo to hi: 8 vertices, 12 faces with material ids 0..5 by side.
Mesh BoxMesh(const Point3& lo, const Point3& hi);
/// A node showing a box mesh (a TriObject) at world position pos.
INode* MakeBoxNode(const wchar_t* name, const Point3& lo, const Point3& hi,
                   const Point3& pos = Point3(0, 0, 0));

inline void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

inline void ExpectNear(const Matrix3& a, const Matrix3& b, float eps = 1e-4f) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(a.GetRow(i), b.GetRow(i), eps);
  }
}

}  // namespace tn::test
