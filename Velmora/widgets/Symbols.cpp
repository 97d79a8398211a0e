/*
 * Makes icons whose picture is rendered from a bundled SVG only when something paints them or asks
 * for a pixmap, at the size and in the colour wanted at that moment. symbolIcon checks the name
 * through hasSymbol, which first registers the resources, and hands name and tint to an engine.
 * The engines share their rendered pixmaps through QPixmapCache.
 */
#include "widgets/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

// The icons live in a static library, whose resource registration the linker would otherwise drop.
static void registerSymbolResources() {
    // The macro declares a function in the global namespace, so this helper has to stay outside
    // velmora.
    Q_INIT_RESOURCE(icons);
}

namespace velmora {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor tint) : name_(std::move(name)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap image = pixmapFor(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmapFor(size, mode, state, 1.0);
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, tint_); }
    QString key() const override { return QStringLiteral("velmora-symbol"); }
    QString iconName() override { return name_; }

private:
    QColor colourFor(QIcon::Mode mode) const {
        const QPalette palette = QApplication::palette();
        QColor colour = tint_.isValid() ? tint_ : palette.color(QPalette::Active, QPalette::WindowText);
        // Only the disabled mode differs; a tint with alpha 0.5 drops to 0.175.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.35);
        return colour;
    }

    QPixmap pixmapFor(const QSize& size, QIcon::Mode mode, QIcon::State, qreal ratio) const {
        const QColor colour = colourFor(mode);
        const QSize pixels = size * ratio;
        // The colour with its alpha is part of the key, so a palette change or the disabled mode
        // leads to another entry instead of a stale picture.
        const QString cacheKey = QStringLiteral("velmora-symbol/%1/%2x%3/%4")
                                     .arg(name_)
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(colour.rgba(), 8, 16);
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            return cached;
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The enclosing scope ends this painter before the image is converted to a pixmap.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer renderer(resourcePath(name_));
            // Keep the drawing square and centred in a non-square request.
            const int side = std::min(pixels.width(), pixels.height());
            // A 24 × 16 request gives a side of 16, with an offset of 4 from the left and 0 from
            // the top.
            renderer.render(
                &p, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
            // SourceIn keeps the alpha of what is drawn so far and replaces its colour, so only
            // the shape of the SVG counts and its edges stay smooth.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), colour);
        }
        QPixmap result = QPixmap::fromImage(image);
        result.setDevicePixelRatio(ratio);
        QPixmapCache::insert(cacheKey, result);
        return result;
    }

    QString name_;
    QColor tint_;
};

} // namespace

bool hasSymbol(const QString& name) {
    // Runs once, at the first call, before the lookup below; without it a bundled name could seem
    // absent.
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    return QFile::exists(resourcePath(name));
}

QIcon applicationIcon() {
    static const bool registered = (registerSymbolResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/app/velmora.svg"));
}

QIcon symbolIcon(const QString& name, const QColor& tint) {
    if (hasSymbol(name))
        return QIcon(new SymbolIconEngine(name, tint));
    return QIcon::fromTheme(name);
}

} // namespace velmora
