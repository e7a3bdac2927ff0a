/*
 * Reads and writes two banks of filter values, one for logic zero and one for logic one, with one
 * register per channel in each. The buttons carry tags, and the slots they share tell from the tag
 * which bank is meant. After a write the bank is read back, and the lamps change when that answer
 * reaches setDataUnit and showBank. The read-out label depends on shared state: curChanel,
 * readoutBank and the shown masks, which tell the channels whose value is known.
 */
#include "filters.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dataunits.h"
#include "qleddata.h"
#include "qtagbutton.h"
#include "registervalue.h"
#include "userwrite.h"

namespace {
const int LedsPerBank = 16;

// The numbers only have to differ from each other and from 0, which senderTag returns when no
// tagged button sent the signal.
enum Tag : quint16 {
    WriteAll0 = 10,
    WriteAll1 = 11,
    WriteChanel0 = 22,
    WriteChanel1 = 23,
    Read0 = 24,
    Read1 = 25,
};

QTagButton *tagButton(const QString &text, quint16 tag, const char *name, QWidget *parent)
{
    auto *button = new QTagButton(parent);
    button->setText(text);
    button->tag = tag;
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

quint16 senderTag(QObject *sender)
{
    auto *button = qobject_cast<QTagButton *>(sender);
    return button ? button->tag : 0;
}
} // namespace

Filters::Filters(int channels, QWidget *parent)
    : QWidget(parent)
    , chanelCount(qBound(1, channels, LedsPerBank))
{
    for (int i = 0; i < LedsPerBank; ++i) {
        // Both maps are filled in one pass, and the address of the map decides the name: led0_3 is
        // channel 3 of the first bank, led1_3 of the second.
        for (QMap<int, QLedData *> *bank : {&ledFilter0, &ledFilter1}) {
            auto *led = new QLedData(40, this);
            led->setObjectName(QStringLiteral("led%1_%2").arg(bank == &ledFilter0 ? 0 : 1).arg(i));
            led->setId(i);
            led->setState(i < chanelCount ? QLedData::StateOff : QLedData::StateDisabled);
            led->setAlignment(Qt::AlignCenter);
            // No number until the module has told it.
            led->setText(QStringLiteral("-"));
            connect(led, &QLedData::changeState, this, &Filters::onReadLedData);
            bank->insert(i, led);
        }
    }

    lbTitle = new QLabel(QStringLiteral("Модуль DI, настройка фильтров"), this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbFilter = new QLabel(this);
    lbFilter->setObjectName(QStringLiteral("lbFilter"));

    cbChanelNo = new QComboBox(this);
    cbChanelNo->setObjectName(QStringLiteral("cbChanelNo"));
    for (int i = 0; i < chanelCount; ++i)
        cbChanelNo->addItem(QString::number(i));
    cbChanelNo->setMinimumWidth(50);
    // Connected after the items are in: adding the first one makes it current, which would already
    // call the slot during filling.
    connect(cbChanelNo, &QComboBox::currentTextChanged, this, &Filters::onChangeChanel);

    auto *btChanel0 = tagButton(QStringLiteral("Записать канал"), WriteChanel0, "btWriteChanel0", this);
    auto *btAll0 = tagButton(QStringLiteral("Записать все каналы [0]"), WriteAll0, "btWriteAll0", this);
    auto *btChanel1 = tagButton(QStringLiteral("Записать канал"), WriteChanel1, "btWriteChanel1", this);
    auto *btAll1 = tagButton(QStringLiteral("Записать все каналы [1]"), WriteAll1, "btWriteAll1", this);
    auto *btRead0 = tagButton(QStringLiteral("Фильтры LOW считать"), Read0, "btRead0", this);
    auto *btRead1 = tagButton(QStringLiteral("Фильтры HIGH считать"), Read1, "btRead1", this);
    for (QTagButton *b : {btChanel0, btChanel1})
        connect(b, &QPushButton::clicked, this, &Filters::onWriteFilter);
    for (QTagButton *b : {btAll0, btAll1})
        connect(b, &QPushButton::clicked, this, &Filters::onWriteFilterAll);
    for (QTagButton *b : {btRead0, btRead1})
        connect(b, &QPushButton::clicked, this, &Filters::onReadFilterAll);

    edValue0 = new QLineEdit(this);
    edValue1 = new QLineEdit(this);
    edValue0->setObjectName(QStringLiteral("edValue0"));
    edValue1->setObjectName(QStringLiteral("edValue1"));
    for (QLineEdit *ed : {edValue0, edValue1}) {
        ed->setAlignment(Qt::AlignCenter);
        ed->setMaximumWidth(60);
    }

    auto *chanelRow = new QHBoxLayout;
    chanelRow->addWidget(new QLabel(QStringLiteral("Номер канала фильтров: "), this));
    chanelRow->addWidget(cbChanelNo);
    chanelRow->addWidget(lbFilter);
    chanelRow->addStretch();
    auto *row0 = new QHBoxLayout;
    row0->addWidget(new QLabel(QStringLiteral("Значение фильтра логического нуля     "), this));
    row0->addWidget(edValue0);
    row0->addWidget(btChanel0);
    row0->addWidget(btAll0);
    row0->addStretch();
    auto *row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("Значение фильтра логической единицы"), this));
    row1->addWidget(edValue1);
    row1->addWidget(btChanel1);
    row1->addWidget(btAll1);
    row1->addStretch();

    tabFilters = new QTabWidget(this);
    tabFilters->setObjectName(QStringLiteral("tabFilters"));
    // addTab takes over the page, which bankPage creates without a parent.
    tabFilters->addTab(bankPage(ledFilter0, btRead0), QStringLiteral("Фильтры [0] 0..15"));
    tabFilters->addTab(bankPage(ledFilter1, btRead1), QStringLiteral("Фильтры [1] 0..15"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addLayout(chanelRow);
    layout->addLayout(row0);
    layout->addLayout(row1);
    layout->addWidget(tabFilters);
    layout->addStretch();
}

// Lays out one bank as two rows of eight, each with its numbers above. The lamps were created as
// children of the panel and move to the page when the grid joins its layout.
QWidget *Filters::bankPage(const QMap<int, QLedData *> &leds, QWidget *button)
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < LedsPerBank; ++i) {
        auto *number = new QLabel(QString::number(i), page);
        number->setAlignment(Qt::AlignCenter);
        grid->addWidget(number, (i / 8) * 2, i % 8);
        grid->addWidget(leds.value(i), (i / 8) * 2 + 1, i % 8);
    }
    // Rows 0 to 3 hold numbers and lamps, so row 5 leaves an unused row above the button.
    grid->addWidget(button, 5, 0, 1, 8);
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->addLayout(grid);
    pageLayout->addStretch();
    return page;
}

// Returns false after a warning and leaves the target untouched, so the callers must stop there.
// The field allows 0..255 although a register holds 16 bits: 255 passes, 256 is refused.
bool Filters::filterValue(QLineEdit *editor, quint16 *value)
{
    const RegisterValue v = readRegisterValue(editor->text(), RegisterField::limits(0, 255));
    if (!v.ok) {
        QMessageBox::warning(this, QStringLiteral("Фильтры"),
                             QStringLiteral("Значение фильтра должно быть целым числом от 0 до 255"));
        return false;
    }
    *value = v.words.value(0);
    return true;
}

void Filters::readBank(quint16 bank)
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(bank, quint8(chanelCount)));
}

void Filters::onChangeChanel()
{
    // A chooser without a current item keeps the channel chosen before.
    if (cbChanelNo->currentIndex() < 0)
        return;
    curChanel = cbChanelNo->currentIndex();
    showReadout();
}

void Filters::onReadLedData(int id, int data)
{
    Q_UNUSED(data)
    const bool low = ledFilter0.value(id) == sender();
    // Ids repeat in both banks, so the sender's address decides the bank; a sender that is not in
    // the first map counts as the second.
    QLedData *led = low ? ledFilter0.value(id) : ledFilter1.value(id);
    if (!led || id >= chanelCount || led->state() == QLedData::StateDisabled) {
        lbFilter->setText(QStringLiteral("xx"));
        return;
    }
    readoutBank = low ? 0 : 1;
    // The bank is set first because a changed index calls onChangeChanel at once, and that already
    // redraws the read-out.
    cbChanelNo->setCurrentIndex(id);
    // Still needed when this channel was chosen already, as the chooser emits no signal then.
    showReadout();
}

void Filters::showReadout()
{
    // With a negative bank the label stays as it is; a lamp or a write sets the bank to 0 or 1.
    if (readoutBank < 0)
        return;
    const int chanel = qBound(0, curChanel, chanelCount - 1);
    const QLedData *led = (readoutBank == 0 ? ledFilter0 : ledFilter1).value(chanel);
    // One bit per channel: a mask of 5 means that channels 0 and 2 have a value, and the label
    // shows "-" for the others.
    const bool read = (shown[readoutBank] >> chanel) & 1u;
    lbFilter->setText((readoutBank == 0 ? QStringLiteral("  Фильтр 0: ") : QStringLiteral("  Фильтр 1: "))
                      + (read && led ? QString::number(led->data()) : QStringLiteral("-")));
}

void Filters::onWriteFilter()
{
    const bool low = senderTag(sender()) == WriteChanel0;
    quint16 value = 0;
    if (!filterValue(low ? edValue0 : edValue1, &value))
        return;
    const quint16 bank = low ? Bank0 : Bank1;
    const int chanel = qBound(0, curChanel, chanelCount - 1);
    // The read-out tells the written filter once the bank is read back.
    readoutBank = low ? 0 : 1;
    {
        // The UserWrite covers this single write and ends with the block, before the bank is read
        // back.
        UserWrite typed;
        emit writeDataUnit(holdingValueUnit(quint16(bank + chanel), value));
    }
    readBank(bank);
}

void Filters::onWriteFilterAll()
{
    const bool low = senderTag(sender()) == WriteAll0;
    quint16 value = 0;
    if (!filterValue(low ? edValue0 : edValue1, &value))
        return;
    const quint16 bank = low ? Bank0 : Bank1;
    readoutBank = low ? 0 : 1;
    emit setCurrentModul(PanelCode);
    {
        UserWrite typed;
        // One request carries the value once per channel: with 4 channels and 20 typed, the words
        // are 20, 20, 20, 20 from the bank's first register.
        emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, bank, QVector<quint16>(chanelCount, value)));
    }
    // Sent here and not through readBank, as the panel code was already named before the write.
    emit readDataUnit(holdingRegistersUnit(bank, quint8(chanelCount)));
}

void Filters::onReadFilterAll()
{
    readBank(senderTag(sender()) == Read1 ? Bank1 : Bank0);
}

void Filters::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters)
        return;
    if (unit.startAddress() != Bank0 && unit.startAddress() != Bank1)
        return;
    showBank(unit.startAddress() == Bank0 ? 0 : 1, unit.values().mid(0, unitLength(unit)));
}

// The bank's read failed: its filters are unknown again.
void Filters::readFailed(QModbusDataUnit request)
{
    if (request.registerType() != QModbusDataUnit::HoldingRegisters)
        return;
    if (request.startAddress() == Bank0 || request.startAddress() == Bank1)
        showBank(request.startAddress() == Bank0 ? 0 : 1, {});
}

// Channels without a value show "-".
void Filters::showBank(int bank, const QVector<quint16> &values)
{
    const QMap<int, QLedData *> &leds = bank == 0 ? ledFilter0 : ledFilter1;
    // Rebuilt from zero, so a channel missing from a short answer loses its old bit: three values
    // set the mask to 7, whatever it was.
    shown[bank] = 0;
    for (int i = 0; i < chanelCount; ++i) {
        if (i < values.size()) {
            leds.value(i)->setDataHex(values.at(i));
            shown[bank] |= 1u << i;
        } else {
            leds.value(i)->setText(QStringLiteral("-"));
        }
    }
    // Skipped when the label is showing the other bank, whose values have not changed.
    if (bank == readoutBank)
        showReadout();
}
