#pragma once
// A tornado for the render side's tests: the viewport's fixture with the storm cloud,
// lightning and rain off and a small capacity; the fake solver's fetch list holds the particles.
#include "tests/plugin/DisplayFixture.h"

namespace tn::test {

class RenderTornadoTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    obj->pblock2->SetValue(tp::lightning, 0, 0);
    obj->pblock2->SetValue(tp::rain, 0, 0);
    obj->pblock2->SetValue(tp::particlesM, 0, 0.1f);
  }
};

}  // namespace tn::test
