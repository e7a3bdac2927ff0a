#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QString>
#include <QWidget>

#include "corvdataunit.h"

class QStandardItemModel;
class QTimer;
class RegisterWalk;
class RTUXML;

namespace Ui {
class UModul;
}

// The universal module: the registers that the XML register map lists for
// one module type, in a table that reads them all in one pass ("Чтение")
// and writes the values typed in "Нов.знач." ("Записать"). It reaches the
// bus only through its signals, under panel code 15.
class UModul : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 15;
    // A pass that has not ended after this long is stopped.
    static constexpr int PassLimitMs = 10000;

    UModul(QString xmlPath, QString modulName, QWidget *parent = nullptr);
    ~UModul() override;

    // The registers a value typed in `row` would go to, or the refusal
    // (the shared texts, "Строка длиннее %1 символов", "readonly" for a
    // register that cannot be written).
    struct RowWrite
    {
        bool ok = false;
        bool readOnly = false;
        QVector<quint16> words;
        QString error;
    };
    static RowWrite convertRow(const CorvDataUnit &unit, const QString &text, bool hex);
    // The "Данные" text of a reply for a register of `type` and `dataType`.
    static QString replyText(QModbusDataUnit::RegisterType type, const QString &dataType,
                             const QVector<quint16> &values);

    bool passRunning() const;

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void responceError();

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString status);

private slots:
    void openFile();
    void initObject();
    void selectModul(QString name);
    void rbFilter();
    void updataTable();
    void onWaitTimer();
    void on_btReadAll_clicked();
    void on_btWriteAll_clicked();

private:
    void startPass();

    bool readAllOn = false;
    bool tableReady = false;
    QString mapStatus;
    RTUXML *rtuXml = nullptr;
    QList<CorvDataUnit> registers;
    QString modulName;
    QString xmlPath;
    QStandardItemModel *model = nullptr;
    RegisterWalk *walk = nullptr;
    QTimer *fillTimer = nullptr;
    // Table row of each read of the pass, and the read in flight.
    QList<int> passRows;
    int passPos = -1;
    Ui::UModul *ui;
};
