#pragma once
// The viewer's main window over the simulated camera system, offscreen, for
// the tests of its wiring and of its layout.

#include "host/app/MainWindow.h"
#include "tests/host/app/SessionTestSupport.h"

#include "Kelvra/dialogs/CameraPickerDialog.h"
#include "Kelvra/docks/MessageLogDock.h"
#include "Kelvra/views/PlaneView.h"
#include "platform/base/DataViewContainer.h"
#include "host/engine/HostDataEngine.h"
#include "host/engine/PointCloudView.h"
#include "tests/Kelvra/dialogs/ModalDriver.h"

#include <QDockWidget>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = SessionTest::firstCamera(cameraSystem);
        ASSERT_TRUE(camera);
        window = std::make_unique<MainWindow>(&cameraSystem, camera);
        window->show();
    }

    // The titles of the five view docks, in the order they were added.
    QStringList titles() const
    {
        QStringList t;
        for (QDockWidget* dock : window->getDocks().mid(0, 5))
            t << dock->windowTitle();
        return t;
    }

    // Every tab text shown in a tab bar of the window's dock areas.
    QStringList visibleTabs() const
    {
        QStringList tabs;
        for (QTabBar* tabBar : window->findChildren<QTabBar*>())
            if (tabBar->isVisible())
                for (int i = 0; i < tabBar->count(); ++i)
                    if (tabBar->rect().contains(tabBar->tabRect(i)))
                        tabs << tabBar->tabText(i);
        return tabs;
    }

    void TearDown() override { window.reset(); }

    ViewerSession* session() const { return window->getSession(); }
    TransportBar* bar() const { return window->getTransportBar(); }

    // Opens a recording through the session and waits for its outcome:
    // whether it plays.
    bool open(const QString& path)
    {
        QSignalSpy done(session(), &ViewerSession::openFinished);
        session()->openRecording(path);
        if (!KelvraTest::waitFor([&] { return !done.isEmpty(); }, 60000))
            return false;
        return done.first().at(1).toBool();
    }

    // Whether the log dock shows `line` (it appends queued messages a few
    // event-loop turns later).
    bool logShows(const QString& line) const
    {
        return KelvraTest::waitFor([&] { return window->getLogDock()->logBox->toPlainText().contains(line); });
    }

    Kelvra::PlaneView* amplitudeView() const { return window->amplitudeContainer()->viewAs<Kelvra::PlaneView>(); }
    PointCloudView* cloudView() const { return window->cloudContainer()->viewAs<PointCloudView>(); }
    Kelvra::PlaneView* phaseView() const { return window->phaseContainer()->viewAs<Kelvra::PlaneView>(); }

    // Both views drew that many frames and show a picture (a view draws the
    // engine's empty set, after a switch of source, as no picture).
    bool bothViewsDrew(int64_t frames)
    {
        return KelvraTest::waitFor([&] {
            return amplitudeView()->getUpdateCount() >= frames && phaseView()->getUpdateCount() >= frames
                && amplitudeView()->getImageItem()->hasImage() && phaseView()->getImageItem()->hasImage();
        });
    }

    int64_t newestId() const
    {
        const auto set = window->getDataEngine()->newestFrameSet();
        return set ? set->id : -1;
    }

    // Plays a recording of `sets` frame sets of that size until the engine
    // has published one of them.
    bool playsFramesOf(int sets, int width, int height)
    {
        Tavik::StreamGenerator::Spec spec;
        spec.sets = sets;
        spec.width = width;
        spec.height = height;
        const QString path = recordings.filePath(QStringLiteral("%1x%2.tvks").arg(width).arg(height));
        return Tavik::StreamGenerator::write(path.toStdString(), spec) && open(path) && KelvraTest::waitFor([&] {
                   return window->getDataEngine()->frameSize() == DataEngine::FrameSize{{width, height}};
               });
    }

    // A recording of `sets` sets of 8 x 6, `intervalUs` apart.
    QString smallRecording(const QString& name, int sets, int64_t intervalUs)
    {
        return SessionTest::smallRecording(recordings, name, sets, intervalUs);
    }

    QTemporaryDir recordings;
    Tavik::CameraSystem cameraSystem;
    Tavik::DepthCameraPtr camera;
    std::unique_ptr<MainWindow> window;
};

// Whether the point-cloud view's picture holds anything but black.
inline bool cloudPictureShowsPoints(const PointCloudView* view)
{
    const QImage image = view->picture().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 0)
                return true;
    return false;
}

using SessionTest::showSetsUntil;

// Picks the camera of the picker's row `row` (or cancels with -1) through Camera > Select camera.
inline void pickCamera(MainWindow& window, int row)
{
    KelvraTest::onModal([row](QWidget* w) {
        auto* dialog = qobject_cast<Kelvra::CameraPickerDialog*>(w);
        ASSERT_TRUE(dialog);
        if (row < 0) {
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        dialog->listview->setCurrentRow(row);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
    window.selectCameraAction->trigger();
}
