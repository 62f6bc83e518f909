// Files the tools read, hand over or write: regular files only, never waited on, read up to a
// limit even when the size a file reports says nothing (a /proc file reports 0).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FileInput.h"

namespace zubo::tools {
namespace {

using ::testing::HasSubstr;

// Gives each test a temporary folder of its own that holds a FIFO and a twelve-byte regular file;
// the cases count on both names and on that exact length.
class FileInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
                std::filesystem::temp_directory_path().string() + "/zubo-file-input.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. The
        // folder is taken over only after it succeeds; on failure it stays empty and TearDown
        // finds nothing to remove.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Nobody ever opens the other end of this FIFO, so a plain blocking open of it would hang
        // the test instead of failing it.
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a test body runs.
        std::ofstream(path("small.txt")) << "twelve bytes";
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const std::string& name) const {
        return folder + "/" + name;
    }

    std::string folder;
};

// A file to read and the limit: what comes back, or why not.
struct ReadCase {
    const char* name;
    const char* file;  // "@" at the start: in the test's folder
    size_t limit;
    // When this is nullptr, error must be set, since the test then searches for it in the message.
    const char* bytes;  // nullptr: refused
    const char* error;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadFileTest : public FileInputTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFileTest, ReadsARegularFileUpToTheLimit) {
    const ReadCase& c = GetParam();
    // "@small.txt" becomes the folder plus "/small.txt", and "@" alone the folder plus "/", which
    // names the folder itself.
    std::string file = c.file[0] == '@' ? path(c.file + 1) : c.file;
    // Filled beforehand so that both outcomes can be told apart: success must replace these bytes,
    // not append to them, and a refusal must leave them as they are.
    std::vector<uint8_t> out{'k', 'e', 'p', 't'};
    std::string error;
    bool ok = readFile(file, c.limit, &out, &error);
    if (c.bytes != nullptr) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_THAT(error, HasSubstr(c.error));
        EXPECT_EQ(std::string(out.begin(), out.end()), "kept") << "changed on failure";
    }
}

// The limit is inclusive: twelve bytes pass with a limit of 12 and are refused with 11.
INSTANTIATE_TEST_SUITE_P(
        Cases, ReadFileTest,
        ::testing::Values(
                ReadCase{"WithinTheLimit", "@small.txt", 12, "twelve bytes", nullptr},
                ReadCase{"OverTheLimitBySize", "@small.txt", 11, nullptr,
                         "12 bytes, over the limit of 11"},
                // Its size says 0: only reading finds out.
                ReadCase{"OverTheLimitWhileReading", "/proc/self/status", 16, nullptr,
                         "more than 16 bytes, over the limit"},
                ReadCase{"AFifo", "@fifo", 100, nullptr, "a FIFO, not a regular file"},
                ReadCase{"AFolder", "@", 100, nullptr, "a folder, not a regular file"},
                ReadCase{"ADevice", "/dev/null", 100, nullptr,
                         "a character device, not a regular file"},
                ReadCase{"Missing", "@missing", 100, nullptr, "No such file or directory"}),
        [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(FileInputTest, AHandedOverDescriptorBlocksAsARegularFileDoes) {
    std::string error;
    int fd = openRegularFile(path("small.txt"), &error);
    ASSERT_GE(fd, 0) << error;
    // O_NONBLOCK is a file status flag, read with F_GETFL, while close-on-exec belongs to the
    // descriptor and needs F_GETFD.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST_F(FileInputTest, WritingMakesANewFileOrOpensARegularOneAndRefusesTheRest) {
    bool created = false;
    std::string error;
    int fd = openRegularFileForWriting(path("new.bin"), &created, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(created);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);

    fd = openRegularFileForWriting(path("small.txt"), &created, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_FALSE(created) << "an existing file is not one made here";
    close(fd);

    for (const std::string& refused : {path("fifo"), std::string("/dev/null"), folder}) {
        // Set to true before each call, so the check below proves that a refusal resets it.
        created = true;
        EXPECT_EQ(openRegularFileForWriting(refused, &created, &error), -1) << refused;
        EXPECT_THAT(error, HasSubstr(", not a regular file")) << refused;
        EXPECT_FALSE(created) << refused;
    }
    // A missing parent folder is an error; it is not created along the way.
    EXPECT_EQ(openRegularFileForWriting(path("missing/new.bin"), &created, &error), -1);
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

TEST_F(FileInputTest, WriteAllWritesEveryByteOrSaysWhy) {
    std::vector<uint8_t> bytes(256 * 1024);
    // The values wrap at 256 (index 37 gives 259, stored as 3) and repeat every 256 bytes, so a
    // chunk written at a wrong offset shows up unless it is shifted by a multiple of that.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    int fd = open(path("out.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_TRUE(writeAll(fd, bytes, &error)) << error;
    close(fd);
    std::vector<uint8_t> back;
    // The limit is exactly the size written, so one byte too many would fail the read.
    ASSERT_TRUE(readFile(path("out.bin"), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back, bytes);

    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(writeAll(full, bytes, &error));
    EXPECT_THAT(error, HasSubstr("No space left on device"));
    close(full);
}

}  // namespace
}  // namespace zubo::tools
