#include "Views.h"

#include "KorvelColor.h"
#include "KorvelController.h"
#include "Shortcuts.h"
#include "Symbols.h"

#include <QFileInfo>
#include <QMetaObject>
#include <cmath>

namespace Korvel {

namespace {

const char* startAction(Views::CaptureKind kind)
{
    switch (kind) {
    case Views::CaptureKind::audio:
        return "startAudio";
    case Views::CaptureKind::video:
        return "beginVideoSelection";
    case Views::CaptureKind::snapshot:
        break;
    }
    return "takeSnapshot";
}

template <typename Format> QVariantList formatList()
{
    QVariantList formats;
    for (const Format format : allCases<Format>())
        formats.append(QVariant::fromValue(static_cast<int>(format)));
    return formats;
}

} // namespace

QString Views::duration(double seconds)
{
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool Views::meterBarLit(int index, double level)
{
    return static_cast<double>(index) / meterBars < level;
}

QColor Views::meterBarColor(int index, double level)
{
    if (meterBarLit(index, level))
        return QColor::fromHsvF(0.36f - 0.014f * static_cast<float>(index), 0.95f, 1.0f);
    QColor unlit = KorvelColor::secondary();
    unlit.setAlphaF(unlit.alphaF() * 0.22f);
    return unlit;
}

int Views::meterBarHeight(int index)
{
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
    return mode == KorvelMode::audioSetup || mode == KorvelMode::videoSetup ||
           mode == KorvelMode::snapshotSetup;
}

bool Views::isRecordingMode(KorvelMode mode)
{
    return mode == KorvelMode::recordingAudio || mode == KorvelMode::recordingVideo;
}

QSize Views::screenSize(KorvelMode mode)
{
    switch (mode) {
    case KorvelMode::home:
        return {650, 430};
    case KorvelMode::audioSetup:
    case KorvelMode::videoSetup:
    case KorvelMode::snapshotSetup:
        return {700, 460};
    case KorvelMode::recordingAudio:
        return {720, 318};
    case KorvelMode::recordingVideo:
        break;
    }
    return {720, 220};
}

Views::CaptureKind Views::captureKind(KorvelMode mode)
{
    switch (mode) {
    case KorvelMode::videoSetup:
        return CaptureKind::video;
    case KorvelMode::snapshotSetup:
        return CaptureKind::snapshot;
    default:
        return CaptureKind::audio;
    }
}

QVariantMap Views::setupScreen(CaptureKind kind)
{
    switch (kind) {
    case CaptureKind::audio:
        return {{QStringLiteral("title"), tr("Record Audio")},
                {QStringLiteral("symbol"), QStringLiteral("mic")},
                {QStringLiteral("color"), KorvelColor::audio()},
                {QStringLiteral("startText"), tr("Start Recording")},
                {QStringLiteral("startSymbol"), QStringLiteral("mic")}};
    case CaptureKind::video:
        return {{QStringLiteral("title"), tr("Record Video")},
                {QStringLiteral("symbol"), QStringLiteral("viewfinder")},
                {QStringLiteral("color"), KorvelColor::video()},
                {QStringLiteral("startText"), tr("Start Recording")},
                {QStringLiteral("startSymbol"), QStringLiteral("video")}};
    case CaptureKind::snapshot:
        break;
    }
    return {{QStringLiteral("title"), tr("Take Screen Snapshot")},
            {QStringLiteral("symbol"), QStringLiteral("camera")},
            {QStringLiteral("color"), KorvelColor::snapshot()},
            {QStringLiteral("startText"), tr("Take Snapshot")},
            {QStringLiteral("startSymbol"), QStringLiteral("camera")}};
}

void Views::start(QObject* controller, CaptureKind kind)
{
    if (controller)
        QMetaObject::invokeMethod(controller, startAction(kind));
}

QVariantMap Views::permissionAlert()
{
    return {{QStringLiteral("title"), KorvelController::permissionAlertTitle()},
            {QStringLiteral("message"), KorvelController::permissionAlertMessage()},
            {QStringLiteral("openSettings"), KorvelController::openSettingsButtonTitle()},
            {QStringLiteral("showInFiles"), KorvelController::showInFilesButtonTitle()}};
}

QVariantMap Views::progressScreen(bool audio)
{
    if (audio)
        return {{QStringLiteral("symbol"), QStringLiteral("mic")},
                {QStringLiteral("color"), KorvelColor::audio()},
                {QStringLiteral("title"), tr("Audio Capture in Progress")},
                {QStringLiteral("status"), tr("Capturing audio\u2026")}};
    return {{QStringLiteral("symbol"), QStringLiteral("video")},
            {QStringLiteral("color"), KorvelColor::indigo()},
            {QStringLiteral("title"), tr("Video Capture in Progress")},
            {QStringLiteral("status"), tr("Capturing video\u2026")}};
}

} // namespace Korvel
