/*
 * Checks that both name builders put the frame number between a path's stem and its extension,
 * with the cloud variant adding "_cloud" in front of it. One table feeds one loop, so a new case
 * is a new row.
 */
#include "export/SequenceFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  const wchar_t* path;
  // Padded with zeros to at least four characters, sign included: -5 gives "-005", while 12345
  // keeps its five digits.
  int frame;
  const wchar_t* frameName;
  const wchar_t* cloudName;
};

// Only the last dot of the last path component starts an extension: "cuts.old/dust" has none, and
// "storm.tar.vdb" splits before ".vdb".
constexpr NameCase kNames[] = {
    {L"C:\\out\\tornado_density.vdb", 7, L"C:\\out\\tornado_density_0007.vdb",
     L"C:\\out\\tornado_density_cloud_0007.vdb"},
    {L"C:\\out\\tornado_density.vdb", 12345, L"C:\\out\\tornado_density_12345.vdb",
     L"C:\\out\\tornado_density_cloud_12345.vdb"},
    {L"C:\\out\\dust", 3, L"C:\\out\\dust_0003", L"C:\\out\\dust_cloud_0003"},
    {L"out/cuts.old/dust", 3, L"out/cuts.old/dust_0003", L"out/cuts.old/dust_cloud_0003"},
    {L"C:\\cuts.old\\dust", 3, L"C:\\cuts.old\\dust_0003", L"C:\\cuts.old\\dust_cloud_0003"},
    {L"/tmp/a.b/dust.prt", -5, L"/tmp/a.b/dust_-005.prt", L"/tmp/a.b/dust_cloud_-005.prt"},
    {L"/tmp/storm.tar.vdb", 0, L"/tmp/storm.tar_0000.vdb", L"/tmp/storm.tar_cloud_0000.vdb"},
    // An extension with "_" in it stays whole behind the frame.
    {L"/tmp/d.my_vdb", 2, L"/tmp/d_0002.my_vdb", L"/tmp/d_cloud_0002.my_vdb"},
    {L"dust.prt", 99999, L"dust_99999.prt", L"dust_cloud_99999.prt"},
    {L"", 1, L"_0001", L"_cloud_0001"},
};

TEST(SequenceFileName, FrameGoesBeforeTheFileNamesExtension) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(SequenceFileName(c.path, c.frame), c.frameName) << c.path << " " << c.frame;
    EXPECT_EQ(CloudSequenceFileName(c.path, c.frame), c.cloudName) << c.path << " " << c.frame;
  }
}

}  // namespace
