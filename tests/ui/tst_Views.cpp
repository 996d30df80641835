// The screens of Korvel's window and popover, rendered offscreen against a recording controller.
#include "CloseNSButton.h"
#include "GearMenuNSButton.h"
#include "KorvelColor.h"
#include "MeterBars.h"
#include "Patience.h"
#include "SpyController.h"
#include "ViewHost.h"
#include "Views.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Korvel;

// Loads the QML views into real windows and checks texts, sizes, visibility, clicks, menus and
// alerts against a controller that records operations. Qt Test calls the private slots: a slot
// ending in _data fills rows for its namesake, and init and cleanup run around each row, so the
// controller and the hosted root view are new each time. A test usually sets a mode or an error on
// the controller, lets the view's bindings react, then reads item properties back or clicks and
// looks at the recorded calls. Lookups through the host abort the whole run if an item isn't
// there, while findChild gives null. Menus and alerts change over time, so their state is awaited
// with the QTRY macros.
class ViewsTest : public QObject
{
    Q_OBJECT

private:
    // Owned here through a raw pointer: init creates it and cleanup deletes it. The views hold it
    // as a property, so it has to outlive each view hosted on it.
    SpyController* controller = nullptr;
    // Holds the root view for the running test; compactHome puts a second view beside it on the
    // same controller.
    std::unique_ptr<ViewHost> host;

    // Sets the controller's mode and resizes the window to that mode's screen, so size checks and
    // clicks work on the layout that belongs to the mode.
    void showMode(KorvelMode mode) { host->showMode(*controller, mode); }

    void hostRoot()
    {
        // The controller goes in as an initial property, which is set while the root object is
        // being created, so the view's first bindings already see it.
        host = std::make_unique<ViewHost>(
            "KorvelRootView", QVariantMap{{"controller", QVariant::fromValue(controller)}});
    }

private Q_SLOTS:
    // Runs before each data row, not just once per test function, so recorded calls and the mode
    // can't carry over from one row to the next.
    void init()
    {
        controller = new SpyController;
        hostRoot();
    }

    // Runs after each row, also when a check in it has failed and returned early, so tests needn't
    // tidy up the controller or the root view themselves.
    void cleanup()
    {
        // The view goes first: its bindings still refer to the controller, which must be alive
        // until they are gone.
        host.reset();
        delete controller;
    }

    // Fractions are cut, not rounded: 59.9 stays at 59 seconds, and 3661.5 is 3600 + 60 + 1.5,
    // giving 01:01:01. Hours simply grow wider past two digits: 360000 / 3600 is 100.
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("nothing yet") << 0.0 << "00:00:00";
        QTest::addRow("fraction dropped") << 59.9 << "00:00:59";
        QTest::addRow("a minute and a second") << 61.0 << "00:01:01";
        QTest::addRow("over an hour") << 3661.5 << "01:01:01";
        QTest::addRow("hours not capped") << 360000.0 << "100:00:00";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Views::duration(seconds), text);
    }

    // The rows fit a rule where bar i is lit when the level is above i / 22. Bar 1 begins at about
    // 0.045, so 0.04 lights one bar and 0.05 two; at 0.5, bar 11 sits exactly on its limit and
    // stays dark, leaving 11 lit. Levels below 0 or above 1 act like the nearest end.
    void meterLitBars_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("litBars");
        QTest::addRow("silence") << 0.0 << 0;
        QTest::addRow("below zero") << -0.3 << 0;
        QTest::addRow("just above 0") << 0.001 << 1;
        QTest::addRow("0.04 lights bar 0") << 0.04 << 1;
        QTest::addRow("0.05 lights bars 0 and 1") << 0.05 << 2;
        QTest::addRow("half") << 0.5 << 11;
        QTest::addRow("full") << 1.0 << 22;
        QTest::addRow("over full") << 1.4 << 22;
    }

    // Walks the whole meter for one level, so the lit bars must be an unbroken run from bar 0, not
    // merely the right number of them.
    void meterLitBars()
    {
        QFETCH(double, level);
        QFETCH(int, litBars);
        for (int index = 0; index < Views::meterBars; ++index) {
            QCOMPARE(Views::meterBarLit(index, level), index < litBars);
            const QColor color = Views::meterBarColor(index, level);
            // Ties the colour to the lit state: a lit bar is fully opaque and an unlit one is to
            // some degree transparent.
            QCOMPARE(color.alphaF() == 1.0f, index < litBars);
        }
    }

    // The rows fit heights that climb by 2 from 16 over a run of nine bars and then start again:
    // bar 8 is 16 + 8 * 2 = 32, bar 9 is back at 16, and bar 21, the fourth of its run, is 16 + 3
    // * 2 = 22. The hue doesn't restart; it falls by 0.014 a bar, so bar 21 has 0.36 - 21 * 0.014
    // = 0.066.
    void meterBarShapes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("heightPx");
        QTest::addColumn<double>("hue");
        QTest::addRow("first bar, green") << 0 << 16 << 0.36;
        QTest::addRow("tallest of the first run") << 8 << 32 << 0.248;
        QTest::addRow("second run starts low") << 9 << 16 << 0.234;
        QTest::addRow("last bar, orange-red") << 21 << 22 << 0.066;
    }

    void meterBarShapes()
    {
        QFETCH(int, index);
        QFETCH(int, heightPx);
        QFETCH(double, hue);
        QCOMPARE(Views::meterBarHeight(index), heightPx);
        // At level 1.0 the whole meter is lit, so the colour read here is the lit one whatever the
        // index.
        const QColor lit = Views::meterBarColor(index, 1.0);
        // QColor keeps its components as integers, so the hue comes back slightly rounded. The
        // margin stays well under the 0.014 between neighbouring bars, so a hue that is off by one
        // bar still fails.
        QVERIFY(qAbs(lit.hsvHueF() - hue) < 0.003);
        QVERIFY(qAbs(lit.hsvSaturationF() - 0.95) < 0.005);
        QCOMPARE(lit.valueF(), 1.0f);
        const QRectF bar = MeterBars::barRect(index);
        QCOMPARE(bar.width(), 10.0);
        // Bars share a baseline at 32, the height of the tallest one. A bar 16 high therefore
        // starts at y 16, while the tallest starts at 0.
        QCOMPARE(bar.bottom(), 32.0);
        // Bars repeat every 15: 10 of width and a gap of 5.
        QCOMPARE(bar.left(), index * 15.0);
    }

    // 22 bars of 10 and the 21 gaps of 5 between them make 220 + 105 = 325; no gap follows the
    // last bar.
    void meterWidth() { QCOMPARE(MeterBars().implicitWidth(), 325.0); }

    // The three setup modes share one screen and one size. The two recording modes also share a
    // screen, but the video one is 121 lower, as it shows no level section.
    void screenPerMode_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addRow("home") << KorvelMode::home << "homeScreen" << QSize(650, 443);
        QTest::addRow("audio setup") << KorvelMode::audioSetup << "setupScreen" << QSize(700, 384);
        QTest::addRow("video setup") << KorvelMode::videoSetup << "setupScreen" << QSize(700, 384);
        QTest::addRow("snapshot setup")
            << KorvelMode::snapshotSetup << "setupScreen" << QSize(700, 384);
        QTest::addRow("recording audio")
            << KorvelMode::recordingAudio << "progressScreen" << QSize(720, 318);
        QTest::addRow("recording video")
            << KorvelMode::recordingVideo << "progressScreen" << QSize(720, 197);
    }

    void screenPerMode()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        showMode(mode);
        // The three screens exist side by side in the root view whatever the mode, and just one is
        // visible. A screen created on demand would make find abort here.
        for (const QString name : {"homeScreen", "setupScreen", "progressScreen"}) {
            QQuickItem* item = host->find(name);
            QCOMPARE(item->isVisible(), name == screen);
            if (name == screen) {
                QCOMPARE(item->size().toSize(), size);
                // The content fills the frame: no blank band above or below it, nothing cut off.
                QTRY_COMPARE(item->findChild<QQuickItem*>("content")->implicitHeight(),
                             qreal(size.height()));
            }
        }
        // This is the size the window was given in showMode, so the table, the window and the
        // laid-out screen have to agree.
        QCOMPARE(Views::screenSize(mode), size);
        // A lower bound that holds in each mode, even when the current screen is smaller: the
        // progress screen for video is just 197 high.
        QVERIFY(host->root()->implicitWidth() >= 650);
        QVERIFY(host->root()->implicitHeight() >= 410);
        if (screen != "homeScreen") {
            // Looked up inside the current screen, since both the setup and the progress screen
            // have an item with this name.
            auto* header = host->find(screen)->findChild<QQuickItem*>("header");
            QCOMPARE(header->height(), 92.0);
            QCOMPARE(header->width(), qreal(size.width()));
            auto* close = header->findChild<QQuickItem*>("headerClose");
            QCOMPARE(close->size(), QSizeF(44, 44));
            // Maps the right edge of the 44 wide button into the header and expects it 28 short of
            // the header's end: x 672 in a header 700 wide.
            QCOMPARE(close->mapToItem(header, QPointF(44, 0)).x(), size.width() - 28.0);
        }
        // The row's tag becomes the file name, so tags have to differ between the tests that take
        // pictures.
        host->screenshot(QTest::currentDataTag());
    }

    // What each screen's typed texts put on the screen: header, status and the action button.
    void screenTexts_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("buttonSymbol");
        // The three setup modes show the same status; the progress screens put their own text in
        // the same place.
        const QString ready = "Ready to capture";
        QTest::addRow("audio setup") << KorvelMode::audioSetup << "Record Audio"
                                     << "mic" << KorvelColor::audio() << ready << "startButton"
                                     << "Start Recording"
                                     << "mic";
        QTest::addRow("video setup")
            << KorvelMode::videoSetup << "Record Video"
            << "viewfinder" << KorvelColor::video() << ready << "startButton"
            << "Start Recording"
            << "video";
        QTest::addRow("snapshot setup")
            << KorvelMode::snapshotSetup << "Take Screen Snapshot"
            << "camera" << KorvelColor::snapshot() << ready << "startButton"
            << "Take Snapshot"
            << "camera";
        QTest::addRow("recording audio")
            << KorvelMode::recordingAudio << "Audio Capture in Progress"
            << "mic" << KorvelColor::audio() << QString::fromUtf8("Capturing audio…")
            << "stopButton"
            << "Stop Capture"
            << "stop";
        // Recording video doesn't repeat the look of its setup screen: the symbol changes from
        // viewfinder to video and the tint from the video colour to indigo. Audio keeps both.
        QTest::addRow("recording video")
            << KorvelMode::recordingVideo << "Video Capture in Progress"
            << "video" << KorvelColor::indigo() << QString::fromUtf8("Capturing video…")
            << "stopButton"
            << "Stop Capture"
            << "stop";
    }

    void screenTexts()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QColor, tint);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QFETCH(QString, buttonText);
        QFETCH(QString, buttonSymbol);
        showMode(mode);
        // The further lookups start from this screen, because a search from the root could return
        // the header of a hidden one.
        QQuickItem* screen =
            host->find(Views::isSetupMode(mode) ? "setupScreen" : "progressScreen");
        auto* header = screen->findChild<QQuickItem*>("header");
        QCOMPARE(header->findChild<QQuickItem*>("headerTitle")->property("text").toString(), title);
        QCOMPARE(header->property("symbol").toString(), symbol);
        QCOMPARE(header->property("tint").value<QColor>(), tint);
        // The tile behind the symbol takes its colour from the header's tint, faded to 0.1, so a
        // changed tint has to reach both.
        QCOMPARE(header->findChild<QQuickItem*>("symbolTile")->property("color").value<QColor>(),
                 KorvelColor::faded(tint, 0.1));
        // The item has this name on both kinds of screen, though on a progress screen it holds the
        // capturing text.
        QCOMPARE(screen->findChild<QQuickItem*>("readyText")->property("text").toString(), status);
        auto* action = screen->findChild<QQuickItem*>(button);
        QCOMPARE(action->property("text").toString(), buttonText);
        QCOMPARE(action->property("symbol").toString(), buttonSymbol);
    }

    // The badge is checked as text; the key combinations themselves aren't pressed here.
    void homeRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<KorvelMode>("mode");
        QTest::addRow("audio") << "audioRow"
                               << "Record Audio"
                               << "Ctrl+R" << KorvelMode::audioSetup;
        QTest::addRow("video") << "videoRow"
                               << "Record Video"
                               << "Ctrl+V" << KorvelMode::videoSetup;
        QTest::addRow("snapshot") << "snapshotRow"
                                  << "Take Snapshot"
                                  << "Ctrl+S" << KorvelMode::snapshotSetup;
    }

    void homeRows()
    {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        QFETCH(KorvelMode, mode);
        auto* item = host->find(row);
        QCOMPARE(item->height(), 92.0);
        QCOMPARE(item->findChild<QQuickItem*>("rowTitle")->property("text").toString(), title);
        QCOMPARE(item->findChild<QQuickItem*>("rowBadge")->property("text").toString(), badge);
        // A click in the blank middle of the row counts.
        const QPointF blank = item->mapToScene(QPointF(item->width() * 0.6, item->height() / 2));
        QTest::mouseClick(&host->window, Qt::LeftButton, {}, blank.toPoint());
        // The spy doesn't override show or keep a mode of its own, so the mode read here is the
        // real controller's, changed by the click.
        QCOMPARE(controller->mode(), mode);
    }

    // A new controller has no capture to point to, so the footer is up without its link to the
    // last one.
    void footerShowsOnlyReadyWithoutCapture()
    {
        QVERIFY(host->find("footer")->isVisible());
        QVERIFY(!host->find("showLastCapture")->isVisible());
    }

    // The argument is a QVariant because there may be no capture yet: an empty one gives an empty
    // name, not an error.
    void fileNameOfLastCapture()
    {
        const QUrl url = QUrl::fromLocalFile("/tmp/Korvel Snapshot 2026-01-02 at 10.11.12.png");
        QCOMPARE(Views::fileName(QVariant(url)), "Korvel Snapshot 2026-01-02 at 10.11.12.png");
        QCOMPARE(Views::fileName(QVariant()), QString());
    }

    // Hosts the home view by itself with the two properties that turn it into the popover. The
    // local host is destroyed at the end of this function, before cleanup deletes the controller
    // it uses.
    void compactHome()
    {
        ViewHost popover("HomeView", {{"controller", QVariant::fromValue(controller)},
                                      {"compact", true},
                                      {"handlesSelection", true}});
        QCOMPARE(popover.root()->size(), QSizeF(480, 386));
        QCOMPARE(popover.find("content")->implicitHeight(), 386.0);
        QCOMPARE(popover.find("titleRow")->height(), 88.0);
        QVERIFY(!popover.find("footer")->isVisible());
        auto* card = popover.find("card");
        // Title row, card and the 20 below it fill the popover.
        const qreal cardBottom = card->mapToItem(popover.root(), QPointF(0, card->height())).y();
        const qreal titleTop = popover.find("titleRow")->mapToItem(popover.root(), QPointF()).y();
        // Three rows of 92 and 2 more between or around them make 278. With the title row of 88
        // and the 20 below the card that gives 88 + 278 + 20 = 386, the full height.
        QCOMPARE(card->height(), 3 * 92.0 + 2);
        QCOMPARE(titleTop, 0.0);
        QCOMPARE(cardBottom, 386.0 - 20);
        // The signal is declared in QML, so there is no C++ member to point to and the spy has to
        // connect by its signature.
        QSignalSpy selected(popover.root(), SIGNAL(selected(int)));
        // Starts from a known mode, so that the check after the click shows whether the view
        // changed it.
        controller->show(KorvelMode::home);
        popover.click(popover.find("videoRow"));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), int(KorvelMode::videoSetup));
        // With handlesSelection set, a click just emits the chosen mode and leaves the controller
        // alone, unlike the same click in homeRows.
        QCOMPARE(controller->mode(), KorvelMode::home);
        popover.screenshot("popover");
    }

    // The first item is the preselected format. The choice is therefore an index other than 0, or
    // picking it would change nothing that could be seen.
    void formatMenus_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("choice");
        QTest::addRow("audio") << KorvelMode::audioSetup << "audioFormatButton"
                               << QStringList{"M4A", "MP3", "WAV"} << 1;
        QTest::addRow("snapshot") << KorvelMode::snapshotSetup << "snapshotFormatButton"
                                  << QStringList{"PNG", "JPEG", "PDF"} << 2;
    }

    void formatMenus()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, button);
        QFETCH(QStringList, items);
        QFETCH(int, choice);
        showMode(mode);
        // The fixed video label and the format buttons take turns; videoFormatIsFixed checks the
        // opposite case.
        QVERIFY(!host->find("videoFormat")->isVisible());
        auto* formatButton = host->find(button);
        QVERIFY(formatButton->isVisible());
        QCOMPARE(formatButton->findChild<QQuickItem*>("formatText")->property("text").toString(),
                 items.first());
        host->click(formatButton);
        // A Qt Quick Controls popup is a QObject but not an item, so it is looked up as a plain
        // QObject and read through its properties.
        QObject* popup = formatButton->findChild<QObject*>("formatMenu");
        // The popup reports opened once its opening transition is over. A click before that could
        // land beside an item that is still moving.
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(popup->property("count").toInt(), 3);
        // Calls the menu's itemAt by name, as the popup is known here just as a QObject. The
        // result starts as null, so a call that doesn't go through gives null, not a stray
        // pointer.
        auto itemAt = [&](int index) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(popup, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                      Q_ARG(int, index));
            return item;
        };
        for (int index = 0; index < 3; ++index) {
            QCOMPARE(itemAt(index)->property("text").toString(), items[index]);
            QCOMPARE(itemAt(index)->property("current").toBool(), index == 0);
        }
        host->screenshot(QStringLiteral("menu %1").arg(QTest::currentDataTag()));
        host->click(itemAt(choice));
        // Visible turns false after the closing transition, so the text and marks are read when
        // the menu has gone.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(formatButton->findChild<QQuickItem*>("formatText")->property("text").toString(),
                 items[choice]);
        // The mark has to move: the chosen item gains it and the first one loses it.
        for (int index = 0; index < 3; ++index)
            QCOMPARE(itemAt(index)->property("current").toBool(), index == choice);
    }

    // Video has one format, so a label takes the place of the button and both other format buttons
    // are hidden.
    void videoFormatIsFixed()
    {
        showMode(KorvelMode::videoSetup);
        auto* label = host->find("videoFormat");
        QVERIFY(label->isVisible());
        QCOMPARE(label->findChild<QQuickItem*>("formatText")->property("text").toString(), "MP4");
        QVERIFY(!host->find("audioFormatButton")->isVisible());
        QVERIFY(!host->find("snapshotFormatButton")->isVisible());
    }

    void startButtons_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("call");
        QTest::addRow("audio") << KorvelMode::audioSetup << "Start Recording"
                               << "startAudio";
        QTest::addRow("video") << KorvelMode::videoSetup << "Start Recording"
                               << "beginVideoSelection";
        QTest::addRow("snapshot") << KorvelMode::snapshotSetup << "Take Snapshot"
                                  << "takeSnapshot";
    }

    // The spy's overrides record the call and do nothing else, so no capture starts and the button
    // can be used again. Two clicks must give two calls, and the unchanged mode shows that the
    // view doesn't move on by itself.
    void startButtons()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, text);
        QFETCH(QString, call);
        showMode(mode);
        auto* start = host->find("startButton");
        QCOMPARE(start->property("text").toString(), text);
        host->click(start);
        host->click(start);
        QCOMPARE(controller->calls, QStringList({call, call}));
        QCOMPARE(controller->mode(), mode);
    }

    void saveToShowsFolderAndChooses()
    {
        showMode(KorvelMode::audioSetup);
        QCOMPARE(host->find("folderName")->property("text").toString(),
                 controller->saveFolder().fileName());
        host->click(host->find("saveTo"));
        // QML finds methods by name through the meta-object, where the spy's chooseFolder comes
        // before the inherited one. The click is thus recorded and no folder is chosen.
        QCOMPARE(controller->calls, QStringList{"chooseFolder"});
    }

    // A folder name too long for its box is shortened, and the chevron stays in the box.
    void saveToLongFolderName()
    {
        QTemporaryDir dir;
        const QString name = "Captures of the quarterly review meeting with everyone from the "
                             "department and the board";
        QVERIFY(QDir(dir.path()).mkdir(name));
        // The spy's chooser reads this static when it is called, so it can be set after init has
        // built the controller. The folder is created first, so the choice names one that exists.
        SpyController::chosenFolder = QUrl::fromLocalFile(dir.filePath(name));
        // The qualified name passes over the spy's recording method and runs the base class's own,
        // which really changes the save folder.
        controller->KorvelController::chooseFolder();
        showMode(KorvelMode::snapshotSetup);
        auto* folderName = host->find("folderName");
        // The text property keeps the full name; shortening affects just what is drawn, which is
        // why truncated is checked separately below.
        QTRY_COMPARE(folderName->property("text").toString(), name);
        QQuickTest::qWaitForPolish(&host->window);
        host->screenshot("long folder name");
        QVERIFY(folderName->property("truncated").toBool());
        auto* saveTo = host->find("saveTo");
        // The three rectangles are taken into scene coordinates, since the box, the text and the
        // chevron may have different parents.
        const QRectF box = saveTo->mapRectToScene(QRectF(0, 0, saveTo->width(), saveTo->height()));
        const QRectF text =
            folderName->mapRectToScene(QRectF(0, 0, folderName->width(), folderName->height()));
        auto* chevron = saveTo->findChild<QQuickItem*>("folderChevron");
        QVERIFY(chevron);
        const QRectF mark =
            chevron->mapRectToScene(QRectF(0, 0, chevron->width(), chevron->height()));
        // The shortened text has to end before the chevron begins, not merely stay in the box, or
        // the two would overlap.
        QVERIFY(text.right() <= mark.left());
        QVERIFY(box.contains(mark));
    }

    void setupCloseGoesHome()
    {
        showMode(KorvelMode::snapshotSetup);
        // Changed after the screen is up and to something other than the default PNG, so the last
        // check can tell a kept format from a reset one.
        controller->setSnapshotFormat(SnapshotExportFormat::pdf);
        auto* close = host->find("setupScreen")->findChild<QQuickItem*>("headerClose");
        host->click(close);
        QCOMPARE(controller->mode(), KorvelMode::home);
        // Closing a setup screen is pure navigation: none of the recorded operations may run.
        QVERIFY(controller->calls.isEmpty());
        QCOMPARE(controller->snapshotFormat(), SnapshotExportFormat::pdf);
    }

    // The stop button and the header's close do the same on a progress screen, so both are tried
    // in both modes. The level section belongs to audio alone.
    void progressStops_data()
    {
        QTest::addColumn<KorvelMode>("mode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("meter");
        QTest::addRow("audio, stop button") << KorvelMode::recordingAudio << "stopButton" << true;
        QTest::addRow("audio, header close") << KorvelMode::recordingAudio << "headerClose" << true;
        QTest::addRow("video, stop button") << KorvelMode::recordingVideo << "stopButton" << false;
        QTest::addRow("video, header close")
            << KorvelMode::recordingVideo << "headerClose" << false;
    }

    void progressStops()
    {
        QFETCH(KorvelMode, mode);
        QFETCH(QString, button);
        QFETCH(bool, meter);
        showMode(mode);
        auto* screen = host->find("progressScreen");
        QCOMPARE(screen->findChild<QQuickItem*>("levelSection")->isVisible(), meter);
        // The mode was set directly and no capture has begun, so the clock stands at zero.
        QCOMPARE(screen->findChild<QQuickItem*>("elapsed")->property("text").toString(),
                 "00:00:00");
        if (meter)
            QCOMPARE(screen->findChild<QQuickItem*>("meter")->property("level").toDouble(), 0.62);
        host->click(screen->findChild<QQuickItem*>(button));
        // Here the header's close stops the capture instead of going home as it does on a setup
        // screen.
        QCOMPARE(controller->calls, QStringList{"stopCapture"});
    }

    // The alert follows the controller's error message: setting one opens it, and OK has to clear
    // the message as well as close the box.
    void failureAlert()
    {
        auto* alert = host->root()->findChild<QObject*>("failureAlert");
        QVERIFY(!alert->property("visible").toBool());
        controller->setErrorMessage(QString("Couldn't write the file: disk full"));
        QTRY_VERIFY(alert->property("opened").toBool());
        QCOMPARE(host->find("failureMessage")->property("text").toString(),
                 "Couldn't write the file: disk full");
        QCOMPARE(alert->property("title").toString(), QString::fromUtf8("Korvel couldn’t capture"));
        host->screenshot("failure alert");
        host->click(host->find("failureOk"));
        QTRY_VERIFY(!alert->property("visible").toBool());
        // If the message stayed set after OK, the controller and the closed alert would disagree.
        QVERIFY(!controller->errorMessage().has_value());
        QVERIFY(controller->calls.isEmpty());

        // Cleared by the controller while up: the alert goes down; a new message brings it back.
        controller->setErrorMessage(QString("first"));
        QTRY_VERIFY(alert->property("opened").toBool());
        controller->setErrorMessage(std::nullopt);
        QTRY_VERIFY(!alert->property("visible").toBool());
        controller->setErrorMessage(QString("second"));
        QTRY_VERIFY(alert->property("opened").toBool());
    }

    // DIR stands for a temporary folder whose path isn't known until the test runs; alertParts
    // puts the real path into both the message and the expected parts.
    void alertParts_data()
    {
        QTest::addColumn<QString>("message");
        // Each part: "text:" or "path:" and its text.
        QTest::addColumn<QStringList>("parts");
        QTest::addRow("no path") << "Couldn't write the file: disk full"
                                 << QStringList{"text:Couldn't write the file: disk full"};
        QTest::addRow("a path that ends the message")
            << "It is saved at DIR/Korvel Snapshot 1.png"
            << QStringList{"text:It is saved at", "path:DIR/Korvel Snapshot 1.png"};
        QTest::addRow("a path before the failure")
            << "Cannot write /missing/a b.png: No space left"
            << QStringList{"text:Cannot write", "path:/missing/a b.png", "text:No space left"};
        // The brackets and the colon around the path belong to neither part: they are dropped, and
        // the text goes on with the words after them.
        QTest::addRow("a path in brackets")
            << QString::fromUtf8(
                   "Korvel can't save to \u201Cx y\u201D (DIR/x y): it isn't a folder.")
            << QStringList{QString::fromUtf8("text:Korvel can't save to \u201Cx y\u201D"),
                           "path:DIR/x y", "text:it isn't a folder."};
        // A comma between two paths is dropped too, while the colon that ends the words before the
        // first path stays.
        QTest::addRow("a list of paths")
            << "Korvel saved them: DIR/Korvel Snapshot 1.png, /missing/b.wav"
            << QStringList{"text:Korvel saved them:", "path:DIR/Korvel Snapshot 1.png",
                           "path:/missing/b.wav"};
        // A path with spaces can't be told from the words after it by its characters alone; this
        // row expects it to end at the folder that exists.
        QTest::addRow("words after an existing folder")
            << "The folder DIR is read-only"
            << QStringList{"text:The folder", "path:DIR", "text:is read-only"};
        // The word is 300 letters between quotes. It keeps 60 characters at either end, the quote
        // and 59 letters, with an ellipsis between: 121 in place of 302.
        QTest::addRow("a word too long for a few lines")
            << "Korvel can't save to \"" + QString(300, 'n') + "\" (/missing/x): it is full."
            << QStringList{"text:Korvel can't save to \"" + QString(59, 'n') +
                               QString::fromUtf8("\u2026") + QString(59, 'n') + "\"",
                           "path:/missing/x", "text:it is full."};
        // Line breaks separate parts, and a slash inside a word, as in and/or, doesn't make it a
        // path.
        QTest::addRow("lines apart")
            << "First line\nDIR/Korvel Snapshot 1.png\nlast and/or line"
            << QStringList{"text:First line", "path:DIR/Korvel Snapshot 1.png",
                           "text:last and/or line"};
    }

    void alertParts()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, parts);
        QTemporaryDir dir;
        QFile file(dir.filePath("Korvel Snapshot 1.png"));
        // Opening for writing creates the file, so the messages that name it point to something
        // that exists while they are split.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QStringList found;
        for (const AlertPart& part : Views::alertPartList(message.replace("DIR", dir.path())))
            found << (part.path ? "path:" : "text:") + part.text;
        // Replaces in the fetched copies, not in the table, and compares order, kind and text in
        // one go.
        QCOMPARE(found, parts.replaceInStrings("DIR", dir.path()));
    }

    void alertLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("longPath");
        QTest::addRow("short message") << "short" << false;
        QTest::addRow("long path") << "long" << true;
    }

    // Title and message start on one edge; a path too long for the widest box keeps to one line,
    // shortened in its middle; a short message gets a box no wider than it needs.
    void alertLayout()
    {
        QFETCH(QString, name);
        QFETCH(bool, longPath);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QString("Captures of the quarterly review meeting "
                                                    "with everyone from the department"));
        QVERIFY(QDir().mkpath(folder));
        // Just the folder is created; the file at the end of the path doesn't exist.
        const QString path = folder + "/Korvel Snapshot 2026-01-31 at 14.05.09.png";
        const QString message = longPath ? "It is saved at " + path : "Disk full";
        auto* popup = host->root()->findChild<QObject*>("failureAlert");
        controller->setErrorMessage(message);
        QTRY_VERIFY(popup->property("opened").toBool());
        host->screenshot("failure alert " + name);

        auto* title = host->find("alertTitle");
        auto* messageColumn = host->find("failureMessage");
        // Returns the message's first direct visual child with the given object name, or null; the
        // callers check for null before using it.
        auto part = [messageColumn](const QString& kind) -> QQuickItem* {
            for (QQuickItem* item : messageColumn->childItems())
                if (item->objectName() == kind)
                    return item;
            return nullptr;
        };
        auto* text = part("alertText");
        QVERIFY(text);
        // The title's text begins after its left padding, so the padding is added before comparing
        // it with the message's edge.
        const qreal titleLeft = title->mapToScene({title->property("leftPadding").toReal(), 0}).x();
        QCOMPARE(text->mapToScene({0, 0}).x(), titleLeft);
        QVERIFY(title->mapToScene({0, 0}).y() < text->mapToScene({0, 0}).y());

        const qreal width = popup->property("width").toReal();
        if (!longPath) {
            // The narrowest box: the message needs no more.
            QCOMPARE(width, popup->property("minimumWidth").toReal());
            return;
        }
        // The message splits into the text before the path and the path itself, each an item of
        // its own under the title's edge.
        auto* pathLine = part("alertPath");
        QVERIFY(pathLine);
        QCOMPARE(pathLine->property("text").toString(), path);
        QCOMPARE(pathLine->mapToScene({0, 0}).x(), titleLeft);
        // A long path pushes the box to its upper limit; from there on the line is shortened, not
        // the box widened.
        QCOMPARE(width, popup->property("maximumWidth").toReal());
        QCOMPARE(pathLine->property("lineCount").toInt(), 1);
        // Cutting in the middle keeps both the start of the path and the file name readable.
        QCOMPARE(pathLine->property("elide").toInt(), int(Qt::ElideMiddle));
        QVERIFY(pathLine->property("truncated").toBool());
        QVERIFY(pathLine->width() <= popup->property("availableWidth").toReal());
    }

    // A folder of 5,000 characters, in the save error's own wording: the box stays within the
    // window, and the cause after the path can be read.
    void alertKeepsTheCauseInView_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addRow("folders of 250 characters") << 250;
        QTest::addRow("one name of 5,000 characters") << 5000;
    }

    void alertKeepsTheCauseInView()
    {
        QFETCH(int, nameLength);
        const QString name = QString(nameLength, 'n');
        QString folder;
        // Adds whole names until 5,000 characters are reached: 20 rounds of 251 give 5,020 for the
        // short name, and one round gives 5,001 for the long one.
        while (folder.size() < 5000)
            folder += "/" + name;
        const QString cause = "the folder is read-only.";
        // Passing the three texts in one call fills the places in a single pass, so a percent sign
        // in one of them wouldn't be taken for a place.
        const QString message = QString::fromUtf8("Korvel can't save to \u201C%1\u201D (%2): %3")
                                    .arg(name, folder, cause);
        auto* popup = host->root()->findChild<QObject*>("failureAlert");
        controller->setErrorMessage(message);
        QTRY_VERIFY(popup->property("opened").toBool());
        host->screenshot("failure alert " + QString(QTest::currentDataTag()));
        auto* messageColumn = host->find("failureMessage");
        // Starts with the last child of the column, or null if it has none; the loop then settles
        // on the last text or path item, passing over children of other kinds.
        QQuickItem* last = messageColumn->childItems().isEmpty()
                               ? nullptr
                               : messageColumn->childItems().constLast();
        for (QQuickItem* item : messageColumn->childItems())
            if (item->objectName() == "alertText" || item->objectName() == "alertPath")
                last = item;
        QVERIFY(last);
        // The cause is a part of its own, without the bracket and colon before it, as the split in
        // alertParts has it.
        QCOMPARE(last->property("text").toString(), cause);
        const QRectF window(QPointF(0, 0), QSizeF(host->window.size()));
        const QRectF shown = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        // The whole rectangle has to lie in the window. The message prints the numbers, since a
        // bare false wouldn't show by how much it misses.
        QVERIFY2(window.contains(shown), qPrintable(QString("cause at %1,%2 %3x%4 in %5x%6")
                                                        .arg(shown.x())
                                                        .arg(shown.y())
                                                        .arg(shown.width())
                                                        .arg(shown.height())
                                                        .arg(window.width())
                                                        .arg(window.height())));
        controller->setErrorMessage(std::nullopt);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    // Cancel is expected to leave no call at all, which tells it from the two buttons that lead
    // somewhere.
    void permissionAlert_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("calls");
        QTest::addRow("open settings")
            << "permissionOpenSettings" << QStringList{"openScreenRecordingSettings"};
        QTest::addRow("show in files")
            << "permissionReveal" << QStringList{"revealRunningApplication"};
        QTest::addRow("cancel") << "permissionCancel" << QStringList{};
    }

    void permissionAlert()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, calls);
        auto* alert = host->root()->findChild<QObject*>("permissionAlert");
        // Sets the flag directly, so the alert can be tested whatever permission the machine
        // running it has.
        controller->setScreenCapturePermissionRequired(true);
        QTRY_VERIFY(alert->property("opened").toBool());
        QCOMPARE(alert->property("title").toString(), "Screen Recording Permission Required");
        QVERIFY(host->find("permissionMessage")
                    ->property("text")
                    .toString()
                    .startsWith("Korvel needs permission to record the screen."));
        QCOMPARE(host->find("permissionOpenSettings")->property("text").toString(),
                 "Open System Settings");
        QCOMPARE(host->find("permissionReveal")->property("text").toString(),
                 "Show Korvel in Files");
        host->screenshot("permission alert");
        host->click(host->find(button));
        QTRY_VERIFY(!alert->property("visible").toBool());
        // Whichever button was used, the flag has to be down again, or the alert would not match
        // the controller.
        QVERIFY(!controller->screenCapturePermissionRequired());
        QCOMPARE(controller->calls, calls);
    }

    void hoverHighlight()
    {
        showMode(KorvelMode::audioSetup);
        auto* close = qobject_cast<CloseNSButton*>(
            host->find("setupScreen")->findChild<QQuickItem*>("headerClose"));
        QVERIFY(close);
        QVERIFY(!close->hovered());
        QCOMPARE(close->backgroundColor().alpha(), 0);
        QCOMPARE(close->symbolColor(), KorvelColor::secondary());
        // The middle of the 44 by 44 button, in scene coordinates as mouseMove expects them for
        // the window.
        const QPoint inside = close->mapToScene(QPointF(22, 22)).toPoint();
        // Puts the pointer outside first, so that the next move really enters the button wherever
        // the pointer was before.
        QTest::mouseMove(&host->window, inside - QPoint(100, 100));
        QTest::mouseMove(&host->window, inside);
        QTRY_VERIFY(close->hovered());
        QCOMPARE(close->symbolColor(), KorvelColor::primary());
        // The alpha is stored as an integer, so 0.12 comes back rounded and is compared with a
        // margin.
        QVERIFY(qAbs(close->backgroundColor().alphaF() - 0.12) < 0.01);
        // QColor's rgb leaves the transparency out, so this compares just the red, green and blue
        // of the two colours.
        QCOMPARE(close->backgroundColor().rgb(), KorvelColor::primary().rgb());
        host->screenshot("close hovered");
        // 100 to the left is clear of the button, as its middle is 22 from its edge.
        QTest::mouseMove(&host->window, inside - QPoint(100, 0));
        QTRY_VERIFY(!close->hovered());
        QCOMPARE(close->backgroundColor().alpha(), 0);
    }

    void gearMenu()
    {
        GearMenuNSButton gear;
        QSignalSpy about(&gear, &GearMenuNSButton::showAbout);
        QSignalSpy quit(&gear, &GearMenuNSButton::quit);
        // The test owns the menu it asked for. Declared after the button, it is destroyed before
        // it.
        std::unique_ptr<QMenu> menu(gear.buildMenu());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), "About...");
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), "Start at Login");
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), "Quit");
        QCOMPARE(actions[4]->shortcut().toString(QKeySequence::NativeText), "Ctrl+Q");
        // Triggers the actions without showing the menu. Both counters are read after each one, so
        // an action wired to the wrong signal, or to both, fails.
        actions[0]->trigger();
        QCOMPARE(about.count(), 1);
        QCOMPARE(quit.count(), 0);
        actions[4]->trigger();
        QCOMPARE(quit.count(), 1);
        QCOMPARE(about.count(), 1);
    }

    void gearOpensMenuAndAbout()
    {
        // Found by its C++ type, so it needs no object name.
        auto* gear = host->root()->findChild<GearMenuNSButton*>();
        QVERIFY(gear);
        QCOMPARE(gear->size(), QSizeF(44, 44));
        host->click(gear);
        // The pointer is tested first because the button may have no menu until the click has been
        // handled.
        QTRY_VERIFY(gear->menu() && gear->menu()->isVisible());
        // Triggers the entry directly instead of clicking it; the recorded call proves the way
        // from the menu through the view to the controller.
        gear->menu()->actions().at(0)->trigger();
        QCOMPARE(controller->calls, QStringList{"showAbout"});
    }
};

int main(int argc, char** argv)
{
    // The gear's menu is a widget, which needs a QApplication; a QGuiApplication would do for the
    // Qt Quick views alone. It has to exist before any window is made.
    QApplication app(argc, argv);
    ViewsTest test;
    // Returns 0 when the tests pass and another value otherwise, so the process's exit code tells
    // the test runner the result.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Views.moc"
