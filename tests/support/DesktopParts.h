// Ends or starts one part of the headless desktop a test runs on (its sound server, tray host,
// compositor), as a crash and a restart of that part would.
#pragma once

#include <QProcess>
#include <QString>

namespace Korvel::Test {

// action: "kill-part" or "start-part"; returns once the part has gone or is ready.
inline bool desktopPart(const QString& action, const QString& part)
{
    const QString script = qEnvironmentVariable("KORVEL_HEADLESS_DESKTOP");
    return !script.isEmpty() && QProcess::execute(script, {action, part}) == 0;
}

} // namespace Korvel::Test
