// Shared pieces of the region-selection tests on a real X desktop: the overlays up now, and the
// pointer driven by xdotool.
#pragma once

#include "SelectionView.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <algorithm>

namespace KorvelTest {

// The visible overlays, in the order of the screens.
inline QList<Korvel::SelectionView*> visibleOverlays()
{
    QList<Korvel::SelectionView*> overlays;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* view = qobject_cast<Korvel::SelectionView*>(window);
        if (view && view->isVisible())
            overlays.append(view);
    }
    // Qt lists windows in no particular order; the overlays follow the screens.
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::sort(overlays.begin(), overlays.end(),
              [&](Korvel::SelectionView* a, Korvel::SelectionView* b) {
                  return screens.indexOf(a->screen()) < screens.indexOf(b->screen());
              });
    return overlays;
}

inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline bool xdotool(const QStringList& arguments)
{
    return run("xdotool", arguments);
}

} // namespace KorvelTest
