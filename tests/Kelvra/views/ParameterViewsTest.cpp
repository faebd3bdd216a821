// Compact editors, the wheel filter and the slider editor driven like a user.

#include "ParamTestSupport.h"

#include "Kelvra/views/WriteGuard.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <QMetaMethod>
#include <QThread>

#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using Kelvra::EnumParameterView;
using Kelvra::ParamControl;
using Kelvra::RangeParameterDetailedView;
using Kelvra::RangeParameterView;
using Kelvra::WheelEventFilter;
using ParamTest::CameraFixture;
using ParamTest::MessageBoxWatcher;
using Tavik::detail::ParamKind;

namespace {

// One wheel notch up, sent to `target`; tells whether it ended accepted.
bool sendWheelUp(QObject* target)
{
    // The position is (5,5) in both local and global coordinates, with no pixel delta and an angle
    // delta of 120 on the vertical axis, which Qt takes as one notch upward.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(0, 0), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event starts accepted, so a false result means something along its path marked it
    // ignored.
    wheel.accept();
    // sendEvent delivers at once and passes through installed event filters, so the accepted flag
    // can be read right after.
    QApplication::sendEvent(target, &wheel);
    return wheel.isAccepted();
}

// Counts the wheel and key events that reach it.
class EventCounter : public QWidget {
public:
    // Counted in event() before the base handling, so an event counts once it reaches the widget,
    // even if the base class ignores it.
    int wheels = 0;
    int keys = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Wheel)
            ++wheels;
        if (e->type() == QEvent::KeyPress)
            ++keys;
        return QWidget::event(e);
    }
};

// Finds the spin box's inner line edit and selects its text, so the typed keys replace it. Return
// is left to the caller, so tests can check what happens before the edit is finished.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    auto* edit = box->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

double doubleValue(QAbstractSpinBox* box)
{
    // The cast gives null for an integer box, so callers use this only on float parameters.
    return qobject_cast<QDoubleSpinBox*>(box)->value();
}

} // namespace

// Qt's hook for watching every signal emission, receivers or not (QtTest's
// signal dumper uses it): the only way to see what an object emits while it
// is being built, before anything can connect to it.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalIndex);
    // The struct is handed to Qt by pointer, so its members must keep this order and these types.
    // EmissionLog sets only signal_begin_callback.
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// Declared here with Q_CORE_EXPORT so the test links to the function exported by QtCore.
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace {

// Records (object, signal index) of every emission on this thread while it lives.
class EmissionLog {
public:
    // Registers this object as the single owner and installs the callback. Only one log can be
    // active at a time, since a second log would take over owner() and either destructor clears
    // the hook.
    EmissionLog()
    {
        owner() = this;
        // static, so the set handed to Qt stays valid after the constructor returns, for as long
        // as the hook stays registered.
        static QSignalSpyCallbackSet set{&onSignal, nullptr, nullptr, nullptr};
        qt_register_signal_spy_callbacks(&set);
    }
    ~EmissionLog()
    {
        // The hook is removed before owner is cleared. onSignal also skips work when owner() is
        // null.
        qt_register_signal_spy_callbacks(nullptr);
        owner() = nullptr;
    }
    // How often `object` emitted `signal` (a normalised signature).
    int count(const QObject* object, const char* signal) const
    {
        // Turns the signature into the signal-only index that the hook reports, then counts the
        // matching entries. An unknown signal gives -1, and so a count of 0.
        const int index = signalIndex(object->metaObject(), signal);
        int n = 0;
        for (const auto& e : emitted_)
            n += e.first == object && e.second == index;
        return n;
    }

private:
    // Signals are numbered over the class and its bases, counting signals only.
    static int signalIndex(const QMetaObject* meta, const char* signal)
    {
        // indexOfSignal numbers every method of the class and its bases together, and counting the
        // signals before it gives the signal-only number. Example: if methods 0, 2 and 3 were
        // signals, method 3 would become signal 2.
        const int method = meta->indexOfSignal(signal);
        int index = 0;
        for (int m = 0; m < method; ++m)
            index += meta->method(m).methodType() == QMetaMethod::Signal;
        // For -1 the loop does not run, and -1 is returned.
        return method < 0 ? -1 : index;
    }
    static void onSignal(QObject* caller, int signalIndex, void**)
    {
        // Only emissions on the thread that built the log are kept, so emitted_ is appended to
        // from that thread alone.
        if (EmissionLog* log = owner(); log && QThread::currentThread() == log->thread_)
            log->emitted_.emplace_back(caller, signalIndex);
    }
    static EmissionLog*& owner()
    {
        // A function-local slot shared by every log and by the callback, which is a plain function
        // pointer and cannot carry the log itself.
        static EmissionLog* log = nullptr;
        return log;
    }
    // Set at construction and const, so a log stays bound to the thread that created it.
    QThread* const thread_ = QThread::currentThread();
    std::vector<std::pair<const QObject*, int>> emitted_;
};

} // namespace

// --- EnumParameterView ---------------------------------------------------------

TEST(EnumParameterView, BuildsSilentlyAtFirstMatchingValue)
{
    // The value 1 appears twice, and labels are matched to values by position.
    const QVariantList values{0, 1, 1, 3};
    std::unique_ptr<EnumParameterView> built;
    {
        // The log lives only while the view is built, so it records emissions that no spy could
        // connect in time to see.
        EmissionLog log;
        built = std::make_unique<EnumParameterView>(values, QStringList{"a", "b", "b2", "d"}, QVariant(3));
        // Filling the combo box does change its index: the hook sees that much.
        EXPECT_GT(log.count(built.get(), "currentIndexChanged(int)"), 0);
        // Building may move the combo's index but must not report a parameter value.
        EXPECT_EQ(log.count(built.get(), "paramValueChanged(QVariant)"), 0);
    }
    // Built at the value 3, the view stands on the item holding it, index 3.
    EXPECT_EQ(built->currentIndex(), 3);

    EnumParameterView view(values, {"a", "b", "b2", "d"}, QVariant(1));
    EXPECT_EQ(view.currentIndex(), 1); // first of two equal values

    EnumParameterView missing(values, {"a", "b", "b2", "d"}, QVariant(9));
    // 9 is not among the values, so the first item is chosen and getValue gives its value, 0.
    EXPECT_EQ(missing.currentIndex(), 0);
    EXPECT_EQ(missing.getValue(), QVariant(0));
}

TEST(EnumParameterView, ReportsChosenValueOnly)
{
    // There are three labels for two values, so the third item has no value.
    EnumParameterView view({10, 20}, {"ten", "twenty", "extra"}, QVariant(10));
    QSignalSpy spy(&view, &EnumParameterView::paramValueChanged);
    view.setCurrentIndex(1);
    ASSERT_EQ(spy.count(), 1);
    // Index 1 reports the value at that position, 20, exactly once.
    EXPECT_EQ(spy.at(0).at(0).value<QVariant>(), QVariant(20));

    // An item beyond the list of values reports nothing.
    view.setCurrentIndex(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(view.getValue().isValid());
}

// --- RangeParameterView ----------------------------------------------------------

TEST(RangeParameterView, IntegerMinimumGivesIntegerSpinBoxWithClampedValue)
{
    // An integer minimum gives a QSpinBox. 9 is above the maximum of 5, so the box shows 5, and
    // the empty unit adds no label.
    RangeParameterView view(QVariant(-5), QVariant(5), QVariant(9), QString());
    auto* spin = qobject_cast<QSpinBox*>(view.spinbox);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(view.findChildren<QLabel*>().size(), 0); // no unit, no label

    // A float minimum gives a QDoubleSpinBox. The start value 0.1 is below 0.5, so it clamps up to
    // 0.5.
    RangeParameterView floats(QVariant(0.5f), QVariant(3.7f), QVariant(0.1f), QStringLiteral("V"));
    auto* dspin = qobject_cast<QDoubleSpinBox*>(floats.spinbox);
    ASSERT_NE(dspin, nullptr);
    EXPECT_DOUBLE_EQ(dspin->value(), 0.5);
    EXPECT_EQ(dspin->decimals(), 2);
    auto labels = floats.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "V");
    // The unit label sits directly after the box in the layout.
    EXPECT_EQ(floats.layout->indexOf(labels.front()), 1); // behind the spin box
}

TEST(RangeParameterView, LargeUnsignedLimitsNeverWrapIntoAnInvertedRange)
{
    // Narrowing 4000000000 to int would give a negative maximum below the minimum. The view
    // instead caps both the maximum and the value 3500000000 at INT_MAX.
    RangeParameterView view(QVariant(0u), QVariant(4000000000u), QVariant(3500000000u), QString());
    auto* spin = qobject_cast<QSpinBox*>(view.spinbox);
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_EQ(spin->value(), INT_MAX);
}

TEST(RangeParameterView, StepsAndEditingFinishedReport)
{
    // Steps report at once, while typing reports only when editing finishes.
    RangeParameterView view(QVariant(0), QVariant(10), QVariant(9), QString());
    QSignalSpy spy(&view, &RangeParameterView::paramValueChanged);
    EXPECT_EQ(spy.count(), 0); // building reports nothing

    QTest::keyClick(view.spinbox, Qt::Key_PageUp); // ten steps from 9 stop at the maximum
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QVariant>(), QVariant(10));
    // One step down from 10 reports 9.
    QTest::keyClick(view.spinbox, Qt::Key_Down);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<QVariant>(), QVariant(9));

    typeInto(view.spinbox, "4");
    EXPECT_EQ(spy.count(), 2); // typing alone reports nothing
    QTest::keyClick(view.spinbox, Qt::Key_Return);
    ASSERT_GE(spy.count(), 3);
    EXPECT_EQ(spy.last().at(0).value<QVariant>(), QVariant(4));

    const int before = spy.count();
    emit view.spinbox->editingFinished(); // leaving unchanged reports the value again
    ASSERT_EQ(spy.count(), before + 1);
    EXPECT_EQ(spy.last().at(0).value<QVariant>(), QVariant(4));
}

// Numbers read and show with a point in any locale. A comma is never a group
// separator dropped to make "1,5" fifteen, where Qt would drop it (ranges
// reaching 1000): a floating-point box takes it as the point, an integer box
// refuses it with what follows and keeps the number typed before it.
TEST(RangeParameterView, NumbersHaveAPointAndACommaNeverMakesThemLarger)
{
    // Switches to the German locale, whose decimal separator is a comma. The test stops with the
    // reason if that locale cannot be set.
    const KelvraTest::SystemLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german) << german.missing();
    RangeParameterView floats(QVariant(0.0), QVariant(5000.0), QVariant(1234.5), QString());
    // Even under German rules the box shows a point.
    EXPECT_EQ(floats.spinbox->text(), "1234.50");
    QSignalSpy reportedFloat(&floats, &RangeParameterView::paramValueChanged);
    // Typing "1,5" gives 1.5 in the float box, not 15, and the text then shows "1.50".
    typeInto(floats.spinbox, "1,5");
    QTest::keyClick(floats.spinbox, Qt::Key_Return);
    ASSERT_EQ(reportedFloat.count(), 1);
    EXPECT_DOUBLE_EQ(reportedFloat.at(0).at(0).value<QVariant>().toDouble(), 1.5);
    EXPECT_EQ(floats.spinbox->text(), "1.50");

    RangeParameterView integers(QVariant(0), QVariant(5000), QVariant(200), QString());
    QSignalSpy reportedInt(&integers, &RangeParameterView::paramValueChanged);
    // In the integer box the comma and everything after it are refused, which leaves 1.
    typeInto(integers.spinbox, "1,5");
    QTest::keyClick(integers.spinbox, Qt::Key_Return);
    ASSERT_EQ(reportedInt.count(), 1);
    EXPECT_EQ(reportedInt.at(0).at(0).value<QVariant>(), QVariant(1));
    EXPECT_EQ(integers.spinbox->text(), "1");
}

TEST(RangeParameterView, WheelStepsLikeAnyOtherStep)
{
    // One notch up from 1.0, at a step of 1, gives 2.0. The report carries a double, although the
    // limits were given as floats.
    RangeParameterView view(QVariant(0.0f), QVariant(3.0f), QVariant(1.0f), QString());
    QSignalSpy spy(&view, &RangeParameterView::paramValueChanged);
    sendWheelUp(view.spinbox);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QVariant>(), QVariant(2.0));
}

// --- WheelEventFilter -------------------------------------------------------------

TEST(WheelEventFilter, SwallowsWheelLeavesItUnacceptedPassesOthers)
{
    EventCounter target;
    WheelEventFilter filter;
    // With the filter installed on the target, a wheel event is stopped before the widget and left
    // unaccepted, while the key press passes through.
    target.installEventFilter(&filter);

    EXPECT_FALSE(sendWheelUp(&target));
    EXPECT_EQ(target.wheels, 0);

    QTest::keyClick(&target, Qt::Key_A);
    EXPECT_EQ(target.keys, 1);
}

// --- RangeParameterDetailedView ---------------------------------------------------

class DetailedView : public CameraFixture {
protected:
    // Keeps the handler in a member so it outlives this call, and takes ownership of the detailed
    // editor. The cast gives null if the handler builds some other widget.
    std::unique_ptr<RangeParameterDetailedView> editor(const std::string& name)
    {
        handlerKept = handler(name);
        return std::unique_ptr<RangeParameterDetailedView>(
            qobject_cast<RangeParameterDetailedView*>(handlerKept->getDetailedDisplayWidget()));
    }
    // Reads through the handler factory, so the value comes from the camera rather than from the
    // editor's controls.
    float value(const std::string& name) { return handler(name)->get().value.toFloat(); }

    // Reset in one test to show that the editor keeps the handler alive on its own.
    std::shared_ptr<ParamControl> handlerKept;
};

TEST_F(DetailedView, FloatRangesAndValueInBothControls)
{
    auto view = editor("mix_volt");
    ASSERT_TRUE(view);
    auto* spin = qobject_cast<QDoubleSpinBox*>(view->spinbox);
    ASSERT_NE(spin, nullptr);
    EXPECT_NEAR(spin->minimum(), 0.5, 1e-9);
    EXPECT_NEAR(spin->maximum(), 3.7, 1e-9);
    // The spin-box limits 0.5 and 3.7 become slider positions 0 to 4, and the value 2.75 puts the
    // slider at 2.
    EXPECT_EQ(view->slider->minimum(), 0); // the whole positions that take in both limits
    EXPECT_EQ(view->slider->maximum(), 4);
    EXPECT_DOUBLE_EQ(spin->value(), 2.75);
    EXPECT_EQ(view->slider->value(), 2);
    EXPECT_EQ(view->slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(view->layout->spacing(), 10);
    ASSERT_EQ(view->layout->count(), 3);
    // The layout's third item is the unit label.
    EXPECT_EQ(qobject_cast<QLabel*>(view->layout->itemAt(2)->widget())->text(), "V");
    EXPECT_EQ(calls("mix_volt"), 0); // building writes nothing

    auto integer = editor("quad_cnt_max");
    EXPECT_NE(qobject_cast<QSpinBox*>(integer->spinbox), nullptr);
    EXPECT_EQ(integer->layout->count(), 2); // no unit, no label
}

TEST_F(DetailedView, DraggingTheSliderWritesWholeNumbers)
{
    // Moving the slider to 3 writes 3.0 at once: the spin box follows, one camera call is made,
    // and valueChanged fires once per write.
    auto view = editor("mix_volt");
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    view->slider->setValue(3);
    EXPECT_DOUBLE_EQ(doubleValue(view->spinbox), 3.0);
    EXPECT_EQ(calls("mix_volt"), 1);
    EXPECT_FLOAT_EQ(value("mix_volt"), 3.0f);
    EXPECT_EQ(changed.count(), 1);

    view->slider->setValue(1);
    EXPECT_EQ(calls("mix_volt"), 2);
    EXPECT_FLOAT_EQ(value("mix_volt"), 1.0f);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DetailedView, TheSliderReachesBothLimitsAndStandsWhereTheBoxReads)
{
    // 1.50 m to 7.49 m, each written through the nearest frequency step.
    auto view = editor("unambiguous_range");
    auto* spin = qobject_cast<QDoubleSpinBox*>(view->spinbox);
    ASSERT_TRUE(spin);
    // Home and End move the slider to its limits. The box then shows its own exact limits, not the
    // slider's whole numbers, and the camera holds a value within 0.01 of them.
    QTest::keyClick(view->slider, Qt::Key_End);
    EXPECT_EQ(view->slider->value(), view->slider->maximum());
    EXPECT_DOUBLE_EQ(spin->value(), spin->maximum());
    EXPECT_NEAR(value("unambiguous_range"), spin->maximum(), 0.01);
    QTest::keyClick(view->slider, Qt::Key_Home);
    EXPECT_EQ(view->slider->value(), view->slider->minimum());
    EXPECT_DOUBLE_EQ(spin->value(), spin->minimum());
    EXPECT_NEAR(value("unambiguous_range"), spin->minimum(), 0.01);
    // 2 m reads back as 1.9986 m: the box shows 2.00 and the slider stays at 2.
    view->slider->setValue(2);
    EXPECT_NE(value("unambiguous_range"), 2.0f);
    // The box keeps the chosen 2 at two decimals, and the slider does not jump.
    EXPECT_DOUBLE_EQ(spin->value(), 2.0);
    EXPECT_EQ(view->slider->value(), 2);
}

TEST_F(DetailedView, ANumberTypedBeyondALimitIsTheLimit)
{
    auto view = editor("unambiguous_range");
    auto* spin = qobject_cast<QDoubleSpinBox*>(view->spinbox);
    ASSERT_TRUE(spin);
    // Typing 20, above the maximum, is taken as that limit: it is written, and the slider follows.
    typeInto(spin, "20");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin->value(), spin->maximum());
    EXPECT_NEAR(value("unambiguous_range"), spin->maximum(), 0.01);
    EXPECT_EQ(view->slider->value(), view->slider->maximum());
    // 0.5, below the minimum, is likewise taken as the minimum.
    typeInto(spin, "0.5");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin->value(), spin->minimum());
    EXPECT_NEAR(value("unambiguous_range"), spin->minimum(), 0.01);

    // The compact editor's integer box too.
    RangeParameterView compact(QVariant(20), QVariant(1000), QVariant(200), QString());
    QSignalSpy reported(&compact, &RangeParameterView::paramValueChanged);
    typeInto(compact.spinbox, "5000");
    QTest::keyClick(compact.spinbox, Qt::Key_Return);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).value<QVariant>().toInt(), 1000);
}

TEST_F(DetailedView, NumbersAreTypedWithAPointInAnyLocaleAndACommaNeverMakesThemLarger)
{
    const KelvraTest::SystemLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german) << german.missing();
    auto volts = editor("mix_volt");
    auto* spin = qobject_cast<QDoubleSpinBox*>(volts->spinbox);
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->text(), "2.75");
    // Under German rules the detailed float box takes a point and shows one; the single write is
    // 1.5.
    typeInto(spin, "1.5");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(spin->text(), "1.50");
    EXPECT_EQ(calls("mix_volt"), 1);
    EXPECT_FLOAT_EQ(value("mix_volt"), 1.5f);
    // A comma in "1,25" is read as the point, giving 1.25.
    typeInto(spin, "1,25");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(spin->text(), "1.25");
    EXPECT_FLOAT_EQ(value("mix_volt"), 1.25f);

    // An integer box whose range reaches 1000: "1" is below its limit, so
    // the value stays and nothing is written.
    auto time = editor("intg_time");
    typeInto(time->spinbox, "1,5");
    QTest::keyClick(time->spinbox, Qt::Key_Return);
    EXPECT_EQ(time->spinbox->text(), "200");
    // Zero calls shows that an entry refused for its range never reaches the camera.
    EXPECT_EQ(calls("intg_time"), 0);
}

TEST_F(DetailedView, TypedValueIsWrittenAndReadBack)
{
    // Typing alone writes nothing. Return writes 640 once, fires valueChanged once, moves the
    // slider, and stores 640 in old_value, which later edits are compared with.
    auto view = editor("intg_time");
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    typeInto(view->spinbox, "640");
    EXPECT_EQ(calls("intg_time"), 0);
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(calls("intg_time"), 1);
    EXPECT_EQ(handler("intg_time")->get().value.toUInt(), 640u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(view->slider->value(), 640);
    EXPECT_EQ(view->old_value.toUInt(), 640u);
}

TEST_F(DetailedView, LeavingUnchangedWritesNothing)
{
    // Finishing an edit without a change is compared with old_value, and it neither writes nor
    // announces anything.
    auto view = editor("intg_time");
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    emit view->spinbox->editingFinished();
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(calls("intg_time"), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DetailedView, RoundedFloatIsNeverWrittenBackWhenOnlyLeaving)
{
    // 1.234 shows as 1.23 at two decimals. Just leaving the box must not write 1.23 over the
    // camera's 1.234, since nothing was edited.
    ASSERT_TRUE(camera->setf("illum_volt", 1.234f).ok);
    auto view = editor("illum_volt");
    EXPECT_DOUBLE_EQ(doubleValue(view->spinbox), 1.23);
    const int before = calls("illum_volt");

    emit view->spinbox->editingFinished();
    QTest::keyClick(view->spinbox, Qt::Key_Tab);
    EXPECT_EQ(calls("illum_volt"), before);
    EXPECT_FLOAT_EQ(value("illum_volt"), 1.234f);

    // A real change still goes through.
    QTest::keyClick(view->spinbox, Qt::Key_Up);
    EXPECT_EQ(calls("illum_volt"), before + 1);
    // One step of 1 from the shown 1.23 writes 2.23.
    EXPECT_FLOAT_EQ(value("illum_volt"), 2.23f);
}

TEST_F(DetailedView, StepPastTheLimitWritesTheLimitOnce)
{
    // From 995, ten steps stop at 1000 with one write. The second PageUp finds the box already at
    // its maximum, so nothing changes and nothing is written.
    ASSERT_TRUE(camera->setu("intg_time", 995).ok);
    auto view = editor("intg_time");
    const int before = calls("intg_time");
    QTest::keyClick(view->spinbox, Qt::Key_PageUp); // ten steps stop at 1000
    QTest::keyClick(view->spinbox, Qt::Key_PageUp); // already at the limit: nothing new
    EXPECT_EQ(calls("intg_time"), before + 1);
    EXPECT_EQ(handler("intg_time")->get().value.toUInt(), 1000u);
}

TEST_F(DetailedView, RefusedWriteShowsBoxAndRestores)
{
    // A refused write opens a box with the title and text shown, puts the spin box back to 2.75
    // and the slider to 2, and emits no valueChanged.
    auto view = editor("mix_volt");
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    MessageBoxWatcher boxes;
    sim().failNext("set:mix_volt");

    typeInto(view->spinbox, "1.5");
    QTest::keyClick(view->spinbox, Qt::Key_Return);

    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles.front(), "Parameter set failed");
    EXPECT_EQ(boxes.texts.front(), "Failed to set parameter \"mix_volt\"");
    EXPECT_EQ(calls("mix_volt"), 1);
    EXPECT_DOUBLE_EQ(doubleValue(view->spinbox), 2.75);
    EXPECT_EQ(view->slider->value(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FLOAT_EQ(value("mix_volt"), 2.75f);

    // The restored value is not an edit.
    emit view->spinbox->editingFinished();
    EXPECT_EQ(calls("mix_volt"), 1);
    EXPECT_EQ(boxes.titles.size(), 1);
}

// The one guard of the editors' writes: a refusal puts the editor back, then
// shows its box; a report made while the box is open is the same edit.
TEST_F(CameraFixture, AWriteGuardShowsARefusalOnceAfterPuttingBack)
{
    using Outcome = Kelvra::WriteGuard::Outcome;
    auto intg = handler("intg_time");
    Kelvra::WriteGuard guard;
    MessageBoxWatcher boxes;
    QStringList order;
    std::optional<Outcome> during;
    // The watcher runs this while the refusal box is showing; the nested write is the report the
    // guard must drop.
    boxes.onShow = [&] {
        order << "box";
        during = guard.write(*intg, QVariant(400u), nullptr, "Again", "Again");
    };
    sim().failNext("set:intg_time");
    // The put-back callback runs before the box appears, so the editor already shows the old value
    // while the message is read.
    EXPECT_EQ(guard.write(*intg, QVariant(300u), nullptr, "Title", "Text", [&] { order << "put back"; }),
              Outcome::Refused);
    EXPECT_EQ(during, Outcome::Dropped);
    EXPECT_EQ(order, QStringList({"put back", "box"}));
    EXPECT_EQ(boxes.titles, QStringList{"Title"});
    EXPECT_EQ(boxes.texts, QStringList{"Text"});
    // Only one camera call is made: the dropped nested write made none.
    EXPECT_EQ(calls("intg_time"), 1);

    // The box closed: the next report is a write of its own.
    EXPECT_EQ(guard.write(*intg, QVariant(300u), nullptr, "Title", "Text"), Outcome::Written);
    EXPECT_EQ(intg->get().value.toUInt(), 300u);
    EXPECT_EQ(boxes.titles.size(), 1);
}

TEST_F(DetailedView, RefusedSliderMoveRestoresTheSlider)
{
    auto view = editor("mix_volt");
    MessageBoxWatcher boxes;
    sim().failNext("set:mix_volt");
    // A refused slider move puts the slider back to 2 and the box back to 2.75.
    view->slider->setValue(1);
    EXPECT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(view->slider->value(), 2);
    EXPECT_DOUBLE_EQ(doubleValue(view->spinbox), 2.75);
}

TEST_F(DetailedView, ValueAlreadyHeldCountsAsSuccessWithoutWriting)
{
    auto view = editor("intg_time");
    // The camera already holds 300 from an outside write. Typing 300 makes no call, yet
    // valueChanged fires, since a value already held counts as success.
    ASSERT_TRUE(camera->setu("intg_time", 300).ok); // changed behind the editor's back
    const int before = calls("intg_time");
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    typeInto(view->spinbox, "300");
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(calls("intg_time"), before);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DetailedView, ControlsShowWhatIsReadBack)
{
    auto view = editor("depth_offset");
    typeInto(view->spinbox, "499");
    ASSERT_TRUE(camera->getParam("depth_offset"));
    // valueChanged() comes before the read-back: change the value in between.
    QObject::connect(view.get(), &RangeParameterDetailedView::valueChanged,
                     [this] { ASSERT_TRUE(camera->seti("depth_offset", -7).ok); });
    // The connected lambda sets -7 during valueChanged, and the controls then show -7, not the
    // typed 499.
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(qobject_cast<QSpinBox*>(view->spinbox)->value(), -7);
    EXPECT_EQ(view->slider->value(), -7);
}

TEST_F(DetailedView, WheelChangesNeitherControl)
{
    // The editor's controls ignore the wheel: neither moves from 200, and nothing is written.
    auto view = editor("intg_time");
    sendWheelUp(view->slider);
    sendWheelUp(view->spinbox);
    EXPECT_EQ(view->slider->value(), 200);
    EXPECT_EQ(qobject_cast<QSpinBox*>(view->spinbox)->value(), 200);
    EXPECT_EQ(calls("intg_time"), 0);
}

TEST_F(DetailedView, WithoutAPreviousValueAnEditTriesTheWrite)
{
    // The failed first read leaves old_value invalid, so no edit can be judged unchanged; the
    // limits still come from the parameter.
    sim().failNext("get:mix_volt");
    auto view = editor("mix_volt");
    EXPECT_FALSE(view->old_value.isValid());
    EXPECT_NEAR(qobject_cast<QDoubleSpinBox*>(view->spinbox)->maximum(), 3.7, 1e-9);

    // Refused: the box, and the controls stay as the user left them. A second
    // editing-finished while the box is open is not a second edit.
    MessageBoxWatcher boxes;
    boxes.onShow = [&] { emit view->spinbox->editingFinished(); };
    sim().failNext("set:mix_volt");
    typeInto(view->spinbox, "1.5");
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(calls("mix_volt"), 1);
    // With no earlier value to return to, the controls keep the typed 1.5.
    EXPECT_DOUBLE_EQ(doubleValue(view->spinbox), 1.5);
    EXPECT_FALSE(view->old_value.isValid());

    // Accepted: written, announced, and the value is known from then on.
    QSignalSpy changed(view.get(), &RangeParameterDetailedView::valueChanged);
    // Return on the same 1.5 writes now, because old_value is still invalid.
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(calls("mix_volt"), 2);
    EXPECT_FLOAT_EQ(value("mix_volt"), 1.5f);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(view->old_value.isValid());
    // old_value now holds 1.5, so the same Return counts as unchanged and writes nothing.
    QTest::keyClick(view->spinbox, Qt::Key_Return);
    EXPECT_EQ(calls("mix_volt"), 2);
}

TEST_F(DetailedView, ReleasedHandlerTakesTheRefusalPath)
{
    auto view = editor("intg_time");
    handlerKept->releaseDepthCamera();
    handlerKept.reset(); // the editor keeps the handler alive
    MessageBoxWatcher boxes;
    // The released handler has no engine, so the step is refused without a camera call. The box
    // shows, and the spin box goes back to 200.
    QTest::keyClick(view->spinbox, Qt::Key_Up);
    EXPECT_EQ(boxes.texts, QStringList{"Failed to set parameter \"intg_time\""});
    EXPECT_EQ(calls("intg_time"), 0);
    EXPECT_EQ(qobject_cast<QSpinBox*>(view->spinbox)->value(), 200);
}

TEST_F(DetailedView, InitAfterAFailedReadKeepsControlsAndAppliesLimits)
{
    auto view = editor("intg_time");
    ASSERT_TRUE(camera->setu("intg_time", 700).ok);
    sim().failNext("get:intg_time");
    // init reads the parameter again. With that read failing, the controls and old_value stay at
    // 200.
    view->init();
    EXPECT_EQ(qobject_cast<QSpinBox*>(view->spinbox)->value(), 200);
    EXPECT_EQ(view->old_value.toUInt(), 200u);
    // The next init reads 700 and sets both controls to it.
    view->init();
    EXPECT_EQ(qobject_cast<QSpinBox*>(view->spinbox)->value(), 700);
    EXPECT_EQ(view->slider->value(), 700);
}

TEST(DetailedViewEdge, UnsignedLimitsAboveInt32AreClampedAndNeverWrittenBack)
{
    auto engine = std::make_shared<ParamTest::FakeEngine>();
    // The limits and value here exceed INT_MAX, so the spin box and the slider are both capped
    // there.
    auto p = ParamTest::addParam(engine, ParamTest::makeSpec(ParamKind::Uint, "big", 5, 4000000000.0, 3000000000.0));
    auto h = ParamControl::getParamControl(engine, p);
    std::unique_ptr<RangeParameterDetailedView> view(
        qobject_cast<RangeParameterDetailedView*>(h->getDetailedDisplayWidget()));
    ASSERT_TRUE(view);
    auto* spin = qobject_cast<QSpinBox*>(view->spinbox);
    EXPECT_EQ(spin->minimum(), 5);
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_EQ(view->slider->minimum(), 5);
    EXPECT_EQ(view->slider->maximum(), INT_MAX);
    EXPECT_EQ(spin->value(), INT_MAX);

    // Leaving the capped box is not an edit and does not write INT_MAX over 3000000000.
    emit spin->editingFinished();
    EXPECT_EQ(engine->writes("big"), 0);
    EXPECT_EQ(h->get().value.toUInt(), 3000000000u);

    spin->setValue(100);
    // A real edit to 100 writes once and reads back as 100.
    emit spin->editingFinished();
    EXPECT_EQ(engine->writes("big"), 1);
    EXPECT_EQ(h->get().value.toUInt(), 100u);
}
