// The one object that holds everything the user sees of Korvel. Main thread only.
#pragma once

#include "CaptureModel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

namespace Korvel {

class KorvelController;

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

    explicit KorvelController(QObject* parent = nullptr);
    ~KorvelController() override;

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

private:
    friend class ModeSubscription;

    template <typename T>
    void assign(Property property, T& field, const T& value, void (KorvelController::*notify)());
    void setMode(KorvelMode mode);
    void unsubscribe(int id);

    QVariant errorMessageValue() const;
    QVariant lastSavedURLValue() const;

    KorvelMode m_mode = KorvelMode::home;
    AudioExportFormat m_audioFormat = AudioExportFormat::m4a;
    SnapshotExportFormat m_snapshotFormat = SnapshotExportFormat::png;
    QUrl m_saveFolder;
    double m_elapsed = 0.0;
    double m_meterLevel = 0.62;
    std::optional<QString> m_errorMessage;
    bool m_screenCapturePermissionRequired = false;
    std::optional<QUrl> m_lastSavedURL;

    std::map<int, std::function<void(KorvelMode)>> m_modeSubscribers;
    int m_nextSubscriberId = 1;
};

} // namespace Korvel
