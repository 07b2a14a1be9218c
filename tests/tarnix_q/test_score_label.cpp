// The score label that keeps pictures of its texts, against a plain label in a twin window:
// what the window shows must be what a plain label makes it show, however often a text comes
// back and whatever changes around the label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "tarnix_q/gui/score_label.h"

namespace tarnixq {
namespace {

QString score_text(int percent, const char* colour = "#cc0000") {
    return QString("<html><head/><body><p><span style=\"font-size:48pt;color:%1;\">%2%</span>"
                   "</p></body></html>")
        .arg(colour)
        .arg(percent);
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
}

// A window like the operator window's score panel: a rounded white frame holding a caption
// and the score, the score label being either kind.
struct Panel {
    explicit Panel(bool keeping_label) {
        window.setStyleSheet(
            "QFrame#score_frame { background: #ffffff; border: 1px solid #babdb6; "
            "border-radius: 6px; }");
        auto* outer = new QVBoxLayout(&window);
        frame = new QFrame(&window);
        frame->setObjectName("score_frame");
        outer->addWidget(frame);
        outer->addStretch();
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(6, 6, 6, 6);
        inner->addWidget(new QLabel("Score", frame));
        if (keeping_label) {
            score = new ScoreLabel(frame);
            label = score;
        } else {
            label = new QLabel(frame);
        }
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(84);
        inner->addWidget(label);
        window.resize(360, 220);
        window.show();
        settle();
    }

    // Shows the text the way the operator window does.
    void show(const QString& text) {
        if (score != nullptr) {
            score->show_text(text);
        } else {
            label->setText(text);
        }
        settle();
    }

    // What the window's backing store holds, as the screen shows it.
    QImage screen() {
        settle();
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    }

    QWidget window;
    QFrame* frame = nullptr;
    QLabel* label = nullptr;
    ScoreLabel* score = nullptr;
};

TEST(ScoreLabel, TextsShownAgainLookAsThePlainLabelDrewThem) {
    Panel kept(true);
    Panel plain(false);
    const std::vector<QString> texts{score_text(25), score_text(29), score_text(7, "#73d216"),
                                     score_text(100)};
    std::vector<QImage> first;
    for (const QString& text : texts) {
        kept.show(text);
        plain.show(text);
        first.push_back(plain.screen());
        EXPECT_EQ(kept.screen(), first.back()) << text.toStdString();
    }
    // Each text changed what the window shows, so equal screens mean something.
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_NE(first[i], first[i - 1]);
    }
    const int drawings = kept.score->text_drawings();
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            kept.show(texts[i]);
            EXPECT_EQ(kept.screen(), first[i]) << "round " << round << ", text " << i;
            // The program's own screenshots grab the window instead of reading the screen.
            EXPECT_EQ(kept.window.grab().toImage().convertToFormat(QImage::Format_RGB32),
                      first[i]);
        }
    }
    EXPECT_EQ(kept.score->text_drawings(), drawings) << "a kept text was drawn again";
    EXPECT_EQ(kept.score->kept_pictures(), static_cast<int>(texts.size()));
    EXPECT_EQ(kept.score->sizeHint(), plain.label->sizeHint());
    EXPECT_EQ(kept.score->minimumSizeHint(), plain.label->minimumSizeHint());
}

// Something that changes how the label, or what lies beneath it, looks; done to both windows.
struct LookChange {
    const char* name;
    std::function<void(Panel&)> change;
};

TEST(ScoreLabel, AChangedLookIsDrawnAfreshNotPutBackStale) {
    const std::vector<LookChange> changes{
        {"panel background",
         [](Panel& p) {
             p.window.setStyleSheet(
                 "QFrame#score_frame { background: #fff0e0; border: 1px solid #babdb6; "
                 "border-radius: 6px; }");
         }},
        {"window size", [](Panel& p) { p.window.resize(300, 200); }},
        {"label font",
         [](Panel& p) {
             QFont bold = p.label->font();
             bold.setBold(true);
             p.label->setFont(bold);
         }},
        {"alignment", [](Panel& p) { p.label->setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"margin", [](Panel& p) { p.label->setMargin(15); }},
        {"contents margins", [](Panel& p) { p.label->setContentsMargins(20, 0, 0, 0); }},
        {"disabled panel", [](Panel& p) { p.frame->setEnabled(false); }},
    };
    for (const LookChange& change : changes) {
        SCOPED_TRACE(change.name);
        Panel kept(true);
        Panel plain(false);
        for (Panel* p : {&kept, &plain}) {
            p->show(score_text(25));
            p->show(score_text(29));
        }
        const QImage before = kept.screen();
        const int drawings = kept.score->text_drawings();

        change.change(kept);
        change.change(plain);
        settle();
        // The text comes back after the change: it must be drawn, not put back.
        kept.show(score_text(25));
        plain.show(score_text(25));
        kept.show(score_text(29));
        plain.show(score_text(29));
        EXPECT_GT(kept.score->text_drawings(), drawings);
        EXPECT_EQ(kept.screen(), plain.screen());
        EXPECT_NE(kept.screen(), before);
        EXPECT_EQ(kept.score->sizeHint(), plain.label->sizeHint());
    }
}

TEST(ScoreLabel, TextSetBehindItsBackWhileOpaqueIsDrawnWithWhatLiesBeneath) {
    // show_text() made the label opaque for a kept text; a plain setText() then brings a text
    // it has no picture of, and nothing beneath the label is painted for that paint.
    Panel kept(true);
    Panel plain(false);
    for (Panel* p : {&kept, &plain}) {
        p->show(score_text(25));
        p->show(score_text(29));
        p->show(score_text(25));
    }
    ASSERT_TRUE(kept.score->testAttribute(Qt::WA_OpaquePaintEvent));
    const QString other = "<html><head/><body><p><span style=\"font-size:18pt;"
                          "color:#ce5c00;\">No curve for this pin</span></p></body></html>";
    kept.label->setText(other);
    plain.label->setText(other);
    EXPECT_EQ(kept.screen(), plain.screen());
}

TEST(ScoreLabel, KeptPicturesStayWithinTheirMemory) {
    Panel kept(true);
    const qreal ratio = kept.label->devicePixelRatioF();
    const qint64 picture_kib = static_cast<qint64>(kept.label->width() * ratio) *
                               static_cast<qint64>(kept.label->height() * ratio) * 4 / 1024;
    ASSERT_GT(picture_kib, 0);
    for (int percent = 0; percent <= 150; ++percent) {
        kept.show(score_text(percent));
    }
    EXPECT_GT(kept.score->kept_pictures(), 1);
    EXPECT_LE(kept.score->kept_pictures() * picture_kib, ScoreLabel::MAX_KEPT_KIB);
    // The latest text is among those kept: showing it again draws nothing.
    const int drawings = kept.score->text_drawings();
    kept.show(score_text(149));
    kept.show(score_text(150));
    EXPECT_EQ(kept.score->text_drawings(), drawings);
}

TEST(ScoreLabel, WithoutKeepingEveryTextIsDrawn) {
    Panel kept(true);
    kept.score->set_keeping(false);
    kept.show(score_text(25));
    kept.show(score_text(29));
    const int drawings = kept.score->text_drawings();
    kept.show(score_text(25));
    EXPECT_EQ(kept.score->text_drawings(), drawings + 1);
    EXPECT_EQ(kept.score->kept_pictures(), 0);
}

}  // namespace
}  // namespace tarnixq
