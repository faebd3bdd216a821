// The simulated camera models: parameter tables, profiles, triggers.

#include "Detail.h"

namespace Tavik {

// Packs the four intrinsics into the calibration map under the keys "fx", "fy", "cx" and "cy", so
// that getFloat("calib", "fx") and the like find them.
CameraProfile::CameraProfile(int id, int width, int height, float fx, float fy, float cx, float cy)
    : CameraProfile(id, width, height, {{"fx", fx}, {"fy", fy}, {"cx", cx}, {"cy", cy}})
{
}

CameraProfile::CameraProfile(int id, int width, int height, std::map<std::string, float> calib)
    : id_(id)
    , width_(width)
    , height_(height)
    , calib_(std::move(calib))
{
}

// Gives 0 both for a missing key and for a stored 0 (as fx of Quenta14's profile 5). Only hasFloat
// tells the two apart. Checking first keeps at() from throwing on a missing key.
float CameraProfile::getFloat(const std::string& section, const std::string& key) const
{
    if (!hasFloat(section, key))
        return 0.f;
    return calib_.at(key);
}

bool CameraProfile::hasFloat(const std::string& section, const std::string& key) const
{
    // Only the section "calib" is ever answered; any other section gives false whatever the key.
    return section == "calib" && calib_.count(key) != 0;
}

// Linear search of the connected camera's model profiles. Null when there is no camera or no
// profile has that id; with duplicate ids the first in list order wins.
CameraProfilePtr ConfigFile::getCameraProfile(int id) const
{
    if (!camera_)
        return nullptr;
    for (const auto& p : camera_->model.profiles)
        if (p->id() == id)
            return p;
    return nullptr;
}

} // namespace Tavik

namespace Tavik::detail {

namespace {

// A Bool spec from 0 to 1, default 0 and no unit; meanings are indexed by value, so 0 reads "Off"
// and 1 reads "On".
ParamSpec onOff(std::string name, std::string displayName, std::string description)
{
    ParamSpec s =
        makeSpec(ParamKind::Bool, std::move(name), 0, 1, 0, "", std::move(displayName), std::move(description));
    s.meanings = {"Off", "On"};
    return s;
}

// Places the parameter at a register address as bits msb..lsb. Two parameters may share a register
// in disjoint bit spans, as quad_cnt_max (bits 3..0) and sub_frame_cnt_max (bits 7..4) share 0x12.
ParamSpec withRegister(ParamSpec s, uint32_t address, int msb, int lsb)
{
    s.address = address;
    s.msb = msb;
    s.lsb = lsb;
    return s;
}

ParamSpec withIo(ParamSpec s, Parameter::IOType io)
{
    s.io = io;
    return s;
}

// The spec's bounds come from the first and last allowed values. `allowed` must therefore be
// non-empty and ascending, e.g. {0, 1, 2} gives 0..2.
ParamSpec enumParam(std::string name, std::vector<int32_t> allowed, double def, std::vector<std::string> meanings,
                    std::vector<std::string> descriptions, std::string displayName, std::string description)
{
    ParamSpec s = makeSpec(ParamKind::Enum, std::move(name), allowed.front(), allowed.back(), def, "",
                           std::move(displayName), std::move(description));
    s.allowed = std::move(allowed);
    s.meanings = std::move(meanings);
    s.descriptions = std::move(descriptions);
    return s;
}

ParamSpec unambiguousRange(double longest)
{
    return makeSpec(ParamKind::Float, "unambiguous_range", 1.0, longest, 3.9972, "m", "Unambiguous Range",
                    "Largest distance measured without phase wrap$set through the modulation frequencies");
}

// Parameters every model with illumination control has.
std::vector<ParamSpec> illuminationParams()
{
    // Shared by Quenta14 and QuentaD. Degraded keeps only its own copy of intg_time.
    return {
        makeSpec(ParamKind::Uint, "intg_time", 20, 1000, 200, "us", "Integration Time",
                 "Integration time$per sub frame"),
        makeSpec(ParamKind::Float, "illum_volt", 0.0, 10.0, 2.5, "V", "Illumination Voltage",
                 "Supply of the light source"),
        makeSpec(ParamKind::Float, "mix_volt", 0.5, 3.7, 2.75, "V", "Mixing Voltage",
                 "Demodulation contrast of the pixels"),
    };
}

CameraProfilePtr profile(int id, int w, int h, float fx, float fy, float cx, float cy)
{
    return std::make_shared<CameraProfile>(id, w, h, fx, fy, cx, cy);
}

CameraModelInfo quenta14()
{
    CameraModelInfo m;
    m.type = "Quenta14Camera";
    m.chipset = "sim.common";
    // Frequencies are vco_freq / N rather than fixed steps. With the default VCO of 600 MHz, N
    // runs 6..30 (100 down to 20 MHz), and the default 37.5 MHz is 600 / 16.
    m.vcoQuantised = true;
    // Its dealiased phase spans at most 15 m.
    m.maxDealiasedRange = 15.0;
    m.triggers = {1, 2, 3, 4, 5, 6, 8, 9};
    // The defaults of ma (4) and mb (5) match the default frequencies. 37.5 / 30 reduces to 5 / 4,
    // and reads give ma the ratio's denominator and mb its numerator.
    m.params = {
        unambiguousRange(m.maxDealiasedRange),
        withRegister(onOff("dealias_en", "Dealiasing", "Combines two modulation frequencies$to extend the range"), 0x10,
                     0, 0),
        makeSpec(ParamKind::Float, "mod_freq1", 20.0, 100.0, 37.5, "MHz", "Modulation Frequency 1",
                 "Quantised to vco_freq / N"),
        makeSpec(ParamKind::Float, "mod_freq2", 20.0, 100.0, 30.0, "MHz", "Modulation Frequency 2",
                 "Second frequency, used when dealiasing"),
        withRegister(makeSpec(ParamKind::Uint, "vco_freq", 300, 900, 600, "MHz", "VCO Frequency",
                              "Source of both modulation frequencies"),
                     0x11, 15, 0),
        withRegister(
            makeSpec(ParamKind::Uint, "quad_cnt_max", 1, 8, 4, "", "Quad Count", "Phase samples per sub frame"), 0x12,
            3, 0),
        withRegister(makeSpec(ParamKind::Uint, "sub_frame_cnt_max", 1, 8, 2, "", "Sub-frame Count", ""), 0x12, 7, 4),
        // Set from the frequencies: f2 / g and f1 / g, g their greatest
        // common divisor (up to vco_freq / 20 each).
        withIo(withRegister(makeSpec(ParamKind::Uint, "ma", 1, 255, 4, "", "Dealiasing Coefficient 1",
                                     "Dealiasing coefficient of frequency 1"),
                            0x1a, 15, 8),
               Parameter::IO_READ_ONLY),
        withIo(withRegister(makeSpec(ParamKind::Uint, "mb", 1, 255, 5, "", "Dealiasing Coefficient 2",
                                     "Dealiasing coefficient of frequency 2"),
                            0x1a, 7, 0),
               Parameter::IO_READ_ONLY),
        withRegister(onOff("dealias_16bit_op_enable", "16-bit Dealiasing", ""), 0x1b, 0, 0),
        withRegister(makeSpec(ParamKind::Uint, "dealiased_ph_mask", 0, 255, 0, "", "Dealiased Phase Mask", ""), 0x1c, 7,
                     0),
    };
    // The illumination specs are copied in after the register table, then the remaining specs are
    // appended in order.
    for (auto& p : illuminationParams())
        m.params.push_back(p);
    m.params.push_back(
        makeSpec(ParamKind::Int, "depth_offset", -500, 500, 12, "mm", "Depth Offset", "Added to every distance"));
    m.params.push_back(enumParam("illum_power", {0, 1, 2}, 2, {"Off", "Low", "High"}, {"", "short", ""},
                                 "Illumination Power", "Light source power level"));
    // A write-only strobe: it has no value to read back, so getf refuses it.
    m.params.push_back(withIo(makeSpec(ParamKind::StrobeBool, "soft_reset", 0, 1, 0, "", "Soft Reset",
                                       "Restarts the sensor$without reconnecting"),
                              Parameter::IO_WRITE_ONLY));
    // Read-only. Reads compute it from the time since connecting and from intg_time rather than
    // returning a stored value.
    m.params.push_back(withIo(makeSpec(ParamKind::Float, "chip_temp", -40.0, 125.0, 35.0, "C", "Chip Temperature", ""),
                              Parameter::IO_READ_ONLY));
    m.params.push_back(
        makeSpec(ParamKind::Float, "frame_rate", 1.0, 60.0, 30.0, "fps", "Frame Rate", "Frame sets per second"));
    // Profile 5 keeps fx at 0 while fy is 200, so a stored 0 must be told from a missing key
    // through hasFloat.
    m.profiles = {
        profile(0, 320, 240, 200, 200, 160, 120), profile(1, 320, 240, 320, 320, 160, 120),
        profile(2, 320, 180, 200, 200, 160, 90),  profile(3, 160, 120, 100, 100, 80, 60),
        profile(4, 80, 60, 50, 50, 40, 30),       profile(5, 320, 240, 0, 200, 160, 120),
    };
    return m;
}

CameraModelInfo quentaD()
{
    CameraModelInfo m;
    m.type = "QuentaDCamera";
    m.chipset = "meridian.tk";
    // Frequencies round to multiples of 0.5 MHz within 20..100. The default 40 MHz reaches
    // 299.792458 / 80 ≈ 3.747 m without dealiasing.
    m.freqStep = 0.5;
    // Its dealiased phase spans at most 40 m.
    m.maxDealiasedRange = 40.0;
    // Three triggers, against Quenta14's eight.
    m.triggers = {1, 2, 3};
    m.params = {
        unambiguousRange(m.maxDealiasedRange),
        onOff("dealias_en", "Dealiasing", "Combines two modulation frequencies$to extend the range"),
        onOff("alt_frm_en", "Alternate Frames", "Alternates the frequencies frame by frame"),
        makeSpec(ParamKind::Float, "mod_freq1", 20.0, 100.0, 40.0, "MHz", "Modulation Frequency 1", "Steps of 0.5 MHz"),
        makeSpec(ParamKind::Float, "mod_freq2", 20.0, 100.0, 32.0, "MHz", "Modulation Frequency 2", "Steps of 0.5 MHz"),
        makeSpec(ParamKind::Uint, "sub_frame_cnt_max1", 1, 8, 2, "", "Sub-frame Count 1", "Sub frames at frequency 1"),
        enumParam("alt_freq_sel", {0, 1, 2}, 0, {"Freq1", "Freq2", "Alternate"}, {}, "Frequency Selection", ""),
        makeSpec(ParamKind::Uint, "sub_frame_cnt_max2", 1, 8, 2, "", "Sub-frame Count 2", "Sub frames at frequency 2"),
        makeSpec(ParamKind::Uint, "sup_frm_intg_scale", 1, 16, 1, "", "Super-frame Integration Scale", ""),
    };
    for (auto& p : illuminationParams())
        m.params.push_back(p);
    m.profiles = {profile(0, 320, 240, 200, 200, 160, 120), profile(1, 160, 120, 100, 100, 80, 60)};
    return m;
}

// Same type string as QuentaD, but an empty chipset. It has no unambiguous_range or dealiasing
// parameters and no maxDealiasedRange is set. Its disconnect is marked to fail.
CameraModelInfo degraded()
{
    CameraModelInfo m;
    m.type = "QuentaDCamera";
    m.chipset = "";
    m.freqStep = 0.5;
    m.triggers = {1};
    m.disconnectFails = true;
    m.params = {
        makeSpec(ParamKind::Float, "mod_freq1", 20.0, 100.0, 40.0, "MHz", "Modulation Frequency 1", ""),
        makeSpec(ParamKind::Uint, "quad_cnt_max", 1, 8, 4, "", "Quad Count", ""),
        makeSpec(ParamKind::Uint, "intg_time", 20, 1000, 200, "us", "Integration Time",
                 "Integration time$per sub frame"),
    };
    // A single profile, so only id 0 resolves through getCameraProfile.
    m.profiles = {profile(0, 160, 120, 100, 100, 80, 60)};
    return m;
}

} // namespace

// Builds a fresh CameraModelInfo on each call. The final return is reached only for a value
// outside the three enumerators, which falls back to Quenta14.
CameraModelInfo cameraModel(CameraModel model)
{
    switch (model) {
    case CameraModel::Quenta14: return quenta14();
    case CameraModel::QuentaD: return quentaD();
    case CameraModel::Degraded: return degraded();
    }
    return quenta14();
}

} // namespace Tavik::detail
