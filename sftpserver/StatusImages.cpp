/*
 * Draws the server's four 16 by 16 status lamps, which differ only in fill colour.
 */
#include "sftpserver/StatusImages.h"

#include <QPainter>

namespace qvsftp {

namespace {

QPixmap Lamp(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is a darker shade of the fill. The circle is inset by a pixel and a half so the
    // antialiased one-pixel outline falls on whole pixels.
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pixmap;
}

}  // namespace

std::array<QPixmap, 4> MakeStatusImages() {
    return {Lamp(QColor(0x1f, 0x6f, 0xb5)), Lamp(QColor(0xd0, 0x30, 0x30)), Lamp(QColor(0x30, 0xb0, 0x40)),
            Lamp(QColor(0xe0, 0xb0, 0x20))};
}

}  // namespace qvsftp
