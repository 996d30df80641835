#include "Views.h"

#include "KorvelColor.h"
#include "KorvelController.h"
#include "Shortcuts.h"
#include "Symbols.h"

#include <QFileInfo>
#include <cmath>

namespace Korvel {

namespace {

template <typename Format> QVariantList formatList()
{
    QVariantList formats;
    for (const Format format : allCases<Format>())
        formats.append(
            QVariant::fromValue(FormatChoice{static_cast<int>(format), rawValue(format)}));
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

SetupScreen Views::setupScreen(CaptureKind kind)
{
    switch (kind) {
    case CaptureKind::audio:
        return {tr("Record Audio"), QStringLiteral("mic"), KorvelColor::audio(),
                tr("Start Recording"), QStringLiteral("mic")};
    case CaptureKind::video:
        return {tr("Record Video"), QStringLiteral("viewfinder"), KorvelColor::video(),
                tr("Start Recording"), QStringLiteral("video")};
    case CaptureKind::snapshot:
        break;
    }
    return {tr("Take Screen Snapshot"), QStringLiteral("camera"), KorvelColor::snapshot(),
            tr("Take Snapshot"), QStringLiteral("camera")};
}

void Views::start(KorvelController* controller, CaptureKind kind)
{
    if (!controller)
        return;
    switch (kind) {
    case CaptureKind::audio:
        controller->startAudio();
        return;
    case CaptureKind::video:
        controller->beginVideoSelection();
        return;
    case CaptureKind::snapshot:
        controller->takeSnapshot();
        return;
    }
}

PermissionAlert Views::permissionAlert()
{
    return {KorvelController::permissionAlertTitle(), KorvelController::permissionAlertMessage(),
            KorvelController::openSettingsButtonTitle(),
            KorvelController::showInFilesButtonTitle()};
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
