// The console demo as a user runs it: --help and bad arguments get the usage;
// a recording that does not open is said before the camera streams; on a
// damaged recording it says what the recording loses before playing it, and
// names the set a playback stopped at; output that cannot be written is an
// error. What went wrong goes to standard error and makes the exit status 1,
// also a camera that cannot be started; a long scan tells how far it has
// come; SIGINT and SIGTERM stop it cleanly. Last, every console program runs
// from a folder of an awkward name.

#include "Tavik/StreamGenerator.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own in the temporary folder, its name beginning
// with `name`, removed with what it holds.
struct TempFolder {
    explicit TempFolder(const std::string& name = "kelvra-demo")
    {
        std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
};

std::string contents(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The demo started without a shell, its standard output and error in files of
// their own, so that a test can tell them apart and signal the demo itself;
// `settings` ("NAME=value") are added to its environment.
class Demo {
public:
    explicit Demo(const std::vector<std::string>& arguments, const std::vector<std::string>& settings = {})
        : program(start(arguments, settings))
    {
    }
    std::string out() const { return contents(folder.path + "/out"); }
    std::string err() const { return contents(folder.path + "/err"); }
    bool waitUntil(std::string (Demo::*stream)() const, const std::string& text, int ms = 20000) const
    {
        return KelvraTest::waitWithoutEvents([&] { return (this->*stream)().find(text) != std::string::npos; }, ms);
    }
    void signal(int number) { program.signal(number); }
    bool waitForEnd(int ms) { return program.waitForEnd(ms); }
    int exitCode() const { return program.exitCode(); }
    int endSignal() const { return program.endSignal(); }

private:
    KelvraTest::ProgramStart start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings)
    {
        KelvraTest::ProgramStart start;
        start.words = {STREAM_DEMO};
        start.words.insert(start.words.end(), arguments.begin(), arguments.end());
        start.out = folder.path + "/out";
        start.err = folder.path + "/err";
        start.settings = settings;
        return start;
    }

    TempFolder folder;
    KelvraTest::StartedProgram program;
};

struct DemoRun {
    int exitCode = -1;
    std::string out, err;
};

// One second of live capture, then the recording; a demo that hangs is ended
// after a minute.
DemoRun runDemo(const std::string& recording, const std::vector<std::string>& settings = {})
{
    Demo demo({recording, "1"}, settings);
    demo.waitForEnd(60000);
    return {demo.exitCode(), demo.out(), demo.err()};
}

bool says(const std::string& output, const std::string& line)
{
    return output.find(line + "\n") != std::string::npos;
}

bool says(const KelvraTest::ProgramRun& run, const std::string& line)
{
    return says(run.output, line);
}

// A recording of `sets` small frame sets, recorded `intervalUs` apart.
std::string makeRecording(const TempFolder& folder, int sets, int64_t intervalUs = 33333)
{
    Tavik::StreamGenerator::Spec spec;
    spec.sets = sets;
    spec.intervalUs = intervalUs;
    const std::string path = folder.path + "/" + std::to_string(sets) + "-sets.tvks";
    return Tavik::StreamGenerator::write(path, spec) ? path : std::string();
}

// The whole number told right after `text`, -1 when `text` is not there.
int numberAfter(const std::string& output, const std::string& text, std::size_t from = 0)
{
    const std::size_t at = output.find(text, from);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + text.size());
}

// Whether the playback's count is the recorded sets told, ids 1, 2, ... in
// order, each once (makeRecording's ids).
bool countsTheSetsItTold(const std::string& out)
{
    int told = 0;
    for (std::size_t at = 0; (at = out.find("file frame id ", at)) != std::string::npos; ++at)
        if (numberAfter(out, "file frame id ", at) != ++told)
            return false;
    return numberAfter(out, "\nPlayback: ") == told;
}

// Twenty sets five seconds apart (the longest wait between two sets): no
// machine plays them within the demo's minute, nor within a limit of 7 s.
constexpr int SLOW_SETS = 20;
std::string makeSlowRecording(const TempFolder& folder)
{
    return makeRecording(folder, SLOW_SETS, 5000000);
}

TEST(StreamDemo, ADamagedOrCutRecordingIsToldOnStandardErrorAndFailsTheRun)
{
    const DemoRun skipped = runDemo(KELVRA_CRAFTED_STREAM_DIR "/damaged-length.tvks");
    EXPECT_EQ(skipped.exitCode, 1) << skipped.err;
    EXPECT_TRUE(says(skipped.err, "Recording damaged: frame set 2 / 20 skipped: frame set length mismatch"))
        << skipped.err;
    EXPECT_TRUE(says(skipped.out, "Playback: 1 frame set")) << skipped.out;
    EXPECT_TRUE(says(skipped.err, "Playback stopped: frame set 2 / 20 skipped: frame set length mismatch"))
        << skipped.err;
    EXPECT_EQ(skipped.out.find("Recording damaged"), std::string::npos) << skipped.out;

    const DemoRun cut = runDemo(KELVRA_CRAFTED_STREAM_DIR "/truncated.tvks");
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_NE(cut.err.find("Recording damaged: recording cut short in frame set 6: "), std::string::npos) << cut.err;
    EXPECT_TRUE(says(cut.out, "Playback: 5 frame sets")) << cut.out;
    EXPECT_EQ(cut.out.find("Recording damaged"), std::string::npos) << cut.out;

    // Whole sets without the index lose nothing.
    const DemoRun sound = runDemo(KELVRA_CRAFTED_STREAM_DIR "/no-index.tvks");
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_TRUE(says(sound.out, "Playback: 5 frame sets")) << sound.out;
    EXPECT_EQ(sound.err, "");
}

TEST(StreamDemo, NoCameraThatCanBeStartedFailsTheRun)
{
    // The one camera it may take is one whose connection fails; the
    // recording still plays whole.
    const DemoRun run =
        runDemo(KELVRA_CRAFTED_STREAM_DIR "/no-index.tvks", {"KELVRA_DEMO_CAMERA=Quenta14Camera (busy)"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(says(run.err, "No camera could be started")) << run.err;
    EXPECT_EQ(run.out.find("live frame id"), std::string::npos) << run.out;
    EXPECT_TRUE(says(run.out, "Playback: 5 frame sets")) << run.out;
}

TEST(StreamDemo, ARecordingOfOneSetIsCountedInTheSingular)
{
    const TempFolder folder;
    const std::string one = makeRecording(folder, 1);
    ASSERT_FALSE(one.empty());
    const DemoRun run = runDemo(one);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(says(run.out, "Playing " + one + " (1 frame set)")) << run.out;
    EXPECT_TRUE(says(run.out, "Playback: 1 frame set")) << run.out;
}

TEST(StreamDemo, HelpAndBadArgumentsAreAnsweredWithTheUsageWithoutStreaming)
{
    const std::string usage = "usage: kelvra-stream-demo [RECORDING] [SECONDS]\n";
    const KelvraTest::ProgramRun help = KelvraTest::runProgramWithin(60, {STREAM_DEMO, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(help.output.rfind(usage, 0), 0u) << help.output;
    EXPECT_TRUE(says(help, "  SECONDS    of live capture, a whole number from 1 to 3600 (default 3)")) << help.output;
    EXPECT_TRUE(says(help, "exit status:")) << help.output;
    EXPECT_EQ(help.output.find("Live capture"), std::string::npos) << help.output;

    for (const std::string seconds : {"abc", "0", "-1", "1.5", "3601", "3000000", "99999999999", ""}) {
        SCOPED_TRACE(seconds);
        const KelvraTest::ProgramRun run = KelvraTest::runProgramWithin(60, {STREAM_DEMO, "", seconds});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("kelvra-stream-demo: SECONDS is a whole number from 1 to 3600, not \""),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(usage), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Live capture"), std::string::npos) << run.output;
    }
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{STREAM_DEMO, "-x"}, {STREAM_DEMO, "a.tvks", "1", "2"}}) {
        SCOPED_TRACE(arguments[1]);
        const KelvraTest::ProgramRun run = KelvraTest::runProgramWithin(60, arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(usage), std::string::npos) << run.output;
    }
}

TEST(StreamDemo, ARecordingThatDoesNotOpenIsRefusedOnStandardErrorBeforeTheCameraStreams)
{
    const TempFolder folder;
    const std::string pipe = folder.path + "/pipe.tvks";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& [recording, why] : {std::pair<std::string, std::string>{pipe, "not a regular file"},
                                         {"/nonexistent/none.tvks", "file not found"}}) {
        SCOPED_TRACE(recording);
        const DemoRun run = runDemo(recording);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(says(run.err, "Cannot play " + recording + ": " + why)) << run.err;
        EXPECT_EQ(run.out.find("Cannot play"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Live capture"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("frame id"), std::string::npos) << run.out;
    }
}

TEST(StreamDemo, ALongScanTellsHowFarItHasComeAndEndsOnSigterm)
{
    // A recording without its index, then a hole far longer than a second's scan.
    const TempFolder folder;
    const std::string holed = folder.path + "/holed.tvks";
    fs::copy_file(KELVRA_CRAFTED_STREAM_DIR "/no-index.tvks", holed);
    ASSERT_EQ(::truncate(holed.c_str(), static_cast<off_t>(fs::file_size(holed) + (off_t(64) << 30))), 0);

    Demo demo({holed, "1"});
    EXPECT_TRUE(demo.waitUntil(&Demo::err, "Scanning " + holed + ": ")) << demo.err();
    EXPECT_EQ(demo.out().find("Scanning"), std::string::npos) << demo.out();
    demo.signal(SIGTERM);
    ASSERT_TRUE(demo.waitForEnd(10000));
    EXPECT_EQ(demo.endSignal(), SIGTERM);
    EXPECT_EQ(demo.err().find("Cannot play"), std::string::npos) << demo.err();
    EXPECT_EQ(demo.out().find("Live capture"), std::string::npos) << demo.out();
}

TEST(StreamDemo, AnInterruptStopsCaptureOrPlaybackAndEndsTheDemoByThatSignal)
{
    {
        // Live capture: what was captured is counted, nothing is played.
        Demo demo({KELVRA_SAMPLE_RECORDING, "3600"});
        EXPECT_TRUE(demo.waitUntil(&Demo::out, "live frame id")) << demo.out();
        demo.signal(SIGINT);
        ASSERT_TRUE(demo.waitForEnd(10000));
        EXPECT_EQ(demo.endSignal(), SIGINT);
        EXPECT_NE(demo.out().find("\nLive capture: "), std::string::npos) << demo.out();
        EXPECT_EQ(demo.out().find("Playing"), std::string::npos) << demo.out();
    }
    {
        // Playback, in its wait of five seconds for the next set.
        const TempFolder folder;
        Demo demo({makeSlowRecording(folder), "1"});
        EXPECT_TRUE(demo.waitUntil(&Demo::out, "file frame id")) << demo.out();
        demo.signal(SIGTERM);
        ASSERT_TRUE(demo.waitForEnd(10000));
        EXPECT_EQ(demo.endSignal(), SIGTERM);
        EXPECT_TRUE(countsTheSetsItTold(demo.out())) << demo.out();
        EXPECT_EQ(demo.err(), "");
    }
}

TEST(StreamDemo, APlaybackLongerThanTheLimitEndsThereSayingSoAndFailsTheRun)
{
    const TempFolder folder;
    Demo demo({makeSlowRecording(folder), "1"}, {"KELVRA_DEMO_PLAYBACK_S=7"});
    ASSERT_TRUE(demo.waitForEnd(60000));
    EXPECT_EQ(demo.exitCode(), 1);
    const std::string err = demo.err();
    const std::string limit = "Playback ended at the 7 s limit: ";
    const int played = numberAfter(err, limit);
    EXPECT_GT(played, 0) << err;
    EXPECT_LT(played, SLOW_SETS) << err;
    EXPECT_TRUE(says(err, limit + std::to_string(played) + " of 20 frame sets")) << err;
    EXPECT_EQ(numberAfter(demo.out(), "\nPlayback: "), played) << demo.out();
    EXPECT_TRUE(countsTheSetsItTold(demo.out())) << demo.out();
}

TEST(StreamDemo, AStandardOutputThatCannotBeWrittenIsAnError)
{
    // Standard error stays with the test, standard output goes to a full device.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {STREAM_DEMO, KELVRA_CRAFTED_STREAM_DIR "/no-index.tvks", "1"}, {STREAM_DEMO, "--help"}}) {
        SCOPED_TRACE(arguments[1]);
        const KelvraTest::ProgramRun full =
            KelvraTest::runScriptWithin(60, "exec \"$0\" \"$@\" 2>&1 >/dev/full", arguments);
        EXPECT_EQ(full.exitCode, 1) << full.output;
        EXPECT_EQ(full.output, "kelvra-stream-demo: cannot write to standard output\n");
    }
}

TEST(StreamDemo, ARecordingWhoseNameIsNotUtf8Plays)
{
    const TempFolder folder;
    const std::string name = folder.path + "/bad\xff\xfe.tvks";
    fs::copy_file(KELVRA_SAMPLE_RECORDING, name);
    const DemoRun run = runDemo(name);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Playing " + name + " ("), std::string::npos) << run.out;
}

// Each console program copied into a folder whose name holds a space and an
// "ä" runs from there: it finds its libraries by their absolute path.
TEST(ConsolePrograms, RunFromAFolderWhoseNameHoldsASpaceAndAnUmlaut)
{
    const TempFolder folder("kelvra programs ä");
    ASSERT_FALSE(folder.path.empty());
    for (const auto& [program, usage] : {std::pair<std::string, std::string>{MKSTREAM, "usage: tavik-mkstream "},
                                         {STREAM_DEMO, "usage: kelvra-stream-demo "},
                                         {FXBURN, "usage: fxburn "},
                                         {FXBURN_DEMO, "usage: fxburn-demo "}}) {
        SCOPED_TRACE(program);
        const fs::path copy = fs::path(folder.path) / fs::path(program).filename();
        fs::copy_file(program, copy);
        const KelvraTest::ProgramRun run = KelvraTest::runProgramWithin(60, {copy.string(), "--help"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.rfind(usage, 0), 0u) << run.output;
    }
}

} // namespace
