// Renders every SVG file of a folder to a square PNG of the same base name. The menu icons
// of the plot are drawn as SVG (readable, diffable) and shipped as PNG.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <svg folder> <png folder> [size]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QDir in(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const int size = argc > 3 ? std::atoi(argv[3]) : 64;
    int failures = 0;
    for (const QString& name : in.entryList({"*.svg"}, QDir::Files, QDir::Name)) {
        QSvgRenderer renderer(in.filePath(name));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "not a valid SVG: %s\n", qUtf8Printable(name));
            ++failures;
            continue;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString target = out.filePath(QFileInfo(name).completeBaseName() + ".png");
        if (!image.save(target)) {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(target));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
