// kelvra-viewer's command line, read before Qt starts and again on what Qt
// leaves, and the environment it checks before Qt starts.

#include "host/app/CommandLine.h"

#include <gtest/gtest.h>

using CommandLine::Parsed;

// The parser takes the arguments that follow the program name. With none it runs with an empty
// recording; with two bare names it refuses.
TEST(CommandLine, TakesOneRecordingOrNone)
{
    // An empty list is a plain run: the viewer starts with no recording to open.
    EXPECT_EQ(CommandLine::parse({}).action, Parsed::Action::Run);
    EXPECT_TRUE(CommandLine::parse({}).recording.isEmpty());
    const Parsed one = CommandLine::parse({"build/share/sample.tvks"});
    EXPECT_EQ(one.action, Parsed::Action::Run);
    EXPECT_EQ(one.recording, "build/share/sample.tvks");
    // A lone "-" is a name; after "--" so is anything.
    EXPECT_EQ(CommandLine::parse({"-"}).recording, "-");
    // The "--" itself is dropped, and the name after it is taken whole as the recording even
    // though it starts with "-".
    const Parsed dashed = CommandLine::parse({"--", "-x.tvks"});
    EXPECT_EQ(dashed.action, Parsed::Action::Run);
    EXPECT_EQ(dashed.recording, "-x.tvks");

    // Only one recording is taken. The second bare name is refused, and the message names that
    // second one, "b.tvks", so a user sees which argument was extra.
    const Parsed two = CommandLine::parse({"a.tvks", "b.tvks"});
    EXPECT_EQ(two.action, Parsed::Action::Error);
    EXPECT_TRUE(two.error.contains("b.tvks"));
}

TEST(CommandLine, HelpAndUnknownOptions)
{
    // Help wins wherever it stands: either spelling turns the action into Help, even after a
    // recording that would otherwise run.
    for (const char* help : {"-h", "--help"}) {
        EXPECT_EQ(CommandLine::parse({help}).action, Parsed::Action::Help) << help;
        EXPECT_EQ(CommandLine::parse({"a.tvks", help}).action, Parsed::Action::Help) << help;
    }
    // Not taken for a recording's path.
    for (const char* unknown : {"-x", "--x", "--helpme", "-platforms", "-style-fusion"}) {
        // Each near miss of a real option ("--helpme", "-platforms", "-style-fusion") is refused
        // whole. The recording after it is dropped rather than run, and the error quotes the
        // option exactly as given.
        const Parsed parsed = CommandLine::parse({unknown, "a.tvks"});
        EXPECT_EQ(parsed.action, Parsed::Action::Error) << unknown;
        EXPECT_TRUE(parsed.recording.isEmpty()) << unknown;
        EXPECT_EQ(parsed.error, QStringLiteral("unknown option %1").arg(unknown));
    }
    // After "--" even the help option is a file name, so the action is not Help.
    EXPECT_EQ(CommandLine::parse({"--", "--help"}).recording, "--help");
}

TEST(CommandLine, QtsOwnOptionsAreLeftToQt)
{
    // Qt's options are skipped along with their values: "offscreen", "fusion", ":1", "1a2b" and
    // "t" are consumed as values. "-reverse" takes none and "-style=fusion" carries its value
    // inline, which leaves "a.tvks" as the only name.
    const Parsed parsed = CommandLine::parse({"-platform", "offscreen", "--style", "fusion", "-reverse", "-display",
                                              ":1", "-session", "1a2b", "-style=fusion", "a.tvks", "-title", "t"});
    EXPECT_EQ(parsed.action, Parsed::Action::Run) << parsed.error.toStdString();
    EXPECT_EQ(parsed.recording, "a.tvks");
    // A skipped Qt option does not hide a help option that follows it.
    EXPECT_EQ(CommandLine::parse({"-reverse", "--help"}).action, Parsed::Action::Help);
    // A Qt option that needs a value but ends the list is an error, not a silent skip.
    const Parsed cut = CommandLine::parse({"a.tvks", "-style"});
    EXPECT_EQ(cut.action, Parsed::Action::Error);
    EXPECT_EQ(cut.error, "option -style needs a value");
    // After "--" a name like Qt's is the recording's.
    EXPECT_EQ(CommandLine::parse({"--", "-reverse"}).recording, "-reverse");
}

TEST(CommandLine, TheUsageNamesTheArgumentAndTheEnvironment)
{
    // The program name is passed in and shown in the first line as given.
    const QString usage = CommandLine::usage("kelvra-viewer");
    EXPECT_TRUE(usage.startsWith("Usage: kelvra-viewer [RECORDING]\n"));
    // The usage text must mention every environment variable the viewer reads, the names file, and
    // the offscreen way of running without a display.
    for (const char* name :
         {"--help", "KELVRA_UNPLUG_AFTER_MS", "KELVRA_NO_STREAM", "KELVRA_DOCK_GEOMETRY", "KELVRA_FRAME_STATS",
          "KELVRA_FRAME_STATS_AFTER", "QT_QPA_PLATFORM", "FunctionName.txt", "-platform offscreen"})
        EXPECT_TRUE(usage.contains(name)) << name;
}

TEST(CommandLine, ADisplayIsNeededUnlessThePlatformTakesNone)
{
    using CommandLine::DisplayEnvironment;
    // Parses the arguments, then asks hasDisplay. The environment's three fields are, as the cases
    // below use them, the platform list, the X display and the Wayland display.
    auto shows = [](const QStringList& arguments, const DisplayEnvironment& environment) {
        return CommandLine::hasDisplay(CommandLine::parse(arguments), environment);
    };
    // Qt's default platform: an X display, or a Wayland one.
    EXPECT_FALSE(shows({}, {}));
    EXPECT_TRUE(shows({}, {"", ":0", ""}));
    EXPECT_TRUE(shows({}, {"", "", "wayland-0"}));
    EXPECT_TRUE(shows({"-display", ":1"}, {}));
    // A platform named needs its own display, or none.
    EXPECT_TRUE(shows({}, {"offscreen", "", ""}));
    // Options after a colon do not change the check: offscreen with a font engine still needs no
    // display.
    EXPECT_TRUE(shows({}, {"offscreen:fontengine=freetype", "", ""}));
    EXPECT_TRUE(shows({}, {"minimal", "", ""}));
    // Naming xcb makes only an X display count, so a Wayland display alone is not enough. The
    // reverse holds for wayland two cases below.
    EXPECT_FALSE(shows({}, {"xcb", "", "wayland-0"}));
    EXPECT_TRUE(shows({"-display", ":1"}, {"xcb", "", ""}));
    EXPECT_FALSE(shows({}, {"wayland", ":0", ""}));
    // A semicolon-separated list is satisfied by any one entry: with "wayland;xcb" an X display
    // suffices, and with neither display the check fails.
    EXPECT_TRUE(shows({}, {"wayland;xcb", ":0", ""}));
    EXPECT_FALSE(shows({}, {"wayland;xcb", "", ""}));
    // -platform before QT_QPA_PLATFORM; after "--" it is the recording's name.
    EXPECT_TRUE(shows({"-platform", "offscreen"}, {"xcb", "", ""}));
    // The double-dash spelling counts as the option too and overrides the environment's offscreen.
    // The xcb it names then needs a display that is missing.
    EXPECT_FALSE(shows({"--platform", "xcb"}, {"offscreen", "", ""}));
    EXPECT_FALSE(shows({"--", "-platform"}, {}));

    const QString line = CommandLine::noDisplay("kelvra-viewer");
    // The message is a single line, so it can be printed as one error line before Qt starts.
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_TRUE(line.startsWith("kelvra-viewer: needs a display"));
    EXPECT_TRUE(line.contains("xvfb-run -a"));
    EXPECT_TRUE(line.contains("-platform offscreen"));

    // A display named but not reached is named in its line: -display before DISPLAY.
    EXPECT_EQ(CommandLine::xDisplay(CommandLine::parse({"-display", ":7"}), {"", ":1", ""}), ":7");
    // xDisplay names the X display Qt will try: the -display value :7 wins over DISPLAY's :1, and
    // with no option DISPLAY's value is returned.
    EXPECT_EQ(CommandLine::xDisplay(CommandLine::parse({}), {"", ":1", ""}), ":1");
    // The display name appears verbatim, "%2" included, so a percent sequence in the name is never
    // filled in as a placeholder.
    EXPECT_EQ(CommandLine::unreachableDisplay("kelvra-viewer", "host:%2"),
              "kelvra-viewer: cannot reach the display host:%2: run it as xvfb-run -a kelvra-viewer, or with -platform "
              "offscreen to run without one");
}

TEST(CommandLine, TheUnplugTimeIsWholeMillisecondsUpToADay)
{
    // Warnings go to this out-string. It is not cleared between the accepted cases, so any warning
    // there would also fail the later checks.
    QString warning;
    // A null text means the variable is unset: no value and no warning.
    EXPECT_EQ(CommandLine::unplugAfterMs(nullptr, &warning), std::nullopt);
    EXPECT_TRUE(warning.isEmpty());
    // Leading zeros are accepted ("0042" gives 42). The upper bound 86400000 is 24 × 60 × 60 ×
    // 1000, one day in milliseconds, and is itself included.
    for (const auto& [text, ms] : {std::pair{"0", 0}, {"3000", 3000}, {"0042", 42}, {"86400000", 86400000}}) {
        EXPECT_EQ(CommandLine::unplugAfterMs(text, &warning), ms) << text;
        EXPECT_TRUE(warning.isEmpty()) << text;
    }
    // Refused, never taken for 0: an unplug at start.
    for (const char* text : {"", "abc", "1.5", "-5", "+5", " 5", "5 ", "86400001", "99999999999999999999"}) {
        // Signs, spaces, fractions, the empty text, one past a day, and a number too large for any
        // integer type are all refused with one warning quoting the text. The warning is cleared
        // first so each round's text is checked alone.
        warning.clear();
        EXPECT_EQ(CommandLine::unplugAfterMs(text, &warning), std::nullopt) << text;
        EXPECT_EQ(warning,
                  QStringLiteral("KELVRA_UNPLUG_AFTER_MS=\"%1\" ignored: not a whole number of milliseconds from 0 to "
                                 "86400000")
                      .arg(text));
    }
}
