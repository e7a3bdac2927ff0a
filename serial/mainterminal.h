#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QWidget>

#include <memory>

class Console;
class QAction;
class QLabel;
class QToolBar;
class SettingsDialog;

// A plain serial terminal: a tool bar (port settings, open, close, clear,
// quit), the console and a status line. Typed lines go out on Enter as
// they are, and every byte received is shown. The port belongs to the
// terminal and is closed with it.
class MainTerminal : public QWidget
{
    Q_OBJECT
public:
    explicit MainTerminal(QWidget *parent = nullptr);
    ~MainTerminal() override;

    SettingsDialog *settings() const { return settingsDialog.get(); }

signals:
    void terminalClose(int index);

public slots:
    void openSerialPort();
    void closeSerialPort();
    void writeData(QByteArray data);
    void readData();
    void onQuit();
    void settingPortTerminal();
    // A port that fails while open (adapter pulled, line gone) is closed
    // and the reason is shown once.
    void handleError(QSerialPort::SerialPortError error);

private:
    QAction *newAction(const char *name, const char *icon, const QString &text);

    std::unique_ptr<SettingsDialog> settingsDialog;
    QLabel *statusLabel = nullptr;
    QToolBar *toolBar = nullptr;
    QAction *openAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *setupAction = nullptr;
    Console *console = nullptr;
    QSerialPort *serialPort = nullptr;
};
