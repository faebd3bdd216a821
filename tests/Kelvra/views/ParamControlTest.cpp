// Handlers against the simulated camera "Quenta14Camera" and its filters.

#include "ParamTestSupport.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSpinBox>

#include <climits>

using Kelvra::BoolParamControl;
using Kelvra::EnumParamControl;
using Kelvra::EnumParameterView;
using Kelvra::FloatParamControl;
using Kelvra::IntegerParamControl;
using Kelvra::ParamControl;
using Kelvra::RangeParamControl;
using Kelvra::RangeParameterView;
using Kelvra::StrobeBoolParamControl;
using Kelvra::UnsignedIntegerParamControl;
using ParamTest::CameraFixture;
using Tavik::detail::ParamKind;

namespace {

// True when the handler's dynamic type is T or derives from it, so a base check such as
// BoolParamControl also passes for StrobeBoolParamControl. Where the exact kind matters, the tests
// pair it with an EXPECT_FALSE on the subclass.
template <class T> bool isA(const std::shared_ptr<ParamControl>& h)
{
    return dynamic_cast<T*>(h.get()) != nullptr;
}

// The first filter parameter (of any filter the system offers) that the
// given kind class accepts, with its filter.
template <class Kind> std::pair<Tavik::FilterPtr, Tavik::ParameterPtr> findFilterParam(Tavik::CameraSystem& system)
{
    // Walks the filter names, then each frame type from 0 up to FRAME_TYPE_COUNT, skipping types
    // for which createFilter gives nothing. It returns at the first parameter that Kind::typeCast
    // accepts, together with its filter, so the caller can pass that filter as the engine of
    // getParamControl.
    for (const auto& name : system.getSupportedFilters())
        for (int type = 0; type < Tavik::FRAME_TYPE_COUNT; ++type)
            if (auto filter = system.createFilter(name, type))
                for (const auto& [key, p] : filter->parameters())
                    if (Kind::typeCast(p))
                        return {filter, p};
    // An empty pair when no filter has such a parameter; callers check the filter with ASSERT_TRUE
    // before touching the parameter.
    return {};
}

} // namespace

// --- factory -------------------------------------------------------------------

using Factory = CameraFixture;

// Each camera parameter name maps to one handler class, and the type label only partly tells them
// apart: "Bool" covers both strobe and plain flags, and "Int" covers enums as well as signed
// integers.
TEST_F(Factory, CameraParametersGetTheHandlerOfTheirKind)
{
    // soft_reset gets the strobe handler, which still labels itself "Bool" like a plain flag.
    auto strobe = handler("soft_reset");
    ASSERT_TRUE(isA<StrobeBoolParamControl>(strobe));
    EXPECT_EQ(strobe->type, "Bool");

    auto flag = handler("dealias_en");
    ASSERT_TRUE(isA<BoolParamControl>(flag));
    EXPECT_FALSE(isA<StrobeBoolParamControl>(flag));
    EXPECT_EQ(flag->type, "Bool");

    auto power = handler("illum_power");
    ASSERT_TRUE(isA<EnumParamControl>(power));
    EXPECT_FALSE(isA<BoolParamControl>(power));
    EXPECT_EQ(power->type, "Int"); // enums carry the integer label

    auto offset = handler("depth_offset");
    ASSERT_TRUE(isA<IntegerParamControl>(offset));
    EXPECT_EQ(offset->type, "Int");

    auto time = handler("intg_time");
    ASSERT_TRUE(isA<UnsignedIntegerParamControl>(time));
    EXPECT_EQ(time->type, "Uint");

    auto volt = handler("mix_volt");
    ASSERT_TRUE(isA<FloatParamControl>(volt));
    EXPECT_EQ(volt->type, "Float");
    // engine holds the camera the handler was built from; releaseDepthCamera clears it in a later
    // test.
    EXPECT_EQ(volt->engine, camera);
}

// The factory gives null rather than some default handler in each case: an unknown name, an empty
// camera pointer, and a parameter-set selector it has no kind table for.
TEST_F(Factory, UnknownNamesAndMissingCamerasGiveNothing)
{
    EXPECT_EQ(handler("no_such_param"), nullptr);
    EXPECT_EQ(ParamControl::getParamControl(Tavik::DepthCameraPtr(), "mix_volt"), nullptr);
    EXPECT_EQ(ParamControl::getParamControl(camera, camera->getParam("mix_volt"), nullptr, 7), nullptr);
}

TEST_F(Factory, KindTablesAreLookedUpPerParameterSet)
{
    // A camera kind is unknown to the filter table and the other way round.
    EXPECT_EQ(
        ParamControl::getParamControl(camera, camera->getParam("mix_volt"), nullptr, ParamControl::PARAM_TYPE_FILTER),
        nullptr);

    auto [filter, boolParam] = findFilterParam<Tavik::BoolFilterParameter>(system);
    // The simulated system must offer at least one filter with a bool parameter, or the rest of
    // this test has nothing to check.
    ASSERT_TRUE(filter) << "no filter with a bool parameter";
    auto h = ParamControl::getParamControl(filter, boolParam, nullptr, ParamControl::PARAM_TYPE_FILTER);
    // Every bool filter parameter is matched by the "StrobeBool" entry.
    EXPECT_TRUE(isA<StrobeBoolParamControl>(h));
    EXPECT_EQ(h->type, "Bool");
    // Without the selector the lookup uses the table of the two-argument calls above, where camera
    // parameters are found. The filter's bool parameter has no entry there, so null comes back.
    EXPECT_EQ(ParamControl::getParamControl(filter, boolParam), nullptr);

    // Float filter parameters map to the same FloatParamControl class that camera floats use.
    auto [filter2, floatParam] = findFilterParam<Tavik::FloatFilterParameter>(system);
    ASSERT_TRUE(filter2);
    EXPECT_TRUE(isA<FloatParamControl>(
        ParamControl::getParamControl(filter2, floatParam, nullptr, ParamControl::PARAM_TYPE_FILTER)));
}

// The numeric kinds share a class template, which Qt does not see: each
// still reports its own class and casts through Qt to itself and to the range base.
TEST_F(Factory, NumericHandlersKeepTheirQtClass)
{
    auto offset = handler("depth_offset");
    auto time = handler("intg_time");
    auto volt = handler("mix_volt");
    // The fully qualified names show that each handler's metaObject is that of its own class and
    // not that of the shared range base.
    EXPECT_STREQ(offset->metaObject()->className(), "Kelvra::IntegerParamControl");
    EXPECT_STREQ(time->metaObject()->className(), "Kelvra::UnsignedIntegerParamControl");
    EXPECT_STREQ(volt->metaObject()->className(), "Kelvra::FloatParamControl");
    EXPECT_TRUE(qobject_cast<IntegerParamControl*>(offset.get()));
    EXPECT_TRUE(qobject_cast<UnsignedIntegerParamControl*>(time.get()));
    EXPECT_TRUE(qobject_cast<FloatParamControl*>(volt.get()));
    // qobject_cast follows the meta-object chain, so an integer handler must not pass as a float
    // one, while every numeric handler passes as RangeParamControl.
    EXPECT_FALSE(qobject_cast<FloatParamControl*>(offset.get()));
    for (const auto& h : {offset, time, volt})
        EXPECT_TRUE(qobject_cast<RangeParamControl*>(h.get()));
}

// With a QObject parent, the parent deletes the handler, so the shared pointer the factory returns
// must not delete it a second time.
TEST_F(Factory, HandlerWithAParentIsFreedOnce)
{
    auto* parent = new QObject();
    auto h = ParamControl::getParamControl(camera, camera->getParam("mix_volt"), parent);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->parent(), parent);
    delete parent; // takes the handler along; the pointer must not free it again
    // Resetting after the parent is gone must not free the handler again. SUCCEED marks that
    // getting here without a crash is the whole check.
    h.reset();
    SUCCEED();
}

// --- set: compare before write -------------------------------------------------

using Writing = CameraFixture;

TEST_F(Writing, SameValueIsNotWrittenOtherValueIs)
{
    auto h = handler("intg_time");
    const auto [ok, current] = h->get();
    ASSERT_TRUE(ok);
    // The unsigned handler reads back a QVariant holding unsigned 200u. The set below passes a
    // signed 200 and still counts as equal, so the comparison is by number, not by QVariant type.
    EXPECT_EQ(current, QVariant(200u));

    auto same = h->set(QVariant(200));
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.value, QVariant(200));
    // An equal value returns success together with the value passed in, and makes no camera call.
    EXPECT_EQ(calls("intg_time"), 0);

    // 350 differs from the held 200, so exactly one call is made and the new value reads back.
    auto other = h->set(QVariant(350));
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.value.toUInt(), 350u);
    EXPECT_EQ(calls("intg_time"), 1);
    EXPECT_EQ(h->get().value.toUInt(), 350u);
}

TEST_F(Writing, RefusalAndFailedReadComeBackFromTheSetter)
{
    auto h = handler("mix_volt");
    // failNext makes only the next matching operation fail. Its key is the operation and the
    // parameter name joined by a colon, as in "set:mix_volt" or "get:mix_volt".
    sim().failNext("set:mix_volt");
    auto refused = h->set(QVariant(1.5));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(calls("mix_volt"), 1);
    // The refusal leaves the held 2.75 in place.
    EXPECT_FLOAT_EQ(h->get().value.toFloat(), 2.75f);

    // A failed read always leads to a write, even of the value held.
    sim().failNext("get:mix_volt");
    // The injected read failure stops set from comparing with the held 2.75, so it writes anyway;
    // that is the second call.
    EXPECT_TRUE(h->set(QVariant(2.75)).ok);
    EXPECT_EQ(calls("mix_volt"), 2);
}

TEST_F(Writing, FloatsCompareExactly)
{
    // illum_volt starts at 2.5 (see the help-text test), so the first 0.1 is a real change.
    auto h = handler("illum_volt");
    ASSERT_TRUE(h->set(QVariant(0.1)).ok); // a double from a spin box
    EXPECT_EQ(calls("illum_volt"), 1);
    EXPECT_TRUE(h->set(QVariant(0.1)).ok); // the float read equals float(0.1)
    EXPECT_EQ(calls("illum_volt"), 1);
    EXPECT_TRUE(h->set(QVariant(0.1001)).ok); // no tolerance
    EXPECT_EQ(calls("illum_volt"), 2);
}

TEST_F(Writing, EnumAndBoolCompareToo)
{
    // illum_power holds 2 at the start, so setting 2 makes no call and setting 1 makes one.
    auto power = handler("illum_power");
    EXPECT_TRUE(power->set(QVariant(2)).ok);
    EXPECT_EQ(calls("illum_power"), 0);
    EXPECT_TRUE(power->set(QVariant(1)).ok);
    EXPECT_EQ(calls("illum_power"), 1);
    // Only equality is checked before the write, so 7 reaches the camera, which refuses it; the
    // call count still grows.
    EXPECT_FALSE(power->set(QVariant(7)).ok); // not an allowed value: refused by the camera
    EXPECT_EQ(calls("illum_power"), 2);

    // dealias_en starts false, so bools follow the same pattern: false makes no call and true
    // makes one.
    auto flag = handler("dealias_en");
    EXPECT_TRUE(flag->set(QVariant(false)).ok);
    EXPECT_EQ(calls("dealias_en"), 0);
    EXPECT_TRUE(flag->set(QVariant(true)).ok);
    EXPECT_EQ(calls("dealias_en"), 1);
    EXPECT_EQ(flag->get().value, QVariant(true));
}

// The strobe handler skips the read-and-compare step. Two equal sets make two calls, and a refused
// third set still makes a call and returns ok false.
TEST_F(Writing, StrobeWritesEveryTimeWithoutReading)
{
    auto h = handler("soft_reset");
    EXPECT_TRUE(h->set(QVariant(true)).ok);
    EXPECT_TRUE(h->set(QVariant(true)).ok);
    EXPECT_EQ(calls("soft_reset"), 2);

    sim().failNext("set:soft_reset");
    EXPECT_FALSE(h->set(QVariant(true)).ok);
    EXPECT_EQ(calls("soft_reset"), 3);
}

// After releaseDepthCamera the handler drops its engine but keeps its parameter. Writes fail
// without reaching the camera, while reads still go through.
TEST_F(Writing, ReleasedHandlerRefusesWithoutCalling)
{
    auto h = handler("intg_time");
    auto strobe = handler("soft_reset");
    h->releaseDepthCamera();
    strobe->releaseDepthCamera();
    EXPECT_EQ(h->engine, nullptr);
    ASSERT_TRUE(h->param);

    auto r = h->set(QVariant(500));
    EXPECT_FALSE(r.ok);
    // A failed set still hands back the value that was asked for.
    EXPECT_EQ(r.value, QVariant(500));
    EXPECT_FALSE(strobe->set(QVariant(true)).ok);
    EXPECT_EQ(calls("intg_time"), 0);
    EXPECT_EQ(calls("soft_reset"), 0);
    EXPECT_TRUE(h->get().ok); // reading still goes through the parameter
}

// Traces the filter strobe path. A read failure is armed before setting the held value; set
// succeeds without reading, so the armed failure is still pending and the following get is the
// call that fails.
TEST_F(Writing, FilterBoolChoiceIsWrittenWithoutReading)
{
    auto [filter, p] = findFilterParam<Tavik::BoolFilterParameter>(system);
    ASSERT_TRUE(filter);
    auto h = ParamControl::getParamControl(filter, p, nullptr, ParamControl::PARAM_TYPE_FILTER);
    const std::string name = p->name();
    const bool held = h->get().value.toBool();

    sim().failNext("get:" + name);
    EXPECT_TRUE(h->set(QVariant(held)).ok);
    EXPECT_FALSE(h->get().ok) << "set read the parameter first";
    // The opposite value is written and reads back, which shows the armed failure was used up by
    // that earlier get.
    EXPECT_TRUE(h->set(QVariant(!held)).ok);
    EXPECT_EQ(h->get().value.toBool(), !held);
}

// --- names, values and help texts ----------------------------------------------

using Texts = CameraFixture;

TEST_F(Texts, DisplayNameFallsBackToName)
{
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    // makeSpec takes the kind, the name, then minimum, maximum and current value, with an optional
    // unit after them, as the spin-box limits and display values in the edge tests show. Here the
    // range is 0 to 7 and the value is 1, with no display name.
    auto unnamed = ParamTest::addParam(engine, ParamTest::makeSpec(ParamKind::Uint, "gain_code", 0, 7, 1));
    EXPECT_EQ(ParamControl::getParamControl(engine, unnamed)->getDisplayName(), "gain_code");
    // A named camera parameter shows its display name, while getName still gives the key.
    EXPECT_EQ(handler("mix_volt")->getDisplayName(), "Mixing Voltage");
    EXPECT_EQ(handler("mix_volt")->getName(), "mix_volt");
}

TEST_F(Texts, HelpTextOfRegisterParameter)
{
    // The help text is made of the name with an access tag in brackets and the display name, then
    // the description, a register line, the current value and the limits, with a blank line
    // between sections.
    EXPECT_EQ(handler("ma")->getDescription(),
              "ma [RO] Dealiasing Coefficient 1\n\nDealiasing coefficient of frequency 1\n\nRegister: 0x1a [15:8]\n\n"
              "Current Value: 4\nLimits: [1, 255]");
}

TEST_F(Texts, HelpTextBreaksLinesAndTagsAccess)
{
    // The description section may span several lines, and the tag follows the access mode: RW, RO
    // or WO.
    EXPECT_TRUE(handler("intg_time")
                    ->getDescription()
                    .startsWith("intg_time [RW] Integration Time\n\nIntegration time\nper sub frame\n\n"));
    EXPECT_TRUE(
        handler("chip_temp")->getDescription().startsWith("chip_temp [RO] Chip Temperature\n\nCurrent Value: "));
    // Write-only: no value to read, only the list.
    EXPECT_EQ(handler("soft_reset")->getDescription(),
              "soft_reset [WO] Soft Reset\n\nRestarts the sensor\nwithout reconnecting\n\n"
              "Possible Values: \nFalse\nTrue\n");
}

TEST_F(Texts, RangeHelpTextWithFloatsInShortestForm)
{
    auto h = handler("illum_volt");
    // Floats in help texts use a short form with at least one decimal (2.5, 0.0, 10.0), and the
    // unit follows without a space.
    EXPECT_EQ(h->getDescription(),
              "illum_volt [RW] Illumination Voltage\n\nSupply of the light source\n\n"
              "Current Value: 2.5V\nLimits: [0.0V, 10.0V]");
    ASSERT_TRUE(h->set(QVariant(0.1)).ok);
    // After writing 0.1 the float that reads back prints as 0.1, not as a long expansion.
    EXPECT_TRUE(h->getDescription().contains("Current Value: 0.1V\n"));

    sim().failNext("get:illum_volt");
    // When the read fails the Current Value section is left out, and the limits still appear.
    EXPECT_TRUE(h->getDescription().endsWith("light source\n\nLimits: [0.0V, 10.0V]"));
}

TEST_F(Texts, EnumLabelsAndHelpText)
{
    auto h = handler("illum_power");
    // The display value pairs the number with its meaning in parentheses. A value outside the
    // allowed list, like 5, gives "(Unknown)".
    EXPECT_EQ(h->getDisplayValue(QVariant(2)), "2 (High)");
    EXPECT_EQ(h->getDisplayValue(QVariant(5)), "(Unknown)");
    EXPECT_EQ(h->getDisplayValue(), "2 (High)");
    // The help text lists each allowed value as "number -> meaning". The meaning there keeps its
    // full text, "Low (short)".
    EXPECT_TRUE(
        h->getDescription().endsWith("Current Value: 2\nPossible Values: \n0 -> Off\n1 -> Low (short)\n2 -> High\n"));

    // A given value is shown without reading: the injected failure stays.
    sim().failNext("get:illum_power");
    EXPECT_EQ(h->getDisplayValue(QVariant(0)), "0 (Off)");
    // With no value given, getDisplayValue reads the parameter, and that read is the one that
    // fails.
    EXPECT_EQ(h->getDisplayValue(), "(Unknown)");
}

TEST_F(Texts, BoolLabelsAndTextValues)
{
    auto h = handler("dealias_en");
    EXPECT_EQ(h->getDisplayValue(QVariant(true)), "True (On)");
    EXPECT_EQ(h->getDisplayValue(QVariant(false)), "False (Off)");
    // Any non-empty string counts as true here, even the text "false", so strings are not parsed
    // as words.
    EXPECT_EQ(h->getDisplayValue(QVariant(QStringLiteral("abc"))), "True (On)");
    EXPECT_EQ(h->getDisplayValue(QVariant(QStringLiteral("false"))), "True (On)");
    EXPECT_EQ(h->getDisplayValue(QVariant(QString())), "False (Off)");
    EXPECT_EQ(h->getDisplayValue(), "False (Off)");
}

TEST_F(Texts, RangeDisplayValueUsesFormatAndUnit)
{
    // Range values use each parameter's own format followed by its unit: integers plain, mix_volt
    // with two decimals; quad_cnt_max has no unit.
    EXPECT_EQ(handler("depth_offset")->getDisplayValue(), "12mm");
    EXPECT_EQ(handler("mix_volt")->getDisplayValue(), "2.75V");
    EXPECT_EQ(handler("intg_time")->getDisplayValue(), "200us");
    EXPECT_EQ(handler("quad_cnt_max")->getDisplayValue(), "4");

    auto h = handler("depth_offset");
    sim().failNext("get:depth_offset");
    // A value that is passed in is formatted without reading, so the armed failure hits the next
    // call without an argument.
    EXPECT_EQ(h->getDisplayValue(QVariant(0)), "0mm");
    EXPECT_EQ(h->getDisplayValue(), "(Unknown)");
}

// --- compact editors built by the handlers --------------------------------------

using HandlerEditors = CameraFixture;

TEST_F(HandlerEditors, EnumComboListsLabelsAtCurrentValue)
{
    // The enum editor is a combo with one item per allowed value, starting at the index of the
    // current value 2. Its labels read "1 (Low)" rather than the help-text meaning "Low (short)".
    std::unique_ptr<QWidget> w(handler("illum_power")->getDisplayWidget());
    auto* combo = qobject_cast<EnumParameterView*>(w.get());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "0 (Off)");
    EXPECT_EQ(combo->itemText(1), "1 (Low)");
    EXPECT_EQ(combo->itemText(2), "2 (High)");
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->getValue(), QVariant(2));

    // Bools get the same kind of combo over the values false and true, in that order.
    std::unique_ptr<QWidget> b(handler("dealias_en")->getDisplayWidget());
    auto* boolCombo = qobject_cast<EnumParameterView*>(b.get());
    ASSERT_NE(boolCombo, nullptr);
    EXPECT_EQ(boolCombo->itemText(0), "False (Off)");
    EXPECT_EQ(boolCombo->itemText(1), "True (On)");
    EXPECT_EQ(boolCombo->values, (QVariantList{false, true}));
}

TEST_F(HandlerEditors, UnreadableValueStartsAtFirstValueOrZero)
{
    sim().failNext("get:illum_power");
    std::unique_ptr<QWidget> w(handler("illum_power")->getDisplayWidget());
    // With the read failing, the enum combo starts at its first item.
    EXPECT_EQ(qobject_cast<EnumParameterView*>(w.get())->currentIndex(), 0);

    sim().failNext("get:depth_offset");
    std::unique_ptr<QWidget> r(handler("depth_offset")->getDisplayWidget());
    auto* range = qobject_cast<RangeParameterView*>(r.get());
    ASSERT_NE(range, nullptr);
    // The range editor starts at 0, while its limits of -500 and 500 still come from the
    // parameter.
    EXPECT_EQ(range->getValue(), QVariant(0));
    auto* spin = qobject_cast<QSpinBox*>(range->spinbox);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), -500);
    EXPECT_EQ(spin->maximum(), 500);
}

TEST_F(HandlerEditors, NumericKindsPickTheirSpinBox)
{
    std::unique_ptr<QWidget> u(handler("intg_time")->getDisplayWidget());
    // Uint parameters get a QSpinBox, and floats a QDoubleSpinBox whose two decimals match the
    // display format.
    EXPECT_NE(qobject_cast<QSpinBox*>(qobject_cast<RangeParameterView*>(u.get())->spinbox), nullptr);
    std::unique_ptr<QWidget> f(handler("mix_volt")->getDisplayWidget());
    auto* view = qobject_cast<RangeParameterView*>(f.get());
    auto* dspin = qobject_cast<QDoubleSpinBox*>(view->spinbox);
    ASSERT_NE(dspin, nullptr);
    EXPECT_DOUBLE_EQ(dspin->value(), 2.75);
    EXPECT_EQ(dspin->decimals(), 2);

    // Only numeric kinds have a slider editor.
    EXPECT_EQ(handler("illum_power")->getDetailedDisplayWidget(), nullptr);
    std::unique_ptr<QWidget> d(handler("intg_time")->getDetailedDisplayWidget());
    // A numeric handler builds a RangeParameterDetailedView, while the enum above builds none.
    EXPECT_NE(qobject_cast<Kelvra::RangeParameterDetailedView*>(d.get()), nullptr);
}

// --- shapes the simulated devices lack -------------------------------------------

TEST(EdgeParameters, EmptyEnumListGivesNoCurrentItemAndNoEmission)
{
    // An enum with no allowed values. Whether or not the read succeeds, the combo is empty, has no
    // current index and no value, and emits nothing.
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    auto s = ParamTest::makeSpec(ParamKind::Enum, "empty_mode", 0, 0, 0);
    auto p = ParamTest::addParam(engine, s);
    auto h = ParamControl::getParamControl(engine, p);
    ASSERT_TRUE(isA<EnumParamControl>(h));

    // The first pass reads the value and the second fails the read, to cover both ways the combo
    // is set up.
    for (bool readable : {true, false}) {
        if (!readable)
            engine->failNext("get:empty_mode");
        std::unique_ptr<QWidget> w(h->getDisplayWidget());
        auto* combo = qobject_cast<EnumParameterView*>(w.get());
        ASSERT_NE(combo, nullptr);
        QSignalSpy spy(combo, &EnumParameterView::paramValueChanged);
        EXPECT_EQ(combo->count(), 0);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_FALSE(combo->getValue().isValid());
        // The slot is called with index 0 of an empty list, which checks that the view reports
        // only indices inside its value list.
        combo->indexChanged(0);
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_EQ(h->getDisplayValue(), "(Unknown)");
    // The list section is still written, with nothing after its header.
    EXPECT_TRUE(h->getDescription().endsWith("Possible Values: \n"));
}

TEST(EdgeParameters, UnsignedLimitsAboveInt32AreClampedInTheCompactEditor)
{
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    // 4000000000 and 3000000000 do not fit a signed 32-bit int (INT_MAX is 2147483647).
    auto p = ParamTest::addParam(engine, ParamTest::makeSpec(ParamKind::Uint, "big", 10, 4000000000.0, 3000000000.0));
    auto h = ParamControl::getParamControl(engine, p);
    ASSERT_TRUE(isA<UnsignedIntegerParamControl>(h));
    // The display text keeps the full unsigned number.
    EXPECT_EQ(h->getDisplayValue(), "3000000000");

    std::unique_ptr<QWidget> w(h->getDisplayWidget());
    auto* view = qobject_cast<RangeParameterView*>(w.get());
    auto* spin = qobject_cast<QSpinBox*>(view->spinbox);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), 10);
    // The QSpinBox range is cut at INT_MAX, so the value 3000000000 shows as INT_MAX.
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_EQ(spin->value(), INT_MAX);
}

TEST(EdgeParameters, WholeFloatsAndLargeFloatsKeepTheirPlainForm)
{
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    auto p = ParamTest::addParam(engine, ParamTest::makeSpec(ParamKind::Float, "gain", 0.0, 1e20, 1000000.0, "x"));
    auto h = ParamControl::getParamControl(engine, p);
    // 1000000 stays plain with ".0", while the limit 1e20 prints in exponent form as "1e+20".
    EXPECT_TRUE(h->getDescription().endsWith("Current Value: 1000000.0x\nLimits: [0.0x, 1e+20x]"));
    ASSERT_TRUE(h->set(QVariant(0.00001)).ok);
    // 0.00001 prints in exponent form as "1e-05".
    EXPECT_TRUE(h->getDescription().contains("Current Value: 1e-05x\n"));
    ASSERT_TRUE(h->set(QVariant(-12.5)).ok); // clamped by the engine to 0
    EXPECT_TRUE(h->getDescription().contains("Current Value: 0.0x\n"));
    ASSERT_TRUE(h->set(QVariant(123.456)).ok);
    EXPECT_TRUE(h->getDescription().contains("Current Value: 123.456x\n"));
    // getDisplayValue uses the fixed two-decimal format, unlike the short form of the help text.
    EXPECT_EQ(h->getDisplayValue(QVariant(1.5)), "1.50x");
}

TEST(EdgeParameters, ReadOnlyParametersGetEditorsThatOnlyShow)
{
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    // Marks each spec IO_READ_ONLY before it is added, so the handler is built for a read-only
    // parameter.
    auto readOnly = [&](Tavik::detail::ParamSpec spec) {
        spec.io = Tavik::Parameter::IO_READ_ONLY;
        return ParamControl::getParamControl(engine, ParamTest::addParam(engine, spec));
    };
    auto temperature = readOnly(ParamTest::makeSpec(ParamKind::Float, "temperature", -40.0, 125.0, 35.0, "C"));
    auto modeSpec = ParamTest::makeSpec(ParamKind::Enum, "state", 0, 1, 1);
    modeSpec.allowed = {0, 1};
    modeSpec.meanings = {"Idle", "Busy"};
    auto state = readOnly(modeSpec);
    auto gain = ParamControl::getParamControl(
        engine, ParamTest::addParam(engine, ParamTest::makeSpec(ParamKind::Float, "gain", 0.0, 10.0, 1.0)));
    ASSERT_TRUE(temperature && state && gain);
    EXPECT_TRUE(temperature->isReadOnly());
    EXPECT_FALSE(gain->isReadOnly());

    // The compact editor shows the value and reports no edit.
    std::unique_ptr<QWidget> w(temperature->getDisplayWidget());
    auto* view = qobject_cast<RangeParameterView*>(w.get());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->spinbox->isReadOnly());
    // The compact spin box is read-only and shows no step buttons.
    EXPECT_EQ(view->spinbox->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QSignalSpy edits(view, &RangeParameterView::paramValueChanged);
    // Calls the view's step and edit-finished slots directly. Neither may emit for a read-only
    // box, and the value stays at 35.
    view->stepBy(view->spinbox, 1);
    view->editFinished();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_DOUBLE_EQ(view->getValue().toDouble(), 35.0);

    // The slider editor too.
    std::unique_ptr<QWidget> d(temperature->getDetailedDisplayWidget());
    auto* detailed = qobject_cast<Kelvra::RangeParameterDetailedView*>(d.get());
    ASSERT_TRUE(detailed);
    EXPECT_TRUE(detailed->isReadOnly());
    // The slider editor disables its slider and makes its spin box read-only.
    EXPECT_FALSE(detailed->slider->isEnabled());
    EXPECT_TRUE(detailed->spinbox->isReadOnly());

    std::unique_ptr<QWidget> c(state->getDisplayWidget());
    auto* combo = qobject_cast<EnumParameterView*>(c.get());
    ASSERT_TRUE(combo);
    // The read-only enum combo is disabled but still shows the current value, 1.
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 1);

    // A writable one stays editable.
    std::unique_ptr<QWidget> g(gain->getDisplayWidget());
    auto* gainView = qobject_cast<RangeParameterView*>(g.get());
    ASSERT_TRUE(gainView);
    // A writable float keeps both its spin box and its slider editable.
    EXPECT_FALSE(gainView->spinbox->isReadOnly());
    std::unique_ptr<QWidget> gd(gain->getDetailedDisplayWidget());
    EXPECT_TRUE(qobject_cast<Kelvra::RangeParameterDetailedView*>(gd.get())->slider->isEnabled());
}
