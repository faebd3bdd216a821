// Opening a file that must be a plain file.

#include "Tavik/PlainFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tavik;
namespace fs = std::filesystem;

TEST(PlainFile, OnlyARegularFileIsOpenedAndItWaitsAsUsual)
{
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the string's own writable buffer;
    // afterwards made holds the new folder's path.
    std::string made = (fs::temp_directory_path() / "tavik-plain-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const char* folder = made.c_str();
    const std::string file = std::string(folder) + "/file", fifo = std::string(folder) + "/fifo";
    std::ofstream(file) << "12345";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The third flag set includes O_CREAT on a file that already exists, and the file must still
    // open with its five bytes intact.
    for (const int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT}) {
        const PlainFile plain = openPlainFile(file, flags);
        ASSERT_GE(plain.fd, 0) << plain.reason;
        EXPECT_EQ(plain.size, 5u);
        // Masking with O_NONBLOCK as well as O_ACCMODE checks that the access mode matches and
        // that no nonblocking flag is left on the returned descriptor.
        EXPECT_EQ(::fcntl(plain.fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), flags & O_ACCMODE);
        EXPECT_NE(::fcntl(plain.fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(plain.fd);
        // A FIFO with no one at its other end neither holds the open up nor is opened.
        const PlainFile pipe = openPlainFile(fifo, flags);
        EXPECT_EQ(pipe.fd, -1);
        // An error of 0 with a reason means the open was refused because of the file's type, not
        // because a system call failed.
        EXPECT_EQ(pipe.error, 0);
        EXPECT_EQ(pipe.reason, "not a regular file");
        const PlainFile directory = openPlainFile(folder, flags);
        EXPECT_EQ(directory.fd, -1);
        EXPECT_EQ(directory.reason, "a folder, not a file");
    }
    const PlainFile missing = openPlainFile(std::string(folder) + "/none", O_RDONLY);
    EXPECT_EQ(missing.fd, -1);
    // A missing path is a failed system call, so its errno is kept and its strerror text becomes
    // the reason.
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.reason, std::strerror(ENOENT));
    fs::remove_all(folder);
}
