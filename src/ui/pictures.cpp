/*
 * Loads the program's SVG pictures from its compiled-in resources. Each entry point registers the
 * resources first, so no caller needs a start-up order. MarkIcons builds its list once, on the
 * first call.
 */
#include "ui/pictures.h"

#include "message/markstate.h"

#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it lives in this global helper.
static void initVeltraneResources() {
    Q_INIT_RESOURCE(veltrane);
}

namespace veltrane {

void initPictures() {
    initVeltraneResources();
}

const std::vector<QIcon>& MarkIcons() {
    static const std::vector<QIcon> icons = [] {
        initPictures();
        std::vector<QIcon> list;
        list.reserve(Mark::IconCount);
        for (int i = 0; i < Mark::IconCount; ++i)
            list.emplace_back(QStringLiteral(":/veltrane/marks/B%1.svg").arg(i));
        return list;
    }();
    return icons;
}

QIcon picture(const QString& name) {
    initPictures();
    return QIcon(QStringLiteral(":/veltrane/icons/%1.svg").arg(name));
}

QPixmap pictureAt(const QString& path, QSize size) {
    initPictures();
    QPixmap pixmap(size);
    // Transparent fill, so the picture's unpainted parts stay see-through; render scales the SVG
    // to the whole pixmap.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace veltrane
