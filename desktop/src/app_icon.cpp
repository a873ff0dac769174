// Rendering the icon and its badges.
#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Each icon is rendered at every one of these sizes, and the QIcon picks among them for the size a
// tray or dock asks for.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The badge sits in the lower right quarter, over the phone's edge, large enough to read at 16 px.
void paintBadge(QPainter &p, AppIconState state, int size)
{
    // The badge's box is the square from the icon's centre to its lower right corner, half the
    // side: at 16 px it is 8 px wide, placed at (8, 8).
    const QRectF badge(size * 0.5, size * 0.5, size * 0.5, size * 0.5);
    // Each badged state gets its own fill; the last branch serves Stopped, since render draws no
    // badge for Idle.
    const QColor fill = state == AppIconState::Attention ? QColor(0xe6, 0x7e, 0x22)
                        : state == AppIconState::Paused  ? QColor(0x29, 0x80, 0xb9)
                                                         : QColor(0xc0, 0x39, 0x2b);
    // The white ring grows with the icon but never falls under one pixel: 1 px up to 32 px, 8 px
    // at 256.
    p.setPen(QPen(Qt::white, qMax(1.0, size / 32.0)));
    p.setBrush(fill);
    p.drawEllipse(badge);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The glyphs are measured in eighths of the badge, so they scale with it: at 16 px the badge
    // is 8 px and u is 1 px.
    const double u = badge.width() / 8;
    const QPointF c = badge.center();
    if (state == AppIconState::Attention) {  // "!"
        p.drawRect(QRectF(c.x() - u / 2, c.y() - 2.5 * u, u, 3 * u));
        p.drawRect(QRectF(c.x() - u / 2, c.y() + 1.2 * u, u, u));
    } else if (state == AppIconState::Paused) {  // two bars
        p.drawRect(QRectF(c.x() - 1.8 * u, c.y() - 2 * u, 1.2 * u, 4 * u));
        p.drawRect(QRectF(c.x() + 0.6 * u, c.y() - 2 * u, 1.2 * u, 4 * u));
    } else {  // a stop square
        p.drawRect(QRectF(c.x() - 1.6 * u, c.y() - 1.6 * u, 3.2 * u, 3.2 * u));
    }
}

QPixmap render(QSvgRenderer &drawing, AppIconState state, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (state == AppIconState::Stopped)
        p.setOpacity(0.45);  // a stopped server looks switched off
    drawing.render(&p);
    // Back to full opacity before the badge, so only the drawing of a stopped server fades and its
    // badge stays solid.
    p.setOpacity(1.0);
    if (state != AppIconState::Idle)
        paintBadge(p, state, size);
    return pixmap;
}

} // namespace

QIcon appIcon(AppIconState state)
{
    // One renderer, loaded once, serves every size.
    QSvgRenderer drawing(QStringLiteral(":/icons/norvane.svg"));
    QIcon icon;
    for (const int size : kSizes)
        icon.addPixmap(render(drawing, state, size));
    return icon;
}
