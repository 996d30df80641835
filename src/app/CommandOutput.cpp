/*
 * Writes a command's results, paths in the file system's encoding and errors in the locale's, one
 * per line.
 */
#include "CommandOutput.h"

#include <QFile>
#include <cstdio>

namespace Korvel {

void printPath(const QString& path)
{
    std::fprintf(stdout, "%s\n", QFile::encodeName(path).constData());
    std::fflush(stdout);
}

void printError(const QString& text)
{
    std::fprintf(stderr, "korvel: %s\n", text.toLocal8Bit().constData());
}

} // namespace Korvel
