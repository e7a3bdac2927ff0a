#include <QtTest>

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QModbusClient>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "calibrator.h"
#include "dconform.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "serialpeer.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

// The DCON tools opened from the real main window, and the module list's
// switch of a Modbus module to DCON, against kxsim and a scripted DCON
// device.
class tst_dcontools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scannerFromMenu();
    void calibratorFromMenu();

private:
    MainWindow *newWindow(SimProcess &sim, const QByteArray &list = QByteArray());
    bool openLine();

    QTemporaryDir m_dir;
    PtyPair *pty = nullptr;
    SerialPeer *peer = nullptr;
};

namespace {

const QJsonObject Profile = QJsonDocument::fromJson(R"({
    "units": {"3": {"name": "KXS-16DI", "holding": {"512": 3, "517": 1}},
              "5": {"name": "KX-8AI", "holding": {"512": 1}}}
})").object();

QStringList listItems(QListWidget *list)
{
    QStringList items;
    for (int i = 0; list && i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

bool isConnected(MainWindow &w)
{
    return w.modbusDevice() && w.modbusDevice()->state() == QModbusDevice::ConnectedState;
}

} // namespace

void tst_dcontools::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_dcontools::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
    pty = new PtyPair;
    QVERIFY2(pty->open(), qPrintable(pty->errorString()));
    addSerialPortName(pty->programEnd());
    peer = new SerialPeer;
    QVERIFY2(peer->open(pty->simEnd()), qPrintable(peer->errorString()));
}

void tst_dcontools::cleanup()
{
    delete peer;
    peer = nullptr;
    delete pty;
    pty = nullptr;
    useSystemSerialPorts();
}

MainWindow *tst_dcontools::newWindow(SimProcess &sim, const QByteArray &list)
{
    StoreValues more{{"Port/NamePort", pty->programEnd()}, {"Port/BaudRate", 19200},
                     {"Port/TimeOut", 2000}, {"Port/Retries", 0}};
    if (!list.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("list.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return nullptr;
        file.close();
        more << qMakePair(QStringLiteral("Main/PathListModul"), QVariant(path));
    }
    return newTcpWindow(sim, m_dir.path(), Profile, more);
}

void tst_dcontools::scannerFromMenu()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newWindow(sim));
    QVERIFY(w);
    QVERIFY(isConnected(*w));
    peer->answer("^01M", {{0, "!017017\r"}});
    peer->answer("~01P1", {{0, "!01\r"}});

    bool linkClosed = false;
    QStringList found;
    QString preselected;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *form = qobject_cast<DconForm *>(widget);
        if (!form) {
            widget->close();
            return;
        }
        linkClosed = !isConnected(*w);
        preselected = child<QComboBox>(form, "cbPortName")->currentText() + QLatin1Char(' ')
                      + child<QComboBox>(form, "cbBaudRate")->currentText();
        child<QPushButton>(form, "btOpenPort")->click();
        child<QSpinBox>(form, "edBegin")->setValue(0);
        child<QSpinBox>(form, "edEnd")->setValue(2);
        child<QLineEdit>(form, "edScaneTime")->setText(QStringLiteral("100"));
        child<QPushButton>(form, "btFind")->click();
        auto *log = child<QListWidget>(form, "listWidget");
        QTRY_COMPARE_WITH_TIMEOUT(listItems(log).value(log->count() - 1), QStringLiteral("End Scane"), 20000);
        auto *modules = child<QListWidget>(form, "listName");
        found = listItems(modules);
        if (modules->count() == 1) {
            emit modules->itemClicked(modules->item(0));
            child<QPushButton>(form, "btChangeProtocol")->click();
            QTRY_VERIFY(peer->lines().contains("~01P1"));
        }
        child<QPushButton>(form, "btExit")->click();
    });
    sim.clearLog();
    action(*w, QStringLiteral("&Сканировать в DCONe"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.unexpected().isEmpty());

    QVERIFY(linkClosed);
    QCOMPARE(preselected, pty->programEnd() + QStringLiteral(" 19200"));
    QCOMPARE(found, QStringList{"7017 ID:1"});
    QCOMPARE(peer->lines(), (QList<QByteArray>{"^00M", "^01M", "^02M", "~01P1"}));
    QVERIFY(sim.requests().isEmpty());   // nothing went over Modbus
}

void tst_dcontools::calibratorFromMenu()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newWindow(sim));
    QVERIFY(w);
    peer->answer("$011", {{0, "!01\r"}});

    bool linkClosed = false;
    QStringList log;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<Calibrator *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        linkClosed = !isConnected(*w);
        child<QPushButton>(dialog, "btOpenPort")->click();
        child<QComboBox>(dialog, "cbCommands")->setCurrentIndex(4);
        child<QPushButton>(dialog, "btSendStCom")->click();
        auto *list = child<QListWidget>(dialog, "listWidget");
        QTRY_COMPARE(list->count(), 3);
        log = listItems(list);
        child<QPushButton>(dialog, "btExit")->click();
    });
    action(*w, QStringLiteral("&Калибратор"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.unexpected().isEmpty());

    QVERIFY(linkClosed);
    QCOMPARE(peer->received(), QByteArray("$011\r"));
    QVERIFY2(log.value(2).startsWith(QStringLiteral("Read: !01 -> ")), qPrintable(log.join('\n')));
}

QTEST_MAIN(tst_dcontools)
#include "tst_dcontools.moc"
