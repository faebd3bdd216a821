/*
 * Checks QxtSpanSlider, a slider with a lower and an upper handle. Setting the range, the span and
 * the float range stays silent, and setSpan orders, rounds and clamps its values. Float mode
 * scales positions by a factor, and each handle stops at the other. Mouse drags, groove clicks and
 * keys move one handle, and the span is painted between the handles. Each test shows a 300 by 30
 * slider and spies on its two integer and two float position signals, which emissions() adds up so
 * a test can prove an action emitted nothing more.
 */
#include "platform/base/QxtSpanSlider.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A shown slider of a fixed width, with spies on all four signals.
class SpanSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        slider.resize(300, 30);
        // The slider is shown so that the handle rectangles and the grab reflect the 300 by 30
        // size.
        slider.show();
        // The spies are made here, once the slider member exists, and kept in unique_ptr because
        // each QSignalSpy is built from the object it watches.
        lowerInt = std::make_unique<QSignalSpy>(&slider, &QxtSpanSlider::lowerPositionChanged);
        upperInt = std::make_unique<QSignalSpy>(&slider, &QxtSpanSlider::upperPositionChanged);
        lowerFloat = std::make_unique<QSignalSpy>(&slider, &QxtSpanSlider::floatLowerPositionChanged);
        upperFloat = std::make_unique<QSignalSpy>(&slider, &QxtSpanSlider::floatUpperPositionChanged);
    }
    int emissions() const { return lowerInt->count() + upperInt->count() + lowerFloat->count() + upperFloat->count(); }
    // Tests call this between phases, so the counts cover only the actions that follow.
    void clearSpies()
    {
        lowerInt->clear();
        upperInt->clear();
        lowerFloat->clear();
        upperFloat->clear();
    }
    QPoint centerOf(QxtSpanSlider::SpanHandle handle) const { return slider.handleRect(handle).center(); }
    // A press, moves in a few steps, and a release, as a user drags.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i) {
            // Four equal steps: a 60 px drag passes through offsets 15, 30, 45 and 60, ending
            // exactly at to.
            const QPoint at = from + (to - from) * i / 4;
            // The move is built by hand so that it holds LeftButton in its buttons, with a global
            // position taken from mapToGlobal.
            QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&slider, &move);
        }
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, to);
    }

    QxtSpanSlider slider;
    std::unique_ptr<QSignalSpy> lowerInt, upperInt, lowerFloat, upperFloat;
};

TEST_F(SpanSliderTest, RangeSpanAndFloatRangeNeverEmit)
{
    slider.setRange(0, 1000);
    slider.setSpan(100, 900);
    EXPECT_EQ(slider.lowerPosition(), 100);
    EXPECT_EQ(slider.upperPosition(), 900);
    slider.setRange(200, 500); // handles are pulled inside, silently
    EXPECT_EQ(slider.lowerPosition(), 200);
    EXPECT_EQ(slider.upperPosition(), 500);
    // Switching to float mode, a float setSpan and setMaximum must emit nothing either; all four
    // spies stay at zero.
    slider.setFloatRange(0, 4000, 10);
    slider.setSpan(12.5, 3000.25);
    slider.setMaximum(100);
    EXPECT_EQ(emissions(), 0);
}

TEST_F(SpanSliderTest, SetSpanOrdersRoundsAndClamps)
{
    slider.setRange(0, 1000);
    // Reversed arguments are swapped: 800, 300 becomes lower 300 and upper 800.
    slider.setSpan(800, 300);
    EXPECT_EQ(slider.lowerPosition(), 300);
    EXPECT_EQ(slider.upperPosition(), 800);
    slider.setSpan(100.6, 1090.0); // floating-point levels, beyond the top
    // 100.6 rounds to 101, and 1090 clamps to the maximum of 1000.
    EXPECT_EQ(slider.lowerPosition(), 101);
    EXPECT_EQ(slider.upperPosition(), 1000);
    // Both values lie below the minimum and clamp to 0, leaving an empty span at the bottom.
    slider.setSpan(-50, -10);
    EXPECT_EQ(slider.lowerPosition(), 0);
    EXPECT_EQ(slider.upperPosition(), 0);
}

TEST_F(SpanSliderTest, FloatModeMapsPositionsThroughTheScalingFactor)
{
    // A factor of 10 maps the values 0 to 4000 onto integer positions 0 to 40000, and the handles
    // go to the two ends.
    slider.setFloatRange(0, 4000, 10);
    EXPECT_TRUE(slider.isFloatMode());
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 40000);
    EXPECT_EQ(slider.lowerPosition(), 0); // handles at the ends
    EXPECT_EQ(slider.upperPosition(), 40000);
    EXPECT_DOUBLE_EQ(slider.upperValue(), 4000.0);

    // Position 12347 divided by 10 gives the float value 1234.7; the int signal carries that value
    // truncated to 1234, and only the lower signals fire.
    slider.setLowerPosition(12347);
    ASSERT_EQ(lowerFloat->count(), 1);
    EXPECT_DOUBLE_EQ(lowerFloat->at(0).at(0).toDouble(), 1234.7);
    ASSERT_EQ(lowerInt->count(), 1);
    EXPECT_EQ(lowerInt->at(0).at(0).toInt(), 1234); // truncated
    EXPECT_EQ(upperInt->count() + upperFloat->count(), 0);

    // setSpan takes values of the float mode.
    slider.setSpan(100.5, 2000);
    EXPECT_EQ(slider.lowerPosition(), 1005);
    EXPECT_EQ(slider.upperPosition(), 20000);

    // Back in the integer mode the float signals carry the int.
    slider.setRange(0, 50);
    slider.setSpan(0, 10);
    clearSpies();
    // With no scaling, the float signal carries 42.0, the integer position itself.
    slider.setUpperPosition(42);
    ASSERT_EQ(upperFloat->count(), 1);
    EXPECT_DOUBLE_EQ(upperFloat->at(0).at(0).toDouble(), 42.0);
    EXPECT_EQ(upperInt->at(0).at(0).toInt(), 42);
}

TEST_F(SpanSliderTest, FractionalOrBrokenScalingFactors)
{
    slider.setFloatRange(0.5, 2.5, 0.1); // very coarse: positions 0..0
    // 0.5 and 2.5 times 0.1 give 0.05 and 0.25, which both become position 0.
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 0);
    slider.setFloatRange(1, 4, 0.0); // no division by zero: counts as 1
    EXPECT_DOUBLE_EQ(slider.getScalingFactor(), 1.0);
    EXPECT_EQ(slider.maximum(), 4);
    // A NaN factor also falls back to 1.
    slider.setFloatRange(1, 4, std::nan(""));
    EXPECT_DOUBLE_EQ(slider.getScalingFactor(), 1.0);
    // Factor 2 spans positions -4 to 4; position -3 is the value -1.5, which the int signal
    // truncates toward zero to -1.
    slider.setFloatRange(-2, 2, 2);
    slider.setLowerPosition(-3);
    ASSERT_EQ(lowerFloat->count(), 1);
    EXPECT_DOUBLE_EQ(lowerFloat->at(0).at(0).toDouble(), -1.5);
    EXPECT_EQ(lowerInt->at(0).at(0).toInt(), -1); // toward zero
}

TEST_F(SpanSliderTest, PublicMovesAreBoundedByTheOtherHandleAndEmitOnlyOnChange)
{
    slider.setRange(0, 100);
    slider.setSpan(20, 60);
    slider.setLowerPosition(80); // cannot pass the upper handle
    EXPECT_EQ(slider.lowerPosition(), 60);
    // Asking for an upper position of 10 clamps it to the lower handle at 60, where it already is,
    // so nothing is emitted.
    slider.setUpperPosition(10);
    EXPECT_EQ(slider.upperPosition(), 60);
    // 500 clamps to the maximum of 100 and emits once.
    slider.setUpperPosition(500);
    EXPECT_EQ(slider.upperPosition(), 100);
    EXPECT_EQ(lowerInt->count(), 1);
    EXPECT_EQ(upperInt->count(), 1); // 10 -> clamped to 60 = no change
    // Setting the current position again emits nothing.
    slider.setUpperPosition(100);
    EXPECT_EQ(upperInt->count(), 1);
}

TEST_F(SpanSliderTest, DraggingMovesTheGrabbedHandleOnly)
{
    slider.setRange(0, 100);
    slider.setSpan(20, 80);
    // A 60 px leftward drag on a 300 px slider with range 0 to 100 lands between the two handles;
    // the lower handle stays put and emits nothing.
    drag(centerOf(QxtSpanSlider::UpperHandle), centerOf(QxtSpanSlider::UpperHandle) - QPoint(60, 0));
    EXPECT_EQ(slider.lowerPosition(), 20);
    EXPECT_LT(slider.upperPosition(), 80);
    EXPECT_GT(slider.upperPosition(), 20);
    EXPECT_EQ(lowerInt->count(), 0);
    ASSERT_GE(upperInt->count(), 1);
    // The last int signal matches the final position, and every int signal has a float twin.
    EXPECT_EQ(upperInt->last().at(0).toInt(), slider.upperPosition());
    EXPECT_EQ(upperFloat->count(), upperInt->count());
    EXPECT_EQ(slider.activeHandle(), QxtSpanSlider::UpperHandle);

    // Dragging the lower handle far right stops at the upper one.
    clearSpies();
    // x = width - 1 is the right edge, and y = 15 is the slider's middle row.
    drag(centerOf(QxtSpanSlider::LowerHandle), QPoint(slider.width() - 1, 15));
    EXPECT_EQ(slider.lowerPosition(), slider.upperPosition());
    EXPECT_EQ(upperInt->count(), 0);
    EXPECT_GE(lowerInt->count(), 1);
}

TEST_F(SpanSliderTest, GroovePressBringsTheNearerHandle)
{
    slider.setRange(0, 100);
    slider.setSpan(10, 90);
    // The press lands 40 px right of the lower handle, far nearer to it than to the upper handle
    // at 90; one click moves only the lower handle, which emits once.
    const QPoint nearLower = centerOf(QxtSpanSlider::LowerHandle) + QPoint(40, 0);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, nearLower);
    EXPECT_GT(slider.lowerPosition(), 10);
    EXPECT_EQ(slider.upperPosition(), 90);
    EXPECT_EQ(lowerInt->count(), 1);

    const QPoint nearUpper = centerOf(QxtSpanSlider::UpperHandle) - QPoint(40, 0);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, nearUpper);
    EXPECT_LT(slider.upperPosition(), 90);
    EXPECT_EQ(upperInt->count(), 1);
    EXPECT_EQ(lowerInt->count(), 1);

    // Other buttons do nothing.
    QTest::mouseClick(&slider, Qt::RightButton, Qt::NoModifier, QPoint(2, 15));
    // Four counts one lower click and one upper click, each with its int and float signal; the
    // right click added none.
    EXPECT_EQ(emissions(), 4);
}

TEST_F(SpanSliderTest, StackedHandlesSeparateInTheDirectionOfTheDrag)
{
    slider.setRange(0, 100);
    slider.setSpan(0, 0);
    // With both handles stacked at 0, a drag to the right moves the upper one while the lower
    // stays at 0.
    drag(centerOf(QxtSpanSlider::LowerHandle), centerOf(QxtSpanSlider::LowerHandle) + QPoint(100, 0));
    EXPECT_EQ(slider.lowerPosition(), 0);
    EXPECT_GT(slider.upperPosition(), 0);

    slider.setSpan(100, 100);
    clearSpies();
    // With both handles stacked at 100, a leftward drag moves the lower one, and the upper emits
    // nothing.
    drag(centerOf(QxtSpanSlider::UpperHandle), centerOf(QxtSpanSlider::UpperHandle) - QPoint(100, 0));
    EXPECT_EQ(slider.upperPosition(), 100);
    EXPECT_LT(slider.lowerPosition(), 100);
    EXPECT_EQ(upperInt->count(), 0);
}

TEST_F(SpanSliderTest, KeysMoveTheActiveHandle)
{
    slider.setRange(0, 100);
    slider.setSpan(40, 60);
    slider.setSingleStep(5);
    slider.setPageStep(20);
    slider.setFocus();

    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.lowerPosition(), 45); // lower is active at first
    // PageDown subtracts a page step: 45 - 20 = 25.
    QTest::keyClick(&slider, Qt::Key_PageDown);
    EXPECT_EQ(slider.lowerPosition(), 25);
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_EQ(slider.lowerPosition(), 0);
    // End would go to 100 but stops at the upper handle at 60; each of the four keys emitted once.
    QTest::keyClick(&slider, Qt::Key_End);
    EXPECT_EQ(slider.lowerPosition(), 60); // stopped by the upper handle
    EXPECT_EQ(lowerInt->count(), 4);

    // Pressing a handle makes it the one the keys move.
    slider.setSpan(40, 60);
    // The press 2 px right of the upper handle's centre selects that handle; its position is read
    // afresh afterwards.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, centerOf(QxtSpanSlider::UpperHandle) + QPoint(2, 0));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, centerOf(QxtSpanSlider::UpperHandle) + QPoint(2, 0));
    ASSERT_EQ(slider.activeHandle(), QxtSpanSlider::UpperHandle);
    clearSpies();
    const int before = slider.upperPosition();
    // Up adds the single step of 5 to the active upper handle.
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_EQ(slider.upperPosition(), before + 5);
    EXPECT_EQ(upperInt->count(), 1);
    EXPECT_EQ(lowerInt->count(), 0);

    // Keys that are no slider moves change nothing.
    QTest::keyClick(&slider, Qt::Key_A);
    // Two counts the Up key's int and float signals; Key_A added none.
    EXPECT_EQ(emissions(), 2);
}

TEST_F(SpanSliderTest, PaintsBothHandlesWithTheSpanBetween)
{
    slider.setRange(0, 100);
    slider.setSpan(25, 75);
    const QImage image = slider.grab().toImage();
    const QColor highlight = slider.palette().color(QPalette::Highlight);
    // The span colour lies between the handles and not outside them.
    const int y = slider.handleRect(QxtSpanSlider::LowerHandle).center().y();
    // The check row runs through the handle centres, and mid is the x halfway between the handles
    // at positions 25 and 75.
    const int mid = (centerOf(QxtSpanSlider::LowerHandle).x() + centerOf(QxtSpanSlider::UpperHandle).x()) / 2;
    using KelvraTest::grabbedColor;
    EXPECT_EQ(grabbedColor(image, {mid, y}), highlight);
    // 4 px outside each handle, the highlight colour must not appear.
    EXPECT_NE(grabbedColor(image, {slider.handleRect(QxtSpanSlider::LowerHandle).left() - 4, y}), highlight);
    EXPECT_NE(grabbedColor(image, {slider.handleRect(QxtSpanSlider::UpperHandle).right() + 4, y}), highlight);
    EXPECT_LT(slider.handleRect(QxtSpanSlider::LowerHandle).right(),
              slider.handleRect(QxtSpanSlider::UpperHandle).left());
}

} // namespace
