#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ao_modul.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registervalue.h"
#include "wdtimer.h"

// Every field that takes a fraction takes "," as its decimal point as
// well as ".": the same text with either gives the same register value.
class tst_decimalcomma : public QObject
{
    Q_OBJECT

private slots:
    void sameValue_data();
    void sameValue();
};

namespace {

QString words(const RegisterValue &v)
{
    if (!v.ok)
        return QStringLiteral("refused: ") + v.error;
    QStringList list;
    for (quint16 w : v.words)
        list << hex4(w);
    return list.join(QLatin1Char(' '));
}

// What the analog output panel writes for output 0 when `text` is typed.
QString analogOutputWrite(const QString &text)
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    ModalDialogHelper dialogs;
    child<QComboBox>(&panel, "cbChanels")->setCurrentIndex(1);   // "Выход 0"
    auto *edit = child<QLineEdit>(&panel, "edWriteData0");
    edit->setText(text);
    edit->setModified(true);   // typed
    dialogs.answerMessageBox(QMessageBox::Ok);   // in case it is refused
    child<QPushButton>(&panel, "btWriteChanel")->click();
    if (!dialogs.texts().isEmpty())
        return QStringLiteral("refused: ") + dialogs.texts().join(QLatin1Char(' '));
    return link.writes.join(QLatin1Char(' '));
}

// The register value of `text` typed into the field named `field`.
QString valueOf(const QString &field, const QString &text)
{
    if (field == QLatin1String("watchdog timeout"))
        return QString::number(WDTimer::timeTenths(text));
    if (field == QLatin1String("float register"))
        return words(readRegisterValue(text, RegisterField::float32(WordOrder::LowFirst)));
    if (field == QLatin1String("coefficient in hundredths"))
        return words(readRegisterValue(text, RegisterField::scaled(1, 999, 100)));
    if (field == QLatin1String("analog output"))
        return analogOutputWrite(text);
    return QStringLiteral("no such field");
}

} // namespace

void tst_decimalcomma::sameValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("comma");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("value");

    // The watchdog tab of the analog output frame: tenths of a second.
    QTest::newRow("watchdog 2,5 s") << "watchdog timeout" << "2,5" << "2.5" << "25";
    QTest::newRow("watchdog 25,5 s") << "watchdog timeout" << "25,5" << "25.5" << "255";
    QTest::newRow("watchdog 2,35 s cut") << "watchdog timeout" << "2,35" << "2.35" << "23";
    QTest::newRow("watchdog 25,6 s refused") << "watchdog timeout" << "25,6" << "25.6" << "-1";
    // The float registers of the map editor, the universal module and the
    // regulator tabs; the CANopen configurator's value.
    QTest::newRow("float 2,5") << "float register" << "2,5" << "2.5" << "0000 4020";
    QTest::newRow("float -0,5e1") << "float register" << "-0,5e1" << "-0.5e1" << "0000 C0A0";
    QTest::newRow("float two points refused") << "float register" << "2,5,1" << "2.5.1"
                                              << "refused: Данные не число";
    // The regulator coefficients kept in hundredths.
    QTest::newRow("coefficient 2,5") << "coefficient in hundredths" << "2,5" << "2.5" << "00FA";
    // A whole number of the analog outputs, written with a zero fraction.
    QTest::newRow("analog output 2500,0") << "analog output" << "2500,0" << "2500.0" << "HR 0000=09C4";
    QTest::newRow("analog output 2,5 refused")
        << "analog output" << "2,5" << "2.5"
        << "refused: Выход 0: значение должно быть целым числом от -32768 до 32767";
}

void tst_decimalcomma::sameValue()
{
    QFETCH(QString, field);
    QFETCH(QString, comma);
    QFETCH(QString, point);
    QFETCH(QString, value);

    QCOMPARE(valueOf(field, comma), value);
    QCOMPARE(valueOf(field, point), value);
}

QTEST_MAIN(tst_decimalcomma)
#include "tst_decimalcomma.moc"
