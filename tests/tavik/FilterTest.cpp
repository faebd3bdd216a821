// Filters: what the system offers, the chain rules, and what filters do.

#include "TavikTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tavik/src/Detail.h" // to read a chain

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <set>

using namespace Tavik;
using TavikTest::Rig;

// Checks the names offered, in their order; that each one can be created for at least one frame
// type; that the simulation switch adds two filters nobody can create; and what each description
// says it supports.
TEST(Filters, OfferedInAFixedOrderWithDescriptions)
{
    CameraSystem system;
    std::vector<std::string> expected = {"Tavik::MedianFilter",          "Tavik::TemporalMedianFilter",
                                         "Tavik::BilateralFilter",       "Tavik::AmplitudeGateFilter",
                                         "Tavik::RawFrameAverageFilter", "Tavik::PointCloud::OutlierFilter",
                                         "Tavik::PassThroughFilter"};
    EXPECT_EQ(system.getSupportedFilters(), expected);
    // Each is made for some frame type.
    for (const auto& name : system.getSupportedFilters()) {
        // Counts the frame types from 0 up to FRAME_TYPE_COUNT for which creation gives a filter:
        // each non-null result adds 1.
        int types = 0;
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            types += system.createFilter(name, t) != nullptr;
        EXPECT_GT(types, 0) << name;
    }
    // Tests of refused creations may have those made for none offered too.
    system.simulation().offerUncreatableFilters(true);
    // The two uncreatable names come after the seven usual ones, in this order.
    expected.insert(expected.end(), {"Tavik::LegacyFilter", "Tavik::ReservedFilter"});
    EXPECT_EQ(system.getSupportedFilters(), expected);
    // The switch acts only on the system it was set on: a fresh CameraSystem still offers just the
    // seven.
    EXPECT_EQ(CameraSystem().getSupportedFilters().size(), 7u);

    // Gives the frame types a description supports, or {-1} when there is no description at all,
    // so "no description" (LegacyFilter) is told apart from "supports none" (ReservedFilter, an
    // empty list).
    auto supported = [&](const std::string& name) {
        FilterDescription d;
        std::vector<FrameType> types;
        if (!system.getFilterDescription(name, d))
            return std::vector<FrameType>{-1};
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            if (d.supports(t))
                types.push_back(t);
        return types;
    };
    // The refusal reasons further down read type 1 as raw processed, 2 as depth and 3 as point
    // cloud, so the median takes raw processed and depth frames.
    EXPECT_EQ(supported("Tavik::MedianFilter"), (std::vector<FrameType>{1, 2}));
    EXPECT_EQ(supported("Tavik::AmplitudeGateFilter"), (std::vector<FrameType>{1, 3}));
    EXPECT_EQ(supported("Tavik::RawFrameAverageFilter"), (std::vector<FrameType>{0}));
    EXPECT_EQ(supported("Tavik::PointCloud::OutlierFilter"), (std::vector<FrameType>{3}));
    EXPECT_EQ(supported("Tavik::PassThroughFilter"), (std::vector<FrameType>{0, 1, 2, 3}));
    EXPECT_EQ(supported("Tavik::ReservedFilter"), std::vector<FrameType>{});
    EXPECT_EQ(supported("Tavik::LegacyFilter"), std::vector<FrameType>{-1});
    EXPECT_EQ(supported("Nothing"), std::vector<FrameType>{-1});

    // A reused description is cleared before it is filled.
    FilterDescription d;
    // PassThroughFilter supports all four types; RawFrameAverageFilter supports only 0, so type 1
    // must be gone after the second fill.
    ASSERT_TRUE(system.getFilterDescription("Tavik::PassThroughFilter", d));
    ASSERT_TRUE(system.getFilterDescription("Tavik::RawFrameAverageFilter", d));
    EXPECT_FALSE(d.supports(1));
    // A type outside the valid range is never supported.
    EXPECT_FALSE(d.supports(7));
}

// Creation needs a full name, a frame type the description allows, and no injected failure.
TEST(Filters, CreatedOnlyWhereTheyCanStand)
{
    CameraSystem system;
    auto median = system.createFilter("Tavik::MedianFilter", 1);
    ASSERT_TRUE(median);
    EXPECT_EQ(median->name(), "Tavik::MedianFilter");
    EXPECT_EQ(median->frameType(), 1);
    // Each call makes a new filter; none is shared or cached.
    EXPECT_NE(system.createFilter("Tavik::MedianFilter", 1), median); // always a new one
    EXPECT_FALSE(system.createFilter("Tavik::RawFrameAverageFilter", 1));
    EXPECT_FALSE(system.createFilter("Tavik::PointCloud::OutlierFilter", 1));
    EXPECT_FALSE(system.createFilter("Tavik::LegacyFilter", 0));
    EXPECT_FALSE(system.createFilter("Tavik::ReservedFilter", 0));
    // Type 4 is refused even for a filter that exists.
    EXPECT_FALSE(system.createFilter("Tavik::MedianFilter", 4));
    // The name has to carry its namespace prefix.
    EXPECT_FALSE(system.createFilter("MedianFilter", 1));
    // failNext makes only the next createFilter call fail; the call after it succeeds again.
    system.simulation().failNext("createFilter");
    EXPECT_FALSE(system.createFilter("Tavik::PassThroughFilter", 1));
    EXPECT_TRUE(system.createFilter("Tavik::PassThroughFilter", 1));
    EXPECT_TRUE(system.createFilter("Tavik::PassThroughFilter", 1)->parameters().empty());
}

// The reason a refused creation writes, one for each way creation can fail.
TEST(Filters, ARefusedCreationSaysWhy)
{
    CameraSystem system;
    // Seeds the reason with "untouched" so the test can see it get overwritten, and checks that
    // creation is refused.
    const auto why = [&](const std::string& name, FrameType type) {
        std::string reason = "untouched";
        EXPECT_FALSE(system.createFilter(name, type, &reason)) << name;
        return reason;
    };
    // Which frame types the filter takes.
    EXPECT_EQ(why("Tavik::PointCloud::OutlierFilter", 1), "it takes only point-cloud frames");
    EXPECT_EQ(why("Tavik::AmplitudeGateFilter", 2), "it takes only raw processed and point-cloud frames");
    EXPECT_EQ(why("Tavik::MedianFilter", 0), "it takes only raw processed and depth frames");
    EXPECT_EQ(why("Tavik::ReservedFilter", 0), "it takes no frames");
    EXPECT_EQ(why("Tavik::LegacyFilter", 0), "the filter has no description");
    // The name is judged before the frame type.
    EXPECT_EQ(why("MedianFilter", 1), "no filter of that name");
    // An out-of-range type gets its own reason, not the filter's list of types.
    EXPECT_EQ(why("Tavik::MedianFilter", 4), "no frame type 4");
    system.simulation().failNext("createFilter");
    EXPECT_EQ(why("Tavik::PassThroughFilter", 1), "refused by the camera system");

    // A creation that succeeds leaves the reason string as it was.
    std::string untouched = "untouched";
    EXPECT_TRUE(system.createFilter("Tavik::PassThroughFilter", 1, &untouched));
    EXPECT_EQ(untouched, "untouched");
}

// Parameter kinds, casts, ranges, access modes and injected read failures, checked on the gate and
// median filters.
TEST(Filters, ParametersOfEveryFilterKind)
{
    CameraSystem system;
    auto gate = system.createFilter("Tavik::AmplitudeGateFilter", 1);
    auto params = gate->parameters();
    std::vector<std::string> names;
    for (auto& p : params)
        names.push_back(p.first);
    // The names are expected in alphabetical order, the order the parameter collection iterates
    // in.
    EXPECT_EQ(names, (std::vector<std::string>{"dropped", "invert", "mode", "threshold"}));
    EXPECT_TRUE(SignedFilterParameter::typeCast(params["threshold"]));
    EXPECT_FALSE(EnumFilterParameter::typeCast(params["threshold"]));
    EXPECT_TRUE(EnumFilterParameter::typeCast(params["mode"]));
    // An enum parameter also casts to a signed one, so it is a kind of signed parameter.
    EXPECT_TRUE(SignedFilterParameter::typeCast(params["mode"]));
    EXPECT_TRUE(BoolFilterParameter::typeCast(params["invert"]));
    // Filter parameters are their own family: a BoolFilterParameter does not cast to the
    // camera-side BoolParameter.
    EXPECT_FALSE(BoolParameter::typeCast(params["invert"])); // filter side only
    EXPECT_EQ(EnumFilterParameter::typeCast(params["mode"])->valueMeaning(),
              (std::vector<std::string>{"Zero", "Drop", "Flag"}));
    EXPECT_EQ(params["dropped"]->ioType(), Parameter::IO_READ_ONLY);
    // A read-only parameter refuses every write.
    EXPECT_FALSE(gate->setu("dropped", 5).ok);
    EXPECT_TRUE(gate->setb("invert", false).ok);
    // Writing a value equal to the current one still succeeds, so a caller never has to compare
    // first.
    EXPECT_TRUE(gate->setb("invert", false).ok); // written every time
    // An out-of-range value is clamped, not refused: -200 becomes -100, and the result reports the
    // clamped value.
    EXPECT_EQ(gate->seti("threshold", -200).value, -100);
    // The mode has three meanings (0 to 2), so 3 is refused.
    EXPECT_FALSE(gate->seti("mode", 3).ok);
    // A signed parameter refuses the unsigned setter.
    EXPECT_FALSE(gate->setu("threshold", 3).ok); // wrong setter

    auto median = system.createFilter("Tavik::MedianFilter", 2);
    auto size = UnsignedFilterParameter::typeCast(median->parameters()["size"]);
    // An even size of 4 is refused, and the result then carries 3.
    EXPECT_FALSE(median->setu("size", 4).ok);
    EXPECT_EQ(median->setu("size", 4).value, 3u);
    EXPECT_TRUE(median->setu("size", 5).ok);
    // The parameter object fetched before the write reads the new value.
    EXPECT_EQ(size->get().value, 5u);
    auto deadband = FloatFilterParameter::typeCast(median->parameters()["deadband"]);
    EXPECT_EQ(deadband->displayName(), "Deadband");
    EXPECT_NE(deadband->description().find('$'), std::string::npos);
    EXPECT_FLOAT_EQ(deadband->get().value, 0.05f);

    // The injected failure is aimed at reads of this one parameter by name.
    system.simulation().failNext("get:deadband");
    EXPECT_FALSE(deadband->get().ok);
}

// Indexes from addFilter, their meaning across chains and cameras, and the per-camera call count.
TEST(FilterChains, IndexesAreStableAndSystemWide)
{
    Rig rig;
    CameraSystem& sys = rig.system;
    const DepthCameraPtr& cam = rig.camera;
    auto f1 = sys.createFilter("Tavik::MedianFilter", 1);
    auto f2 = sys.createFilter("Tavik::BilateralFilter", 1);
    auto f3 = sys.createFilter("Tavik::PassThroughFilter", 1);
    const int i1 = cam->addFilter(f1, 1);
    const int i2 = cam->addFilter(f2, 1);
    ASSERT_GE(i1, 0);
    ASSERT_GE(i2, 0);
    EXPECT_NE(i1, i2);
    // A filter can stand in only one chain at a time.
    EXPECT_LT(cam->addFilter(f1, 1), 0); // already in a chain
    // f3 was made for type 1, so chain 2 refuses it.
    EXPECT_LT(cam->addFilter(f3, 2), 0); // made for another type
    // The before index must name a member of this chain.
    EXPECT_LT(cam->addFilter(f3, 1, 999), 0); // no such member
    EXPECT_LT(cam->addFilter(nullptr, 1), 0);
    // Inserted ahead of f2; the returned index is used as an insertion point below.
    const int i3 = cam->addFilter(f3, 1, i2); // before f2

    EXPECT_TRUE(cam->removeFilter(i1, 1));
    EXPECT_FALSE(cam->removeFilter(i1, 1)); // second removal
    // i2 lives in chain 1, so asking chain 2 to remove it fails.
    EXPECT_FALSE(cam->removeFilter(i2, 2)); // wrong chain
    // The others keep their indexes, and a re-added filter gets a new one.
    f1->reset();
    // The filter is reset before it is added again.
    const int i1b = cam->addFilter(f1, 1, i3);
    EXPECT_GE(i1b, 0);
    EXPECT_NE(i1b, i1);
    EXPECT_TRUE(cam->removeFilter(i2, 1));
    EXPECT_TRUE(cam->removeFilter(i3, 1));

    // A stale index of another camera names nothing here.
    auto other = sys.connect(rig.devices[1]);
    auto g = sys.createFilter("Tavik::PassThroughFilter", 1);
    const int j = other->addFilter(g, 1);
    // The index counter belongs to the system, not the camera: the other camera's first index
    // comes after every index given here.
    EXPECT_GT(j, i1b);
    EXPECT_FALSE(cam->removeFilter(j, 1));
    EXPECT_TRUE(cam->removeFilter(i1b, 1));

    // Every call is counted on the camera it reached, refused ones included.
    EXPECT_EQ(sys.simulation().filterCalls(cam), 15);
    EXPECT_EQ(sys.simulation().filterCalls(other), 1);
    // A null camera has no count.
    EXPECT_EQ(sys.simulation().filterCalls(nullptr), 0);
}

// Order within a chain, and that no index is ever handed out twice, across removals, re-additions,
// chains and cameras.
TEST(FilterChains, AnIndexNamesItsFilterUntilRemovedAndIsNeverReused)
{
    Rig rig;
    CameraSystem& sys = rig.system;
    const DepthCameraPtr& cam = rig.camera;
    // Copies the chain's filters in order while holding the camera state's lock.
    auto chain = [&](FrameType type) {
        return cam->state()->withLock([&] {
            std::vector<FilterPtr> filters;
            for (const auto& entry : cam->state()->chains[type])
                filters.push_back(entry.filter);
            return filters;
        });
    };
    std::set<int> given;
    // Adds a filter and records its index, failing if the same index was given before.
    auto add = [&](const FilterPtr& filter, FrameType type, int before = -1) {
        const int index = cam->addFilter(filter, type, before);
        EXPECT_GE(index, 0);
        EXPECT_TRUE(given.insert(index).second) << "index " << index << " given twice";
        return index;
    };
    auto make = [&] { return sys.createFilter("Tavik::PassThroughFilter", 1); };
    auto a = make(), b = make(), c = make(), d = make(), e = make();

    const int ia = add(a, 1), ib = add(b, 1), ic = add(c, 1);
    ASSERT_TRUE(cam->removeFilter(ia, 1));
    // d goes before c using c's original index, even though a was removed ahead of c.
    add(d, 1, ic); // c keeps its index after a removal ahead of it
    EXPECT_EQ(chain(1), (std::vector<FilterPtr>{b, d, c}));
    // e goes before b, so it becomes the new head.
    add(e, 1, ib);
    EXPECT_EQ(chain(1), (std::vector<FilterPtr>{e, b, d, c}));
    ASSERT_TRUE(cam->removeFilter(ib, 1));
    ASSERT_TRUE(cam->removeFilter(ic, 1));
    EXPECT_EQ(chain(1), (std::vector<FilterPtr>{e, d}));
    EXPECT_FALSE(cam->removeFilter(ib, 1)); // a removed filter's index names nothing
    // ic was removed, so inserting before it is refused.
    EXPECT_LT(cam->addFilter(make(), 1, ic), 0);

    // Removed and re-added filters, in other chains and on another camera:
    // every index is new.
    auto other = sys.connect(rig.devices[1]);
    // Ten rounds of re-adding a on cam and adding a fresh filter to the other camera's chain 2;
    // every index from either camera must be new.
    for (int round = 0; round < 10; ++round) {
        a->reset();
        const int again = add(a, 1);
        ASSERT_TRUE(cam->removeFilter(again, 1));
        const int there = other->addFilter(sys.createFilter("Tavik::PassThroughFilter", 2), 2);
        EXPECT_TRUE(given.insert(there).second);
        ASSERT_TRUE(other->removeFilter(there, 2));
    }
    // None of the churn touched the two filters left in chain 1.
    EXPECT_EQ(chain(1), (std::vector<FilterPtr>{e, d}));
}

// A chain takes four filters; injected failures refuse one call and leave the chain unchanged.
TEST(FilterChains, HoldFourAndHonourInjectedRefusals)
{
    Rig rig;
    std::vector<int> indexes;
    for (int i = 0; i < 4; ++i)
        indexes.push_back(rig.camera->addFilter(rig.system.createFilter("Tavik::PassThroughFilter", 3), 3));
    EXPECT_TRUE(std::all_of(indexes.begin(), indexes.end(), [](int i) { return i >= 0; }));
    auto fifth = rig.system.createFilter("Tavik::PassThroughFilter", 3);
    // The fifth filter in chain 3 is refused.
    EXPECT_LT(rig.camera->addFilter(fifth, 3), 0);
    // The limit counts per chain: chain 2 still takes a filter.
    EXPECT_GE(rig.camera->addFilter(rig.system.createFilter("Tavik::PassThroughFilter", 2), 2), 0); // other chain

    rig.system.simulation().failNext("removeFilter");
    // The injected refusal removes nothing, so the same index is still there to remove.
    EXPECT_FALSE(rig.camera->removeFilter(indexes[0], 3));
    EXPECT_TRUE(rig.camera->removeFilter(indexes[0], 3));
    rig.system.simulation().failNext("addFilter");
    // Now there is room, but the injected failure refuses the addition; the next try succeeds.
    EXPECT_LT(rig.camera->addFilter(fifth, 3), 0);
    EXPECT_GE(rig.camera->addFilter(fifth, 3), 0);
}

// The reason a refused addition writes, one for each way an addition can fail.
TEST(FilterChains, ARefusedAdditionSaysWhy)
{
    Rig rig;
    const auto make = [&](FrameType type) { return rig.system.createFilter("Tavik::PassThroughFilter", type); };
    // Seeds the reason with "untouched" and checks that the addition is refused.
    const auto why = [&](const FilterPtr& filter, FrameType type, int before = -1) {
        std::string reason = "untouched";
        EXPECT_LT(rig.camera->addFilter(filter, type, before, &reason), 0);
        return reason;
    };
    const auto made = make(3);
    std::string untouched = "untouched";
    // An addition that succeeds leaves the reason as it was.
    ASSERT_GE(rig.camera->addFilter(made, 3, -1, &untouched), 0);
    EXPECT_EQ(untouched, "untouched");
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(rig.camera->addFilter(make(3), 3), 0);
    // Chain 3 is now full with four filters.
    EXPECT_EQ(why(make(3), 3), "a chain holds at most 4 filters");
    // made already stands in chain 3, yet the reason names its frame type, so the type is checked
    // before membership.
    EXPECT_EQ(why(made, 2), "the filter was made for point-cloud frames");
    EXPECT_EQ(why(make(2), 2, 999), "no filter of index 999 in that chain");
    EXPECT_EQ(why(nullptr, 2), "no filter given");
    EXPECT_EQ(why(make(2), 7), "no frame type 7");
    const auto twice = make(2);
    ASSERT_GE(rig.camera->addFilter(twice, 2), 0);
    // The same filter is refused a second place even in its own chain.
    EXPECT_EQ(why(twice, 2), "the filter stands in a chain already");
    rig.system.simulation().failNext("addFilter");
    EXPECT_EQ(why(make(2), 2), "refused by the camera");
    ASSERT_TRUE(rig.system.disconnect(rig.camera));
    // After disconnect, additions are refused with a reason of their own.
    EXPECT_EQ(why(make(2), 2), "the camera is not connected");
}

// A gate on processed frames zeroes amplitudes, its counter matches, and depth and points follow;
// removal takes effect with the next set.
TEST(FilterChains, FiltersActOnDeliveredFrames)
{
    Rig rig;
    rig.record();
    auto gate = rig.system.createFilter("Tavik::AmplitudeGateFilter", FRAME_RAW_FRAME_PROCESSED);
    ASSERT_TRUE(gate->seti("threshold", 4095).ok); // gates every unsaturated pixel
    const int index = rig.camera->addFilter(gate, FRAME_RAW_FRAME_PROCESSED);
    ASSERT_GE(index, 0);
    auto set = rig.nextSet();
    const Frame& proc = *set[FRAME_RAW_FRAME_PROCESSED];
    const auto zeros = std::count(proc.amplitude.begin(), proc.amplitude.end(), 0);
    // More than nine tenths of the pixels must be gated.
    EXPECT_GT(zeros, static_cast<long>(proc.amplitude.size() * 9 / 10));
    auto dropped = UnsignedFilterParameter::typeCast(gate->parameters()["dropped"])->get();
    EXPECT_TRUE(dropped.ok);
    // The read-only counter equals the zeros in this set, so it counts the gated pixels of the
    // frame it last filtered.
    EXPECT_EQ(dropped.value, static_cast<uint32_t>(zeros));
    // A gated pixel has no depth and no point; removal takes effect with the next set.
    const Frame& depth = *set[FRAME_DEPTH_FRAME];
    const Frame& cloud = *set[FRAME_XYZI_POINT_CLOUD_FRAME];
    long gatedWithout = 0;
    // Each pixel gated in the processed frame must also have zero depth, zero amplitude and a
    // point at z 0.
    for (std::size_t i = 0; i < proc.amplitude.size(); ++i)
        if (proc.amplitude[i] == 0)
            gatedWithout += depth.depth[i] == 0.f && depth.amplitude[i] == 0 && cloud.points[i].z == 0.f;
    EXPECT_EQ(gatedWithout, zeros);
    ASSERT_TRUE(rig.camera->removeFilter(index, FRAME_RAW_FRAME_PROCESSED));
    set = rig.nextSet();
    // Once the gate is gone, fewer than 100 zero amplitudes remain.
    EXPECT_LT(std::count(set[FRAME_RAW_FRAME_PROCESSED]->amplitude.begin(),
                         set[FRAME_RAW_FRAME_PROCESSED]->amplitude.end(), 0),
              100);
}

// Two rigs render the same first set; only the first runs a median over the processed phase.
TEST(FilterChains, DepthAndPointsFollowTheFilteredPhase)
{
    // Two cameras of one seed render the same first set; one smooths its phase.
    Rig filtered, plain;
    filtered.record();
    plain.record();
    auto median = filtered.system.createFilter("Tavik::MedianFilter", FRAME_RAW_FRAME_PROCESSED);
    ASSERT_TRUE(median->setu("size", 7).ok);
    // A deadband of 0 lets the median replace any pixel that differs from it.
    ASSERT_TRUE(median->setf("deadband", 0.f).ok);
    ASSERT_GE(filtered.camera->addFilter(median, FRAME_RAW_FRAME_PROCESSED), 0);
    const auto set = filtered.nextSet();
    const auto reference = plain.nextSet();
    const float range = filtered.camera->getf("unambiguous_range").value;
    ASSERT_GT(range, 0.f);

    const Frame& proc = *set[FRAME_RAW_FRAME_PROCESSED];
    const Frame& depth = *set[FRAME_DEPTH_FRAME];
    const Frame& cloud = *set[FRAME_XYZI_POINT_CLOUD_FRAME];
    const Frame& plainDepth = *reference[FRAME_DEPTH_FRAME];
    std::size_t moved = 0, valid = 0;
    for (std::size_t i = 0; i < depth.depth.size(); ++i) {
        const float d = depth.depth[i];
        const XYZIPoint& p = cloud.points[i];
        // A flagged or zero-amplitude pixel has no depth and no point.
        if (proc.flags[i] != 0 || proc.amplitude[i] == 0) {
            EXPECT_EQ(d, 0.f) << i;
            EXPECT_EQ(p.z, 0.f) << i;
            continue;
        }
        ++valid;
        // The point lies at the depth, at a distance within the pixel's
        // phase count.
        ASSERT_EQ(p.z, d) << i;
        // Turns the point's distance back into phase counts over the unambiguous range: with a
        // range of 5 and a distance of 2.5, 2048 counts.
        const float counts = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) / range * 4096.f;
        // The counts must fall between the phase and one count above it, with 0.05 to spare on
        // either side.
        ASSERT_GT(counts, proc.phase[i] - 0.05f) << i;
        ASSERT_LT(counts, proc.phase[i] + 1.05f) << i;
        // A pixel counts as moved when its depth differs from the unfiltered one by more than one
        // count's share of the range.
        moved += std::abs(d - plainDepth.depth[i]) > range / 4096.f;
    }
    EXPECT_GT(valid, depth.depth.size() / 2);
    EXPECT_GT(moved, 100u); // the smoothing reached the depth
}

// Pass-through filters on both the processed and the depth chains leave the output identical to an
// unfiltered run.
TEST(FilterChains, FiltersThatChangeNothingLeaveDepthAndPointsAsRendered)
{
    Rig filtered, plain;
    filtered.record();
    plain.record();
    for (FrameType type : {FRAME_RAW_FRAME_PROCESSED, FRAME_DEPTH_FRAME})
        ASSERT_GE(filtered.camera->addFilter(filtered.system.createFilter("Tavik::PassThroughFilter", type), type), 0);
    const auto set = filtered.nextSet();
    const auto reference = plain.nextSet();
    EXPECT_EQ(set[FRAME_DEPTH_FRAME]->depth, reference[FRAME_DEPTH_FRAME]->depth);
    EXPECT_EQ(set[FRAME_DEPTH_FRAME]->amplitude, reference[FRAME_DEPTH_FRAME]->amplitude);
    const auto& points = set[FRAME_XYZI_POINT_CLOUD_FRAME]->points;
    const auto& plainPoints = reference[FRAME_XYZI_POINT_CLOUD_FRAME]->points;
    ASSERT_EQ(points.size(), plainPoints.size());
    // The points are compared byte by byte, which also catches a sign-of-zero difference that a
    // float comparison would let through.
    EXPECT_EQ(std::memcmp(points.data(), plainPoints.data(), points.size() * sizeof(XYZIPoint)), 0);
}

namespace {

// An 8 by 6 processed frame, 48 pixels, all at one phase, amplitude 500 and no flags.
Frame flatPhaseFrame(uint16_t value)
{
    Frame f;
    f.type = FRAME_RAW_FRAME_PROCESSED;
    f.width = 8;
    f.height = 6;
    f.phase.assign(48, value);
    f.amplitude.assign(48, 500);
    f.flags.assign(48, 0);
    return f;
}

} // namespace

TEST(FilterAlgorithms, SpatialMedianRemovesASpike)
{
    CameraSystem system;
    auto median = system.createFilter("Tavik::MedianFilter", FRAME_RAW_FRAME_PROCESSED);
    Frame f = flatPhaseFrame(1000);
    // Pixel 20 is row 2, column 4; at 3000 among neighbours of 1000 it takes their median.
    f.phase[20] = 3000;
    // 1010 is close enough to its neighbours to stay under the default deadband.
    f.phase[21] = 1010; // inside the deadband: kept
    median->apply(f);
    EXPECT_EQ(f.phase[20], 1000);
    EXPECT_EQ(f.phase[21], 1010);
    // A frame of another type passes through the median unchanged.
    Frame depth; // another type passes untouched
    depth.type = FRAME_DEPTH_FRAME;
    depth.width = 2;
    depth.height = 1;
    depth.depth = {1.f, 2.f};
    median->apply(depth);
    EXPECT_EQ(depth.depth, (std::vector<float>{1.f, 2.f}));
}

TEST(FilterAlgorithms, TemporalMedianKeepsHistoryUntilReset)
{
    CameraSystem system;
    auto temporal = system.createFilter("Tavik::TemporalMedianFilter", FRAME_RAW_FRAME_PROCESSED);
    // A deadband of 0 makes every difference from the median count.
    ASSERT_TRUE(temporal->setf("deadband", 0.f).ok);
    Frame a = flatPhaseFrame(1000), b = flatPhaseFrame(1000), spike = flatPhaseFrame(4000);
    temporal->apply(a);
    temporal->apply(b);
    temporal->apply(spike);
    // The filter keeps the last three frames of each pixel: the median of 1000, 1000 and 4000 is
    // 1000.
    EXPECT_EQ(spike.phase[0], 1000); // median of 1000, 1000, 4000
    temporal->reset();
    Frame fresh = flatPhaseFrame(4000);
    temporal->apply(fresh);
    // After reset there is no history, so the first frame passes as it is.
    EXPECT_EQ(fresh.phase[0], 4000);
}

TEST(FilterAlgorithms, OutlierAndGateOnPointClouds)
{
    CameraSystem system;
    // The outlier filter on a 5 by 5 cloud, then the gate on point clouds with mode "Drop" and
    // with invert.
    auto outlier = system.createFilter("Tavik::PointCloud::OutlierFilter", FRAME_XYZI_POINT_CLOUD_FRAME);
    ASSERT_TRUE(outlier->setu("neighbours", 4).ok);
    Frame cloud;
    cloud.type = FRAME_XYZI_POINT_CLOUD_FRAME;
    cloud.width = 5;
    cloud.height = 5;
    for (int i = 0; i < 25; ++i)
        cloud.points.push_back({0.001f * (i % 5), 0.001f * (i / 5), 2.f, 100.f});
    // Point 12 is the centre of the grid.
    cloud.points[12].z = 3.f; // far from its neighbours
    outlier->apply(cloud);
    EXPECT_EQ(cloud.points[12].z, 0.f);
    EXPECT_EQ(cloud.points[11].z, 2.f);

    auto gate = system.createFilter("Tavik::AmplitudeGateFilter", FRAME_XYZI_POINT_CLOUD_FRAME);
    ASSERT_TRUE(gate->seti("mode", 1).ok); // drop: the point becomes invalid, intensity stays
    // Point 3 gets a low intensity; the others keep 100.
    cloud.points[3].i = 5.f;
    gate->apply(cloud);
    EXPECT_EQ(cloud.points[3].z, 0.f);
    // Drop clears the point's z but keeps its intensity.
    EXPECT_EQ(cloud.points[3].i, 5.f);
    EXPECT_EQ(cloud.points[4].z, 2.f);
    ASSERT_TRUE(gate->setb("invert", true).ok);
    gate->apply(cloud);
    // Inverted, the gate drops the bright points instead, so point 4 goes.
    EXPECT_EQ(cloud.points[4].z, 0.f);
}

// Adds and removes filters over and over while a fast stream runs, then checks that sets still
// arrive.
TEST(FilterChains, EditsWhileStreaming)
{
    Rig rig(TavikTest::CameraA, false);
    rig.system.simulation().setCameraProfile(rig.camera, 4); // small frames, many sets
    rig.system.simulation().setFrameRate(rig.camera, 1000);
    std::atomic<int> sets{0};
    // Counts each delivered point-cloud frame as one set.
    rig.camera->registerCallback(FRAME_XYZI_POINT_CLOUD_FRAME,
                                 [&](const DepthCameraPtr&, const FramePtr&, FrameType) { ++sets; });
    ASSERT_TRUE(rig.camera->start());
    const char* names[] = {"Tavik::MedianFilter", "Tavik::BilateralFilter", "Tavik::TemporalMedianFilter",
                           "Tavik::AmplitudeGateFilter"};
    // Thirty rounds add four filters to the processed chain, set deadband 0, 0.1 or 0.2 as round %
    // 3, then remove each filter and reset it.
    for (int round = 0; round < 30; ++round) {
        std::vector<std::pair<int, FilterPtr>> added;
        for (const char* name : names) {
            auto f = rig.system.createFilter(name, FRAME_RAW_FRAME_PROCESSED);
            added.emplace_back(rig.camera->addFilter(f, FRAME_RAW_FRAME_PROCESSED), f);
            f->setf("deadband", 0.1f * (round % 3));
        }
        for (auto& a : added) {
            EXPECT_GE(a.first, 0);
            EXPECT_TRUE(rig.camera->removeFilter(a.first, FRAME_RAW_FRAME_PROCESSED));
            a.second->reset();
        }
    }
    const int before = sets;
    // The stream must still deliver three more sets after all the edits.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return sets >= before + 3; }));
}
