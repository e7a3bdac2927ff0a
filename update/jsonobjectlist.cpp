#include "jsonobjectlist.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtDebug>

#include "jsonobjectitem.h"

namespace {

// Whether a key or a string anywhere in `value` holds a lone UTF-16
// surrogate: such a text has no UTF-8 form, so the file could not be
// written back as it was read.
bool holdsLoneSurrogate(const QJsonValue &value)
{
    if (value.isString())
        return !value.toString().isValidUtf16();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            if (holdsLoneSurrogate(item))
                return true;
        }
        return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it.key().isValidUtf16() || holdsLoneSurrogate(it.value()))
                return true;
        }
    }
    return false;
}

} // namespace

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
    // A text with a lone surrogate (a surrogate escape without its pair)
    // is no text: the description is refused as a whole rather than read
    // in part or written back changed.
    if (!document.isObject() || holdsLoneSurrogate(document.object()))
        return false;
    const QJsonObject root = document.object();
    // Qt's object keeps keys with characters beyond U+FFFF out of order,
    // and may list such a key twice: the items are put in order here, one
    // per name, the later member counting.
    QMap<QString, JsonObjectItem *> byName;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        auto *item = new JsonObjectItem(it.key(), this);
        item->setJsonObject(it.value().toObject());
        delete byName.value(it.key());
        byName.insert(it.key(), item);
    }
    list = byName.values();
    return true;
}

void JsonObjectList::clear()
{
    qDeleteAll(list);
    list.clear();
}
