/*
 * Checks the file helpers against real files in a temporary directory: the four outcomes of
 * read_file_at, the error text write_all gives on a full device, and touch_file's creating versus
 * keeping behaviour.
 */
#include "vorn/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vorn/test_util.h"
#include "vorn/unique_fd.h"

namespace vorn {
namespace {

TEST(ReadFileAt, TellsMissingTooLargeAndNotRegularApart) {
  testing::TempDir dir;
  testing::write_file(dir / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string contents;
  std::string err;
  EXPECT_EQ(read_file_at(AT_FDCWD, dir / "ten", 10, &contents, &err), ReadStatus::kOk);
  EXPECT_EQ(contents, "0123456789");
  // Ten bytes against a limit of nine is one byte over, so kTooLarge; the check above shows a
  // limit equal to the size is still kOk.
  EXPECT_EQ(read_file_at(AT_FDCWD, dir / "ten", 9, &contents, &err), ReadStatus::kTooLarge);
  EXPECT_EQ(read_file_at(AT_FDCWD, dir / "none", 10, &contents, &err), ReadStatus::kMissing);
  // A regular file used as a directory on the path also counts as missing, not as an error.
  EXPECT_EQ(read_file_at(AT_FDCWD, dir / "ten/below", 10, &contents, &err), ReadStatus::kMissing);
  // A FIFO with no writer would block a plain open() forever.
  EXPECT_EQ(read_file_at(AT_FDCWD, dir / "fifo", 10, &contents, &err), ReadStatus::kError);
  EXPECT_EQ(err, "open " + (dir / "fifo") + ": not a regular file");
}

TEST(WriteAll, AFailedWriteIsReportedNotSkipped) {
  // /dev/full opens for writing but fails every write with "No space left on device", so the error
  // path runs without filling a disk.
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  std::string err;
  EXPECT_FALSE(write_all(full.get(), "data", "/dev/full", &err));
  EXPECT_EQ(err, "write /dev/full: No space left on device");
}

TEST(TouchFile, CreatesAnEmptyFileAndKeepsAnExistingOne) {
  testing::TempDir dir;
  std::string err;
  ASSERT_TRUE(touch_file(dir / "new", &err)) << err;
  EXPECT_EQ(testing::read_file(dir / "new"), "");
  testing::write_file(dir / "old", "kept");
  ASSERT_TRUE(touch_file(dir / "old", &err)) << err;
  EXPECT_EQ(testing::read_file(dir / "old"), "kept");
  // A missing parent directory is not created; the failure names open and the full path.
  EXPECT_FALSE(touch_file(dir / "no/such", &err));
  EXPECT_EQ(err, "open " + (dir / "no/such") + ": No such file or directory");
}

}  // namespace
}  // namespace vorn
