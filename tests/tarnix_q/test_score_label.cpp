// The score label that keeps a pixmap of each text, against a plain label in a twin window:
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
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tarnix_q/gui/score_label.h"

namespace tarnixq {
namespace {

QString score_text(int percent, const char* colour = "#cc0000") {
    return QString(
               "<html><head/><body><p><span style=\"font-size:48pt;color:%1;\">%2%</span>"
               "</p></body></html>")
        .arg(colour)
        .arg(percent);
}

// The same picture, but for the antialiasing of text: text drawn into a transparent pixmap
// and then onto the window rounds its edge pixels a few levels apart from text drawn onto the
// window directly (up to 8 seen). Text in the wrong place, weight or colour differs by a hundred
// levels and more.
::testing::AssertionResult looks_same(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    constexpr int ANTIALIASING = 24;
    int worst = 0;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            worst = std::max(worst, d);
            differing += d > 0 ? 1 : 0;
        }
    }
    if (worst > ANTIALIASING) {
        return ::testing::AssertionFailure()
               << differing << " pixels differ, by up to " << worst << " levels";
    }
    return ::testing::AssertionSuccess();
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
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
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
        EXPECT_TRUE(looks_same(kept.screen(), first.back())) << text.toStdString();
    }
    // Each text changed what the window shows, so like screens mean something.
    for (std::size_t i = 1; i < first.size(); ++i) {
        EXPECT_FALSE(looks_same(first[i], first[i - 1]));
    }
    const int drawings = kept.score->text_drawings();
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            kept.show(texts[i]);
            EXPECT_TRUE(looks_same(kept.screen(), first[i])) << "round " << round << ", text " << i;
            // The program's own screenshots grab the window instead of reading the screen.
            EXPECT_TRUE(looks_same(kept.window.grab().toImage(), first[i]));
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
        {"label frame in the style sheet",
         [](Panel& p) {
             p.window.setStyleSheet(p.window.styleSheet() +
                                    " QLabel { border: 3px solid #3465a4; }");
         }},
        {"window size", [](Panel& p) { p.window.resize(300, 200); }},
        {"label font",
         [](Panel& p) {
             QFont bold = p.label->font();
             bold.setBold(true);
             p.label->setFont(bold);
         }},
        {"label palette",
         [](Panel& p) {
             QPalette palette = p.label->palette();
             palette.setColor(QPalette::WindowText, QColor("#75507b"));
             p.label->setPalette(palette);
         }},
        {"alignment", [](Panel& p) { p.label->setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"margin", [](Panel& p) { p.label->setMargin(15); }},
        {"contents margins", [](Panel& p) { p.label->setContentsMargins(20, 0, 0, 0); }},
        {"disabled label", [](Panel& p) { p.label->setEnabled(false); }},
    };
    // A text whose colour the palette decides, besides the score texts.
    const QString uncoloured =
        "<html><head/><body><p><span style=\"font-size:18pt;\">No curve</span></p></body></html>";
    for (const LookChange& change : changes) {
        SCOPED_TRACE(change.name);
        Panel kept(true);
        Panel plain(false);
        const std::vector<QString> texts{uncoloured, score_text(25), score_text(29)};
        for (const QString& text : texts) {
            kept.show(text);
        }
        std::vector<QImage> plain_before;
        for (const QString& text : texts) {
            plain.show(text);
            plain_before.push_back(plain.screen());
        }

        change.change(kept);
        change.change(plain);
        settle();
        // The texts come back after the change: each must look as the plain label draws it.
        bool changed = false;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            kept.show(texts[i]);
            plain.show(texts[i]);
            const QImage shown = plain.screen();
            EXPECT_TRUE(looks_same(kept.screen(), shown)) << texts[i].toStdString();
            EXPECT_EQ(kept.score->sizeHint(), plain.label->sizeHint());
            changed |= !looks_same(shown, plain_before[i]);
        }
        // Otherwise equal screens would prove nothing.
        EXPECT_TRUE(changed);
    }
}

TEST(ScoreLabel, TextSetBehindItsBackIsDrawnAsAPlainLabelDrawsIt) {
    Panel kept(true);
    Panel plain(false);
    for (Panel* p : {&kept, &plain}) {
        p->show(score_text(25));
        p->show(score_text(29));
    }
    const int drawings = kept.score->text_drawings();
    kept.label->setText(score_text(25));
    plain.label->setText(score_text(25));
    EXPECT_TRUE(looks_same(kept.screen(), plain.screen()));
    const QString other =
        "<html><head/><body><p><span style=\"font-size:18pt;"
        "color:#ce5c00;\">No curve for this pin</span></p></body></html>";
    kept.label->setText(other);
    plain.label->setText(other);
    EXPECT_TRUE(looks_same(kept.screen(), plain.screen()));
    // The kept text came back as it was; the new one was drawn where it is shown.
    EXPECT_EQ(kept.score->text_drawings(), drawings + 1);
}

TEST(ScoreLabel, KeepsAFewTextsOnly) {
    Panel kept(true);
    for (int percent = 0; percent <= 150; ++percent) {
        kept.show(score_text(percent));
    }
    EXPECT_EQ(kept.score->kept_pictures(), ScoreLabel::MAX_KEPT_PICTURES);
    // The latest texts are among those kept: showing them again draws nothing.
    const int drawings = kept.score->text_drawings();
    kept.show(score_text(149));
    kept.show(score_text(150));
    EXPECT_EQ(kept.score->text_drawings(), drawings);
    // One dropped long ago is drawn again.
    kept.show(score_text(3));
    EXPECT_EQ(kept.score->text_drawings(), drawings + 1);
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
