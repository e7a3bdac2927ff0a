#pragma once

#include <QByteArray>
#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QPointer>
#include <QSet>
#include <QString>

#include "testregister.h"

class RegisterPoll;

namespace Ui {
class MultiTester;
}

// The register multimeter: a list of registers of several modules, read
// in turn one at a time and shown scaled, as a float or in hex. The list
// lives in the file multi.json: the dialog shows the rows kept there when
// it opens and writes them back, with those added, when it closes. A write
// that fails is said in the dialog with the file and the reason, and the
// dialog stays open with its rows unless the user chooses to close it.
//
// It reaches the bus only through its signals, under panel code 16, and
// hears each answer and failure with the module it came from. Its
// poll is paced: one read out at a time, the next row one interval after
// the answer or the failure of the last. A failed read shows its row
// unread ("-") and goes on with the next row. "Стоп" stops the poll; a reply
// that comes after it is still shown.
//
// A row shows only a reading of what it names: a change of its module,
// register type, address or count, or of its switch, shows it unread at
// once, and an answer to what it named before is not shown on it. A row
// that is off, or whose address or register type was spoilt after the
// start, is passed over and shows "-"; a spoilt one says why on itself (the
// field at fault in red, and a tool tip) until it is read again, and on the
// status line once.
//
// A module whose answers cannot yet be told from late ones holds its reads
// of one function for a while (moduleWaits, told by the main window as
// each read begins to wait). The poll does not wait with it: the rows of
// that module and function show "-", a read of them that is out stays
// with the line, and the poll goes on with the next row. A row whose read
// waits is passed over, at no cost, until that read ends (its answer,
// when it comes, is shown on its row), and so is a row of the same
// module, register type and address; a row of another module at that
// register is read at the poll's pace.
class MultiTester : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 16;

    explicit MultiTester(QWidget *parent = nullptr);
    ~MultiTester() override;

    // The rows a multi.json holds: a root object with a "Tests" array, one
    // row per element (an element that is no object counts as an empty
    // one). False, with `rows` untouched, for bytes that are no such file.
    // Never fails on any input otherwise.
    static bool rowsFromJson(const QByteArray &bytes, QList<TestRegister::Settings> *rows);

    // The list's file: its rows are shown now (a file not there yet shows
    // none), and the rows are written back to it when the dialog closes.
    void useListFile(const QString &path);
    QString listFile() const { return listPath; }

    // Replaces the rows by those of the file. A file that cannot be read
    // or is no list of rows changes nothing and says so (status, and a
    // warning for a malformed file). Rows that would be lost (added or
    // changed since the list was loaded) are replaced only when the user
    // says "Да" ("Нет" first). True when the rows were replaced.
    bool loadFile(const QString &path);
    // Writes the rows through a save file: a failed write leaves the old
    // file whole. Without rows, or with the rows loaded from this file
    // unchanged, nothing is written. An old file that is no list of rows,
    // or whose rows were not loaded into this dialog with loadFile (and
    // differ from those written), is kept first as path + ".bak". False,
    // with the file and the reason in `error`, when nothing was written
    // that should have been.
    bool saveFile(const QString &path, QString *error = nullptr);

    // Closing writes the rows to the list's file first; when that fails the
    // dialog asks whether to close without them ("Нет" stays open).
    void done(int result) override;

    int rowCount() const { return rowMap.size(); }
    // The row numbered `number` (1..rowCount()), or null.
    TestRegister *row(int number) const { return rowMap.value(number); }
    bool isPolling() const;

public slots:
    // Connects the request signals by name to `obj`'s slots.
    void setConnect(QObject *obj);
    // A good reply of module `server`.
    void setDataUnit(QModbusDataUnit unit, int server);
    // A read of this dialog, sent to module `server`, failed.
    void readFailed(QModbusDataUnit request, int server);
    // The main window could not send a read: taken only while this dialog
    // is sending one, as that names no read.
    void onErrorRead();
    // Module `id` holds its reads by Modbus function `function` for `ms`
    // at most.
    void moduleWaits(int id, int function, int ms);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int modul);
    void reConnect();
    void showStatus(QString state);

private slots:
    void on_btAdd_clicked();
    void on_btCancel_clicked();
    void on_btStart_clicked();
    void on_btStop_clicked();
    void on_btReConn_clicked();
    void on_btLoad_clicked();

private:
    // One poll step: the read of the next enabled row, or none.
    QModbusDataUnit nextRead();
    // A row that is not read this step: unread, and why said once.
    void passOver(TestRegister *row);
    // True when a read of module `server` at the register type and
    // address of `unit` waits.
    bool rowWaits(int server, const QModbusDataUnit &unit) const;
    // The read of module `server` that waited whose answer or failure
    // `unit` is, taken off the list; null when none.
    TestRegister *takeWaited(int server, const QModbusDataUnit &unit);
    void placeRow(TestRegister *row, int gridRow);
    // Fits the window to its rows after rows were placed.
    void fitRows();
    void removeRows();
    QJsonArray rowsJson() const;

    int pollIndex = 1;
    int rowTotal = 0;
    quint32 lastRaw = 0;
    // The row of the last step; a reply is shown on it.
    TestRegister *activeRow = nullptr;
    // The module of the poll's read out.
    int outServer = 0;
    // The rows passed over whose reason the status line has said.
    QSet<const TestRegister *> told;
    // Reads left out with the line while their module waits, and the rows
    // that asked them.
    struct Waited
    {
        int server;
        QModbusDataUnit unit;
        QPointer<TestRegister> row;
    };
    QList<Waited> waited;
    Ui::MultiTester *ui;
    QMap<int, TestRegister *> rowMap;
    RegisterPoll *poll;
    bool sending = false;
    // The file whose rows the dialog holds, once loaded, and those rows as
    // they were loaded.
    QString loadedPath;
    QJsonArray loadedRows;
    QString listPath;
};
