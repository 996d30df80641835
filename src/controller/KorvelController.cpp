#include "KorvelController.h"

#include "UserFolders.h"

#include <QProcessEnvironment>
#include <vector>

namespace Korvel {

ModeSubscription::ModeSubscription(ModeSubscription&& other) noexcept
    : m_controller(std::move(other.m_controller)), m_id(std::exchange(other.m_id, 0))
{}

ModeSubscription& ModeSubscription::operator=(ModeSubscription&& other) noexcept
{
    if (this != &other) {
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

void ModeSubscription::release()
{
    if (m_controller && m_id != 0)
        m_controller->unsubscribe(m_id);
    m_controller.clear();
    m_id = 0;
}

KorvelController::KorvelController(QObject* parent) : QObject(parent)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString folder = downloadFolder(environment).value_or(homeFolder(environment));
    m_saveFolder = QUrl::fromLocalFile(folder);
}

KorvelController::~KorvelController() = default;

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

void KorvelController::setMode(KorvelMode mode)
{
    Q_EMIT willChange(Property::mode);
    // A subscriber may subscribe or unsubscribe while it is told, so walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& entry : m_modeSubscribers)
        ids.push_back(entry.first);
    for (int id : ids) {
        const auto found = m_modeSubscribers.find(id);
        if (found != m_modeSubscribers.end()) {
            const auto subscriber = found->second;
            subscriber(mode);
        }
    }
    const bool changed = m_mode != mode;
    m_mode = mode;
    if (changed)
        Q_EMIT modeChanged();
}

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

QVariant KorvelController::errorMessageValue() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

QVariant KorvelController::lastSavedURLValue() const
{
    return m_lastSavedURL ? QVariant(*m_lastSavedURL) : QVariant();
}

} // namespace Korvel
