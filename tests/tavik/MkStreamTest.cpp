// tavik-mkstream as the build and a user run it: numbers that are not whole
// or not in range, folders that do not exist and targets that are not regular
// files are refused in its own words, a write that fails says why, and no run
// leaves a ".part" file behind.

#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class MkStream : public ::testing::Test {
protected:
    // Each test in a folder of its own, the current one while it runs.
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "tavik-mkstream-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder = name;
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(folder, ec);
    }
    // A run that hangs is ended after a minute.
    static KelvraTest::ProgramRun run(const std::string& arguments)
    {
        return KelvraTest::runProgramWithin(60, std::string(MKSTREAM) + " " + arguments);
    }
    // What the folder holds, by name.
    std::string contents() const
    {
        std::string names;
        for (const auto& entry : fs::directory_iterator(folder))
            names += entry.path().filename().string() + " ";
        return names;
    }

    fs::path folder;
    fs::path previous;
};

TEST_F(MkStream, NumbersNotWholeOrOutOfRangeAreRefusedInItsOwnWords)
{
    const struct {
        std::string arguments;
        std::string line;
    } refused[] = {
        {"sample out.tvks abc", "sets must be a whole number from 0 to 1000000, not \"abc\""},
        {"sample out.tvks -1", "sets must be a whole number from 0 to 1000000, not \"-1\""},
        {"sample out.tvks 1.5", "sets must be a whole number from 0 to 1000000, not \"1.5\""},
        {"sample out.tvks 99999999999", "sets must be a whole number from 0 to 1000000, not \"99999999999\""},
        {"sample out.tvks 1 x", "profile must be a whole number from 0 to 999, not \"x\""},
        {"sample out.tvks 1 99999999999", "profile must be a whole number from 0 to 999, not \"99999999999\""},
        {"sample out.tvks 1 7", "Quenta14Camera has no profile 7: its profiles are 0, 1, 2, 3, 4, 5"},
        {"sample out.tvks 1 7 QuentaDCamera", "QuentaDCamera has no profile 7: its profiles are 0, 1"},
        {"crafted . 100000 100000",
         "width and height must be a whole number from 1 to 2048, not \"100000\" \"100000\""},
        {"crafted . 0 24", "width and height must be a whole number from 1 to 2048, not \"0\" \"24\""},
        {"crafted . 32 -24", "width and height must be a whole number from 1 to 2048, not \"32\" \"-24\""},
        {"crafted . 32", "crafted takes a width and a height together, or neither"},
    };
    for (const auto& [arguments, line] : refused) {
        SCOPED_TRACE(arguments);
        const KelvraTest::ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_EQ(result.output.rfind("tavik-mkstream: " + line + "\nusage: tavik-mkstream", 0), 0u) << result.output;
        EXPECT_EQ(result.output.find("stoi"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("bad_alloc"), std::string::npos) << result.output;
        EXPECT_EQ(contents(), "");
    }
    // In range: written whole, nothing beside it.
    const KelvraTest::ProgramRun written = run("sample out.tvks 2 4");
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(contents(), "out.tvks ");
}

TEST_F(MkStream, RecordsEachSimulatedCameraModelNamedInItsUsage)
{
    const KelvraTest::ProgramRun help = run("sample");
    EXPECT_EQ(help.exitCode, 2) << help.output;
    EXPECT_NE(help.output.find("usage: tavik-mkstream sample <file> [sets] [profile] [camera]\n"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("cameras: \"Quenta14Camera\" (profiles 0, 1, 2, 3, 4, 5), \"QuentaDCamera\" "
                               "(profiles 0, 1), \"QuentaDCamera (degraded)\" (profile 0)\n"),
              std::string::npos)
        << help.output;

    // The recording's header names the camera's type and chipset.
    const struct {
        std::string arguments;
        std::string type, chipset;
    } cameras[] = {
        {"sample a.tvks 2", "Quenta14Camera", "sim.common"},
        {"sample d.tvks 2 1 QuentaDCamera", "QuentaDCamera", "meridian.tk"},
        {"sample g.tvks 2 0 'QuentaDCamera (degraded)'", "QuentaDCamera", ""},
    };
    for (const auto& [arguments, type, chipset] : cameras) {
        SCOPED_TRACE(arguments);
        const KelvraTest::ProgramRun written = run(arguments);
        ASSERT_EQ(written.exitCode, 0) << written.output;
        const std::string file = arguments.substr(7, 6);
        std::ifstream in(folder / file, std::ios::binary);
        std::string head(4096, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_NE(head.find(type), std::string::npos);
        for (const char* other : {"Quenta14Camera", "QuentaDCamera", "sim.common", "meridian.tk"}) {
            if (other != type && other != chipset) {
                EXPECT_EQ(head.find(other), std::string::npos) << other;
            }
        }
    }

    // A camera that is not there, or whose connection fails.
    for (const std::string name : {"Nope", "'Quenta14Camera (busy)'"}) {
        const KelvraTest::ProgramRun refused = run("sample x.tvks 2 0 " + name);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        const std::string unquoted = name.front() == '\'' ? name.substr(1, name.size() - 2) : name;
        EXPECT_EQ(refused.output.rfind("tavik-mkstream: no camera \"" + unquoted + "\"\nusage:", 0), 0u)
            << refused.output;
    }
    EXPECT_EQ(contents().find("x.tvks"), std::string::npos);
}

TEST_F(MkStream, AFolderThatDoesNotExistIsRefusedAndNoFailureLeavesAPartFile)
{
    for (const std::string arguments : {"sample missing/out.tvks 1", "empty missing/out.tvks", "crafted missing"}) {
        SCOPED_TRACE(arguments);
        const KelvraTest::ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_EQ(result.output.rfind("tavik-mkstream: no folder missing\n", 0), 0u) << result.output;
        EXPECT_EQ(contents(), "");
    }
}

TEST_F(MkStream, ATargetThatIsNotARegularFileIsRefusedBeforeAnythingIsWritten)
{
    // A new file is renamed over the target: never over a device, a FIFO, a
    // socket or a folder, nor through a link to one, nor a link to itself.
    ASSERT_EQ(::mkfifo("fifo.tvks", 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket.tvks");
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    fs::create_directory("folder.tvks");
    fs::create_directory("crafted");
    ASSERT_EQ(::mkfifo("crafted/truncated.tvks", 0600), 0);
    ASSERT_EQ(::mkfifo("part.tvks.part", 0600), 0);
    fs::create_symlink("/dev/null", "device-link.tvks");
    // A device of its own (the null device's numbers) where nodes can be
    // made: a refusal that failed would replace it, not the system's.
    const bool device = ::mknod("device.tvks", S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    fs::create_symlink("folder.tvks", "folder-link.tvks");
    fs::create_symlink("fifo.tvks", "fifo-link.tvks");
    fs::create_symlink("self.tvks", "self.tvks");
    const std::string held = contents();
    const struct {
        std::string arguments;
        std::string line;
    } refused[] = {
        {"sample device.tvks 1", "device.tvks: a device, not a file"},
        {"empty fifo.tvks", "fifo.tvks: a FIFO, not a file"},
        {"sample socket.tvks 1", "socket.tvks: a socket, not a file"},
        {"id-gap folder.tvks", "folder.tvks: a folder, not a file"},
        {"sample device-link.tvks 1", "device-link.tvks: a link to a device, not a file"},
        {"empty folder-link.tvks", "folder-link.tvks: a link to a folder, not a file"},
        {"empty fifo-link.tvks", "fifo-link.tvks: a link to a FIFO, not a file"},
        {"sample self.tvks 1", "self.tvks: a link that leads back to itself, not a file"},
        {"empty part.tvks", "part.tvks.part: a FIFO, not a file"},
        {"crafted crafted", "crafted/truncated.tvks: a FIFO, not a file"},
    };
    for (const auto& [arguments, line] : refused) {
        SCOPED_TRACE(arguments);
        if (arguments.find(" device.tvks") != std::string::npos && !device) {
            std::cout << "[          ] no device node can be made here: " << arguments << " is not tried\n";
            continue;
        }
        const KelvraTest::ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_EQ(result.output.rfind("tavik-mkstream: " + line + "\nusage: tavik-mkstream", 0), 0u) << result.output;
        EXPECT_EQ(contents(), held);
        EXPECT_EQ(std::distance(fs::directory_iterator("crafted"), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(!device || fs::is_character_file("device.tvks"));
    EXPECT_TRUE(fs::is_fifo("crafted/truncated.tvks"));
    ::close(listener);

    // A regular file, or a link to one, is written over.
    std::ofstream("old.tvks") << "old";
    fs::create_symlink("old.tvks", "old-link.tvks");
    for (const std::string arguments : {"empty old.tvks", "empty old-link.tvks"}) {
        const KelvraTest::ProgramRun written = run(arguments);
        EXPECT_EQ(written.exitCode, 0) << written.output;
    }
    EXPECT_GT(fs::file_size("old.tvks"), 3u);
}

TEST_F(MkStream, AWriteThatFailsNamesTheSystemsReasonAndLeavesNoFile)
{
    // A file-size limit of 50 KiB: a set of the sample is some megabytes.
    const KelvraTest::ProgramRun limited =
        KelvraTest::runProgramWithin(60, "sh -c 'ulimit -f 100; exec " + std::string(MKSTREAM) + " sample big.tvks 3'");
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_EQ(limited.output, std::string("tavik-mkstream: big.tvks: write failed: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(contents(), "");
}

} // namespace
