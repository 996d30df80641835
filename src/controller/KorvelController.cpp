/*
 * Takes each capture from request to outcome: a destination is reserved, the engine does the work,
 * and continuations on the controller's thread update the mode, the last saved URL and the
 * notifications. A recording enters its mode and starts its timer once the engine has begun, and
 * stopCapture ends it, whether the user asked or the engine reported a failure. After construction
 * the observable properties change through assign or setMode, which announce a change before the
 * field is written. Recordings interrupted earlier are recovered one at a time, with names
 * reserved in the same way.
 */
#include "KorvelController.h"

#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureFiles.h"
#include "CaptureKinds.h"
#include "PlatformError.h"
#include "RegionSelector.h"
#include "Session.h"
#include "SnapshotSaver.h"
#include "UserFolders.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <utility>
#include <vector>

namespace Korvel {

// An id of 0 means that no subscription is held. Zeroing the source's id makes sure that only the
// new object unsubscribes.
ModeSubscription::ModeSubscription(ModeSubscription&& other) noexcept
    : m_controller(std::move(other.m_controller)), m_id(std::exchange(other.m_id, 0))
{}

ModeSubscription& ModeSubscription::operator=(ModeSubscription&& other) noexcept
{
    // Without this test a self-assignment would end the very subscription it is meant to keep.
    if (this != &other) {
        // The subscription held so far must end first; once its id is overwritten nothing could
        // remove its subscriber.
        release();
        m_controller = std::move(other.m_controller);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ModeSubscription::~ModeSubscription()
{
    release();
}

// Can be called repeatedly: the first call clears the pointer and the id, so a later one, such as
// the destructor's, finds nothing to end.
void ModeSubscription::release()
{
    if (m_controller && m_id != 0)
        m_controller->unsubscribe(m_id);
    m_controller.clear();
    m_id = 0;
}

namespace {

// This and the next constant state the same period and must change together, since tick adds the
// seconds once for each firing of the timer.
constexpr int recordingTimerIntervalMs = 100;
constexpr double recordingTimerIntervalSeconds = 0.1;

// The level is computed from the elapsed time alone, not measured from sound. The two sines add at
// most 0.16 and 0.08 either way, so it stays between 0.24 and 0.72; at 0 s it is 0.48.
double meterLevelAt(double elapsedSeconds)
{
    return 0.48 + 0.16 * std::sin(3.7 * elapsedSeconds) + 0.08 * std::sin(8.2 * elapsedSeconds);
}

} // namespace

// The initialisers after m_services read the member, as the parameter has been moved from by then.
// m_services must therefore stay declared before m_notifier, m_engine and m_selector.
KorvelController::KorvelController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_notifier(m_services.notifications, m_services.videoFrames),
      m_engine(std::make_unique<CaptureEngine>(m_services.screens, m_services.audio,
                                               m_services.recorders, m_services.resourceFolder)),
      m_snapshots(*m_engine, this),
      m_selector(std::make_unique<RegionSelector>(m_services.windowSystem))
{
    // Filled in once here, so that destination can call the clock without testing it.
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTime(); };
    m_notifier.setButtons(
        {[this](const QUrl& file) { reveal(file); }, [this](const QUrl& file) { open(file); }});
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    m_saveFolder = QUrl::fromLocalFile(initialCaptureFolder(environment));
    m_saveFolderIsDefault = true;
    // From the engine's threads: the call is queued to the controller, and dropped if it is gone.
    m_engine->onRecordingFailure([this] {
        QMetaObject::invokeMethod(
            this, [this] { recordingFailed(); }, Qt::QueuedConnection);
    });
}

QString KorvelController::permissionAlertTitle()
{
    return tr("Screen Recording Permission Required");
}

QString KorvelController::permissionAlertMessage()
{
    // On Wayland the only consent is the portal's dialog, which comes back at the next capture.
    if (sessionKind() == SessionKind::wayland)
        return tr("Korvel needs permission to record the screen. Try again and choose the screen "
                  "in the screen-sharing dialog, then click Share. Screen sharing can also be "
                  "reviewed in the system's settings.");
    return tr(
        "Korvel needs permission to record the screen. Allow screen sharing for Korvel in the "
        "system's privacy settings, or use Show Korvel in Files to locate it, then quit and "
        "reopen the app.");
}

QString KorvelController::openSettingsButtonTitle()
{
    return tr("Open System Settings");
}

QString KorvelController::showInFilesButtonTitle()
{
    return tr("Show Korvel in Files");
}

// currentDesktop is a colon-separated list, so "ubuntu:GNOME" is split in two and matches GNOME.
// For a desktop that matches neither case the result is empty, and openScreenRecordingSettings
// then launches nothing.
std::optional<KorvelController::SettingsCommand>
KorvelController::screenSharingSettingsCommand(const QString& currentDesktop, bool sandboxed)
{
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // GNOME 43's privacy settings are split into single panels; Screen Sharing is the one about
    // who may see the screen, and later versions keep it under the same name.
    if (desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return SettingsCommand{QStringLiteral("gnome-control-center"), {QStringLiteral("sharing")}};
    // Plasma asks nobody before a capture on X11; only a sandboxed Korvel has permissions there,
    // and those are the Flatpak permissions page.
    if (desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive) && sandboxed)
        return SettingsCommand{QStringLiteral("systemsettings"), {QStringLiteral("kcm_flatpak")}};
    return std::nullopt;
}

QString KorvelController::version()
{
    return QStringLiteral(KORVEL_VERSION);
}

QUrl KorvelController::licenceUrl()
{
    return QUrl(QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html"));
}

QIcon KorvelController::icon()
{
    // The installed theme's first, so that a theme's own version of it wins.
    return QIcon::fromTheme(QStringLiteral("org.korvel.Korvel"),
                            QIcon(QStringLiteral(":/korvel/org.korvel.Korvel.svg")));
}

KorvelController::~KorvelController() = default;

// Announces and writes in a fixed order: willChange while the field still holds the old value,
// then the write, then notify. willChange is emitted even when the value is equal, notify only
// when it differs: setting the same error text twice emits errorMessageChanged once. The
// comparison must precede the write, after which the two would be equal.
template <typename T>
void KorvelController::assign(Property property, T& field, const T& value,
                              void (KorvelController::*notify)())
{
    Q_EMIT willChange(property);
    const bool changed = !(field == value);
    field = value;
    if (changed)
        Q_EMIT(this->*notify)();
}

void KorvelController::setAudioFormat(AudioExportFormat format)
{
    assign(Property::audioFormat, m_audioFormat, format, &KorvelController::audioFormatChanged);
}

void KorvelController::setSnapshotFormat(SnapshotExportFormat format)
{
    assign(Property::snapshotFormat, m_snapshotFormat, format,
           &KorvelController::snapshotFormatChanged);
}

void KorvelController::setErrorMessage(const std::optional<QString>& message)
{
    assign(Property::errorMessage, m_errorMessage, message, &KorvelController::errorMessageChanged);
}

void KorvelController::setScreenCapturePermissionRequired(bool required)
{
    assign(Property::screenCapturePermissionRequired, m_screenCapturePermissionRequired, required,
           &KorvelController::screenCapturePermissionRequiredChanged);
}

void KorvelController::show(KorvelMode mode)
{
    setMode(mode);
}

// An empty result means there is no reason against the kind; without a function to ask, that is
// the answer for each kind.
std::optional<QString> KorvelController::unavailableReason(CaptureKind kind) const
{
    if (!m_services.unavailableReason)
        return std::nullopt;
    return m_services.unavailableReason(kind);
}

void KorvelController::start(CaptureKind kind)
{
    // There is no default case, so that a compiler can warn here when a kind is added.
    switch (kind) {
    case CaptureKind::snapshot:
        takeSnapshot();
        return;
    case CaptureKind::audio:
        startAudio();
        return;
    case CaptureKind::video:
        beginVideoSelection();
        return;
    }
}

// The subscribers get the new mode as their argument while m_mode still holds the old one; the
// write, the snapshot preparation and modeChanged follow in that order. Subscribers are called
// even when the mode stays the same, modeChanged is emitted only when it differs.
void KorvelController::setMode(KorvelMode mode)
{
    Q_EMIT willChange(Property::mode);
    // A subscriber may subscribe or unsubscribe while it is told, so walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& entry : m_modeSubscribers)
        ids.push_back(entry.first);
    for (int id : ids) {
        // Each id is looked up afresh, because a subscriber called earlier in this loop may have
        // removed it.
        const auto found = m_modeSubscribers.find(id);
        if (found != m_modeSubscribers.end()) {
            // The function is copied before the call, since a subscriber that unsubscribes itself
            // erases the map's entry while it is still running.
            const auto subscriber = found->second;
            subscriber(mode);
        }
    }
    const bool changed = m_mode != mode;
    const KorvelMode previous = std::exchange(m_mode, mode);
    // Entering the snapshot setup prepares and leaving it forgets; setting the same mode again
    // does neither, so the preparation is not repeated.
    if (changed && mode == KorvelMode::snapshotSetup)
        prepareSnapshot();
    else if (changed && previous == KorvelMode::snapshotSetup)
        m_engine->forgetSnapshotPreparation();
    if (changed)
        Q_EMIT modeChanged();
}

// The user is about to press: the snapshot's costly first steps can be taken meanwhile.
void KorvelController::prepareSnapshot()
{
    // The preparation is only a head start, so without a screen, a screen service or a display ID
    // it is skipped silently. takeSnapshot reports those cases when the user does press.
    QScreen* screen = mainScreen();
    if (!screen || !m_services.screens)
        return;
    const std::optional<quint32> screenID = m_services.screens->displayID(screen);
    if (screenID)
        m_engine->prepareSnapshot(*screenID, screen->geometry().size(), screen->devicePixelRatio());
}

// The subscriber is called with the current mode before this returns, so it needs no separate
// first read. The caller must keep the returned object: dropping it unsubscribes at once.
ModeSubscription KorvelController::subscribeToMode(std::function<void(KorvelMode)> subscriber)
{
    const int id = m_nextSubscriberId++;
    m_modeSubscribers.emplace(id, subscriber);
    subscriber(m_mode);
    return ModeSubscription(this, id);
}

void KorvelController::unsubscribe(int id)
{
    m_modeSubscribers.erase(id);
}

void KorvelController::setLastSavedURL(const QUrl& url)
{
    assign(Property::lastSavedURL, m_lastSavedURL, std::optional<QUrl>(url),
           &KorvelController::lastSavedURLChanged);
}

void KorvelController::setSaveFolder(const QUrl& folder)
{
    assign(Property::saveFolder, m_saveFolder, folder, &KorvelController::saveFolderChanged);
}

void KorvelController::setElapsed(double seconds)
{
    assign(Property::elapsed, m_elapsed, seconds, &KorvelController::elapsedChanged);
}

void KorvelController::setMeterLevel(double level)
{
    assign(Property::meterLevel, m_meterLevel, level, &KorvelController::meterLevelChanged);
}

// The screen of the focused window comes first, then the primary one. The result is null when
// there is no screen at all, so callers must test it.
QScreen* KorvelController::mainScreen()
{
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen())
        return focused->screen();
    return QGuiApplication::primaryScreen();
}

// A true result also means that m_services.screens is set, which takeSnapshot relies on when it
// asks for the display's ID. On refusal captureFailed has already been emitted, with an empty URL
// because no file is reserved yet, so callers just return.
bool KorvelController::ensureScreenCapturePermission()
{
    if (m_services.screens && m_services.screens->preflight())
        return true;
    setScreenCapturePermissionRequired(true);
    Q_EMIT captureFailed(QUrl(), permissionAlertMessage());
    return false;
}

// Ends a failed capture: the timer stops, the alert or the message is set, the mode returns to
// home, and captureFailed comes last so that its listeners find the state settled. url is the file
// the capture was meant for, or empty when none had been reserved.
void KorvelController::present(std::exception_ptr error, const QUrl& url)
{
    stopRecordingTimer();
    // Only the capture service's own refusal means a permission is missing; an OS message that
    // mentions a permission (an unwritable folder, say) is shown as it is.
    if (isScreenCaptureRefusal(error))
        setScreenCapturePermissionRequired(true);
    else
        setErrorMessage(errorDescription(error));
    setMode(KorvelMode::home);
    Q_EMIT captureFailed(url, errorDescription(error));
}

// Only the initial folder may be made here. Once the user has chosen a folder the flag is false,
// and a fault in that folder is left for the reservation to report.
void KorvelController::prepareSaveFolder()
{
    if (m_saveFolderIsDefault)
        makeMissingInitialFolder(m_saveFolder.toLocalFile());
}

// Presents a failed reservation itself, so a caller that gets nullopt has only to return. Recovery
// calls reserveDestination directly instead, because it collects its errors into one report.
std::optional<QUrl> KorvelController::destination(const QUrl& folder, const QString& prefix,
                                                  const QString& extension)
{
    try {
        return reserveDestination(folder, prefix, extension, m_services.clock());
    } catch (...) {
        present(std::current_exception());
        return std::nullopt;
    }
}

QUrl KorvelController::reserveDestination(const QUrl& folder, const QString& prefix,
                                          const QString& extension, const QDateTime& time)
{
    // A different folder, given in a capture's options, is not prepared; reserveCaptureFile checks
    // it as it stands.
    if (folder == m_saveFolder)
        prepareSaveFolder();
    // An MP3 is made only once the recording has ended, and its maker creates it then: an empty
    // file waiting for it would be left behind by a crash.
    const Reservation reservation = extension == fileExtension(AudioExportFormat::mp3)
                                        ? Reservation::nameOnly
                                        : Reservation::file;
    const QUrl url = reserveCaptureFile(
        folder, prefix, time, extension,
        [this](const QString& path) { return m_handedOutPaths.contains(path); }, reservation);
    // A name-only reservation leaves nothing on disk, so this set is what keeps two MP3 recordings
    // named for the same second apart: the second one gets " (2)". Nothing here takes a path out
    // again, so a discarded file's name is not handed out a second time.
    m_handedOutPaths.insert(url.toLocalFile());
    return url;
}

void KorvelController::discard(const QUrl& reserved)
{
    QFile::remove(reserved.toLocalFile());
}

// Removes only a regular file of zero bytes, so a recording that wrote anything at all is kept.
// The link test is needed because isFile and size look through a link to its target.
void KorvelController::discardIfEmpty(const QUrl& file)
{
    const QFileInfo info(file.toLocalFile());
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        discard(file);
}

// Returns the reserved file before the picture has been written to it; captureSaved or
// captureFailed tells the outcome later. An empty URL means that the capture did not begin and
// that captureFailed has already been emitted.
QUrl KorvelController::takeSnapshot(const CaptureOptions& options)
{
    if (!ensureScreenCapturePermission())
        return {};
    QScreen* screen = mainScreen();
    const std::optional<quint32> screenID =
        screen ? m_services.screens->displayID(screen) : std::nullopt;
    if (!screenID) {
        // The window stays as it is; only a caller waiting for this capture hears of it.
        Q_EMIT captureFailed(QUrl(), CaptureEngineError::noDisplay().errorDescription());
        return {};
    }
    // The geometry is in device-independent pixels, so the scale has to go with it: 1920 × 1080 at
    // a scale of 2 covers 3840 × 2160 pixels.
    const QSizeF size = screen->geometry().size();
    const qreal scale = screen->devicePixelRatio();
    const std::optional<SnapshotExportFormat> format = options.snapshotFormat;
    const std::optional<QUrl> reserved =
        destination(options.folder.value_or(m_saveFolder), SnapshotSaver::filePrefix(),
                    fileExtension(format.value_or(m_snapshotFormat)));
    if (!reserved)
        return {};
    m_snapshots
        .save({*screenID, size, scale}, *reserved,
              [this, format] { return format.value_or(m_snapshotFormat); })
        .then(this,
              [this, reveals = options.revealsFile](const SavedSnapshot& saved) {
                  // A recording begun while the snapshot was saved keeps its screen and its
                  // file; the notification still shows the snapshot.
                  if (!isRecordingMode(m_mode)) {
                      // Must come before revealLastCapture, which shows whatever file
                      // m_lastSavedURL holds.
                      setLastSavedURL(saved.file);
                      setMode(KorvelMode::home);
                      if (reveals)
                          revealLastCapture();
                  }
                  m_notifier.saved(CaptureKind::snapshot, saved.file, saved.picture);
                  Q_EMIT captureSaved(saved.file);
              })
        .onFailed(this, [this, to = *reserved] {
            if (!isRecordingMode(m_mode)) {
                present(std::current_exception(), to);
                return;
            }
            // Said without ending the recording's screen and timer.
            setErrorMessage(errorDescription(std::current_exception()));
            Q_EMIT captureFailed(to, errorDescription(std::current_exception()));
        });
    return *reserved;
}

QUrl KorvelController::startAudio(const CaptureOptions& options)
{
    if (!ensureScreenCapturePermission())
        return {};
    // An option counts for this capture alone and leaves m_audioFormat as it is. The name's
    // extension and the engine get the same value, so they cannot disagree.
    const AudioExportFormat format = options.audioFormat.value_or(m_audioFormat);
    const std::optional<QUrl> to =
        destination(options.folder.value_or(m_saveFolder), filePrefix(CaptureKind::audio),
                    fileExtension(format));
    if (!to)
        return {};
    whenStarted(m_engine->startAudio(*to, format), KorvelMode::recordingAudio, *to,
                options.revealsFile);
    return *to;
}

// Permission and folder are checked before the selection begins; startVideo does the rest once a
// region has been chosen. cancelled is passed on to the selector, and is not called when one of
// the checks here fails.
void KorvelController::beginVideoSelection(const CaptureOptions& options,
                                           std::function<void()> cancelled)
{
    if (!ensureScreenCapturePermission())
        return;
    // Found now, the folder's fault spares the user a drag that could not be saved.
    try {
        prepareSaveFolder();
        checkSaveFolder(options.folder.value_or(m_saveFolder));
    } catch (...) {
        present(std::current_exception());
        return;
    }
    // The QPointer turns null when the controller is destroyed, so a selection that ends after
    // that starts nothing.
    m_selector->begin(
        [controller = QPointer<KorvelController>(this), options](const QRectF& rect,
                                                                 QScreen* screen) {
            if (controller)
                controller->startVideo(rect, screen, options);
        },
        std::move(cancelled));
}

void KorvelController::cancelVideoSelection()
{
    m_selector->cancel();
}

// Does not ask for permission, as beginVideoSelection has done so before the selection. Without a
// screen or its display ID it emits captureFailed and leaves the mode alone, and no file has been
// reserved by then.
QUrl KorvelController::startVideo(const QRectF& region, QScreen* screen,
                                  const CaptureOptions& options)
{
    const std::optional<quint32> screenID =
        screen && m_services.screens ? m_services.screens->displayID(screen) : std::nullopt;
    if (!screenID) {
        Q_EMIT captureFailed(QUrl(), CaptureEngineError::noDisplay().errorDescription());
        return {};
    }
    const QRectF frame = screen->geometry();
    const qreal scale = screen->devicePixelRatio();
    const std::optional<QUrl> to =
        destination(options.folder.value_or(m_saveFolder), filePrefix(CaptureKind::video),
                    QStringLiteral("mp4"));
    if (!to)
        return {};
    whenStarted(m_engine->startVideo(*to, region, *screenID, frame, scale),
                KorvelMode::recordingVideo, *to, options.revealsFile);
    return *to;
}

// The recording mode waits for the engine's start, so the time that takes is not counted as
// recorded. On failure the reserved file is removed; for an MP3 only the name was reserved, and
// removing a file that does not exist does nothing.
void KorvelController::whenStarted(QFuture<void> start, KorvelMode mode, const QUrl& to,
                                   bool revealsFile)
{
    start.then(this, [this, mode, to, revealsFile] { recordingStarted(mode, to, revealsFile); })
        .onFailed(this, [this, to] {
            // Nothing was recorded into it.
            discard(to);
            present(std::current_exception(), to);
        });
}

// Stores what stopCapture reads back later: the mode gives it the kind, m_lastSavedURL the file,
// and m_recordingRevealsFile whether to show that file. This is why a snapshot that finishes
// during a recording must leave the mode and the URL alone.
void KorvelController::recordingStarted(KorvelMode mode, const QUrl& to, bool revealsFile)
{
    m_recordingRevealsFile = revealsFile;
    setMode(mode);
    setLastSavedURL(to);
    startRecordingTimer();
}

void KorvelController::stopCapture()
{
    const KorvelMode stoppedMode = m_mode;
    // Kind and file are noted now and captured by value, because the mode and the last saved URL
    // may have changed when the engine is done. Outside a recording both are empty, and a
    // successful stop then only returns to home.
    const std::optional<CaptureKind> kind =
        isRecordingMode(stoppedMode) ? kindOfMode(stoppedMode) : std::nullopt;
    const std::optional<QUrl> recorded = kind ? m_lastSavedURL : std::optional<QUrl>();
    // Stopped now rather than when the engine has finished, so the elapsed time stands still while
    // the file is completed, and recordingFailed can tell that a stop is under way.
    stopRecordingTimer();
    m_engine->stop()
        .then(this,
              [this, recorded, kind] {
                  setMode(KorvelMode::home);
                  if (!recorded || !kind)
                      return;
                  if (m_recordingRevealsFile)
                      revealLastCapture();
                  m_notifier.saved(*kind, *recorded);
                  Q_EMIT captureSaved(*recorded);
              })
        .onFailed(this, [this, recorded] {
            // A recording that broke off keeps what it captured; one that captured nothing leaves
            // no empty file behind.
            if (recorded)
                discardIfEmpty(*recorded);
            present(std::current_exception(), recorded.value_or(QUrl()));
        });
}

// Arrives through the event queue, so the recording may already have been stopped between the
// failure and this call.
void KorvelController::recordingFailed()
{
    // The timer runs from the recording's start until its stop is asked for: a failure noticed
    // outside that span has its stop under way already.
    if (isRecordingMode(m_mode) && isRecordingTimerRunning())
        stopCapture();
}

// Blocks until the engine has finished, since a continuation would need an event loop that may no
// longer run. No mode change, notification or captureSaved follows from here.
void KorvelController::finishBeforeQuit()
{
    stopRecordingTimer();
    try {
        // waitForFinished rethrows the engine's exception, which must not escape while the program
        // is quitting.
        m_engine->stop().waitForFinished();
    } catch (...) {
        // The file keeps what could be written.
    }
}

void KorvelController::recoverInterruptedRecordings()
{
    auto recovery = std::make_shared<Recovery>();
    recovery->pending = CaptureEngine::interruptedRecordings();
    // With nothing pending no report is made, as it would replace the current error message with
    // an empty one.
    if (!recovery->pending.isEmpty())
        recoverNext(std::move(recovery));
}

// Handles the first pending recording and calls itself again once that one is settled, so one
// recovery runs at a time. The continuations share the Recovery object and keep it alive between
// steps. A failure is noted and the rest go on: of three recordings with one failure, the report
// lists two files and one error.
void KorvelController::recoverNext(std::shared_ptr<Recovery> recovery)
{
    if (recovery->pending.isEmpty()) {
        reportRecovery(*recovery);
        return;
    }
    const QString wav = recovery->pending.takeFirst();
    // Named after when the recording last wrote, which is about when it ended.
    QUrl to;
    try {
        // The mp3 extension makes this a name-only reservation, so no empty file exists before the
        // recovery writes one.
        to = reserveDestination(m_saveFolder, filePrefix(CaptureKind::audio), QStringLiteral("mp3"),
                                QFileInfo(wav).lastModified());
    } catch (...) {
        // The WAV stays where it is, to be found again at the next start.
        recovery->failures.push_back(errorDescription(std::current_exception()));
        recoverNext(recovery);
        return;
    }
    m_engine->recoverRecording(wav, to)
        .then(this,
              [this, recovery](const QString& saved) {
                  recovery->saved.push_back(saved);
                  recoverNext(recovery);
              })
        .onFailed(this, [this, recovery] {
            recovery->failures.push_back(errorDescription(std::current_exception()));
            recoverNext(recovery);
        });
}

// Puts the whole run into one message, the saved files first and then each failure on its own
// line. It also appears through errorMessage when all were saved. Each recording tried adds a file
// or a failure, so there is at least one line.
void KorvelController::reportRecovery(const Recovery& recovery)
{
    QStringList lines;
    if (recovery.saved.size() == 1)
        lines.push_back(tr("Korvel found a recording that was interrupted and saved it: %1")
                            .arg(recovery.saved.front()));
    else if (!recovery.saved.isEmpty())
        lines.push_back(tr("Korvel found %1 recordings that were interrupted and saved them: %2")
                            .arg(recovery.saved.size())
                            .arg(recovery.saved.join(QStringLiteral(", "))));
    lines += recovery.failures;
    setErrorMessage(lines.join(QStringLiteral("\n")));
}

// Resets the elapsed time, so a recording does not count on from the one before. An earlier timer
// is dropped first, as two running together would both add to m_elapsed.
void KorvelController::startRecordingTimer()
{
    setElapsed(0.0);
    stopRecordingTimer();
    m_timer = new QTimer(this);
    m_timer->setInterval(recordingTimerIntervalMs);
    // Qt's default coarse timer may be off by about 5 % of its interval, and as each tick adds a
    // fixed 0.1 s, that error would show in the elapsed time.
    m_timer->setTimerType(Qt::PreciseTimer);
    // The context ends the connection with the controller, so a tick never outlives it.
    connect(m_timer, &QTimer::timeout, this, &KorvelController::tick);
    m_timer->start();
}

void KorvelController::stopRecordingTimer()
{
    if (!m_timer)
        return;
    // A stop may come from within the timer's own tick, so the timer goes once that has ended.
    m_timer->stop();
    m_timer->deleteLater();
    // Cleared at once although the object lives on until the event loop deletes it, so
    // isRecordingTimerRunning is false from here and a second stop returns early.
    m_timer.clear();
}

bool KorvelController::isRecordingTimerRunning() const
{
    return m_timer && m_timer->isActive();
}

// The elapsed time is a count of ticks, not a reading of a clock: 25 ticks make 2.5 s. It is set
// first because the level is computed from the new value.
void KorvelController::tick()
{
    setElapsed(m_elapsed + recordingTimerIntervalSeconds);
    setMeterLevel(meterLevelAt(m_elapsed));
}

void KorvelController::chooseFolder()
{
    if (!m_services.folderChooser)
        return;
    const std::optional<QUrl> chosen =
        m_services.folderChooser(tr("Choose where Korvel saves captures"), m_saveFolder);
    // A dialog left without a choice, or an invalid URL, keeps the present folder and its default
    // status.
    if (chosen && chosen->isValid()) {
        m_saveFolderIsDefault = false;
        setSaveFolder(*chosen);
    }
}

void KorvelController::revealLastCapture()
{
    if (m_lastSavedURL)
        reveal(*m_lastSavedURL);
}

void KorvelController::reveal(const QUrl& file)
{
    if (!m_services.workspace)
        return;
    // Without a file manager or a folder opener the user must still learn where the file is.
    if (!m_services.workspace->activateFileViewerSelectingURLs({file}))
        setErrorMessage(
            tr("Korvel could not open a file manager to show the capture. It is saved at %1")
                .arg(QDir::toNativeSeparators(file.toLocalFile())));
}

void KorvelController::open(const QUrl& file)
{
    // Without a workspace service nothing happens; the message is for an openURL that returned
    // false.
    if (m_services.workspace && !m_services.workspace->openURL(file))
        setErrorMessage(tr("No program on this computer opens %1.")
                            .arg(QDir::toNativeSeparators(file.toLocalFile())));
}

void KorvelController::openScreenRecordingSettings()
{
    // Cleared before the command is looked up, so the request is withdrawn even on a desktop for
    // which no settings page is known.
    setScreenCapturePermissionRequired(false);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Flatpak places /.flatpak-info at the root of its sandboxes, so the file's presence shows
    // that the program runs in one.
    const std::optional<SettingsCommand> command =
        screenSharingSettingsCommand(environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")),
                                     QFileInfo::exists(QStringLiteral("/.flatpak-info")));
    if (command && m_services.workspace)
        m_services.workspace->launchApplication(command->program, command->arguments);
}

void KorvelController::revealRunningApplication()
{
    setScreenCapturePermissionRequired(false);
    if (m_services.workspace)
        m_services.workspace->activateFileViewerSelectingURLs(
            {QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
}

void KorvelController::showAbout()
{
    Q_EMIT aboutRequested();
}

// An invalid QVariant stands for no message, which keeps it distinct from an empty text.
QVariant KorvelController::errorMessageValue() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

// The value is invalid until a first file is known. During a recording it already names the file
// being written, because recordingStarted sets it.
QVariant KorvelController::lastSavedURLValue() const
{
    return m_lastSavedURL ? QVariant(*m_lastSavedURL) : QVariant();
}

} // namespace Korvel
