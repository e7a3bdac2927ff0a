/*
 * Keeps a JSON object's members as a variant map, converting on the way in and out, so reads and
 * edits in between work on plain QVariants.
 */
#include "jsonobjectitem.h"

#include <QStringList>

JsonObjectItem::JsonObjectItem(const QString &name, QObject *parent)
    : QObject(parent)
{
    setObjectName(name);
}

void JsonObjectItem::setJsonObject(const QJsonObject &object)
{
    values = object.toVariantMap();
}

QJsonObject JsonObjectItem::toJsonObject() const
{
    return QJsonObject::fromVariantMap(values);
}

QVariant JsonObjectItem::value(const QString &key) const
{
    return values.value(key);
}

void JsonObjectItem::setValue(const QString &key, const QVariant &value)
{
    values.insert(key, value);
}

QString JsonObjectItem::toString() const
{
    QStringList pairs;
    // A nested object or array has no string form as a QVariant, so its key is followed by nothing
    // after the colon.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        pairs << it.key() + QLatin1Char(':') + it.value().toString();
    return objectName() + QStringLiteral(":{") + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}
