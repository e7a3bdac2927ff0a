#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One named JSON object: the object name is the key under which it sits in
// its file, the values are its members.
class JsonObjectItem : public QObject
{
    Q_OBJECT
public:
    explicit JsonObjectItem(const QString &name, QObject *parent = nullptr);

    // Replaces the values by the members of `object`.
    void setJsonObject(const QJsonObject &object);
    QJsonObject toJsonObject() const;

    // The value under `key`; an invalid QVariant when there is none.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // "name:{a:1, b:x}", the keys in ascending order.
    QString toString() const;

private:
    QVariantMap values;
};
