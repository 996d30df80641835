// What the views show that is more than layout: texts and values computed from the controller's.
#pragma once

#include "CaptureModel.h"
#include "KorvelController.h"

#include <QColor>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Korvel {

// Header and start button of a setup screen.
struct SetupScreen
{
    Q_GADGET
    QML_VALUE_TYPE(setupScreen)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString startText MEMBER startText CONSTANT)
    Q_PROPERTY(QString startSymbol MEMBER startSymbol CONSTANT)

public:
    QString title;
    QString symbol;
    QColor color;
    QString startText;
    QString startSymbol;
};

// One row of the home screen: a kind of capture the desktop offers.
struct HomeRowDetails
{
    Q_GADGET
    QML_VALUE_TYPE(homeRowDetails)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(int mode MEMBER mode CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QColor tint MEMBER tint CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString shortcut MEMBER shortcut CONSTANT)

public:
    // The row's object name starts with it ("audioRow").
    QString name;
    // The setup mode the row opens.
    int mode = 0;
    QString symbol;
    QColor tint;
    QString title;
    QString subtitle;
    QString shortcut;
};

// Header and status of a progress screen.
struct ProgressScreen
{
    Q_GADGET
    QML_VALUE_TYPE(progressScreen)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)

public:
    QString symbol;
    QColor color;
    QString title;
    QString status;
};

// The texts of the alert that asks for the permission to record the screen.
struct PermissionAlert
{
    Q_GADGET
    QML_VALUE_TYPE(permissionAlert)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString openSettings MEMBER openSettings CONSTANT)
    Q_PROPERTY(QString showInFiles MEMBER showInFiles CONSTANT)

public:
    QString title;
    QString message;
    QString openSettings;
    QString showInFiles;
};

// One entry of a format menu: the enumeration's value and the name shown for it.
struct FormatChoice
{
    Q_GADGET
    QML_VALUE_TYPE(formatChoice)
    Q_PROPERTY(int format MEMBER format CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)

public:
    int format = 0;
    QString name;
};

// A piece of an alert's message: running text, or a path that keeps to one line, shortened in
// its middle where it is too long, so that no name is broken across lines.
struct AlertPart
{
    Q_GADGET
    QML_VALUE_TYPE(alertPart)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool path MEMBER path CONSTANT)

public:
    QString text;
    bool path = false;
    friend bool operator==(const AlertPart&, const AlertPart&) = default;
};

class Views : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList audioFormats READ audioFormats CONSTANT)
    Q_PROPERTY(QVariantList snapshotFormats READ snapshotFormats CONSTANT)
    Q_PROPERTY(int meterBarCount READ meterBarCount CONSTANT)
    Q_PROPERTY(QSize popoverSize READ popoverSize CONSTANT)
    Q_PROPERTY(int popoverRadius READ popoverRadius CONSTANT)

public:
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
    // The fixed size of the screen a mode shows in the window, and of the popover's home screen:
    // the content's own height, since the window manager draws the title bar outside the window.
    Q_INVOKABLE static QSize screenSize(Korvel::KorvelMode mode);
    static QSize popoverSize();
    // The popover's rounded corners, drawn by its view or, without a compositing manager, cut by
    // the window's shape.
    static int popoverRadius() { return 12; }

    // The home screen's rows: the kinds the controller offers, in the home screen's order.
    Q_INVOKABLE static QVariantList homeRows(Korvel::KorvelController* controller);
    static QList<Korvel::HomeRowDetails> homeRowList(const Korvel::KorvelController* controller);
    // A repeater's items have no QObject parent: made children of their layout, they are found by
    // name as every other part of a view is.
    Q_INVOKABLE static void keepAsChild(QObject* item, QObject* parent);
    // The setup screen's capture kind for a setup mode.
    Q_INVOKABLE static Korvel::CaptureKind captureKind(Korvel::KorvelMode mode);
    Q_INVOKABLE static Korvel::SetupScreen setupScreen(Korvel::CaptureKind kind);
    // Which formats the setup screen of a kind offers.
    Q_INVOKABLE static Korvel::CaptureFormats formats(Korvel::CaptureKind kind);
    // Runs the kind's start action on the controller.
    Q_INVOKABLE static void start(Korvel::KorvelController* controller, Korvel::CaptureKind kind);
    Q_INVOKABLE static Korvel::PermissionAlert permissionAlert();
    // An alert's message cut into its running text and its absolute paths, in order. A path
    // runs to the bracket or quote that closes the one before it, else to a ", " before the next
    // path, a ": " or the line's end; where that run holds words after an existing file or
    // folder, it ends with that one. The brackets and separators around a path are dropped. A
    // word of text too long for a few lines is shortened in its middle.
    Q_INVOKABLE static QVariantList alertParts(const QString& message);
    static QList<Korvel::AlertPart> alertPartList(const QString& message);
    Q_INVOKABLE static Korvel::ProgressScreen progressScreen(bool audio);
};

} // namespace Korvel
