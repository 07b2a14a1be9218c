/*
 * Lists the images of one folder in a modal dialog and returns the path of the row picked. The
 * folder is read once, when the dialog is constructed, and the thumbnails are decoded there too,
 * before the dialog appears. Row i of the list stands for paths_[i], so the list must keep the
 * order of paths_. The current row is the only record of the choice: it enables the accept button
 * and chosen() reads it.
 */
#include "tarnix_q/gui/photo_chooser.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "tarnix_q/gui/board_photo_view.h"
#include "txcore/elements/board.h"

namespace tarnixq {

namespace {

// A small picture of the image at path, decoded at that size where the format allows; null
// when the file cannot be read or is larger than a board photo may be.
QImage thumbnail(const QString& path, int side) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for before any pixels are decoded, so an oversized image is refused
    // without the memory for it being allocated.
    const QSize size = reader.size();
    // The product is taken in long long because two int sides can overflow: 50000 by 50000 is 2.5
    // billion.
    if (!size.isValid() || size.isEmpty() ||
        static_cast<long long>(size.width()) * size.height() > txcore::MAX_IMAGE_PIXELS) {
        return {};
    }
    // A very thin image would round to a zero side: 4000 by 1 fitted into 80 gives 80 by 0, raised
    // here to 80 by 1. The box is square, so a picture turned by auto-transform still fits.
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

}  // namespace

const QStringList PhotoChooser::IMAGE_SUFFIXES = {"png", "jpg", "jpeg", "bmp"};

QStringList PhotoChooser::images_in(const QString& folder) {
    QStringList patterns;
    for (const QString& suffix : IMAGE_SUFFIXES) {
        // QDir matches name filters without regard to case unless told otherwise, so "*.jpg" also
        // finds IMG.JPG.
        patterns << "*." + suffix;
    }
    const QDir dir(folder);
    // A link could lead anywhere on the instrument; a photo on the medium is a plain file.
    const QFileInfoList entries = dir.entryInfoList(
        patterns, QDir::Files | QDir::NoSymLinks | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    QStringList paths;
    for (const QFileInfo& entry : entries) {
        paths << entry.absoluteFilePath();
    }
    return paths;
}

PhotoChooser::PhotoChooser(const QString& folder, QWidget* parent)
    : QDialog(parent), paths_(images_in(folder)) {
    setWindowTitle(QCoreApplication::translate("t", "Фотография платы"));
    const QScreen* s = screen();
    const int row =
        s ? BoardPhotoView::touch_target_pixels(s->physicalDotsPerInch(), s->logicalDotsPerInch())
          : BoardPhotoView::touch_target_pixels(0, 0);
    // Every size in the dialog derives from the touch target: with a row of 40 pixels the pictures
    // are 80, the buttons at least 120 by 40 and the dialog 560 by 400.
    const int picture = row * 2;

    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setIconSize(QSize(picture, picture));
    list_->setUniformItemSizes(true);
    for (const QString& path : paths_) {
        // Constructing the item with list_ as parent appends it and gives the list ownership. A
        // file without a thumbnail still gets its row, which keeps rows and paths_ aligned.
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_);
        const QImage image = thumbnail(path, picture);
        if (!image.isNull()) {
            item->setIcon(QIcon(QPixmap::fromImage(image)));
        }
        item->setSizeHint(QSize(picture, picture + 4));
    }
    layout->addWidget(list_);
    if (paths_.isEmpty()) {
        auto* none = new QLabel(
            QCoreApplication::translate("t", "На накопителе нет изображений (PNG, JPEG, BMP)."),
            this);
        none->setWordWrap(true);
        layout->addWidget(none);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QCoreApplication::translate("t", "Выбрать"),
                                         QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QCoreApplication::translate("t", "Отмена"),
                                             QDialogButtonBox::RejectRole);
    for (QPushButton* button : {ok, cancel}) {
        button->setMinimumHeight(row);
        button->setMinimumWidth(row * 3);
    }
    ok->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The row is -1 when nothing is current, which disables the button again.
    connect(list_, &QListWidget::currentRowChanged, ok, [ok](int r) { ok->setEnabled(r >= 0); });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    resize(row * 14, row * 10);
}

QString PhotoChooser::chosen() const {
    // Reads the current row whether or not the dialog was accepted; choose_in() adds that test.
    const int row = list_->currentRow();
    return row >= 0 && row < paths_.size() ? paths_[row] : QString();
}

void PhotoChooser::choose(int row) {
    list_->setCurrentRow(row);
}

QString PhotoChooser::choose_in(const QString& folder, QWidget* parent) {
    PhotoChooser chooser(folder, parent);
    return chooser.exec() == QDialog::Accepted ? chooser.chosen() : QString();
}

}  // namespace tarnixq
