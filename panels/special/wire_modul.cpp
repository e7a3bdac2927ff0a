/*
 * Shows a register window that slides one register at a time, and a list of address-table places.
 * Paging changes firstReg, from which onViewReg48 relabels the window. While a paging button is
 * held, one shared timer calls that button's click slot, so both ways of paging keep the same
 * limits. The list is filled when the walk reports that it has finished.
 */
#include "wire_modul.h"
#include "ui_wire_modul.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "registerwalk.h"

namespace {

// Highest start that keeps the window inside the registers: 48 - 8 = 40, showing 40 to 47.
const int LastFirstReg = Wire_Modul::RegisterCount - Wire_Modul::WindowSize;
const int RepeatInterval = 100;
const int AddressTable = 0x400;
const int AddressEntries = 32;
const int AddressStep = 8;

} // namespace

Wire_Modul::Wire_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Wire_Modul)
{
    // Must come first: it creates the widgets used below and connects the on_<object>_<signal>
    // slots by name, so renaming one unhooks it.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Конфигурация VE-1D485O"));
    for (QWidget *group : {static_cast<QWidget *>(ui->grRemote), static_cast<QWidget *>(ui->grAddr),
                           static_cast<QWidget *>(ui->grList)})
        group->setEnabled(false);
    onViewReg48();

    walk = new RegisterWalk(0, this);
    connect(walk, &RegisterWalk::finished, this, &Wire_Modul::onViewParams);
    timerRepeat = new QTimer(this);
    timerRepeat->setInterval(RepeatInterval);
}

Wire_Modul::~Wire_Modul()
{
    delete ui;
}

// The fixed "0x0" gives four digits only for 0x100 to 0xFFF: 0x408 becomes "0x0408".
QString Wire_Modul::getAddrStr(quint16 addr)
{
    return QStringLiteral("0x0") + QString::number(addr, 16).toUpper();
}

void Wire_Modul::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void Wire_Modul::on_chkEnable_stateChanged(int arg1)
{
    for (QWidget *group : {static_cast<QWidget *>(ui->grRemote), static_cast<QWidget *>(ui->grAddr),
                           static_cast<QWidget *>(ui->grList)})
        group->setEnabled(arg1 != 0);
}

void Wire_Modul::onViewReg48()
{
    for (int i = 0; i < WindowSize; ++i) {
        // Lookup is by object name, so the form must keep lbA0 to lbA7 and edA0 to edA7.
        findChild<QLabel *>(QStringLiteral("lbA%1").arg(i))->setText(QString::number(firstReg + i));
        // The converter's registers are not read: no value to show.
        findChild<QLineEdit *>(QStringLiteral("edA%1").arg(i))->clear();
    }
}

void Wire_Modul::on_btRead_clicked()
{
    walk->start({});
}

void Wire_Modul::onViewParams()
{
    ui->mList->clear();
    for (int i = 0; i < AddressEntries; ++i)
        ui->mList->addItem(getAddrStr(quint16(AddressTable + AddressStep * i)));
}

void Wire_Modul::on_btPlus_clicked()
{
    firstReg = qMin(firstReg + 1, LastFirstReg);
    onViewReg48();
}

void Wire_Modul::on_brMinus_clicked()
{
    firstReg = qMax(firstReg - 1, 0);
    onViewReg48();
}

void Wire_Modul::startRepeat(void (Wire_Modul::*step)())
{
    // Drops the earlier step first; otherwise each timeout would run both.
    stopRepeat();
    repeatStep = connect(timerRepeat, &QTimer::timeout, this, step);
    timerRepeat->start();
}

void Wire_Modul::stopRepeat()
{
    timerRepeat->stop();
    disconnect(repeatStep);
}

void Wire_Modul::on_btPlus_pressed()
{
    startRepeat(&Wire_Modul::on_btPlus_clicked);
}

void Wire_Modul::on_btPlus_released()
{
    // The click follows the release, so a short press still moves one register.
    stopRepeat();
}

void Wire_Modul::on_brMinus_pressed()
{
    startRepeat(&Wire_Modul::on_brMinus_clicked);
}

void Wire_Modul::on_brMinus_released()
{
    stopRepeat();
}

// The converter's commands are not known yet: these buttons do nothing.
void Wire_Modul::on_btInit_clicked() {}
void Wire_Modul::on_btFindFC_clicked() {}
void Wire_Modul::on_btFindEC_clicked() {}
void Wire_Modul::on_btWrite_clicked() {}
