// A render written by WritePng16 and read back through the host's bitmap manager as the next
// render's background: the same linear values within one 16-bit step, and no drift however
// often the picture goes round.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "host/Bitmap.h"
#include "render/PngSample.h"
#include "render/PngWriter.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<float> Load(const std::wstring& path, int w, int h) {
  BitmapInfo info(path.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap* bitmap = TheManager->Load(&info, &status);
  EXPECT_TRUE(bitmap);
  EXPECT_EQ(status, BMMRES_SUCCESS);
  if (!bitmap) return {};
  EXPECT_EQ(bitmap->Width(), w);
  EXPECT_EQ(bitmap->Height(), h);
  std::vector<float> out;
  std::vector<BMM_Color_fl> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(bitmap->Storage()->GetLinearPixels(0, y, w, row.data()), 1);
    for (const BMM_Color_fl& p : row) out.insert(out.end(), {p.r, p.g, p.b, p.a});
  }
  bitmap->DeleteThis();
  return out;
}

TEST(PngBackground, ARenderComesBackToItsValues) {
  tn::test::TempDir dir;
  constexpr int w = 37, h = 23;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> image(size_t(w) * h * 4);
  for (float& v : image) v = value(random);
  image[0] = 0.0f, image[1] = 1.0f, image[2] = 0.002f, image[3] = 0.5f;  // both curve segments
  const std::wstring path = dir.Wide("bg.png");
  ASSERT_TRUE(WritePng16(path, image, w, h));
  const std::vector<float> back = Load(path, w, h);
  ASSERT_EQ(back.size(), image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    const bool alpha = i % 4 == 3;
    const int was = alpha ? PngAlphaSample(image[i]) : PngColourSample(image[i]);
    const int is = alpha ? PngAlphaSample(back[i]) : PngColourSample(back[i]);
    EXPECT_LE(std::abs(is - was), 1) << i;
  }
  // Written again and read again: the samples stay where they are.
  ASSERT_TRUE(WritePng16(path, back, w, h));
  const std::vector<float> again = Load(path, w, h);
  EXPECT_EQ(again, back);
}

}  // namespace
