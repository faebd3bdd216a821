// The transport bar over a session: its controls ask the session, and show
// what the session tells.

#include "host/app/TransportBar.h"
#include "tests/host/app/SessionTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QSet>
#include <QSlider>
#include <QTest>

namespace {

class TransportBarTest : public SessionTest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        bar = std::make_unique<TransportBar>(session.get());
        bar->resize(1000, bar->sizeHint().height());
        bar->show();
    }
    void TearDown() override
    {
        bar.reset();
        SessionFixture::TearDown();
    }

    // The actions enabled, by their texts.
    QStringList offered() const
    {
        QStringList on;
        for (QAction* action : {bar->startAction, bar->pauseAction, bar->resumeAction, bar->stopAction})
            if (action->isEnabled())
                on << action->text();
        return on;
    }
    QSlider* slider() const { return bar->seekSlider(); }
    // The set on show, counted from 1, as the position says it.
    int onShow() const { return bar->positionText().section(QLatin1Char(' '), 0, 0).toInt(); }
    bool shows(const QString& text) const
    {
        return KelvraTest::waitFor([&] { return bar->positionText() == text; });
    }

    std::unique_ptr<TransportBar> bar;
};

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

} // namespace

TEST_F(TransportBarTest, TheActionsOfferWhatTheSessionAllowsAndAskIt)
{
    EXPECT_EQ(bar->sourceChooser()->count(), 1);
    EXPECT_EQ(bar->sourceChooser()->currentText(), "Live Capture");
    EXPECT_EQ(bar->positionText(), "live");
    EXPECT_FALSE(slider()->isEnabled()); // a live stream cannot seek
    EXPECT_EQ(offered(), QStringList({"Start"}));
    bar->startAction->trigger();
    EXPECT_TRUE(hub()->isRunning());
    EXPECT_EQ(offered(), QStringList({"Pause", "Stop"}));
    bar->pauseAction->trigger();
    EXPECT_TRUE(hub()->isPaused());
    EXPECT_EQ(offered(), QStringList({"Resume", "Stop"}));
    bar->resumeAction->trigger();
    EXPECT_FALSE(hub()->isPaused());
    EXPECT_EQ(offered(), QStringList({"Pause", "Stop"}));
    bar->stopAction->trigger();
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_EQ(offered(), QStringList({"Start"}));

    // A recording paused, which has no playback thread left, the same.
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    const auto source = hub()->getCurrentSource();
    bar->pauseAction->trigger();
    EXPECT_FALSE(source->isRunning());
    EXPECT_EQ(offered(), QStringList({"Resume", "Stop"}));
    bar->resumeAction->trigger();
    EXPECT_TRUE(source->isRunning());

    // Without a camera or a recording, nothing.
    session->chooseSource(0);
    session->disconnectCamera();
    EXPECT_EQ(bar->sourceChooser()->count(), 1);
    EXPECT_EQ(bar->sourceChooser()->currentIndex(), -1);
    EXPECT_TRUE(offered().isEmpty());
    EXPECT_TRUE(bar->positionText().isEmpty());
}

TEST_F(TransportBarTest, TheSourceBoxListsTheSourcesAndAChoiceGoesToTheSession)
{
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    QComboBox* box = bar->sourceChooser();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->itemText(1), "sample.tvks");
    const auto recording = hub()->getCurrentSource();
    ASSERT_TRUE(recording->isRunning());
    // The current source again: it plays on.
    box->activated(1);
    EXPECT_TRUE(recording->isRunning());
    // Live Capture: the camera streams, shown in the box.
    box->activated(0);
    EXPECT_EQ(hub()->getCurrentSourceIndex(), 0);
    EXPECT_TRUE(hub()->isRunning());
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(bar->positionText(), "live");
}

TEST_F(TransportBarTest, TheSliderSeeksARecording)
{
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    const auto source = hub()->getCurrentSource();
    EXPECT_TRUE(slider()->isEnabled());
    EXPECT_EQ(slider()->maximum(), source->length() - 1);
    // Stopped, a seek shows the set at the new position at once. (A slow
    // machine may have played the recording to its end, where a stop does
    // nothing: it plays again first.)
    if (!source->isRunning())
        bar->startAction->trigger();
    bar->stopAction->trigger();
    // The slider follows the rewind once the stop has been announced.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return source->currentPosition() == 0 && slider()->value() == 0; }));
    KelvraTest::waitFor([&] { return newestId() >= 0; });
    const int64_t idAtStart = newestId();
    slider()->setValue(10);
    EXPECT_EQ(source->currentPosition(), 10);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() != idAtStart; }));
    EXPECT_TRUE(shows("11 / " + QString::number(source->length())));
}

TEST_F(TransportBarTest, AClickOnTheSeekSliderJumpsThere)
{
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    const auto source = hub()->getCurrentSource();
    bar->stopAction->trigger();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && slider()->value() == 0; }));
    ASSERT_GE(slider()->maximum(), 20);
    ASSERT_GT(slider()->width(), 100);
    // Three quarters along the groove: about three quarters of the sets, not one page step.
    QTest::mouseClick(slider(), Qt::LeftButton, {}, QPoint(slider()->width() * 3 / 4, slider()->height() / 2));
    const int expected = slider()->maximum() * 3 / 4;
    EXPECT_NEAR(slider()->value(), expected, slider()->maximum() / 10 + 1);
    EXPECT_GT(slider()->value(), slider()->pageStep());
    EXPECT_EQ(source->currentPosition(), slider()->value());
}

TEST_F(TransportBarTest, TheSliderHeldHoldsPlaybackAndItsReleasePlaysOnFromThere)
{
    ASSERT_TRUE(open(SessionTest::smallRecording(recordings, QStringLiteral("slow.tvks"), 60, 1000000)));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return onShow() >= 1; }));
    slider()->setSliderDown(true); // taken by the mouse
    EXPECT_FALSE(hub()->isRunning());
    slider()->setValue(40);
    EXPECT_TRUE(shows("41 / 60")); // shown while held
    slider()->setValue(50);
    EXPECT_TRUE(shows("51 / 60"));
    EXPECT_FALSE(hub()->isRunning());
    slider()->setSliderDown(false);
    EXPECT_TRUE(hub()->isRunning());
    // On from there (its first two sets at once, then one a second), not
    // from where it was held.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return onShow() >= 52; }));
    EXPECT_LE(onShow(), 55);
    EXPECT_EQ(slider()->value(), onShow() - 1);

    // Held and let go while stopped: nothing starts.
    bar->stopAction->trigger();
    slider()->setSliderDown(true);
    slider()->setValue(20);
    slider()->setSliderDown(false);
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_TRUE(shows("21 / 60"));
}

TEST_F(TransportBarTest, ThePositionFollowsPlaybackWithoutLayingTheToolBarOutAgain)
{
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    const auto source = hub()->getCurrentSource();
    const int length = source->length();
    ASSERT_GE(length, 20);
    QLabel* label = nullptr;
    ASSERT_TRUE(KelvraTest::waitFor([&] {
        for (QLabel* l : bar->findChildren<QLabel*>())
            if (l->text().endsWith(QStringLiteral(" / %1").arg(length)))
                label = l;
        return label != nullptr;
    }));
    QCoreApplication::sendPostedEvents(); // what opening the recording asked for
    LayoutRequests requests;
    bar->installEventFilter(&requests);
    // A slow machine shows fewer of the sets before the end.
    QSet<QString> positions;
    bool fits = true;
    ASSERT_TRUE(KelvraTest::waitFor([&] {
        positions.insert(label->text());
        fits = fits && label->sizeHint().width() <= label->width();
        return positions.size() >= 12 || !source->isRunning();
    }));
    QCoreApplication::processEvents();
    positions.insert(label->text());
    EXPECT_GE(positions.size(), 3) << QStringList(positions.values()).join(',').toStdString();
    bar->removeEventFilter(&requests);
    EXPECT_EQ(requests.count, 0);
    EXPECT_TRUE(fits);
    // The widest text of this length fits too.
    label->setText(QStringLiteral("%1 / %1").arg(length));
    EXPECT_LE(label->sizeHint().width(), label->width());
}

TEST_F(TransportBarTest, AnEmptyRecordingShowsNoPositionAndOffersNoStart)
{
    ASSERT_FALSE(open(QStringLiteral(KELVRA_CRAFTED_STREAM_DIR "/empty.tvks")));
    EXPECT_EQ(bar->sourceChooser()->currentText(), "empty.tvks");
    EXPECT_EQ(bar->positionText(), "0 / 0");
    EXPECT_TRUE(offered().isEmpty());
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_EQ(slider()->maximum(), 0);
}
