#pragma once

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include "corvdataunit.h"

class QXmlStreamAttributes;

// Reader and writer of the XML register map: root MODULS, one Modul element
// (attribute Name) per module type holding its RTU register elements
// (attributes Name, Addr, Len, Reg, RW, DataT). Lookups work on the module
// chosen with setModul.
class RTUXML : public QObject
{
    Q_OBJECT
public:
    explicit RTUXML(QObject *parent = nullptr);

    void setModul(QString name);
    bool isLoaded() const;
    QMap<QString, QList<CorvDataUnit>> getMap() const;
    // Empty, or for a file whose bytes do not read cleanly in its
    // encoding, what the user is told: the encoding and the line.
    QString unreadableText() const;

public slots:
    bool openXmlFile(QString fname);
    // Writes `map` to `fname`. Over a loaded file it writes that file back
    // as it was read (order, spelling, attributes, comments) with only
    // what differs from it changed: a module renamed (`renamed` maps a
    // current name to the name in the file), a register's attributes, a
    // module added at the end (`renamed` maps its name to an empty one).
    // Without a loaded file, or when a module's register count changed, it
    // writes the map afresh. A file that does not read cleanly is written
    // back from its own bytes, or not at all. A map that no file can hold (a character XML
    // cannot carry) is not written. False, with the reason in `error`, when
    // nothing was written; the file there stays as it was.
    bool saveToFile(QString fname, QMap<QString, QList<CorvDataUnit>> map,
                    QMap<QString, QString> renamed = {}, QString *error = nullptr);
    // Empty, or for a file that does not read cleanly in the encoding it
    // declares, the warning that saving `map` would write new text (names
    // with letters beyond ASCII) in that encoding among the file's bytes of
    // another, naming what it would write so.
    QString mixedEncodingText(const QMap<QString, QList<CorvDataUnit>> &map,
                              const QMap<QString, QString> &renamed = {}) const;
    QStringList getModulNames();
    QList<CorvDataUnit> getRegisters(QModbusDataUnit::RegisterType regtype);
    QModbusDataUnit unitByRtu(int addr, int reg);
    QList<CorvDataUnit> getCommonRegs();
    CorvDataUnit unitByFunc(QString funcName);

private slots:
    bool loadXmlFile();

private:
    // The attributes of a register element, in the order a file written
    // afresh has them.
    static QList<QPair<QString, QString>> attributesOf(const CorvDataUnit &unit);
    static QString modulText(const QString &name, const QList<CorvDataUnit> &units);
    bool loadBytes(const QByteArray &bytes);
    void noteUnreadable(const QByteArray &bytes, bool streamed);
    enum class Streamed { Read, Doubtful };
    static Streamed streamMap(const QByteArray &bytes, QList<QPair<QString, QList<CorvDataUnit>>> *moduls);
    bool loadDocument(const QByteArray &bytes);
    static CorvDataUnit unitFromAttributes(const QXmlStreamAttributes &attributes);
    static bool readsAs(const QByteArray &bytes, const QMap<QString, QList<CorvDataUnit>> &expected);
    static QByteArray freshDocument(const QMap<QString, QList<CorvDataUnit>> &map);
    // What a write back found besides its bytes: the new text that a file
    // which does not read cleanly refused (a replacement character), and
    // the new texts beyond ASCII it would write in the declared encoding.
    struct WriteNotes
    {
        QString refusedAt;
        QStringList foreign;
    };
    bool writeBack(const QMap<QString, QList<CorvDataUnit>> &edited, const QMap<QString, QString> &renamed,
                   QByteArray *out, WriteNotes *notes = nullptr) const;

    bool loaded = false;
    QString currentModul;
    QString path;
    QMap<QString, QList<CorvDataUnit>> map;
    // The file as it was read, for writing it back, and the names of its
    // module elements in the order they stand in it, as the reader took
    // them (a name with a line break or a tab in the file reads otherwise
    // with another reader).
    QByteArray source;
    QStringList modulOrder;
    // See unreadableText.
    QString unreadable;
};
