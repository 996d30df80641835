// Sees every key press on Korvel's windows before they are delivered and turns Ctrl+R, Ctrl+V and
// Ctrl+S into the opening of their capture kind.
#pragma once

#include "CaptureModel.h"

#include <QObject>
#include <functional>

namespace Korvel {

class ShortcutFilter : public QObject
{
    Q_OBJECT

public:
    // Main thread; install on the application with QCoreApplication::installEventFilter.
    explicit ShortcutFilter(std::function<void(KorvelMode)> open, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(KorvelMode)> m_open;
};

} // namespace Korvel
