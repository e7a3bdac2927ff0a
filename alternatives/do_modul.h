#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

class BaseModul;
class QLedLabel;

namespace Ui {
class DO_Modul;
}

// A panel for a 16-output discrete module. The user switches outputs by
// clicking the lamps of the output row; the panel shows the output word and
// writes it through a base module, coil by coil (only the outputs that
// changed since the last coil write: at once with "Запись по клику", or on
// setOut()) or as holding register 0 ("Записать"). It reads nothing.
//
// The power-on and "Save mode" rows, the watchdog group and "Считать" have
// no action yet: they are disabled and their lamps gray. Without a base
// module the write controls are disabled too.
class DO_Modul : public QWidget
{
    Q_OBJECT
public:
    explicit DO_Modul(QWidget *parent = nullptr);
    ~DO_Modul() override;

    // The base module the writes go through (not owned); the owner gives
    // it, with the main window as its parent, before showing the panel.
    void setBaseModul(BaseModul *modul);

    quint32 currentWord() const { return currentOut; }
    quint32 writtenWord() const { return writtenOut; }
    QLedLabel *outputLed(int bit) const { return ledOut.value(bit, nullptr); }
    QLedLabel *powerOnLed(int bit) const { return ledPW.value(bit, nullptr); }
    QLedLabel *saveLed(int bit) const { return ledSave.value(bit, nullptr); }

private slots:
    void initLed();
    void onChangeOut();
    void onChangePW();
    void onChangeSave();
    void setOut();
    void on_chkClick_stateChanged(int arg1);
    void on_btWriteOut_clicked();

private:
    void enableWrites();

    Ui::DO_Modul *ui;
    bool clickWrite = false;
    quint32 writtenOut = 0;
    quint32 currentOut = 0;
    QPointer<BaseModul> baseModul;
    QMap<int, QLedLabel *> ledOut;
    QMap<int, QLedLabel *> ledPW;
    QMap<int, QLedLabel *> ledSave;
};
