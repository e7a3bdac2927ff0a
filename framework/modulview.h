#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ModulView;
}

// What a module frame looks like for a module name: the caption naming the
// module kind found in the name, and the frame's minimum size (a height of
// 0 sets none).
struct ModulViewLook
{
    QString caption;
    int minimumWidth = 0;
    int minimumHeight = 0;
};
ModulViewLook modulViewLook(const QString &name);

// A frame for one module: titled with the module name, captioned with its
// kind, and holding the pages the owner adds as tabs on the left. Its
// reconnect button asks the owner to re-establish the connection
// (reconnect(), which the owner connects to MainWindow::on_Connect).
class ModulView : public QDialog
{
    Q_OBJECT
public:
    explicit ModulView(const QString &name, QWidget *parent = nullptr);
    ~ModulView() override;

    void addTab(QWidget *page, const QString &label);
    void showFirstTab();

signals:
    void reconnect();

private slots:
    void beginSetup();
    void on_btExit_clicked();
    void on_btReconnect_clicked();

private:
    Ui::ModulView *ui;
    QString modulName;
};
