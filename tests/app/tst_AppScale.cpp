// Korvel's symbols on a scaled screen, as they reach the X server: each covers its logical size
// times the scale in pixels, as sharp as a rendering made for those pixels. Korvel's window runs
// in a child process of this test (started with --show MODE) under QT_SCALE_FACTOR; it reports
// where its symbols are, and this process, unscaled, reads them back from the screen.
#include "AppDelegate.h"
#include "Patience.h"
#include "Symbols.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QUrl>
#include <optional>

using namespace Korvel;

namespace {

const QHash<QString, KorvelMode>& modes()
{
    static const QHash<QString, KorvelMode> byName{{"home", KorvelMode::home},
                                                   {"audioSetup", KorvelMode::audioSetup},
                                                   {"recordingAudio", KorvelMode::recordingAudio}};
    return byName;
}

// "symbol@names": the symbol an item draws and the object names of it and its ancestors, from
// the item outwards; empty for items that draw no symbol.
QString symbolKey(QQuickItem* item)
{
    QString symbol;
    if (item->inherits("QQuickImage")) {
        const QUrl source = item->property("source").toUrl();
        if (source.scheme() == "image" && source.host() == "korvel")
            symbol = source.path().section('/', 1, 1);
    } else if (item->inherits("Korvel::GearMenuNSButton")) {
        symbol = "gear";
    } else if (item->inherits("Korvel::CloseNSButton")) {
        symbol = "close";
    }
    if (symbol.isEmpty())
        return {};
    QStringList names;
    for (QObject* o = item; o; o = o->parent()) {
        if (!o->objectName().isEmpty())
            names.append(o->objectName());
    }
    return symbol + "@" + names.join('/');
}

void reportSymbols(QQuickItem* item, qreal ratio, QTextStream& out)
{
    if (!item->isVisible())
        return;
    if (const QString key = symbolKey(item); !key.isEmpty()) {
        // One screen at the origin: native pixels are logical points times the ratio.
        const QPointF centre =
            item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)) * ratio;
        out << key << ' ' << centre.x() << ' ' << centre.y() << '\n';
    }
    for (QQuickItem* child : item->childItems())
        reportSymbols(child, ratio, out);
}

// The child: Korvel's window in one mode, reporting its symbols after every frame it shows.
int showSymbols(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppDelegate delegate(new KorvelController(KorvelController::Services{}));
    delegate.applicationDidFinishLaunching();
    delegate.open(modes().value(QString::fromLatin1(argv[2])));
    QQuickView* window = delegate.window();
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        QTextStream out(stdout);
        reportSymbols(window->contentItem(), window->devicePixelRatio(), out);
        out << "end" << Qt::endl;
    });
    return app.exec();
}

// Pixels of a symbol: the box of those at least half covered, and how many are partly covered
// (a blurred symbol, drawn from too few pixels and stretched, has many more).
struct Ink
{
    QRect box;
    int partial = 0;
};

// `coverage` gives 0..1 for each pixel of an image.
template <typename Coverage> Ink inkOf(const QImage& image, Coverage coverage)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double c = coverage(image.pixelColor(x, y));
            if (c >= 0.5)
                ink.box |= QRect(x, y, 1, 1);
            if (c > 0.15 && c < 0.85)
                ++ink.partial;
        }
    }
    return ink;
}

int difference(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

} // namespace

class AppScaleTest : public QObject
{
    Q_OBJECT

    QProcess m_child;
    QString m_childKey;
    QByteArray m_output;
    QHash<QString, QPointF> m_symbols; // the child's latest complete report

    bool ensureChild(double scale, const QString& mode)
    {
        const QString key = QString::number(scale) + mode;
        if (key == m_childKey && m_child.state() == QProcess::Running)
            return true;
        stopChild();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", QString::number(scale));
        m_child.setProcessEnvironment(env);
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.start(QCoreApplication::applicationFilePath(), {"--show", mode});
        m_childKey = key;
        return m_child.waitForStarted(10000);
    }

    void stopChild()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished(10000);
        }
        m_output.clear();
        m_symbols.clear();
    }

    void readReports()
    {
        m_output += m_child.readAllStandardOutput();
        qsizetype end;
        while ((end = m_output.indexOf("end\n")) >= 0) {
            m_symbols.clear();
            for (const QByteArray& line : m_output.left(end).split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() == 3)
                    m_symbols.insert(QString::fromUtf8(fields[0]),
                                     QPointF(fields[1].toDouble(), fields[2].toDouble()));
            }
            m_output.remove(0, end + 4);
        }
    }

    // Whether the symbol shows on screen as the reference does; otherwise why not, in `why`.
    // Where the child last showed `symbol` inside an item named `within`.
    std::optional<QPointF> shownAt(const QString& symbol, const QString& within) const
    {
        for (auto it = m_symbols.constBegin(); it != m_symbols.constEnd(); ++it) {
            if (it.key().section('@', 0, 0) == symbol &&
                it.key().section('@', 1).split('/').contains(within))
                return it.value();
        }
        return std::nullopt;
    }

    bool measured(const QString& symbol, const QString& within, int logicalSize, double scale,
                  QString& why)
    {
        QCoreApplication::processEvents();
        readReports();
        const std::optional<QPointF> found = shownAt(symbol, within);
        if (!found) {
            why = "not reported by Korvel's window";
            return false;
        }
        const int sizePx = qRound(logicalSize * scale);
        const QPixmap reference = tintedSymbol(symbol, Qt::black, QSize(sizePx, sizePx));
        const Ink expected = inkOf(reference.toImage(), [](const QColor& c) { return c.alphaF(); });

        // The symbol's own square and a margin around it, in which a larger one would show.
        const int margin = qCeil(4 * scale);
        const QPoint corner =
            (*found - QPointF(sizePx, sizePx) / 2).toPoint() - QPoint(margin, margin);
        const QImage shot =
            QGuiApplication::primaryScreen()
                ->grabWindow(0, corner.x(), corner.y(), sizePx + 2 * margin, sizePx + 2 * margin)
                .toImage();
        const QColor background = shot.pixelColor(0, 0);
        int contrast = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                contrast = std::max(contrast, difference(shot.pixelColor(x, y), background));
        if (contrast < 64) {
            why = QString("nothing drawn at (%1, %2)").arg(found->x()).arg(found->y());
            return false;
        }
        const Ink seen = inkOf(
            shot, [&](const QColor& c) { return double(difference(c, background)) / contrast; });
        why = QString("%1 x %2 px with %3 blurred, expected %4 x %5 px with %6")
                  .arg(seen.box.width())
                  .arg(seen.box.height())
                  .arg(seen.partial)
                  .arg(expected.box.width())
                  .arg(expected.box.height())
                  .arg(expected.partial);
        // Placed at a fraction of a pixel, a symbol may gain a pixel on each side.
        return std::abs(seen.box.width() - expected.box.width()) <= 2 &&
               std::abs(seen.box.height() - expected.box.height()) <= 2 &&
               seen.partial <= expected.partial * 13 / 10 + 4;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
        // Away from the window, so that no button shows its hover highlight.
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", "0", "0"}), 0);
    }

    void cleanupTestCase() { stopChild(); }

    void symbolAtItsLogicalSize_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("within"); // the object name of the item or an ancestor
        QTest::addColumn<int>("logicalSize");
        const struct
        {
            const char* what;
            const char* mode;
            const char* symbol;
            const char* within;
            int logicalSize;
        } symbols[] = {
            {"home tile", "home", "mic", "audioRow", 34},
            {"sparkles", "home", "sparkles", "titleRow", 28},
            {"gear", "home", "gear", "titleRow", 18},
            {"header symbol", "audioSetup", "mic", "symbolTile", 32},
            {"close", "audioSetup", "close", "headerClose", 20},
            {"folder", "audioSetup", "folder", "saveTo", 20},
            {"Save To chevron", "audioSetup", "chevron", "saveTo", 16},
            {"Format chevron", "audioSetup", "chevron", "audioFormatButton", 16},
            {"start button icon", "audioSetup", "mic", "startButton", 16},
            {"stop button icon", "recordingAudio", "stop", "stopButton", 16},
        };
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            for (const auto& s : symbols) {
                QTest::addRow("%s at %g", s.what, scale)
                    << scale << QString(s.mode) << QString(s.symbol) << QString(s.within)
                    << s.logicalSize;
            }
        }
    }
    void symbolAtItsLogicalSize()
    {
        QFETCH(double, scale);
        QFETCH(QString, mode);
        QFETCH(QString, symbol);
        QFETCH(QString, within);
        QFETCH(int, logicalSize);
        QVERIFY(ensureChild(scale, mode));
        // The window may still be laid out or moved after a frame it reported: the first frame
        // that shows the symbol right counts (QTRY would ask again, of a later frame).
        QString why;
        QDeadlineTimer patience(Korvel::Test::patienceMs);
        bool right = false;
        while (!(right = measured(symbol, within, logicalSize, scale, why)) &&
               !patience.hasExpired())
            QTest::qWait(50);
        QVERIFY2(right, qPrintable(why));
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--show") == 0)
        return showSymbols(argc, argv);
    QApplication app(argc, argv);
    AppScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppScale.moc"
