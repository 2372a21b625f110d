#include "toolbar/band/StatusImages.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace kavo::tovel {

QIcon StatusImage(int index) {
    // Grey when nothing is new, orange and red for the two levels of updates.
    static const std::array<QColor, 3> kColors = {QColor(0x70, 0x78, 0x80), QColor(0xE0, 0x80, 0x10),
                                                  QColor(0xD0, 0x20, 0x20)};
    const QColor color = kColors[index >= 0 && index < 3 ? index : 0];
    QPixmap pixmap(kStatusImageWidth, kStatusImageHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color.darker(130));
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kStatusImageWidth - 1, kStatusImageHeight - 1), 4, 4);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Kavo"));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace kavo::tovel
