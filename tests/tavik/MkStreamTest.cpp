// tavik-mkstream as the build and a user run it: numbers that are not whole
// or not in range, folders that do not exist and targets that are not regular
// files are refused in its own words, a write that fails says why, and no run
// leaves a ".part" file behind: its temporary file is its own, whatever was
// left in the folder, whoever interrupts it and whoever writes the same name.

#include "Tavik/CameraSystem.h"
#include "Tavik/FrameStream.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        for (const pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(folder, ec);
    }
    // A run that hangs is ended after a minute.
    static KelvraTest::ProgramRun run(const std::string& arguments)
    {
        return KelvraTest::runProgramWithin(60, std::string(MKSTREAM) + " " + arguments);
    }
    // The run ends 2 with `line` and the usage, and writes nothing.
    void expectRefusedInItsOwnWords(const std::string& arguments, const std::string& line) const
    {
        SCOPED_TRACE(arguments);
        const KelvraTest::ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_EQ(result.output.rfind("tavik-mkstream: " + line + "\nusage: tavik-mkstream", 0), 0u) << result.output;
        EXPECT_EQ(result.output.find("stoi"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("bad_alloc"), std::string::npos) << result.output;
        EXPECT_EQ(contents(), "");
    }
    // What the run prints on standard output alone ("2" dropped) or on
    // standard error alone ("1" dropped).
    static KelvraTest::ProgramRun runDropping(const std::string& arguments, const std::string& stream)
    {
        return KelvraTest::runProgramWithin(
            60, "sh -c '" + std::string(MKSTREAM) + " " + arguments + " " + stream + ">/dev/null'");
    }
    // What the folder holds, by name in order.
    std::string contents() const
    {
        std::set<std::string> sorted;
        for (const auto& entry : fs::directory_iterator(folder))
            sorted.insert(entry.path().filename().string());
        std::string names;
        for (const auto& name : sorted)
            names += name + " ";
        return names;
    }
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Starts tavik-mkstream in the background, printing nothing, with the
    // signals that interrupt it at their defaults (whoever started the tests
    // may have some ignored, and that is inherited); its process id, or -1.
    pid_t start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words{MKSTREAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t interrupting;
        sigemptyset(&interrupting);
        posix_spawnattr_setsigmask(&attributes, &interrupting);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&interrupting, signal);
        posix_spawnattr_setsigdefault(&attributes, &interrupting);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        if (posix_spawn(&pid, MKSTREAM, &files, &attributes, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        if (pid > 0)
            started.push_back(pid);
        return pid;
    }
    // The status of a run started above once it has ended; one still running
    // after a minute (grown by the time factor) is killed.
    int finish(pid_t pid)
    {
        int status = 0;
        const auto bound = std::chrono::steady_clock::now() + KelvraTest::budget(std::chrono::seconds(60));
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > bound) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "tavik-mkstream did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        started.erase(std::find(started.begin(), started.end(), pid));
        return status;
    }
    fs::path folder;
    fs::path previous;
    std::vector<pid_t> started; // runs not yet finished, killed when a test fails early
};

// The number of sets of a recording when it reads whole (every set, in
// order, the index sound), else -1.
int wholeSets(const fs::path& file)
{
    Tavik::CameraSystem system;
    Tavik::FrameStreamReader reader(file.string(), system);
    if (!reader.isStreamGood() || !reader.damageNotes().empty())
        return -1;
    int read = 0;
    while (reader.readNext())
        ++read;
    return read == reader.size() && reader.failedReadNote().empty() ? read : -1;
}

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
    for (const auto& [arguments, line] : refused)
        expectRefusedInItsOwnWords(arguments, line);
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

// Runs with `umask` set, each to end 0 and print nothing.
void expectWritten(const std::vector<std::string>& runs, const std::string& umask)
{
    for (const std::string& arguments : runs) {
        SCOPED_TRACE(arguments);
        const KelvraTest::ProgramRun written = KelvraTest::runProgramWithin(
            60, "sh -c 'umask " + umask + "; exec " + std::string(MKSTREAM) + " " + arguments + "'");
        EXPECT_EQ(written.exitCode, 0) << written.output;
        EXPECT_EQ(written.output, "");
    }
}

// A regular file (not a link) of that mode that reads whole.
void expectNewFile(const std::string& name, fs::perms mode)
{
    SCOPED_TRACE(name);
    const fs::file_status status = fs::symlink_status(name);
    EXPECT_EQ(status.type(), fs::file_type::regular);
    EXPECT_EQ(status.permissions(), mode);
    EXPECT_GE(wholeSets(name), 0);
}

constexpr fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
constexpr fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

TEST_F(MkStream, APlantedPartLinkIsNeverFollowed)
{
    // Links where an earlier run wrote its ".part": to a file of the user's,
    // to nowhere, and one in a folder of crafted recordings.
    const std::string victim = "not a recording\n";
    std::ofstream("victim.txt") << victim;
    fs::create_symlink("victim.txt", "t.tvks.part");
    fs::create_symlink("nowhere.txt", "n.tvks.part");
    fs::create_directory("crafted");
    fs::create_symlink("../victim.txt", "crafted/empty.tvks.part");

    expectWritten({"sample t.tvks 2 4", "empty n.tvks", "crafted crafted"}, "027");
    for (const std::string name : {"t.tvks", "n.tvks", "crafted/empty.tvks", "crafted/id-gap.tvks"})
        expectNewFile(name, readWrite);
    EXPECT_EQ(wholeSets("t.tvks"), 2);

    // The links and what they lead to are as they were.
    EXPECT_EQ(read("victim.txt"), victim);
    EXPECT_EQ(fs::read_symlink("t.tvks.part").string(), "victim.txt");
    EXPECT_EQ(fs::read_symlink("crafted/empty.tvks.part").string(), "../victim.txt");
    EXPECT_EQ(fs::read_symlink("n.tvks.part").string(), "nowhere.txt");
    EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere.txt")));
    EXPECT_EQ(contents(), "crafted n.tvks n.tvks.part t.tvks t.tvks.part victim.txt ");
    EXPECT_EQ(std::distance(fs::directory_iterator("crafted"), fs::directory_iterator()), 9);
}

TEST_F(MkStream, ALeftoverPartFileIsLeftAloneAndTheModeFollowsTheUmask)
{
    // A read-only ".part" of an earlier run, and a FIFO of that name.
    std::ofstream("ro.tvks.part") << "old";
    fs::permissions("ro.tvks.part", readOnly);
    ASSERT_EQ(::mkfifo("fifo.tvks.part", 0600), 0);

    expectWritten({"sample ro.tvks 2 4", "id-gap fifo.tvks"}, "027");
    expectNewFile("ro.tvks", readWrite);
    expectNewFile("fifo.tvks", readWrite);
    expectWritten({"empty ro.tvks"}, "022");
    expectNewFile("ro.tvks", readWrite | fs::perms::others_read);

    EXPECT_EQ(read("ro.tvks.part"), "old");
    EXPECT_EQ(fs::status("ro.tvks.part").permissions(), readOnly);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status("fifo.tvks.part")));
    EXPECT_EQ(contents(), "fifo.tvks fifo.tvks.part ro.tvks ro.tvks.part ");
}

TEST_F(MkStream, AnInterruptedRunRemovesItsFileAndEndsByTheSignal)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // 300 sets of the full-size profile: some hundreds of megabytes, the
        // run is interrupted after the first.
        const pid_t pid = start({"sample", "out.tvks", "300", "0"});
        ASSERT_GT(pid, 0);
        bool grown = false;
        const auto bound = std::chrono::steady_clock::now() + KelvraTest::budget(std::chrono::seconds(60));
        while (!grown && ::waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < bound) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                std::error_code ec;
                grown = grown || (entry.path().extension() == ".part" && fs::file_size(entry.path(), ec) > (1u << 20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(grown) << "no temporary file grew: " << contents();
        ASSERT_EQ(::kill(pid, signal), 0);
        const int status = finish(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(contents(), "");
    }
}

TEST_F(MkStream, TwoRunsOfOneNameEachWriteTheirOwnFileAndTheLastRenameWinsWhole)
{
    // Sets of the full-size profile, so that the two runs overlap.
    const pid_t first = start({"sample", "race.tvks", "40", "0"});
    const pid_t second = start({"sample", "race.tvks", "60", "0"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (const pid_t pid : {first, second}) {
        const int status = finish(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(contents(), "race.tvks ");
    const int sets = wholeSets("race.tvks");
    EXPECT_TRUE(sets == 40 || sets == 60) << sets;

    // The run that fails names the file it was given.
    const KelvraTest::ProgramRun limited = KelvraTest::runProgramWithin(
        60, "sh -c 'ulimit -f 100; exec " + std::string(MKSTREAM) + " sample race.tvks 3'");
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_EQ(limited.output, std::string("tavik-mkstream: race.tvks: write failed: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(wholeSets("race.tvks"), sets);
    EXPECT_EQ(contents(), "race.tvks ");
}

TEST_F(MkStream, HelpIsPrintedOnStandardOutput)
{
    for (const std::string asked : {"--help", "-h"}) {
        SCOPED_TRACE(asked);
        const KelvraTest::ProgramRun out = runDropping(asked, "2");
        EXPECT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.output.rfind("usage: tavik-mkstream sample <file> [sets] [profile] [camera]\n", 0), 0u)
            << out.output;
        EXPECT_NE(out.output.find("\ncameras: \"Quenta14Camera\""), std::string::npos) << out.output;
        EXPECT_NE(out.output.find("\nkinds: empty "), std::string::npos) << out.output;
        const KelvraTest::ProgramRun error = runDropping(asked, "1");
        EXPECT_EQ(error.exitCode, 0);
        EXPECT_EQ(error.output, "");
    }
    // A run that was not understood: the usage on standard error.
    for (const std::string arguments : {"", "sample", "bogus x.tvks"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runDropping(arguments, "2").output, "");
        const KelvraTest::ProgramRun error = runDropping(arguments, "1");
        EXPECT_EQ(error.exitCode, 2);
        EXPECT_NE(error.output.find("usage: tavik-mkstream sample <file>"), std::string::npos) << error.output;
    }
}

TEST_F(MkStream, AnEmptyNameIsRefusedInItsOwnWords)
{
    const struct {
        std::string arguments;
        std::string line;
    } refused[] = {
        {"sample \"\" 3", "the file name is empty"},
        {"empty \"\"", "the file name is empty"},
        {"crafted \"\"", "the folder name is empty"},
    };
    for (const auto& [arguments, line] : refused)
        expectRefusedInItsOwnWords(arguments, line);
}

} // namespace
