#include "zi30ru.h"
#include "ui_zi30ru.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "modulidchange.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "userwrite.h"

namespace {

const QString styleNoValue = QStringLiteral("color:black; background-color:rgb(200,200,200)");
const QString styleNumberCell =
    QStringLiteral("color:black; font:bold;font: 10pt  'Times'; background-color:rgb(100,255,100)");
const QString styleBand = QStringLiteral("color:black;font:bold;  background-color:");

// Upper bounds (inclusive) of the colour bands, in tenths of a degree.
const struct
{
    int upTo;
    const char *colour;
} Bands[] = {
    {-1, "rgb(0,138,213)"},   {99, "rgb(65,189,255)"},  {199, "rgb(1,197,2)"},
    {299, "rgb(65,254,65)"},  {349, "rgb(246,246,2)"},  {399, "rgb(254,210,129)"},
    {449, "rgb(243,156,1)"},  {499, "rgb(255,113,113)"}, {1400, "rgb(243,1,0)"},
};

// The map shows nothing from 125.0 °C on: no sensor reads that high.
const int MapLimit = 1249;

const int PollPeriod = 2000;

int countAddress(int ch) { return 0x100 + 16 * ch; }
int tempAddress(int ch) { return 0x100 * ch; }
int numberAddress(int ch) { return 0x1000 + 0x100 * ch; }

QModbusDataUnit tempUnit(int ch)
{
    return inputRegistersUnit(quint16(tempAddress(ch)), ZI30RU::ChainLength);
}

QModbusDataUnit numberUnit(int ch)
{
    return inputRegistersUnit(quint16(numberAddress(ch)), ZI30RU::ChainLength);
}

// The channel whose temperatures (or, with *numbers set, sensor numbers)
// a unit carries; -1 for a unit that is no chain block.
int chainBlock(const QModbusDataUnit &unit, bool *numbers)
{
    const int address = unit.startAddress();
    if (unit.registerType() != QModbusDataUnit::InputRegisters || address < 0 || address % 0x100 != 0)
        return -1;
    *numbers = address >= numberAddress(0);
    const int ch = (*numbers ? address - numberAddress(0) : address) / 0x100;
    return ch < ZI30RU::ChanelCount ? ch : -1;
}

} // namespace

ZI30RU::ZI30RU(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ZI30RU)
{
    ui->setupUi(this);

    initChains();
    initTempMap();
    viewTempMap();
    viewChainWidget(0);

    searchWalk = new RegisterWalk(PanelCode, this);
    dataWalk = new RegisterWalk(PanelCode, this);
    for (RegisterWalk *walk : {searchWalk, dataWalk}) {
        walk->setFailurePolicy(RegisterWalk::StopOnFailure);
        connect(walk, &RegisterWalk::setCurrentModul, this, &ZI30RU::setCurrentModul);
        connect(walk, &RegisterWalk::readDataUnit, this, &ZI30RU::readDataUnit);
        connect(walk, &RegisterWalk::readDataUnit, this, [this] { ui->prBar->setValue(ui->prBar->value() + 1); });
        connect(walk, &RegisterWalk::sendStatus, this, &ZI30RU::showStatus);
    }
    connect(searchWalk, &RegisterWalk::finished, this, &ZI30RU::onSetCountSensors);
    connect(dataWalk, &RegisterWalk::finished, this, &ZI30RU::onSetTempSensors);

    poll = new RegisterPoll(PanelCode, this);
    poll->setPeriod(PollPeriod);
    poll->setRequest([this] { return pollRequest(); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &ZI30RU::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &ZI30RU::readDataUnit);

    ui->tabWidget->setCurrentIndex(0);
}

ZI30RU::~ZI30RU()
{
    delete ui;
}

// Chains of 30 positions, nothing of them read.
void ZI30RU::initChains()
{
    chains = QVector<SensorChain>(ChanelCount, SensorChain(ChainLength));
    for (int ch = 0; ch < ChanelCount; ++ch) {
        activeChanel[ch] = true;
        countRead[ch] = false;
    }
}

void ZI30RU::forgetAll()
{
    for (SensorChain &chain : chains) {
        chain.forgetTemperatures();
        chain.forgetNumbers();
    }
}

void ZI30RU::onModulIDChanged(int id)
{
    if (!modulIDChanged(&modulID, id))
        return;
    searchWalk->stop();
    dataWalk->stop();
    ui->checkBox->setChecked(false);
    initChains();
    ui->ch_list->clear();
    enableChanelControls(false);
    listedChanel = -1;
    listNumbers();
    ui->lbSelectRow->clear();
    ui->prBar->reset();
    fillChainView(curChanel);
    viewTempMap();
}

// --- requests and replies ---------------------------------------------------

void ZI30RU::on_btFindChanels_clicked()
{
    QList<QModbusDataUnit> reads;
    for (int ch = 0; ch < ChanelCount; ++ch)
        reads << holdingRegistersUnit(quint16(countAddress(ch)), 1);
    ui->prBar->setRange(0, ChanelCount);
    ui->prBar->setValue(0);
    // Counts of an earlier search must not stand in for a register that
    // answers empty now.
    searchWalk->clearReplies();
    ui->lbChainStatus->clear();
    searchWalk->start(reads);
}

// The panel's own line keeps the last failure, with the address, while
// the frame's line goes on with the poll's answers.
void ZI30RU::showStatus(const QString &text)
{
    ui->lbChainStatus->setText(modulID > 0 ? QStringLiteral("ID %1: ").arg(modulID) + text : text);
    emit sendStatus(text);
}

void ZI30RU::startDataWalk(const QList<QModbusDataUnit> &reads, bool listAfter)
{
    ui->lbChainStatus->clear();
    listAfterData = listAfter;
    dataReads = reads;
    dataWalk->clearReplies();
    dataWalk->start(reads);
}

void ZI30RU::on_btReadAll_clicked()
{
    QList<QModbusDataUnit> reads;
    for (int ch = 0; ch < ChanelCount; ++ch)
        reads << tempUnit(ch);
    for (int ch = 0; ch < ChanelCount; ++ch)
        reads << numberUnit(ch);
    ui->prBar->setRange(0, 2 * ChanelCount);
    ui->prBar->setValue(0);
    startDataWalk(reads);
}

void ZI30RU::on_btCurChanelRead_clicked()
{
    const int ch = ui->cbCurChanel->currentIndex();
    if (ch < 0 || ch >= ChanelCount)
        return;
    curChanel = ch;
    startDataWalk({tempUnit(ch)});
}

void ZI30RU::onReadTemp(int chanel)
{
    if (chanel < 0 || chanel >= ChanelCount)
        return;
    curChanel = chanel;
    startDataWalk({tempUnit(chanel)});
}

void ZI30RU::onReadNumber(int chanel)
{
    if (chanel >= 0 && chanel < ChanelCount)
        startDataWalk({numberUnit(chanel)});
}

// The read of one poll tick: the next active channel's temperatures. A data
// walk that runs keeps the channel for the next tick.
QModbusDataUnit ZI30RU::pollRequest()
{
    if (dataWalk->isRunning())
        return QModbusDataUnit();
    if (reloadChanel < 0 || reloadChanel >= ChanelCount)
        reloadChanel = 0;
    const int ch = reloadChanel++;
    if (!activeChanel[ch])
        return QModbusDataUnit();
    return tempUnit(ch);
}

void ZI30RU::setDataUnit(QModbusDataUnit unit)
{
    // A poll read is always older than a walk read of the same register
    // (the poll waits while a walk runs), so its answer comes first.
    // The poll refreshes the map, and the chain view of the channel the
    // user chose: it never puts another channel's values under its title.
    if (poll->takeReply(unit)) {
        if (!applyUnit(unit))
            return;
        fillChainView(curChanel);
        viewTempMap();
        return;
    }
    if (!searchWalk->takeReply(unit) && !dataWalk->takeReply(unit))
        qDebug() << "ZI30RU: reply not asked for, dropped:" << unit.registerType() << unit.startAddress();
}

void ZI30RU::readFailed(QModbusDataUnit request)
{
    const bool polled = poll->takeFailure(request);
    if (!polled && searchWalk->takeFailure(request)) {
        if (!searchWalk->isRunning())
            onSetCountSensors();
        return;
    }
    if (!polled && dataWalk->takeFailure(request)) {
        if (!dataWalk->isRunning())
            endDataWalk();
        return;
    }
    // A poll read (also one the poll gave up waiting for): the polled
    // channel's temperatures are unread now.
    forgetUnit(request);
    showStatus(QStringLiteral("ошибка чтения, регистр 0x") + toHex(quint32(request.startAddress()), 4));
    fillChainView(curChanel);
    viewTempMap();
}

void ZI30RU::on_checkBox_stateChanged(int arg1)
{
    if (arg1 > 0) {
        reloadChanel = 0;
        poll->start();
    } else {
        poll->stop();
    }
}

// --- what was read ----------------------------------------------------------

// The end of a search, whole or stopped by a failed read: a channel whose
// count did not come is not active. Temperatures and numbers read before
// may belong to other sensors now, and are unread.
void ZI30RU::onSetCountSensors()
{
    ui->ch_list->clear();
    forgetAll();
    for (int ch = 0; ch < ChanelCount; ++ch) {
        activeChanel[ch] = false;
        chains[ch].setCount(0);
        quint16 reported = 0;
        countRead[ch] = searchWalk->word(countAddress(ch), &reported);
        if (!countRead[ch] || reported == 0)
            continue;
        chains[ch].setCount(reported);
        QString text = QStringLiteral("Канал *%1* датчиков %2").arg(ch).arg(chains[ch].count());
        if (reported > chains[ch].count())
            text += QStringLiteral(" (модуль сообщил %1)").arg(reported);
        ui->ch_list->addItem(text);
        activeChanel[ch] = true;
        enableChanelControls(true);
    }
    listedChanel = -1;
    listNumbers();
    fillChainView(curChanel);
    viewTempMap();
}

void ZI30RU::enableChanelControls(bool enable)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->ch_list), static_cast<QWidget *>(ui->btCurChanelRead),
                       static_cast<QWidget *>(ui->checkBox), static_cast<QWidget *>(ui->cbCurChanel),
                       static_cast<QWidget *>(ui->btReadAll), static_cast<QWidget *>(ui->btReadNumbers)})
        w->setEnabled(enable);
}

bool ZI30RU::applyUnit(const QModbusDataUnit &unit)
{
    bool numbers = false;
    const int ch = chainBlock(unit, &numbers);
    const int n = unitLength(unit);
    if (ch < 0 || n <= 0)
        return false;
    const QVector<quint16> values = unit.values().mid(0, n);
    if (numbers) {
        chains[ch].setNumbers(values);
        return true;
    }
    QVector<qint16> temps;
    for (quint16 v : values)
        temps << qint16(v);
    chains[ch].setTemperatures(temps);
    return true;
}

void ZI30RU::forgetUnit(const QModbusDataUnit &read)
{
    bool numbers = false;
    const int ch = chainBlock(read, &numbers);
    if (ch < 0)
        return;
    if (numbers)
        chains[ch].forgetNumbers();
    else
        chains[ch].forgetTemperatures();
}

void ZI30RU::onSetTempSensors()
{
    endDataWalk();
}

// Every block the walk asked for shows its answer, or is unread when the
// read failed or the walk stopped before it.
void ZI30RU::endDataWalk()
{
    const QMap<int, QModbusDataUnit> &answers = dataWalk->replies(QModbusDataUnit::InputRegisters);
    for (const QModbusDataUnit &read : qAsConst(dataReads)) {
        if (!answers.contains(read.startAddress()) || !applyUnit(answers.value(read.startAddress())))
            forgetUnit(read);
    }
    fillChainView(curChanel);
    if (listAfterData && !dataReads.isEmpty()) {
        listAfterData = false;
        bool numbers = false;
        const int ch = chainBlock(dataReads.first(), &numbers);
        listedChanel = ch >= 0 && chains.at(ch).numbersRead() ? ch : -1;
        selectRow = -1;
        listNumbers();
    }
    viewTempMap();
}

void ZI30RU::test()
{
    ui->ch_list->clear();
    for (int ch = 0; ch < ChanelCount; ++ch) {
        SensorChain &chain = chains[ch];
        chain.setCount(ChainLength);
        for (int i = 0; i < ChainLength; ++i) {
            chain.at(i)->setTemperature(qint16(30 * (ch + i) - 250));
            chain.at(i)->setNumber(quint16(i));
        }
        // Test values are not the module's: nothing of them is written.
        countRead[ch] = false;
        ui->ch_list->addItem(QStringLiteral("Канал ID *%1* тест").arg(ch));
    }
}

void ZI30RU::on_btTest_clicked()
{
    test();
    viewTempMap();
}

// --- choosing the channel ---------------------------------------------------

// The channel between the first two "*" of a list item; -1 when there is none.
int ZI30RU::itemChanel(const QListWidgetItem *item) const
{
    if (!item)
        return -1;
    bool ok = false;
    const int ch = item->text().section(QLatin1Char('*'), 1, 1).toInt(&ok);
    return ok && ch >= 0 && ch < ChanelCount ? ch : -1;
}

bool ZI30RU::acceptChanel(int chanel)
{
    if (chanel < 0 || chanel >= ChanelCount)
        return false;
    if (activeChanel[chanel])
        return true;
    QMessageBox::warning(this, QStringLiteral("Выбор канала"), QStringLiteral("Канал не активен!!!"),
                         QMessageBox::Ok);
    return false;
}

void ZI30RU::selectChanel(int chanel)
{
    curChanel = chanel;
    const QSignalBlocker block(ui->cbCurChanel);
    ui->cbCurChanel->setCurrentIndex(chanel);
}

void ZI30RU::on_cbCurChanel_currentIndexChanged(int index)
{
    if (index == curChanel)
        return;
    if (acceptChanel(index)) {
        curChanel = index;
        return;
    }
    const QSignalBlocker block(ui->cbCurChanel);
    ui->cbCurChanel->setCurrentIndex(curChanel);
}

void ZI30RU::on_ch_list_itemClicked(QListWidgetItem *item)
{
    const int ch = itemChanel(item);
    if (!acceptChanel(ch))
        return;
    selectChanel(ch);
    viewChainWidget(ch);
}

void ZI30RU::on_ch_list_itemDoubleClicked(QListWidgetItem *item)
{
    const int ch = itemChanel(item);
    if (!acceptChanel(ch))
        return;
    selectChanel(ch);
    on_btCurChanelRead_clicked();
}

// --- views ------------------------------------------------------------------

QString ZI30RU::getStyle(int temp)
{
    for (const auto &band : Bands) {
        if (temp <= band.upTo)
            return styleBand + QLatin1String(band.colour);
    }
    return styleNoValue;
}

void ZI30RU::viewChainWidget(int chanel)
{
    if (chanel < 0 || chanel >= ChanelCount)
        return;
    fillChainView(chanel);
    if (chains.at(chanel).count() == 0)
        QMessageBox::warning(this, QStringLiteral("Просмотр канала"), QStringLiteral("Нет доступных датчиков!!!"),
                             QMessageBox::Ok);
}

// The rows of a channel without a chain show "*" throughout: nothing of
// another channel stays under its title.
void ZI30RU::fillChainView(int chanel)
{
    if (chanel < 0 || chanel >= ChanelCount)
        return;
    ui->grChanel->setTitle(QStringLiteral("Канал № ") + QString::number(chanel));
    const SensorChain &chain = chains.at(chanel);
    qDebug() << "Count" << chain.count();

    // The rows are made once and refilled: the view is refreshed at every
    // poll read.
    if (chainIndex.isEmpty()) {
        QFont numberFont(QStringLiteral("Times"));
        numberFont.setWeight(12);
        for (int i = 0; i < ChainLength; ++i) {
            // Each as large as its text needs in the font in use.
            auto *index = new QLabel(QString::number(i), ui->grChanel);
            index->setAlignment(Qt::AlignCenter);
            index->setStyleSheet(styleNoValue);
            // Displays: nothing typed into them would go anywhere.
            auto *number = new QLineEdit(ui->grChanel);
            number->setReadOnly(true);
            number->setAlignment(Qt::AlignCenter);
            number->setFont(numberFont);
            number->setMinimumWidth(number->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
            auto *temp = new QLineEdit(ui->grChanel);
            temp->setReadOnly(true);
            temp->setAlignment(Qt::AlignCenter);
            temp->setMinimumWidth(temp->fontMetrics().horizontalAdvance(QStringLiteral("-000.0")));
            ui->layChain->addWidget(index, i + 1, 0);
            ui->layChain->addWidget(number, i + 1, 1);
            ui->layChain->addWidget(temp, i + 1, 2);
            chainIndex << index;
            chainNumber << number;
            chainTemp << temp;
        }
    }
    for (int i = 0; i < ChainLength; ++i) {
        if (const ChainSensor *sensor = chain.at(i)) {
            chainNumber[i]->setText(sensor->hasNumber() ? QString::number(sensor->number()) : NoReadingText);
            setStyleSheetIfChanged(chainNumber[i], sensor->hasNumber() ? styleNumberCell : styleNoValue);
            const int t = sensor->temperature();
            chainTemp[i]->setText(sensor->hasTemperature() ? floatToString(t / 10.0f, 6) : NoReadingText);
            setStyleSheetIfChanged(chainTemp[i], sensor->hasTemperature() ? getStyle(t) : styleNoValue);
        } else {
            chainNumber[i]->setText(QStringLiteral("*"));
            setStyleSheetIfChanged(chainNumber[i], styleNoValue);
            chainTemp[i]->setText(QStringLiteral("*"));
            setStyleSheetIfChanged(chainTemp[i], styleNoValue);
        }
    }
}

void ZI30RU::initTempMap()
{
    for (int ch = 0; ch < ChanelCount; ++ch) {
        auto *column = new QVBoxLayout;
        auto *title = new QLabel(QStringLiteral("CH") + QString::number(ch));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        QList<QLabel *> cells;
        for (int i = 0; i < ChainLength; ++i) {
            auto *cell = new QLabel(QStringLiteral("*"));
            cell->setObjectName(QStringLiteral("lbMap%1_%2").arg(ch).arg(i));
            cell->setAlignment(Qt::AlignCenter);
            cell->setStyleSheet(styleNoValue);
            column->addWidget(cell);
            cells << cell;
        }
        mapCells.insert(ch, cells);
        ui->hbox->addLayout(column);
    }
}

// A channel without a chain shows "*" throughout, a position not read "-".
void ZI30RU::viewTempMap()
{
    for (int ch = 0; ch < ChanelCount; ++ch) {
        const SensorChain &chain = chains.at(ch);
        const QList<QLabel *> &cells = mapCells[ch];
        for (int i = 0; i < cells.size(); ++i) {
            QLabel *cell = cells.at(i);
            const ChainSensor *sensor = activeChanel[ch] ? chain.at(i) : nullptr;
            const int t = sensor ? sensor->temperature() : 0;
            if (sensor && sensor->hasTemperature() && t <= MapLimit) {
                setStyleSheetIfChanged(cell, getStyle(t));
                cell->setText(floatToString(t / 10.0f, 4));
            } else {
                setStyleSheetIfChanged(cell, styleNoValue);
                cell->setText(sensor && !sensor->hasTemperature() ? NoReadingText : QStringLiteral("*"));
            }
        }
    }
}

void ZI30RU::on_btClearMap_clicked()
{
    for (const QList<QLabel *> &cells : qAsConst(mapCells)) {
        for (QLabel *cell : cells) {
            cell->setStyleSheet(styleNoValue);
            cell->setText(QStringLiteral("*"));
        }
    }
}

// --- sensor numbers -----------------------------------------------------------

void ZI30RU::listNumbers()
{
    ui->listNumber->clear();
    if (listedChanel >= 0)
        ui->listNumber->addItems(chains.at(listedChanel).listing(listedChanel));
    ui->listNumber->setEnabled(true);
}

// The numbers of the current channel, read from the module and then listed.
void ZI30RU::on_btReadNumbers_clicked()
{
    const int ch = curChanel;
    if (!acceptChanel(ch))
        return;
    if (!countRead[ch] || chains.at(ch).count() == 0) {
        QMessageBox::warning(this, QStringLiteral("Номера датчиков"),
                             QStringLiteral("Сначала выполните поиск каналов"), QMessageBox::Ok);
        return;
    }
    listedChanel = -1;
    selectRow = -1;
    listNumbers();
    ui->lbSelectRow->clear();
    startDataWalk({numberUnit(ch)}, true);
}

void ZI30RU::on_listNumber_itemClicked(QListWidgetItem *item)
{
    if (listedChanel < 0 || !item)
        return;
    selectRow = ui->listNumber->row(item);
    if (const ChainSensor *sensor = chains.at(listedChanel).at(selectRow))
        ui->lbSelectRow->setText(sensor->text());
}

// The numbers of the listed channel, whatever the poll made current since.
void ZI30RU::moveSelected(int direction)
{
    if (listedChanel < 0 || !chains.at(listedChanel).at(selectRow))
        return;
    chains[listedChanel].moveNumber(selectRow, direction);
    listNumbers();
}

void ZI30RU::on_btBegin_clicked()
{
    moveSelected(SensorChain::ToBeginning);
}

void ZI30RU::on_btEnd_clicked()
{
    moveSelected(SensorChain::ToEnd);
}

void ZI30RU::on_btSaveNumbers_clicked()
{
    const int ch = listedChanel >= 0 ? listedChanel : curChanel;
    const SensorChain &chain = chains.at(ch);
    if (!countRead[ch] || !chain.numbersRead() || chain.count() == 0) {
        QMessageBox::warning(this, QStringLiteral("Сохранение номеров"),
                             QStringLiteral("Номера датчиков не считаны из модуля"), QMessageBox::Ok);
        return;
    }
    const QVector<quint16> numbers = chain.numbers();
    qDebug() << "chain numbers to write" << numbers;
    // Numbers the module reported at this address, in the order the user
    // chose: the holding registers they go to are never read.
    UserWrite chosen;
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, numberAddress(ch),
                                       numbers.mid(0, chain.count())));
}
