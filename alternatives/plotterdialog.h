#pragma once

#include <QDialog>
#include <QList>
#include <QModbusDataUnit>
#include <QString>

#include "corvdataunit.h"

class QListWidgetItem;
class RegisterPoll;
class RTUXML;

namespace Ui {
class PlotterDialog;
}

// Samples registers of one module and plots them, one line per channel.
// The user opens a module type of the XML register map, gives the module's
// address, adds up to 16 registers as channels and starts sampling: each
// tick reads the next channel through the main window's request road under
// panel code 12, and the first word of its reply becomes a sample of that
// channel. The owner connects the request signals (MainWindow::connectPanel)
// and registers the dialog for code 12 (MainWindow::setReceiver).
// Sampling runs on a RegisterPoll: one read per tick, never a second one
// while a read is unanswered, and it stops when the dialog is hidden.
class PlotterDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PanelCode = 12;
    static constexpr int MaxChanels = 16;
    static constexpr int MinInterval = 300;

    explicit PlotterDialog(QWidget *parent = nullptr);
    ~PlotterDialog() override;

    // Loads the XML register map at `path` and lists its module types.
    void openFile(QString path);

    bool isSampling() const;
    // A read has been sent and is not answered yet.
    bool isReading() const;
    int interval() const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void sendStatus(QString status);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void onGetRegister(QString mname);
    void on_btCancel_clicked();
    void on_btStart_clicked();
    void on_btStop_clicked();
    void on_btAdd_clicked();
    void on_btDel_clicked();
    void on_listModuls_itemDoubleClicked(QListWidgetItem *item);
    void on_listReg_itemClicked(QListWidgetItem *item);
    void on_listChannel_itemClicked(QListWidgetItem *item);

private:
    struct Chanel
    {
        int key = 0;
        QModbusDataUnit unit;
        bool unsignedWords = false;
    };

    // The read of the channel whose turn it is; invalid with no channels.
    QModbusDataUnit nextRead();
    bool isStale(const QModbusDataUnit &unit);
    void clearChanels();

    Ui::PlotterDialog *ui;
    RTUXML *registerMap;
    RegisterPoll *poll;

    int slaveId = 0;
    QString modulName;
    // The register last accepted from the register list.
    bool regAccepted = false;
    CorvDataUnit reg;

    QList<Chanel> channels;
    int nextKey = 1;
    int readIndex = 0;
    // Channel key of the poll's read in flight.
    int pendingKey = 0;
    // A read given up when the module changed: its answer counts no more.
    QModbusDataUnit stale;
    QListWidgetItem *selectedChannel = nullptr;
};
