// A window of one solid colour, shown by a process of its own: the other application in capture
// tests. Arguments: COLOUR fullscreen | COLOUR X Y WIDTH HEIGHT. Prints "ready" once painted.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

class ColourWindow : public QRasterWindow
{
public:
    explicit ColourWindow(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), m_colour);
        if (!m_announced) {
            m_announced = true;
            QTimer::singleShot(300, [] {
                std::puts("ready");
                std::fflush(stdout);
            });
        }
    }

private:
    QColor m_colour;
    bool m_announced = false;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    ColourWindow window{QColor(args.at(1))};
    if (args.at(2) == "fullscreen") {
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.showFullScreen();
    } else if (args.size() >= 6) {
        window.setGeometry(args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(),
                           args.at(5).toInt());
        window.show();
    } else {
        return 2;
    }
    return app.exec();
}
