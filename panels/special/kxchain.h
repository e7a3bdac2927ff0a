#pragma once

#include <QDialog>
#include <QMap>
#include <QModbusDataUnit>
#include <QStringList>

#include "chainrow.h"
#include "packetoutcome.h"

class RegisterWalk;
class RegisterPoll;

namespace Ui {
class kxChain;
}

// Dialog of the single thermal chain module ZI-30RU (holding registers):
// the module's name (200, 4 registers) and version (212, 3), read a second
// after opening; the sensor search (0xFFFF to 256); the sensor count (256);
// and the sensor table: temperatures from 1 and number words from 257, one
// register per sensor. The table can be saved as a chain report.
//
// The name walk, the count read and the data walk replace each other, and
// each takes only the reply it waits for. One read carries at most 125
// registers, so at most 125 sensors are read, shown and reported. Nothing
// shows a value before the module reported it: a field or a table cell
// whose read failed or was not reached shows "-", and so does a row the
// last data read did not cover, in the table and in the report. Failures
// are named on the dialog's status line with the address.
//
// A write (the search, the address) is told on the dialog's status line as
// it goes and as it ended, in the words of every click: "Записано",
// "Не записано", "Не подтверждено". The search, once ended, leaves the
// count unread: it is read with "Количество".
// Replies come through setDataUnit(), failed reads through readFailed(),
// under panel code 301.
class kxChain : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 301;
    static constexpr int MaxSensors = 125;

    explicit kxChain(int id, QWidget *parent = nullptr);
    ~kxChain() override;

    // The lines of a chain report: title with `stamp`, the count as the
    // dialog shows it ("-" when not read), the rows 0..rowCount - 1 (a
    // missing row unread, "-" in every field).
    static QStringList reportLines(const QString &stamp, const QString &count, int rowCount,
                                   const QMap<int, ChainRow> &rows);
    // The report's file name offered for `stamp`: "test_<stamp>.txt".
    static QString reportFileName(const QString &stamp);
    // `path` as chosen, with ".txt" added unless it ends so ("chain" and
    // "chain.v2" give "chain.txt" and "chain.v2.txt").
    static QString withReportSuffix(const QString &path);
    // Writes `lines` to `path` (UTF-8, LF line ends) through a save file, so
    // a failed write leaves an old file as it was. False on failure, with
    // the system's reason in `reason`.
    static bool writeReport(const QString &path, const QStringList &lines, QString *reason = nullptr);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // A write of the dialog has ended; `error` is empty when the module
    // confirmed it.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void onSetName();
    void onCountRead();
    void onDataRead();
    // The table of `rows` rows.
    void onViewTable(int rows);
    void showStatus(const QString &text);
    void on_btExit_clicked();
    void on_btReadName_clicked();
    void on_btWriteAddr_clicked();
    void on_btFind_clicked();
    void on_btReadAll_clicked();
    void on_btGetCount_clicked();
    void on_btSaveFile_clicked();

private:
    RegisterWalk *newWalk();
    static QList<QModbusDataUnit> nameReads();
    // Hands `unit` over, telling on the status line that it goes.
    void writeUnit(const QModbusDataUnit &unit);
    void startOnly(RegisterWalk *walk, const QList<QModbusDataUnit> &reads);
    // The count kept by `walk`; false when it has none.
    bool takeCount(const RegisterWalk *walk);
    // The rows the count calls for, at most MaxSensors.
    int rowCount() const;

    Ui::kxChain *ui;
    int modulID = 0;
    int sensorCount = 0;
    // The count shown was read (not unread, not searching).
    bool countKnown = false;
    // The count field says that a search is under way.
    bool searching = false;
    // The rows the running or last data read asked for.
    int dataRows = 0;
    // The rows the table shows, and the report lists.
    int tableRows = 0;
    // What the last data read brought, by row.
    QMap<int, ChainRow> mapRows;
    RegisterWalk *nameWalk = nullptr;
    RegisterWalk *countWalk = nullptr;
    RegisterWalk *dataWalk = nullptr;
    RegisterPoll *startRead = nullptr;
};
