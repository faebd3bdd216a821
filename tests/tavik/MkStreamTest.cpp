// tavik-mkstream as the build and a user run it: numbers that are not whole
// or not in range, folders that do not exist and targets that are not regular
// files are refused in its own words, a write that fails says why, and no run
// leaves a ".part" file behind: its temporary file is its own, whatever was
// left in the folder, whoever interrupts it and whoever writes the same name.
// A name that begins with "-" is never taken for a file.

#include "Tavik/CameraSystem.h"
#include "Tavik/FrameStream.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <locale.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// tavik-mkstream and its arguments.
std::vector<std::string> withProgram(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{MKSTREAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Runs the program under a file-size limit of 100 blocks: a set of the
// sample is some megabytes.
const char* const FILE_SIZE_LIMITED = "ulimit -f 100; exec \"$0\" \"$@\"";

// The system's reason for `error` as tavik-mkstream tells it: it sets no
// locale, so in the C locale's words, whatever the test's own locale.
std::string reasonInTheCLocale(int error)
{
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string reason = ::strerror_l(error, c);
    ::freelocale(c);
    return reason;
}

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
    static KelvraTest::ProgramRun run(const std::vector<std::string>& arguments)
    {
        return KelvraTest::runProgramWithin(60, withProgram(arguments));
    }
    // A run under `script`, which execs it as "$0" "$@".
    static KelvraTest::ProgramRun runUnder(const std::string& script, const std::vector<std::string>& arguments)
    {
        return KelvraTest::runScriptWithin(60, script, withProgram(arguments));
    }
    // The run ends 2 with `line` and the usage, and writes nothing.
    void expectRefusedInItsOwnWords(const std::vector<std::string>& arguments, const std::string& line) const
    {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const KelvraTest::ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_EQ(result.output.rfind("tavik-mkstream: " + line + "\nusage: tavik-mkstream", 0), 0u) << result.output;
        EXPECT_EQ(result.output.find("stoi"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("bad_alloc"), std::string::npos) << result.output;
        EXPECT_EQ(contents(), "");
    }
    // What the run prints on standard output alone ("2" dropped) or on
    // standard error alone ("1" dropped).
    static KelvraTest::ProgramRun runDropping(const std::vector<std::string>& arguments, const std::string& stream)
    {
        return runUnder("exec \"$0\" \"$@\" " + stream + ">/dev/null", arguments);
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

    // tavik-mkstream started in the background, printing nothing, with the
    // signals in `ignored` ignored, as whoever starts it may leave them.
    static KelvraTest::ProgramStart background(const std::vector<std::string>& arguments,
                                               const std::vector<int>& ignored = {})
    {
        KelvraTest::ProgramStart start;
        start.words = withProgram(arguments);
        start.ignored = ignored;
        return start;
    }
    // Whether a temporary file of the run grew past a megabyte while it ran.
    bool growsATemporaryFile(KelvraTest::StartedProgram& program) const
    {
        bool grown = false;
        KelvraTest::waitWithoutEvents(
            [&] {
                if (!program.running())
                    return true;
                for (const auto& entry : fs::directory_iterator(folder)) {
                    std::error_code ec;
                    if (entry.path().extension() == ".part" && fs::file_size(entry.path(), ec) > (1u << 20))
                        return grown = true;
                }
                return false;
            },
            60000);
        return grown;
    }
    fs::path folder;
    fs::path previous;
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
        std::vector<std::string> arguments;
        std::string line;
    } refused[] = {
        {{"sample", "out.tvks", "abc"}, "sets must be a whole number from 0 to 1000000, not \"abc\""},
        {{"sample", "out.tvks", "-1"}, "sets must be a whole number from 0 to 1000000, not \"-1\""},
        {{"sample", "out.tvks", "1.5"}, "sets must be a whole number from 0 to 1000000, not \"1.5\""},
        {{"sample", "out.tvks", "99999999999"}, "sets must be a whole number from 0 to 1000000, not \"99999999999\""},
        {{"sample", "out.tvks", "1", "x"}, "profile must be a whole number from 0 to 999, not \"x\""},
        {{"sample", "out.tvks", "1", "99999999999"},
         "profile must be a whole number from 0 to 999, not \"99999999999\""},
        {{"sample", "out.tvks", "1", "7"}, "Quenta14Camera has no profile 7: its profiles are 0, 1, 2, 3, 4, 5"},
        {{"sample", "out.tvks", "1", "7", "QuentaDCamera"}, "QuentaDCamera has no profile 7: its profiles are 0, 1"},
        {{"crafted", ".", "100000", "100000"},
         "width and height must be a whole number from 1 to 2048, not \"100000\" \"100000\""},
        {{"crafted", ".", "0", "24"}, "width and height must be a whole number from 1 to 2048, not \"0\" \"24\""},
        {{"crafted", ".", "32", "-24"}, "width and height must be a whole number from 1 to 2048, not \"32\" \"-24\""},
        {{"crafted", ".", "32"}, "crafted takes a width and a height together, or neither"},
    };
    for (const auto& [arguments, line] : refused)
        expectRefusedInItsOwnWords(arguments, line);
    // In range: written whole, nothing beside it.
    const KelvraTest::ProgramRun written = run({"sample", "out.tvks", "2", "4"});
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(contents(), "out.tvks ");
}

TEST_F(MkStream, RecordsEachSimulatedCameraModelNamedInItsUsage)
{
    const KelvraTest::ProgramRun help = run({"sample"});
    EXPECT_EQ(help.exitCode, 2) << help.output;
    EXPECT_NE(help.output.find("usage: tavik-mkstream sample <file> [sets] [profile] [camera]\n"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("cameras: \"Quenta14Camera\" (profiles 0, 1, 2, 3, 4, 5), \"QuentaDCamera\" "
                               "(profiles 0, 1), \"QuentaDCamera (degraded)\" (profile 0)\n"),
              std::string::npos)
        << help.output;

    // The recording's header names the camera's type and chipset.
    const struct {
        std::vector<std::string> arguments;
        std::string type, chipset;
    } cameras[] = {
        {{"sample", "a.tvks", "2"}, "Quenta14Camera", "sim.common"},
        {{"sample", "d.tvks", "2", "1", "QuentaDCamera"}, "QuentaDCamera", "meridian.tk"},
        {{"sample", "g.tvks", "2", "0", "QuentaDCamera (degraded)"}, "QuentaDCamera", ""},
    };
    for (const auto& [arguments, type, chipset] : cameras) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const KelvraTest::ProgramRun written = run(arguments);
        ASSERT_EQ(written.exitCode, 0) << written.output;
        std::ifstream in(folder / arguments[1], std::ios::binary);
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
    for (const std::string name : {"Nope", "Quenta14Camera (busy)"}) {
        const KelvraTest::ProgramRun refused = run({"sample", "x.tvks", "2", "0", name});
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_EQ(refused.output.rfind("tavik-mkstream: no camera \"" + name + "\"\nusage:", 0), 0u) << refused.output;
    }
    EXPECT_EQ(contents().find("x.tvks"), std::string::npos);
}

TEST_F(MkStream, AFolderThatDoesNotExistIsRefusedAndNoFailureLeavesAPartFile)
{
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"sample", "missing/out.tvks", "1"}, {"empty", "missing/out.tvks"}, {"crafted", "missing"}}) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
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
        std::vector<std::string> arguments;
        std::string line;
    } refused[] = {
        {{"sample", "device.tvks", "1"}, "device.tvks: a device, not a file"},
        {{"empty", "fifo.tvks"}, "fifo.tvks: a FIFO, not a file"},
        {{"sample", "socket.tvks", "1"}, "socket.tvks: a socket, not a file"},
        {{"id-gap", "folder.tvks"}, "folder.tvks: a folder, not a file"},
        {{"sample", "device-link.tvks", "1"}, "device-link.tvks: a link to a device, not a file"},
        {{"empty", "folder-link.tvks"}, "folder-link.tvks: a link to a folder, not a file"},
        {{"empty", "fifo-link.tvks"}, "fifo-link.tvks: a link to a FIFO, not a file"},
        {{"sample", "self.tvks", "1"}, "self.tvks: a link that leads back to itself, not a file"},
        {{"crafted", "crafted"}, "crafted/truncated.tvks: a FIFO, not a file"},
    };
    for (const auto& [arguments, line] : refused) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        if (arguments[1] == "device.tvks" && !device) {
            std::cout << "[          ] no device node can be made here: " << KelvraTest::spoken(arguments)
                      << " is not tried\n";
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
    for (const std::string name : {"old.tvks", "old-link.tvks"}) {
        const KelvraTest::ProgramRun written = run({"empty", name});
        EXPECT_EQ(written.exitCode, 0) << written.output;
    }
    EXPECT_GT(fs::file_size("old.tvks"), 3u);
}

TEST_F(MkStream, AWriteThatFailsNamesTheSystemsReasonAndLeavesNoFile)
{
    const KelvraTest::ProgramRun limited = runUnder(FILE_SIZE_LIMITED, {"sample", "big.tvks", "3"});
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_EQ(limited.output, "tavik-mkstream: big.tvks: write failed: " + reasonInTheCLocale(EFBIG) + "\n");
    EXPECT_EQ(contents(), "");
}

// Runs with `umask` set, each to end 0 and print nothing.
void expectWritten(const std::vector<std::vector<std::string>>& runs, const std::string& umask)
{
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const KelvraTest::ProgramRun written =
            KelvraTest::runScriptWithin(60, "umask " + umask + "; exec \"$0\" \"$@\"", withProgram(arguments));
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

    expectWritten({{"sample", "t.tvks", "2", "4"}, {"empty", "n.tvks"}, {"crafted", "crafted"}}, "027");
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

    expectWritten({{"sample", "ro.tvks", "2", "4"}, {"id-gap", "fifo.tvks"}}, "027");
    expectNewFile("ro.tvks", readWrite);
    expectNewFile("fifo.tvks", readWrite);
    expectWritten({{"empty", "ro.tvks"}}, "022");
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
        KelvraTest::StartedProgram program(background({"sample", "out.tvks", "300", "0"}));
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(growsATemporaryFile(program)) << "no temporary file grew: " << contents();
        program.signal(signal);
        ASSERT_TRUE(program.waitForEnd()) << "tavik-mkstream did not end in time";
        EXPECT_EQ(program.endSignal(), signal);
        EXPECT_EQ(contents(), "");
    }
}

TEST_F(MkStream, ASignalThatWhoeverStartedItIgnoredStaysIgnored)
{
    // As under nohup: a hang-up neither ends the run nor removes its file.
    KelvraTest::StartedProgram program(background({"sample", "out.tvks", "100", "0"}, {SIGHUP}));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(growsATemporaryFile(program)) << "no temporary file grew: " << contents();
    program.signal(SIGHUP);
    ASSERT_TRUE(program.waitForEnd()) << "tavik-mkstream did not end in time";
    EXPECT_EQ(program.exitCode(), 0) << "ended by signal " << program.endSignal();
    EXPECT_EQ(contents(), "out.tvks ");
    EXPECT_EQ(wholeSets("out.tvks"), 100);
}

TEST_F(MkStream, TwoRunsOfOneNameEachWriteTheirOwnFileAndTheLastRenameWinsWhole)
{
    // Sets of the full-size profile, so that the two runs overlap.
    KelvraTest::StartedProgram first(background({"sample", "race.tvks", "40", "0"}));
    KelvraTest::StartedProgram second(background({"sample", "race.tvks", "60", "0"}));
    for (KelvraTest::StartedProgram* program : {&first, &second}) {
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(program->waitForEnd()) << "tavik-mkstream did not end in time";
        EXPECT_EQ(program->exitCode(), 0) << "ended by signal " << program->endSignal();
    }
    EXPECT_EQ(contents(), "race.tvks ");
    const int sets = wholeSets("race.tvks");
    EXPECT_TRUE(sets == 40 || sets == 60) << sets;

    // The run that fails names the file it was given.
    const KelvraTest::ProgramRun limited = runUnder(FILE_SIZE_LIMITED, {"sample", "race.tvks", "3"});
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_EQ(limited.output, "tavik-mkstream: race.tvks: write failed: " + reasonInTheCLocale(EFBIG) + "\n");
    EXPECT_EQ(wholeSets("race.tvks"), sets);
    EXPECT_EQ(contents(), "race.tvks ");
}

TEST_F(MkStream, HelpIsPrintedOnStandardOutput)
{
    // Also after the command: never a file named so.
    for (const std::vector<std::string>& asked :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"sample", "--help"}, {"sample", "-h"}}) {
        SCOPED_TRACE(KelvraTest::spoken(asked));
        const KelvraTest::ProgramRun out = runDropping(asked, "2");
        EXPECT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.output.rfind("usage: tavik-mkstream sample <file> [sets] [profile] [camera]\n", 0), 0u)
            << out.output;
        EXPECT_NE(out.output.find("\ncameras: \"Quenta14Camera\""), std::string::npos) << out.output;
        EXPECT_NE(out.output.find("\nkinds: empty "), std::string::npos) << out.output;
        const KelvraTest::ProgramRun error = runDropping(asked, "1");
        EXPECT_EQ(error.exitCode, 0);
        EXPECT_EQ(error.output, "");
        EXPECT_EQ(contents(), "");
    }
    // A run that was not understood: the usage on standard error.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"sample"}, {"bogus", "x.tvks"}}) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        EXPECT_EQ(runDropping(arguments, "2").output, "");
        const KelvraTest::ProgramRun error = runDropping(arguments, "1");
        EXPECT_EQ(error.exitCode, 2);
        EXPECT_NE(error.output.find("usage: tavik-mkstream sample <file>"), std::string::npos) << error.output;
    }
}

TEST_F(MkStream, AnEmptyNameOrOneThatLooksLikeAnOptionIsRefusedInItsOwnWords)
{
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } refused[] = {
        {{"sample", "", "3"}, "the file name is empty"},
        {{"empty", ""}, "the file name is empty"},
        {{"crafted", ""}, "the folder name is empty"},
        {{"sample", "-o.tvks", "1"},
         "-o.tvks: file names that begin with \"-\" are taken for options; for a file of that name give ./-o.tvks"},
        {{"sample", "-o.tvks"},
         "-o.tvks: file names that begin with \"-\" are taken for options; for a file of that name give ./-o.tvks"},
        {{"empty", "--x.tvks"},
         "--x.tvks: file names that begin with \"-\" are taken for options; for a file of that name give ./--x.tvks"},
        {{"crafted", "-d"},
         "-d: folder names that begin with \"-\" are taken for options; for a folder of that name give ./-d"},
    };
    for (const auto& [arguments, line] : refused)
        expectRefusedInItsOwnWords(arguments, line);
    // Named as the refusal says, it is written.
    const KelvraTest::ProgramRun written = run({"empty", "./-o.tvks"});
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(contents(), "-o.tvks ");
}

TEST_F(MkStream, TheTemporaryFileIsMadeBesideTheTargetUnderANameTheSystemTakes)
{
    // From a current folder where nothing can be made, for it is gone: the
    // file is made beside the target, where renaming it cannot fail.
    fs::create_directory("gone");
    const std::string target = (folder / "out.tvks").string();
    const KelvraTest::ProgramRun elsewhere =
        runUnder("cd gone && rmdir ../gone && exec \"$0\" \"$@\"", {"sample", target, "2", "4"});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.output;
    EXPECT_EQ(wholeSets(target), 2);

    // A name of 250 bytes: the temporary one is cut short to fit.
    const std::string longName = std::string(245, 'n') + ".tvks";
    const KelvraTest::ProgramRun longer = run({"empty", longName});
    EXPECT_EQ(longer.exitCode, 0) << longer.output;
    EXPECT_EQ(contents(), longName + " out.tvks ");
}

} // namespace
