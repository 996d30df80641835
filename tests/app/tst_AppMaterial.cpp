// The fills of Korvel's window and popover as they reach the screen, over a window of a loud
// colour: opaque unless the compositing manager blurs the backdrop, the popover's corners round.
// Run once on a plain desktop and once under picom, which composites but does not blur.
#include "AppDelegate.h"
#include "KorvelColor.h"
#include "Patience.h"
#include "Views.h"

#include <QApplication>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QTest>

using namespace Korvel;

namespace {

const QColor backdrop(0xff, 0x00, 0xff);

QColor screenPixel(QPoint global)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
           qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

class AppMaterialTest : public QObject
{
    Q_OBJECT

private:
    QProcess backdropWindow;
    std::unique_ptr<AppDelegate> delegate;

private Q_SLOTS:
    void initTestCase()
    {
        backdropWindow.start(QCoreApplication::applicationDirPath() + "/korvel_colour_window",
                             {backdrop.name(), "fullscreen"});
        QVERIFY(backdropWindow.waitForReadyRead(10000));
        delegate =
            std::make_unique<AppDelegate>(new KorvelController(KorvelController::Services{}));
        delegate->applicationDidFinishLaunching();
    }

    void cleanupTestCase()
    {
        delegate.reset();
        backdropWindow.kill();
        backdropWindow.waitForFinished();
    }

    void windowIsOpaqueWithoutBlur()
    {
        delegate->open(KorvelMode::home);
        QQuickView* window = delegate->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->color().alpha(), 255);
        // The margin beside the title row holds nothing but the window's fill.
        const QPoint margin = window->mapToGlobal(QPoint(6, window->height() / 2));
        QTRY_VERIFY2(near(screenPixel(margin), KorvelColor::popoverMaterial()),
                     qPrintable(screenPixel(margin).name()));
    }

    void popoverIsSolidAndRounded()
    {
        delegate->togglePopover();
        QQuickView* popover = delegate->popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        const QPoint inside = popover->mapToGlobal(QPoint(popover->width() / 2, 4));
        QTRY_VERIFY2(near(screenPixel(inside), KorvelColor::popoverMaterial()),
                     qPrintable(screenPixel(inside).name()));
        // The corner is outside the rounding: what lies behind shows there.
        const QPoint corner = popover->mapToGlobal(QPoint(1, 1));
        QTRY_VERIFY2(near(screenPixel(corner), backdrop), qPrintable(screenPixel(corner).name()));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppMaterialTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppMaterial.moc"
