// The desktop portal's GlobalShortcuts: one session binding the capture kinds' shortcuts, their
// keys (Print, Ctrl+Print, Shift+Print) preferred; the desktop may let the user choose others.
#pragma once

#include "GlobalShortcuts.h"

#include <QDBusObjectPath>
#include <QVariantMap>
#include <functional>

namespace Korvel {

class PortalGlobalShortcuts : public GlobalShortcuts
{
    Q_OBJECT

public:
    // Whether the portal offers GlobalShortcuts; asks the user nothing.
    static bool offered();

    // Creates the session and binds the shortcuts, answering in later turns: a desktop may ask
    // the user first. What was not bound is reported through shortcutsUnavailable.
    explicit PortalGlobalShortcuts(QObject* parent = nullptr);
    // Those of these kinds only.
    explicit PortalGlobalShortcuts(std::vector<CaptureKind> kinds, QObject* parent = nullptr);
    // Closes the session, which releases the shortcuts.
    ~PortalGlobalShortcuts() override;

private Q_SLOTS:
    void respond(uint code, const QVariantMap& results);
    void shortcutActivated(const QDBusObjectPath& session, const QString& identifier,
                           qulonglong timestamp, const QVariantMap& options);

private:
    using Answer = std::function<void(uint code, const QVariantMap& results)>;
    // Calls the GlobalShortcuts method with the arguments and options (a handle token added);
    // `answer` gets its Response.
    void request(const QString& method, QVariantList arguments, QVariantMap options, Answer answer);
    void forgetRequest();
    void bind();
    void bound(const QVariantMap& results);
    void failed();
    // CreateSession failed: the desktop lends no global keys.
    void sessionRefused();

    QString m_session;
    QString m_requestPath;
    Answer m_answer;
};

} // namespace Korvel
