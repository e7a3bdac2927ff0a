#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "writesweep.h"
#include "windowfixture.h"

// Every frame of the openers' tables on a module that refuses every write:
// after each control that writes (found at run time, writesweep.h), the
// frame shows what a fresh read of the module shows. tst_writesweep_silent
// sweeps them again on a module that leaves every write unanswered.
class tst_writesweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    }
    void showsWhatTheModuleHolds_data() { writesweep::rows(); }
    void showsWhatTheModuleHolds()
    {
        QFETCH(QString, opener);
        QStringList driven;
        QStringList passed;
        const QStringList faults =
            writesweep::sweepFrame(opener, m_dir.path(), writesweep::Answer::Refused, &driven, &passed);
        qInfo().noquote() << "driven:" << driven.join(QStringLiteral(", "));
        qInfo().noquote() << "passed by:" << passed.join(QStringLiteral("; "));
        for (const QString &line : faults)
            qWarning("%s", qPrintable(line));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_writesweep)
#include "tst_writesweep.moc"
