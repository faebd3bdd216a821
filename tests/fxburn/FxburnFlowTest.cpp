// The whole program against simulated devices: the end-to-end update from a
// camera in normal operation, the other starting identities, missing and bad
// files, faulty transfers, vanishing devices, bounded waits and close errors.

#include "FxburnTestSupport.h"
#include "fxburn/Fxburn.h"
#include "fxburn/UsbDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fxburn {
namespace {

using port::sim::Bytes;
using port::sim::ControlRecord;
using port::sim::FaultAction;
using port::sim::FaultRule;
using port::sim::Identity;
using port::sim::SimFlash;
using port::sim::SimWorld;

// 200000 bytes is 781.25 pages of 256, so the last page is partial: the writes cover 782 pages,
// which end at 200192. The erase covers 4 sectors of 65536, which end at 262144.
constexpr std::size_t IMAGE_SIZE = 200000; // not a whole number of pages
// The device version the generated firmware carries. After the replug, the returning camera must
// report it, which shows that the new image is the one that boots.
constexpr std::uint16_t NEW_BCD_DEVICE = 0x0201;

// The first line of every run that names fw.img. PROMPT is the last line of every run that reaches
// the Enter-key wait.
const std::string HEAD = "FxDevDeviceSelected! input firmware image name :  fw.img\n";
const std::string PROMPT = "Press enter key to quit!\n";
// From the boot loader found to the flash written.
const std::string FROM_THE_LOADER = "Info : Found FX3 loader \n"
                                    "Info : DownloadFw to FAM result : SUCCESS !\n"
                                    "Info : Open fw.img\n"
                                    "Info : Wait device to load as Flash Programmer !\n"
                                    "Info : Found FX3 Flash Programmer\n"
                                    "Info : Begin to download firmware to SPI FLASH!\n"
                                    "Info : DownloadFw to SPI FLASH result : SUCCESS !\n"
                                    "Info : Firmware had been updated. Please unplug the devcie and re-plug it !\n";
// The console output of a clean update that starts from the camera, passes through the boot loader
// and the programmer, and ends at the prompt.
const std::string CAMERA_TRANSCRIPT = HEAD
    + "Info : Found TOF Camera \n"
      "Info : Erase data command is transfer ok \n"
      "Info : Request of enter bootloader mode had been transferred.\n"
    + FROM_THE_LOADER + PROMPT;

// While a device is slow to leave, each wait also finds the identity it is
// leaving: drop those lines (the camera after the boot-loader request, the
// boot loader after the jump).
std::string dropStaleFoundLines(const std::string& text)
{
    // Lines are cut with their newline kept. `stale` holds the one Found line that is being
    // dropped at the moment.
    std::string out;
    std::string stale;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start + 1);
        start = end + 1;
        // After the boot-loader request, repeats of the camera's Found line are stale. After
        // "Open", repeats of the loader's Found line are stale. Any other Found line means the
        // next identity has arrived, so dropping stops.
        if (line == "Info : Request of enter bootloader mode had been transferred.\n")
            stale = "Info : Found TOF Camera \n";
        else if (line.rfind("Info : Open ", 0) == 0)
            stale = "Info : Found FX3 loader \n";
        else if (line != stale && line.rfind("Info : Found", 0) == 0)
            stale.clear();
        // For example, "Found TOF Camera" twice after the request keeps neither repeat, and the
        // following "Found FX3 loader" clears `stale` and is kept.
        if (line != stale)
            out += line;
    }
    return out;
}

// Each test gets its own work folder, a fresh simulated world with no devices, and on disk both
// fw.img (the test firmware) and CyBootProgrammer.img. Files are written by relative name.
class FlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0x9108 is the product id that the camera must report after the replug.
        firmware = port::sim::makeCameraFirmware(IMAGE_SIZE, 0x9108, NEW_BCD_DEVICE);
        test::writeFile("fw.img", firmware);
        test::writeFile("CyBootProgrammer.img", port::sim::makeProgrammerImage());
    }
    // Every call runs the whole program against the same `world`. Device state, logs and fault
    // rules carry over between calls within one test.
    test::FlowRun run(const std::vector<std::string>& args = {"-i", "fw.img"}) { return test::runFlow(world, args); }
    // Keeps only the vendor-type requests. Bits 5–6 of bmRequestType (mask 0x60) equal 0x40 for
    // vendor requests, so 0x40 (out) and 0xC0 (in) pass, while standard ones such as 0x80 do not.
    std::vector<ControlRecord> vendor(Identity identity) const
    {
        std::vector<ControlRecord> result;
        for (const auto& r : world.requestsTo(identity))
            if ((r.setup.bmRequestType & 0x60) == 0x40)
                result.push_back(r);
        return result;
    }
    // Only the first firmware.size() bytes of the flash are compared. The tail past the image is
    // checked separately where it matters.
    bool flashHoldsTheImage()
    {
        const Bytes& flash = world.board().flash.bytes;
        return std::equal(firmware.begin(), firmware.end(), flash.begin());
    }
    // Counts the page-write requests sent to the programmer identity over every run in this world,
    // not only the last one.
    std::size_t pageWrites() const
    {
        const auto requests = vendor(Identity::Programmer);
        return static_cast<std::size_t>(std::count_if(
            requests.begin(), requests.end(), [](const auto& r) { return r.setup.bRequest == VR_SPI_PAGE_WRITE; }));
    }

    // Declared first, so the folder exists before SetUp writes into it and is destroyed only after
    // the world.
    test::ScopedWorkDir dir;
    SimWorld world;
    Bytes firmware;
};

TEST_F(FlowTest, UpdateFromTheCameraGoesThroughAllThreeIdentities)
{
    world.addDevice(Identity::Camera);
    // A snapshot of the whole flash, used to show that nothing past the erased sectors changes.
    const Bytes previousFlash = world.board().flash.bytes;
    const auto result = run();

    // Console.
    EXPECT_EQ(result.out, CAMERA_TRANSCRIPT);
    // The default input is "xy". A single "y" left means the prompt read exactly one character.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.inputLeft, "y");

    // Camera commands.
    const auto camera = vendor(Identity::Camera);
    // Exactly two camera commands go out: erase data (wIndex 3), then the boot-loader request
    // (wIndex 5), each with a one-second timeout.
    ASSERT_EQ(camera.size(), 2u);
    EXPECT_EQ(camera[0].setup.bmRequestType, 0x40);
    EXPECT_EQ(camera[0].setup.bRequest, 0x42);
    EXPECT_EQ(camera[0].setup.wValue, 0x0057);
    EXPECT_EQ(camera[0].setup.wIndex, 3);
    EXPECT_EQ(camera[0].data, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(camera[0].headerTimeoutSeconds, 1u);
    EXPECT_EQ(camera[1].setup.bmRequestType, 0x40);
    EXPECT_EQ(camera[1].setup.wIndex, 5);
    EXPECT_EQ(camera[1].data, (Bytes{0x6B, 0xD2}));
    EXPECT_EQ(camera[1].headerTimeoutSeconds, 1u);

    // RAM: every record in place, each chunk read back, then the jump.
    for (const auto& record : port::sim::programmerRecords()) {
        Bytes ram(record.data.size());
        world.board().ram.read(record.address, ram.data(), static_cast<std::uint32_t>(ram.size()));
        EXPECT_EQ(ram, record.data);
    }
    const auto loader = vendor(Identity::BootLoader);
    // The first 2048-byte write to the boot loader starts the chunk pattern. wIndex and wValue
    // carry the high and low halves of the address, so 0x4000/0x3000 is 0x40003000.
    const auto big = std::find_if(loader.begin(), loader.end(),
                                  [](const auto& r) { return !r.setup.isIn() && r.setup.wLength == 2048; });
    // This also fails when no such write exists, since end minus end is 0. A 2400-byte record is
    // sent as 2048 + 352 bytes, and each chunk is read back at the same address before the next
    // one.
    ASSERT_GE(loader.end() - big, 4);
    EXPECT_EQ(big->setup.wIndex, 0x4000);
    EXPECT_EQ(big->setup.wValue, 0x3000);
    EXPECT_TRUE((big + 1)->setup.isIn());
    EXPECT_EQ((big + 1)->setup.wLength, 2048);
    EXPECT_EQ((big + 2)->setup.wLength, 352);
    EXPECT_EQ((big + 2)->setup.wValue, 0x3000 + 2048);
    EXPECT_TRUE((big + 3)->setup.isIn());
    EXPECT_EQ((big + 3)->setup.wValue, 0x3000 + 2048);
    // The jump is the last vendor request: a zero-length out request to the entry address
    // 0x40000000.
    const ControlRecord& jump = loader.back();
    EXPECT_FALSE(jump.setup.isIn());
    EXPECT_EQ(jump.setup.wLength, 0);
    EXPECT_EQ(jump.setup.wIndex, 0x4000);
    EXPECT_EQ(jump.setup.wValue, 0x0000);
    // No request of any type follows the jump to this identity.
    EXPECT_EQ(world.requestsTo(Identity::BootLoader).back().timeMs, jump.timeMs);

    // Flash.
    const Bytes& flash = world.board().flash.bytes;
    EXPECT_TRUE(flashHoldsTheImage());
    // For IMAGE_SIZE 200000, pagesEnd is 200192 and sectors is 4.
    const std::size_t pagesEnd = (IMAGE_SIZE + 255) / 256 * 256;
    const std::size_t sectors = (IMAGE_SIZE + 65535) / 65536;
    ASSERT_EQ(sectors, 4u);
    // Between the image end and the fourth sector's end, the flash holds only the erased value
    // 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin() + IMAGE_SIZE, flash.begin() + sectors * 65536,
                            [](std::uint8_t b) { return b == 0xFF; }));
    // Everything past the erased sectors keeps its earlier bytes.
    EXPECT_TRUE(std::equal(flash.begin() + sectors * 65536, flash.end(), previousFlash.begin() + sectors * 65536));
    const auto programmer = vendor(Identity::Programmer);
    std::vector<int> erased;
    std::size_t firstWrite = programmer.size();
    std::size_t lastErase = 0;
    // Only erase requests sent out carry a sector number; the erase requests read back are status
    // polls. The scan records the last erase of either kind and the first page write.
    for (std::size_t i = 0; i < programmer.size(); ++i) {
        const auto& r = programmer[i];
        EXPECT_LE(r.setup.wLength, 2048);
        if (r.setup.bRequest == VR_SPI_SECTOR_ERASE) {
            lastErase = i;
            if (!r.setup.isIn())
                erased.push_back(r.setup.wIndex);
        } else if (r.setup.bRequest == VR_SPI_PAGE_WRITE && firstWrite == programmer.size()) {
            firstWrite = i;
        }
    }
    // Sectors 0 to 3 are erased, in order, once each.
    EXPECT_EQ(erased, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_LT(lastErase, firstWrite); // an erase request, which the next line reads
    EXPECT_EQ(programmer[lastErase].data, Bytes{0}); // polled until done
    // Each write carries up to 2048 bytes (8 pages). 98 requests go out, and the last one holds
    // the 6 remaining pages. The counter still steps 8 after it, reaching 784, and 784 × 256 =
    // 200704, which is 200192 rounded up to 2048.
    int expectedPage = 0;
    for (std::size_t i = firstWrite; i < programmer.size(); ++i) {
        EXPECT_EQ(programmer[i].setup.wIndex, expectedPage);
        expectedPage += 8;
    }
    EXPECT_EQ(static_cast<std::size_t>(expectedPage) * 256, (pagesEnd + 2047) / 2048 * 2048);
    const auto& pageWrites = world.board().flash.pageWrites;
    // No page is programmed twice, and exactly 782 pages, pagesEnd/256, are programmed once.
    EXPECT_TRUE(std::all_of(pageWrites.begin(), pageWrites.end(), [](std::uint32_t n) { return n <= 1; }));
    EXPECT_EQ(std::count(pageWrites.begin(), pageWrites.end(), 1u), static_cast<long>(pagesEnd / 256));
    EXPECT_TRUE(world.violations().empty());

    // Replug: the camera comes back with the new firmware.
    world.replug();
    ASSERT_TRUE(world.device());
    EXPECT_EQ(world.device()->identity, Identity::Camera);
    Fx3Device camera2(world.platform());
    EXPECT_EQ(camera2.ProductId, 0x9108);
    EXPECT_EQ(camera2.bcdDevice, NEW_BCD_DEVICE);

    // The whole update stays under ten simulated seconds without tripping the hang guard.
    EXPECT_LT(world.nowMs(), 10000u);
    EXPECT_FALSE(world.hangGuardTripped());
}

// With a 350 ms detach lag, each old identity is still seen for a while. The output differs from
// the clean transcript only in repeated Found lines.
TEST_F(FlowTest, SlowDetachRepeatsOnlyTheFoundLines)
{
    world.addDevice(Identity::Camera);
    world.board().detachLagMs = 350;
    const auto result = run();
    EXPECT_EQ(dropStaleFoundLines(result.out), CAMERA_TRANSCRIPT);
    EXPECT_NE(result.out, CAMERA_TRANSCRIPT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(flashHoldsTheImage());
}

// Starting in the boot loader, nothing is said to or asked of the camera, and no erase-data
// command reaches the board.
TEST_F(FlowTest, StartAsTheBootLoaderSkipsTheCameraCommands)
{
    world.addDevice(Identity::BootLoader);
    const auto result = run();
    EXPECT_EQ(result.out, HEAD + FROM_THE_LOADER + PROMPT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(flashHoldsTheImage());
    EXPECT_EQ(world.board().eraseDataCommands, 0);
}

// The programmer image is removed to show that it is never opened from this start. The programmer
// is reported as found twice, before and after the firmware file is opened.
TEST_F(FlowTest, StartAsTheProgrammerWritesTheFlashAtOnceWithoutTheProgrammerImage)
{
    std::filesystem::remove("CyBootProgrammer.img");
    world.addDevice(Identity::Programmer);
    const auto result = run();
    EXPECT_EQ(result.out,
              HEAD
                  + "Info : Found FX3 Flash Programmer\n"
                    "Info : Open fw.img\n"
                    "Info : Found FX3 Flash Programmer\n"
                    "Info : Begin to download firmware to SPI FLASH!\n"
                    "Info : DownloadFw to SPI FLASH result : SUCCESS !\n"
                    "Info : Firmware had been updated. Please unplug the devcie and re-plug it !\n"
                  + PROMPT);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(vendor(Identity::BootLoader).empty());
    EXPECT_TRUE(vendor(Identity::Camera).empty());
    EXPECT_TRUE(flashHoldsTheImage());
}

// The flow gives the same answer with no device at all and with only an unknown product. The
// unknown device gets no vendor request.
TEST_F(FlowTest, NoDeviceOrOnlyAnUnknownProductIsNoValidDevice)
{
    const auto none = run();
    EXPECT_EQ(none.out, HEAD + "No valid device   !\n" + PROMPT);
    EXPECT_EQ(none.exitCode, 1);

    world.addDevice(Identity::Other, 0x00F4);
    const auto unknown = run();
    EXPECT_EQ(unknown.out, HEAD + "No valid device   !\n" + PROMPT);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(vendor(Identity::Other).empty());
}

// Device 0 is unknown, device 1 is a camera attached again under vendor id 0x14B4, and device 2 is
// a programmer under a foreign vendor. The camera is found, and the foreign programmer's flash is
// never erased.
TEST_F(FlowTest, FirstDeviceOfAKnownIdentityWinsAndEitherVendorIdCounts)
{
    world.addDevice(Identity::Other, 0x1234);
    world.addDevice(Identity::Camera);
    world.board(1).vendorId = 0x14B4;
    world.attach(1, Identity::Camera);
    const std::size_t foreign = world.addDevice(Identity::Programmer);
    world.board(foreign).vendorId = 0x1111; // a programmer id under a vendor we do not accept
    world.attach(foreign, Identity::Programmer);
    const auto result = run();
    EXPECT_EQ(result.out.substr(HEAD.size(), 25), "Info : Found TOF Camera \n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(world.board(foreign).flash.sectorErases[0], 0u);
}

// A default Platform has no way to create the device object, so the error goes to standard error.
// The stdout line is spelled without the spaces of the other "No valid device" line.
TEST_F(FlowTest, NoDeviceObjectReportsOnStandardError)
{
    const auto result = test::runFlow(port::Platform{}, {"-i", "fw.img"});
    EXPECT_EQ(result.out, HEAD + "No valid device!\n" + PROMPT);
    EXPECT_EQ(result.err, "Error :  Failed to create USB Device\n\n");
    EXPECT_EQ(result.exitCode, 1);
}

// Every bad programmer image is found before any vendor request reaches the camera, so the camera
// keeps its identity throughout.
TEST_F(FlowTest, MissingOrBadProgrammerImageStopsBeforeTheCameraIsTouched)
{
    world.addDevice(Identity::Camera);
    std::filesystem::remove("CyBootProgrammer.img");
    EXPECT_EQ(run().out, HEAD + "Info : Found TOF Camera \n" + "Info : Fail to open CyBootProgrammer.img !\n" + PROMPT);

    test::writeFile("CyBootProgrammer.img", {});
    const auto empty = run();
    EXPECT_EQ(empty.out,
              HEAD + "Info : Found TOF Camera \n"
                  + "Info : DownloadFw to FAM result : INVALID_FILE !\n"
                    "Info : Fail to download firmware to RAM !\n"
                  + PROMPT);
    EXPECT_EQ(empty.exitCode, 1);

    // The extra argument gives an image that the flow reports as CORRUPT_FIRMWARE_IMAGE_FILE.
    test::writeFile("CyBootProgrammer.img", port::sim::buildBootImage(port::sim::programmerRecords(), 0x40000000, 1));
    const std::string corrupt = "Info : DownloadFw to FAM result : CORRUPT_FIRMWARE_IMAGE_FILE !\n"
                                "Info : Fail to download firmware to RAM !\n";
    EXPECT_EQ(run().out, HEAD + "Info : Found TOF Camera \n" + corrupt + PROMPT);

    // A record outside the FX3's memory, checksum and all in order.
    auto records = port::sim::programmerRecords();
    records.push_back({0x20000000, Bytes(64, 0x11)});
    test::writeFile("CyBootProgrammer.img", port::sim::buildBootImage(records, 0x40000000));
    const auto outside = run();
    EXPECT_EQ(outside.out, HEAD + "Info : Found TOF Camera \n" + corrupt + PROMPT);
    EXPECT_EQ(outside.exitCode, 1);

    // Checksums in order, yet no programmer would ever start: no record, an
    // entry outside the FX3's memory, a record off word alignment.
    auto unaligned = port::sim::programmerRecords();
    // Moving record 1 by 2 bytes puts it off 4-byte alignment while its checksum stays valid.
    unaligned[1].address += 2;
    for (const Bytes& image : {port::sim::buildBootImage({}, 0x40000000),
                               port::sim::buildBootImage(port::sim::programmerRecords(), 0x20000000),
                               port::sim::buildBootImage(unaligned, 0x40000000)}) {
        test::writeFile("CyBootProgrammer.img", image);
        const auto neverStarts = run();
        EXPECT_EQ(neverStarts.out, HEAD + "Info : Found TOF Camera \n" + corrupt + PROMPT);
        EXPECT_EQ(neverStarts.exitCode, 1);
    }

    // Across all the runs above, the camera saw no vendor request and is still a camera.
    EXPECT_TRUE(vendor(Identity::Camera).empty());
    ASSERT_TRUE(world.device());
    EXPECT_EQ(world.device()->identity, Identity::Camera);

    // From a boot-loader start, the last image written above is refused after the probe. The probe
    // is an in request, so no out-type vendor request (0x40) is logged.
    SimWorld loaderWorld;
    loaderWorld.addDevice(Identity::BootLoader);
    EXPECT_EQ(test::runFlow(loaderWorld, {"-i", "fw.img"}).out, HEAD + "Info : Found FX3 loader \n" + corrupt + PROMPT);
    for (const auto& r : loaderWorld.controlLog())
        EXPECT_NE(r.setup.bmRequestType, 0x40); // only the probe went out
}

TEST_F(FlowTest, BadFirmwareImageIsRefusedBeforeAnythingChangesFromEveryIdentity)
{
    // A fixed arithmetic pattern keeps the noise the same on every run. Its first byte is set by
    // hand.
    Bytes noise(300000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    noise[0] = 0x8F;
    // `cut` keeps half the image, and `badSum` flips one bit in its middle. `huge` is 17 << 20 =
    // 17825792 bytes.
    Bytes cut = firmware;
    cut.resize(firmware.size() / 2);
    Bytes badSum = firmware;
    badSum[IMAGE_SIZE / 2] ^= 0x01;
    const struct {
        std::string name;
        Bytes bytes;
        std::string result;
    } images[] = {
        {"empty.img", {}, "INVALID_FILE"},
        {"huge.img", port::sim::makeCameraFirmware(17u << 20, 0x9108, NEW_BCD_DEVICE), "INCORRECT_IMAGE_LENGTH"},
        {"noise.img", noise, "INVALID_FWSIGNATURE"},
        {"cut.img", cut, "INCORRECT_IMAGE_LENGTH"},
        {"sum.img", badSum, "CORRUPT_FIRMWARE_IMAGE_FILE"},
    };
    for (const auto& image : images)
        test::writeFile(image.name, image.bytes);

    const std::pair<Identity, std::string> starts[] = {
        {Identity::Camera, "Info : Found TOF Camera \n"},
        {Identity::BootLoader, "Info : Found FX3 loader \n"},
        {Identity::Programmer, "Info : Found FX3 Flash Programmer\n"},
    };
    // Each start identity is paired with each bad image in a world of its own, so no run sees
    // another run's state.
    for (const auto& [identity, found] : starts) {
        for (const auto& image : images) {
            SCOPED_TRACE(std::string(port::sim::identityName(identity)) + ", " + image.name);
            SimWorld fresh;
            fresh.addDevice(identity);
            const Bytes flashBefore = fresh.board().flash.bytes;
            const auto result = test::runFlow(fresh, {"-i", image.name});
            // From every identity, the image is judged before anything is sent: the output goes
            // straight from the Found line to the SPI FLASH result.
            EXPECT_EQ(result.out,
                      "FxDevDeviceSelected! input firmware image name :  " + image.name + "\n" + found
                          + "Info : DownloadFw to SPI FLASH result : " + image.result + " !\n"
                          + "Info : Fail to download firmware to SPI FLASH !\n" + PROMPT);
            EXPECT_EQ(result.exitCode, 1);
            for (const auto& r : fresh.controlLog())
                EXPECT_NE(r.setup.bmRequestType, 0x40); // nothing sent to the device
            // The device keeps its start identity and its flash is byte-for-byte unchanged.
            ASSERT_TRUE(fresh.device());
            EXPECT_EQ(fresh.device()->identity, identity);
            EXPECT_TRUE(fresh.board().flash.bytes == flashBefore);
        }
    }
}

// A firmware file that cannot be opened stops the flow in all three identities before the device
// is changed.
TEST_F(FlowTest, MissingOrEmptyFirmwareImageStopsBeforeAnythingChanges)
{
    world.addDevice(Identity::Camera);
    EXPECT_EQ(run({"-i", "missing.img"}).out,
              "FxDevDeviceSelected! input firmware image name :  missing.img\n"
              "Info : Found TOF Camera \n"
              "Fail to open missing.img\n"
                  + PROMPT);
    test::writeFile("empty.img", {});
    EXPECT_EQ(run({"-i", "empty.img"}).exitCode, 1);
    EXPECT_TRUE(vendor(Identity::Camera).empty());

    SimWorld loaderWorld;
    loaderWorld.addDevice(Identity::BootLoader);
    const auto loader = test::runFlow(loaderWorld, {"-i", "missing.img"});
    EXPECT_EQ(loader.out,
              "FxDevDeviceSelected! input firmware image name :  missing.img\n"
              "Info : Found FX3 loader \n"
              "Fail to open missing.img\n"
                  + PROMPT);
    // The boot loader was never told to jump.
    EXPECT_FALSE(loaderWorld.board().lastJump);

    SimWorld programmerWorld;
    programmerWorld.addDevice(Identity::Programmer);
    const auto programmer = test::runFlow(programmerWorld, {"-i", "missing.img"});
    EXPECT_EQ(programmer.out,
              "FxDevDeviceSelected! input firmware image name :  missing.img\n"
              "Info : Found FX3 Flash Programmer\n"
              "Fail to open missing.img\n"
                  + PROMPT);
    // From the programmer start, only standard requests (type bits 0) go out.
    for (const auto& r : programmerWorld.controlLog())
        EXPECT_EQ(r.setup.bmRequestType & 0x60, 0);
}

// A FIFO, a socket, a folder and a character device are each refused with "not a regular file" on
// standard error, both as the firmware and as the programmer image.
TEST_F(FlowTest, ImagesThatAreNotRegularFilesAreRefusedAtOnceWithTheirReason)
{
    world.addDevice(Identity::Camera);
    ASSERT_EQ(::mkfifo("fifo.img", 0600), 0);
    // A writer held open: an open that waits for one fails this test rather
    // than hanging it.
    const int writer = ::open("fifo.img", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // "socket.img" fits in sun_path, and bind creates the socket file under that name.
    std::strcpy(address.sun_path, "socket.img");
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_directory("folder.img");

    for (const std::string name : {"fifo.img", "socket.img", "folder.img", "/dev/null"}) {
        SCOPED_TRACE(name);
        const auto result = run({"-i", name});
        EXPECT_EQ(result.out,
                  "FxDevDeviceSelected! input firmware image name :  " + name
                      + "\nInfo : Found TOF Camera \nFail to open " + name + "\n" + PROMPT);
        EXPECT_EQ(result.err, "Error : " + name + ": not a regular file\n");
        EXPECT_EQ(result.exitCode, 1);
    }
    std::filesystem::remove("CyBootProgrammer.img");
    // The FIFO, which still has its writer, now stands where the programmer image should be.
    std::filesystem::rename("fifo.img", "CyBootProgrammer.img");
    const auto programmer = run();
    EXPECT_EQ(programmer.out, HEAD + "Info : Found TOF Camera \nInfo : Fail to open CyBootProgrammer.img !\n" + PROMPT);
    EXPECT_EQ(programmer.err, "Error : CyBootProgrammer.img: not a regular file\n");
    ::close(listener);
    ::close(writer);

    // Nothing reached the camera in any of these runs.
    EXPECT_TRUE(vendor(Identity::Camera).empty());
}

// A stall on erase data (0x42, index 3) only changes that one line. The boot-loader command is
// still sent, once, and the update succeeds.
TEST_F(FlowTest, EraseDataStallStillSendsTheBootLoaderRequest)
{
    world.addDevice(Identity::Camera);
    FaultRule stall = FaultRule::on(Identity::Camera, 0x42, FaultAction::Stall);
    stall.index = 3;
    world.addFault(stall);
    const auto result = run();
    std::string expected = CAMERA_TRANSCRIPT;
    const std::string ok = "Info : Erase data command is transfer ok \n";
    expected.replace(expected.find(ok), ok.size(), "Info : control transfer fail \n");
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(world.board().enterBootLoaderCommands, 1);
}

// A hanging erase data is cut off with exactly one pipe abort, and the flow continues to the
// boot-loader request.
TEST_F(FlowTest, TimedOutEraseDataIsAbortedAndTheFlowGoesOn)
{
    world.addDevice(Identity::Camera);
    FaultRule hang = FaultRule::on(Identity::Camera, 0x42, FaultAction::HangUntilAbort);
    hang.index = 3;
    world.addFault(hang);
    const auto result = run();
    EXPECT_NE(result.out.find("Info : control transfer fail \nInfo : Request of enter"), std::string::npos);
    EXPECT_EQ(result.exitCode, 0);
    const auto& log = world.driver().ioctlLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& r) { return r.code == IOCTL_ABORT_PIPE; }), 1);
    EXPECT_TRUE(world.violations().empty());
}

// A stall on the boot-loader request (index 5) is fatal. The failure line really does begin with a
// space.
TEST_F(FlowTest, RefusedBootLoaderRequestEndsTheFlow)
{
    world.addDevice(Identity::Camera);
    FaultRule stall = FaultRule::on(Identity::Camera, 0x42, FaultAction::Stall);
    stall.index = 5;
    world.addFault(stall);
    const auto result = run();
    EXPECT_EQ(result.out,
              HEAD + "Info : Found TOF Camera \n" + "Info : Erase data command is transfer ok \n"
                  + "Info : control transfer fail \n " + "Fail to reqest device enter boot loader mode  !\n" + PROMPT);
    EXPECT_EQ(result.exitCode, 1);
}

// deviceToHost = 1 limits the rule to in requests, so only the RAM probe stalls. The reference
// returned by addFault lets `fired` be read after the run.
TEST_F(FlowTest, BootLoaderThatDoesNotAnswerTheProbeGetsNoRamWrite)
{
    world.addDevice(Identity::BootLoader);
    FaultRule probe = FaultRule::on(Identity::BootLoader, VR_RAM_ACCESS, FaultAction::Stall);
    probe.deviceToHost = 1;
    // The rule stalls exactly once, and that probe is the only vendor request sent.
    const FaultRule& stalled = world.addFault(probe);
    const auto result = run();
    EXPECT_EQ(result.out, HEAD + "Info : Found FX3 loader \n" + "not on boot loader mode !\n" + PROMPT);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(stalled.fired, 1u);
    const auto loader = vendor(Identity::BootLoader);
    ASSERT_EQ(loader.size(), 1u);
    EXPECT_TRUE(loader[0].setup.isIn());
    EXPECT_EQ(loader[0].setup.bRequest, VR_RAM_ACCESS);
    EXPECT_FALSE(world.board().lastJump);
}

// XOR 0x80 is applied to the RAM read-backs. With the first two in requests let through,
// corrupting the next three fails the RAM download with FAILED, and no jump follows.
TEST_F(FlowTest, ReadBackCorruptedThreeTimesFailsTheRamDownload)
{
    world.addDevice(Identity::BootLoader);
    FaultRule corrupt = FaultRule::on(Identity::BootLoader, VR_RAM_ACCESS, FaultAction::CorruptXor, 0x80);
    corrupt.deviceToHost = 1;
    corrupt.skip = 2; // the probes
    corrupt.times = 3;
    world.addFault(corrupt);
    const auto result = run();
    EXPECT_EQ(result.out,
              HEAD + "Info : Found FX3 loader \n" + "Info : DownloadFw to FAM result : FAILED !\n"
                  + "Info : Fail to download firmware to RAM !\n" + PROMPT);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(world.board().lastJump);
}

// A stalled sector erase gives SPI_FLASH_ERASE_FAILED before any page is written.
TEST_F(FlowTest, FlashFailuresAreReportedWithTheirCodes)
{
    world.addDevice(Identity::Programmer);
    world.addFault(FaultRule::on(Identity::Programmer, VR_SPI_SECTOR_ERASE, FaultAction::Stall));
    const auto erase = run();
    EXPECT_NE(erase.out.find("Info : DownloadFw to SPI FLASH result : SPI_FLASH_ERASE_FAILED !\n"
                             "Info : Fail to download firmware to SPI FLASH !\n"
                             + PROMPT),
              std::string::npos);
    EXPECT_EQ(pageWrites(), 0u);
    EXPECT_EQ(erase.exitCode, 1);

    // A page-write stall after three good writes gives the plain FAILED code.
    FaultRule page = FaultRule::on(Identity::Programmer, VR_SPI_PAGE_WRITE, FaultAction::Stall);
    page.skip = 3;
    world.addFault(page);
    const auto write = run();
    EXPECT_NE(write.out.find("result : FAILED !\nInfo : Fail to download firmware to SPI FLASH !\n"),
              std::string::npos);
    EXPECT_EQ(write.exitCode, 1);
}

// erasePolls = -1 keeps the erase busy forever. The polling is bounded, so the flow reports the
// erase failure without tripping the hang guard.
TEST_F(FlowTest, EraseThatNeverEndsGivesUp)
{
    world.addDevice(Identity::Programmer);
    world.board().erasePolls = -1;
    const auto result = run();
    EXPECT_NE(result.out.find("SPI_FLASH_ERASE_FAILED"), std::string::npos);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(world.hangGuardTripped());
}

// Thirty page writes pass, and the 31st is logged and then the device goes.
TEST_F(FlowTest, DeviceVanishingDuringTheFlashWritesFailsTheUpdate)
{
    world.addDevice(Identity::Camera);
    FaultRule vanish = FaultRule::on(Identity::Programmer, VR_SPI_PAGE_WRITE, FaultAction::Vanish);
    vanish.skip = 30;
    world.addFault(vanish);
    const auto result = run();
    EXPECT_NE(result.out.find("Info : DownloadFw to SPI FLASH result : FAILED !\n"), std::string::npos);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(pageWrites(), 31u);
    world.replug();
    ASSERT_TRUE(world.device());
    EXPECT_EQ(world.device()->identity, Identity::BootLoader); // half-written firmware does not boot
}

// VanishAfter lets the device answer a request and then disappear. Each start identity ends at
// once with its own failure: no waiting, no pipe abort, no exception, and no device left.
TEST_F(FlowTest, DeviceVanishingBetweenTwoRequestsEndsTheFlowFromEveryIdentity)
{
    // The last request the device answers before it goes, per start identity.
    FaultRule eraseData = FaultRule::on(Identity::Camera, VR_CAMERA_COMMAND, FaultAction::VanishAfter);
    // Erase data is index 3 of the camera command, as in the stall tests above.
    eraseData.index = CAMERA_CMD_ERASE_DATA;
    FaultRule probe = FaultRule::on(Identity::BootLoader, VR_RAM_ACCESS, FaultAction::VanishAfter);
    probe.deviceToHost = 1;
    // deviceToHost = 0 picks the erase command itself, not its status poll.
    FaultRule eraseSector = FaultRule::on(Identity::Programmer, VR_SPI_SECTOR_ERASE, FaultAction::VanishAfter);
    eraseSector.deviceToHost = 0;
    const struct {
        Identity start;
        FaultRule rule;
        std::string lines;
    } cases[] = {
        {Identity::Camera, eraseData,
         "Info : Found TOF Camera \n"
         "Info : Erase data command is transfer ok \n"
         "Info : control transfer fail \n "
         "Fail to reqest device enter boot loader mode  !\n"},
        {Identity::BootLoader, probe,
         "Info : Found FX3 loader \n"
         "Info : DownloadFw to FAM result : FAILED !\n"
         "Info : Fail to download firmware to RAM !\n"},
        {Identity::Programmer, eraseSector,
         "Info : Found FX3 Flash Programmer\n"
         "Info : Open fw.img\n"
         "Info : Found FX3 Flash Programmer\n"
         "Info : Begin to download firmware to SPI FLASH!\n"
         "Info : DownloadFw to SPI FLASH result : SPI_FLASH_ERASE_FAILED !\n"
         "Info : Fail to download firmware to SPI FLASH !\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(port::sim::identityName(c.start));
        SimWorld vanishing;
        vanishing.addDevice(c.start);
        vanishing.addFault(c.rule);
        test::FlowRun result;
        ASSERT_NO_THROW(result = test::runFlow(vanishing, {"-i", "fw.img"}));
        EXPECT_EQ(result.out, HEAD + c.lines + PROMPT);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(vanishing.device(), nullptr);
        // Under one simulated second shows that the flow did not wait for the device to return.
        EXPECT_LT(vanishing.nowMs(), 1000u); // nothing waited on
        const auto& log = vanishing.driver().ioctlLog();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& r) { return r.code == IOCTL_ABORT_PIPE; }), 0);
        EXPECT_TRUE(vanishing.violations().empty());
    }
}

// When the boot loader never appears, the wait lasts one simulated minute, give or take under five
// seconds. Fewer than 5000 driver calls show that the probing is paced.
TEST_F(FlowTest, BootLoaderThatNeverComesGivesUpAfterAMinute)
{
    world.addDevice(Identity::Camera);
    world.board().bootLoaderReturns = false;
    const auto result = run();
    EXPECT_EQ(result.out,
              HEAD + "Info : Found TOF Camera \n" + "Info : Erase data command is transfer ok \n"
                  + "Info : Request of enter bootloader mode had been transferred.\n"
                  + "Fail to reqest device enter boot loader mode  !\n" + PROMPT);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_GE(world.nowMs(), 60000u);
    EXPECT_LT(world.nowMs(), 65000u);
    EXPECT_LT(world.driverCalls(), 5000u); // probes are paced, not a busy loop
}

// The device returns as the camera and even answers the RAM probe. The flow still refuses it and
// never sends a RAM access to the camera identity.
TEST_F(FlowTest, WrongIdentityAfterTheCommandIsNeverTakenForTheBootLoader)
{
    world.addDevice(Identity::Camera);
    world.board().bootLoaderComesBackAs = Identity::Camera;
    world.board().cameraAnswersRamProbe = true;
    const auto result = run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("Fail to reqest device enter boot loader mode  !\n" + PROMPT), std::string::npos);
    for (const auto& r : world.requestsTo(Identity::Camera))
        EXPECT_NE(r.setup.bRequest, VR_RAM_ACCESS);
}

// While the camera is still attached and answers the probe, the flow keeps waiting for the real
// boot loader. The output matches the clean run once the lag's repeated Found lines are dropped.
TEST_F(FlowTest, CameraAnsweringTheRamProbeStillWaitsForTheRealBootLoader)
{
    world.addDevice(Identity::Camera);
    world.board().cameraAnswersRamProbe = true;
    world.board().detachLagMs = 300;
    const auto result = run();
    EXPECT_EQ(dropStaleFoundLines(result.out), CAMERA_TRANSCRIPT);
    for (const auto& r : world.requestsTo(Identity::Camera))
        EXPECT_NE(r.setup.bRequest, VR_RAM_ACCESS);
}

// A programmer that never appears gives exactly thirty wait lines, then the SPI FLASH failure.
TEST_F(FlowTest, ProgrammerThatNeverComesGivesUpAfterThirtyWaits)
{
    world.addDevice(Identity::BootLoader);
    world.board().programmerReturns = false;
    const auto result = run();
    std::string expected =
        HEAD + "Info : Found FX3 loader \n" + "Info : DownloadFw to FAM result : SUCCESS !\n" + "Info : Open fw.img\n";
    for (int i = 0; i < 30; ++i)
        expected += "Info : Wait device to load as Flash Programmer !\n";
    expected += "Info : Fail to download firmware to SPI FLASH !\n" + PROMPT;
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitCode, 1);
}

// One failed close of the programmer's handle prints an error on standard output just before the
// prompt. The exit code stays 0.
TEST_F(FlowTest, FailingCloseAtTheEndIsPrintedAndTheUpdateStillCounts)
{
    world.addDevice(Identity::Camera);
    world.driverFaults.closeFailures = 1;
    world.driverFaults.closeFailsFor = Identity::Programmer;
    const auto result = run();
    std::string expected = CAMERA_TRANSCRIPT;
    expected.insert(expected.find(PROMPT), "Error : Failed to close handle to driver.\n");
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(world.driver().openHandleCount(), 0u); // the destructor closed it
}

// When every close fails, the error is printed twice on standard output and once on standard
// error, and the run ends at the prompt with exit code 1.
TEST_F(FlowTest, FailingCloseWhileLookingForDevicesEndsAtThePrompt)
{
    world.addDevice(Identity::Camera);
    world.driverFaults.closeFailures = -1;
    const auto result = run();
    EXPECT_EQ(result.out,
              HEAD + "Error : Failed to close handle to driver.\n" + "Error : Failed to close handle to driver.\n"
                  + PROMPT);
    EXPECT_EQ(result.err, "Error : Failed to close handle to driver.\n");
    EXPECT_EQ(result.exitCode, 1);
}

// An unknown device lets the run reach the prompt at once. The prompt takes exactly one character,
// and on empty input it returns instead of blocking.
TEST_F(FlowTest, PromptReadsOneCharacterAndReturnsAtEndOfInput)
{
    world.addDevice(Identity::Other, 0x4444);
    EXPECT_EQ(test::runFlow(world, {}, "abc").inputLeft, "bc");
    EXPECT_EQ(test::runFlow(world, {}, "").inputLeft, "");
}

// Help and refused command lines end before the driver is touched, and before the prompt: the
// input "xy" is left whole.
TEST_F(FlowTest, HelpAndRefusedCommandLinesEndBeforeAnyDeviceIsLookedFor)
{
    world.addDevice(Identity::Camera);
    test::writeFile("Myrlen.img", firmware);
    const std::string usageLine = "usage: fxburn [-i|--image <firmware image>]     default image: Myrlen.img\n";
    // -h wins even after a valid -i.
    for (const auto& help : {std::vector<std::string>{"--help"}, {"-h"}, {"-i", "fw.img", "-h"}}) {
        SCOPED_TRACE(help.back());
        const auto result = run(help);
        EXPECT_EQ(result.out, usageLine);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.inputLeft, "xy"); // no wait for the Enter key
    }
    const struct {
        std::vector<std::string> arguments;
        // An unknown argument met before --help is reported, not the help. -i or --image without a
        // value names its own option.
        std::string error;
    } refused[] = {
        {{"-x"}, "unknown argument -x"},
        {{"-image", "fw.img"}, "unknown argument -image"},
        {{"--image=fw.img"}, "unknown argument --image=fw.img"},
        {{"-I", "fw.img"}, "unknown argument -I"},
        {{"fw.img"}, "unknown argument fw.img"},
        {{"-i", "fw.img", "fw.img"}, "unknown argument fw.img"},
        {{""}, "unknown argument "},
        {{"-i"}, "-i needs a firmware image name"},
        {{"--image"}, "--image needs a firmware image name"},
        {{"-i", "fw.img", "-i"}, "-i needs a firmware image name"},
        {{"-x", "--help"}, "unknown argument -x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        const auto result = run(c.arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "fxburn: " + c.error + "\n" + usageLine);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.inputLeft, "xy");
    }
    // Not even device enumeration took place.
    EXPECT_EQ(world.driverCalls(), 0u); // not even an enumeration
    EXPECT_EQ(world.board().flash.sectorErases[0], 0u);
    EXPECT_EQ(world.board().eraseDataCommands, 0);
}

// When -i and --image repeat, the last one names the image: first the valid file wins, then the
// missing one.
TEST_F(FlowTest, TheLastImageOptionNamesTheImage)
{
    world.addDevice(Identity::Programmer);
    const auto last = run({"-i", "missing.img", "--image", "fw.img"});
    EXPECT_EQ(last.out.substr(0, HEAD.size()), HEAD);
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_TRUE(flashHoldsTheImage());

    const auto other = run({"--image", "fw.img", "-i", "missing.img"});
    EXPECT_EQ(other.out,
              "FxDevDeviceSelected! input firmware image name :  missing.img\n"
              "Info : Found FX3 Flash Programmer\n"
              "Fail to open missing.img\n"
                  + PROMPT);
    EXPECT_EQ(other.exitCode, 1);

    // The default name, and a name that looks like an option.
    EXPECT_EQ(run({}).out.rfind("FxDevDeviceSelected! input firmware image name :  Myrlen.img\n", 0), 0u);
    EXPECT_NE(run({"-i", "-h"}).out.find("Fail to open -h\n"), std::string::npos);
}

TEST(ResultNames, LookupIsBoundsChecked)
{
    EXPECT_STREQ(downloadResultName(SUCCESS), "SUCCESS");
    EXPECT_STREQ(downloadResultName(INVALID_FILE), "INVALID_FILE");
    EXPECT_STREQ(downloadResultName(I2C_EEPROM_UNKNOWN_SIZE), "I2C_EEPROM_UNKNOWN_SIZE");
    // Codes outside the table, such as -1 or 10, give UNKNOWN instead of reading past the name
    // list.
    EXPECT_STREQ(downloadResultName(-1), "UNKNOWN");
    EXPECT_STREQ(downloadResultName(10), "UNKNOWN");
}

} // namespace
} // namespace fxburn
