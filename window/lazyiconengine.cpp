/*
 * Defers reading an icon file until its contents are needed. Painting, pixmaps and size queries
 * all go through loaded(), which builds the QIcon once and then forwards to it, while key(),
 * clone() and the null query leave the file alone.
 */
#include "lazyiconengine.h"

#include <QPainter>

LazyIconEngine::LazyIconEngine(const QString &file)
    : file(file)
{
}

const QIcon &LazyIconEngine::loaded()
{
    if (!isLoaded) {
        icon = QIcon(file);
        isLoaded = true;
    }
    return icon;
}

void LazyIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap LazyIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return loaded().pixmap(size, mode, state);
}

QSize LazyIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return loaded().actualSize(size, mode, state);
}

QIconEngine *LazyIconEngine::clone() const
{
    // The copy takes over the loaded icon and its flag, so it does not read the file again; a copy
    // made before loading reads it for itself when needed.
    auto *copy = new LazyIconEngine(file);
    copy->icon = icon;
    copy->isLoaded = isLoaded;
    return copy;
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}

void LazyIconEngine::virtual_hook(int id, void *data)
{
    switch (id) {
    case QIconEngine::AvailableSizesHook: {
        // The real type behind data depends on id, and the answer is written back into the same
        // argument.
        auto *arg = static_cast<QIconEngine::AvailableSizesArgument *>(data);
        arg->sizes = loaded().availableSizes(arg->mode, arg->state);
        break;
    }
    case QIconEngine::IsNullHook:
        // Known without reading the file: the program names only icons it ships.
        *static_cast<bool *>(data) = false;
        break;
    default:
        QIconEngine::virtual_hook(id, data);
        break;
    }
}
