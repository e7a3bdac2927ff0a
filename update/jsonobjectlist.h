#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class JsonObjectItem;

// A list of named JSON objects, read from and written to a file whose root
// object holds one member per item. The list owns its items: it deletes
// them when they leave the list (a new load, setItems) and when it goes.
class JsonObjectList : public QObject
{
    Q_OBJECT
public:
    explicit JsonObjectList(QObject *parent = nullptr);
    ~JsonObjectList() override;

    // The items in order; valid until the list changes.
    QList<JsonObjectItem *> items() const;
    // Replaces the items; those no longer in the list are deleted.
    void setItems(const QList<JsonObjectItem *> &items);
    void append(JsonObjectItem *item);

    QStringList toStringList() const;
    // Each item's text followed by "\n".
    QString toString() const;

    // Writes the items as an indented JSON object; an item whose name is
    // already written replaces the earlier member.
    void saveFile(const QString &name) const;
    // Reads the items of a file, in ascending key order, one per name (a
    // name given twice takes the later member). Bytes from the first NUL on
    // are ignored; a member that is not an object gives an item without
    // values; text that is not a JSON object, or that holds a key or a
    // string with a lone UTF-16 surrogate (it has no UTF-8 form and could
    // not be written back as read), gives an empty list. A file that
    // cannot be opened leaves the list as it was.
    void loadFile(const QString &name);
    // Reads the items of a file's bytes, as loadFile does. Returns whether
    // the text was a JSON object it could take (an empty list when not).
    bool loadData(QByteArray bytes);

private:
    void clear();

    QList<JsonObjectItem *> list;
};
