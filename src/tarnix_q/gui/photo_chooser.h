#pragma once
// The instrument's way to pick a board photo: the images in one folder (the root of the
// removable medium) as a list of large rows with a small picture each, for a finger rather
// than a file dialog. The folder's contents come from outside: only plain files (no links)
// directly in it are offered, and the small pictures are decoded at their small size, so a
// huge or broken file costs little and shows no picture.

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

namespace tarnixq {

class PhotoChooser : public QDialog {
    Q_OBJECT

  public:
    // File name endings offered, compared without regard to case.
    static const QStringList IMAGE_SUFFIXES;

    // The image files directly in folder, sorted by name.
    static QStringList images_in(const QString& folder);

    PhotoChooser(const QString& folder, QWidget* parent = nullptr);

    // The full paths offered, in list order.
    const QStringList& offered() const { return paths_; }
    // The path chosen; empty until one is chosen and accepted.
    QString chosen() const;
    void choose(int row);

    // Opens the chooser on folder and returns the accepted path, empty when cancelled.
    static QString choose_in(const QString& folder, QWidget* parent);

  private:
    QStringList paths_;
    QListWidget* list_;
};

}  // namespace tarnixq
