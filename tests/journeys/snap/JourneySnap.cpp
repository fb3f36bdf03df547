// Saves what the desktop of $DISPLAY shows as a PNG: the journeys' way of looking at the screen.
//   journey_snap <file.png>            the root window, as a composited X desktop shows it
//   journey_snap --windows <file.png>  each viewable top-level window's own picture, painted in
//                                      stacking order over black: on Xwayland (rootless) the root
//                                      window holds nothing, yet every X window keeps its contents
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A window's own picture, read at its own depth (a translucent 32-bit window cannot be copied
// through the root's 24 bits, which is how QScreen::grabWindow reads a window).
QImage windowPicture(xcb_connection_t *connection, xcb_window_t window, uint8_t depth, QSize size)
{
    if (depth != 24 && depth != 32)
        return {};
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, size.width(), size.height(), ~0u), nullptr);
    if (!image)
        return {};
    QImage picture;
    if (xcb_get_image_data_length(image) >= size.width() * size.height() * 4) {
        picture = QImage(xcb_get_image_data(image), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32).copy();
    }
    std::free(image);
    return picture;
}

bool hasClass(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_property_reply_t *property =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    const bool named = property && xcb_get_property_value_length(property) > 0;
    std::free(property);
    return named;
}

// Paints the viewable windows under `parent` (at `origin` on the screen) in stacking order, each
// before its own children: a frame the window manager draws as a program of its own (GNOME's),
// then the program's window inside it. Windows of no program (KWin's frames, helpers) are not
// painted; the programs' windows inside them are.
void paintChildren(xcb_connection_t *connection, xcb_window_t parent, QPoint origin, QPainter &painter, int depth)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
            && geometry->width > 1 && geometry->height > 1) {
            const QPoint at = origin + QPoint(geometry->x + geometry->border_width, geometry->y + geometry->border_width);
            if (hasClass(connection, children[i])) {
                const QImage picture = windowPicture(connection, children[i], geometry->depth, QSize(geometry->width, geometry->height));
                if (!picture.isNull())
                    painter.drawImage(at, picture);
            }
            if (depth < 3)
                paintChildren(connection, children[i], at, painter, depth + 1);
        }
        std::free(attributes);
        std::free(geometry);
    }
    std::free(tree);
}

QPixmap stackedWindows(QScreen *screen)
{
    QPixmap canvas(screen->size());
    canvas.fill(Qt::black);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    {
        QPainter painter(&canvas);
        paintChildren(connection, root, QPoint(), painter, 0);
    }
    xcb_disconnect(connection);
    return canvas;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool windows = argc == 3 && std::strcmp(argv[1], "--windows") == 0;
    if (argc != 2 && !windows) {
        std::fprintf(stderr, "usage: journey_snap [--windows] <file.png>\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    const QPixmap picture = windows ? stackedWindows(screen) : screen->grabWindow(0);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[argc - 1]), "PNG") ? 0 : 1;
}
