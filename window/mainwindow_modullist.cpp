// The main window's module list, its picture page, the scan-list file, the
// bus scan and the printed report of the known modules (see mainwindow.cpp).

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QListWidget>
#include <QListWidgetItem>
#include <QLocale>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QModbusClient>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidgetItem>

#include "dataunits.h"
#include "findmoduldialog.h"
#include "lcdstyles.h"
#include "rtu_win.h"
#include "scanermodulname.h"
#include "scanlistfile.h"
#include "userwrite.h"
#include "wholefile.h"

namespace {

const QString ModulPicturePath = QStringLiteral(":/image/images/Moduls/");

const QString NoModulsFound = QStringLiteral("Модули не найдены");

// Resolution of the positions on the printed report.
const int ReportDotsPerInch = 600;

// Module pictures: the first text found in the list line decides.
struct ModulPicture
{
    const char *text;
    const char *file;
};

const ModulPicture ModulPictures[] = {
    {"DO", "JT16DO.jpg"}, {"DI", "JT16DI.jpg"}, {"AI", "JT8AI.jpg"},   {"4C", "DA4R.jpg"},
    {"2C", "DA4R.jpg"},   {"RTD", "JT4RTD.jpg"}, {"8R", "JT8R.jpg"},   {"TI", "JT8TI.jpg"},
    {"AO", "JT4AO.jpg"},  {"HV", "KX16HV.png"},  {"6024", "KXS6024.jpg"},
};

// The module name of a list line: the text before its first blank.
QString lineName(const QString &line)
{
    return line.split(QLatin1Char(' ')).first();
}

// The slave address of a list line, when the line holds exactly one ":";
// text after it that is not a number gives 0.
bool lineAddress(const QString &line, int *address)
{
    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    *address = parts.at(1).toInt();
    return true;
}

// The slave address of a line that opens a module: exactly one ":" and
// after it one decimal number within 1..247; -1 for any other line.
int modulLineAddress(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return -1;
    bool ok = false;
    const int address = parts.at(1).trimmed().toInt(&ok, 10);
    if (!ok || address < ScanerModulName::MinAddress || address > ScanerModulName::MaxAddress)
        return -1;
    return address;
}

// The module names of list lines by slave address, each as `name` takes
// it from its line; a line without an address names the module of the
// line before (address 0 for the first).
QMap<int, QString> namesOf(const QStringList &lines, QString (*name)(const QString &) = lineName)
{
    QMap<int, QString> names;
    int address = 0;
    for (const QString &line : lines) {
        lineAddress(line, &address);
        names.insert(address, name(line));
    }
    return names;
}

} // namespace

const QMap<int, QString> &MainWindow::modulNameMap() const
{
    return modulNames;
}

void MainWindow::setModulNameMap(const QMap<int, QString> &names)
{
    modulNames = names;
    reportNames = names;
}

QStringList MainWindow::scanList() const
{
    return scaneList;
}

// ---------------------------------------------------------------------------
// Module list

void MainWindow::showModulPicture(QString text)
{
    while (tabWidget->count() > 0) {
        QWidget *page = tabWidget->widget(0);
        tabWidget->removeTab(0);
        page->deleteLater();
    }

    QPixmap picture;
    for (const ModulPicture &row : ModulPictures) {
        if (text.contains(QLatin1String(row.text))) {
            picture.load(ModulPicturePath + QLatin1String(row.file));
            break;
        }
    }
    if (picture.isNull())
        picture = logoFor(tabWidget);

    auto *view = new QGraphicsView(this);
    auto *scene = new QGraphicsScene(view);
    scene->addPixmap(picture);
    scene->setSceneRect(picture.rect());
    view->setScene(scene);
    tabWidget->addTab(view, text);
}

QStringList MainWindow::modulListTexts() const
{
    QStringList texts;
    for (int i = 0; i < ui->modulList->count(); ++i)
        texts << ui->modulList->item(i)->text();
    return texts;
}

void MainWindow::clearModulList()
{
    ui->modulList->clear();
}

void MainWindow::on_modulList_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    showModulPicture(item->text());
}

// A right click asks for the menu of the line under the pointer, whichever
// line was clicked before; `pos` is in the list's viewport.
void MainWindow::on_modulList_customContextMenuRequested(const QPoint &pos)
{
    showModulListMenu(ui->modulList->itemAt(pos), ui->modulList->viewport()->mapToGlobal(pos));
}

// The menu key asks for the menu of the current line. Qt sends that
// request to the list itself, placed in the list's coordinates rather than
// its viewport's (and at the list's top when no line is current), so it is
// taken here and never reaches the slot above. The event's type is looked
// at first: the list outlives the form's pointers while the window is
// destroyed.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && watched == ui->modulList
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        QListWidget *list = ui->modulList;
        QListWidgetItem *item = list->currentItem();
        const QPoint at = item ? list->visualItemRect(item).center() : QPoint();
        showModulListMenu(item, list->viewport()->mapToGlobal(at));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The menu names the line it was asked on, and its command acts on that
// line's module.
void MainWindow::showModulListMenu(QListWidgetItem *item, const QPoint &globalPos)
{
    const QString text = item ? item->text() : QString();
    const QString name = lineName(text);
    if (name.isEmpty() || name == QLatin1String("Модули"))
        return;
    // Only a line that names one module gets the menu: the switch must never
    // go out as a broadcast or to a module the line does not name.
    int address = 0;
    if (!lineAddress(text, &address) || address < ScanerModulName::MinAddress
        || address > ScanerModulName::MaxAddress)
        return;
    slaveId = address;
    if (!ui->modulList->hasFocus())
        return;
    QMenu menu(this);
    QAction *toDcon = menu.addAction(QStringLiteral("Перевести в DCON -> %1").arg(text));
    connect(toDcon, &QAction::triggered, this, [this, text, address] { onSetProtocolDCON(text, address); });
    menu.exec(globalPos);
}

void MainWindow::onSetProtocolDCON(const QString &line, int address)
{
    const int answer = QMessageBox::question(this, QStringLiteral("Перевод в DCON"),
                                             QStringLiteral("Модуль: %1\nТребуется выключение питания!").arg(line),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Protocol register 0 makes the module talk DCON after a power cycle.
    // It goes to the module the question named, whatever was chosen meanwhile.
    slaveId = address;
    QModbusDataUnit unit = protocolUnit();
    unit.setValue(0, 0);
    UserWrite confirmed;
    onWriteDataUnit(unit);
}

void MainWindow::on_modulList_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item) {
        QMessageBox::warning(this, QStringLiteral("Модули и устройства"), QStringLiteral("Неверно выбран модуль!"));
        return;
    }

    const QString text = item->text();
    const QString name = lineName(text);
    // The module opens only at an address the line names plainly; a line
    // with no address, several, or one that is no slave address (0 would
    // reach every module at once, 248..255 are reserved) opens nothing,
    // rather than a module at the address of some earlier line.
    const int address = modulLineAddress(text);
    if (address < 0) {
        QMessageBox::warning(this, QStringLiteral("Модули и устройства"),
                             QStringLiteral("Неверный адрес модуля: ") + text);
        return;
    }
    slaveId = address;

    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState) {
        onStatusShow(QStringLiteral(" Модуль ") + name, 5000);
        openModulByName(name);
    } else {
        QMessageBox::warning(this, QStringLiteral("Modbus устройства"),
                             QStringLiteral("Необходимо установить ModBus соединение!"));
    }
}

void MainWindow::openModulByName(QString name)
{
    if (!modbusClient)
        return;
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Открытие формы модулей"), QStringLiteral("Модуль не выбран!"));
        return;
    }

    for (const NameOpener &row : qAsConst(nameOpeners)) {
        if (!name.contains(row.text))
            continue;
        const bool refined = !row.refined.isEmpty() && name.contains(row.refined);
        (refined ? row.openRefined : row.open)();
        return;
    }
}

void MainWindow::onTabClose(int index)
{
    QWidget *page = tabWidget->widget(index);
    if (!page)
        return;
    tabWidget->removeTab(index);
    page->deleteLater();
    if (tabWidget->count() == 0)
        showModulPicture(QStringLiteral("Corvane"));
}

// ---------------------------------------------------------------------------
// Scan-list file and bus scan

void MainWindow::onSaveFile()
{
    const QString path = connectSettings.PathListModul;
    if (path.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Сохранить файл сканирования"),
                                 QStringLiteral("Путь к файлу не задан"), QMessageBox::Ok);
        return;
    }
    saveListTo(path);
}

bool MainWindow::saveListTo(QString path)
{
    // The locale's encoding, as the loader reads it; the lines of a file
    // that did not read cleanly keep their own bytes.
    const QByteArray bytes = listFile.bytesOf(modulListTexts());
    QString reason;
    if (writeWholeFile(path, bytes, &reason, true)) {
        statusBar()->showMessage(QStringLiteral("Список сканирования %1 сохранен").arg(path));
        return true;
    }
    const QString text = QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") + reason;
    onStatusShow(text, 5000);
    QMessageBox::warning(this, QStringLiteral("Сохранить файл сканирования"), text);
    return false;
}

void MainWindow::onSaveAsFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить файл как..."),
                                                      connectSettings.PathListModul, QStringLiteral("*.txt"));
    // Cancelled: nothing is written and the list keeps its file. The new
    // name is the list's file (for "Сохранить", the next scan and the next
    // start) only once the list has been written there.
    if (!name.isEmpty() && saveListTo(name))
        connectSettings.PathListModul = name;
}

void MainWindow::onOpenFileList()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл..."),
                                                      connectSettings.PathListModul, QStringLiteral("*.txt"));
    if (name.isEmpty())
        return;
    // The opened list is the list's file from now on: Save and the next
    // scan write to it, never over the file the list came from before.
    if (onLoadFileList(name)) {
        connectSettings.PathListModul = name;
        tellUnreadList(name);
    }
}

void MainWindow::tellUnreadList(const QString &path)
{
    const QString text = listFile.unreadableText();
    if (text.isEmpty())
        return;
    onStatusShow(path + QStringLiteral(": ") + text, 0);
    QMessageBox::warning(this, windowTitle(), path + QLatin1Char('\n') + text);
}

bool MainWindow::onLoadFileList(QString fname)
{
    ScanListFile file;
    switch (file.read(fname)) {
    case ScanListRead::NotReadable:
        onStatusShow(QStringLiteral("Ошибка чтения файла!!!"), 5000);
        return false;
    case ScanListRead::NotAList:
        onStatusShow(QStringLiteral("Файл не является списком модулей"), 5000);
        return false;
    case ScanListRead::Ok:
        break;
    }

    listFile = file;
    clearModulList();
    ui->modulList->repaint();
    scaneList = listFile.lines();
    modulNames = namesOf(scaneList);
    reportNames = namesOf(scaneList, RTU_Win::lineName);
    listSource = fname;
    ui->modulList->addItems(scaneList);
    return true;
}

void MainWindow::onScaneName()
{
    const QString title = QStringLiteral("Сканирование модулей");
    if (!modbusClient) {
        QMessageBox::warning(this, title, QStringLiteral("Modbus устройство не выбрано"));
        return;
    }
    if (modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::warning(this, title, QStringLiteral("Соединение не установлено"));
        return;
    }

    showModulPicture(QStringLiteral("Corvane"));
    // Kept for a scan that the user closes before its end.
    const QStringList before = modulListTexts();
    clearModulList();

    auto *dialog = new FindModulDialog(modbusClient, this);
    dialog->setInterval(10);
    dialog->setRange(connectSettings.ScaneBegin, connectSettings.ScaneEnd);
    const QMetaObject::Connection status =
        connect(dialog, &FindModulDialog::sendStatus, this, [this](QString text) { onStatusShow(text); });

    dialog->exec();
    if (dialog->isScaneComplete()) {
        const QStringList found = dialog->getScaner()->getFoundList();
        if (found.isEmpty())
            ui->modulList->addItem(NoModulsFound);
        else
            ui->modulList->addItems(found);
        // The printed report and the RTU configurator show the scan's
        // result from now on, as the list does; a scan that found nothing
        // leaves no module names.
        scaneList = modulListTexts();
        modulNames = namesOf(found);
        reportNames = namesOf(found, RTU_Win::lineName);
        listSource.clear();
        // Written by itself only when the user asked for it; otherwise
        // Save writes the list.
        if (connectSettings.SaveScane)
            onSaveFile();
    } else {
        // Closed before the end, or cut short by a lost connection: nothing
        // is known about the line, so the list and its file stay as they
        // were (the scanner has said why it stopped).
        ui->modulList->addItems(before);
    }

    connectSettings.ScaneBegin = dialog->getStart();
    connectSettings.ScaneEnd = dialog->getRange();
    disconnect(status);
    dialog->deleteLater();
}

// ---------------------------------------------------------------------------
// Report of the known modules

void MainWindow::filePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print(&printer);
}

void MainWindow::filePrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &MainWindow::print);
    preview.setWindowFlag(Qt::WindowMinMaxButtonsHint);
    preview.exec();
}

void MainWindow::printPreviewNeeds(QPrinter *printer)
{
    print(printer);
}

void MainWindow::print(QPrinter *printer)
{
    QPainter painter(printer);

    // The page is laid out in dots of a 600 dpi printer and scaled to the
    // printer's own resolution, so that it looks the same on every printer
    // and in PDF files (at 1200 dpi unscaled, the lines would overlap).
    const qreal scale = printer->resolution() / qreal(ReportDotsPerInch);
    painter.scale(scale, scale);

    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const int w = qRound(page.width() / scale);
    const int h = qRound(page.height() / scale);
    const QRect area(0, 0, w, h);

    QFont font(QStringLiteral("times"), 14);
    font.setPixelSize((w + h) / 100);
    painter.setFont(font);

    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("KXConfig_V") + QLatin1String(ProgramVersion));
    // In Russian whatever the desktop's locale, as every other word.
    painter.drawText(area, Qt::AlignRight | Qt::AlignBottom,
                     QLocale(QLocale::Russian).toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // Where the list came from: the last scan, or the file loaded over it.
    painter.drawText(150, 250,
                     listSource.isEmpty()
                         ? QStringLiteral("Список модулей (результат сканирования)")
                         : QStringLiteral("Список модулей (файл %1)").arg(QFileInfo(listSource).fileName()));

    int y0 = 400;
    if (reportNames.isEmpty()) {
        // The first letter is a Latin "C".
        painter.drawText(200, y0, QStringLiteral("Cписок сканирования пуст..."));
    } else {
        int n = 1;
        // A name is printed whole, blanks and all.
        for (auto it = reportNames.constBegin(); it != reportNames.constEnd(); ++it, ++n) {
            painter.drawText(200, 400 + 120 * (n - 1),
                             QStringLiteral("%1  ID: %2  NAME: %3").arg(n).arg(it.key()).arg(it.value()));
        }
        y0 = 400 + 120 * reportNames.size();
    }

    if (!connectSettings.PrintPortData)
        return;

    const ConnectSettings &cs = connectSettings;
    painter.drawText(150, y0 + 150, QStringLiteral("Параметры соединения"));
    const QString lines[] = {
        QStringLiteral("--- Modbus RTU -----"),
        QStringLiteral("Порт: ") + cs.NamePort,
        QStringLiteral("Скорорсть: ") + cs.BaudRate.toString(),
        QStringLiteral("Дата биты: ") + cs.DataBits.toString(),
        QStringLiteral("Четность: ") + cs.Parity.toString(),
        QStringLiteral("Стоп биты: ") + cs.Stop.toString(),
        QStringLiteral("--- Modbus TCP -----"),
        QStringLiteral("IP порт: ") + cs.TcpPort.toString(),
        QStringLiteral("IP адрес: ") + cs.TcpAddress,
        QStringLiteral("--- Общие ------"),
        QStringLiteral("Количество запросов: ") + QString::number(cs.Retries),
        QStringLiteral("Таймаут(mS): ") + QString::number(cs.TimeOut),
    };
    int y = y0 + 300;
    for (const QString &line : lines) {
        painter.drawText(200, y, line);
        y += 120;
    }
}

QTableWidgetItem *MainWindow::nameItem(int address)
{
    return new QTableWidgetItem(modulNames.value(address));
}
