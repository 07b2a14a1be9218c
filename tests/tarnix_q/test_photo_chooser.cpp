// The instrument's photo chooser on a folder like a medium's root: which files it offers and
// the path it gives back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "tarnix_q/gui/photo_chooser.h"

namespace tarnixq {
namespace {

void write_image(const QString& path, const char* format) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // A failed assertion leaves this helper alone, and the calling SetUp goes on.
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

class PhotoChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        write_image(root.filePath("a.png"), "PNG");
        // The capital letters check that the ending is recognised in either case and that sorting
        // ignores case.
        write_image(root.filePath("B.JPG"), "JPEG");
        // The ending is that of an image but the content is not, so the file is offered without a
        // picture.
        QFile broken(root.filePath("broken.bmp"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not an image at all");
        broken.close();
        QFile text(root.filePath("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.close();
        // The link leads to a readable image, so it can be missing from the offer just for being a
        // link.
        ASSERT_TRUE(QFile::link(root.filePath("a.png"), root.filePath("link.png")));
        ASSERT_TRUE(QDir(root.path()).mkdir("photos"));
        // This image lies one level down, to show that subfolders are not searched.
        write_image(root.filePath("photos/inner.png"), "PNG");
    }

    QTemporaryDir root;
};

TEST_F(PhotoChooserTest, OffersThePlainImageFilesOfTheFolderOnly) {
    // By character code "B" would come before "a"; the expected order is alphabetical without
    // regard to case.
    EXPECT_EQ(
        PhotoChooser::images_in(root.path()),
        (QStringList{root.filePath("a.png"), root.filePath("B.JPG"), root.filePath("broken.bmp")}));
    EXPECT_TRUE(PhotoChooser::images_in(root.filePath("missing")).isEmpty());

    PhotoChooser chooser(root.path());
    const auto* list = chooser.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    // Pictures for the readable images; none for the broken one, which is still offered.
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_FALSE(list->item(1)->icon().isNull());
    EXPECT_TRUE(list->item(2)->icon().isNull());
    EXPECT_EQ(list->item(1)->text(), "B.JPG");
}

TEST_F(PhotoChooserTest, GivesTheAcceptedPathAndNothingWhenCancelled) {
    for (const bool accept : {true, false}) {
        // choose_in blocks, so the answer is queued beforehand and runs in the dialog's own event
        // loop.
        QTimer::singleShot(0, [accept] {
            auto* chooser = qobject_cast<PhotoChooser*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            // The second entry is chosen in both passes, so the cancelled one shows that a
            // selection alone is not returned.
            chooser->choose(1);
            if (accept) {
                chooser->accept();
            } else {
                chooser->reject();
            }
        });
        const QString chosen = PhotoChooser::choose_in(root.path(), nullptr);
        EXPECT_EQ(chosen, accept ? root.filePath("B.JPG") : QString());
    }
}

}  // namespace
}  // namespace tarnixq
