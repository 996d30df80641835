// Korvel's notifications against a notification server of the test's own on the headless
// desktop's session bus: what reaches the server, the buttons acted on, and no server at all.
#include "Patience.h"
#include "RecordingNotificationServer.h"
#include "desktop/DesktopNotifications.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace Korvel;

namespace {

// The full set of capabilities. A server that offers these is expected to get buttons and an
// escaped body; the plain-text row below passes a shorter list.
const QStringList everything{"actions", "body", "body-markup"};

// The image starts uninitialised, so it is cleared first. Painting blends over that transparent
// ground, which lets a colour of alpha 128 keep its alpha. The right half takes the width left
// over, so an odd width has no bare column: 5 gives 2 and 3.
QImage halves(QSize size, QColor left, QColor right, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return image;
}

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

    using Received = RecordingNotificationServer::Received;

    // The result is built in place in the caller's variable, so this works whether or not the
    // class can be copied or moved.
    DesktopNotifications makeNotifications()
    {
        return DesktopNotifications(QStringLiteral("org.korvel.Korvel"),
                                    QStringLiteral("org.korvel.Korvel"));
    }

    // Waits until the server holds at least `count` notifications and answers the one at that
    // position, counted from 1. On a timeout it answers an empty Received, so the caller's
    // comparisons fail instead of reading past the list.
    static Received lastOf(NotificationServerOnTheBus& server, int count)
    {
        if (!QTest::qWaitFor([&] { return server.received().size() >= count; }, Test::patienceMs))
            return {};
        return server.received().value(count - 1);
    }

private Q_SLOTS:
    void reachesTheServer_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("expectedBody");
        QTest::addColumn<QStringList>("expectedActions");
        QTest::addColumn<QSize>("expectedSize");

        const QImage wide = halves({1000, 500}, Qt::red, Qt::blue, QImage::Format_RGB32);
        // The longer side is brought to 256 and the other follows: 1000x500 becomes 256x128, and
        // 300x1200 becomes 64x256 in the next row. Actions are one flat list of key and label in
        // turn, the key being the button's index.
        QTest::addRow("buttons and markup, a wide picture scaled down")
            << everything << "a<b & c.png" << wide << "a&lt;b &amp; c.png"
            << QStringList{"0", "Show in Files", "1", "Open"} << QSize(256, 128);
        const QImage tall = halves({300, 1200}, Qt::red, Qt::blue, QImage::Format_RGB32);
        QTest::addRow("a tall picture scaled down")
            << everything << "x.png" << tall << "x.png"
            << QStringList{"0", "Show in Files", "1", "Open"} << QSize(64, 256);
        const QImage small = halves({100, 80}, QColor(255, 0, 0, 128), QColor(0, 0, 255, 128),
                                    QImage::Format_ARGB32);
        // Without "body-markup" the body must arrive unescaped, or the user would read "&lt;", and
        // without "actions" no button may be sent. At 100x80 the picture is below the limit and
        // must not be enlarged.
        QTest::addRow("no buttons, plain text, a small translucent picture as it is")
            << QStringList{"body"} << "a<b & c.png" << small << "a<b & c.png" << QStringList()
            << QSize(100, 80);
        // A null QImage reports its size as 0x0, not as the invalid -1x-1 of a default QSize.
        QTest::addRow("no picture")
            << everything << "Korvel Audio.m4a" << QImage() << "Korvel Audio.m4a"
            << QStringList{"0", "Show in Files", "1", "Open"} << QSize(0, 0);
    }

    void reachesTheServer()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QFETCH(QImage, image);
        QFETCH(QString, expectedBody);
        QFETCH(QStringList, expectedActions);
        QFETCH(QSize, expectedSize);
        NotificationServerOnTheBus server(capabilities);
        QVERIFY(server.isRegistered());
        DesktopNotifications notifications = makeNotifications();

        // The buttons have empty callbacks because only their keys and labels are looked at here;
        // buttons() covers the pressing.
        notifications.notify(
            {"Snapshot saved", body, image, {{"Show in Files", {}}, {"Open", {}}}});
        const Received received = lastOf(server, 1);
        QCOMPARE(received.appName, "Korvel");
        QCOMPARE(received.appIcon, "org.korvel.Korvel");
        QCOMPARE(received.desktopEntry, "org.korvel.Korvel");
        QCOMPARE(received.summary, "Snapshot saved");
        QCOMPARE(received.body, expectedBody);
        QCOMPARE(received.actions, expectedActions);
        QCOMPARE(received.image.size(), expectedSize);
        // There are no pixels to compare without a picture.
        if (image.isNull())
            return;
        // Each half keeps its colour, and a translucent picture its alpha.
        const int y = expectedSize.height() / 2;
        // Samples lie well away from the seam in the middle, where scaling may mix the two
        // colours. For 256x128 they are x = 32 and x = 224 at y = 64, matched with x = 125 and x =
        // 875 of the 1000 wide original.
        const QColor left = received.image.pixelColor(expectedSize.width() / 8, y);
        const QColor right = received.image.pixelColor(expectedSize.width() * 7 / 8, y);
        QCOMPARE(left.rgba(), image.pixelColor(image.width() / 8, image.height() / 2).rgba());
        QCOMPARE(right.rgba(), image.pixelColor(image.width() * 7 / 8, image.height() / 2).rgba());
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("dismissedFirst");
        QTest::addColumn<QString>("key");
        // What the first notification's callbacks add to the list. An empty list means the press
        // must be ignored.
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("first button") << false << "0" << QStringList{"show"};
        QTest::addRow("second button") << false << "1" << QStringList{"open"};
        QTest::addRow("a key Korvel never gave") << false << "7" << QStringList();
        QTest::addRow("a button of a dismissed notification") << true << "0" << QStringList();
    }

    void buttons()
    {
        QFETCH(bool, dismissedFirst);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        // Made before the server comes, as when the desktop's server starts after Korvel.
        DesktopNotifications notifications = makeNotifications();
        NotificationServerOnTheBus server(everything);
        QVERIFY(server.isRegistered());
        QStringList pressed;
        notifications.notify({"Video saved",
                              "Korvel Video.mp4",
                              {},
                              {{"Show in Files", [&] { pressed << "show"; }},
                               {"Open", [&] { pressed << "open"; }}}});
        // This notification is only a marker. Two rows expect nothing to happen, and its button
        // gives them something definite to wait for.
        notifications.notify({"Done", "", {}, {{"Done", [&] { pressed << "done"; }}}});
        // A timeout would give an empty Received, whose empty action list fails here.
        QVERIFY(!lastOf(server, 2).actions.isEmpty());
        notifications.waitForDelivery(Test::patienceMs);
        if (dismissedFirst)
            server.dismiss(1);
        // Pressed twice on purpose: the expected lists hold one entry at most, so a button acts
        // once and a repeat does nothing.
        server.press(1, key);
        server.press(1, key);
        // The server's signals come in order: once the second one's button is heard of, the
        // first one's are too.
        server.press(2, "0");
        QTRY_VERIFY(pressed.contains("done"));
        // The marker's own entry goes, leaving only what the first notification's buttons did.
        pressed.removeAll("done");
        QCOMPARE(pressed, expected);
    }

    void noServerNeitherWaitsNorSpeaks()
    {
        // From here to the end of this test, a warning of whatever text fails it, which is how the
        // silence is checked.
        QTest::failOnWarning(QRegularExpression(".*"));
        DesktopNotifications notifications = makeNotifications();
        QElapsedTimer elapsed;
        elapsed.start();
        notifications.notify({"Snapshot saved",
                              "x.png",
                              halves({640, 480}, Qt::red, Qt::blue, QImage::Format_RGB32),
                              {{"Open", [] { QFAIL("pressed"); }}}});
        // The long limit makes the two outcomes easy to tell apart: a call that waited it out
        // would take 60 seconds, against the 10 allowed below.
        notifications.waitForDelivery(60000);
        // Far from the limit: the bus said at once that no one serves the name.
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    }
};

QTEST_MAIN(TestDesktopNotifications)
#include "tst_DesktopNotifications.moc"
