// The render set-up's texts that need no scene: numbers, renderer names and the flash keys,
// also under a locale whose decimal mark is a comma.
#include "render/RenderSetupScript.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// printf's "%g" in the "C" locale, the reference for the script's numbers.
std::wstring PrintfG(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return std::wstring(buf, buf + std::string(buf).size());
}

// Switches LC_NUMERIC to a comma-decimal locale for the test's life; Active() false when none
// is installed (CI makes de_DE.UTF-8 with localedef).
class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_NUMERIC, name)) {
        active_ = true;
        break;
      }
    }
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

const double kNumbers[] = {0.7,  0.0252, 0.03, 4000, 140000,    1e6,        1234567,    1e-5,
                           -0.5, 0,      2.5,  45,   1.0 / 3.0, 26000.0001, -123.456789};

TEST(ScriptNumber, WritesPrintfGDigits) {
  for (const double v : kNumbers) EXPECT_EQ(ScriptNumber(v), PrintfG(v)) << v;
  EXPECT_EQ(ScriptNumber(0.7), L"0.7");
  EXPECT_EQ(ScriptNumber(1e6), L"1e+06");
}

TEST(ScriptNumber, IgnoresACommaDecimalLocale) {
  std::vector<std::wstring> inC;
  for (const double v : kNumbers) inC.push_back(ScriptNumber(v));
  CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale is installed";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%g", 0.7);
  ASSERT_STREQ(buf, "0,7") << "the locale does not write a decimal comma";
  for (size_t i = 0; i < std::size(kNumbers); ++i) EXPECT_EQ(ScriptNumber(kNumbers[i]), inC[i]);
  tn::VortexParams vortex;
  const std::vector<TnFlashLight> lights = {{1.25f, -2.5f, 700.5f, 0.35f}};
  EXPECT_EQ(FlashKeyLine(3, vortex, lights, 0.5f, true, nullptr),
            L"at time 3 (fl.pos = [0.625,-1.25,275.25]; fl.multiplier = 140)");
}

TEST(RendererKind, ReadsTheClassName) {
  struct Case {
    const wchar_t* name;
    bool sister, corona, vray;
  };
  const Case cases[] = {
      {L"V-Ray 6 Hotfix 3", false, false, true},
      {L"V_Ray_Adv 3.60.03", false, false, true},
      {L"VRayRT", false, false, true},
      {L"Corona 11", false, true, false},
      {L"Corona VRay bridge", false, true, true},
      {L"Quorvane Render", true, false, false},
      {L"Scanline Renderer", false, false, false},
      {L"", false, false, false},
      {L"vray", false, false, false},  // names match as the renderers spell them
  };
  for (const Case& c : cases) {
    const TnRendererKind k = RendererKindOf(c.name);
    EXPECT_EQ(k.sister, c.sister) << c.name;
    EXPECT_EQ(k.corona, c.corona) << c.name;
    EXPECT_EQ(k.vray, c.vray) << c.name;
  }
}

class FlashKeys : public ::testing::Test {
 protected:
  FlashKeys() {
    vortex.x = 10.0f;
    vortex.y = -4.0f;
    vortex.z = 2.0f;
    vortex.cloudBase = 600.0f;
  }
  tn::VortexParams vortex;
};

TEST_F(FlashKeys, TakesTheBrightestFlashAndTheFirstOfEquals) {
  const std::vector<TnFlashLight> lights = {
      {1, 1, 300, 0.2f}, {2, 3, 400, 0.9f}, {7, 7, 500, 0.9f}, {9, 9, 900, 0.5f}};
  bool lit = false;
  EXPECT_EQ(FlashKeyLine(12, vortex, lights, 100.0f, true, &lit),
            L"at time 12 (fl.pos = [200,300,25000]; fl.multiplier = " +
                PrintfG(double(0.9f) * 400.0) + L")");
  EXPECT_TRUE(lit);
  EXPECT_EQ(FlashKeyLine(12, vortex, lights, 100.0f, false, nullptr),
            L"at time 12 (fl.pos = [200,300,25000]; fl.multiplier = " +
                PrintfG(double(0.9f) * 60.0) + L")");
}

TEST_F(FlashKeys, WithoutAFlashKeysTheFunnelTopDark) {
  bool lit = true;
  // The funnel top: the base plus the cloud base, 150 m below as every flash.
  EXPECT_EQ(FlashKeyLine(0, vortex, {}, 100.0f, true, &lit),
            L"at time 0 (fl.pos = [1000,-400,45200]; fl.multiplier = 0)");
  EXPECT_FALSE(lit);
  // Dark flashes are no flash.
  EXPECT_EQ(FlashKeyLine(-5, vortex, {{1, 1, 1, 0.0f}, {2, 2, 2, -1.0f}}, 1.0f, false, &lit),
            L"at time -5 (fl.pos = [10,-4,452]; fl.multiplier = 0)");
  EXPECT_FALSE(lit);
}

TEST_F(FlashKeys, AFlashOfOneHundredthIsKeyedButNotLit) {
  bool lit = true;
  EXPECT_EQ(
      FlashKeyLine(4, vortex, {{0, 0, 150, 0.01f}}, 1.0f, true, &lit),
      L"at time 4 (fl.pos = [0,0,0]; fl.multiplier = " + PrintfG(double(0.01f) * 400.0) + L")");
  EXPECT_FALSE(lit);
  EXPECT_NE(FlashKeyLine(4, vortex, {{0, 0, 150, 0.0101f}}, 1.0f, true, &lit), L"");
  EXPECT_TRUE(lit);
}

}  // namespace
