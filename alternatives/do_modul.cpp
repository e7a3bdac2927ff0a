/*
 * Keeps a 16-bit output word in step with a row of clickable lamps and sends it through a base
 * module. A lamp change runs onChangeOut(), which rebuilds currentOut and, in click mode, calls
 * setOut() to write the coils that differ from writtenOut. The register button sends the whole
 * word and leaves writtenOut alone, so the next coil write still compares with the last coil
 * write.
 */
#include "do_modul.h"
#include "ui_do_modul.h"
#include "userwrite.h"

#include "basemodul.h"
#include "convert.h"
#include "qledlabel.h"

namespace {
const int Outputs = 16;
const int LedSize = 25;
} // namespace

DO_Modul::DO_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DO_Modul)
{
    ui->setupUi(this);
    initLed();
    // Rows and buttons without an action yet take no clicks.
    for (QWidget *w : {static_cast<QWidget *>(ui->btWritePower), static_cast<QWidget *>(ui->btWriteSave),
                       static_cast<QWidget *>(ui->groupBox_4), static_cast<QWidget *>(ui->pushButton)})
        w->setEnabled(false);
    enableWrites();
}

DO_Modul::~DO_Modul()
{
    delete ui;
}

void DO_Modul::setBaseModul(BaseModul *modul)
{
    baseModul = modul;
    enableWrites();
}

// Runs when the module is set, not when it is destroyed. The QPointer turns null by itself then,
// which is why the write slots test it again.
void DO_Modul::enableWrites()
{
    ui->chkClick->setEnabled(baseModul);
    ui->btWriteOut->setEnabled(baseModul);
}

void DO_Modul::initLed()
{
    const struct
    {
        QMap<int, QLedLabel *> *leds;
        QLayout *row;
        QLedLabel::State state;
    } rows[] = {{&ledOut, ui->hboxOut, QLedLabel::StateOff},
                {&ledPW, ui->hboxPW, QLedLabel::StateDisabled},
                {&ledSave, ui->hboxSave, QLedLabel::StateDisabled}};
    for (const auto &row : rows) {
        for (int i = 0; i < Outputs; ++i) {
            auto *led = new QLedLabel(LedSize, this);
            led->setText(QString::number(i));
            led->setState(row.state);
            led->setAlignment(Qt::AlignCenter);
            led->setId(uint(i));
            row.leds->insert(i, led);
        }
        for (QLedLabel *led : qAsConst(*row.leds))
            row.row->addWidget(led);
    }
    // Connected after the lamps have their first state, so building the row cannot trigger a
    // write.
    for (QLedLabel *led : qAsConst(ledOut))
        connect(led, &QLedLabel::changeState, this, &DO_Modul::onChangeOut);
}

void DO_Modul::onChangeOut()
{
    // Rebuilt from all lamps and not toggled bit by bit: lamps 0 and 3 on give 0x0009 (9).
    currentOut = 0;
    for (auto it = ledOut.constBegin(); it != ledOut.constEnd(); ++it) {
        if (it.value()->isOn())
            currentOut |= 1u << it.key();
    }
    ui->lbOut->setText(QStringLiteral("0x%1 (%2)").arg(toHex(currentOut, 4)).arg(currentOut));
    if (clickWrite && currentOut != writtenOut)
        setOut();
}

void DO_Modul::onChangePW() {}

void DO_Modul::onChangeSave() {}

void DO_Modul::setOut()
{
    if (!baseModul || currentOut == writtenOut)
        return;
    // The lamps are the user's pattern: nothing in it was read.
    UserWrite clicked;
    // Written 0x0004 and current 0x0005 differ in bit 0, so coil 0 alone is written, as on.
    for (int i = 0; i < Outputs; ++i) {
        const bool now = currentOut & (1u << i);
        if (now != bool(writtenOut & (1u << i)))
            baseModul->writeCoil(i, now);
    }
    // Records what was sent; no reply is awaited here.
    writtenOut = currentOut;
}

void DO_Modul::on_chkClick_stateChanged(int arg1)
{
    // Ticking the box writes nothing by itself. The next lamp change then sends all differences
    // gathered while it was off.
    clickWrite = arg1 != 0;
}

void DO_Modul::on_btWriteOut_clicked()
{
    // The whole word in one register; the coil record stays as it was.
    if (baseModul) {
        UserWrite clicked;
        baseModul->writeRegister(0, quint16(currentOut & 0xFFFF));
    }
}
