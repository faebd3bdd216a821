// The image view: construction and wiring, display format and levels, view
// reset and snapshot export.

#include "tests/Kelvra/views/PlaneViewRig.h"
#include "tests/support/FileSizeLimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsGridLayout>
#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using Kelvra::PlaneView;
using PlaneViewTest::Host;
using PlaneViewTest::MessageBoxCatcher;
using PlaneViewTest::RecordingView;
using Call = RecordingView::Call;

namespace {

// Checks one recorded thresholdsChanged emission, whose arguments are the format name, the lower
// level and the upper level. The size ASSERT returns only from this helper, so the calling test
// goes on and the index reads below are skipped.
void expectThresholds(const QList<QVariant>& args, const QString& name, double lower, double upper)
{
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0].toString(), name);
    EXPECT_DOUBLE_EQ(args[1].toDouble(), lower);
    EXPECT_DOUBLE_EQ(args[2].toDouble(), upper);
}

} // namespace

// --- construction, menu and state slots -------------------------------------------

TEST(PlaneViewConstruction, WithoutReadOutTheStatusLineIsNeverShownAndDepthIsNotFollowed)
{
    // The view made with false gets no status read-out and the one made with true gets it; both
    // share the same amplitude format and the same engine.
    Host host;
    DataFormat amplitude("amplitude");
    auto plain = host.view(&amplitude, false);
    auto withDepth = host.view(&amplitude, true);
    // Each view's layout holds three items, and the third is a sub-layout that holds the status
    // widget only when the read-out is on.
    ASSERT_EQ(plain->layout()->count(), 3);
    // The view is sized and shown so that isVisible reports real visibility, which proves the
    // status line stays hidden even once its window is up.
    plain->resize(300, 240);
    plain->show();
    EXPECT_FALSE(plain->getStatus()->isVisible());
    EXPECT_EQ(plain->layout()->itemAt(2)->layout()->count(), 0);
    EXPECT_EQ(withDepth->layout()->itemAt(2)->layout()->indexOf(withDepth->getStatus()), 0);

    // Both views read the pixel under the mouse; only the one with the
    // read-out rebuilds it when new depth data arrives.
    auto frame = [](double depth) {
        // Builds three 80 by 60 constant planes; only the depth value changes between publishes,
        // so the text shows which views re-read it.
        return DataEngine::Images{{"amplitude", PlaneViewTest::constant(80, 60, 5)},
                                  {"phase", PlaneViewTest::constant(80, 60, 6)},
                                  {"depth", PlaneViewTest::constant(80, 60, depth)}};
    };
    // Both views hover pixel (2, 2): the point 2.5, 2.5 in image coordinates is mapped to the
    // scene, as a mouse position would arrive.
    host.engine->publishFrame(frame(1.0));
    for (RecordingView* v : {plain.get(), withDepth.get()})
        v->getMousePosition(v->getImageItem()->mapToScene(QPointF(2.5, 2.5)));
    // The plain view still builds its text from the pixel under the mouse, even without a status
    // line.
    ASSERT_TRUE(plain->getText().has_value());
    host.engine->publishFrame(frame(2.0));
    // waitFor keeps polling, because the rebuild after the new frame may reach the view only
    // through the event loop.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return withDepth->getText()->contains("02.0000m"); }));
    // The plain view keeps the depth it read at hover time (1.0), since it does not follow new
    // depth data.
    EXPECT_TRUE(plain->getText()->contains("01.0000m"));
}

TEST(PlaneViewConstruction, StartsShownAtCountZeroWithTheFormatApplied)
{
    Host host;
    // The levels are 20 to 900 and the integer factor is 1; the view must copy these levels at
    // construction.
    DataFormat amplitude("amplitude", {{20, 900}}, 1);
    auto view = host.view(&amplitude);
    // A new view starts with an update count of zero, shown, unflipped, out of lens focusing, and
    // with no hovered point or text.
    EXPECT_EQ(view->getUpdateCount(), 0);
    EXPECT_TRUE(view->isShow);
    EXPECT_FALSE(view->flipud || view->fliplr || view->isLensFocusing);
    EXPECT_FALSE(view->getPoint().has_value());
    EXPECT_FALSE(view->getText().has_value());
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{20, 900}}));
    // The image item's lookup table is taken from the format's colorMap.
    EXPECT_EQ(view->getImageItem()->getLookupTable(), amplitude.colorMap);
    // Before any frame arrives the view holds an 80 by 60 image.
    EXPECT_EQ(view->getImageItem()->width(), 80);
    EXPECT_EQ(view->getImageItem()->height(), 60);
    // The scene background starts opaque black.
    EXPECT_EQ(view->getGraphicsWidget()->backgroundBrush().color(), QColor(0, 0, 0, 255));
    // Keyboard focus is handed to the graphics widget, so key presses reach the view box.
    EXPECT_EQ(view->focusProxy(), view->getGraphicsWidget());
    // With a custom context menu policy, the view shows its own menu in place of Qt's default.
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    // The lens label stays out of the scene until lens focusing is switched on.
    EXPECT_FALSE(view->getGraphicsWidget()->containsItem(view->getLabel()));
}

TEST(PlaneViewConstruction, SizeRectSetsTheFirstRange)
{
    Host host;
    DataFormat amplitude("amplitude");
    // A size rect passed as the third argument becomes the view box's first target rect.
    auto fitted = host.view(&amplitude, false, QRectF(10, 5, 20, 15));
    EXPECT_EQ(fitted->getViewBox()->targetRect(), QRectF(10, 5, 20, 15));
    auto plain = host.view(&amplitude);
    // Without a size rect, the target is whatever a default ZoomViewBox starts with.
    EXPECT_EQ(plain->getViewBox()->targetRect(), Kelvra::ZoomViewBox().targetRect());
}

TEST(PlaneViewConstruction, MenuListsItsThreeActionsWithShortcutsAndCallsTheView)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    Kelvra::PlaneViewMenu* menu = view->getMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // There are four entries because the separator between Update Thresholds and Export counts as
    // an action.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], menu->resetAction);
    EXPECT_EQ(actions[0]->text(), "&Reset view");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence("R"));
    EXPECT_EQ(actions[1]->text(), "Upd&ate Thresholds");
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence("A"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3], menu->exportAction);
    EXPECT_EQ(actions[3]->text(), "&Export Image");
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence("E"));
    // The three actions and the menu are parented to the view, so Qt deletes them along with it.
    for (QAction* a : {menu->resetAction, menu->autoLevelsAction, menu->exportAction})
        EXPECT_EQ(a->parent(), view.get());
    EXPECT_EQ(menu->parent(), view.get());

    menu->resetAction->trigger();
    menu->autoLevelsAction->trigger();
    // One reset and one direct trigger give two autoLevels calls, because resetView levels the
    // view itself as well.
    EXPECT_EQ(view->callCount("resetView"), 1);
    EXPECT_EQ(view->callCount("autoLevels"), 2); // one from the reset
    // MessageBoxCatcher collects each box the view raises into seen, so export results can be
    // checked without a modal dialog.
    MessageBoxCatcher boxes;
    // Clearing the image makes the export path report Blank Image, which proves the action reaches
    // exportImage without writing a file.
    view->getImageItem()->clear();
    menu->exportAction->trigger();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Blank Image");
}

TEST(PlaneViewConstruction, ViewBoxKeysReachResetAndAutoLevels)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Key handling in the view box is reported through its resetView and autoHistogram signals;
    // the view must answer both.
    emit view->getViewBox()->resetView();
    EXPECT_EQ(view->callCount("resetView"), 1);
    emit view->getViewBox()->autoHistogram();
    // The last recorded call is autoLevels with argument 0. The total is two because the earlier
    // reset also levelled.
    EXPECT_EQ(view->calls.back(), (Call{"autoLevels", 0}));
    EXPECT_EQ(view->callCount("autoLevels"), 2);
}

TEST(PlaneViewState, FlipsArriveQueuedFromTheHubAndSetOnlyTheirFlag)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // The flip signals come from the shared communicator through a queued connection, so the flag
    // is still false right after the emit.
    emit DataView::communicator()->hFlipChanged(true);
    EXPECT_FALSE(view->fliplr); // queued
    // waitFor spins the event loop until the queued slot has run.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view->fliplr; }));
    EXPECT_FALSE(view->flipud);
    emit DataView::communicator()->vFlipChanged(true);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view->flipud; }));
    // Calling the slot directly takes effect at once and changes only the horizontal flag; the
    // vertical flag set before stays true.
    view->hFlipChanged(false);
    EXPECT_FALSE(view->fliplr);
    EXPECT_TRUE(view->flipud);
}

TEST(PlaneViewState, LensFocusingPlacesTheLabelOnlyInTheAmplitudeViewWithReadOut)
{
    Host host;
    DataFormat amplitude("amplitude");
    DataFormat phase("phase");
    // Of these three views, only the amplitude view with a read-out is meant to show the lens
    // label.
    auto lens = host.view(&amplitude, true);
    auto phaseView = host.view(&phase, true);
    auto plain = host.view(&amplitude, false);

    // One emit on the shared communicator reaches all three views, each through the queued
    // connection.
    emit DataView::communicator()->lensFocusing(true);
    ASSERT_TRUE(KelvraTest::waitFor(
        [&] { return lens->isLensFocusing && phaseView->isLensFocusing && plain->isLensFocusing; }));
    EXPECT_TRUE(lens->getGraphicsWidget()->containsItem(lens->getLabel()));
    EXPECT_EQ(lens->getLabel()->text(), PlaneViewTest::lensText("0"));
    // The lens view's count reads 2 after the switch, while the views without a label are not
    // redrawn and stay at 0.
    EXPECT_EQ(lens->getUpdateCount(), 2);
    for (RecordingView* v : {phaseView.get(), plain.get()}) {
        EXPECT_FALSE(v->getGraphicsWidget()->containsItem(v->getLabel()));
        EXPECT_EQ(v->getUpdateCount(), 0);
    }

    // A repeat keeps one label in the grid; switching off takes it out.
    lens->lensFocusingChanged(true);
    // The grid holds the image item plus one label; switching on a second time adds no second
    // copy.
    EXPECT_EQ(lens->getGraphicsWidget()->gridLayout()->count(), 2);
    // streamStarted runs between the two switches, and the count still reads 2 after lens focusing
    // is turned off.
    lens->streamStarted();
    lens->lensFocusingChanged(false);
    EXPECT_FALSE(lens->getGraphicsWidget()->containsItem(lens->getLabel()));
    EXPECT_EQ(lens->getUpdateCount(), 2);
    // Switching off takes the label out of the grid again, leaving only the image item.
    EXPECT_EQ(lens->getGraphicsWidget()->gridLayout()->count(), 1);
}

TEST(PlaneViewState, ShowViewRestartsTheCountOnlyWhenShowing)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // A published frame lets displayData run a full update, which raises the count each time.
    host.engine->publishFrame({{"amplitude", PlaneViewTest::constant(80, 60, 1)}});
    view->displayData();
    view->displayData();
    // Hiding leaves the count where it was (2).
    view->ShowView(false);
    EXPECT_EQ(view->getUpdateCount(), 2);
    // Showing restarts the count at 0, even when the view was already shown, as the later repeat
    // checks.
    view->ShowView(true);
    EXPECT_EQ(view->getUpdateCount(), 0);
    view->displayData();
    view->ShowView(true);
    EXPECT_EQ(view->getUpdateCount(), 0);
}

TEST(PlaneViewState, StreamStartOfTheControllerRestartsTheCount)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    view->displayData();
    view->displayData();
    ASSERT_EQ(view->getUpdateCount(), 2);
    // The hub's started signal restarts the count just as ShowView(true) does.
    emit host.hub->started();
    EXPECT_EQ(view->getUpdateCount(), 0);
}

TEST(PlaneViewState, EveryResizeResetsTheView)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    view->resize(320, 260);
    view->show();
    // qWaitForWindowExposed makes sure the first show and its resize events have been handled
    // before the baseline is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Showing may already cause one or more resets; the test counts only from that point on.
    const int afterShow = view->callCount("resetView");
    EXPECT_GE(afterShow, 1);
    // Each later resize adds exactly one resetView call.
    view->resize(400, 300);
    EXPECT_EQ(view->callCount("resetView"), afterShow + 1);
    view->resize(420, 310);
    EXPECT_EQ(view->callCount("resetView"), afterShow + 2);
}

TEST(PlaneViewState, LinkingJoinsTheRegistryAndUnlinkLeavesIt)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Linking adds the pair of this view and its view box to the shared registry that DataView
    // keeps.
    view->linkViewBox();
    EXPECT_TRUE(view->isLinked());
    EXPECT_TRUE(
        DataView::linkedViewBoxes().contains(qMakePair<DataView*, Plot::ViewBox*>(view.get(), view->getViewBox())));
    view->unlink();
    EXPECT_FALSE(view->isLinked());
    // Unlinking clears the view's link flag and also unregisters its view box.
    EXPECT_FALSE(view->getViewBox()->isRegistered());
}

// --- display format and levels ---------------------------------------------------

TEST(PlaneViewFormat, LevelsAreTheViewsOwnCopy)
{
    Host host;
    // The format's levels are 0 to 1000. The slider moves below must change the view's levels
    // only, and leave the format's array as it was.
    DataFormat amplitude("amplitude", {{0, 1000}}, 1);
    auto view = host.view(&amplitude);
    QSignalSpy thresholds(DataView::communicator(), &ViewCommunicator::thresholdsChanged);
    // Each slider move emits thresholdsChanged on its own. The first carries 250 with the old
    // upper level of 1000, and the second carries 250 and 800.
    view->getSpanSlider()->setLowerPosition(250);
    view->getSpanSlider()->setUpperPosition(800);
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{250, 800}}));
    EXPECT_EQ(view->getImageItem()->getLevels(), (PlaneView::Levels{{250, 800}}));
    // The format's levels are untouched, so the view holds its own copy rather than editing the
    // format.
    EXPECT_EQ(amplitude.levels, (std::array<double, 2>{{0, 1000}}));
    ASSERT_EQ(thresholds.count(), 2);
    expectThresholds(thresholds[0], "amplitude", 250, 1000);
    expectThresholds(thresholds[1], "amplitude", 250, 800);
}

TEST(PlaneViewFormat, IntegerFactorSetsRangeAndSpanFloatFactorTheFloatRange)
{
    Host host;
    // The third argument chooses the scaling kind by its type: 10 gives an int and 10.0 a double,
    // which the view reads back from the format.
    DataFormat integer("amplitude", {{10, 500}}, 10);
    auto view = host.view(&integer);
    QxtSpanSlider* slider = view->getSpanSlider();
    // In integer mode the slider's range and handles are simply the format's levels, 10 to 500.
    EXPECT_FALSE(slider->isFloatMode());
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->lowerPosition(), 10);
    EXPECT_EQ(slider->upperPosition(), 500);

    DataFormat floating("amplitude", {{10, 500}}, 10.0);
    view->setDataFormat(&floating);
    // A double factor switches the slider to float mode and scales its range, so the maximum
    // becomes 500 × 10.0 = 5000.
    EXPECT_TRUE(slider->isFloatMode());
    EXPECT_DOUBLE_EQ(slider->getScalingFactor(), 10.0);
    EXPECT_EQ(slider->maximum(), 5000);

    // The kind is looked up at each use.
    floating.setScalingFactor(3);
    // After setScalingFactor(3) the factor is an int again, and the next setDataFormat reads its
    // kind afresh, so float mode is switched off.
    view->setDataFormat(&floating);
    EXPECT_FALSE(slider->isFloatMode());
}

TEST(PlaneViewFormat, FloatFactorThatCannotDivideLeavesTheSliderAlone)
{
    Host host;
    DataFormat integer("amplitude", {{10, 500}}, 1);
    auto view = host.view(&integer);
    // A double factor of 0.0 cannot divide the levels, so the slider keeps the integer state and
    // the 500 maximum it had from the previous format.
    DataFormat zero("amplitude", {{0, 7}}, 0.0);
    view->setDataFormat(&zero);
    EXPECT_FALSE(view->getSpanSlider()->isFloatMode());
    EXPECT_EQ(view->getSpanSlider()->maximum(), 500);
    // The view's levels still follow the new format, 0 to 7, even though the slider is left alone.
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 7}}));
}

TEST(PlaneViewFormat, SetDataFormatRestartsTheCountAndBlanksToTheFrameSize)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // The frame is 320 by 240, larger than the view's starting image, so the blanked size shows
    // where it came from.
    host.engine->publishFrame({{"amplitude", PlaneViewTest::constant(320, 240, 7)}});
    view->displayData();
    view->displayData();
    // The underscored call blanks the image but leaves the update count at 2, while the public
    // setDataFormat also restarts the count.
    view->_setDataFormat(&amplitude);
    EXPECT_EQ(view->getUpdateCount(), 2);
    EXPECT_EQ(view->getImageItem()->width(), 320);
    EXPECT_EQ(view->getImageItem()->height(), 240);
    double mn = 0, mx = 0;
    // The image is all zeros, because both the minimum and the maximum of the blanked image are 0.
    cv::minMaxLoc(view->getImageItem()->image(), &mn, &mx);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 0.0);
    view->setDataFormat(&amplitude);
    EXPECT_EQ(view->getUpdateCount(), 0);
}

TEST(PlaneViewFormat, DepthTypeFormatTakesTheSourcesFloatFactor)
{
    // Host(true) provides a camera with a current source, whose depth scaling factor is a float.
    Host host(true);
    // The fourth argument marks a depth-type format. Its int factor 1 is then replaced by the
    // source's float factor, so the comparison is made as float.
    DataFormat depth("amplitude", {{0, 4000}}, 1, true);
    auto view = host.view(&depth);
    ASSERT_FALSE(depth.isIntegerScaling());
    EXPECT_FLOAT_EQ(static_cast<float>(depth.scalingValue()), host.hub->getCurrentSource()->getDepthScalingFactor());

    // Without a source there is no factor to take, so the depth format keeps its int factor of 4.
    Host noSource;
    DataFormat kept("amplitude", {{0, 4000}}, 4, true);
    auto other = noSource.view(&kept);
    EXPECT_TRUE(kept.isIntegerScaling());
    EXPECT_EQ(kept.scalingValue(), 4.0);
}

TEST(PlaneViewAutoLevels, LevelsAreTheLowerEdgesOfThePopulatedBinsAnnouncedTwice)
{
    Host host;
    DataFormat amplitude("amplitude", {{0, 1000}}, 1);
    auto view = host.view(&amplitude);
    // 100 + x for x in 0..1000, 12 times: bins 10 wide with 120 samples each.
    view->getImageItem()->setImage(PlaneViewTest::image(1001, 12, [](int x, int) { return 100.0 + x; }));
    QSignalSpy thresholds(DataView::communicator(), &ViewCommunicator::thresholdsChanged);
    view->autoLevels();
    // The view and its image take the bin edges 100 and 1090 as they are, while the slider is
    // clamped below.
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{100, 1090}}));
    EXPECT_EQ(view->getImageItem()->getLevels(), (PlaneView::Levels{{100, 1090}}));
    EXPECT_EQ(view->getSpanSlider()->lowerPosition(), 100);
    // The format's range ends at 1000, so the slider's upper handle cannot go past it, even though
    // the levels reach 1090.
    EXPECT_EQ(view->getSpanSlider()->upperPosition(), 1000); // clamped to the format's range
    ASSERT_EQ(thresholds.count(), 2);
    // autoLevels announces the same pair twice.
    expectThresholds(thresholds[0], "amplitude", 100, 1090);
    expectThresholds(thresholds[1], "amplitude", 100, 1090);
}

TEST(PlaneViewAutoLevels, BlankImageGivesZeroToTheFormatsUpperLevel)
{
    Host host;
    DataFormat amplitude("amplitude", {{40, 700}}, 1);
    auto view = host.view(&amplitude);
    QSignalSpy thresholds(DataView::communicator(), &ViewCommunicator::thresholdsChanged);
    // The start image is all zeros, so only the zero bin is populated. Lower becomes 0, and upper
    // falls back to the format's 700.
    view->autoLevels();
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 700}}));
    // The slider's lower handle stays at the format's minimum of 40, since the new lower level of
    // 0 is below it.
    EXPECT_EQ(view->getSpanSlider()->lowerPosition(), 40); // clamped
    EXPECT_EQ(view->getSpanSlider()->upperPosition(), 700);
    ASSERT_EQ(thresholds.count(), 2);
    expectThresholds(thresholds[1], "amplitude", 0, 700);
}

TEST(PlaneViewAutoLevels, ABinNeedsMoreThanTenSamples)
{
    Host host;
    DataFormat amplitude("amplitude", {{0, 1000}}, 1);
    auto view = host.view(&amplitude);
    auto withBright = [](int bright) {
        // Pixels are counted down the columns, x × 60 + y, so bright = n marks the first n pixels
        // of column 0 as 1000 and leaves the rest 0.
        return PlaneViewTest::image(80, 60, [bright](int x, int y) { return x * 60 + y < bright ? 1000.0 : 0.0; });
    };
    view->getImageItem()->setImage(withBright(10));
    view->autoLevels();
    // With ten bright pixels their bin holds only 10 samples, so it does not count and the
    // blank-case fallback gives the format's upper level.
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 1000}})); // only bin 0 counts: the blank case
    view->getImageItem()->setImage(withBright(11));
    view->autoLevels();
    // With eleven bright pixels their bin counts. The value 1000 falls in the last bin of the 0 to
    // 1000 range, whose lower edge is 990.
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 990}}));
}

TEST(PlaneViewAutoLevels, ConstantNonZeroImageGivesEqualLevels)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Every pixel falls in one bin, so the lower and the upper levels are both its edge, 250.
    view->getImageItem()->setImage(PlaneViewTest::constant(80, 60, 250));
    view->autoLevels();
    EXPECT_DOUBLE_EQ(view->getLevels()[0], 250);
    EXPECT_DOUBLE_EQ(view->getLevels()[1], 250);
}

TEST(PlaneViewAutoLevels, NoImageOrNoPopulatedBinChangesNothing)
{
    Host host;
    DataFormat amplitude("amplitude", {{5, 600}}, 1);
    auto view = host.view(&amplitude);
    QSignalSpy thresholds(DataView::communicator(), &ViewCommunicator::thresholdsChanged);
    // A cleared image gives autoLevels nothing to measure.
    view->getImageItem()->clear();
    view->autoLevels();
    // 1000 distinct values: no bin holds more than 10.
    view->getImageItem()->setImage(PlaneViewTest::image(1000, 1, [](int x, int) { return x; }));
    view->autoLevels();
    // Neither case emits thresholdsChanged or moves the levels from the format's 5 to 600.
    EXPECT_EQ(thresholds.count(), 0);
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{5, 600}}));
}

// --- view reset -----------------------------------------------------------------------

TEST(PlaneViewPhaseLevel, NewLevelFromRangeOverFactorAndTheTruncatedRatio)
{
    // The arguments are the current upper level, the factor, and the range read as an ok flag with
    // a value. 4500.7 / 1.0 truncates to 4500, and the new factor is the integer ratio 4500 / 2000
    // = 2.
    auto level = PlaneView::phaseUpperLevel(2000, 1.0, {true, 4500.7f});
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->upper, 4500);
    EXPECT_EQ(level->scalingFactor, std::optional<int>(2));

    // 1000.1 / 0.5 = 2000.2, which truncates to 2000; the ratio 2000 / 4500 is 0 in integer
    // division.
    level = PlaneView::phaseUpperLevel(4500, 0.5, {true, 1000.1f});
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->upper, 2000);
    EXPECT_EQ(level->scalingFactor, std::optional<int>(0));

    // 4096.9 truncates to 4096, which equals the current upper level, so there is nothing to
    // change and no value is returned.
    EXPECT_FALSE(PlaneView::phaseUpperLevel(4096, 1.0, {true, 4096.9f}).has_value());
}

TEST(PlaneViewPhaseLevel, NothingDividesByZeroOrUsesAFailedRead)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A zero, NaN or infinite factor, a failed range read, and the tiny factor 1e-30 all give no
    // level. 4500 / 1e-30 is far past the int range.
    EXPECT_FALSE(PlaneView::phaseUpperLevel(2000, 0.0, {true, 4500}).has_value());
    EXPECT_FALSE(PlaneView::phaseUpperLevel(2000, nan, {true, 4500}).has_value());
    EXPECT_FALSE(PlaneView::phaseUpperLevel(2000, inf, {true, 4500}).has_value());
    EXPECT_FALSE(PlaneView::phaseUpperLevel(2000, 1.0, {false, 4500}).has_value());
    EXPECT_FALSE(PlaneView::phaseUpperLevel(2000, 1e-30, {true, 4500}).has_value());

    // A current upper level of 0 still yields the new level 4500, but no factor, since the ratio
    // would need a division by 0.
    const auto fromZero = PlaneView::phaseUpperLevel(0, 1.0, {true, 4500});
    ASSERT_TRUE(fromZero.has_value());
    EXPECT_EQ(fromZero->upper, 4500);
    EXPECT_FALSE(fromZero->scalingFactor.has_value());
}

TEST(PlaneViewReset, PhaseUpperLevelFollowsTheCamerasUnambiguousRange)
{
    Host host(true);
    ASSERT_TRUE(host.camera);
    // The expected level is worked out here the way phaseUpperLevel does it, from the camera's own
    // range and the source's depth factor.
    const double range = host.camera->getf("unambiguous_range").value;
    const double factor = host.hub->getCurrentSource()->getDepthScalingFactor();
    const int expected = static_cast<int>(std::trunc(range / factor));
    // The phase format starts with levels 0 to 2000 and a double factor of 2.5; the reset must
    // replace both.
    DataFormat phase("phase", {{0, 2000}}, 2.5);
    auto view = host.view(&phase);
    QSignalSpy thresholds(DataView::communicator(), &ViewCommunicator::thresholdsChanged);
    view->resetView();
    EXPECT_EQ(phase.levels[1], expected);
    ASSERT_TRUE(phase.isIntegerScaling());
    // The new factor is an int, the truncated ratio of the new upper level to the old one (2000).
    EXPECT_EQ(std::get<int>(phase.scalingFactor), expected / 2000);
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, double(expected)}}));
    // With an int factor the slider leaves float mode.
    EXPECT_FALSE(view->getSpanSlider()->isFloatMode());
    ASSERT_EQ(thresholds.count(), 2);
    expectThresholds(thresholds[0], "phase", 0, expected);

    // Level already there: the factor is left alone.
    phase.setScalingFactor(7.5);
    view->resetView();
    EXPECT_EQ(phase.levels[1], expected);
    EXPECT_FALSE(phase.isIntegerScaling());
}

TEST(PlaneViewReset, FailedRangeReadOrZeroUpperLevelKeepTheFactor)
{
    Host host(true);
    DataFormat phase("phase", {{0, 2000}}, 2.5);
    auto view = host.view(&phase);
    // failNext makes the next getf of unambiguous_range fail, so this reset sees a failed read and
    // changes neither the level nor the factor.
    host.system.simulation().failNext("getf:unambiguous_range");
    view->resetView();
    EXPECT_EQ(phase.levels[1], 2000);
    EXPECT_EQ(std::get<double>(phase.scalingFactor), 2.5);
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 2000}}));

    // From an upper level of 0 the range still sets a new level, but the factor stays 2.5, because
    // the zero case gives no ratio.
    phase.levels[1] = 0;
    view->resetView();
    EXPECT_GT(phase.levels[1], 0);
    EXPECT_EQ(std::get<double>(phase.scalingFactor), 2.5);
}

TEST(PlaneViewReset, WithoutCameraOrForAmplitudeTheLevelsStay)
{
    // With no camera there is no range to read, so the phase format keeps its levels and its int
    // factor of 3.
    Host host;
    DataFormat phase("phase", {{0, 2000}}, 3);
    auto view = host.view(&phase);
    view->resetView();
    EXPECT_EQ(phase.levels[1], 2000);
    EXPECT_EQ(std::get<int>(phase.scalingFactor), 3);

    Host withCamera(true);
    DataFormat amplitude("amplitude", {{0, 1000}}, 3);
    // With a camera present, an amplitude format is still left unchanged, because only phase
    // follows the range.
    auto ampView = withCamera.view(&amplitude);
    ampView->resetView();
    EXPECT_EQ(amplitude.levels[1], 1000);
    EXPECT_EQ(std::get<int>(amplitude.scalingFactor), 3);
}

TEST(PlaneViewReset, FitsTheImageRedrawsTheFrameAndKeepsTheCount)
{
    Host host;
    DataFormat amplitude("amplitude", {{0, 1000}}, 1);
    auto view = host.view(&amplitude);
    // Without a frame the reset leaves the blank image at the format's levels.
    view->resetView();
    double mx = 1;
    cv::minMaxLoc(view->getImageItem()->image(), nullptr, &mx);
    EXPECT_EQ(mx, 0.0);
    EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{0, 1000}}));

    // Unlocking the aspect lets the view box take the 5 by 5 rect exactly, so the later fit shows
    // that the reset restored the full image.
    view->getViewBox()->setAspectLocked(false);
    view->getViewBox()->setRange(QRectF(30, 20, 5, 5));
    cv::Mat frame = PlaneViewTest::constant(80, 60, 300);
    // The top-left 60 by 40 block is 700 and the rest is 300, which gives autoLevels two populated
    // values to place the levels on.
    frame(cv::Rect(0, 0, 60, 40)).setTo(700);
    host.engine->publishFrame({{"amplitude", frame}});
    view->displayData();
    // No frame comes after the reset (paused, or the end of a recording): the
    // current one is drawn again at once, levelled on itself.
    view->resetView();
    // The reset fits the whole 80 by 60 image again.
    EXPECT_EQ(view->getViewBox()->viewRect(), QRectF(0, 0, 80, 60));
    // Redrawing the current frame does not add to the count, which stays at the 1 that displayData
    // gave.
    EXPECT_EQ(view->getUpdateCount(), 1);
    EXPECT_TRUE(PlaneViewTest::sameImage(view->getImageItem()->image(), frame));
    // The levels land on bin edges near 300 and 700, so they are compared within 5.
    EXPECT_NEAR(view->getLevels()[0], 300, 5);
    EXPECT_NEAR(view->getLevels()[1], 700, 5);
    EXPECT_EQ(view->getImageItem()->getLevels(), view->getLevels());
}

TEST(PlaneViewReset, LevelsEveryOtherLinkedViewOnce)
{
    Host host;
    DataFormat amplitude("amplitude");
    DataFormat phase("phase");
    auto a = host.view(&amplitude);
    auto b = host.view(&phase);
    auto c = host.view(&amplitude);
    auto loose = host.view(&amplitude);
    // Only a, b and c are linked; loose stays outside the registry.
    a->linkViewBox();
    b->linkViewBox();
    c->linkViewBox();
    // Resetting a levels a itself and each other linked view once, without calling their
    // resetView, and leaves loose alone.
    a->resetView();
    EXPECT_EQ(a->callCount("autoLevels"), 1);
    EXPECT_EQ(b->callCount("autoLevels"), 1);
    EXPECT_EQ(c->callCount("autoLevels"), 1);
    EXPECT_EQ(b->callCount("resetView"), 0);
    EXPECT_EQ(loose->callCount("autoLevels"), 0);

    // Resetting an unlinked view levels only that view.
    loose->resetView();
    EXPECT_EQ(a->callCount("autoLevels"), 1);
    EXPECT_EQ(loose->callCount("autoLevels"), 1);
}

// --- export -----------------------------------------------------------------------------

class PlaneViewExport : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder as the view's folder, and the view writes its
    // snapshots to export_images inside it.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        view = host.view(&amplitude);
        view->folder = tmp.path();
    }
    QString exportFolder() const { return tmp.path() + "/export_images"; }
    QStringList exported() const { return QDir(exportFolder()).entryList(QDir::Files); }
    // The one box shown says the snapshot was not saved, and none is left.
    void expectRefused(const MessageBoxCatcher& boxes) const
    {
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.seen[0].title, "Save Image Failed");
        EXPECT_TRUE(boxes.seen[0].text.startsWith("Failed to save image to \""
                                                  + QDir::toNativeSeparators(exportFolder() + "/amplitude_")))
            << boxes.seen[0].text.toStdString();
        EXPECT_EQ(exported(), QStringList());
    }

    QTemporaryDir tmp;
    Host host;
    DataFormat amplitude{"amplitude"};
    std::unique_ptr<RecordingView> view;
};

TEST_F(PlaneViewExport, SavesTheShownImageUnderFormatNameAndLocalTime)
{
    // A 32 by 24 ramp shown at levels 0 to 1000 gives the JPEG real content to compare once it is
    // read back.
    view->getImageItem()->setImage(PlaneViewTest::image(32, 24, [](int x, int y) { return 30.0 * x + y; }),
                                   {0.0, 1000.0});
    MessageBoxCatcher boxes;
    // Bracketing the export between two local timestamps lets the name's stamp be checked, even if
    // a second passes during the export.
    const QString before = QDateTime::currentDateTime().toString("yyyy_MM_dd_HH_mm_ss");
    view->exportImage();
    const QString after = QDateTime::currentDateTime().toString("yyyy_MM_dd_HH_mm_ss");

    const QStringList files = exported();
    ASSERT_EQ(files.size(), 1);
    const QString name = files[0];
    ASSERT_TRUE(name.startsWith("amplitude_") && name.endsWith(".jpg")) << name.toStdString();
    // amplitude_ is 10 characters and the stamp is 19. Its fields are zero-padded and fixed-width,
    // so comparing the strings orders them in time.
    const QString stamp = name.mid(10, 19);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    const QString file = exportFolder() + "/" + name;
    // Reading the file back as JPG checks that it holds a whole image of the shown size.
    const QImage saved(file, "JPG");
    EXPECT_EQ(saved.size(), QSize(32, 24));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen[0].title, "Export Image Successfully");
    EXPECT_EQ(boxes.seen[0].text, "Successfully save image to \"" + QDir::toNativeSeparators(file) + "\".");
}

TEST_F(PlaneViewExport, ExportsInTheSameSecondEachKeepTheirFileAndFormatsTheirOwn)
{
    DataFormat phase("phase");
    auto phaseView = host.view(&phase);
    phaseView->folder = tmp.path();
    MessageBoxCatcher boxes;
    // Retry until the exports fall into one second.
    QString stamp;
    // All four exports must fall in the same second for the names to be predictable. The folder
    // and the boxes are reset and the round is repeated up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QDir(exportFolder()).removeRecursively();
        boxes.seen.clear();
        stamp = QDateTime::currentDateTime().toString("yyyy_MM_dd_HH_mm_ss");
        view->exportImage();
        view->exportImage();
        view->exportImage();
        phaseView->exportImage();
        if (QDateTime::currentDateTime().toString("yyyy_MM_dd_HH_mm_ss") == stamp)
            break;
    }
    // The second and third amplitude exports in one second get _2 and _3, while the phase view's
    // first export takes the plain name. The list is in name order, since '.' sorts before '_'.
    const QStringList names = {"amplitude_" + stamp + ".jpg", "amplitude_" + stamp + "_2.jpg",
                               "amplitude_" + stamp + "_3.jpg", "phase_" + stamp + ".jpg"};
    EXPECT_EQ(exported(), names);
    // Each box names the file written.
    ASSERT_EQ(boxes.seen.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(boxes.seen[i].text,
                  "Successfully save image to \"" + QDir::toNativeSeparators(exportFolder() + "/" + names[i]) + "\".");
}

TEST_F(PlaneViewExport, TheFileIsNamedAsItIsNotAsMarkup)
{
    // A folder name with markup characters checks that the path is shown literally.
    view->folder = tmp.path() + "/<b>bold</b>";
    MessageBoxCatcher boxes;
    view->exportImage();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Export Image Successfully");
    EXPECT_TRUE(boxes.seen[0].text.contains("/<b>bold</b>/export_images/amplitude_"));
    // The box text is set as plain text, so the folder name appears as written and is not rendered
    // as bold.
    EXPECT_EQ(boxes.seen[0].format, Qt::PlainText);
}

TEST_F(PlaneViewExport, BlankImageIsExportedButNoImageIsReported)
{
    MessageBoxCatcher boxes;
    // An image that is all zeros is still an image and is exported.
    view->exportImage(); // the all-zero start image
    EXPECT_EQ(exported().size(), 1);
    // Only a cleared image, with no data at all, is refused as blank, and no second file appears.
    view->getImageItem()->clear();
    view->exportImage();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[1].title, "Blank Image");
    EXPECT_EQ(boxes.seen[1].text, "There is no image to export.");
    EXPECT_EQ(exported().size(), 1);
}

TEST_F(PlaneViewExport, CreatesMissingParentsAndReportsAFolderItCannotMake)
{
    // Missing parent folders are created along with export_images.
    view->folder = tmp.path() + "/a/b";
    MessageBoxCatcher boxes;
    view->exportImage();
    EXPECT_EQ(QDir(tmp.path() + "/a/b/export_images").entryList(QDir::Files).size(), 1);

    // A plain file stands where the folder should be, so export_images cannot be created beneath
    // it.
    QFile blocker(tmp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    view->folder = blocker.fileName();
    view->exportImage();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[1].title, "Save Image Failed");
    EXPECT_TRUE(boxes.seen[1].text.startsWith(
        "Failed to save image to \"" + QDir::toNativeSeparators(blocker.fileName()) + "/export_images/amplitude_"))
        << boxes.seen[1].text.toStdString();
    // The failure box still names the full target path, ending in the .jpg file name.
    EXPECT_TRUE(boxes.seen[1].text.endsWith(".jpg\"."));
}

TEST_F(PlaneViewExport, ASnapshotWhoseBytesDoNotAllReachTheFileIsNotSavedAndLeavesNoFile)
{
    // The JPEG fits the file's write buffer: it fails only when the file is
    // flushed and closed, after the image itself was written.
    view->getImageItem()->setImage(PlaneViewTest::image(32, 24, [](int x, int y) { return 30.0 * x + y; }),
                                   {0.0, 1000.0});
    // Creating the export folder beforehand leaves the file write as the only step that can fail.
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
    MessageBoxCatcher boxes;
    {
        // The size limit is held only for this one export. set must be true, or the export would
        // succeed and the test would prove nothing.
        const KelvraTest::FileSizeLimit limit(200);
        ASSERT_TRUE(limit.set);
        view->exportImage();
    }
    expectRefused(boxes);

    // With room again it is saved whole.
    view->exportImage();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].title, "Export Image Successfully");
    ASSERT_EQ(exported().size(), 1);
    EXPECT_EQ(QImage(exportFolder() + "/" + exported()[0], "JPG").size(), QSize(32, 24));
}

namespace {

// A file whose close fails once all its bytes were written and flushed, as a
// file system may tell a failed write-back only at the close.
class FileFailingAtClose : public QFile {
public:
    // Counts bytes that reached the descriptor and closes of the stream. The test holds it, so it
    // can still be read after the file object is gone.
    struct Trace {
        qint64 written = 0;
        int closes = 0;
    };

    FileFailingAtClose(const QString& name, Trace* trace)
        : QFile(name)
        , name(name)
        , trace(trace)
    {
    }

    // Opens the real file, then wraps it in a stdio stream with its own write and close hooks and
    // hands that stream to QFile.
    bool open(OpenMode mode) override
    {
        // NewOnly maps to O_EXCL, so an existing name makes the open fail; otherwise the file is
        // truncated.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode & NewOnly ? O_EXCL : O_TRUNC);
        fd = ::open(QFile::encodeName(name).constData(), flags, 0644);
        if (fd < 0)
            return false;
        cookie_io_functions_t io = {};
        // Writes go straight to the descriptor, and only positive results are added to written.
        io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
            auto* file = static_cast<FileFailingAtClose*>(cookie);
            const ssize_t n = ::write(file->fd, data, size);
            file->trace->written += n > 0 ? n : 0;
            return n;
        };
        // The close hook really closes the descriptor, then reports failure with EIO, so closing
        // the stream reports an error only after every byte was written.
        io.close = [](void* cookie) {
            auto* file = static_cast<FileFailingAtClose*>(cookie);
            ::close(file->fd);
            ++file->trace->closes;
            errno = EIO;
            return -1;
        };
        // fopencookie receives this object as its cookie, so both hooks can reach fd and trace.
        FILE* stream = fopencookie(this, "w", io);
        if (!stream) {
            ::close(fd);
            return false;
        }
        // NewOnly has already been honoured by O_EXCL, so it is removed. AutoCloseHandle makes
        // QFile close the stream, which runs the failing close hook.
        return QFile::open(stream, mode & ~NewOnly, AutoCloseHandle);
    }

    void close() override
    {
        QFile::close();
        // Keeps fileName() valid after the close, so anything acting on the file by name
        // afterwards still reaches it.
        setFileName(name); // a file opened from a stream forgets its name
    }

private:
    const QString name;
    Trace* const trace;
    int fd = -1;
};

class ViewOfFilesFailingAtClose : public RecordingView {
public:
    using RecordingView::RecordingView;
    // mutable because exportFile is const, yet it must pass a writable pointer to each file it
    // makes.
    mutable FileFailingAtClose::Trace trace;

protected:
    // Each file the export writes is a FileFailingAtClose that reports into the view's own trace.
    std::unique_ptr<QFile> exportFile(const QString& name) const override
    {
        return std::make_unique<FileFailingAtClose>(name, &trace);
    }
};

} // namespace

TEST_F(PlaneViewExport, ASnapshotWhoseFileFailsAtCloseIsNotSavedAndLeavesNoFile)
{
    // The view is made directly on the fixture's engine and format, with the same temporary folder
    // as the fixture's view.
    ViewOfFilesFailingAtClose failing(host.engine.get(), &amplitude);
    failing.folder = tmp.path();
    failing.getImageItem()->setImage(PlaneViewTest::image(32, 24, [](int x, int y) { return 30.0 * x + y; }),
                                     {0.0, 1000.0});
    MessageBoxCatcher boxes;
    failing.exportImage();
    // The image reached the file; only its close failed.
    EXPECT_GT(failing.trace.written, 100);
    EXPECT_EQ(failing.trace.closes, 1);
    expectRefused(boxes);
}

TEST(PlaneViewExportFolder, IsTheFolderOfTheProgramAsStarted)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Canonical paths are compared so that symlinks or relative forms of the same folder still
    // match.
    EXPECT_EQ(QDir(view->programFolder()).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}
