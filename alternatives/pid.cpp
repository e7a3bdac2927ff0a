/*
 * Builds a form for PID settings and moves its values to and from registers through signals; it
 * does no transfer itself. For writing, the read functions check the fields and fill a PidWrites,
 * and the send functions emit it, so a refused field stops its button before anything goes out.
 * Reading back is a chain: onReadValue() asks for the setpoint, and each show function fills its
 * field and asks for the next register until showPwm() ends it. The owner has to pass each answer
 * to the matching show function to keep the chain going.
 */
#include "pid.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "registervalue.h"

namespace {
const char SectionStyle[] = "color: rgb(50, 150, 200)";
const QString Caption = QStringLiteral("ПИД регулятор");

QLabel *section(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(SectionStyle));
    return label;
}

QLineEdit *edit(const QString &text, const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(80);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QRadioButton *radio(const QString &text, const char *name, QWidget *parent)
{
    auto *r = new QRadioButton(text, parent);
    r->setObjectName(QLatin1String(name));
    return r;
}

// A quotient in the general format with 4 significant digits (998 -> 9.98).
QString quotient(quint16 value, int divisor)
{
    // Four digits show every word up to 999 exactly; larger ones are rounded, so 54321 with
    // divisor 10 shows as 5432.
    return QString::number(double(value) / divisor, 'g', 4);
}

// The text of a field as typed, "," taken as the decimal point too.
RegisterValue typed(const QLineEdit *e, const RegisterField &field)
{
    return readRegisterValue(e->text(), field);
}
} // namespace

// The register words of one click, held between checking and sending. readPid() and readTime()
// each fill their own part; setpoint carries the two words of the 32-bit value, high word first.
struct PID::PidWrites
{
    quint16 kp = 0, ki = 0, kd = 0, pwm = 0, time = 0;
    QVector<quint16> setpoint;
};

PID::PID(int chanel, QWidget *parent)
    : QWidget(parent)
    , chanel(chanel)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);

    grid->addWidget(new QLabel(QStringLiteral("ПИД регулятор в модулях AI, TI, RTD на канале с индексом ноль"), this),
                    0, 0, 1, 3);
    grid->addWidget(section(QStringLiteral("Коэффициенты ПИД"), this), 1, 0);
    edKp = edit(QStringLiteral("3.0"), "edKp", this);
    edKi = edit(QStringLiteral("0.5"), "edKi", this);
    edKd = edit(QStringLiteral("2.0"), "edKd", this);
    edValue = edit(QStringLiteral("0"), "edValue", this);
    grid->addWidget(new QLabel(QStringLiteral("Пропорциональный (0.001-9.99) "), this), 2, 0);
    grid->addWidget(edKp, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Интегральный (0.001-0.999) "), this), 3, 0);
    grid->addWidget(edKi, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Дифференциальный (0.01-9.99)"), this), 4, 0);
    grid->addWidget(edKd, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Стаб.величина(-/+ 99999)"), this), 5, 0);
    grid->addWidget(edValue, 5, 1);
    btSetPid = button(QStringLiteral(" Установить"), "btSetPid", this);
    btSetPid->setToolTip(QStringLiteral("Установить коэффициенты ПИД и значение"));
    btSetPid->setMaximumWidth(80);
    grid->addWidget(btSetPid, 5, 2);

    grid->addWidget(section(QStringLiteral("Период, время"), this), 8, 0);
    edPwm = edit(QStringLiteral("1.0"), "edPwm", this);
    edTReg = edit(QStringLiteral("1"), "edTReg", this);
    grid->addWidget(new QLabel(QStringLiteral("Период ШИМ (1-99.9 сек) "), this), 9, 0);
    grid->addWidget(edPwm, 9, 1);
    grid->addWidget(new QLabel(QStringLiteral("Время регулирования (1-999 сек) "), this), 10, 0);
    grid->addWidget(edTReg, 10, 1);
    btSetTime = button(QStringLiteral(" Установить "), "btSetTime", this);
    btSetTime->setToolTip(QStringLiteral("Установить время регурирования и периол ШИМ"));
    btSetTime->setMaximumWidth(80);
    grid->addWidget(btSetTime, 10, 2);

    lbMode = section(QStringLiteral("Режим регулирования ПИД"), this);
    lbMode->setObjectName(QStringLiteral("lbMode"));
    grid->addWidget(lbMode, 11, 0);
    auto *modeRow = new QHBoxLayout;
    rbOff = radio(QStringLiteral(" Выключено "), "rbOff", this);
    rbRele = radio(QStringLiteral(" Релейный "), "rbRele", this);
    rbPid = radio(QStringLiteral(" ПИД "), "rbPid", this);
    // Done before the connections and without a click, so onChangeState() does not run and mode
    // keeps its initial value.
    rbOff->setChecked(true);
    for (QRadioButton *r : {rbOff, rbRele, rbPid}) {
        modeRow->addWidget(r);
        // clicked comes from the user's choice and not from setChecked(), so checking a button in
        // code would leave mode unchanged.
        connect(r, &QRadioButton::clicked, this, &PID::onChangeState);
    }
    grid->addLayout(modeRow, 12, 0, 1, 2);
    btSetMode = button(QStringLiteral(" Установить "), "btSetMode", this);
    grid->addWidget(btSetMode, 12, 2);

    btRead = button(QStringLiteral("Считать"), "btRead", this);
    btRead->setToolTip(QStringLiteral("Прочитать из модуля"));
    grid->addWidget(btRead, 14, 0);
    btSetAll = button(QStringLiteral(" Уст. Все"), "btSetAll", this);
    grid->addWidget(btSetAll, 14, 2);

    connect(btSetPid, &QPushButton::clicked, this, &PID::onSetPid);
    connect(btSetTime, &QPushButton::clicked, this, &PID::onSetTime);
    connect(btSetMode, &QPushButton::clicked, this, &PID::onSetMode);
    connect(btRead, &QPushButton::clicked, this, &PID::onReadValue);
    connect(btSetAll, &QPushButton::clicked, this, &PID::onSetAll);

    auto *row = new QHBoxLayout;
    row->addLayout(grid);
    row->addStretch();
    auto *column = new QVBoxLayout;
    column->addLayout(row);
    column->addStretch();
    setLayout(column);
}

// --- writing ----------------------------------------------------------------

// Every field of a button is checked before anything goes out.
bool PID::readPid(PidWrites *out)
{
    // The factor 100 pairs with the divisor in showKp(), as 1000 does with showKi() and 100 with
    // showKd(). Change them together, or a value read back will differ from the one typed.
    const RegisterValue kp = typed(edKp, RegisterField::scaled(1, 999, 100));
    if (!acceptRegisterValue(this, Caption, kp))
        return false;
    const RegisterValue ki = typed(edKi, RegisterField::scaled(1, 999, 1000));
    if (!acceptRegisterValue(this, Caption, ki))
        return false;
    const RegisterValue kd = typed(edKd, RegisterField::scaled(1, 999, 100));
    if (!acceptRegisterValue(this, Caption, kd))
        return false;
    // The limits fit the signed 24 bits that showSetpoint() keeps, which reach from -8388608 to
    // 8388607, so an accepted value survives the way back.
    const RegisterValue setpoint = typed(edValue, RegisterField::limits(-99999, 99999, 2, WordOrder::HighFirst));
    if (!acceptRegisterValue(this, Caption, setpoint))
        return false;
    // Reached when all four fields have passed; on a refusal *out stays untouched.
    out->kp = kp.words.value(0);
    out->ki = ki.words.value(0);
    out->kd = kd.words.value(0);
    out->setpoint = setpoint.words;
    return true;
}

bool PID::readTime(PidWrites *out)
{
    // Tenths of a second: the limits 10 and 999 stand for 1.0 and 99.9, and showPwm() divides by
    // the same 10.
    const RegisterValue pwm = typed(edPwm, RegisterField::scaled(10, 999, 10));
    if (!acceptRegisterValue(this, Caption, pwm))
        return false;
    const RegisterValue time = typed(edTReg, RegisterField::limits(1, 999));
    if (!acceptRegisterValue(this, Caption, time))
        return false;
    out->pwm = pwm.words.value(0);
    out->time = time.words.value(0);
    return true;
}

void PID::sendPid(const PidWrites &w)
{
    emit writePidValue(KpRegister, w.kp);
    emit writePidValue(KiRegister, w.ki);
    emit writePidValue(KdRegister, w.kd);
    // The setpoint goes out as one unit of two words, so its halves are not split over two writes
    // as separate register signals would do.
    QModbusDataUnit unit = pidSetpointUnit();
    unit.setValues(w.setpoint);
    qDebug().noquote() << "Value " << edValue->text().trimmed();
    emit writeDataUnit(unit);
}

void PID::sendTime(const PidWrites &w)
{
    qDebug() << "write Period" << w.time << " write PWM" << w.pwm;
    emit writePidValue(PwmRegister, w.pwm);
    emit writePidValue(TimeRegister, w.time);
}

void PID::onSetPid()
{
    PidWrites w;
    if (readPid(&w))
        sendPid(w);
}

void PID::onSetTime()
{
    PidWrites w;
    if (readTime(&w))
        sendTime(w);
}

void PID::onSetMode()
{
    qDebug() << "write Mode" << mode;
    // Sends the mode of the last radio button click; choosing a button alone writes nothing.
    emit writePidValue(ModeRegister, uint(mode));
}

void PID::onSetAll()
{
    PidWrites w;
    // Both groups are checked before the first signal, so a bad time also holds back the
    // coefficients. The first refusal ends the check, and the user gets one message.
    if (!readPid(&w) || !readTime(&w))
        return;
    sendPid(w);
    sendTime(w);
    // The mode goes last, after the coefficients, setpoint and times it works with have been
    // emitted.
    onSetMode();
}

void PID::onChangeState()
{
    if (rbOff->isChecked())
        mode = ModeOff;
    else if (rbRele->isChecked())
        mode = ModeRelay;
    else if (rbPid->isChecked())
        mode = ModePid;
}

// --- reading back -------------------------------------------------------------

void PID::onReadValue()
{
    // Starts over from the setpoint; the mode is not read.
    qDebug() << "write PWM";
    // Set before the signal: a receiver that answers directly would otherwise find the flag down,
    // and readNext() would stop the chain at the first value.
    reading = true;
    emit readPidValue(SetpointRegister, 2);
}

void PID::readNext(uint reg, uint count)
{
    // Outside a chain a show function just fills its field. Without an answer the chain rests
    // where it is, with the flag still set, until the next click starts it over.
    if (reading)
        emit readPidValue(reg, count);
}

void PID::showSetpoint(int value)
{
    qDebug().noquote() << "Val16: " + QString::number(quint32(value), 16);
    // Bits 0..23 as a signed 24-bit number.
    qint32 v = qint32(quint32(value) & 0xFFFFFF);
    // Bit 23 is the sign: 0xFE7961 is 16677217, and minus 16777216 that gives -99999. The top byte
    // of the register pair plays no part.
    if (v & 0x800000)
        v -= 0x1000000;
    edValue->setText(QString::number(v));
    readNext(KpRegister, 1);
}

void PID::showKp(quint16 value)
{
    edKp->setText(quotient(value, 100));
    readNext(KiRegister, 1);
}

void PID::showKi(quint16 value)
{
    // A word of 500 shows as 0.5 here; the same word would show as 5 in the Kp and Kd fields.
    edKi->setText(quotient(value, 1000));
    readNext(KdRegister, 1);
}

void PID::showKd(quint16 value)
{
    edKd->setText(quotient(value, 100));
    readNext(TimeRegister, 1);
}

void PID::showTime(quint16 value)
{
    // Whole seconds, shown without a divisor just as readTime() takes them.
    edTReg->setText(QString::number(value));
    readNext(PwmRegister, 1);
}

void PID::showPwm(quint16 value)
{
    edPwm->setText(quotient(value, 10));
    // The last register of the chain: from here on, a value shown asks for nothing further until
    // the next onReadValue().
    reading = false;
}

void PID::onReadyData() {}

void PID::onNextAddr() {}
