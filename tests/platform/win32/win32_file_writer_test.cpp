// Saving a file whole on Windows: a new file, one replaced only once all is written, no file
// left half-written or beside it, a name in Chinese.
#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/scratch_dir.h"

namespace {

// Binary mode keeps "\r\n" as two bytes; text mode on Windows would fold it into "\n" and hide a
// difference.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes through u8string() because string() on Windows would use the ANSI code page, which may lack
// the Chinese name. The iterator copy works whether its elements are char or char8_t.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

TEST(Win32FileWriter, ReplacesTheTargetOnlyWhenCommitted) {
    testsupport::ScratchDir dir;
    const auto target = dir / "接收数据.txt";
    // The temporary stream closes at the end of this statement, so the test holds no handle on the
    // target when it is replaced.
    std::ofstream(target, std::ios::binary) << "old";

    auto writer = platform::FileWriter::create(utf8(target));
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE(writer.value()->write("new\r\nline\n", 10));
    EXPECT_EQ(contents(target), "old") << "not before the commit";
    ASSERT_TRUE(writer.value()->commit());
    writer.value().reset();
    EXPECT_EQ(contents(target), "new\r\nline\n") << "bytes as given, no text mode";
    // One entry in the folder means the target alone is left, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Win32FileWriter, AnAbandonedSaveLeavesNothingBehind) {
    testsupport::ScratchDir dir;
    const auto target = dir / "log.txt";
    {
        // The inner scope destroys the writer without a commit, before the folder is looked at.
        auto writer = platform::FileWriter::create(utf8(target));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer.value()->write("partial", 7));
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Win32FileWriter, RefusesAFolderAndAMissingFolder) {
    testsupport::ScratchDir dir;
    for (const auto& target : {dir.path(), dir / "missing" / "log.txt"}) {
        auto writer = platform::FileWriter::create(utf8(target));
        ASSERT_FALSE(writer) << utf8(target);
        // A match at index 0 means that the message starts with the path.
        EXPECT_EQ(writer.error().message.rfind(utf8(target), 0), 0u) << writer.error().message;
    }
}

}  // namespace
