#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

// Shows and edits a module's common register block: name, firmware
// version, slave address, protocol, baud rate and data format. The widget
// does not talk to the bus: it asks its owner for each register group with
// `readModulConfig(register, count)` and its owner hands every result back
// through the setter of that group (name and version as text, the others
// as the register's value); `writeModulConfig(register, value)` asks for a
// write of one holding register. The owner reports the link state with
// onSetStatus().
//
// "Считать" reads the block group by group (200, 212, 512, 517, 513, 522;
// a module type containing "2C" has no data-format register 522).
// "Записать" writes address, protocol, speed and format in one go, but
// only values that came from the module and only valid ones.
class ModulConfig : public QWidget
{
    Q_OBJECT
public:
    ModulConfig(QObject *context, QString modulType, QWidget *parent = nullptr);

    void setName(QString text);
    void setVersion(QString text);
    void setAddress(uint value);
    void setProtocol(uint value);
    void setSpeed(uint value);
    void setFormat(uint value);

signals:
    void readModulConfig(uint reg, uint count);
    void writeModulConfig(uint reg, uint value);

public slots:
    void onSetStatus(bool status);

private slots:
    void onWriteClick();
    void onReadClick();
    void onCheckAddr();

private:
    bool hasFormat() const;
    // Why the shown settings cannot be written, or an empty text.
    QString writeRefusal() const;

    QObject *m_context = nullptr;
    bool m_readChain = false;
    bool m_status = false;
    QString m_modulType;

    QLineEdit *edVersion = nullptr;
    QLineEdit *edName = nullptr;
    QComboBox *cbProtocol = nullptr;
    QComboBox *cbSpeed = nullptr;
    QComboBox *cbStop = nullptr;
    QComboBox *cbParity = nullptr;
    QLineEdit *edAddress = nullptr;
    QPushButton *btWrite = nullptr;
    QPushButton *btRead = nullptr;

    // Which written settings the module has already shown: nothing is
    // written before all of them have been read.
    bool m_gotAddress = false;
    bool m_gotProtocol = false;
    bool m_gotSpeed = false;
    bool m_gotFormat = false;
};
