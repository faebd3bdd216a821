// The demo runner as a user starts it: bad numbers are refused with the usage
// and exit code 2, images that are not regular files at once, and its report
// says the image is in the flash only when the run wrote it. It writes only
// files it makes, under the name fxburn is handed, and none of them is left
// when a write fails; a work folder it made goes however the run ends, and a
// signal that stops it ends it by that signal. A report that cannot be
// written is an error.

#include "FxburnTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fxburn {
namespace {

using DemoRun = KelvraTest::ProgramRun;
using Words = std::vector<std::string>;

Words withDemo(const Words& arguments)
{
    Words words{FXBURN_DEMO};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// A demo that hangs is ended after a minute.
DemoRun runDemo(const Words& arguments)
{
    return KelvraTest::runProgramWithin(60, withDemo(arguments));
}

bool says(const DemoRun& run, const std::string& text)
{
    return run.output.find(text) != std::string::npos;
}

test::Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path)
{
    const test::Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::size_t entries(const std::filesystem::path& dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(FxburnDemo, BadNumbersGiveTheUsageAndExitCodeTwo)
{
    for (const Words& arguments : std::vector<Words>{{"--size", "abc"},
                                                     {"--size", "-5"},
                                                     {"--size", "12x"},
                                                     {"--size", ""},
                                                     {"--size", "99999999999"},
                                                     {"--pace", "x"},
                                                     {"--pace", "-1"},
                                                     {"--pace", "nan"},
                                                     {"--pace", ""},
                                                     {"--pace", "1800.5", "--start", "none"}}) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const DemoRun run = runDemo(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(says(run, "usage: fxburn-demo"));
        EXPECT_FALSE(says(run, "[demo] running"));
    }
    // A pace at which a wait of the flow would last over an hour, in its own words.
    const DemoRun slow = runDemo({"--pace", "1e308"});
    EXPECT_TRUE(says(slow,
                     "fxburn-demo: --pace 1e308 makes the flow's longest wait (2000 ms) last over an hour: "
                     "at most 1800\nusage: fxburn-demo"))
        << slow.output;
    const DemoRun paced = runDemo({"--pace", "0", "--size", "1000", "--start", "programmer"});
    EXPECT_EQ(paced.exitCode, 0);
    EXPECT_TRUE(says(paced, "[demo] fxburn exit code 0"));
    // The slowest pace taken, where no wait comes.
    const DemoRun slowest = runDemo({"--pace", "1800", "--start", "none"});
    EXPECT_TRUE(says(slowest, "[demo] running")) << slowest.output;
    EXPECT_FALSE(says(slowest, "usage: fxburn-demo")) << slowest.output;
}

TEST(FxburnDemo, UnknownOptionsAreNamedAsSuchAndKnownOnesNeedTheirValue)
{
    const struct {
        Words arguments;
        std::string option;
    } unknown[] = {{{"--bogus"}, "--bogus"},
                   {{"--bogus", "x"}, "--bogus"},
                   {{"-x"}, "-x"},
                   {{"--size", "10", "--bogus"}, "--bogus"}};
    for (const auto& [arguments, option] : unknown) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const DemoRun run = runDemo(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(says(run, "fxburn-demo: unknown option " + option + "\nusage: fxburn-demo")) << run.output;
        EXPECT_FALSE(says(run, "needs a value"));
        EXPECT_FALSE(says(run, "[demo] running"));
    }
    for (const std::string option : {"--size", "-i", "--image", "--fault"}) {
        SCOPED_TRACE(option);
        const DemoRun run = runDemo({option});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(says(run, "fxburn-demo: " + option + " needs a value\nusage: fxburn-demo")) << run.output;
    }
    const DemoRun help = runDemo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("usage: fxburn-demo", 0), 0u);
}

TEST(FxburnDemo, ImageInFlashOnlyWhenThisRunWroteIt)
{
    test::ScopedWorkDir dir;
    const DemoRun written = runDemo({"--size", "5000", "--dir", "written"});
    EXPECT_EQ(written.exitCode, 0);
    EXPECT_TRUE(says(written, "image in flash: yes"));

    test::writeFile("empty.img", {});
    const DemoRun empty = runDemo({"--firmware", "empty.img", "--dir", "empty"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(says(empty, "image in flash: no"));

    // What the flash already holds: refused (not a whole image), nothing written.
    const port::sim::SimBoard board;
    test::writeFile("same.img", test::Bytes(board.flash.bytes.begin(), board.flash.bytes.begin() + 4096));
    const DemoRun same = runDemo({"--firmware", "same.img", "--dir", "same"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_TRUE(says(same, "image in flash: no"));
}

TEST(FxburnDemo, ImageFilesAreReadNoFurtherThanFxburnReads)
{
    test::ScopedWorkDir dir;
    // One byte more than fxburn reads, without taking room on the disk.
    test::writeFile("large.img", {});
    std::filesystem::resize_file("large.img", MAX_IMAGE_FILE_SIZE + 1);
    const std::string limit = std::to_string(MAX_IMAGE_FILE_SIZE);
    for (const std::string option : {"--firmware", "--programmer"}) {
        SCOPED_TRACE(option);
        const DemoRun run = runDemo({"--dir", "out", option, "large.img"});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(says(
            run, "fxburn-demo: large.img (" + option + ") holds more than " + limit + " bytes, the most fxburn reads"))
            << run.output;
        EXPECT_FALSE(says(run, "[demo] running"));
    }
    // Exactly the most fxburn reads is taken, as a file and as a generated image.
    std::filesystem::resize_file("large.img", MAX_IMAGE_FILE_SIZE);
    const DemoRun exact = runDemo({"--dir", "out", "--start", "none", "--size", limit, "--programmer", "large.img"});
    EXPECT_TRUE(says(exact, "CyBootProgrammer.img (" + limit + " bytes), fw.img (" + limit + " bytes)"))
        << exact.output;
    EXPECT_TRUE(says(exact, "[demo] running")) << exact.output;
    const DemoRun missing = runDemo({"--dir", "out", "--firmware", "missing.img"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(says(missing, "fxburn-demo: cannot read missing.img"));
}

TEST(FxburnDemo, WhatIsNotARegularFileIsRefusedAtOnce)
{
    test::ScopedWorkDir dir;
    // No writer ever comes: an open that waited for one would hang the demo.
    ASSERT_EQ(::mkfifo("fifo.img", 0600), 0);
    const std::string fifo = (std::filesystem::current_path() / "fifo.img").string();
    for (const std::string option : {"--firmware", "--programmer"})
        for (const std::string& file : {fifo, std::string("/dev/zero")}) {
            SCOPED_TRACE(option + " " + file);
            const DemoRun run = runDemo({"--dir", "out", option, file});
            EXPECT_EQ(run.exitCode, 2) << run.output;
            EXPECT_TRUE(says(run, "fxburn-demo: " + file + " (" + option + ") is not a regular file\n")) << run.output;
            EXPECT_FALSE(says(run, "[demo] running"));
        }
    // Under the image's name in the work folder: never opened to be written.
    const DemoRun image = runDemo({"--dir", ".", "-i", "fifo.img"});
    EXPECT_EQ(image.exitCode, 2) << image.output;
    EXPECT_TRUE(says(image, "fxburn-demo: ./fifo.img is there already")) << image.output;
    EXPECT_TRUE(std::filesystem::is_fifo("fifo.img"));
}

TEST(FxburnDemo, WritesOnlyFilesItMakesAndNamesTheOptionThatTakesTheUsersOwn)
{
    namespace fs = std::filesystem;
    test::ScopedWorkDir dir;
    fs::create_directory("mydir");
    const test::Bytes own{'m', 'i', 'n', 'e'}, ownFirmware{'f', 'w'};
    test::writeFile("mydir/CyBootProgrammer.img", own);
    test::writeFile("mydir/fw.img", ownFirmware);
    const DemoRun both = runDemo({"--dir", "mydir"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(says(both, "fxburn-demo: mydir/CyBootProgrammer.img is there already")) << both.output;
    EXPECT_TRUE(says(both, "give --programmer mydir/CyBootProgrammer.img\n")) << both.output;
    EXPECT_FALSE(says(both, "[demo] running"));
    EXPECT_EQ(readBytes("mydir/CyBootProgrammer.img"), own);
    EXPECT_EQ(readBytes("mydir/fw.img"), ownFirmware);

    // One name taken is enough: the other is not written either.
    fs::remove("mydir/CyBootProgrammer.img");
    const DemoRun firmware = runDemo({"--dir", "mydir"});
    EXPECT_EQ(firmware.exitCode, 2);
    EXPECT_TRUE(says(firmware, "fxburn-demo: mydir/fw.img is there already")) << firmware.output;
    EXPECT_TRUE(says(firmware, "give --firmware mydir/fw.img\n")) << firmware.output;
    EXPECT_EQ(readBytes("mydir/fw.img"), ownFirmware);
    EXPECT_EQ(entries("mydir"), 1u);

    // A link is not followed, even to nowhere; a folder is not touched.
    const fs::path nowhere = fs::current_path() / "nowhere.img";
    fs::create_directory("link");
    fs::create_symlink(nowhere, "link/CyBootProgrammer.img");
    fs::create_directories("folder/fw.img");
    for (const std::string name : {"link", "folder"}) {
        SCOPED_TRACE(name);
        const DemoRun run = runDemo({"--dir", name});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(says(run, "is there already")) << run.output;
        EXPECT_EQ(entries(name), 1u);
    }
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(fs::is_empty("folder/fw.img"));

    // Given with their options, the user's own files are rehearsed with as they are.
    fs::create_directory("mine");
    const test::Bytes programmer = port::sim::makeProgrammerImage();
    const test::Bytes image = port::sim::makeCameraFirmware(3000, port::sim::SIM_PID_CAMERA, 0x0201);
    test::writeFile("mine/CyBootProgrammer.img", programmer);
    test::writeFile("mine/Myrlen.img", image);
    const DemoRun mine = runDemo({"--dir", "mine", "--programmer", "mine/CyBootProgrammer.img", "--firmware",
                                  "mine/Myrlen.img", "-i", "Myrlen.img"});
    EXPECT_EQ(mine.exitCode, 0) << mine.output;
    EXPECT_TRUE(says(mine, "image in flash: yes")) << mine.output;
    EXPECT_EQ(readBytes("mine/CyBootProgrammer.img"), programmer);
    EXPECT_EQ(readBytes("mine/Myrlen.img"), image);
    EXPECT_EQ(entries("mine"), 2u);

    // Another file given: the one of that name there is still not the demo's.
    test::writeFile("other.img", programmer);
    fs::remove("mydir/fw.img");
    test::writeFile("mydir/CyBootProgrammer.img", own);
    const DemoRun another = runDemo({"--dir", "mydir", "--programmer", "other.img"});
    EXPECT_EQ(another.exitCode, 2) << another.output;
    EXPECT_TRUE(says(another, "fxburn-demo: mydir/CyBootProgrammer.img is there already")) << another.output;
    EXPECT_FALSE(says(another, "[demo] running")) << another.output;
    EXPECT_EQ(readBytes("mydir/CyBootProgrammer.img"), own);
    EXPECT_EQ(entries("mydir"), 1u);
}

TEST(FxburnDemo, TheImageNameIsTheFirmwaresFileNameInTheWorkFolder)
{
    test::ScopedWorkDir dir;
    const test::Bytes image = port::sim::makeCameraFirmware(3000, port::sim::SIM_PID_CAMERA, 0x0201);
    test::writeFile("F.bin", image);
    const DemoRun given = runDemo({"--dir", "out", "--firmware", "F.bin", "-i", "Other.img"});
    EXPECT_EQ(given.exitCode, 0) << given.output;
    EXPECT_TRUE(says(given, "[demo] work folder out: CyBootProgrammer.img (")) << given.output;
    EXPECT_TRUE(says(given, " bytes), Other.img (3000 bytes)\n")) << given.output;
    EXPECT_TRUE(says(given, "image in flash: yes")) << given.output;
    EXPECT_EQ(readBytes("out/Other.img"), image);
    EXPECT_FALSE(std::filesystem::exists("out/fw.img"));
    const DemoRun generated = runDemo({"--dir", "gen", "--size", "3000", "--image", "Gen.img"});
    EXPECT_EQ(generated.exitCode, 0) << generated.output;
    EXPECT_TRUE(says(generated, "image in flash: yes")) << generated.output;

    // Nothing written outside the work folder, nor over the programmer.
    const std::string outside = (std::filesystem::current_path() / "outside.img").string();
    for (const std::string& name : {std::string("../outside.img"), std::string("sub/outside.img"), outside,
                                    std::string("."), std::string("..")}) {
        SCOPED_TRACE(name);
        const DemoRun run = runDemo({"--dir", "work", "-i", name});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(says(run, "fxburn-demo: -i takes a file name without a folder")) << run.output;
        EXPECT_FALSE(says(run, "[demo] running"));
    }
    for (const std::string name : {"CyBootProgrammer.img", "cybootprogrammer.IMG"}) {
        const DemoRun run = runDemo({"--dir", "work", "-i", name});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(says(run, "is the flash programmer's name")) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists("outside.img"));
    EXPECT_FALSE(std::filesystem::exists("work"));
}

TEST(FxburnDemo, ATemporaryWorkFolderGoesHoweverTheRunEnds)
{
    namespace fs = std::filesystem;
    test::ScopedWorkDir dir;
    const fs::path tmp = fs::current_path() / "tmp";
    fs::create_directory(tmp);
    const std::string tmpSetting = "TMPDIR=" + tmp.string();
    const struct {
        Words arguments;
        int exitCode;
    } runs[] = {
        {{"--firmware", "missing.img"}, 2}, {{"--programmer", "missing.img"}, 2}, {{"--fault", "bogus"}, 2}, {{}, 0}};
    for (const auto& [arguments, exitCode] : runs) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        Words words{"env", tmpSetting, FXBURN_DEMO, "--size", "1000"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const DemoRun run = KelvraTest::runProgramWithin(60, words);
        EXPECT_EQ(run.exitCode, exitCode) << run.output;
        EXPECT_TRUE(fs::is_empty(tmp)) << run.output;
    }

    // Stopped with Ctrl-C or a kill while it runs, slowed down so that it is
    // still running: its work folder goes, then it ends by that signal, so
    // that a calling script stops too. What stopped it is told on standard
    // error.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        KelvraTest::ProgramStart start;
        start.words = withDemo({"--pace", "1000"});
        start.out = "out";
        start.err = "err";
        start.settings = {tmpSetting};
        KelvraTest::StartedProgram demo(start);
        ASSERT_TRUE(demo.started());
        EXPECT_TRUE(KelvraTest::waitWithoutEvents(
            [&] { return readText("out").find("[demo] running") != std::string::npos; }, 60000))
            << readText("out");
        demo.signal(signal);
        ASSERT_TRUE(demo.waitForEnd()) << "the demo did not end in time";
        EXPECT_EQ(demo.endSignal(), signal) << "exit code " << demo.exitCode();
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_EQ(readText("err"), "\n[demo] stopped by signal " + std::to_string(signal) + "\n");
        EXPECT_FALSE(readText("out").find("stopped by signal") != std::string::npos) << readText("out");
    }
}

TEST(FxburnDemo, AReportThatCannotBeWrittenIsAnError)
{
    // Standard output on a full device: the report is lost, and said so.
    for (const Words& arguments : std::vector<Words>{{"--start", "programmer", "--size", "1000"}, {"--help"}}) {
        SCOPED_TRACE(KelvraTest::spoken(arguments));
        const DemoRun full = KelvraTest::runScriptWithin(60, "exec \"$0\" \"$@\" 2>&1 >/dev/full", withDemo(arguments));
        EXPECT_EQ(full.exitCode, 1) << full.output;
        EXPECT_EQ(full.output, "fxburn-demo: cannot write to standard output\n");
    }
}

TEST(FxburnDemo, AWriteThatFailsPartWayLeavesNoneOfTheFilesItMade)
{
    namespace fs = std::filesystem;
    test::ScopedWorkDir dir;
    // Room for the programmer (some kilobytes), not for the firmware.
    DemoRun run;
    {
        const KelvraTest::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.set);
        run = runDemo({"--dir", "out", "--size", "200000"});
    }
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(says(run, "fxburn-demo: cannot write into out\n")) << run.output;
    EXPECT_FALSE(says(run, "[demo] running")) << run.output;
    EXPECT_TRUE(fs::is_empty("out"));
}

} // namespace
} // namespace fxburn
