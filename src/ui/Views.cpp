#include "Views.h"

#include "CaptureKinds.h"
#include "KorvelColor.h"
#include "KorvelController.h"
#include "Shortcuts.h"
#include "Symbols.h"

#include <QFileInfo>
#include <cmath>

namespace Korvel {

namespace {

// Both format enumerations share FormatChoice, so the value is stored as a plain int beside its
// name. The menu's order is that of allCases.
template <typename Format> QVariantList formatList()
{
    QVariantList formats;
    for (const Format format : allCases<Format>())
        formats.append(
            QVariant::fromValue(FormatChoice{static_cast<int>(format), rawValue(format)}));
    return formats;
}

// Longer than any word wraps within the widest box in a few lines.
constexpr qsizetype longestWord = 120;

// A word no line can hold (a folder's name of thousands of characters) shortened in its middle,
// so that it wraps to a few lines and what follows it stays in the box.
QString withLongWordsShortened(const QString& text)
{
    QString shortened;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const qsizetype length = end - start;
        if (length > longestWord)
            shortened += text.mid(start, longestWord / 2) + QChar(0x2026) +
                         text.mid(end - longestWord / 2, longestWord / 2);
        else
            shortened += text.mid(start, length);
        while (end < text.size() && text[end].isSpace())
            shortened += text[end++];
        start = end;
    }
    return shortened;
}

// Openers and closers pair up by position: the opener at index 2, a round bracket, is closed by
// the closer at index 2. Add to both strings at the same place.
const QString pathOpeners = QStringLiteral("\"'(\u201C\u2018");
const QString pathClosers = QStringLiteral("\"')\u201D\u2019");

// Where an absolute path starts at or after `from`: a slash at the line's start or after a space
// or an opening bracket or quote; -1 when none.
qsizetype pathStart(const QString& line, qsizetype from)
{
    for (qsizetype i = line.indexOf(QLatin1Char('/'), from); i >= 0;
         i = line.indexOf(QLatin1Char('/'), i + 1)) {
        // The slash in "and/or" follows a letter and is passed over, as are the inner slashes of a
        // path.
        if (i == 0 || line[i - 1].isSpace() || pathOpeners.contains(line[i - 1]))
            return i;
    }
    return -1;
}

// Where the path starting at `start` ends: at the bracket or quote that closes the one before
// it, else at a ", " before the next path, a ": " or the line's end.
qsizetype pathEnd(const QString& line, qsizetype start)
{
    qsizetype end = line.size();
    // An opener whose closer is missing from the rest of the line is ignored, and the separators
    // below decide.
    if (const qsizetype opener = start > 0 ? pathOpeners.indexOf(line[start - 1]) : -1;
        opener >= 0) {
        if (const qsizetype closer = line.indexOf(pathClosers[opener], start); closer >= 0)
            return closer;
    }
    // The slash is part of the search, so a comma inside a name, as in "/tmp/a, b", doesn't end
    // the path here.
    if (const qsizetype next = line.indexOf(QStringLiteral(", /"), start); next >= 0)
        end = next;
    // The earlier separator wins. In "/tmp/a, /tmp/b: full" the comma stands at 6 and the colon at
    // 14, so the first path ends at 6.
    if (const qsizetype colon = line.indexOf(QStringLiteral(": "), start);
        colon >= 0 && colon < end)
        end = colon;
    // Paths hold spaces: where the run does not name something on disk, the longest run of its
    // whole words that does is the path.
    if (QFileInfo::exists(line.mid(start, end - start)))
        return end;
    // Goes backwards from the end, one space at a time, so the longest existing name is met first.
    // For "/tmp/a b.txt is full" it tries "/tmp/a b.txt is", then "/tmp/a b.txt". If nothing
    // exists, the whole run is kept.
    for (qsizetype space = line.lastIndexOf(QLatin1Char(' '), end - 1); space > start;
         space = line.lastIndexOf(QLatin1Char(' '), space - 1)) {
        if (QFileInfo::exists(line.mid(start, space - start)))
            return space;
    }
    return end;
}

// Text beside a path on a line of its own: the brackets and separators that set the path off
// are dropped with it.
QString besidePath(QString text, bool before)
{
    text = text.trimmed();
    if (before && !text.isEmpty() && pathOpeners.contains(text.back()))
        text.chop(1);
    // The closer goes before the separator because it stands nearer to the path: the text '": disk
    // full' loses its quote, then its colon, and becomes "disk full". At most one of each is
    // removed.
    if (!before) {
        if (!text.isEmpty() && pathClosers.contains(text.front()))
            text.remove(0, 1);
        if (text.startsWith(QLatin1Char(':')) || text.startsWith(QLatin1Char(',')))
            text.remove(0, 1);
    }
    return text.trimmed();
}

} // namespace

QString Views::duration(double seconds)
{
    // 3725.9 seconds become 3725, shown as 01:02:05. The width of 2 is a minimum, so 100 hours
    // take three digits.
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool Views::meterBarLit(int index, double level)
{
    // The cast keeps the division from being done in whole numbers, which would give 0 for each
    // bar. At level 0.5 bars 0 to 10 are lit, since 11 / 22 is not below 0.5; at level 0 none is.
    return static_cast<double>(index) / meterBars < level;
}

QColor Views::meterBarColor(int index, double level)
{
    // The hue falls from 0.36, green, at bar 0 to 0.066, orange, at bar 21. It would drop below
    // zero from index 26 on, so a longer meter needs a smaller step.
    if (meterBarLit(index, level))
        return QColor::fromHsvF(0.36f - 0.014f * static_cast<float>(index), 0.95f, 1.0f);
    QColor unlit = KorvelColor::secondary();
    // Scales the alpha instead of setting it, so any transparency the secondary colour has is
    // kept.
    unlit.setAlphaF(unlit.alphaF() * 0.22f);
    return unlit;
}

int Views::meterBarHeight(int index)
{
    // Heights climb from 16 to 32 in steps of 2 and start again every nine bars: bar 8 is 32 high,
    // bar 9 is 16.
    return 16 + 2 * (index % 9);
}

QString Views::shortcutText(KorvelMode mode)
{
    return shortcutFor(mode).toString(QKeySequence::NativeText);
}

QString Views::symbol(const QString& name, const QColor& color)
{
    return symbolSource(name, color);
}

QString Views::fileName(const QVariant& url)
{
    return url.toUrl().fileName();
}

QVariantList Views::audioFormats()
{
    return formatList<AudioExportFormat>();
}

QVariantList Views::snapshotFormats()
{
    return formatList<SnapshotExportFormat>();
}

QString Views::audioFormatName(AudioExportFormat format)
{
    return rawValue(format);
}

QString Views::snapshotFormatName(SnapshotExportFormat format)
{
    return rawValue(format);
}

bool Views::isSetupMode(KorvelMode mode)
{
    return Korvel::isSetupMode(mode);
}

bool Views::isRecordingMode(KorvelMode mode)
{
    return Korvel::isRecordingMode(mode);
}

QSize Views::screenSize(KorvelMode mode)
{
    switch (mode) {
    case KorvelMode::home:
        return {650, 443};
    case KorvelMode::audioSetup:
    case KorvelMode::videoSetup:
    case KorvelMode::snapshotSetup:
        return {700, 384};
    case KorvelMode::recordingAudio:
        return {720, 318};
    case KorvelMode::recordingVideo:
        break;
    }
    return {720, 197};
}

QSize Views::popoverSize()
{
    return {480, 386};
}

QList<HomeRowDetails> Views::homeRowList(const KorvelController* controller)
{
    QList<HomeRowDetails> rows;
    for (const CaptureKind kind : homeOrder()) {
        if (controller && !controller->offers(kind))
            continue;
        const CaptureKindInfo& info = captureKindInfo(kind);
        rows.push_back({QString::fromUtf8(info.name), static_cast<int>(info.setupMode),
                        QString::fromUtf8(info.symbol), KorvelColor::tint(kind),
                        kindText(info.label), kindText(info.subtitle),
                        shortcutText(info.setupMode)});
    }
    return rows;
}

QVariantList Views::homeRows(KorvelController* controller)
{
    QVariantList rows;
    for (const HomeRowDetails& row : homeRowList(controller))
        rows.append(QVariant::fromValue(row));
    return rows;
}

void Views::keepAsChild(QObject* item, QObject* parent)
{
    if (item && parent && !item->parent())
        item->setParent(parent);
}

CaptureKind Views::captureKind(KorvelMode mode)
{
    // Outside the setup modes the setup screen is hidden; it shows the first home row then.
    return kindOfMode(mode).value_or(homeOrder().front());
}

SetupScreen Views::setupScreen(CaptureKind kind)
{
    const CaptureKindInfo& info = captureKindInfo(kind);
    return {kindText(info.setupTitle), QString::fromUtf8(info.symbol), KorvelColor::tint(kind),
            kindText(info.startText), QString::fromUtf8(info.startSymbol)};
}

CaptureFormats Views::formats(CaptureKind kind)
{
    return captureKindInfo(kind).formats;
}

void Views::start(KorvelController* controller, CaptureKind kind)
{
    if (controller)
        controller->start(kind);
}

PermissionAlert Views::permissionAlert()
{
    return {KorvelController::permissionAlertTitle(), KorvelController::permissionAlertMessage(),
            KorvelController::openSettingsButtonTitle(),
            KorvelController::showInFilesButtonTitle()};
}

QList<AlertPart> Views::alertPartList(const QString& message)
{
    QList<AlertPart> parts;
    auto addText = [&parts](const QString& whole) {
        if (whole.isEmpty())
            return;
        const QString text = withLongWordsShortened(whole);
        if (!parts.isEmpty() && !parts.back().path)
            parts.back().text += QLatin1Char('\n') + text;
        else
            parts.push_back({text, false});
    };
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        qsizetype position = 0;
        bool afterPath = false;
        for (qsizetype start = pathStart(line, 0); start >= 0; start = pathStart(line, position)) {
            QString before = line.mid(position, start - position);
            if (afterPath)
                before = besidePath(before, false);
            addText(besidePath(before, true));
            const qsizetype end = pathEnd(line, start);
            parts.push_back({line.mid(start, end - start), true});
            position = end;
            afterPath = true;
        }
        const QString rest = line.mid(position);
        addText(afterPath ? besidePath(rest, false) : rest.trimmed());
    }
    return parts;
}

QVariantList Views::alertParts(const QString& message)
{
    QVariantList parts;
    for (const AlertPart& part : alertPartList(message))
        parts.append(QVariant::fromValue(part));
    return parts;
}

ProgressScreen Views::progressScreen(bool audio)
{
    if (audio)
        return {QStringLiteral("mic"), KorvelColor::audio(), tr("Audio Capture in Progress"),
                tr("Capturing audio\u2026")};
    return {QStringLiteral("video"), KorvelColor::indigo(), tr("Video Capture in Progress"),
            tr("Capturing video\u2026")};
}

} // namespace Korvel
