#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QPointer>

class LentClick;
class QHideEvent;
class QListWidgetItem;
class QModbusClient;
class QModbusReply;
class RegisterPoll;
class RegisterWalk;

namespace Ui {
class DSWire_Modul;
}

// Configuration dialog of the RA-1Z485OV converter (a 1-Wire line of
// DS18B20 sensors on RS-485). It sends its requests itself, on the Modbus
// client its opener lends it (over a serial line through the line's gate,
// LineGate::send), to the address in `edCURID`:
//
// - settings: the converter's address (holding 0x200), baud-rate code
//   (0x201, item index + 3) and protocol (0x205), read one second after
//   opening and on "Считать", written on "Сохранить установки";
// - the sensor search: 1 written to 0x100, three seconds after the module
//   confirmed it the count (0x100), one second later the temperatures
//   (from 0x0001, signed tenths);
// - the sensor order (from 0x0101): read, composed anew with ">" and ">>",
//   and written with "Сохранить новый...".
//
// Each button's writes are one click (LentClick): they go one after
// another, the status line says how far they are ("Запись 2 из 3: ID:5
// регистр 0x0201"), a module that answers nothing is not asked the rest,
// and the click ends with one outcome ("Записано: ..." only when the
// module confirmed every write, else "Не записано: ..." naming each
// register and why, "Не подтверждено: ..." those whose answer did not
// come in time) on the status line and, through sendStatus(), on the main
// window's status bar and in the run log. Reads are reported on the
// status line, a failure with the address and the register there, on the
// status bar and in the run log too; so is a read's good end ("Считано:
// ID:5 регистры 0x200, 0x201, 0x205", "... регистр 0x100 - найдено
// датчиков: 3"), which takes the place of "Читаем ...". The status line holds a long outcome
// whole at the dialog's size; a longer one keeps its end. Once the
// client is gone or the dialog has closed, nothing more is sent (a write
// under way is told as cut short), and nothing is sent to an address
// outside 1..247.
//
// A settings write that did not end confirmed reads the settings back:
// the fields show what the module holds (nothing where that read failed),
// never a speed or protocol it may have refused, while the status line
// keeps telling how the write ended.
//
// The dialog writes only what it read from the module at its address or
// what the user set: the settings once they have been read; a new order
// composed of the order read after the last search. A new search, a new
// order read and another address forget what came before, and a failed
// read leaves what it should have filled unread ("-" or an empty list).
class DSWire_Modul : public QDialog
{
    Q_OBJECT

public:
    // One read carries at most this many registers.
    static constexpr int MaxRead = 125;

    explicit DSWire_Modul(int id, QWidget *parent = nullptr);
    ~DSWire_Modul() override;

    void setModbusDevice(QModbusClient *device);

signals:
    // How a click's writes ended, or why a read failed, for the status bar
    // and the run log.
    void sendStatus(QString text);

public slots:
    void printStatus(QString str);
    void onReadUnit(QModbusDataUnit unit);
    // A write of its own: one click.
    void onWriteUnit(QModbusDataUnit unit);

private slots:
    void onReadSensor();
    void onListTemps();
    void onListOrder();
    void onListNewOrder();
    void on_btReadParams_clicked();
    void on_btWriteParams_clicked();
    void on_edCURID_valueChanged(int arg1);
    void on_btExit_clicked();
    void on_btFind_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_dList_itemClicked(QListWidgetItem *item);
    void on_dList_itemDoubleClicked(QListWidgetItem *item);
    void on_btAdd_clicked();
    void on_pushButton_clicked();
    void on_btClear_clicked();
    void on_btSave_clicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void tellReadEnd(const QString &text);
    enum class Listed { Nothing, Temps, Order };

    bool canSend();
    void readFailed(const QModbusDataUnit &request);
    // Ends whichever walk or poll waited for `request`, which went nowhere
    // or was answered with something else.
    void takeFailure(const QModbusDataUnit &request);
    // The settings show nothing read: "-" and no item.
    void forgetSettings();
    // The settings reads, with the fields cleared until their answers come.
    QList<QModbusDataUnit> freshSettingsReads();
    // The temperature read of the sensors found; invalid when there are none.
    QModbusDataUnit sensorRead();
    void onReadReady(QModbusReply *reply, const QModbusDataUnit &request, int id);
    // The client took no request `unit` to `id`: shown, and the read ends.
    void readNotSent(const QModbusDataUnit &unit, int id);
    void tellReadFailure(int id, const QModbusDataUnit &unit, const QString &why);
    // Writes `units` to the dialog's module as one click; null when
    // nothing could be sent (the reason shown).
    LentClick *writeClick(const QList<QModbusDataUnit> &units);
    // The clicks under way end, their writes not yet confirmed cut short.
    void stopWrites();
    static bool validAddress(int id);
    void forgetSensors();
    void showSettings(const QModbusDataUnit &unit);
    // The count of a sensor read, bounded to one read; 0 when there are no sensors.
    int sensorReadCount();
    void clearSelection();

    Ui::DSWire_Modul *ui;
    QPointer<QModbusClient> client;
    int serverAddress = 1;
    bool ended = false;

    quint16 sensorCount = 0;
    quint32 selectedNumber = 0;
    int selectedPosition = -1;
    int nextPosition = 0;
    Listed listed = Listed::Nothing;

    RegisterWalk *settingsWalk = nullptr;
    // How the last write not confirmed ended; the line keeps it before
    // every read's end until the user's next command.
    QString writeOutcome;
    // The reads the dialog makes by itself a while after opening and after
    // a search: single-shot polls, stopped with the dialog.
    RegisterPoll *startRead = nullptr;
    RegisterPoll *countRead = nullptr;
    RegisterPoll *sensorsRead = nullptr;

    QMap<int, quint16> currentOrder;
    QMap<int, quint16> newOrder;
    QMap<int, qint16> temps;
};
