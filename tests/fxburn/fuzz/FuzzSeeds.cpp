// Writes the seed corpora of the fxburn fuzz targets, well-formed inputs to
// start from: for "descriptors" the configuration and BOS descriptors the
// simulated devices answer, for "bootimage" a flash programmer image and
// camera firmware images. usage: fuzz-fxburn-seeds descriptors|bootimage DIR

#include "fxburn/port/sim/BootImages.h"
#include "fxburn/port/sim/SimWorld.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

using namespace fxburn::port::sim;

namespace {

bool write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        std::cerr << "fuzz-fxburn-seeds: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

bool writeDescriptors(const std::string& dir)
{
    bool ok = true;
    for (Identity identity : {Identity::Camera, Identity::BootLoader, Identity::Programmer, Identity::Other}) {
        SimWorld world;
        world.addDevice(identity);
        const SimDevice& device = *world.device();
        std::string name = identityName(identity);
        std::replace(name.begin(), name.end(), ' ', '-');
        name = dir + "/" + name;
        for (std::size_t i = 0; i < device.configurations.size(); ++i)
            ok = write(name + "-config" + std::to_string(i), device.configurations[i]) && ok;
        if (!device.bos.empty())
            ok = write(name + "-bos", device.bos) && ok;
    }
    return ok;
}

bool writeBootImages(const std::string& dir)
{
    // The programmer has a record longer than one RAM write; the firmware
    // images range from the smallest whole image to one that splits too.
    bool ok = write(dir + "/programmer", makeProgrammerImage());
    for (std::size_t size : {48, 600, 3000})
        ok = write(dir + "/firmware-" + std::to_string(size), makeCameraFirmware(size, SIM_PID_CAMERA, 0x0201)) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string target = argc == 3 ? argv[1] : "";
    if (target == "descriptors")
        return writeDescriptors(argv[2]) ? 0 : 1;
    if (target == "bootimage")
        return writeBootImages(argv[2]) ? 0 : 1;
    std::cerr << "usage: fuzz-fxburn-seeds descriptors|bootimage DIR\n";
    return 2;
}
