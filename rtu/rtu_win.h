#pragma once

#include <QDialog>
#include <QMap>
#include <QModbusDataUnit>
#include <QString>
#include <QStringList>

#include "packetoutcome.h"

class FitScrollArea;
class QLedLabel;
class QLedPasive;
class QListWidgetItem;
class RegisterPoll;
class RTUXML;

namespace Ui {
class RTU_Win;
}

// The Modbus RTU configurator: picks a module type of the XML register map
// and a module on the line, and reads, polls or writes one register of it.
// The block read is shown as bytes, text and one line per register; its
// first value (the first register, or the first two of a 32-bit type) is
// shown by the block's type in hex and decimal, on the LEDs and scaled or
// as a float. A block with no such value (a string, a 32-bit type in one
// register) shows no number, and a note says where the block is.
//
// It reaches the bus only through its signals, under panel code 10; the
// main window hands it its replies (setDataUnit), its failed reads
// (readFailed, and responceError for every failed reply while it is open)
// and its sendErrorRead (onErrorRead). A failed read is told on the status
// line, with the reason the road gives, until a read succeeds again; only a read the user asked for has a
// warning box too, so that the auto poll goes on unattended while a module
// is off and shows its values again once it is back.
class RTU_Win : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 10;

    // A register line of the list: "address; name;count;kind;access;type".
    struct RegisterLine
    {
        bool ok = false;          // at least five fields
        QString addressText;      // the last four characters of the address field
        int address = 0;
        unsigned int count = 0;
        int kind = 0;
        int access = -1;
        QString name;
        QString dataType;
    };
    static RegisterLine parseRegisterLine(const QString &line);

    // The slave address of a "Модули на линии" line ("KXS-16DI ID:12"):
    // 1..247; 0 when the line names none (no ":"), -1 when it names an
    // address outside 1..247 or no number.
    static int lineAddress(const QString &line);
    // The module name of such a line: all of it before its " ID:N" (a name
    // may hold blanks and colons), the whole line when it names no address.
    static QString lineName(const QString &line);

    // The first value of a block of `kind` registers of the map's data
    // type, as the displays show it: a 16-bit type (int16, uint16, hex,
    // bit) the first register, a 32-bit type (int32, uint32, float) the
    // first two (the first is the low half), a block of no type two
    // registers as one 32-bit value and any other count its first
    // register, a bit block its first bit. No number for a string, for a
    // 32-bit type of one register and for no values; `note` says what is
    // shown when it is not the whole block.
    struct BlockValue
    {
        bool number = false;
        quint32 value = 0;
        int bits = 16;            // 16 or 32
        bool isFloat = false;
        bool isSigned = false;    // int16, int32
        bool isUnsigned = false;  // uint16, uint32
        QString note;
    };
    static BlockValue blockValue(int kind, const QString &dataType, const QVector<quint16> &values);

    RTU_Win(QString xmlPath, QWidget *parent = nullptr);
    ~RTU_Win() override;

    void setConnectList(QStringList list);
    quint32 currentValue() const { return value; }
    void reloadXml();

public slots:
    void setDataUnit(QModbusDataUnit unit);
    // A read of this dialog failed: the status line says so, and why
    // (`reason`, in the road's words), until a read succeeds again.
    void readFailed(QModbusDataUnit request, QString reason);
    void readFailed(QModbusDataUnit request);
    // A read reply failed (of any window, while the dialog is open): the
    // warning box, one at a time, when it was a read of this dialog the
    // user asked for; never for a read of the auto poll.
    void responceError();
    // A read of some window failed without a result or was not sent.
    void onErrorRead();
    // How a write of this dialog ended: an empty error when the module
    // confirmed it. The displays then show what the module holds: the
    // value written once confirmed, nothing known after a refusal or no
    // answer.
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString status);

protected:
    // Escape and the window's close button ask "Выйти???" as "Выход" does
    // ("Нет" first); the owner's reject() or close() closes it at once.
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void setLcdData();
    void setDisplayData();
    void initLed();
    void initWidget();
    void rbFilter();
    void viewRead(QModbusDataUnit unit);
    void selectModul(QString mname);
    void on_listReg_itemClicked(QListWidgetItem *item);
    void on_btReadReg_clicked();
    void on_btExit_clicked();
    void on_btWriteReg_clicked();
    void on_chkAuto_stateChanged(int arg1);
    void on_cbBits_currentIndexChanged(int index);
    void on_chkSig_stateChanged(int arg1);
    void on_btOpenXML_clicked();
    void on_btSetZero_clicked();
    void on_btSetOne_clicked();
    void on_btSetID_clicked();
    void on_btClearList_clicked();
    void on_edDataWR_textChanged(QString arg1);
    void on_listModuls_itemDoubleClicked(QListWidgetItem *item);
    void on_listConnect_itemClicked(QListWidgetItem *item);
    void on_btDeleteModul_clicked();
    void on_btRegList_clicked();
    void on_listModuls_itemClicked(QListWidgetItem *item);
    void on_edMaxValue_valueChanged(double arg1);
    void on_edMaxRange_valueChanged(double arg1);
    void on_cbMult_currentTextChanged(QString arg1);
    void on_listConnect_itemDoubleClicked(QListWidgetItem *item);
    void on_rbFloat_toggled(bool checked);

private:
    void clearRegister();
    void showUnread();
    // Shows `unit` as what the module holds: its bytes, its text, a line
    // per register and its first value by the register's type.
    void showBlock(const QModbusDataUnit &unit);
    bool registerPicked() const;
    QModbusDataUnit readRequest();
    void sendRead(const QModbusDataUnit &unit);
    void showReadFailure(const QString &text);
    void clearReadFailure();
    // Shows `bits` bits (8, 16 or 32) and sets the full scale for them.
    void setWidth(int bits);
    // The width of the value the displays show: no display width above
    // it, and "Float" only for 32 bits.
    void setValueWidth(int bits);
    void setFullScale();
    void showModulNames();
    void showDeleteCaption(const QString &line);
    void boundNameLists();

    Ui::RTU_Win *ui;
    // The lists, the register and the value displays: what scrolls where
    // the screen is too small.
    FitScrollArea *body = nullptr;
    QString modulName;
    QString xmlPath;
    RTUXML *rtuXml = nullptr;
    QLedPasive *pollLed = nullptr;
    RegisterPoll *poll = nullptr;
    bool lineClicked = false;
    int regType = 0;
    int regAddr = 0;
    unsigned int regCount = 0;
    QString regDataType;
    unsigned int bitCount = 16;
    // The width of the value, which bounds bitCount.
    int valueBits = 32;
    quint32 value = 0;
    QMap<int, QLedLabel *> leds;
    // The last read sent; its reply is the one shown.
    QModbusDataUnit lastRead;
    // The addresses the last read and the last write went to.
    int lastId = 0;
    int writeId = 0;
    // The displays show a number read (or set with the buttons).
    bool hasValue = false;
    bool busy = false;
    bool errorBoxOpen = false;
    // A read the user asked for failed: responceError shows its box.
    bool boxOwed = false;
    // The read failure the status line shows, and what it said before.
    QString readFailure;
    QString statusBefore;
    // The line "Удалить" names, none before a line is clicked.
    QString deleteLine;
};
