// What a command of the command line prints, and the statuses it exits with.
#pragma once

#include <QString>

namespace Korvel {

enum ExitStatus { exitSaved = 0, exitFailed = 1, exitRefused = 2 };

// The saved file's full path on stdout, flushed at once for a script that waits on it.
void printPath(const QString& path);
// "korvel: " and the text on stderr.
void printError(const QString& text);

} // namespace Korvel
