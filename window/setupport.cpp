#include "setupport.h"
#include "ui_setupport.h"

#include <QInputDialog>
#include <QMessageBox>

#include "fitscrollarea.h"
#include "serialports.h"
#include "windowfit.h"

// Item data of serialPortCombo: false for a port, true for the entry that
// asks for a name; the separator between them has none.
SetupPort::SetupPort(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SetupPort)
{
    ui->setupUi(this);
    // The settings scroll where the screen is too small for them;
    // "Сохранить" and "Выход" stay in view below them.
    FitScrollArea::wrap(ui->verticalLayout_2, ui->settingsBox, QStringLiteral("settingsScroll"));
    WindowFit::fit(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);

    const QStringList ports = serialPortNames();
    for (const QString &name : ports)
        ui->serialPortCombo->addItem(name, false);
    ui->serialPortCombo->insertSeparator(ui->serialPortCombo->count());
    ui->serialPortCombo->addItem(QStringLiteral("Add port..."), true);

    fitPortBox();

    m_portIndex = ports.isEmpty() ? -1 : ui->serialPortCombo->currentIndex();
    connect(ui->serialPortCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                if (isPortItem(index))
                    m_portIndex = index;
            });
    connect(ui->serialPortCombo, QOverload<int>::of(&QComboBox::activated),
            this, &SetupPort::onPortActivated);
}

SetupPort::~SetupPort()
{
    delete ui;
}

bool SetupPort::isPortItem(int index) const
{
    const QVariant data = ui->serialPortCombo->itemData(index);
    return data.isValid() && !data.toBool();
}

// Makes the port item `name` current; a name the list does not hold is
// added in front of the separator, so a port that is absent right now is
// kept rather than replaced by another.
void SetupPort::selectPortName(const QString &name)
{
    QComboBox *combo = ui->serialPortCombo;
    int index = -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (isPortItem(i) && combo->itemText(i) == name) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        index = combo->count() - 2;   // the separator's place
        combo->insertItem(index, name, false);
    }
    combo->setCurrentIndex(index);
    fitPortBox();
}

// The box (and with it the window) is as wide as its longest port name,
// so that a name added by hand shows whole.
void SetupPort::fitPortBox()
{
    QComboBox *combo = ui->serialPortCombo;
    combo->setMinimumWidth(combo->sizeHint().width());
}

void SetupPort::setStore(QSettings *store)
{
    m_store = store;
}

void SetupPort::saveToStore()
{
    m_notSaved.clear();
    if (!m_store || writeSettings(m_store, &connectSettings, &m_notSaved))
        return;
    QMessageBox::warning(this, windowTitle(),
                         m_notSaved + QStringLiteral("\nВыбранные настройки действуют до закрытия программы."));
}

void SetupPort::setSettings(ConnectSettings settings)
{
    connectSettings = settings;

    if (!connectSettings.NamePort.isEmpty())
        selectPortName(connectSettings.NamePort);

    int index = ui->baudRateCombo->findText(connectSettings.BaudRate.toString());
    if (index >= 0)
        ui->baudRateCombo->setCurrentIndex(index);
    ui->stopBitsCombo->setCurrentIndex(connectSettings.Stop.toInt());
    index = ui->dataBitsCombo->findText(connectSettings.DataBits.toString());
    if (index >= 0)
        ui->dataBitsCombo->setCurrentIndex(index);
    ui->parityCombo->setCurrentIndex(connectSettings.Parity.toInt());

    ui->spTcpPort->setValue(connectSettings.TcpPort.toInt());
    ui->tcpAddressEdit->setText(connectSettings.TcpAddress);
    ui->retriesSpin->setValue(connectSettings.Retries);
    ui->timeoutSpin->setValue(connectSettings.TimeOut);
    ui->edWriteTime->setValue(connectSettings.TimeWrite);
    ui->spWait->setValue(connectSettings.TimeWait);
    ui->chkAuto->setChecked(connectSettings.AutoConnect);

    onSelectPort();
}

void SetupPort::onSelectPort()
{
    const bool serial = connectSettings.ConnectSerial;
    // Each label is enabled with its field.
    const QList<QWidget *> serialFields{ui->serialPortLabel, ui->serialPortCombo, ui->parityLabel,
                                        ui->parityCombo,     ui->stopBitsLabel,   ui->stopBitsCombo,
                                        ui->dataBitsLabel,   ui->dataBitsCombo,   ui->baudRateLabel,
                                        ui->baudRateCombo};
    for (QWidget *w : serialFields)
        w->setEnabled(serial);
    const QList<QWidget *> tcpFields{ui->tcpPortLabel, ui->spTcpPort, ui->tcpAddressLabel, ui->tcpAddressEdit};
    for (QWidget *w : tcpFields)
        w->setEnabled(!serial);
    if (serial) {
        ui->serialRadio->setChecked(true);
        ui->chkAuto->setChecked(connectSettings.AutoConnect);
    } else {
        ui->tcpRadio->setChecked(true);
        ui->chkAuto->setChecked(false);
    }
}

void SetupPort::on_serialRadio_toggled(bool checked)
{
    connectSettings.ConnectSerial = checked;
    onSelectPort();
}

// "Add port..." asks for any port name or device path, which the serial
// tools list from then on too; cancelling returns to the port that was
// current before.
void SetupPort::onPortActivated(int index)
{
    if (!ui->serialPortCombo->itemData(index).toBool())
        return;

    bool ok = false;
    const QString name = QInputDialog::getText(this, windowTitle(),
                                               QStringLiteral("Имя или путь порта:"),
                                               QLineEdit::Normal, QString(), &ok).trimmed();
    if (ok && !name.isEmpty()) {
        addSerialPortName(name);
        selectPortName(name);
    } else {
        ui->serialPortCombo->setCurrentIndex(m_portIndex);
    }
}

void SetupPort::changeValue()
{
    connectSettings.ConnectSerial = ui->serialRadio->isChecked();
    // Only a port item names a port; the separator and "Add port..." keep
    // the name the record already has.
    if (isPortItem(ui->serialPortCombo->currentIndex()))
        connectSettings.NamePort = ui->serialPortCombo->currentText();
    connectSettings.BaudRate = ui->baudRateCombo->currentText().toInt();
    connectSettings.DataBits = ui->dataBitsCombo->currentText().toInt();
    connectSettings.Parity = ui->parityCombo->currentIndex();
    connectSettings.Stop = ui->stopBitsCombo->currentIndex();
    connectSettings.TcpPort = ui->spTcpPort->value();
    connectSettings.TcpAddress = ui->tcpAddressEdit->text();
    connectSettings.TimeOut = ui->timeoutSpin->value();
    connectSettings.TimeWrite = ui->edWriteTime->value();
    connectSettings.TimeWait = ui->spWait->value();
    connectSettings.Retries = ui->retriesSpin->value();
    connectSettings.AutoConnect = ui->chkAuto->isChecked();
}

void SetupPort::on_setButton_clicked()
{
    changeValue();
    saveToStore();
    done(1);
}

void SetupPort::on_disconnectButton_clicked()
{
    done(0);
}
