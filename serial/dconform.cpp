#include "dconform.h"
#include "ui_dconform.h"

#include <QListWidgetItem>
#include <QMessageBox>
#include <QRegularExpression>

#include "convert.h"
#include "dconline.h"

namespace {

const char GreenOnBlack[] = "color:rgb(0,255,0); background-color:rgb(0,0,0)";
const char WhiteOnRed[] = "color:rgb(255,255,255); background-color:rgb(255,0,0)";
const char BlackOnGreen[] = "color:rgb(0,0,0); background-color:rgb(50,240,50)";
const char Placeholder[] = "TTCCFF";

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// The address of an answer "!AA..." or "?AA..."; -1 when it has none.
int answerAddress(const QString &text)
{
    if (text.size() < 3 || !isHexDigit(text.at(1)) || !isHexDigit(text.at(2)))
        return -1;
    return int(hexToUInt(text.mid(1, 2)));
}

bool isConfig(const QString &text)
{
    static const QRegularExpression sixHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return sixHex.match(text).hasMatch();
}

} // namespace

DconForm::DconForm(QWidget *parent)
    : QDialog(parent)
    , line(new DconLine(this))
    , scanTimer(new QTimer(this))
    , ui(new Ui::DconForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Сканер модулей DCON"));
    ui->cbBaudRate->setInsertPolicy(QComboBox::NoInsert);

    connect(line, &DconLine::answerReceived, this, &DconForm::onParseBuffer);
    connect(line, &DconLine::answerTimedOut, this, &DconForm::onAnswerTimedOut);
    connect(line, &DconLine::portLost, this, &DconForm::onPortLost);
    connect(scanTimer, &QTimer::timeout, this, &DconForm::onTimerScane);

    const DconLine::PortGroup group{ui->cbPortName, ui->cbBaudRate, ui->cbDataBits,
                                    ui->cbParity, ui->cbStopBits};
    DconLine::fillPortsParameters(group);
    DconLine::fillPortsInfo(group);

    const QList<QWidget *> green{ui->edNewID, ui->edCurID, ui->listWidget,
                                 ui->edConfig,  ui->edBegin, ui->edEnd};
    for (QWidget *w : green)
        w->setStyleSheet(QLatin1String(GreenOnBlack));
    ui->btStop->setStyleSheet(QLatin1String(WhiteOnRed));
    ui->btFind->setStyleSheet(QLatin1String(BlackOnGreen));
}

DconForm::~DconForm()
{
    scanTimer->stop();
    line->disconnect(this);
    line->close();
    delete ui;
}

void DconForm::setPortSettings(ConnectSettings settings)
{
    DconLine::setPortSettings({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                               ui->cbStopBits},
                              settings);
}

void DconForm::onShowStatus(const QString &str)
{
    ui->listWidget->addItem(str);
}

bool DconForm::sendCommand(const QString &com)
{
    if (!line->send(com))
        return false;
    onShowStatus(QStringLiteral("->") + com);
    return true;
}

bool DconForm::isScaning() const
{
    return scanTimer->isActive();
}

void DconForm::on_btOpenPort_clicked()
{
    if (line->isOpen()) {
        line->close();
        onShowStatus(QStringLiteral("...close"));
        ui->btOpenPort->setText(QStringLiteral("Открыть порт"));
        if (isScaning())
            endScane();
        return;
    }
    line->setPortParam({ui->cbPortName, ui->cbBaudRate, ui->cbDataBits, ui->cbParity,
                        ui->cbStopBits});
    if (line->open()) {
        onShowStatus(QStringLiteral("open %1").arg(line->portName()));
        ui->btOpenPort->setText(QStringLiteral("Закрыть порт"));
    } else {
        onShowStatus(QStringLiteral("Port error: ") + line->errorString());
    }
}

void DconForm::onPortLost(const QString &reason)
{
    onShowStatus(QStringLiteral("Port error: ") + reason);
    ui->btOpenPort->setText(QStringLiteral("Открыть порт"));
    if (isScaning())
        endScane();
}

void DconForm::on_btFind_clicked()
{
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Поиск DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return;
    }
    bool ok = false;
    const int period = ui->edScaneTime->text().trimmed().toInt(&ok);
    if (!ok || period < MinScanePeriod || period > MaxScanePeriod) {
        QMessageBox::warning(this, QStringLiteral("Поиск DCON"),
                             QStringLiteral("Период сканирования: от %1 до %2 мс")
                                 .arg(MinScanePeriod)
                                 .arg(MaxScanePeriod));
        return;
    }
    enableOFF();
    ui->listName->clear();
    ui->listWidget->clear();
    onShowStatus(QStringLiteral("Begin scane"));
    currentId = -1;
    currentAnswer.clear();
    ui->lbCurModul->setText(QStringLiteral("Текущий ответ"));
    resetConfig();
    scanTimer->setInterval(period);
    scaneId = ui->edBegin->value();
    endId = ui->edEnd->value();
    configPending = false;
    scanTimer->start();
}

void DconForm::on_btStop_clicked()
{
    if (!isScaning())
        return;
    scaneId = endId + 1;
    scanTimer->start();
}

void DconForm::onTimerScane()
{
    if (scaneId > endId) {
        endScane();
        return;
    }
    const QString prefix = ui->rbHome->isChecked() ? QStringLiteral("^") : QStringLiteral("$");
    sendCommand(prefix + toHex(quint32(scaneId), 2) + QLatin1Char('M'));
    ++scaneId;
}

void DconForm::endScane()
{
    scanTimer->stop();
    scaneId = endId + 1;
    onShowStatus(QStringLiteral("End Scane"));
    enableON();
}

void DconForm::onParseBuffer(const QString &text)
{
    onShowStatus(QStringLiteral("<- ") + text);
    const int id = answerAddress(text);
    if (!text.startsWith(QLatin1Char('!'))) {
        configPending = false;   // an error answer ends a configuration query
        return;
    }
    if (id < 0)
        return;                  // logged above, not listed
    const QString rest = text.mid(3);
    if (configPending && id == currentId) {
        configPending = false;
        ui->edConfig->setText(rest);
        configId = id;
        ui->btSetNewID->setEnabled(isConfig(rest));
        return;
    }
    ui->listName->addItem(rest + QStringLiteral(" ID:") + QString::number(id));
}

void DconForm::onAnswerTimedOut(const QString &text)
{
    onShowStatus(QStringLiteral("Time-out: ") + text);
}

void DconForm::on_listName_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString text = item->text();
    currentAnswer = text.section(QLatin1Char(' '), 0, 0);
    ui->lbCurModul->setText(QStringLiteral("Текущий ответ модуля: ") + currentAnswer);
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return;
    bool ok = false;
    const int id = parts.at(1).toInt(&ok);
    if (!ok || id < 0 || id > 255)
        return;
    currentId = id;
    if (configId != id || configPending)
        resetConfig();
    configPending = false;
    ui->edCurID->setText(toHex(quint32(currentId), 2));
    ui->edNewID->setValue(currentId);
    ui->btChangeProtocol->setEnabled(true);
}

void DconForm::resetConfig()
{
    configId = -1;
    ui->edConfig->setText(QLatin1String(Placeholder));
    ui->btSetNewID->setEnabled(false);
}

bool DconForm::moduleReady()
{
    if (currentId < 0) {
        QMessageBox::information(nullptr, QStringLiteral("Сканер DCON "),
                                 QStringLiteral("Выберите модуль из списка DCON.")
                                     + QString(21, QLatin1Char(' '))
                                     + QStringLiteral("\r\n Модуль не выбран или отсутствует в списке"));
        return false;
    }
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Команда DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return false;
    }
    return true;
}

void DconForm::on_btGetID_clicked()
{
    if (!moduleReady())
        return;
    resetConfig();
    configPending = true;
    sendCommand(QStringLiteral("$") + toHex(quint32(currentId), 2) + QLatin1Char('2'));
}

void DconForm::on_btSetNewID_clicked()
{
    if (!moduleReady())
        return;
    const QString config = ui->edConfig->text();
    if (configId != currentId || !isConfig(config))
        return;
    configPending = false;
    sendCommand(QStringLiteral("%") + toHex(quint32(currentId), 2)
                + toHex(quint32(ui->edNewID->value()), 2) + config);
}

void DconForm::on_btChangeProtocol_clicked()
{
    if (ui->listName->count() == 0) {
        QMessageBox::information(nullptr, QStringLiteral("Сканер DCON "),
                                 QStringLiteral("Необходимо провести сканирование модуля(ей)"));
        return;
    }
    if (!moduleReady())
        return;
    sendCommand(QStringLiteral("~") + toHex(quint32(currentId), 2) + QStringLiteral("P1"));
}

void DconForm::on_btSendCommand_clicked()
{
    if (!line->isOpen()) {
        QMessageBox::warning(this, QStringLiteral("Команда DCON"), QStringLiteral("Порт зыкрыт!!!"));
        return;
    }
    sendCommand(ui->edComm->text());
}

void DconForm::on_btExit_clicked()
{
    if (isScaning())
        scanTimer->stop();
    if (line->close())
        onShowStatus(QStringLiteral("...close"));
    close();
}

void DconForm::enableOFF()
{
    ui->btStop->setEnabled(true);
    ui->btFind->setEnabled(false);
    ui->btSendCommand->setEnabled(false);
    ui->btChangeProtocol->setEnabled(false);
    ui->btSetNewID->setEnabled(false);
    ui->btGetID->setEnabled(false);
}

void DconForm::enableON()
{
    ui->btFind->setEnabled(true);
    ui->btSendCommand->setEnabled(true);
    ui->btGetID->setEnabled(true);
    ui->btStop->setEnabled(false);
}
