#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QVector>
#include <QWidget>

#include "sensorchain.h"

class QLabel;
class QLineEdit;
class QListWidgetItem;
class RegisterPoll;
class RegisterWalk;

namespace Ui {
class ZI30RU;
}

// Panel of the twelve-channel thermal chain module VE-12ZU: up to twelve
// chains of up to 30 temperature sensors each.
//
// "Поиск каналов" reads the sensor count of every channel (holding
// 0x100 + 16·ch) and marks the channels that carry a chain; what earlier
// reads left in the chains is unread again. The data walk reads the
// temperatures (input 0x100·ch, 30 registers, signed tenths of a degree)
// and the sensor numbers (input 0x1000 + 0x100·ch) of all channels or of
// one. The automatic poll reads one active channel every 2 s, so a round
// of twelve takes 24 s; the chain view stays on the channel the user chose.
// A tick that finds a data walk running leaves its channel for the next
// tick. The search and the data walk are walks of
// their own, each taking only the reply it waits for. A read that fails,
// and the reads a stopped walk did not reach, leave what they should have
// filled unread ("-"); nothing shows a value before the module reported it.
//
// The tab "Настройки" reads the sensor numbers of the current channel and
// lists them, moves one to the beginning or the end of the chain and
// writes the new order (holding 0x1000 + 0x100·ch). Only numbers read from
// the module are written: the count from the last search and the numbers
// read after it, at the frame's address (another "Установить  ID" forgets
// everything read).
//
// Replies come through setDataUnit(), failed reads through readFailed(),
// under panel code 300.
class ZI30RU : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 300;
    static constexpr int ChanelCount = 12;
    static constexpr int ChainLength = 30;

    explicit ZI30RU(QWidget *parent = nullptr);
    ~ZI30RU() override;

    // The cell style of a temperature in tenths of a degree.
    static QString getStyle(int temp);

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);
    void sendStatus(QString text);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The frame talks to another module: nothing read so far holds.
    void onModulIDChanged(int id);

private slots:
    void test();
    void initTempMap();
    void initChains();
    void onSetCountSensors();
    void onSetTempSensors();
    void onReadTemp(int chanel);
    void onReadNumber(int chanel);
    void viewChainWidget(int chanel);
    void viewTempMap();
    void on_ch_list_itemClicked(QListWidgetItem *item);
    void on_ch_list_itemDoubleClicked(QListWidgetItem *item);
    void on_btReadAll_clicked();
    void on_btFindChanels_clicked();
    void on_checkBox_stateChanged(int arg1);
    void on_btCurChanelRead_clicked();
    void on_btTest_clicked();
    void on_btClearMap_clicked();
    void on_cbCurChanel_currentIndexChanged(int index);
    void on_btReadNumbers_clicked();
    void on_listNumber_itemClicked(QListWidgetItem *item);
    void on_btBegin_clicked();
    void on_btEnd_clicked();
    void on_btSaveNumbers_clicked();

private:
    QModbusDataUnit pollRequest();
    // The end of the walk shows the chain view and the map, and with
    // `listAfter` the number list of the channel read.
    void startDataWalk(const QList<QModbusDataUnit> &reads, bool listAfter = false);
    // The data walk ended, whole or stopped by a failed read.
    void endDataWalk();
    // One block of temperatures or numbers into its chain; false when the
    // unit is not one of the chain blocks or carries no values.
    bool applyUnit(const QModbusDataUnit &unit);
    // The block `read` asks for is unread in its chain.
    void forgetUnit(const QModbusDataUnit &read);
    void forgetAll();
    void showStatus(const QString &text);
    // The chain view of `chanel`, without a word when it has no chain.
    void fillChainView(int chanel);
    // The controls that work on a found channel.
    void enableChanelControls(bool enable);
    int itemChanel(const QListWidgetItem *item) const;
    bool acceptChanel(int chanel);
    void selectChanel(int chanel);
    void listNumbers();
    void moveSelected(int direction);

    Ui::ZI30RU *ui;

    int curChanel = 0;
    int reloadChanel = 0;
    // The channel whose numbers the number list shows (-1: none listed yet).
    int listedChanel = -1;
    int selectRow = -1;
    bool listAfterData = false;
    // The reads of the last data walk.
    QList<QModbusDataUnit> dataReads;
    bool activeChanel[ChanelCount];
    // The count came from the last search at this address.
    bool countRead[ChanelCount];
    QVector<SensorChain> chains;
    QMap<int, QList<QLabel *>> mapCells;
    // The chain view's rows 1..30: index label, number and temperature.
    QList<QLabel *> chainIndex;
    QList<QLineEdit *> chainNumber;
    QList<QLineEdit *> chainTemp;

    // The address the frame talks to, as last told (-1: not yet).
    int modulID = -1;
    RegisterWalk *searchWalk = nullptr;
    RegisterWalk *dataWalk = nullptr;
    RegisterPoll *poll = nullptr;
};
