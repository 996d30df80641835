// The shell's pure parts: where the popover opens, which key presses are Korvel's shortcuts,
// what the About panel says.
#include "AboutBox.h"
#include "AppDelegate.h"
#include "KorvelController.h"
#include "PopoverPlacement.h"
#include "ShortcutFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

using namespace Korvel;

// Calls the shell's functions directly and compares their results with written-out values, with no
// tray or running Korvel involved. Qt Test runs a test that has a _data partner once per row of
// its table. The tests share no state, so their order is free. Keys are sent as events to a bare
// object that carries the filter, and only the About panel is really shown, because its width is
// known only after layout.
class AppLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void popoverPlacement_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("geometry");
        // QRect's centre of 900 to 923 rounds down to 911, and 911 - 240 gives the left edge 671.
        // The top, 28, leaves four pixels below the icon's 24.
        QTest::addRow("under an icon in a top panel, centred on it")
            << QRect(900, 0, 24, 24) << QPoint(5, 5) << QRect(671, 28, 480, 402);
        // Here the popover ends four pixels above the icon: 1056 - 4 - 402 = 650.
        QTest::addRow("over an icon in a bottom panel")
            << QRect(900, 1056, 24, 24) << QPoint(5, 5) << QRect(671, 650, 480, 402);
        // Centred on 1907 it would reach past 1920, so it is moved left to 1920 - 480 = 1440.
        QTest::addRow("kept inside the right edge")
            << QRect(1896, 0, 24, 24) << QPoint(5, 5) << QRect(1440, 28, 480, 402);
        QTest::addRow("kept inside the left edge")
            << QRect(0, 1056, 24, 24) << QPoint(5, 5) << QRect(0, 650, 480, 402);
        // The pointer takes the icon's part: 1000 - 240 = 760 across, and just below it since it
        // is near the top.
        QTest::addRow("icon place unknown: by the pointer")
            << QRect() << QPoint(1000, 10) << QRect(760, 15, 480, 402);
        // An empty rectangle is no place, even at valid coordinates. The pointer is near the
        // bottom, so the popover goes over it: 1075 - 4 - 402 = 669.
        QTest::addRow("icon place reported as 0x0 at the origin")
            << QRect(0, 0, 0, 0) << QPoint(1000, 1075) << QRect(760, 669, 480, 402);
    }

    void popoverPlacement()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, geometry);
        QCOMPARE(popoverGeometry(icon, pointer, QRect(0, 0, 1920, 1080), QSize(480, 402)),
                 geometry);
    }

    void popoverOnSecondScreen()
    {
        const QRect right(1920, 0, 1280, 1024);
        // The icon's centre is 3189, so a centred popover would pass the screen's last column,
        // 3199. The screen starts at x 1920, which catches limits taken from the width alone.
        const QRect frame = popoverGeometry(QRect(3180, 0, 20, 20), {}, right, QSize(480, 402));
        QVERIFY(right.contains(frame));
        QCOMPARE(frame.right(), right.right());
    }

    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // An empty optional marks a key press that the filter has to leave alone.
        QTest::addColumn<std::optional<KorvelMode>>("opens");
        using M = Qt::KeyboardModifiers;
        // M() turns the single enum value into the flags type, since a row's values must have
        // exactly the column's type. Values joined with | have it already.
        QTest::addRow("Ctrl+R") << int(Qt::Key_R) << M(Qt::ControlModifier)
                                << std::optional(KorvelMode::audioSetup);
        // Further modifiers beside Ctrl change nothing.
        QTest::addRow("Ctrl+Shift+R") << int(Qt::Key_R) << (Qt::ControlModifier | Qt::ShiftModifier)
                                      << std::optional(KorvelMode::audioSetup);
        QTest::addRow("Ctrl+Alt+R") << int(Qt::Key_R) << (Qt::ControlModifier | Qt::AltModifier)
                                    << std::optional(KorvelMode::audioSetup);
        QTest::addRow("Ctrl+V") << int(Qt::Key_V) << M(Qt::ControlModifier)
                                << std::optional(KorvelMode::videoSetup);
        QTest::addRow("Ctrl+S") << int(Qt::Key_S) << M(Qt::ControlModifier)
                                << std::optional(KorvelMode::snapshotSetup);
        QTest::addRow("Ctrl+Meta+S") << int(Qt::Key_S) << (Qt::ControlModifier | Qt::MetaModifier)
                                     << std::optional(KorvelMode::snapshotSetup);
        QTest::addRow("R alone") << int(Qt::Key_R) << M() << std::optional<KorvelMode>();
        QTest::addRow("Shift+R") << int(Qt::Key_R) << M(Qt::ShiftModifier)
                                 << std::optional<KorvelMode>();
        QTest::addRow("Alt+V") << int(Qt::Key_V) << M(Qt::AltModifier)
                               << std::optional<KorvelMode>();
        QTest::addRow("Ctrl+Q passes")
            << int(Qt::Key_Q) << M(Qt::ControlModifier) << std::optional<KorvelMode>();
        // The modifier is set here as well, but the key is no letter of a shortcut.
        QTest::addRow("Ctrl alone")
            << int(Qt::Key_Control) << M(Qt::ControlModifier) << std::optional<KorvelMode>();
    }

    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(std::optional<KorvelMode>, opens);
        QList<KorvelMode> opened;
        ShortcutFilter filter([&](KorvelMode mode) { opened << mode; });
        // A plain QObject handles no key events, so a true from sendEvent can come only from the
        // filter.
        QObject target;
        target.installEventFilter(&filter);

        // The text does not matter: with Ctrl held it is a control character or empty.
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, QStringLiteral("\x12"));
        // Events are created accepted; this one starts out unclaimed.
        override.ignore();
        const bool overrideTaken = QCoreApplication::sendEvent(&target, &override);
        QCOMPARE(overrideTaken, opens.has_value());
        // The override only claims the key. Opening the mode here too would open it twice for one
        // key press, as the press itself follows.
        QVERIFY(opened.isEmpty());

        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        const bool consumed = QCoreApplication::sendEvent(&target, &press);
        QCOMPARE(consumed, opens.has_value());
        if (opens)
            QCOMPARE(opened, QList<KorvelMode>{*opens});
        else
            QVERIFY(opened.isEmpty());
    }

    void windowSizePerMode_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QSize>("size");
        // The sizes are spelled out rather than taken from the views, so a changed size shows up
        // as a failure.
        QTest::addRow("home") << KorvelMode::home << QSize(650, 443);
        QTest::addRow("audio setup") << KorvelMode::audioSetup << QSize(700, 384);
        QTest::addRow("video setup") << KorvelMode::videoSetup << QSize(700, 384);
        QTest::addRow("snapshot setup") << KorvelMode::snapshotSetup << QSize(700, 384);
        QTest::addRow("recording audio") << KorvelMode::recordingAudio << QSize(720, 318);
        QTest::addRow("recording video") << KorvelMode::recordingVideo << QSize(720, 197);
    }

    void windowSizePerMode()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QSize, size);
        QCOMPARE(AppDelegate::contentSize(mode), size);
    }

    void aboutBox()
    {
        const auto box = makeAboutBox();
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().first()->text(), "OK");
        QCOMPARE(box->windowTitle(), "About Korvel");
        // The two literals are joined at compile time, so KORVEL_VERSION has to be a string
        // literal.
        QVERIFY(box->text().contains("<b>Korvel</b>"));
        // The version the build was made as.
        QVERIFY(box->text().contains("Version " KORVEL_VERSION));
        QVERIFY(box->informativeText().contains("Snapshots of the screen"));

        // The licence is a link that opens in the browser.
        const QString link = R"(href="https://www.gnu.org/licenses/gpl-3.0.html")";
        QLabel* licence = nullptr;
        // The label is found by its link, as the box makes its labels itself.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text().contains(link))
                licence = label;
        QVERIFY(licence);
        // Both settings are needed: one lets the mouse reach the link, the other hands the address
        // to the browser.
        QVERIFY(licence->openExternalLinks());
        QVERIFY(licence->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));

        // Korvel's own icon, not a generic one.
        QVERIFY(!box->iconPixmap().isNull());
        // Images of different formats never compare equal, so both sides are converted to the same
        // one. The icon is rendered at the box's pixel ratio for the same reason: the pixel counts
        // must match.
        QCOMPARE(box->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                 KorvelController::icon()
                     .pixmap(QSize(64, 64), box->devicePixelRatioF())
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32));

        // Wide enough that the texts read as lines, not as a narrow column.
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QVERIFY2(box->width() >= aboutTextWidthPx, qPrintable(QString::number(box->width())));
        // The 100 pixels allow for what stands beside the label in the box.
        QVERIFY(licence->width() >= aboutTextWidthPx - 100);
    }
};

int main(int argc, char** argv)
{
    // Widgets need a QApplication, and it has to exist before the first test runs.
    QApplication app(argc, argv);
    AppLogicTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppLogic.moc"
