// What the views show that is more than layout: texts and values computed from the controller's.
#pragma once

#include "CaptureModel.h"

#include <QColor>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

class KorvelController;

class Views : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList audioFormats READ audioFormats CONSTANT)
    Q_PROPERTY(QVariantList snapshotFormats READ snapshotFormats CONSTANT)
    Q_PROPERTY(int meterBarCount READ meterBarCount CONSTANT)

public:
    enum class CaptureKind { audio, video, snapshot };
    Q_ENUM(CaptureKind)

    explicit Views(QObject* parent = nullptr) : QObject(parent) {}

    // Elapsed time as hours:minutes:seconds, the fraction dropped; hours are not capped.
    Q_INVOKABLE static QString duration(double seconds);

    static constexpr int meterBars = 22;
    int meterBarCount() const { return meterBars; }
    // Bar i is lit when i / 22 is below the level.
    Q_INVOKABLE static bool meterBarLit(int index, double level);
    Q_INVOKABLE static QColor meterBarColor(int index, double level);
    Q_INVOKABLE static int meterBarHeight(int index);

    // The key badge of a home row: Qt's native text of the mode's shortcut ("Ctrl+R").
    Q_INVOKABLE static QString shortcutText(Korvel::KorvelMode mode);

    // The image source of a symbol drawn in one colour.
    Q_INVOKABLE static QString symbol(const QString& name, const QColor& color);

    // The last path component of a file URL; empty for none.
    Q_INVOKABLE static QString fileName(const QVariant& url);

    static QVariantList audioFormats();
    static QVariantList snapshotFormats();
    Q_INVOKABLE static QString audioFormatName(Korvel::AudioExportFormat format);
    Q_INVOKABLE static QString snapshotFormatName(Korvel::SnapshotExportFormat format);

    Q_INVOKABLE static bool isSetupMode(Korvel::KorvelMode mode);
    Q_INVOKABLE static bool isRecordingMode(Korvel::KorvelMode mode);
    // The fixed size of the screen a mode shows.
    Q_INVOKABLE static QSize screenSize(Korvel::KorvelMode mode);

    // The setup screen's capture kind for a setup mode.
    Q_INVOKABLE static Korvel::Views::CaptureKind captureKind(Korvel::KorvelMode mode);
    // Header and start button of a setup screen: title, symbol, color, startText, startSymbol.
    Q_INVOKABLE static QVariantMap setupScreen(Korvel::Views::CaptureKind kind);
    // Runs the kind's start action on the controller, exactly one of the three.
    Q_INVOKABLE static void start(QObject* controller, Korvel::Views::CaptureKind kind);
    // The permission alert's texts: title, message, openSettings, showInFiles.
    Q_INVOKABLE static QVariantMap permissionAlert();
    // Header and status of a progress screen: symbol, color, title, status.
    Q_INVOKABLE static QVariantMap progressScreen(bool audio);
};

} // namespace Korvel
