/*
 * Supplies toolbar icons drawn from SVG resources by a custom icon engine instead of fixed
 * bitmaps. Each request renders the drawing into a transparent image at the exact device-pixel
 * size, then recolours every painted pixel with a palette colour chosen by the icon mode, so the
 * icon follows the current palette and screen scale whenever it is painted.
 */
#include "mtoolbaricons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
class TintedSvgEngine : public QIconEngine
{
public:
    explicit TintedSvgEngine(const QString &path) : mPath(path) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders at the rect's size times the device's pixel ratio: a 16x16 rect on a 2.0 screen
        // gives a 32x32 pixmap marked 2.0, which draws crisp at 16x16 logical size.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // size is in device pixels already; scale is what the pixmap is marked with.
    QPixmap scaledPixmap(const QSize &pixels, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Q_UNUSED(state);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QSvgRenderer renderer(mPath);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // The drawing's shape in the colour the palette gives text on buttons.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps only the alpha the SVG drew, so antialiased edges stay soft while every
        // colour becomes the mode's.
        painter.fillRect(image.rect(), color(mode));
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }
    // Any size is honoured, since the drawing is rendered to it.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new TintedSvgEngine(mPath); }
    QString key() const override { return QStringLiteral("vamlox-toolbar"); }

private:
    static QColor color(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Active, QPalette::ButtonText);
        }
    }

    QString mPath;
};
} // namespace

QIcon ToolbarIcon(const QString &name)
{
    return QIcon(new TintedSvgEngine(QStringLiteral(":/images/toolbar/%1.svg").arg(name)));
}
