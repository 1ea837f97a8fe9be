// The replace routine every writer uses: a failed write, sync or move leaves the previous target
// byte for byte and no temporary behind; links, devices, modes and rival writers are respected.
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  // Binary mode reads the bytes as they are, so the comparisons with "old" and "abc" are byte for
  // byte.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts what lies directly in the folder, hidden names included, so a temporary left beside a
// lone target shows as 2 instead of 1.
int EntriesIn(const tn::test::TempDir& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++n;
  return n;
}

// Writes "a", "b", "c" in three calls and commits; the result of the commit.
bool WriteThree(const std::wstring& target) {
  AtomicFile f;
  if (!f.Open(target)) return false;
  // The results of the three writes are dropped, so Commit alone has to report a write that failed
  // earlier.
  f.WriteText("a");
  f.WriteText("b");
  f.WriteText("c");
  return f.Commit();
}

TEST(AtomicFileFaults, TheNthWriteFailsAndTheOldFileStays) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.txt");
  std::ofstream(dir.File("out.txt")) << "old";
  // n selects the first, middle and last write in turn. With n = 2, "a" goes through, "b" fails,
  // and Commit must still refuse although "c" came after it.
  for (int n = 1; n <= 3; ++n) {
    test::FailNthWrite(n);
    EXPECT_FALSE(WriteThree(target)) << "write " << n;
    EXPECT_EQ(Contents(dir.File("out.txt")), "old");
    EXPECT_EQ(EntriesIn(dir), 1);
  }
  // Armed past the writes of one file, the fault lands in the next file's writes.
  test::FailNthWrite(4);
  // The first call uses up writes 1 to 3, the second call's "a" is write 4 and fails, and the
  // third runs clean because the fault fires once.
  EXPECT_TRUE(WriteThree(target));
  EXPECT_FALSE(WriteThree(target));
  EXPECT_TRUE(WriteThree(target));
  EXPECT_EQ(Contents(dir.File("out.txt")), "abc");
  test::ResetFaults();
}

TEST(AtomicFileFaults, AFailedSyncOrMoveLeavesTheOldFileOnce) {
  // Each fault gets a fresh folder. The second WriteThree runs without a reset, so it also shows
  // that the fault is spent after one failure.
  for (void (*arm)() : {test::FailNextFsync, test::FailNextRename}) {
    tn::test::TempDir dir;
    const std::wstring target = dir.Wide("out.txt");
    std::ofstream(dir.File("out.txt")) << "old";
    arm();
    EXPECT_FALSE(WriteThree(target));
    EXPECT_EQ(Contents(dir.File("out.txt")), "old");
    EXPECT_EQ(EntriesIn(dir), 1);
    EXPECT_TRUE(WriteThree(target));
    EXPECT_EQ(Contents(dir.File("out.txt")), "abc");
  }
}

TEST(AtomicFileFaults, ResetDisarmsAll) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.txt");
  // All three faults are armed together, and one still armed after the reset would fail the single
  // replace below.
  test::FailNthWrite(1);
  test::FailNextFsync();
  test::FailNextRename();
  test::ResetFaults();
  EXPECT_TRUE(WriteThree(target));
  EXPECT_EQ(Contents(dir.File("out.txt")), "abc");
}

TEST(AtomicFile, AFileAtTheOldTemporaryNameIsLeftAlone) {
  tn::test::TempDir dir;
  // Both targets have their name plus ".tmp" taken, once by a plain file and once by a dangling
  // link. A writer using that fixed name would overwrite "mine" or create "victim" through the
  // link.
  std::ofstream(dir.File("out.txt.tmp")) << "mine";
  fs::create_symlink(dir.File("victim"), dir.File("other.txt.tmp"));
  EXPECT_TRUE(WriteThree(dir.Wide("out.txt")));
  EXPECT_TRUE(WriteThree(dir.Wide("other.txt")));
  EXPECT_EQ(Contents(dir.File("out.txt")), "abc");
  EXPECT_EQ(Contents(dir.File("other.txt")), "abc");
  EXPECT_EQ(Contents(dir.File("out.txt.tmp")), "mine");
  EXPECT_TRUE(fs::is_symlink(dir.File("other.txt.tmp")));
  EXPECT_FALSE(fs::exists(dir.File("victim")));
}

TEST(AtomicFile, TheTargetsModeIsKept) {
  tn::test::TempDir dir;
  std::ofstream(dir.File("out.txt")) << "old";
  // 0640 differs from the 0600 that mkstemp gives and from the 0644 of a new file under the common
  // umask 022, so the mode must have been carried over to pass.
  ASSERT_EQ(::chmod(dir.File("out.txt").c_str(), 0640), 0);
  EXPECT_TRUE(WriteThree(dir.Wide("out.txt")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("out.txt").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds: 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, ALinkIsReplacedWhereItPoints) {
  tn::test::TempDir dir;
  fs::create_directory(dir.File("real"));
  std::ofstream(dir.File("real/data.txt")) << "old";
  // Relative link texts resolve from the link's own folder, not from the working directory. The
  // second link names a file that does not exist yet, which the write has to create inside "real".
  fs::create_symlink("real/data.txt", dir.File("link.txt"));
  fs::create_symlink("real/new.txt", dir.File("dangling.txt"));
  EXPECT_TRUE(WriteThree(dir.Wide("link.txt")));
  EXPECT_TRUE(WriteThree(dir.Wide("dangling.txt")));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.txt")));
  EXPECT_TRUE(fs::is_symlink(dir.File("dangling.txt")));
  EXPECT_EQ(Contents(dir.File("real/data.txt")), "abc");
  EXPECT_EQ(Contents(dir.File("real/new.txt")), "abc");

  // A link to itself never resolves to a file, so the write must report failure rather than
  // replace the link.
  fs::create_symlink("loop.txt", dir.File("loop.txt"));
  EXPECT_FALSE(WriteThree(dir.Wide("loop.txt")));
}

TEST(AtomicFile, ADeviceIsWrittenInPlaceAndAFolderRefused) {
  // A rename onto the device would leave a regular file in its place, which the S_ISCHR check
  // below would show.
  EXPECT_TRUE(WriteThree(L"/dev/null"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A full device reports its failure.
  if (::access("/dev/full", W_OK) == 0) {
    // Writes to this device fail with ENOSPC. The access check skips systems that do not have it.
    EXPECT_FALSE(WriteThree(L"/dev/full"));
  }

  tn::test::TempDir dir;
  fs::create_directory(dir.File("folder"));
  AtomicFile f;
  EXPECT_FALSE(f.Open(dir.Wide("folder")));
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
}

TEST(AtomicFile, AFullDiskLeavesTheOldFile) {
  tn::test::TempDir dir;
  const std::string big(1 << 20, 'x');
  std::ofstream(dir.File("out.bin")) << "old";
  // A file size limit fails the writes the way a full disk does, in a child so that the limit
  // stays there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets a write past the limit return an
    // error that AtomicFile can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = false;
    {
      // The inner scope destroys f before _exit, which runs no destructors. Otherwise the
      // temporary would stay and the count below would be 2.
      AtomicFile f;
      ok = f.Open(FromUtf8(dir.File("out.bin").string())) && f.WriteText(big) && f.Commit();
    }
    ::_exit(ok ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child's exit code is inverted: 0 means that the replace failed as expected, 1 that it
  // claimed success. A child killed by a signal fails WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write reported success";
  EXPECT_EQ(Contents(dir.File("out.bin")), "old");
  EXPECT_EQ(EntriesIn(dir), 1);
}

TEST(AtomicFile, TwoProcessesReplacingOneFileLeaveOneCompleteFile) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.bin");
  const std::string chunk(64 * 1024, 'a');
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Child 0 writes only 'a' and child 1 only 'b', so a single foreign byte in the result
      // proves mixing.
      const std::string mine(chunk.size(), char('a' + c));
      bool ok = true;
      for (int round = 0; round < 20 && ok; ++round) {
        AtomicFile f;
        ok = f.Open(target);
        // Sixteen chunks of 64 KiB make each file 1 MiB, written in many calls so that the two
        // processes can overlap.
        for (int k = 0; k < 16 && ok; ++k) ok = f.WriteText(mine);
        ok = ok && f.Commit();
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string result = Contents(dir.File("out.bin"));
  // The size must be exactly 16 * 65536 = 1048576 bytes. Asserting it first also keeps result[0]
  // below from reading an empty string.
  ASSERT_EQ(result.size(), 16 * chunk.size());
  EXPECT_EQ(result.find_first_not_of(result[0]), std::string::npos) << "the writers' bytes mixed";
  EXPECT_EQ(EntriesIn(dir), 1);
}

}  // namespace
}  // namespace platform
