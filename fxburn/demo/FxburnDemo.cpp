// fxburn-demo: runs the firmware updater's whole flow against a simulated
// device, so the update can be watched in a terminal. It writes a stand-in
// flash programmer and a firmware image into a work folder unless given, runs
// the same program as fxburn there, and then reports what the device saw. It
// writes only files it makes, and removes a work folder it made however the
// run ends.

#include "fxburn/BootImage.h"
#include "fxburn/Fxburn.h"
#include "fxburn/port/sim/BootImages.h"
#include "fxburn/port/sim/SimWorld.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <random>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace fxburn::port;
using namespace fxburn::port::sim;

namespace {

const char* const USAGE = "usage: fxburn-demo [--start camera|bootloader|programmer|unknown|none]\n"
                          "                   [--firmware FILE] [--programmer FILE] [--size BYTES]\n"
                          "                   [-i NAME | --image NAME] [--dir DIR] [--fault NAME] [--pace FACTOR]\n"
                          "  --start       the identity the simulated device is in at start (camera)\n"
                          "  --firmware    firmware image to write (default: a generated one of --size bytes)\n"
                          "  --programmer  flash-programmer image (default: a generated stand-in)\n"
                          "  -i, --image   the image name handed to the updater, a file name without a folder:\n"
                          "                the firmware's name in the work folder (default: fw.img)\n"
                          "  --dir         work folder, kept (default: a new one in the temporary folder,\n"
                          "                removed at the end, however the run ends); the demo writes only\n"
                          "                files it makes: if CyBootProgrammer.img or the image name is there\n"
                          "                already, it refuses, unless that is the file given with\n"
                          "                --programmer or --firmware, then used as it is\n"
                          "  --fault       erase-data-stall, enter-stall, readback-corrupt, erase-stall,\n"
                          "                erase-never-done, page-write-stall, vanish, no-boot-loader,\n"
                          "                no-programmer, timeout, close-fails\n"
                          "  --pace        real milliseconds per simulated millisecond of waiting, up to 1800 (0)\n";

// Each takes a value.
const std::set<std::string> KNOWN_OPTIONS{"--start", "--firmware", "--programmer", "--size", "-i",
                                          "--image", "--dir",      "--fault",      "--pace"};

// The signal that asked the demo to stop, 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// Thrown at the run's next wait after a stop signal, so that the run ends
// the way any other does: its work folder goes with it.
struct Stopped { };

void throwIfStopped()
{
    if (stopSignal)
        throw Stopped{};
}

// Ctrl-C (and a terminal or a kill that ends the demo) stops the run at its
// next wait, so that its work folder goes before the demo ends by that
// signal. Signals ignored when the demo started stay ignored.
void catchStopSignals()
{
#ifdef _WIN32
    for (int signal : {SIGINT, SIGTERM})
        if (std::signal(signal, onStopSignal) == SIG_IGN)
            std::signal(signal, SIG_IGN);
#else
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART, so that fxburn's closing wait for the enter key ends at
    // once; a second signal ends the demo outright.
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous { };
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    // A reader that went away (fxburn-demo | head) ends the output, not the run.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Ends the demo by `signal` as the signal's default action ends it, so that a
// calling script stops; where that cannot be (Windows), 128 + signal.
int endBySignal(int signal)
{
#ifndef _WIN32
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
#endif
    return 128 + signal;
}

// Whether all of the report reached standard output: not so on a full disk,
// nor when its reader went away.
bool outputWritten()
{
    std::cout.flush();
    return std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
}

// The simulated clock, with its waits also taken in real time at some pace.
class PacedClock : public Clock {
public:
    PacedClock(SimWorld& world, double pace)
        : world_(world)
        , pace_(pace)
    {
    }
    std::uint64_t nowMs() override { return world_.nowMs(); }
    void sleepMs(std::uint32_t ms) override
    {
        throwIfStopped();
        // In short slices, so that a stop is heeded within one.
        for (double left = ms * pace_; left > 0; left -= SLICE_MS) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(left, SLICE_MS)));
            throwIfStopped();
        }
        world_.sleepMs(ms);
    }

private:
    static constexpr double SLICE_MS = 20;
    SimWorld& world_;
    double pace_;
};

// A whole number of bytes, no larger than any image the updater reads.
bool parseSize(const std::string& text, std::size_t& size)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > fxburn::MAX_IMAGE_FILE_SIZE)
        return false;
    size = static_cast<std::size_t>(value);
    return true;
}

// The longest wait of the flow is the one between looks for the flash
// programmer: a pace beyond this makes it last over an hour.
constexpr double MAX_PACE = 3600.0 * 1000 / fxburn::PROGRAMMER_WAIT_MS;
static_assert(MAX_PACE == 1800, "the usage names the bound");

// A finite factor of 0 or more.
bool parsePace(const std::string& text, double& pace)
{
    char* end = nullptr;
    pace = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(pace) && pace >= 0;
}

// The image is in the flash only when this run wrote every page of it.
bool imageWritten(const SimFlash& flash, const Bytes& firmware)
{
    if (firmware.empty() || firmware.size() > flash.size())
        return false;
    const std::size_t pages = (firmware.size() + SimFlash::PAGE - 1) / SimFlash::PAGE;
    return std::all_of(flash.pageWrites.begin(), flash.pageWrites.begin() + static_cast<std::ptrdiff_t>(pages),
                       [](std::uint32_t writes) { return writes > 0; })
        && std::equal(firmware.begin(), firmware.end(), flash.bytes.begin());
}

// The name fxburn is handed is where the demo writes the firmware: a file
// name alone, so that nothing is written outside the work folder.
bool plainFileName(const std::string& name)
{
#ifdef _WIN32
    const char* const folderMarks = "/\\:";
#else
    const char* const folderMarks = "/";
#endif
    return !name.empty() && name != "." && name != ".." && name.find_first_of(folderMarks) == std::string::npos;
}

// Case-blind, as the file systems of Windows and macOS compare names.
bool sameNameAnyCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

enum class Made { Made, Taken, Failed };

// Creates the file and writes it whole. The create is also the check: it
// never opens what is there (a file, a link, a folder, one that came after
// the demo looked), so nothing but a file of its own is written.
Made makeFile(const fs::path& path, const Bytes& bytes)
{
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
#endif
    if (fd < 0)
        return errno == EEXIST ? Made::Taken : Made::Failed;
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
#ifdef _WIN32
        const long n = ::_write(fd, bytes.data() + done, chunk);
#else
        const long n = static_cast<long>(::write(fd, bytes.data() + done, chunk));
#endif
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            written = n < 0 && errno == EINTR;
    }
#ifdef _WIN32
    written = ::_close(fd) == 0 && written;
#else
    written = ::close(fd) == 0 && written;
#endif
    if (!written) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    return written ? Made::Made : Made::Failed;
}

// The folder the run works in, the current folder once entered. One it made
// in the temporary folder is removed with all in it when the object goes,
// whichever way the run ends; a folder given is kept.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder()
    {
        std::error_code ec;
        if (entered_)
            fs::current_path(previous_, ec);
        if (!made_)
            return;
        if (entered_ && ec)
            fs::current_path(path_.parent_path(), ec);
        fs::remove_all(path_, ec);
    }

    // A new folder of a name no other run is given, made for this user alone.
    bool makeTemporary()
    {
        std::error_code ec;
        const fs::path base = fs::absolute(fs::temp_directory_path(ec), ec);
        if (ec)
            return false;
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; attempt < 100 && !made_; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "fxburn-demo-%08x", static_cast<unsigned>(random()));
            path_ = base / name;
            made_ = fs::create_directory(path_, ec);
        }
#else
        std::string name = (base / "fxburn-demo-XXXXXX").string();
        made_ = ::mkdtemp(name.data()) != nullptr;
        path_ = name;
#endif
        return made_;
    }

    // The folder given, made when it is missing.
    bool useGiven(const fs::path& dir)
    {
        path_ = dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        return fs::is_directory(dir, ec);
    }

    bool enter()
    {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        if (!ec)
            fs::current_path(path_, ec);
        entered_ = !ec;
        return entered_;
    }

    const fs::path& path() const
    {
        return path_;
    }

private:
    fs::path path_;
    fs::path previous_;
    bool made_ = false;
    bool entered_ = false;
};

// An image the run places in the work folder, under the name fxburn opens.
struct Placed {
    std::string name;
    const Bytes& bytes;
    std::string option; // that gives a file of one's own instead
};

// Writes the images into the folder, each unless it is the very file given
// with its option. Refuses, having written nothing, when a name is taken by
// anything else.
bool placeImages(const fs::path& dir, const std::vector<Placed>& images,
                 const std::map<std::string, std::string>& options)
{
    const auto taken = [](const fs::path& path, const std::string& option) {
        std::cerr << "fxburn-demo: " << path.string()
                  << " is there already: the demo writes only files it makes; to rehearse with it, give " << option
                  << " " << path.string() << "\n";
        return false;
    };
    std::vector<const Placed*> toWrite;
    for (const Placed& image : images) {
        const fs::path path = dir / image.name;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec)))
            toWrite.push_back(&image);
        else if (const auto given = options.find(image.option);
                 given == options.end() || !fs::equivalent(path, given->second, ec))
            return taken(path, image.option);
    }
    std::vector<fs::path> made;
    const auto undo = [&made] {
        std::error_code ec;
        for (const fs::path& path : made)
            fs::remove(path, ec);
        return false;
    };
    for (const Placed* image : toWrite) {
        const fs::path path = dir / image->name;
        switch (makeFile(path, image->bytes)) {
        case Made::Made: made.push_back(path); break;
        case Made::Taken: undo(); return taken(path, image->option);
        case Made::Failed: std::cerr << "fxburn-demo: cannot write into " << dir.string() << "\n"; return undo();
        }
    }
    return true;
}

enum class FileRead { Read, Unreadable, NotRegular, TooLarge };

// Opens as fxburn opens (nothing but a regular file, no open that waits) and
// reads no further than the largest image fxburn reads, so that a larger file
// is refused as fxburn refuses it.
FileRead readFile(const fs::path& path, Bytes& bytes)
{
    std::string why;
    std::FILE* file = fxburn::openImageFile(path.string(), &why);
    if (!file)
        return why.empty() ? FileRead::Unreadable : FileRead::NotRegular;
    bytes.clear();
    char buffer[64 * 1024];
    std::size_t n = 0;
    while (bytes.size() <= fxburn::MAX_IMAGE_FILE_SIZE && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return FileRead::Unreadable;
    return bytes.size() > fxburn::MAX_IMAGE_FILE_SIZE ? FileRead::TooLarge : FileRead::Read;
}

// Reads the image given with `option` into `bytes`; false, said why, when it
// cannot.
bool readImageOption(const std::string& option, const std::string& file, Bytes& bytes)
{
    switch (readFile(file, bytes)) {
    case FileRead::Read: return true;
    case FileRead::Unreadable: std::cerr << "fxburn-demo: cannot read " << file << "\n"; return false;
    case FileRead::NotRegular:
        std::cerr << "fxburn-demo: " << file << " (" << option << ") is not a regular file\n";
        return false;
    case FileRead::TooLarge:
        std::cerr << "fxburn-demo: " << file << " (" << option << ") holds more than " << fxburn::MAX_IMAGE_FILE_SIZE
                  << " bytes, the most fxburn reads\n";
        return false;
    }
    return false;
}

bool addFault(SimWorld& world, const std::string& name)
{
    SimBoard& board = world.board();
    if (name == "erase-data-stall")
        world.addFault(FaultRule::on(Identity::Camera, 0x42, FaultAction::Stall)).index = 3;
    else if (name == "enter-stall")
        world.addFault(FaultRule::on(Identity::Camera, 0x42, FaultAction::Stall)).index = 5;
    else if (name == "readback-corrupt") {
        FaultRule& rule = world.addFault(FaultRule::on(Identity::BootLoader, 0xA0, FaultAction::CorruptXor, 0x55));
        rule.deviceToHost = 1;
        rule.skip = 2; // the probe and the first read-back pass
        rule.times = 3;
    } else if (name == "erase-stall")
        world.addFault(FaultRule::on(Identity::Programmer, 0xC4, FaultAction::Stall));
    else if (name == "erase-never-done")
        board.erasePolls = -1;
    else if (name == "page-write-stall")
        world.addFault(FaultRule::on(Identity::Programmer, 0xC2, FaultAction::Stall)).skip = 10;
    else if (name == "vanish")
        world.addFault(FaultRule::on(Identity::Programmer, 0xC2, FaultAction::Vanish)).skip = 20;
    else if (name == "no-boot-loader")
        board.bootLoaderReturns = false;
    else if (name == "no-programmer")
        board.programmerReturns = false;
    else if (name == "timeout")
        world.addFault(FaultRule::on(Identity::Camera, 0x42, FaultAction::HangUntilAbort)).index = 3;
    else if (name == "close-fails") {
        world.driverFaults.closeFailures = 1;
        world.driverFaults.closeFailsFor = Identity::Programmer;
    } else
        return false;
    return true;
}

std::string hex(unsigned value, int width = 4)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

void report(SimWorld& world, const Bytes& firmware)
{
    SimBoard& board = world.board();
    std::cout << "[demo] camera commands: erase data " << board.eraseDataCommands << ", enter boot loader "
              << board.enterBootLoaderCommands << "\n";
    int ramWrites = 0;
    for (const auto& r : world.requestsTo(Identity::BootLoader))
        if (r.setup.bRequest == 0xA0 && !r.setup.isIn() && r.setup.wLength > 0)
            ++ramWrites;
    std::cout << "[demo] RAM writes: " << ramWrites;
    if (board.lastJump)
        std::cout << ", started at " << hex(*board.lastJump, 8);
    std::cout << "\n";
    int erases = 0, pages = 0;
    for (const auto& r : world.requestsTo(Identity::Programmer)) {
        erases += r.setup.bRequest == 0xC4 && !r.setup.isIn();
        pages += r.setup.bRequest == 0xC2;
    }
    std::cout << "[demo] flash: " << erases << " sector erases, " << pages
              << " page writes; image in flash: " << (imageWritten(board.flash, firmware) ? "yes" : "no") << "\n";
    world.replug();
    SimDevice* device = world.device();
    std::cout << "[demo] after unplugging and plugging in again: " << identityName(device->identity) << " (PID "
              << hex(device->productId);
    if (device->identity == Identity::Camera)
        std::cout << ", bcdDevice " << hex(board.bcdDevice);
    std::cout << ")\n";
    std::cout << "[demo] simulated time " << world.nowMs() / 1000.0 << " s, " << world.driverCalls()
              << " driver calls, " << world.violations().size() << " driver misuses\n";
    for (const auto& v : world.violations())
        std::cout << "[demo]   " << v << "\n";
}

// The demo, with every exit a return, so that the work folder goes at each.
int runDemo(int argc, char** argv)
{
    std::map<std::string, std::string> options{{"--start", "camera"}, {"--size", "200000"}, {"--pace", "0"}};
    std::string imageName = "fw.img";
    std::vector<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (!KNOWN_OPTIONS.count(a)) {
            std::cerr << "fxburn-demo: unknown option " << a << "\n" << USAGE;
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "fxburn-demo: " << a << " needs a value\n" << USAGE;
            return 2;
        }
        const std::string value = argv[++i];
        if (a == "-i" || a == "--image")
            imageName = value;
        else if (a == "--fault")
            faults.push_back(value);
        else
            options[a] = value;
    }

    const std::map<std::string, Identity> starts{{"camera", Identity::Camera},
                                                 {"bootloader", Identity::BootLoader},
                                                 {"programmer", Identity::Programmer},
                                                 {"unknown", Identity::Other}};
    const std::string& start = options["--start"];
    if (start != "none" && !starts.count(start)) {
        std::cerr << "fxburn-demo: unknown --start " << start << "\n" << USAGE;
        return 2;
    }
    std::size_t size = 0;
    if (!parseSize(options["--size"], size)) {
        std::cerr << "fxburn-demo: --size takes a whole number of bytes up to " << fxburn::MAX_IMAGE_FILE_SIZE
                  << ", not " << options["--size"] << "\n"
                  << USAGE;
        return 2;
    }
    double pace = 0;
    if (!parsePace(options["--pace"], pace)) {
        std::cerr << "fxburn-demo: --pace takes a number of 0 or more, not " << options["--pace"] << "\n" << USAGE;
        return 2;
    }
    if (pace > MAX_PACE) {
        std::cerr << "fxburn-demo: --pace " << options["--pace"] << " makes the flow's longest wait ("
                  << fxburn::PROGRAMMER_WAIT_MS << " ms) last over an hour: at most " << MAX_PACE << "\n"
                  << USAGE;
        return 2;
    }
    if (!plainFileName(imageName)) {
        std::cerr << "fxburn-demo: -i takes a file name without a folder, the firmware's name in the work folder, not '"
                  << imageName << "'\n"
                  << USAGE;
        return 2;
    }
    if (sameNameAnyCase(imageName, fxburn::PROGRAMMER_IMAGE_NAME)) {
        std::cerr << "fxburn-demo: -i " << imageName << " is the flash programmer's name; the firmware needs another\n"
                  << USAGE;
        return 2;
    }

    SimWorld world;
    if (start != "none")
        world.addDevice(starts.at(start));
    else
        world.addDevice(Identity::Other), world.detach(0);
    for (const auto& fault : faults)
        if (!addFault(world, fault)) {
            std::cerr << "fxburn-demo: unknown --fault " << fault << "\n" << USAGE;
            return 2;
        }
    PacedClock clock(world, pace);

    Bytes programmer = makeProgrammerImage();
    if (options.count("--programmer") && !readImageOption("--programmer", options["--programmer"], programmer))
        return 2;
    Bytes firmware = makeCameraFirmware(size, SIM_PID_CAMERA, 0x0201);
    if (options.count("--firmware") && !readImageOption("--firmware", options["--firmware"], firmware))
        return 2;

    // Made only now that nothing is left to refuse but the files' names.
    WorkFolder folder;
    if (!options.count("--dir") && !folder.makeTemporary()) {
        std::cerr << "fxburn-demo: cannot make a work folder in the temporary folder\n";
        return 2;
    }
    if (options.count("--dir") && !folder.useGiven(options["--dir"])) {
        std::cerr << "fxburn-demo: cannot write into " << options["--dir"] << "\n";
        return 2;
    }
    const fs::path& dir = folder.path();
    if (!placeImages(dir,
                     {{fxburn::PROGRAMMER_IMAGE_NAME, programmer, "--programmer"}, {imageName, firmware, "--firmware"}},
                     options))
        return 2;
    if (!folder.enter()) {
        std::cerr << "fxburn-demo: cannot enter " << dir.string() << "\n";
        return 2;
    }

    std::cout << "[demo] work folder " << dir.string() << ": CyBootProgrammer.img (" << programmer.size() << " bytes), "
              << imageName << " (" << firmware.size() << " bytes)\n";
    if (SimDevice* device = world.device())
        std::cout << "[demo] simulated device attached: " << identityName(device->identity) << " (VID "
                  << hex(world.board().vendorId) << ", PID " << hex(device->productId) << ")\n";
    else
        std::cout << "[demo] no simulated device attached\n";
    std::cout << "[demo] running: fxburn -i " << imageName << "\n" << std::flush;

    const std::string programName = "fxburn";
    const char* args[] = {programName.c_str(), "-i", imageName.c_str()};
    int result = 1;
    try {
        result = fxburn::runFxburn(3, args, Platform{&world.driver(), &clock}, std::cout, std::cerr, std::cin);
    } catch (const SimHang& hang) {
        std::cout << "[demo] the simulation stopped a hang: " << hang.what() << "\n";
    }
    throwIfStopped();
    std::cout << "[demo] fxburn exit code " << result << "\n";
    // The bytes of the file fxburn was handed, whether written here or given.
    if (start != "none")
        report(world, firmware);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    catchStopSignals();
    int result = 2;
    // Caught here so that the stack unwinds and the work folder goes with it.
    try {
        result = runDemo(argc, argv);
    } catch (const Stopped&) {
    } catch (const std::exception& error) {
        std::cerr << "fxburn-demo: " << error.what() << "\n";
    }
    const bool written = outputWritten();
    if (stopSignal) {
        std::cerr << "\n[demo] stopped by signal " << stopSignal << "\n";
        return endBySignal(stopSignal);
    }
    if (!written) {
        std::cerr << "fxburn-demo: cannot write to standard output\n";
        return 1;
    }
    return result;
}
