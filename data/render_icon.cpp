// Renders Korvel's SVG icon as a square PNG of a given size, for the icon theme's fixed sizes.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool isNumber = false;
    // Four arguments, counting the program's name. With another count isNumber stays false, so it
    // ends in the same usage message as a size that is not a positive number.
    const int sizePx = arguments.size() == 4 ? arguments.at(2).toInt(&isNumber) : 0;
    if (!isNumber || sizePx <= 0) {
        std::fputs("usage: korvel_render_icon ICON.svg SIZE_PX OUTPUT.png\n", stderr);
        return EXIT_FAILURE;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "korvel_render_icon: cannot read %s\n", qPrintable(arguments.at(1)));
        return EXIT_FAILURE;
    }
    QImage image(sizePx, sizePx, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icon may not cover them all.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Draws over the whole image, so a drawing that is not square is stretched.
    renderer.render(&painter);
    // Ends painting before the image is saved.
    painter.end();
    if (!image.save(arguments.at(3), "PNG")) {
        std::fprintf(stderr, "korvel_render_icon: cannot write %s\n", qPrintable(arguments.at(3)));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
