#pragma once
// A PDF as a reader sees it, through poppler's command-line tools: the text of a page with the
// place of every word (pdftotext -bbox), a page as a picture (pdftoppm) and the raster images
// a file holds (pdfimages -list).

#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace txtest {

struct PdfWord {
    QString text;
    QRectF box;  // in points from the page's top left
};

// Output of a poppler tool; empty when it failed (the test then fails on what it misses).
inline QByteArray poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

inline QString pdf_text(const QString& pdf) {
    return QString::fromUtf8(poppler("pdftotext", {"-layout", pdf, "-"}));
}

inline int pdf_pages(const QString& pdf) {
    const QString info = QString::fromUtf8(poppler("pdfinfo", {pdf}));
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The words of one page (from 1), in reading order.
inline std::vector<PdfWord> pdf_words(const QString& pdf, int page) {
    const QString html =
        QString::fromUtf8(poppler("pdftotext", {"-bbox", "-f", QString::number(page), "-l",
                                                QString::number(page), pdf, "-"}));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>"));
    std::vector<PdfWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble();
        const double y0 = m.captured(2).toDouble();
        words.push_back({m.captured(5), QRectF(x0, y0, m.captured(3).toDouble() - x0,
                                               m.captured(4).toDouble() - y0)});
    }
    return words;
}

// One page as a picture at dpi dots per inch.
inline QImage pdf_page_image(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    poppler("pdftoppm", {"-png", "-r", QString::number(dpi), "-f", QString::number(page), "-l",
                         QString::number(page), "-singlefile", pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

// Number of raster images in the file.
inline int pdf_image_count(const QString& pdf) {
    const QStringList lines =
        QString::fromUtf8(poppler("pdfimages", {"-list", pdf})).split('\n', Qt::SkipEmptyParts);
    return lines.size() >= 2 ? lines.size() - 2 : -1;  // two lines of column heads
}

// The band of a page below a failing pin's title, down to the next title or the page's end,
// as a picture; empty when the title is not found.
inline QImage pdf_pin_picture(const QString& pdf, int number, int dpi) {
    const auto is_title = [](const std::vector<PdfWord>& words, std::size_t i) {
        return i + 2 < words.size() && words[i].text == "Pin" && words[i + 2].text == "element";
    };
    for (int page = 1; page <= pdf_pages(pdf); ++page) {
        const auto words = pdf_words(pdf, page);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!is_title(words, i) || words[i + 1].text != QStringLiteral("%1,").arg(number)) {
                continue;
            }
            double bottom = 842;  // A4 in points
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                if (is_title(words, j) || words[j].text == "Passing") {
                    bottom = words[j].box.top();
                    break;
                }
            }
            const double top = words[i].box.top();
            const QImage image = pdf_page_image(pdf, page, dpi);
            const double scale = dpi / 72.0;
            return image.copy(0, static_cast<int>(top * scale), image.width(),
                              static_cast<int>((bottom - top) * scale));
        }
    }
    return {};
}

}  // namespace txtest
