#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QString>
#include <QWidget>

#include "corvdataunit.h"
#include "packetoutcome.h"
#include "typedwrites.h"

class QStandardItemModel;
class RegisterWalk;
class RTUXML;

namespace Ui {
class UModul;
}

// The universal module: the registers that the XML register map lists for
// one module type, in a table that reads them all in one pass ("Чтение")
// and writes the values typed in "Нов.знач." ("Записать"). A write the
// module confirmed shows its value under "Данные", one it may have taken
// without confirming it "-" (it may hold either value); how the writes ended,
// and why a button sends nothing, goes on the frame's status line, and the
// frame warns when the module at its address is of another type. It
// reaches the bus only through its signals, under panel code 15.
class UModul : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 15;
    // A pass that has not ended after this long is stopped.
    static constexpr int PassLimitMs = 10000;

    UModul(QString xmlPath, QString modulName, QWidget *parent = nullptr);
    ~UModul() override;

    // The registers a value typed in `row` would go to, or the refusal
    // (the shared texts, "Строка длиннее %1 символов", "readonly" for a
    // register that cannot be written).
    struct RowWrite
    {
        bool ok = false;
        bool readOnly = false;
        QVector<quint16> words;
        QString error;
    };
    static RowWrite convertRow(const CorvDataUnit &unit, const QString &text, bool hex);
    // The "Данные" text of a reply for a register of `type` and `dataType`.
    static QString replyText(QModbusDataUnit::RegisterType type, const QString &dataType,
                             const QVector<quint16> &values);

    // Whether a module that names itself `readName` (register 200) is of
    // the map's type `mapName`: the one name holds the other (the name
    // registers hold 8 characters), case aside.
    static bool nameFits(const QString &mapName, const QString &readName);

    bool passRunning() const;
    // The map is read and lists the module type.
    bool hasMap() const { return mapStatus.isEmpty(); }

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void responceError();
    // How a write of this panel ended: an empty error when the module
    // confirmed it.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString status);

private slots:
    void openFile();
    void initObject();
    void selectModul(QString name);
    void rbFilter();
    void updataTable();
    void onPassEnded();
    void on_btReadAll_clicked();
    void on_btWriteAll_clicked();

private:
    void startPass();
    // Says on the frame's status line (and in a warning box) that a
    // register map must be chosen first; false when there is one.
    bool refuseWithoutMap(const QString &caption);
    void tellStatus(const QString &text);
    // Shows `text` under "Данные" in `row`.
    void showData(int row, const QString &text);
    // The table row of the register a write went to, or -1.
    int rowOf(const QModbusDataUnit &unit) const;

    bool readAllOn = false;
    bool tableReady = false;
    QString mapStatus;
    RTUXML *rtuXml = nullptr;
    QList<CorvDataUnit> registers;
    QString modulName;
    QString xmlPath;
    QStandardItemModel *model = nullptr;
    RegisterWalk *walk = nullptr;
    // Table row of each read of the pass, and the read in flight.
    QList<int> passRows;
    int passPos = -1;
    // The writes handed over and not yet answered, each with what was typed
    // for it under "Нов.знач." (it stays there until the module has
    // confirmed the write), and what those answered so far said: the
    // status line tells all of them once the last ends.
    TypedWrites writesOut;
    QStringList writesDone;
    QStringList writeErrors;
    Ui::UModul *ui;
};
