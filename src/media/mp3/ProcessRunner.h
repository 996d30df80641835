// Runs a helper program to its end, with a time limit, without a shell.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace Korvel {

// Runs the program with exactly these arguments (nothing quoted) and the caller's environment and
// standard streams, in a process group of its own; returns its exit status, -1 when a signal
// ended it, nullopt when it ran past the limit and was ended with everything it started. Throws
// PlatformError when it cannot start. Lends the calling pool thread while it waits.
std::optional<int> runToEnd(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds limit);

} // namespace Korvel
