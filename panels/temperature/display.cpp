#include "display.h"

#include "lcdstyles.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "dataunits.h"
#include "rangecombo.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "userwrite.h"

namespace {

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *bt = new QPushButton(text, parent);
    bt->setObjectName(objectName);
    return bt;
}

QGroupBox *group(const QString &title, const QString &objectName, QWidget *parent,
                 std::initializer_list<QWidget *> row)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(objectName);
    auto *layout = new QHBoxLayout(box);
    for (QWidget *w : row) {
        w->setParent(box);
        layout->addWidget(w);
    }
    return box;
}

// What " Вывести " sends for the text of edValue.
RegisterValue outValue(const QString &text)
{
    return readRegisterValue(text, RegisterField::signedWord());
}

} // namespace

Display::Display(QString name, int channels, QWidget *parent)
    : QWidget(parent)
    , name(name)
    , channels(qMax(1, channels))
    , formats(this->channels, -1)
{
    lbTitle = new QLabel(QStringLiteral(" Конфигурация дисплея"), this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setStyleSheet(titleTextStyle(lbTitle));

    cbFormat = new QComboBox(this);
    // Wide enough for its longest item.
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    cbFormat->addItem(QStringLiteral("Инж.Ед"), 1);
    cbFormat->addItem(QStringLiteral(" HEX  "), 2);
    cbFormat->addItem(QStringLiteral(" Om   "), 3);
    // No format until a read has brought the module's.
    markUnread(cbFormat);

    cbChannel = new QComboBox(this);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (int i = 0; i < this->channels; ++i)
        cbChannel->addItem(QString::number(i), i);

    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    cbMode->addItem(QStringLiteral("Модуль"), 1);
    cbMode->addItem(QStringLiteral("Ведомый ПК"), 2);
    markUnread(cbMode);

    lbHex = new QLabel(QStringLiteral("0x0000"), this);
    lbHex->setObjectName(QStringLiteral("lbHex"));
    edValue = new QLineEdit(QStringLiteral("0"), this);
    edValue->setObjectName(QStringLiteral("edValue"));
    edValue->setMaximumWidth(80);
    edValue->setAlignment(Qt::AlignCenter);

    btSetChannel = button(QStringLiteral(" Установить "), QStringLiteral("btSetChannel"), this);
    btSetMode = button(QStringLiteral(" Установить "), QStringLiteral("btSetMode"), this);
    btOut = button(QStringLiteral(" Вывести "), QStringLiteral("btOut"), this);
    btRead = button(QStringLiteral(" Считать "), QStringLiteral("btRead"), this);

    grChannel = group(QStringLiteral("Номер канал отображаемого на дисплее"), QStringLiteral("grChannel"), this,
                      {cbFormat, cbChannel, btSetChannel});
    grConfig = group(QStringLiteral("Конфигурация светодиодного дисплея"), QStringLiteral("grConfig"), this,
                     {cbMode, btRead, btSetMode});
    grOutput = group(QStringLiteral("Вывод данных на дисплей"), QStringLiteral("grOutput"), this,
                     {lbHex, edValue, btOut});

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addWidget(grChannel);
    layout->addWidget(grConfig);
    layout->addWidget(grOutput);
    layout->addStretch();

    connect(btSetChannel, &QPushButton::clicked, this, &Display::onSetChanal);
    connect(btSetMode, &QPushButton::clicked, this, &Display::onSetConfig);
    connect(btRead, &QPushButton::clicked, this, &Display::onReadAll);
    connect(btOut, &QPushButton::clicked, this, &Display::onOutData);
    connect(edValue, &QLineEdit::textChanged, this, &Display::onChangeTextData);
    connect(cbChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Display::onChannelChanged);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &Display::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &Display::readDataUnit);
    // The road tells a failed read where the user looks; the tab adds
    // nothing of its own.
    connect(walk, &RegisterWalk::finished, this, &Display::onViewData);
}

// Only the answers the pass waits for count; any other reply that
// reaches the tab changes nothing.
void Display::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

void Display::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

// The mode and the formats of every channel, one pass; what a failed read
// should have brought shows nothing.
void Display::onReadAll()
{
    lastUnit = displayConfigUnit();
    walk->clearReplies();
    walk->start({lastUnit, holdingRegistersUnit(quint16(displaySourceUnit(0).startAddress()), quint8(channels))});
}

void Display::onViewData()
{
    quint16 mode = 0;
    // A mode the list does not have shows no item and is written back as read.
    markUnread(cbMode);
    if (walk->word(displayConfigUnit().startAddress(), &mode))
        showComboCode(cbMode, mode);
    else
        showComboNoCode(cbMode);

    const QModbusDataUnit sources = walk->replies().value(displaySourceUnit(0).startAddress());
    const int read = qMin(unitLength(sources), channels);
    for (int i = 0; i < channels; ++i)
        formats[i] = i < read ? int(sources.value(i)) : -1;
    showFormat();
}

void Display::showFormat()
{
    const int code = formats.value(cbChannel->currentIndex(), -1);
    if (code < 0)
        markUnread(cbFormat);
    else
        showRead(cbFormat, cbFormat->findData(code));
}

// Another channel shows its own format, unless the user has picked one to
// set: a pick is the user's and stays.
void Display::onChannelChanged()
{
    if (!userSet(cbFormat))
        showFormat();
}

// The mode goes out once the module reported one or the user chose one;
// a mode the user picked is all the register holds.
void Display::onSetConfig()
{
    if (!hasComboCode(cbMode))
        return;
    lastUnit = displayConfigUnit();
    lastUnit.setValue(0, quint16(comboCode(cbMode)));
    std::optional<UserWrite> chosen;
    if (userSet(cbMode))
        chosen.emplace();
    emit writeDataUnit(lastUnit);
}

void Display::onSetChanal()
{
    const int channel = cbChannel->currentIndex();
    if (channel < 0 || cbFormat->currentIndex() < 0)
        return;
    lastUnit = displaySourceUnit(channel);
    lastUnit.setValue(0, quint16(cbFormat->currentData().toUInt()));
    // A format the user picked is all the register holds.
    std::optional<UserWrite> chosen;
    if (userSet(cbFormat))
        chosen.emplace();
    emit writeDataUnit(lastUnit);
}

void Display::onOutData()
{
    const RegisterValue value = outValue(edValue->text());
    if (!acceptRegisterValue(this, QStringLiteral("Вывод данных на дисплей"), value))
        return;
    lastUnit = displayValueUnit();
    lastUnit.setValue(0, value.words.value(0));
    // A number the user typed goes out as it is; the field's first text
    // is nobody's.
    std::optional<UserWrite> typed;
    if (userSet(edValue))
        typed.emplace();
    emit writeDataUnit(lastUnit);
}

// lbHex shows the 16 bits " Вывести " would send; a text that is no
// number of a register sends nothing.
void Display::onChangeTextData(QString str)
{
    const RegisterValue value = outValue(str);
    btOut->setEnabled(value.ok);
    if (value.ok)
        lbHex->setText(QStringLiteral("0x") + QString::number(value.words.value(0), 16).toUpper());
    else
        lbHex->setText(QStringLiteral("Неверное значение"));
}
