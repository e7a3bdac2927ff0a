#include "jsonobjectlist.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtDebug>

#include "jsonobjectitem.h"

JsonObjectList::JsonObjectList(QObject *parent)
    : QObject(parent)
{
}

JsonObjectList::~JsonObjectList()
{
    clear();
}

QList<JsonObjectItem *> JsonObjectList::items() const
{
    return list;
}

void JsonObjectList::setItems(const QList<JsonObjectItem *> &items)
{
    const QList<JsonObjectItem *> old = list;
    list.clear();
    for (JsonObjectItem *item : items) {
        if (item && !list.contains(item))
            append(item);
    }
    for (JsonObjectItem *item : old) {
        if (!list.contains(item))
            delete item;
    }
}

void JsonObjectList::append(JsonObjectItem *item)
{
    if (!item || list.contains(item))
        return;
    item->setParent(this);
    list.append(item);
}

QStringList JsonObjectList::toStringList() const
{
    QStringList texts;
    for (const JsonObjectItem *item : list)
        texts << item->toString();
    return texts;
}

QString JsonObjectList::toString() const
{
    QString text;
    for (const QString &line : toStringList())
        text += line + QLatin1Char('\n');
    return text;
}

void JsonObjectList::saveFile(const QString &name) const
{
    QJsonObject root;
    for (const JsonObjectItem *item : list)
        root.insert(item->objectName(), item->toJsonObject());
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

void JsonObjectList::loadFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Error! file update";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    loadData(bytes);
}

bool JsonObjectList::loadData(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);

    clear();
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8());
    const QJsonObject root = document.object();
    // Qt's object keeps keys with lone surrogates or characters beyond
    // U+FFFF out of order, and may list such a key twice: the items are
    // put in order here, one per name, the later member counting. A name
    // with a lone surrogate is no text (it names no program and could not
    // be written back as it came): it is left out.
    QMap<QString, JsonObjectItem *> byName;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it.key().isValidUtf16())
            continue;
        auto *item = new JsonObjectItem(it.key(), this);
        item->setJsonObject(it.value().toObject());
        delete byName.value(it.key());
        byName.insert(it.key(), item);
    }
    list = byName.values();
    return document.isObject();
}

void JsonObjectList::clear()
{
    qDeleteAll(list);
    list.clear();
}
