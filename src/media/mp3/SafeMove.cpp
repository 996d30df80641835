/*
 * Moves a file to a new name without replacing one that is already there: by an atomic rename, or
 * by copying and then deleting the source where the rename is not possible. A taken name is
 * reported apart from other failures, and keepWAV relies on that to try the next number or give
 * up.
 */
#include "SafeMove.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Korvel {

namespace {

// Copies onto a new file at target, which counts only once complete: a partial copy is removed.
Move copyOnto(const QString& source, const QByteArray& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Move::failed;
    // O_EXCL makes a taken name fail here, so the unlink below can only concern a file that this
    // call created.
    const int fd =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Move::nameTaken : Move::failed;
    QFile out;
    bool complete = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (complete && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // The end was not reached, so an empty chunk means a read error.
        complete = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    complete = complete && out.flush();
    out.close();
    if (!complete || out.error() != QFileDevice::NoError) {
        ::unlink(target.constData());
        return Move::failed;
    }
    in.close();
    QFile::remove(source);
    return Move::moved;
}

} // namespace

Move moveFile(const QString& source, const QString& target)
{
    const QByteArray encodedTarget = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    encodedTarget.constData(), RENAME_NOREPLACE) == 0)
        return Move::moved;
    if (errno == EEXIST)
        return Move::nameTaken;
    // EXDEV: another file system; EINVAL: one that cannot rename without replacing.
    if (errno != EXDEV && errno != EINVAL)
        return Move::failed;
    return copyOnto(source, encodedTarget);
}

QString keepWAV(const QString& wav, const QString& mp3)
{
    QString base = mp3;
    if (base.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
        base.chop(4);
    // For talk.mp3 the names tried are talk.wav, talk 2.wav and so on to talk 99.wav. Getting wav
    // itself back tells the caller that nothing moved.
    for (int number = 1; number < 100; ++number) {
        const QString name = base + (number == 1 ? QString() : QStringLiteral(" %1").arg(number)) +
                             QStringLiteral(".wav");
        switch (moveFile(wav, name)) {
        case Move::moved:
            return name;
        case Move::nameTaken:
            continue;
        case Move::failed:
            return wav;
        }
    }
    return wav;
}

} // namespace Korvel
