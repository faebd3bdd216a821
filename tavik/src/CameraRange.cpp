// A camera's frequency and range arithmetic: its modulation frequencies as its
// model quantises them, the unambiguous range they reach and how a range is
// written back into them. Also the camera's own parameter reads and writes
// (range, frequencies, VCO, chip temperature) and the stream's scaling factors.

#include "Detail.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>

namespace Tavik::detail {

namespace {

constexpr double kLightSpeed = 299.792458; // metres times MHz
constexpr double kMinFreq = 20.0;
constexpr double kMaxFreq = 100.0;
// A ratio of frequencies needs no greater terms than these: quantised ones
// have small terms, any other is as good as incommensurable.
constexpr long long kMaxRatioTerm = 1000000;

} // namespace

Ratio frequencyRatio(double f1, double f2)
{
    // The continued fraction of f1 / f2, to the first convergent within a
    // part in 10^9 (the rounding of quantised frequencies).
    const double x = f1 / f2;
    long long p = 1, pBefore = 0, q = 0, qBefore = 1;
    double rest = x;
    for (int i = 0; i < 64; ++i) {
        const double whole = std::floor(rest);
        const auto term = static_cast<long long>(whole);
        const long long pNext = term * p + pBefore, qNext = term * q + qBefore;
        if (pNext > kMaxRatioTerm || qNext > kMaxRatioTerm)
            break;
        pBefore = p;
        p = pNext;
        qBefore = q;
        q = qNext;
        if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - x) <= 1e-9 * x || rest == whole)
            break;
        rest = 1.0 / (rest - whole);
    }
    return {std::max(p, 1ll), std::max(q, 1ll)};
}

double CameraState::quantiseLocked(double freq) const
{
    freq = std::clamp(freq, kMinFreq, kMaxFreq);
    if (model.vcoQuantised) {
        const double vco = valueLocked("vco_freq", 600.0);
        const double nMin = std::ceil(vco / kMaxFreq - 1e-9), nMax = std::floor(vco / kMinFreq + 1e-9);
        const double n = std::clamp(std::round(vco / freq), nMin, nMax);
        return vco / n;
    }
    if (model.freqStep > 0.0)
        return std::clamp(std::round(freq / model.freqStep) * model.freqStep, kMinFreq, kMaxFreq);
    return freq;
}

std::vector<double> CameraState::frequencyStepsLocked() const
{
    std::vector<double> steps;
    if (model.vcoQuantised) {
        const double vco = valueLocked("vco_freq", 600.0);
        const double nMin = std::ceil(vco / kMaxFreq - 1e-9), nMax = std::floor(vco / kMinFreq + 1e-9);
        for (double n = nMax; n >= nMin; --n)
            steps.push_back(vco / n);
    } else if (model.freqStep > 0.0) {
        for (double f = std::ceil(kMinFreq / model.freqStep - 1e-9) * model.freqStep; f <= kMaxFreq + 1e-9;
             f += model.freqStep)
            steps.push_back(f);
    }
    return steps;
}

// Two phases repeat together only after c / (2 g), g the greatest common
// divisor of the frequencies (f1 = mb g, f2 = ma g); the model's
// dealiasing reaches no further than its cap.
double CameraState::dealiasedRangeLocked(double f1, double f2) const
{
    return std::min(kLightSpeed * static_cast<double>(frequencyRatio(f1, f2).p) / (2.0 * f1), model.maxDealiasedRange);
}

double CameraState::rangeLocked() const
{
    const double f1 = valueLocked("mod_freq1", 37.5);
    if (valueLocked("dealias_en", 0.0) != 0.0)
        return dealiasedRangeLocked(f1, valueLocked("mod_freq2", f1));
    return kLightSpeed / (2.0 * f1);
}

const std::vector<CameraState::FrequencyPair>& CameraState::dealiasedPairsLocked() const
{
    std::vector<double> steps = frequencyStepsLocked();
    if (steps != pairSteps_) {
        pairSteps_ = std::move(steps);
        pairs_.clear();
        pairs_.reserve(pairSteps_.size() * pairSteps_.size());
        for (double a : pairSteps_)
            for (double b : pairSteps_)
                pairs_.push_back({dealiasedRangeLocked(a, b), a, b});
        std::stable_sort(pairs_.begin(), pairs_.end(),
                         [](const FrequencyPair& x, const FrequencyPair& y) { return x.range < y.range; });
    }
    return pairs_;
}

// Without dealiasing the range follows mod_freq1 alone: from what its highest
// to what its lowest frequency reaches. With it, from that of the highest
// frequency twice to the longest any pair reaches. Rounded inwards to whole
// centimetres, so that an editor showing two decimals offers nothing beyond
// them.
std::pair<double, double> CameraState::rangeLimitsLocked(const ParamSpec& spec) const
{
    const double lowest = quantiseLocked(kMinFreq), highest = quantiseLocked(kMaxFreq);
    double lower = kLightSpeed / (2.0 * highest), upper = kLightSpeed / (2.0 * lowest);
    if (valueLocked("dealias_en", 0.0) != 0.0) {
        const auto& pairs = dealiasedPairsLocked();
        upper = pairs.empty() ? model.maxDealiasedRange : pairs.back().range; // any frequencies: any divisor
    }
    lower = std::max(spec.lower, std::ceil(lower * 100.0 - 1e-9) / 100.0);
    upper = std::min(spec.upper, std::floor(upper * 100.0 + 1e-9) / 100.0);
    return {lower, std::max(lower, upper)};
}

std::pair<double, double> CameraState::limitsLocked(const ParamSpec& spec) const
{
    if (spec.name == "unambiguous_range")
        return rangeLimitsLocked(spec);
    return ParamHost::limitsLocked(spec);
}

// A range is reached through the modulation frequencies: without dealiasing
// through mod_freq1 alone, with it through a pair whose common divisor gives
// it. A range outside the limits is refused; one a hair beyond them (a
// float of a limit) is taken as the limit.
Result<double> CameraState::writeRangeLocked(double range)
{
    const ParamSpec* spec = findLocked("unambiguous_range");
    if (!spec)
        return {};
    const auto limits = rangeLimitsLocked(*spec);
    const double lower = limits.first, upper = limits.second;
    constexpr double slack = 1e-4;
    if (!(range >= lower - slack && range <= upper + slack))
        return {};
    range = std::clamp(range, lower, upper);
    if (valueLocked("dealias_en", 0.0) == 0.0) {
        const double f = kLightSpeed / (2.0 * range);
        if (f < kMinFreq - 1e-6 || f > kMaxFreq + 1e-6)
            return {};
        storeLocked("mod_freq1", quantiseLocked(f));
        return {true, rangeLocked()};
    }
    const double f1 = valueLocked("mod_freq1", 37.5), f2 = valueLocked("mod_freq2", f1);
    // The pair nearest the range (within the limits, as an editor shows it:
    // a range a little beyond a limit reaches that limit); of equals, one
    // that keeps mod_freq1, then mod_freq2, then the finer (higher) pair.
    std::optional<FrequencyPair> best;
    double bestError = 0.0;
    const auto error = [&](double reached) { return std::fabs(std::clamp(reached, lower, upper) - range); };
    const auto rank = [f1, f2](const FrequencyPair& x) {
        return std::make_tuple(x.f1 != f1, x.f2 != f2, -(x.f1 + x.f2));
    };
    const auto consider = [&](const FrequencyPair& pair) {
        const double e = error(pair.range);
        if (!best || e < bestError - 1e-9 || (e <= bestError + 1e-9 && rank(pair) < rank(*best))) {
            best = pair;
            bestError = e;
        }
    };
    const auto& pairs = dealiasedPairsLocked();
    if (pairs.empty()) {
        // Any frequencies: neighbouring multiples of the divisor the range
        // asks for, nearest mod_freq1, or one frequency twice.
        const double g = kLightSpeed / (2.0 * range);
        const double first = std::ceil(kMinFreq / g - 1e-9), last = std::floor(kMaxFreq / g + 1e-9) - 1.0;
        if (first <= last) {
            const double m = std::clamp(std::round(f1 / g), first, last);
            consider({dealiasedRangeLocked(m * g, (m + 1.0) * g), m * g, (m + 1.0) * g});
        }
        if (g >= kMinFreq - 1e-9 && g <= kMaxFreq + 1e-9)
            consider({dealiasedRangeLocked(g, g), g, g});
    } else {
        // The pairs by range: those nearest it lie on either side of where
        // it would stand; every pair as near as the nearest is weighed.
        const auto at = std::lower_bound(pairs.begin(), pairs.end(), range, [&](const FrequencyPair& x, double r) {
            return std::clamp(x.range, lower, upper) < r;
        });
        double nearest = std::numeric_limits<double>::infinity();
        if (at != pairs.end())
            nearest = error(at->range);
        if (at != pairs.begin())
            nearest = std::min(nearest, error(std::prev(at)->range));
        for (auto it = at; it != pairs.end() && error(it->range) <= nearest + 1e-9; ++it)
            consider(*it);
        for (auto it = at; it != pairs.begin() && error(std::prev(it)->range) <= nearest + 1e-9; --it)
            consider(*std::prev(it));
    }
    if (!best)
        return {};
    storeLocked("mod_freq1", best->f1);
    storeLocked("mod_freq2", best->f2);
    return {true, rangeLocked()};
}

double CameraState::readLocked(const ParamSpec& spec) const
{
    if (spec.name == "unambiguous_range")
        return rangeLocked();
    if (spec.name == "ma" || spec.name == "mb") {
        // The dealiasing coefficients: f2 / g and f1 / g.
        const double f1 = valueLocked("mod_freq1", 37.5);
        const Ratio ratio = frequencyRatio(f1, valueLocked("mod_freq2", f1));
        return static_cast<double>(spec.name == "ma" ? ratio.q : ratio.p);
    }
    if (spec.name == "chip_temp") {
        // Drifts slowly and warms with longer integration.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - connectedAt_).count();
        return 35.0 + 0.8 * std::sin(t / 7.0) + 0.004 * (valueLocked("intg_time", 200.0) - 200.0);
    }
    return ParamHost::readLocked(spec);
}

Result<double> CameraState::writeLocked(const ParamSpec& spec, double value)
{
    if (spec.name == "unambiguous_range")
        return writeRangeLocked(value);
    if (spec.name == "mod_freq1" || spec.name == "mod_freq2") {
        const double q = quantiseLocked(value);
        storeLocked(spec.name, q);
        return {true, q};
    }
    if (spec.name == "vco_freq" && model.vcoQuantised) {
        // Keep each divider where the new VCO allows it, else requantise.
        const double oldVco = valueLocked("vco_freq", 600.0);
        const double vco = clampToSpec(spec, value);
        storeLocked("vco_freq", vco);
        for (const char* name : {"mod_freq1", "mod_freq2"}) {
            if (!findLocked(name))
                continue;
            const double f = valueLocked(name);
            const double kept = vco / std::round(oldVco / f);
            storeLocked(name, kept >= kMinFreq && kept <= kMaxFreq ? kept : quantiseLocked(f));
        }
        return {true, vco};
    }
    return ParamHost::writeLocked(spec, value);
}

void CameraState::buildParams()
{
    auto host = shared_from_this();
    for (const auto& spec : specs())
        params[spec.name] = makeParameter(spec, host, false);
}

// --- stream parameters, reads ------------------------------------------------------

Result<float> CameraState::streamParam(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_);
    if (!connected)
        return {};
    if (name == "depthScalingFactor") {
        // Same float as "unambiguous_range" reads, so range / factor is 4096.
        const float range = static_cast<float>(rangeLocked());
        return {true, range / 4096.f};
    }
    if (name == "amplitudeScalingFactor")
        return {true, 1.f};
    return {};
}

Result<float> CameraState::getf(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_);
    const ParamSpec* spec = findLocked(name);
    if (!connected || !spec || spec->io == Parameter::IO_WRITE_ONLY || !isNumeric(spec->kind))
        return {};
    if (shared()->consume("getf:" + name))
        return {};
    return {true, static_cast<float>(readLocked(*spec))};
}

} // namespace Tavik::detail
