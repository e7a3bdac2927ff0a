#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QModelIndex>
#include <QString>

#include "corvdataunit.h"
#include "typedwrites.h"
#include "packetoutcome.h"

class QStandardItem;
class QStandardItemModel;
class RTUXML;

namespace Ui {
class RTUWidget;
}

// The register map editor and tester: the XML register map as a tree of
// module types and their registers, renamed and saved here; on its second
// tab the picked register block is read from a module into a 16-row table
// and written from the values typed there. It reaches the bus only
// through its signals, under panel code 18.
class RTUWidget : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 18;
    // The item data role that holds a register row's CorvDataUnit.
    static constexpr int UnitRole = Qt::UserRole + 2;
    static constexpr int TableRows = 16;

    explicit RTUWidget(QWidget *parent = nullptr);
    ~RTUWidget() override;

    // Loads the map at `path` with a reader of its own; false (and nothing
    // changed) when it does not exist or cannot be read.
    bool openFile(QString path);
    // "Имя модуля /A:0x00C8 /L:0x04 /R:0x04 /WR:0x02 /T:string"
    static QString regTextItem(const CorvDataUnit &ru);
    QMap<QString, QList<CorvDataUnit>> workingMap() const { return workMap; }
    bool hasUnsavedEdits() const { return dirty; }
    // The map's file: the one opened, or the one a save wrote last.
    QString filePath() const { return xmlPath; }

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // A failed read, with the reason the road gives.
    void readFailed(QModbusDataUnit request, QString reason);
    void writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end);
    void responceError();
    void reject() override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int c_modul);
    void sendStatus(QString status);
    void reConnect();

private slots:
    void onTreeViewMenuRequested(QPoint pos);
    void onActionEdit();
    void onActionInsert();
    void onActionRemove();
    void initModel();
    void initTreeView();
    void initTable();
    void modulSetModel(QStandardItem *root, QString mname);
    void onShowStatus(QString str);
    CorvDataUnit searchUnit(QString mname, int addr);
    void appendUnit(QString mname, CorvDataUnit ru);
    void on_btExit_clicked();
    void on_treeView_clicked(QModelIndex index);
    void on_btAdddModul_clicked();
    void on_btRead_clicked();
    void on_btWrite_clicked();
    void on_btSaveFileXml_clicked();
    void on_btEditModulname_clicked();
    void on_btEditReg_clicked();
    void on_btDelReg_clicked();
    void on_btAddReg_clicked();
    void on_edRegAddrHex_textChanged(QString arg1);
    void on_edRegAddrHex_2_textChanged(QString arg1);
    void on_btReConnect_clicked();
    void on_btOPenFileXml_clicked();

private:
    // The block of the read and the write.
    QModbusDataUnit block() const;
    void pickRegister(QStandardItem *item);
    void showPickedBlock(const QModbusDataUnit &before);
    void clearRegister();
    // Why `unit` is not sent, or empty.
    QString blockRefusal(const QModbusDataUnit &unit, bool write) const;
    void showRegister(const CorvDataUnit &unit);
    // True when there are no unsaved edits or the user goes on anyway.
    bool confirmDiscard();
    void releaseMap();
    QString mapFolder() const;

    quint16 valueWords[2] = {0, 0};
    QByteArray rawBytes;
    Ui::RTUWidget *ui;
    QString xmlPath;
    QString currentModul;
    RTUXML *rtuXml = nullptr;
    CorvDataUnit currentUnit;
    QModelIndex currentIndex;
    QStandardItem *currentItem = nullptr;
    QStandardItemModel *treeModel = nullptr;
    QStandardItemModel *tableModel = nullptr;
    QMap<QString, QList<CorvDataUnit>> workMap;
    bool dirty = false;
    // A block of one module: slave address, register type, start address.
    using BlockKey = QPair<int, QPair<int, int>>;
    static BlockKey blockKey(int id, const QModbusDataUnit &unit);
    void showUnread(const QModbusDataUnit &unit);
    void tellReadFailure(const QString &reason);
    void showValues(const QVector<quint16> &values, int count);

    // The read sent last and not yet answered, the slave it went to, and
    // the values each module last reported for each block.
    QModbusDataUnit pendingRead;
    int pendingId = 0;
    QMap<BlockKey, QVector<quint16>> lastValues;
    // The block the table shows and its register count; the slave the
    // last write went to.
    BlockKey shownBlock;
    int shownCount = 0;
    int writeId = 0;
    // The writes out, each with what was typed for it under "Нов.знач.":
    // it stays there until the module has confirmed the write.
    TypedWrites writesOut;
    // Modules renamed since the map was read: current name -> name in the file.
    QMap<QString, QString> renamedFrom;
};
