#pragma once
// What the viewer plays and shows, owned in one place: the stream controller
// and the data engine; which source is on show and its transport; the
// camera's life (picked, disconnected, lost); blanking every view when what
// they showed is gone; and opening a recording as a task whose outcome comes
// back as a signal. Every command about what plays and which camera comes
// here; what the controls show goes out as signals. It holds no widget: the
// window, the transport bar and the menus call it and draw what it tells.
// The docks reach the controller and the engine it owns; the diagram dock and
// the settings pages hold the camera until cameraLeaving() tells them to let go.

#include "host/app/RecordingOpenTask.h"
#include "Tavik/Common.h"

#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <memory>
#include <optional>

class HostDataEngine;
class QTimer;

namespace Tavik {
class CameraSystem;
class FrameStreamReader;
} // namespace Tavik

namespace Kelvra {
class StreamHub;
class StreamSource;
} // namespace Kelvra

class ViewerSession : public QObject {
    Q_OBJECT
public:
    // How often a camera held is asked whether it is still connected; a
    // camera lost is shown within a second.
    static constexpr int CONNECTION_CHECK_MS = 250;
    // The statistics read-out for a pixel of which no depth is kept.
    static inline const QString NO_HISTORY_TEXT = QStringLiteral("Statistics: no history for this pixel");

    // What the transport offers for the current source.
    struct Transport {
        bool canStart = false;
        bool canPause = false;
        bool canResume = false;
        bool canStop = false;
        bool seekable = false;
        int length = 0; // frame sets of a recording: positions 0 .. length - 1
        bool operator==(const Transport& o) const
        {
            return canStart == o.canStart && canPause == o.canPause && canResume == o.canResume && canStop == o.canStop
                && seekable == o.seekable && length == o.length;
        }
    };
    // Where the current source stands.
    struct Position {
        QString text; // "set shown / length" of a recording, "live" for the camera, else nothing
        int at = 0; // the set on show, or where Start goes on when none is
    };

    // With a camera, its "Live Capture" source is listed and selected (not
    // started). The camera system must outlive the session; `openReader`
    // opens each recording's reader (on its opening thread).
    ViewerSession(Tavik::CameraSystem* cameraSystem, Tavik::DepthCameraPtr camera,
                  RecordingOpenTask::OpenReader openReader = RecordingOpenTask::openReader);
    ~ViewerSession() override;

    // "type id", as the log and the status bar name a camera.
    static QString cameraName(const Tavik::DepthCameraPtr& camera);

    Kelvra::StreamHub* streamHub() const { return hub.get(); }
    HostDataEngine* dataEngine() const { return engine.get(); }
    Tavik::DepthCameraPtr camera() const;

    // What the controls show, as last announced.
    QStringList sourceNames() const;
    int currentSource() const;
    Transport transport() const;
    Position position() const;
    const QString& statusText() const { return status; }
    bool isOpening() const { return static_cast<bool>(opening); }

    // --- what plays ---
    // Goes on with the current source: a paused one resumes, an idle one
    // starts (a recording with no frame set does not).
    bool start();
    bool resume() { return start(); }
    bool pause();
    bool stop();
    // Shows the recording's set at `position`, or plays on from there.
    void seek(int position);
    // A recording playing waits while the slider is held, and plays on from
    // where it is let go.
    void holdPlayback();
    void releasePlayback(int position);
    // Makes the source at `index` current; the live camera then streams, a
    // recording waits for Start. The current source again changes nothing.
    void chooseSource(int index);

    // Lists the recording, selects and starts it. It goes by its path made
    // absolute and clean (as the signals name it), so one file named two
    // ways is one source; a link keeps its own name. A file not listed yet,
    // or listed but replaced or changed on disk since, is opened as a task
    // (the new source then takes the listed one's place); while one opens,
    // later ones wait their turn, each path once (said in the status bar and
    // the log). Each ends in one openFinished(); an open of the path that is
    // opening joins it.
    void openRecording(const QString& path);
    // Gives the open under way up.
    void cancelOpen();
    // Once the event loop runs: plays `recording`, or streams from the
    // camera; also when the recording cannot be opened.
    void startWhenRunning(const QString& recording);

    // --- the camera ---
    // Takes a camera picked by the user: it streams and is shown, whatever
    // played before. A camera left for it stays connected, filters and all.
    void useCamera(const Tavik::DepthCameraPtr& camera);
    // Disconnects the camera with reset.
    void disconnectCamera();

    // --- the read-out ---
    void setStatisticsEnabled(bool on);
    // The image point under the mouse, for the statistics.
    void setPoint(QPointF point);

    // Stops the stream, an open under way and the engine's threads; nothing
    // new is shown or started afterwards. Idempotent.
    void shutdown();

signals:
    // The sources listed, and the current one's position among them (-1: none).
    void sourcesChanged(const QStringList& names, int current);
    void transportChanged(const ViewerSession::Transport& transport);
    void positionChanged(const ViewerSession::Position& position);
    // Another camera, or none.
    void cameraChanged();
    // The camera held is about to be let go of: drop every reference to it.
    void cameraLeaving();
    // An open runs as a task from now on, and how far it has come.
    void openStarted(const QString& path);
    void openProgressed(int permille);
    // A recording asked for is playing, or not (then failed() or the log said why).
    void openFinished(const QString& path, bool playing);
    // The status bar's message; empty takes it away.
    void statusChanged(const QString& text);
    // What the user must see in a box.
    void failed(const QString& title, const QString& text);
    // The read-out's point and its statistics name what is no longer shown.
    void pointForgotten();
    void statisticsTextChanged(const QString& text);
    // Frames of another size came: a read-out names a pixel of the old ones.
    void frameSizeChanged();

private:
    void startNextOpen();
    void takeOpened();
    // Plays the listed recording at `index`, as opened from `path`.
    void play(const QString& path, int index);
    // Makes the source at `index` current; one with nothing to play says so.
    void select(int index);
    void refuse(const QString& path, const QString& why);
    void streamCamera();
    void checkConnection();
    void followCamera();
    // Whenever the source on show changes, by whatever road, the views go
    // blank until the new one delivers.
    void followSource();
    void blankViews();
    void followFrameSize();
    void forgetPoint();
    void showStatistics();
    void reportPlaybackStop();
    void say(const QString& text);
    void reportError(const QString& text);
    void announceSources();
    void announceTransport();
    void announcePosition();

    Tavik::CameraSystem* const cameraSystem;
    const RecordingOpenTask::OpenReader openReader;
    std::unique_ptr<Kelvra::StreamHub> hub;
    std::unique_ptr<HostDataEngine> engine;
    // On show: the source, and for the live source its camera.
    std::weak_ptr<Kelvra::StreamSource> shownSource;
    std::weak_ptr<Tavik::DepthCamera> shownCamera;
    std::unique_ptr<RecordingOpenTask> opening;
    std::deque<QString> waitingOpens;
    QTimer* connectionCheck = nullptr;
    QString status;
    bool playsOnRelease = false;
    std::optional<QPointF> mousePoint;
    std::optional<std::array<int, 2>> shownFrameSize;
    bool isShutDown = false;
};

Q_DECLARE_METATYPE(ViewerSession::Transport)
Q_DECLARE_METATYPE(ViewerSession::Position)
