#pragma once
// OpenVDB as the independent reader of the .vdb files: the library set up once per test
// program, and the "density" grid of a file.
#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>

#include <exception>
#include <filesystem>

namespace tn::test {

class OpenVdbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { openvdb::initialize(); }
  void TearDown() override { openvdb::uninitialize(); }
};
inline const auto* const kOpenVdb = ::testing::AddGlobalTestEnvironment(new OpenVdbEnvironment);

/// The grid "density" of the file, or null with a test failure when OpenVDB cannot read it.
inline openvdb::FloatGrid::Ptr ReadDensity(const std::filesystem::path& path,
                                           bool delayLoad = true) {
  try {
    openvdb::io::File file(path.string());
    file.open(delayLoad);
    openvdb::GridBase::Ptr grid = file.readGrid("density");
    file.close();
    return openvdb::gridPtrCast<openvdb::FloatGrid>(grid);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "OpenVDB cannot read " << path << ": " << e.what();
    return nullptr;
  }
}

}  // namespace tn::test
