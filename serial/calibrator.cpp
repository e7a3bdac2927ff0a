/*
 * Drives a dialog that sends DCON commands over its own serial line and lists the traffic.
 * Commands, composed or typed, leave through sendCommand(), and the line's signals bring the
 * outcome back to onAnswer(), onNoAnswer() or onPortLost(). Setting a range takes two exchanges:
 * sendRangeCommand() asks "$AA2" and parks the choice in pendingRange, then onAnswer() takes the
 * baud-rate code from the reply and sends the "%" command, or refuseRange() drops it. baudCodes
 * links the two steps and also feeds the preview label, so it is emptied when the port closes or
 * its settings change.
 */
#include "calibrator.h"
#include "ui_calibrator.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>

#include "convert.h"
#include "dconline.h"
#include "exchangelog.h"
#include "fitscrollarea.h"
#include "serialports.h"
#include "windowfit.h"

namespace {

const char GreenOnBlack[] = "color:rgb(0,255,0); background-color:rgb(0,0,0)";
const char WhiteOnBlack[] = "color:rgb(255,255,255); background-color:rgb(0,0,0)";

// Range type codes of the DCON configuration command, with their texts.
struct DconRange
{
    int code;
    const char *text;
};

// The code goes into the command as two hex digits, so 0x20 is sent as "20"; the UTF-8 text is
// only for the range box. Gaps such as 0x07 or 0x16 do no harm, because the code travels as item
// data and not as the position in the box.
const DconRange Ranges[] = {
    {0x00, "KX(S)-8TI от -15 до +15 мВ"},
    {0x01, "KX(S)-8TI от -50 до +50 мВ"},
    {0x02, "KX(S)-8TI от -100 до +100 мВ"},
    {0x03, "KX(S)-8TI от -500 до +500 мВ"},
    {0x04, "KX(S)-8TI от -1 до +1 В"},
    {0x05, "KX(S)-8TI от -2,5 до +2,5 В"},
    {0x06, "KX(S)-8TI от -20 до +20 мA"},
    {0x08, "KX(S)-8AI от -10 до +10 В"},
    {0x09, "KX(S)-8AI от -5 до +5 В"},
    {0x0A, "KX(S)-8AI от -1 до +1 В"},
    {0x0B, "KX(S)-8AI от -500 до +500 мВ"},
    {0x0C, "KX(S)-8AI от -150 до +150 мВ"},
    {0x0D, "KX(S)-8AI от -20 до +20 мA"},
    {0x0E, "KX(S)-8TI Термопара типа J"},
    {0x0F, "KX(S)-8TI Термопара типа K"},
    {0x10, "KX(S)-8TI Термопара типа T"},
    {0x11, "KX(S)-8TI Термопара типа E"},
    {0x12, "KX(S)-8TI Термопара типа R"},
    {0x13, "KX(S)-8TI Термопара типа S"},
    {0x14, "KX(S)-8TI Термопара типа B"},
    {0x15, "KX(S)-8TI Термопара типа N"},
    {0x17, "KX-8TI Термопара типа L"},
    {0x20, "KX(S)-4RTD Pt 100 W100=1.385, -100...100 ºC"},
    {0x21, "KX(S)-4RTD Pt 100 W100=1.385, 0...100 ºC"},
    {0x22, "KX(S)-4RTD Pt 100 W100=1.385, 0...200 ºC"},
    {0x23, "KX(S)-4RTD Pt 100 W100=1.385, 0...600 ºC"},
    {0x24, "KX(S)-4RTD 100П W100=1.3916, -100...100 ºC"},
    {0x25, "KX(S)-4RTD 100П W100=1.3916, 0...100 ºC"},
    {0x26, "KX(S)-4RTD 100П W100=1.3916, 0...200 ºC"},
    {0x27, "KX(S)-4RTD 100П W100=1.3916, 0...600 ºC"},
    {0x28, "KX(S)-4RTD 120Н W100=1.617, -80...100 ºC"},
    {0x29, "KX(S)-4RTD 120Н W100=1.617, 0...100 ºC"},
    {0x2A, "KX(S)-4RTD Pt 1000 W100=1.385, -200...600 ºC"},
    {0x2B, "KX(S)-4RTD 50M W100=1,428, -200...200 ºC"},
    {0x2C, "KX(S)-4RTD Cu 50 W100=1,426, -50...200 ºC"},
    {0x2F, "KX(S)-4AO от 0 до 24 мА"},
    {0x30, "KX(S)-4AO от 0 до 20 мА"},
    {0x31, "KX(S)-4AO от 4 до 20 мА"},
    {0x32, "KX(S)-4AO от 0 до +10 В"},
    {0x33, "KX(S)-4AO от -10 до +10 В"},
    {0x34, "KX(S)-4AO от 0 до +5 В"},
    {0x35, "KX(S)-4AO от -5 до +5 В"},
};

const char RangeTitle[] = "Установка диапазона";
// Shown in place of a baud-rate code that is not known yet.
const char UnknownCode[] = "??";

} // namespace

Calibrator::Calibrator(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Calibrator)
    , line(new DconLine(this))
{
    ui->setupUi(this);
    exchangeLog = new ExchangeLog(ui->listWidget);
    // The port, the commands and the listing scroll where the screen is
    // too small for them; "Выход" stays in view.
    FitScrollArea::wrap(ui->verticalLayout_5, ui->horizontalLayout_2, QStringLiteral("bodyScroll"));
    WindowFit::fit(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("DCON Калибратор"));
    setMinimumWidth(640);
    ui->cbBaudRate->setInsertPolicy(QComboBox::NoInsert);

    connect(line, &DconLine::answerReceived, this, &Calibrator::onAnswer);
    connect(line, &DconLine::noAnswer, this, &Calibrator::onNoAnswer);
    // This signal and noiseReceived only write to the log. A waiting range set-up is settled by an
    // answer, by noAnswer, or by the port being closed or lost.
    connect(line, &DconLine::answerTimedOut, this,
            [this](const QString &text) { onShowStatus(QStringLiteral("Time-out: ") + text); });
    connect(line, &DconLine::noiseReceived, this,
            [this](const QByteArray &bytes) { onShowStatus(QStringLiteral("Помехи: ") + DconLine::hexBytes(bytes)); });
    connect(line, &DconLine::portLost, this, &Calibrator::onPortLost);

    const DconLine::PortGroup group{ui->cbPortName, ui->cbBaudRate, ui->cbDataBits,
                                    ui->cbParity, ui->cbStopBits};
    DconLine::fillPortsParameters(group);
    DconLine::fillPortsInfo(group);
    followCustomPortName(ui->cbPortName);
    line->followPortGroup(group);
    // Connected after the boxes have been filled, so signals caused by the filling do not reach
    // the log or forgetModules().
    connect(line, &DconLine::settingsNote, this, &Calibrator::onShowStatus);
    connect(line, &DconLine::settingsChanged, this, &Calibrator::forgetModules);

    ui->listWidget->setStyleSheet(QLatin1String(GreenOnBlack));
    ui->lbCommand->setStyleSheet(QLatin1String(WhiteOnBlack));

    ui->spID->setValue(1);
    // Set by hand because setValue() emits nothing when the box already holds 1, and
    // composeCommand() would then not run.
    ui->lbCommand->setText(QStringLiteral("^01M"));
    initRange();
    showPortOpen(false);
}

Calibrator::~Calibrator()
{
    // The line is a child object and outlives this body. Closing it could still signal slots that
    // use ui, so the connections are cut first.
    line->disconnect(this);
    line->close();
    delete ui;
}

void Calibrator::setPortSettings(ConnectSettings settings)
{
    DconLine::setPortSettings({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                               ui->cbStopBits},
                              settings);
}

void Calibrator::setRange(int range, const QString &text)
{
    // The code is stored as item data, from which on_cbRange_currentTextChanged() reads it back
    // without parsing the text.
    ui->cbRange->addItem(text, range);
}

void Calibrator::initRange()
{
    ui->cbRange->clear();
    for (const DconRange &range : Ranges)
        setRange(range.code, QString::fromUtf8(range.text));
}

void Calibrator::onShowStatus(const QString &str)
{
    exchangeLog->append(str + QStringLiteral(" -> ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void Calibrator::showPortOpen(bool open)
{
    ui->btOpenPort->setEnabled(!open);
    ui->btClosePort->setEnabled(open);
}

void Calibrator::on_btOpenPort_clicked()
{
    if (line->isOpen())
        return;
    line->setPortParam({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                        ui->cbStopBits});
    if (line->open()) {
        onShowStatus(QStringLiteral("Open %1").arg(line->portName()));
        showPortOpen(true);
    } else {
        onShowStatus(QStringLiteral("Port error: ") + line->errorString());
    }
}

// What modules reported is forgotten with the line it came over.
void Calibrator::forgetModules()
{
    baudCodes.clear();
    composeCommand();
}

void Calibrator::on_btClosePort_clicked()
{
    if (!line->close())
        return;
    forgetModules();
    // No answer can come any more, so the set-up ends here. Left waiting, it could be completed by
    // the answer to a "$AA2" sent after the port is opened again.
    if (pendingRange.id >= 0)
        refuseRange(QStringLiteral("порт закрыт"));
    onShowStatus(QStringLiteral("Port close"));
    showPortOpen(false);
}

void Calibrator::onPortLost(const QString &reason)
{
    onShowStatus(QStringLiteral("Port error: ") + reason);
    showPortOpen(false);
    forgetModules();
    if (pendingRange.id >= 0)
        refuseRange(QStringLiteral("порт закрыт: ") + reason);
}

void Calibrator::on_btExit_clicked()
{
    close();
}

void Calibrator::on_pushButton_clicked()
{
    ui->listWidget->clear();
}

// Commands of both send buttons and of the range set-up pass through here. False means the port
// was closed and nothing went out, so sendRangeCommand() sets pendingRange only on true.
bool Calibrator::sendCommand(const QString &com)
{
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Команда DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return false;
    }
    onShowStatus(QStringLiteral("Send: ") + com);
    lastCommand = com;
    static const QRegularExpression configQuery(QStringLiteral("^\\$[0-9A-Fa-f]{2}2$"));
    // Must be set before ask(). "$012" stores the address 01, while "$01M" or "$0123" resets the
    // id to -1, so that their answers are not read as a configuration.
    configQueryId = configQuery.match(com).hasMatch() ? DconLine::addressOf(com) : -1;
    line->ask(com, replyWindowMs());
    return true;
}

// An answer "!AATTCCFF" to "$AA2" tells the module's baud-rate code CC.
void Calibrator::onAnswer(const QString &text)
{
    onShowStatus(QStringLiteral("Read: ") + text);
    const int id = DconLine::addressOf(text);
    static const QRegularExpression config(QStringLiteral("^![0-9A-Fa-f]{8}$"));
    // The shape of the text alone is no proof: it counts as a configuration only if the last
    // command sent was "$AA2" to the same address.
    const bool configAnswer = id >= 0 && id == configQueryId && config.match(text).hasMatch();
    if (configAnswer) {
        // In "!01080600" the address is 01, the range type 08, the baud-rate code 06 at positions
        // 5 and 6, and the format 00, so "06" is stored for module 1.
        baudCodes.insert(id, text.mid(5, 2).toUpper());
        composeCommand();
    }
    if (pendingRange.id < 0) {
        line->endWait();
        return;
    }
    if (id != pendingRange.id)
        return;   // another module's: the set-up still waits
    line->endWait();
    // The right module answered, but not with its configuration. Its baud-rate code is still
    // unknown, so the range command must not go out.
    if (!configAnswer) {
        refuseRange(QStringLiteral("модуль ответил ") + text);
        return;
    }
    const PendingRange range = pendingRange;
    // Cleared before sending, so that the answer to the "%" command finds no waiting set-up and
    // takes the plain path above instead of starting another round.
    pendingRange = PendingRange();
    sendCommand(rangeCommand(range.id, range.range, range.format));
}

void Calibrator::onNoAnswer()
{
    onShowStatus(DconLine::noAnswerText(lastCommand));
    if (pendingRange.id >= 0)
        refuseRange(QStringLiteral("нет ответа"));
}

void Calibrator::sendRangeCommand()
{
    // The module at this address now may not be the one that reported a
    // code before (another module, another baud rate): it is asked again.
    const int id = ui->spID->value();
    // The range and format are captured now, so changing the boxes before the answer arrives does
    // not alter the command that follows.
    if (sendCommand(QStringLiteral("$") + toHex(quint32(id), 2) + QLatin1Char('2')))
        pendingRange = PendingRange{id, rangeCode, formatCode};
}

void Calibrator::refuseRange(const QString &why)
{
    // The id is needed for the message and must be copied before the reset puts it back to -1.
    const int id = pendingRange.id;
    pendingRange = PendingRange();
    const QString aa = toHex(quint32(id), 2);
    const QString text = QStringLiteral("Не удалось считать скорость обмена модуля %1 (%2): %3.\n"
                                        "Команда установки диапазона не отправлена.")
                             .arg(aa, QStringLiteral("$") + aa + QLatin1Char('2'), why);
    onShowStatus(QString::fromUtf8(RangeTitle) + QStringLiteral(": модуль ") + aa
                 + QStringLiteral(", команда не отправлена"));
    // Shown once the line has handed over what it holds.
    QTimer::singleShot(0, this, [this, text] { QMessageBox::warning(this, QString::fromUtf8(RangeTitle), text); });
}

// "%AANNTTCCFF" with NN = AA: the module keeps its address, and its baud
// rate when CC is the code it reported.
QString Calibrator::rangeCommand(int id, const QString &range, const QString &format) const
{
    const QString aa = toHex(quint32(id), 2);
    return QStringLiteral("%") + aa + aa + range + baudCodes.value(id, QString::fromUtf8(UnknownCode)) + format;
}

void Calibrator::on_btSendStCom_clicked()
{
    if (ui->cbCommands->currentIndex() == 3)
        sendRangeCommand();
    else
        sendCommand(ui->lbCommand->text());
}

// A typed command that could change a module's configuration makes the
// baud-rate codes known so far unknown again.
void Calibrator::on_btSendCommand_clicked()
{
    const QString com = ui->edComm->text();
    if (com.isEmpty())
        return;
    if (!sendCommand(com))
        return;   // kept for another try
    if (com.startsWith(QLatin1Char('%'))) {
        // All codes go, not just one: "%" can move a module to another address, and its code would
        // then be filed under the old one.
        baudCodes.clear();
        composeCommand();
    }
    ui->edComm->clear();
}

// Builds the label text from the address and the position in cbCommands, so the cases must follow
// the order of the entries there. Module 10 at index 4 gives "$0A1".
void Calibrator::composeCommand()
{
    const QString aa = toHex(quint32(ui->spID->value()), 2);
    QString com;
    switch (ui->cbCommands->currentIndex()) {
    case 0: com = QStringLiteral("^") + aa + QStringLiteral("M"); break;
    case 1: com = QStringLiteral("#") + aa; break;
    case 2: com = QStringLiteral("^") + aa; break;
    case 3: com = rangeCommand(ui->spID->value(), rangeCode, formatCode); break;
    case 4: com = QStringLiteral("$") + aa + QStringLiteral("1"); break;
    case 5: com = QStringLiteral("$") + aa + QStringLiteral("0"); break;
    case 6: com = QStringLiteral("^") + aa + QStringLiteral("E100000000"); break;
    case 7: com = QStringLiteral("$") + aa + QStringLiteral("3"); break;
    case 8: com = QStringLiteral("~") + aa + QStringLiteral("P1"); break;
    // Covers an index of -1, which a combo box reports when nothing is selected; the label keeps
    // its text.
    default: return;
    }
    ui->lbCommand->setText(com);
}

void Calibrator::on_cbCommands_currentIndexChanged(int)
{
    composeCommand();
}

void Calibrator::on_spID_valueChanged(int)
{
    composeCommand();
}

void Calibrator::on_cbRange_currentTextChanged(const QString &)
{
    const QVariant code = ui->cbRange->currentData();
    // Clearing the box leaves no current data, and the last range code then stays in force.
    if (code.isValid())
        rangeCode = toHex(quint32(code.toInt()), 2);
    composeCommand();
}

void Calibrator::on_cbFormat_currentTextChanged(const QString &arg1)
{
    // The text goes into the range command unchanged, so the box must list bare two-digit codes
    // such as "80".
    formatCode = arg1;
    composeCommand();
}
