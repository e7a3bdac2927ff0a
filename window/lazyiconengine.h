#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QString>

// An icon read from its file only when it is first drawn or asked for its
// sizes: the icons of menus and hidden tool bars cost nothing at start-up.
// Use it as QIcon(new LazyIconEngine(path)); the icon is never null.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(const QString &file);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    void virtual_hook(int id, void *data) override;

private:
    const QIcon &loaded();

    QString file;
    QIcon icon;
    bool isLoaded = false;
};
