// Draws the window's icons (application icon, tab icons, button icons) as PNG files.
// The PNGs are committed beside the forms; run this again after changing a drawing:
//   ninja -C <build> tx_draw_window_icons && <build>/bin/tx_draw_window_icons src/tarnix_q/gui
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

const QColor INK(0x2e, 0x34, 0x36);
const QColor BLUE(0x20, 0x4a, 0x87);
const QColor LIGHT_BLUE(0x34, 0x65, 0xa4);
const QColor RED(0xcc, 0x00, 0x00);
const QColor GREEN(0x4e, 0x9a, 0x06);

using Painter = std::function<void(QPainter&)>;

// Every drawing is made on a 100 x 100 canvas and scaled to the file's size.
bool write_icon(const QString& path, int size, const Painter& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill they would show around the
    // drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale along with the coordinates: a pen of 8 units is 3.84 pixels wide in a
    // 48-pixel file and 1.92 in a 24-pixel one.
    p.scale(size / 100.0, size / 100.0);
    draw(p);
    p.end();
    // The format follows from the .png suffix. Missing folders are not created, so save fails
    // there and the caller gets false.
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Round caps reach half the width beyond each end point: a line of width 12 that ends at 84 is
// inked up to 90. Coordinates near the canvas edge have to leave that room.
QPen round_pen(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void draw_axes(QPainter& p, double margin, const QColor& color, double width) {
    p.setPen(round_pen(color, width));
    p.drawLine(QPointF(margin, 50), QPointF(100 - margin, 50));
    p.drawLine(QPointF(50, margin), QPointF(50, 100 - margin));
}

void app_icon(QPainter& p) {
    QLinearGradient bg(0, 0, 0, 100);
    bg.setColorAt(0, QColor(0x3a, 0x6e, 0xb4));
    bg.setColorAt(1, QColor(0x17, 0x36, 0x66));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);
    // Screen of the instrument.
    p.setBrush(QColor(225, 237, 235));
    p.drawRoundedRect(QRectF(16, 16, 68, 68), 6, 6);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.2));
    // The 68-unit screen is split into four cells of 17, with lines at 33, 50 and 67; the middle
    // pair lies under the axes drawn next.
    for (int i = 1; i < 4; ++i) {
        p.drawLine(QPointF(16 + 17 * i, 18), QPointF(16 + 17 * i, 82));
        p.drawLine(QPointF(18, 16 + 17 * i), QPointF(82, 16 + 17 * i));
    }
    p.setPen(round_pen(INK, 2));
    p.drawLine(QPointF(19, 50), QPointF(81, 50));
    p.drawLine(QPointF(50, 19), QPointF(50, 81));
    // Without this the open curve would be filled, as a brush closes an open path with a straight
    // line from end to start.
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(RED, 5));
    QPainterPath a;
    a.moveTo(22, 72);
    // Both halves mirror each other through (50, 50), and the control points (46, 52) and (54, 48)
    // lie on one line with it, so the curve passes the centre without a kink.
    a.cubicTo(40, 68, 46, 52, 50, 50);
    a.cubicTo(54, 48, 60, 32, 78, 28);
    p.drawPath(a);
    p.setPen(round_pen(QColor(0, 0, 255, 220), 5));
    QPainterPath b;
    b.moveTo(22, 62);
    b.cubicTo(42, 60, 58, 42, 78, 38);
    p.drawPath(b);
}

void compare_icon(QPainter& p) {
    draw_axes(p, 8, INK, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(RED, 8));
    QPainterPath a;
    a.moveTo(10, 84);
    a.cubicTo(34, 80, 44, 56, 50, 50);
    a.cubicTo(56, 44, 66, 20, 90, 16);
    p.drawPath(a);
    p.setPen(round_pen(QColor(0, 0, 255), 8));
    QPainterPath b;
    b.moveTo(10, 70);
    b.cubicTo(40, 66, 60, 34, 90, 30);
    p.drawPath(b);
}

// A sheet of paper with a list of points.
void sheet(QPainter& p) {
    p.setPen(round_pen(INK, 6));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(14, 6, 60, 86), 6, 6);
    // Rows sit at y = 24, 42, 60 and 78. Each needs two pen settings: none for the dot, which is
    // only filled, and a round one for the line.
    for (int i = 0; i < 4; ++i) {
        const double y = 24 + i * 18;
        p.setPen(Qt::NoPen);
        p.setBrush(INK);
        p.drawEllipse(QPointF(27, y), 4.5, 4.5);
        p.setPen(round_pen(INK, 5));
        p.drawLine(QPointF(38, y), QPointF(62, y));
    }
}

void write_plan_icon(QPainter& p) {
    sheet(p);
    // A pen writing onto the sheet.
    p.save();
    // The pen is drawn upright around its own origin, then turned 45 degrees clockwise and moved.
    // Its tip at (0, 30) lands near (53, 83), on the lower part of the sheet.
    p.translate(74, 62);
    p.rotate(45);
    p.setPen(round_pen(INK, 4));
    p.setBrush(QColor(0xf5, 0x79, 0x00));
    p.drawRect(QRectF(-8, -34, 16, 48));
    p.setBrush(QColor(0xe9, 0xb9, 0x6e));
    QPainterPath tip;
    tip.moveTo(-8, 14);
    tip.lineTo(8, 14);
    tip.lineTo(0, 30);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
}

void test_plan_icon(QPainter& p) {
    sheet(p);
    // A check mark in a green disc.
    p.setPen(round_pen(Qt::white, 4));
    p.setBrush(GREEN);
    p.drawEllipse(QPointF(72, 72), 22, 22);
    p.setPen(round_pen(Qt::white, 8));
    QPainterPath check;
    check.moveTo(61, 72);
    check.lineTo(69, 80);
    check.lineTo(84, 63);
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}

void settings_icon(QPainter& p) {
    // A gear: a toothed ring around a hole.
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen steps of 22.5 degrees, tooth and gap by turns, at radius 44 and 34. Each step adds
    // the edge from p0 to p1 at its own radius; the line that leads to p0 is the flank, as the
    // step before ended at the same angle. Step 0 starts at (94, 50), and closeSubpath draws the
    // last flank from (84, 50) back to it.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = 2 * M_PI * i / (teeth * 2);
        const double a1 = 2 * M_PI * (i + 1) / (teeth * 2);
        const double r = (i % 2 == 0) ? 44 : 34;
        const QPointF p0(50 + r * std::cos(a0), 50 + r * std::sin(a0));
        const QPointF p1(50 + r * std::cos(a1), 50 + r * std::sin(a1));
        if (i == 0) {
            gear.moveTo(p0);
        } else {
            gear.lineTo(p0);
        }
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(50, 50), 14, 14);
    p.setPen(round_pen(INK, 3));
    p.setBrush(QColor(0x55, 0x57, 0x53));
    // Subtracting the hole leaves it transparent, and the pen outlines its rim as well.
    p.drawPath(gear.subtracted(hole));
}

void speaker_icon(QPainter& p) {
    p.setPen(round_pen(INK, 5));
    p.setBrush(INK);
    QPainterPath body;
    body.moveTo(10, 36);
    body.lineTo(28, 36);
    body.lineTo(50, 16);
    body.lineTo(50, 84);
    body.lineTo(28, 64);
    body.lineTo(10, 64);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(INK, 7));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: from
    // -50 over a span of 100 degrees the arcs bulge to the right, away from the cone.
    p.drawArc(QRectF(40, 30, 30, 40), -50 * 16, 100 * 16);
    p.drawArc(QRectF(36, 16, 50, 68), -50 * 16, 100 * 16);
}

// The left arrow is the right one mirrored at x = 50 (30 becomes 70, 72 becomes 28), so a change
// to one shape has to be mirrored in the other.
void arrow_icon(QPainter& p, bool right) {
    QPainterPath arrow;
    if (right) {
        arrow.moveTo(30, 14);
        arrow.lineTo(72, 50);
        arrow.lineTo(30, 86);
    } else {
        arrow.moveTo(70, 14);
        arrow.lineTo(28, 50);
        arrow.lineTo(70, 86);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(INK, 14));
    p.drawPath(arrow);
}

void camera_icon(QPainter& p) {
    p.setPen(round_pen(INK, 6));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.addRoundedRect(QRectF(8, 28, 84, 58), 10, 10);
    QPainterPath top;
    top.moveTo(32, 28);
    top.lineTo(38, 16);
    top.lineTo(62, 16);
    top.lineTo(68, 28);
    p.drawPath(body);
    p.drawPath(top);
    p.drawEllipse(QPointF(50, 57), 17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawEllipse(QPointF(78, 40), 4, 4);
}

void snowflake_icon(QPainter& p) {
    p.setPen(round_pen(LIGHT_BLUE, 7));
    // Three lines through the centre, 60 degrees apart, make six arms. save and restore bring each
    // turn back to the plain canvas; otherwise the shifts and angles would add up.
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(50, 50);
        p.rotate(60 * i);
        p.drawLine(QPointF(0, -42), QPointF(0, 42));
        for (int s : {-1, 1}) {
            p.drawLine(QPointF(0, s * 28), QPointF(-12, s * 40));
            p.drawLine(QPointF(0, s * 28), QPointF(12, s * 40));
        }
        p.restore();
    }
}

void calibrate_icon(QPainter& p) {
    // A gauge dial with a needle.
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(INK, 7));
    // The upper half of a circle of radius 40 around (50, 58); the line below is its diameter, and
    // ticks, needle and hub use the same centre.
    p.drawArc(QRectF(10, 18, 80, 80), 0, 180 * 16);
    p.drawLine(QPointF(10, 58), QPointF(90, 58));
    for (int i = 0; i <= 4; ++i) {
        // Ticks at 0, 45, 90, 135 and 180 degrees, counted from the left end. The sine is
        // subtracted because y grows downwards: i = 2 gives a tick from (50, 18) to (50, 28).
        const double a = M_PI * i / 4;
        p.setPen(round_pen(INK, 5));
        p.drawLine(QPointF(50 - 40 * std::cos(a), 58 - 40 * std::sin(a)),
                   QPointF(50 - 30 * std::cos(a), 58 - 30 * std::sin(a)));
    }
    p.setPen(round_pen(RED, 7));
    p.drawLine(QPointF(50, 58), QPointF(72, 32));
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawEllipse(QPointF(50, 58), 7, 7);
}

void power_icon(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(INK, 9));
    // Starts at 120 degrees and runs 300 to 420, that is 60, which leaves a gap of 60 degrees at
    // the top for the bar.
    p.drawArc(QRectF(16, 20, 68, 68), 120 * 16, 300 * 16);
    p.drawLine(QPointF(50, 10), QPointF(50, 50));
}

void plus_point_icon(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(round_pen(INK, 12));
    p.drawLine(QPointF(50, 16), QPointF(50, 84));
    p.drawLine(QPointF(16, 50), QPointF(84, 50));
}

void save_icon(QPainter& p) {
    p.setPen(round_pen(INK, 6));
    p.setBrush(Qt::NoBrush);
    QPainterPath disk;
    disk.moveTo(12, 12);
    disk.lineTo(74, 12);
    disk.lineTo(88, 26);
    disk.lineTo(88, 88);
    disk.lineTo(12, 88);
    disk.closeSubpath();
    p.drawPath(disk);
    p.drawRect(QRectF(28, 12, 36, 24));
    p.drawRect(QRectF(26, 54, 48, 34));
}

void open_icon(QPainter& p) {
    p.setPen(round_pen(INK, 6));
    p.setBrush(Qt::NoBrush);
    QPainterPath folder;
    folder.moveTo(10, 82);
    folder.lineTo(10, 20);
    folder.lineTo(36, 20);
    folder.lineTo(44, 30);
    folder.lineTo(84, 30);
    folder.lineTo(84, 44);
    // The back of the folder stays open: it ends at (84, 44), on the top edge of the front drawn
    // next, and both start at (10, 82).
    p.drawPath(folder);
    QPainterPath front;
    front.moveTo(10, 82);
    front.lineTo(24, 44);
    front.lineTo(94, 44);
    front.lineTo(80, 82);
    front.closeSubpath();
    p.drawPath(front);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Counted after app is built, because QGuiApplication takes its own options, such as
    // -platform, out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <src/tarnix_q/gui folder>\n", argv[0]);
        return 2;
    }
    const QDir gui(QString::fromLocal8Bit(argv[1]));
    const QString emb = gui.filePath("embedded/");
    const QString pc = gui.filePath("pc/");
    bool ok = write_icon(gui.filePath("icon.png"), 256, app_icon);
    // The &= evaluates the call on its right even when ok is already false, so one failed file
    // does not keep the others from being written, and the exit code still tells of it.
    // EmbeddedMainWindow::set_icons asks for these files by name, so a rename has to be made in
    // both places.
    ok &= write_icon(emb + "speaker.png", 48, speaker_icon);
    ok &= write_icon(emb + "speaker_24x24.png", 24, speaker_icon);
    ok &= write_icon(emb + "test_plan_tab_c_icon.png", 48, compare_icon);
    ok &= write_icon(emb + "test_plan_tab_zp_icon.png", 48, write_plan_icon);
    ok &= write_icon(emb + "test_plan_tab_tp_icon.png", 48, test_plan_icon);
    ok &= write_icon(emb + "test_plan_tab_s_icon.png", 48, settings_icon);
    ok &= write_icon(emb + "arrow_left.png", 48, [](QPainter& p) { arrow_icon(p, false); });
    ok &= write_icon(emb + "arrow_right.png", 48, [](QPainter& p) { arrow_icon(p, true); });
    ok &= write_icon(emb + "camera.png", 48, camera_icon);
    ok &= write_icon(emb + "snowflake.png", 48, snowflake_icon);
    ok &= write_icon(emb + "calibrate.png", 48, calibrate_icon);
    ok &= write_icon(emb + "power.png", 48, power_icon);
    ok &= write_icon(emb + "plus_point.png", 48, plus_point_icon);
    ok &= write_icon(emb + "save.png", 48, save_icon);
    ok &= write_icon(pc + "tab_compare.png", 24, compare_icon);
    ok &= write_icon(pc + "tab_write_plan.png", 24, write_plan_icon);
    ok &= write_icon(pc + "tab_test_plan.png", 24, test_plan_icon);
    ok &= write_icon(pc + "tab_settings.png", 24, settings_icon);
    ok &= write_icon(pc + "arrow_left.png", 24, [](QPainter& p) { arrow_icon(p, false); });
    ok &= write_icon(pc + "arrow_right.png", 24, [](QPainter& p) { arrow_icon(p, true); });
    ok &= write_icon(pc + "camera.png", 24, camera_icon);
    ok &= write_icon(pc + "save.png", 24, save_icon);
    ok &= write_icon(pc + "open.png", 24, open_icon);
    ok &= write_icon(pc + "plus_point.png", 24, plus_point_icon);
    ok &= write_icon(pc + "calibrate.png", 24, calibrate_icon);
    ok &= write_icon(pc + "power.png", 24, power_icon);
    return ok ? 0 : 1;
}
