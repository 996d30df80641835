// The one object that holds everything the user sees of Korvel. Main thread only.
#pragma once

#include "CaptureModel.h"
#include "CaptureNotifier.h"
#include "SnapshotSaver.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QIcon;
class QScreen;
class QTimer;

namespace Korvel {

class CaptureEngine;
class KorvelController;
class AudioSource;
class Notifications;
class Recorders;
class RegionSelector;
class ScreenSource;
class VideoFrameReader;
class Workspace;
class WindowSystem;

// Keeps a subscription to the controller's mode alive; releasing it ends the subscription.
class ModeSubscription
{
public:
    ModeSubscription() = default;
    ModeSubscription(ModeSubscription&& other) noexcept;
    ModeSubscription& operator=(ModeSubscription&& other) noexcept;
    ModeSubscription(const ModeSubscription&) = delete;
    ModeSubscription& operator=(const ModeSubscription&) = delete;
    ~ModeSubscription();

    void release();

private:
    friend class KorvelController;
    ModeSubscription(KorvelController* controller, int id) : m_controller(controller), m_id(id) {}

    QPointer<KorvelController> m_controller;
    int m_id = 0;
};

// What one capture does differently from the controller's current settings.
struct CaptureOptions
{
    std::optional<SnapshotExportFormat> snapshotFormat;
    std::optional<AudioExportFormat> audioFormat;
    std::optional<QUrl> folder;
    // Whether the finished file is shown selected in the file manager.
    bool revealsFile = true;
};

class KorvelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Korvel::KorvelMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(Korvel::AudioExportFormat audioFormat READ audioFormat WRITE setAudioFormat NOTIFY
                   audioFormatChanged)
    Q_PROPERTY(Korvel::SnapshotExportFormat snapshotFormat READ snapshotFormat WRITE
                   setSnapshotFormat NOTIFY snapshotFormatChanged)
    Q_PROPERTY(QUrl saveFolder READ saveFolder NOTIFY saveFolderChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(double meterLevel READ meterLevel NOTIFY meterLevelChanged)
    // Undefined in QML when there is none.
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)
    Q_PROPERTY(bool screenCapturePermissionRequired READ screenCapturePermissionRequired WRITE
                   setScreenCapturePermissionRequired NOTIFY screenCapturePermissionRequiredChanged)
    Q_PROPERTY(QVariant lastSavedURL READ lastSavedURLValue NOTIFY lastSavedURLChanged)

public:
    // The observable properties, in declaration order.
    enum class Property {
        mode,
        audioFormat,
        snapshotFormat,
        saveFolder,
        elapsed,
        meterLevel,
        errorMessage,
        screenCapturePermissionRequired,
        lastSavedURL,
    };
    Q_ENUM(Property)

    // What the controller captures through and shows files with.
    struct Services
    {
        std::shared_ptr<ScreenSource> screens;
        std::shared_ptr<AudioSource> audio;
        std::shared_ptr<Recorders> recorders;
        // The folder holding Korvel's resources (the MP3 encoder).
        QString resourceFolder;
        std::shared_ptr<Workspace> workspace;
        // The local date and time capture files are named after.
        std::function<QDateTime()> clock;
        // Asks the user for a folder (title, starting folder); none when cancelled.
        std::function<std::optional<QUrl>(const QString& title, const QUrl& start)> folderChooser;
        // What the area overlays need of the window system; none: the null window system.
        std::shared_ptr<WindowSystem> windowSystem = nullptr;
        // Tells the desktop of each saved capture; none: nothing is told.
        std::shared_ptr<Notifications> notifications = nullptr;
        // A video's first frame, for its notification; none: the notification has no picture.
        std::shared_ptr<VideoFrameReader> videoFrames = nullptr;
        // Why this desktop cannot take a kind of capture; none when it can. None given: every
        // kind is offered.
        std::function<std::optional<QString>(CaptureKind)> unavailableReason = nullptr;
    };

    explicit KorvelController(Services services, QObject* parent = nullptr);
    ~KorvelController() override;

    // Texts of the permission alert.
    static QString permissionAlertTitle();
    static QString permissionAlertMessage();
    static QString openSettingsButtonTitle();
    static QString showInFilesButtonTitle();
    // The desktop program, with its arguments, that shows the desktop's screen-sharing or
    // permission settings; none where the desktop has no such page.
    struct SettingsCommand
    {
        QString program;
        QStringList arguments;
        friend bool operator==(const SettingsCommand&, const SettingsCommand&) = default;
    };
    static std::optional<SettingsCommand>
    screenSharingSettingsCommand(const QString& currentDesktop, bool sandboxed);
    // Korvel's version, as the build names it, and the page of its licence.
    static QString version();
    static QUrl licenceUrl();
    // Korvel's icon, from the icon theme or built in.
    static QIcon icon();

    KorvelMode mode() const { return m_mode; }
    AudioExportFormat audioFormat() const { return m_audioFormat; }
    SnapshotExportFormat snapshotFormat() const { return m_snapshotFormat; }
    QUrl saveFolder() const { return m_saveFolder; }
    double elapsed() const { return m_elapsed; }
    double meterLevel() const { return m_meterLevel; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool screenCapturePermissionRequired() const { return m_screenCapturePermissionRequired; }
    std::optional<QUrl> lastSavedURL() const { return m_lastSavedURL; }

    void setAudioFormat(AudioExportFormat format);
    void setSnapshotFormat(SnapshotExportFormat format);
    // The root view clears these when the user dismisses their alert.
    void setErrorMessage(const std::optional<QString>& message);
    Q_INVOKABLE void clearErrorMessage() { setErrorMessage(std::nullopt); }
    void setScreenCapturePermissionRequired(bool required);

    // Makes the mode current and does nothing else.
    Q_INVOKABLE void show(Korvel::KorvelMode mode);

    // Why the kind cannot be captured here, for whoever asks for it; none when it can. A kind
    // not offered has no home row, tray entry or key.
    std::optional<QString> unavailableReason(CaptureKind kind) const;
    Q_INVOKABLE bool offers(Korvel::CaptureKind kind) const { return !unavailableReason(kind); }

    // The capture actions. Failures reach the user through errorMessage or the permission flag.
    // The starts are virtual, so that a stand-in controller can take the views' typed call.
    Q_INVOKABLE virtual void takeSnapshot() { takeSnapshot(CaptureOptions{}); }
    Q_INVOKABLE virtual void startAudio() { startAudio(CaptureOptions{}); }
    Q_INVOKABLE virtual void beginVideoSelection() { beginVideoSelection(CaptureOptions{}); }
    // The start of a kind as the window and the tray menu run it: one of the three above.
    Q_INVOKABLE void start(Korvel::CaptureKind kind);
    Q_INVOKABLE void stopCapture();
    // What the region selector's completion calls: starts recording that area of the screen.
    void startVideo(const QRectF& region, QScreen* screen) { startVideo(region, screen, {}); }
    // The same for one capture with its own options (captureFailed tells of failures too). Each
    // returns the file the capture will have, or an empty URL when it did not start.
    QUrl takeSnapshot(const CaptureOptions& options);
    QUrl startAudio(const CaptureOptions& options);
    QUrl startVideo(const QRectF& region, QScreen* screen, const CaptureOptions& options);
    // `cancelled` is called when the user dismisses the overlay.
    void beginVideoSelection(const CaptureOptions& options, std::function<void()> cancelled = {});
    // Closes the overlay as Escape does (its `cancelled` is called); nothing when none is up.
    void cancelVideoSelection();
    // Korvel is quitting: a recording still running is ended and its file finished before this
    // returns. Nobody is left to be told of a failure, so none is reported.
    void finishBeforeQuit();
    // MP3 recordings that a crash ended before their conversion: each is converted into the save
    // folder (or its WAV moved there), and the user is told once, in the error alert.
    void recoverInterruptedRecordings();

    // Runs the desktop's folder chooser; the chosen folder becomes saveFolder.
    Q_INVOKABLE void chooseFolder();
    // Shows lastSavedURL selected in the file manager; nothing when there is none.
    Q_INVOKABLE void revealLastCapture();
    // The permission alert's two actions; both clear the permission flag first.
    Q_INVOKABLE void openScreenRecordingSettings();
    Q_INVOKABLE void revealRunningApplication();
    // Asks for the About panel, which the app shows.
    Q_INVOKABLE void showAbout();

    bool isRecordingTimerRunning() const;

    // What tells the desktop of each saved capture; its buttons show the file in the file
    // manager and open it.
    CaptureNotifier& notifier() { return m_notifier; }

    // The subscriber gets the current mode at once, then every assigned mode at the moment of
    // assignment, before `mode()` holds it.
    [[nodiscard]] ModeSubscription subscribeToMode(std::function<void(KorvelMode)> subscriber);

Q_SIGNALS:
    // Emitted on every assignment, before the value is stored, also when it equals the old one.
    void willChange(Korvel::KorvelController::Property property);

    void modeChanged();
    void audioFormatChanged();
    void snapshotFormatChanged();
    void saveFolderChanged();
    void elapsedChanged();
    void meterLevelChanged();
    void errorMessageChanged();
    void screenCapturePermissionRequiredChanged();
    void lastSavedURLChanged();

    // A snapshot's file is written, or a recording's file is finished.
    void captureSaved(const QUrl& url);
    // A capture did not start, or failed; url is its file, empty when it had none yet.
    void captureFailed(const QUrl& url, const QString& message);
    // The user asked who made Korvel.
    void aboutRequested();

private:
    friend class ModeSubscription;

    template <typename T>
    void assign(Property property, T& field, const T& value, void (KorvelController::*notify)());
    void setMode(KorvelMode mode);
    void prepareSnapshot();
    void setLastSavedURL(const QUrl& url);
    void setSaveFolder(const QUrl& folder);
    void setElapsed(double seconds);
    void setMeterLevel(double level);
    void unsubscribe(int id);

    bool ensureScreenCapturePermission();
    void present(std::exception_ptr error, const QUrl& url = {});
    // Shows the file selected in the file manager; says where it is when nothing can.
    void reveal(const QUrl& file);
    void open(const QUrl& file);
    void prepareSaveFolder();
    // The capture's file, reserved in the save folder; none, and the failure presented, when the
    // folder cannot take it.
    std::optional<QUrl> destination(const QUrl& folder, const QString& prefix,
                                    const QString& extension);
    // The same for a capture of that time; throws the folder's failure.
    QUrl reserveDestination(const QUrl& folder, const QString& prefix, const QString& extension,
                            const QDateTime& time);
    static void discard(const QUrl& reserved);
    static void discardIfEmpty(const QUrl& file);
    void whenStarted(QFuture<void> start, KorvelMode mode, const QUrl& to, bool revealsFile);
    // The engine found that the running recording failed by itself.
    void recordingFailed();
    struct Recovery
    {
        QStringList pending;
        QStringList saved;
        QStringList failures;
    };
    void recoverNext(std::shared_ptr<Recovery> recovery);
    void reportRecovery(const Recovery& recovery);
    static QScreen* mainScreen();
    void recordingStarted(KorvelMode mode, const QUrl& destination, bool revealsFile);
    void startRecordingTimer();
    void stopRecordingTimer();
    void tick();

    QVariant errorMessageValue() const;
    QVariant lastSavedURLValue() const;

    KorvelMode m_mode = KorvelMode::home;
    AudioExportFormat m_audioFormat = AudioExportFormat::m4a;
    SnapshotExportFormat m_snapshotFormat = SnapshotSaver::defaultFormat;
    QUrl m_saveFolder;
    // Korvel's own choice (Downloads or home) rather than the user's.
    bool m_saveFolderIsDefault = false;
    double m_elapsed = 0.0;
    double m_meterLevel = 0.62;
    std::optional<QString> m_errorMessage;
    bool m_screenCapturePermissionRequired = false;
    std::optional<QUrl> m_lastSavedURL;
    // Whether the running recording's file is shown in the file manager when it is finished.
    bool m_recordingRevealsFile = true;

    std::map<int, std::function<void(KorvelMode)>> m_modeSubscribers;
    int m_nextSubscriberId = 1;

    Services m_services;
    CaptureNotifier m_notifier;
    std::unique_ptr<CaptureEngine> m_engine;
    SnapshotSaver m_snapshots;
    std::unique_ptr<RegionSelector> m_selector;
    // Owned as a child; one at a time.
    QPointer<QTimer> m_timer;
    // Names handed out, so that captures begun in the same second never share a file.
    QSet<QString> m_handedOutPaths;
};

} // namespace Korvel
