/*
 * Runs a writer with one injected fault at a time and compares the folder's files and bytes before
 * and after. ExpectFaultsKeepTheOldFile first counts the writes of an undisturbed run, then
 * restores the old file, and only then takes the Snapshot that each faulty run is held against.
 * Each fault is reset before the results are judged, so it cannot reach the next run.
 */
#include "tests/support/WriterFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "platform/AtomicFile.h"

namespace tn::test {
namespace {

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace

bool HasTemporaries(const TempDir& dir) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file() && e.path().extension() == ".tmp") return true;
  return false;
}

// One fault can add two to the result, one for a false success and one for a changed folder. A
// failure while setting up returns 1 at once, since nothing after it could be judged.
int ExpectFaultsKeepTheOldFile(const TempDir& dir, const std::string& name,
                               const std::function<bool(bool)>& write, int writes) {
  int failures = 0;
  if (!write(false) || !std::filesystem::exists(dir.File(name))) {
    ADD_FAILURE() << name << ": the first write failed";
    return 1;
  }
  // The new file's writes, counted on a run that is then undone by writing the old file again.
  const long start = platform::test::WritesMade();
  write(true);
  const int made = int(platform::test::WritesMade() - start);
  if (!write(false)) {
    ADD_FAILURE() << name << ": the previous file could not be written again";
    return 1;
  }
  const auto before = Snapshot(dir);
  struct Fault {
    std::string what;
    std::function<void()> arm;
  };
  std::vector<Fault> faults;
  // A set, so a write number picked twice runs once: with writes = 3 and made = 4 it holds 1, 2, 3
  // and 4. When made is 1, made / 2 gives 0, which the range check below drops along with numbers
  // past the last write.
  std::set<int> armed;
  for (int n = 1; n <= writes; ++n) armed.insert(n);
  armed.insert(made / 2);
  armed.insert(made);
  for (int n : armed)
    if (n >= 1 && n <= made)
      faults.push_back({"write " + std::to_string(n), [n] { platform::test::FailNthWrite(n); }});
  faults.push_back({"fsync", [] { platform::test::FailNextFsync(); }});
  faults.push_back({"rename", [] { platform::test::FailNextRename(); }});
  for (const Fault& f : faults) {
    f.arm();
    const bool ok = write(true);
    platform::test::ResetFaults();
    if (ok) {
      ADD_FAILURE() << name << ": a failed " << f.what << " was reported as success";
      ++failures;
    }
    if (Snapshot(dir) != before || HasTemporaries(dir)) {
      ADD_FAILURE() << name << ": a failed " << f.what << " changed the folder";
      ++failures;
    }
  }
  // Without this last run, a write(true) that did nothing and returned false would pass under each
  // fault above.
  if (!write(true) || Snapshot(dir) == before) {
    ADD_FAILURE() << name << ": the new file was not written once the faults were cleared";
    ++failures;
  }
  return failures;
}

}  // namespace tn::test
