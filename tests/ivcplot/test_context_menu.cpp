/*
 * Checks the plot's right-click menu: which entries a given state and position bring, their texts
 * and icons, what triggering them does, and when there is no menu at all. The tests ask
 * build_context_menu for a menu at a plot-widget position and find entries by the key stored in
 * the action's data, so lookups do not depend on the language. Building has a side effect, since a
 * marker under the position becomes the current one, so the order of calls matters. The later
 * tests go through the widget's own request signal, and through viewers with and without a parent.
 */
#include <gtest/gtest.h>
#include <QMenu>

#include "ivcplot/viewer.h"
#include "plot_fixture.h"

namespace {

using ivcplot::Curve;
using ivcplot::IvcViewer;
using ivcplot::Point;
using ivcplot_test::ShownPlot;

// A copy of what a test compares, taken from the action at one moment; it stays valid after the
// menu is rebuilt or destroyed.
struct Entry {
    QString key;
    QString text;
    bool enabled;
    bool has_icon;
};

// Keeps the menu's order. A separator is an action too, so it would show up here as an entry with
// an empty key and change the counts.
std::vector<Entry> entries(const QMenu& menu) {
    std::vector<Entry> out;
    for (QAction* a : menu.actions()) {
        out.push_back({a->data().toString(), a->text(), a->isEnabled(), !a->icon().isNull()});
    }
    return out;
}

QStringList keys(const QMenu& menu) {
    QStringList out;
    for (const Entry& e : entries(menu)) {
        out << e.key;
    }
    return out;
}

// Gives null for a key the menu does not list. The callers use the result at once, so the menu
// must be built in a state that offers the entry: remove_cursor, for one, needs a marker under the
// position.
QAction* action(const QMenu& menu, const QString& key) {
    for (QAction* a : menu.actions()) {
        if (a->data().toString() == key) {
            return a;
        }
    }
    return nullptr;
}

using ContextMenu = ShownPlot;

// The removal entries are left out when there are no markers, while the remaining ones stay listed
// but disabled because there is no curve data.
TEST_F(ContextMenu, WithoutDataOnlyExportAndAddAreListedAndDisabled) {
    auto menu = plot->build_context_menu(canvas_center());
    ASSERT_NE(menu, nullptr);
    const auto list = entries(*menu);
    ASSERT_EQ(list.size(), 3u);  // the plot has an owner: screenshot listed too
    EXPECT_EQ(keys(*menu), (QStringList{"export_ivc", "save_screenshot", "add_cursor"}));
    for (const Entry& e : list) {
        EXPECT_FALSE(e.enabled) << e.key.toStdString();
    }
}

TEST_F(ContextMenu, FullMenuWithDefaultTextsAndIcons) {
    plot->add_curve()->set_curve(Curve{{0, 1}, {0, 0.001}});
    // The pixel position is read from the first marker right after it is added; the scales have
    // already settled in the fixture.
    const QPoint on = [&] {
        plot->cursors().add_cursor({0.3, 0.1});
        return plot->cursors()[0]->get_cursor_coordinates_in_px();
    }();
    plot->cursors().add_cursor({-0.3, -0.1});
    // The newest marker is current. This has to hold before the menu is built, or the index 0
    // below would not prove that building it changed the selection.
    ASSERT_EQ(plot->cursors().current_index(), 1);

    // One pixel off in both directions: hitting a marker does not take the exact position.
    auto menu = plot->build_context_menu(on + QPoint(1, -1));
    ASSERT_NE(menu, nullptr);
    // Building the menu selected the marker under it.
    EXPECT_EQ(plot->cursors().current_index(), 0);
    EXPECT_EQ(plot->cursors()[0]->label().color(), QColor(255, 0, 0));

    const auto list = entries(*menu);
    // Compared by index, so this pins the order of the entries as well as their default texts.
    const std::vector<std::pair<QString, QString>> expected = {
        {"export_ivc", "Экспортировать сигнатуры в файл"},
        {"save_screenshot", "Сохранить скриншот"},
        {"add_cursor", "Добавить метку"},
        {"remove_cursor", "Удалить метку"},
        {"remove_all_cursors", "Удалить все метки"},
    };
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].key, expected[i].first);
        EXPECT_EQ(list[i].text, expected[i].second);
        EXPECT_TRUE(list[i].enabled) << list[i].key.toStdString();
        EXPECT_TRUE(list[i].has_icon) << list[i].key.toStdString();
    }

    // Away from the markers: no single-marker removal.
    auto away = plot->build_context_menu(canvas_center() + QPoint(150, 150));
    EXPECT_EQ(keys(*away),
              (QStringList{"export_ivc", "save_screenshot", "add_cursor", "remove_all_cursors"}));
    EXPECT_EQ(plot->cursors().current_index(), 0);  // a miss changes nothing
}

TEST_F(ContextMenu, EntriesAct) {
    plot->add_curve()->set_curve(Curve{{0, 1}, {0, 0.001}});
    const QPoint at = canvas_center() + QPoint(80, -60);
    auto menu = plot->build_context_menu(at);
    // The slot runs inside trigger(), so the result can be checked on the next line.
    action(*menu, "add_cursor")->trigger();
    ASSERT_EQ(plot->cursors().count(), 1);
    // The marker lands where the menu was built, not where the mouse is. Both sides come from the
    // same transform, so they can be compared exactly.
    EXPECT_EQ(plot->cursors()[0]->position(), plot->transform_point(at));

    plot->cursors().add_cursor({-0.5, -0.25});
    const QPoint first = plot->cursors()[0]->get_cursor_coordinates_in_px();
    // A new menu is needed, as remove_cursor is offered only when the menu is built over a marker.
    menu = plot->build_context_menu(first);
    action(*menu, "remove_cursor")->trigger();
    ASSERT_EQ(plot->cursors().count(), 1);
    // The second marker has moved down to index 0, which shows that the one under the menu was
    // removed, although the second had been current before.
    EXPECT_EQ(plot->cursors()[0]->position(), (Point{-0.5, -0.25}));

    menu = plot->build_context_menu(at);
    action(*menu, "remove_all_cursors")->trigger();
    EXPECT_TRUE(plot->cursors().is_empty());
}

TEST_F(ContextMenu, NoMenuOutsideTheCanvasWhileDraggingOrBehindACentreText) {
    plot->add_curve()->set_curve(Curve{{0, 1}, {0, 0.001}});
    const QRect canvas = plot->canvas()->geometry();
    EXPECT_EQ(plot->build_context_menu(canvas.topLeft() - QPoint(1, 0)), nullptr);
    // Both edges belong to the canvas.
    EXPECT_NE(plot->build_context_menu(canvas.topLeft()), nullptr);
    // QRect::right() is left + width - 1, so this point is one pixel past the rectangle's own
    // corner: with left 50 and width 700 the rectangle ends at 749, and 750 must still bring a
    // menu.
    EXPECT_NE(plot->build_context_menu(canvas.topLeft() + QPoint(canvas.width(), canvas.height())),
              nullptr);

    plot->set_center_text("Нет устройств");
    // The same position brings a menu with this data when no text covers the plot, so the text
    // alone makes the difference.
    EXPECT_EQ(plot->build_context_menu(canvas_center()), nullptr);
    plot->clear_center_text();

    plot->cursors().add_cursor({0.0, 0.0});
    const QPoint p = plot->cursors()[0]->get_cursor_coordinates_in_px();
    // Pressing on a marker starts a drag, and until the release the menu is withheld at the very
    // same point.
    press(p);
    ASSERT_TRUE(plot->is_dragging());
    EXPECT_EQ(plot->build_context_menu(p), nullptr);
    release(p);
    EXPECT_NE(plot->build_context_menu(p), nullptr);
}

TEST_F(ContextMenu, Translations) {
    // A key that is not a menu entry is accepted and dropped: menu_text still gives an empty
    // string for it below.
    plot->localize_widget({{"add_cursor", "Add marker"}, {"unknown", "x"}});
    auto menu = plot->build_context_menu(canvas_center());
    EXPECT_EQ(action(*menu, "add_cursor")->text(), "Add marker");
    EXPECT_EQ(action(*menu, "export_ivc")->text(), "Экспортировать сигнатуры в файл");
    EXPECT_EQ(plot->menu_text("save_screenshot"), "Сохранить скриншот");
    EXPECT_EQ(plot->menu_text("remove_cursor"), "Удалить метку");
    EXPECT_EQ(plot->menu_text("remove_all_cursors"), "Удалить все метки");
    EXPECT_EQ(plot->menu_text("unknown"), "");

    // A later call drops translations it does not give; an empty one is used as it is.
    plot->localize_widget({{"export_ivc", ""}});
    EXPECT_EQ(plot->menu_text("add_cursor"), "Добавить метку");
    EXPECT_EQ(plot->menu_text("export_ivc"), "");
}

TEST_F(ContextMenu, RequestOpensAPopupUnlessSwitchedOff) {
    const auto open_menus = [&] {
        int n = 0;
        for (QMenu* m : plot->findChildren<QMenu*>()) {
            n += m->isVisible() ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(plot->contextMenuPolicy(), Qt::CustomContextMenu);
    emit plot->customContextMenuRequested(canvas_center());
    // The signal returns with the menu still visible, so the popup does not block the caller.
    EXPECT_EQ(open_menus(), 1);
    for (QMenu* m : plot->findChildren<QMenu*>()) {
        m->hide();
    }
    // Hidden menus go through a deferred delete, and no event loop runs here to carry it out.
    // Without this flush the old menus would still be found as children and spoil the checks that
    // follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plot->findChildren<QMenu*>().empty());

    // A right click on the canvas reaches the plot as a context-menu request.
    QContextMenuEvent click(QContextMenuEvent::Mouse, to_canvas(canvas_center()));
    QApplication::sendEvent(plot->canvas(), &click);
    EXPECT_EQ(open_menus(), 1);
    for (QMenu* m : plot->findChildren<QMenu*>()) {
        m->hide();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    plot->disable_context_menu();
    EXPECT_EQ(plot->contextMenuPolicy(), Qt::NoContextMenu);
    emit plot->customContextMenuRequested(canvas_center());
    EXPECT_TRUE(plot->findChildren<QMenu*>().empty());
    plot->disable_context_menu();  // nothing connected: no complaint

    plot->enable_context_menu();
    plot->enable_context_menu();
    EXPECT_EQ(plot->contextMenuPolicy(), Qt::CustomContextMenu);
    emit plot->customContextMenuRequested(canvas_center());
    // Counts all menus, visible or not: a second connection would have opened two for one request.
    EXPECT_EQ(plot->findChildren<QMenu*>().size(), 1);  // enabled twice, still one connection
    for (QMenu* m : plot->findChildren<QMenu*>()) {
        m->hide();
    }
}

TEST(ContextMenuOwner, AViewerWithoutParentOffersNoScreenshot) {
    ivcplot::Viewer alone;
    alone.resize(800, 600);
    alone.show();
    ivcplot_test::settle(*alone.plot());
    const QPoint center = alone.plot()->canvas()->geometry().center();
    auto menu = alone.plot()->build_context_menu(center);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(keys(*menu), (QStringList{"export_ivc", "add_cursor"}));

    QWidget window;
    // Owned by the window through the parent pointer, and created before window.show() so that it
    // is shown along with it.
    auto* framed = new ivcplot::Viewer(&window);
    window.resize(800, 600);
    framed->resize(800, 600);
    window.show();
    ivcplot_test::settle(*framed->plot());
    menu = framed->plot()->build_context_menu(framed->plot()->canvas()->geometry().center());
    EXPECT_EQ(keys(*menu), (QStringList{"export_ivc", "save_screenshot", "add_cursor"}));
}

}  // namespace
