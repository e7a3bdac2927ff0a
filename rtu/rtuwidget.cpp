#include "rtuwidget.h"
#include "columnwidths.h"
#include "ui_rtuwidget.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStyle>

#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "askyesno.h"
#include "busycursor.h"
#include "convert.h"
#include "dataunits.h"
#include "fitscrollarea.h"
#include "packetoutcome.h"
#include "registervalue.h"
#include "rtuxml.h"
#include "typedwrites.h"
#include "userwrite.h"
#include "wheelguard.h"
#include "windowfit.h"

namespace {

const QString WriteCaption = QStringLiteral("Запись данных");
const QString ReadCaption = QStringLiteral("Чтение данных");

enum Column { ColAddress, ColData, ColNew, ColNote, ColumnCount };

// The icons are made once and shared by every row: a map holds many
// thousands of registers.
QIcon modulIcon(const QString &name)
{
    static const QIcon remote(QStringLiteral(":/image/images/rmodul.png"));
    static const QIcon local(QStringLiteral(":/image/images/modul.png"));
    return name.startsWith(QLatin1String("HQ")) ? remote : local;
}

QIcon registerIcon(int type)
{
    static const QIcon icons[] = {QIcon(), QIcon(QStringLiteral(":/image/images/discret.png")),
                                  QIcon(QStringLiteral(":/image/images/coil.png")),
                                  QIcon(QStringLiteral(":/image/images/voltmetr.png")),
                                  QIcon(QStringLiteral(":/image/images/register.png"))};
    return type > 0 && type < int(sizeof icons / sizeof icons[0]) ? icons[type] : QIcon();
}

QStandardItem *centredItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

RTUWidget::BlockKey RTUWidget::blockKey(int id, const QModbusDataUnit &unit)
{
    return qMakePair(id, qMakePair(int(unit.registerType()), unit.startAddress()));
}

RTUWidget::RTUWidget(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RTUWidget)
{
    qRegisterMetaType<CorvDataUnit>("CorvDataUnit");
    ui->setupUi(this);
    // The tree and the register's tabs scroll where the screen is too
    // small for them; the tool row and the status line stay in view.
    FitScrollArea::wrap(ui->mainLayout, ui->middleRow, QStringLiteral("bodyScroll"));
    WindowFit::fit(this);
    setWindowTitle(QStringLiteral("Редактор-тестер регистров Modbus RTU"));
    rtuXml = new RTUXML(this);
    xmlPath = QString();
    ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->treeView, &QTreeView::customContextMenuRequested, this, &RTUWidget::onTreeViewMenuRequested);
    currentUnit.valid = false;
    // Another module has told nothing yet: the values of the last one go.
    connect(ui->edID, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        pendingRead = QModbusDataUnit();
        rawBytes.clear();
        shownBlock = BlockKey();
        shownCount = 0;
        for (int r = 0; tableModel && r < TableRows; ++r) {
            for (int c = 0; c < ColumnCount; ++c)
                tableModel->setItem(r, c, new QStandardItem(QString()));
        }
    });
    WheelGuard::guard(this);
}

RTUWidget::~RTUWidget()
{
    releaseMap();
    delete ui;
}

QString RTUWidget::regTextItem(const CorvDataUnit &ru)
{
    return ru.name + QStringLiteral(" /A:0x") + toHex(quint32(ru.startAddress), 4) + QStringLiteral(" /L:0x")
           + toHex(ru.valueCount, 2) + QStringLiteral(" /R:0x") + toHex(quint32(ru.registerType), 2)
           + QStringLiteral(" /WR:0x") + toHex(quint32(ru.access), 2) + QStringLiteral(" /T:") + ru.dataType;
}

// ---------------------------------------------------------------------------
// The map and its tree

bool RTUWidget::openFile(QString path)
{
    // A large map takes a while: the busy cursor shows it, and goes
    // whatever the outcome.
    BusyCursor busy;
    // A reader of its own per file: the tree and the next save hold that
    // file's types only. The map shown before goes first, whole, before
    // the new one's tree is built: two large maps are never held at once
    // beyond the new reader's records.
    auto *reader = new RTUXML(this);
    if (!reader->openXmlFile(path)) {
        delete reader;
        return false;
    }
    releaseMap();
    delete rtuXml;
    rtuXml = reader;
    // No register of the new map is picked yet: the tabs show none, and
    // nothing of the map before is read or written.
    clearRegister();
    onShowStatus(path);
    workMap = rtuXml->getMap();
    initModel();
    initTreeView();
    initTable();
    xmlPath = path;
    const QString unreadable = rtuXml->unreadableText();
    if (!unreadable.isEmpty()) {
        onShowStatus(path + QStringLiteral(": ") + unreadable);
        QMessageBox::warning(this, windowTitle(), path + QStringLiteral("\n") + unreadable);
    }
    return true;
}

void RTUWidget::initModel()
{
    QStandardItemModel *old = treeModel;
    treeModel = new QStandardItemModel(this);
    for (auto it = workMap.cbegin(); it != workMap.cend(); ++it)
        modulSetModel(treeModel->invisibleRootItem(), it.key());
    if (old) {
        ui->treeView->setModel(treeModel);
        delete old;
    }
}

void RTUWidget::initTreeView()
{
    ui->treeView->setModel(treeModel);
}

void RTUWidget::modulSetModel(QStandardItem *root, QString mname)
{
    auto *modul = new QStandardItem(modulIcon(mname), mname);
    modul->setEditable(false);
    // The rows are made before the type joins the model: no model signal
    // per register.
    const QList<CorvDataUnit> units = workMap.value(mname);
    QList<QStandardItem *> rows;
    rows.reserve(units.size());
    for (const CorvDataUnit &unit : units) {
        auto *item = new QStandardItem(registerIcon(int(unit.registerType)), regTextItem(unit));
        item->setEditable(false);
        item->setData(QVariant::fromValue(unit), UnitRole);
        rows.append(item);
    }
    modul->appendRows(rows);
    root->appendRow(modul);
}

void RTUWidget::onShowStatus(QString str)
{
    ui->lbStatus->setText(str);
}

void RTUWidget::on_treeView_clicked(QModelIndex index)
{
    if (!index.isValid() || !treeModel)
        return;
    QStandardItem *item = treeModel->itemFromIndex(index);
    if (!item)
        return;
    if (!item->parent()) {
        currentModul = item->text();
        ui->edModulName->setText(currentModul);
        ui->edRegName->clear();
        return;
    }
    pickRegister(item);
}

void RTUWidget::pickRegister(QStandardItem *item)
{
    const QModbusDataUnit before = block();
    currentUnit = item->data(UnitRole).value<CorvDataUnit>();
    currentUnit.valid = true;
    currentModul = item->parent()->text();
    ui->edModulName->setText(currentModul);
    showRegister(currentUnit);
    showPickedBlock(before);
}

// The table shows the block picked, of the module "Модуль ID:" names: what
// that module last reported of it, "-" where nothing is known. After
// another block than `before` was picked, what was typed for that one is
// gone, and the answer to a read of it is not shown.
void RTUWidget::showPickedBlock(const QModbusDataUnit &before)
{
    const QModbusDataUnit picked = block();
    const bool other = picked.registerType() != before.registerType()
                       || picked.startAddress() != before.startAddress()
                       || picked.valueCount() != before.valueCount();
    if (pendingRead.isValid()
        && (pendingRead.registerType() != picked.registerType()
            || pendingRead.startAddress() != picked.startAddress()
            || pendingRead.valueCount() != picked.valueCount()))
        pendingRead = QModbusDataUnit();
    if (!tableModel)
        return;
    if (other) {
        for (int r = 0; r < TableRows; ++r)
            tableModel->setItem(r, ColNew, new QStandardItem(QString()));
    }
    shownBlock = blockKey(ui->edID->value(), picked);
    shownCount = int(picked.valueCount());
    showValues(lastValues.value(shownBlock), shownCount);
}

// Nothing picked: both tabs show the register of an empty form, and no
// module type is chosen.
void RTUWidget::clearRegister()
{
    currentUnit = CorvDataUnit();
    currentModul.clear();
    ui->edModulName->clear();
    for (QLineEdit *name : {ui->edRegName, ui->edRegName_2})
        name->clear();
    for (QLineEdit *address : {ui->edRegAddrHex, ui->edRegAddrHex_2})
        address->setText(QStringLiteral("0"));
    for (QSpinBox *length : {ui->edLen, ui->edLen_2})
        length->setValue(length->minimum());
    for (QComboBox *box : {ui->cbRegMode, ui->cbRegMode_2, ui->cbRegType, ui->cbRegType_2, ui->cbDataType,
                           ui->cbDataType_2})
        box->setCurrentIndex(0);
}

void RTUWidget::showRegister(const CorvDataUnit &unit)
{
    ui->edRegName->setText(unit.name);
    ui->edRegName_2->setText(unit.name);
    ui->edRegAddrHex->setText(toHex(quint32(unit.startAddress), 4));
    ui->edRegAddrHex_2->setText(toHex(quint32(unit.startAddress), 4));
    ui->edLen->setValue(int(qMin(unit.valueCount, 4u)));
    ui->edLen_2->setValue(int(qMin(unit.valueCount, 4u)));
    ui->cbRegMode->setCurrentIndex(unit.access >= 0 && unit.access <= 2 ? unit.access : -1);
    ui->cbRegMode_2->setCurrentIndex(unit.access >= 0 && unit.access <= 2 ? unit.access : -1);
    ui->cbRegType->setCurrentIndex(int(unit.registerType));
    ui->cbRegType_2->setCurrentIndex(int(unit.registerType));
    ui->cbDataType->setCurrentText(unit.dataType);
    ui->cbDataType_2->setCurrentText(unit.dataType);
}

void RTUWidget::onTreeViewMenuRequested(QPoint pos)
{
    Q_UNUSED(pos)
    currentIndex = ui->treeView->currentIndex();
    if (!currentIndex.isValid() || !treeModel)
        return;
    currentItem = treeModel->itemFromIndex(currentIndex);
    if (!currentItem) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Неверный индекс!!!"));
        return;
    }
    QMenu menu;
    currentModul.clear();
    if (!currentItem->parent()) {
        currentModul = currentItem->text();
    } else {
        // The register the menu acts on is the one picked, on the tabs
        // as well.
        pickRegister(currentItem);
        QAction *insert = menu.addAction(style()->standardIcon(QStyle::SP_FileDialogListView),
                                         QStringLiteral("Добавить регистр в модуль %1 ").arg(currentModul));
        insert->setEnabled(false);
        connect(insert, &QAction::triggered, this, &RTUWidget::onActionInsert);
        QAction *edit = menu.addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation),
                                       QStringLiteral("Изменить  наименование регистра: %1").arg(currentUnit.name));
        connect(edit, &QAction::triggered, this, &RTUWidget::onActionEdit);
        menu.addSeparator();
        QAction *remove = menu.addAction(style()->standardIcon(QStyle::SP_MessageBoxCritical),
                                         QStringLiteral("Удалить регистр: %1").arg(currentUnit.name));
        remove->setEnabled(false);
        connect(remove, &QAction::triggered, this, &RTUWidget::onActionRemove);
    }
    if (!menu.isEmpty())
        menu.exec(QCursor::pos());
}

// Renames the picked register only: the record at its place in its
// type's list, in the working copy and in the tree.
void RTUWidget::onActionEdit()
{
    if (!currentUnit.valid)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(nullptr, QStringLiteral("Изменение наименование регистра"),
                                               QStringLiteral("Введите новое имя регистра"), QLineEdit::Normal,
                                               currentUnit.name, &ok);
    QList<CorvDataUnit> *list = workMap.contains(currentModul) ? &workMap[currentModul] : nullptr;
    const int place = currentItem ? currentItem->row() : -1;
    if (!ok || name.isEmpty() || !currentItem || currentModul.isEmpty() || !list || place < 0
        || place >= list->size()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Изменить имя регистра неудалось!"));
        return;
    }
    currentUnit.name = name;
    showRegister(currentUnit);
    CorvDataUnit stored = currentUnit;
    stored.valid = (*list)[place].valid;
    (*list)[place] = stored;
    currentItem->setText(regTextItem(currentUnit));
    currentItem->setData(QVariant::fromValue(currentUnit), UnitRole);
    dirty = true;
}

void RTUWidget::onActionInsert()
{
}

void RTUWidget::onActionRemove()
{
}

CorvDataUnit RTUWidget::searchUnit(QString mname, int addr)
{
    for (CorvDataUnit unit : workMap.value(mname)) {
        if (unit.startAddress == addr) {
            unit.valid = true;
            return unit;
        }
    }
    CorvDataUnit none;
    none.valid = false;
    return none;
}

void RTUWidget::appendUnit(QString mname, CorvDataUnit ru)
{
    workMap[mname].append(ru);
}

void RTUWidget::on_btAdddModul_clicked()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Новый модуль"),
                                               QStringLiteral("Введите имя модуля  (неболее 8-ми знаков)"),
                                               QLineEdit::Normal, QStringLiteral("KXSxxxxx"), &ok);
    if (!ok)
        return;
    if (name.isEmpty() || name.length() > 8 || workMap.contains(name)) {
        QMessageBox::warning(this, QStringLiteral("Новый модуль"), QStringLiteral("Некорректное имя!"));
        return;
    }
    CorvDataUnit unit;
    unit.registerType = QModbusDataUnit::HoldingRegisters;
    unit.startAddress = 0x00C8;
    unit.values = QVector<quint16>(4, 0);
    unit.valueCount = 4;
    unit.name = QStringLiteral("Имя модуля");
    unit.dataType = QStringLiteral("string");
    unit.access = 2;
    workMap.insert(name, {unit});
    renamedFrom.insert(name, QString());
    if (treeModel)
        modulSetModel(treeModel->invisibleRootItem(), name);
    dirty = true;
}

// Renames the module type picked last.
void RTUWidget::on_btEditModulname_clicked()
{
    const QString name = ui->edModulName->text().trimmed();
    if (name.isEmpty() || workMap.contains(name) || currentModul.isEmpty() || !workMap.contains(currentModul)
        || !treeModel) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Некорректное имя!"));
        return;
    }
    workMap.insert(name, workMap.take(currentModul));
    // Remembered by the name in the file (none for a module added here),
    // so that saving renames that module where it stands.
    const QString origin = renamedFrom.contains(currentModul) ? renamedFrom.take(currentModul) : currentModul;
    renamedFrom.insert(name, origin);
    const QList<QStandardItem *> rows = treeModel->findItems(currentModul);
    if (!rows.isEmpty()) {
        rows.first()->setText(name);
        rows.first()->setIcon(modulIcon(name));
    }
    currentModul = name;
    dirty = true;
}

void RTUWidget::on_btEditReg_clicked()
{
    if (!searchUnit(ui->edModulName->text(), ui->edRegAddr->value()).valid)
        QMessageBox::warning(this, QStringLiteral("Редактирование регистра"), QStringLiteral("Неверный регмстр"));
}

void RTUWidget::on_btDelReg_clicked()
{
}

void RTUWidget::on_btAddReg_clicked()
{
}

void RTUWidget::on_edRegAddrHex_textChanged(QString arg1)
{
    ui->edRegAddr->setValue(int(qMin(hexToUInt(arg1), 65535u)));
}

void RTUWidget::on_edRegAddrHex_2_textChanged(QString arg1)
{
    ui->edRegAddr_2->setValue(int(qMin(hexToUInt(arg1), 65535u)));
}

QString RTUWidget::mapFolder() const
{
    return xmlPath.isEmpty() ? QString() : QFileInfo(xmlPath).absolutePath();
}

// The status line tells how the last save ended: a save declined or
// failed replaces the text of one that succeeded before.
void RTUWidget::on_btSaveFileXml_clicked()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить файл XML"), mapFolder(),
                                                QStringLiteral("*.xml"));
    if (path.isEmpty()) {
        onShowStatus(QStringLiteral("Файл не сохранен"));
        return;
    }
    if (!path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        path += QStringLiteral(".xml");
    // New text in a file that does not read in its own encoding goes in
    // the encoding the file declares, among bytes of another.
    const QString mixed = rtuXml->mixedEncodingText(workMap, renamedFrom);
    if (!mixed.isEmpty() && !askYesNo(this, windowTitle(), mixed + QStringLiteral("\n\nСохранить?"))) {
        onShowStatus(QStringLiteral("Файл не сохранен: ") + path);
        return;
    }
    QString error;
    bool saved = false;
    {
        BusyCursor busy;
        saved = rtuXml->saveToFile(path, workMap, renamedFrom, &error);
    }
    // A failed save leaves the map's file as it was, also as the place the
    // next file dialog starts in.
    if (!saved) {
        const QString text = QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") + error;
        onShowStatus(text);
        QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    xmlPath = path;
    dirty = false;
    onShowStatus(QStringLiteral("Файл сохранен: ") + path);
}

void RTUWidget::on_btOPenFileXml_clicked()
{
    if (!confirmDiscard())
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл XML"), mapFolder(),
                                                      QStringLiteral("*.xml"));
    if (path.isEmpty())
        return;
    ui->treeView->clearSelection();
    if (!openFile(path))
        onShowStatus(QStringLiteral("Ошибка чтения файла! ") + path);
}

void RTUWidget::on_btReConnect_clicked()
{
    emit reConnect();
}

bool RTUWidget::confirmDiscard()
{
    if (!dirty)
        return true;
    return askYesNo(this, windowTitle(), QStringLiteral("Изменения не сохранены. Продолжить?"));
}

void RTUWidget::on_btExit_clicked()
{
    reject();
}

// "Выход", Escape and the window's close button all come here.
void RTUWidget::reject()
{
    if (!confirmDiscard())
        return;
    QDialog::reject();
    releaseMap();
}

// Once closed, the editor holds no map: the tree, the table, the working
// copy and the reader go, and the heap gives the pages back.
void RTUWidget::releaseMap()
{
    ui->treeView->setModel(nullptr);
    ui->tableView->setModel(nullptr);
    delete treeModel;
    treeModel = nullptr;
    delete tableModel;
    tableModel = nullptr;
    currentItem = nullptr;
    currentIndex = QModelIndex();
    currentUnit = CorvDataUnit();
    workMap.clear();
    lastValues.clear();
    writesOut.clear();
    renamedFrom.clear();
    pendingRead = QModbusDataUnit();
    shownBlock = BlockKey();
    shownCount = 0;
    delete rtuXml;
    rtuXml = new RTUXML(this);
    xmlPath.clear();
    dirty = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// ---------------------------------------------------------------------------
// Reading and writing

void RTUWidget::initTable()
{
    QStandardItemModel *old = tableModel;
    tableModel = new QStandardItemModel(TableRows, ColumnCount, this);
    const QStringList captions = {QStringLiteral("Адрес"), QStringLiteral("Данные"), QStringLiteral("Нов.знач."),
                                  QStringLiteral("Примечание")};
    for (int c = 0; c < ColumnCount; ++c)
        tableModel->setHeaderData(c, Qt::Horizontal, captions.at(c), Qt::EditRole);
    ui->tableView->setModel(tableModel);
    ui->tableView->verticalHeader()->hide();
    fitColumnWidths(ui->tableView, QVector<int>(ColumnCount, 100));
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    delete old;
}

// Before any register is picked, the block set on the read/write tab by
// hand; with nothing set there, none ("не выбран регистр").
QString RTUWidget::blockRefusal(const QModbusDataUnit &unit, bool write) const
{
    if (!currentUnit.valid && unit.registerType() == QModbusDataUnit::Invalid)
        return QStringLiteral("не выбран регистр");
    return requestRefusal(unit, write);
}

QModbusDataUnit RTUWidget::block() const
{
    if (currentUnit.valid)
        return QModbusDataUnit(currentUnit.registerType, currentUnit.startAddress, quint16(currentUnit.valueCount));
    return QModbusDataUnit(QModbusDataUnit::RegisterType(ui->cbRegType_2->currentIndex()), ui->edRegAddr_2->value(),
                           quint16(ui->edLen_2->value()));
}

void RTUWidget::on_btRead_clicked()
{
    const QModbusDataUnit unit = block();
    // A request the link would refuse (no register picked, no registers,
    // past 0xFFFF) is never sent.
    const QString refusal = blockRefusal(unit, false);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, ReadCaption, QStringLiteral("Запрос не отправлен: ") + refusal);
        return;
    }
    rawBytes.clear();
    pendingId = ui->edID->value();
    emit setCurrentID(pendingId);
    emit setCurrentModul(PanelCode);
    pendingRead = unit;
    emit readDataUnit(unit);
}

void RTUWidget::setDataUnit(QModbusDataUnit unit)
{
    // Only the answer to the read sent counts, and only as far as it goes.
    if (!pendingRead.isValid() || unit.registerType() != pendingRead.registerType()
        || unit.startAddress() != pendingRead.startAddress() || !tableModel)
        return;
    const QVector<quint16> values =
        unit.values().mid(0, qMin(unitLength(unit), int(pendingRead.valueCount())));
    const BlockKey key = blockKey(pendingId, pendingRead);
    const int asked = int(pendingRead.valueCount());
    pendingRead = QModbusDataUnit();
    if (values.size() == asked)
        lastValues.insert(key, values);
    else
        lastValues.remove(key);   // a short answer: the block is not known whole
    shownBlock = key;
    shownCount = asked;
    showValues(values, asked);
}

// The table shows the block `shownBlock` of `count` registers: `values`
// from its first row on, the rows of the block they do not reach "-" (not
// known), the rows past the block empty. What was typed under "Нов.знач."
// stays until it is written.
void RTUWidget::showValues(const QVector<quint16> &values, int count)
{
    const int start = shownBlock.second.second;
    const int n = values.size();
    rawBytes.clear();
    for (int r = 0; r < TableRows; ++r) {
        if (r < n) {
            const quint16 v = values.at(r);
            tableModel->setItem(r, ColAddress, centredItem(QStringLiteral("0x") + toHex(quint32(start + r), 4)));
            tableModel->setItem(r, ColData, centredItem(QStringLiteral("0x") + toHex(v, 4)));
            tableModel->setItem(r, ColNote, new QStandardItem(QString()));
            rawBytes.append(char(v >> 8));
            rawBytes.append(char(v & 0xFF));
            if (r < 2)
                valueWords[r] = v;
        } else if (r < count) {
            tableModel->setItem(r, ColAddress, centredItem(QStringLiteral("0x") + toHex(quint32(start + r), 4)));
            tableModel->setItem(r, ColData, centredItem(QStringLiteral("-")));
            tableModel->setItem(r, ColNote, new QStandardItem(QString()));
        } else {
            for (int c : {ColAddress, ColData, ColNote})
                tableModel->setItem(r, c, new QStandardItem(QString()));
        }
    }
    if (n == 0 || n >= TableRows)
        return;
    QString meaning;
    if (currentUnit.dataType == QLatin1String("string")) {
        const int end = rawBytes.indexOf('\0');
        meaning = QString::fromLatin1(end < 0 ? rawBytes : rawBytes.left(end));
    } else if (currentUnit.dataType == QLatin1String("float") && n >= 2) {
        // Both halves from this reply: low word first.
        const quint32 bits = quint32(valueWords[1]) << 16 | valueWords[0];
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        meaning = QString::number(double(f), 'g', 6);
    }
    tableModel->setItem(n - 1, ColNote, centredItem(meaning));
}

// What a failed read should have filled shows unread, and the block's
// values of that module are forgotten: nothing of an earlier read is
// written back after it.
void RTUWidget::showUnread(const QModbusDataUnit &unit)
{
    lastValues.remove(blockKey(pendingId, unit));
    rawBytes.clear();
    if (!tableModel)
        return;
    shownBlock = blockKey(pendingId, unit);
    shownCount = int(unit.valueCount());
    showValues({}, shownCount);
}

void RTUWidget::readFailed(QModbusDataUnit request)
{
    readFailed(request, QString());
}

void RTUWidget::readFailed(QModbusDataUnit request, QString reason)
{
    if (!pendingRead.isValid() || request.registerType() != pendingRead.registerType()
        || request.startAddress() != pendingRead.startAddress())
        return;
    tellReadFailure(reason);
}

void RTUWidget::responceError()
{
    tellReadFailure(QString());
}

// A failed read of this dialog: the table shows it unread and the status
// line says which, and why when that is known.
void RTUWidget::tellReadFailure(const QString &reason)
{
    if (!pendingRead.isValid())
        return;
    showUnread(pendingRead);
    QString text = QStringLiteral("Ошибка чтения! ID:%1 регистр 0x%2")
                       .arg(pendingId)
                       .arg(toHex(quint32(pendingRead.startAddress()), 4));
    if (!reason.isEmpty())
        text += QStringLiteral(" - ") + reason;
    onShowStatus(text);
    pendingRead = QModbusDataUnit();
}

// The block is written whole: rows without a new value carry what the
// last read of that block at this address found. Every typed value is
// checked first.
void RTUWidget::on_btWrite_clicked()
{
    if (ui->cbRegMode_2->currentIndex() == 2) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Регистр только для чтения!"));
        return;
    }
    if (!tableModel)
        return;
    const QModbusDataUnit blk = block();
    const int count = int(blk.valueCount());
    const int id = ui->edID->value();
    const QString refusal = blockRefusal(QModbusDataUnit(blk.registerType(), blk.startAddress(), count), true);
    if (!refusal.isEmpty() || count > TableRows) {
        QMessageBox::warning(this, WriteCaption,
                             QStringLiteral("Запрос не отправлен: ")
                                 + (refusal.isEmpty() ? QStringLiteral("число регистров больше %1").arg(TableRows)
                                                      : refusal));
        return;
    }

    const bool hex = ui->chkHex->isChecked();
    const QString dataType = currentUnit.valid ? currentUnit.dataType : ui->cbDataType_2->currentText();
    RegisterField field = RegisterField::word(hex);
    if (blk.registerType() == QModbusDataUnit::Coils)
        field = RegisterField::limits(0, 1, 1, WordOrder::HighFirst, hex);
    else if (dataType == QLatin1String("int16") && !hex)
        field = RegisterField::signedWord();

    QVector<quint16> values(count, 0);
    int typed = 0;
    for (int r = 0; r < count; ++r) {
        const QStandardItem *item = tableModel->item(r, ColNew);
        const QString text = item ? item->text() : QString();
        if (text.isEmpty())
            continue;
        const RegisterValue v = readRegisterValue(text, field);
        if (!acceptRegisterValue(this, WriteCaption, v))
            return;
        values[r] = v.words.value(0);
        ++typed;
    }
    if (typed == 0) {
        QMessageBox::warning(this, WriteCaption, QStringLiteral("Нет данных для записи"));
        return;
    }
    // Rows not typed carry what this module reported.
    const bool allTyped = typed == count;
    if (!allTyped) {
        const auto read = lastValues.constFind(blockKey(id, blk));
        if (read == lastValues.constEnd() || read->size() < count) {
            QMessageBox::warning(this, WriteCaption, QStringLiteral("Считайте регистры перед записью"));
            return;
        }
        for (int r = 0; r < count; ++r) {
            const QStandardItem *item = tableModel->item(r, ColNew);
            if (!item || item->text().isEmpty())
                values[r] = read->at(r);
        }
    }
    // What was typed stays under "Нов.знач." until the module has
    // confirmed its write (a refusal may come at once).
    const QModbusDataUnit unit(blk.registerType(), blk.startAddress(), values);
    QStringList typedTexts;
    for (int r = 0; r < count; ++r) {
        const QStandardItem *item = tableModel->item(r, ColNew);
        typedTexts << (item ? item->text() : QString());
    }
    writesOut.add(unit, typedTexts, id);
    emit setCurrentID(id);
    emit setCurrentModul(PanelCode);
    writeId = id;
    if (allTyped) {
        UserWrite typedOnly;
        emit writeDataUnit(unit);
    } else {
        emit writeDataUnit(unit);
    }
}

// The road tells how a write of this dialog ended. A write the module
// confirmed is what that block of that module now holds: the table shows
// it when it shows that block (or none yet, at that address), rows not
// typed in a later write carry it, and what was typed for it is done
// with. After a failed one the module's registers are not known (refused,
// or perhaps written): the block shows unknown and is read again before
// rows not typed are written; what was typed stays.
void RTUWidget::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
{
    QStringList typed;
    // The module it went to: writes to two modules may be out at once.
    int id = writeId;
    const bool typedHere = writesOut.take(unit, &typed, &id);
    const BlockKey key = blockKey(id, unit);
    // A read sent since shows the block when its answer comes.
    const bool showing = tableModel && !pendingRead.isValid();
    if (!error.isEmpty()) {
        lastValues.remove(key);
        if (showing && shownBlock == key)
            showValues({}, shownCount);
    } else {
        const QVector<quint16> values = unit.values().mid(0, unitLength(unit));
        lastValues.insert(key, values);
        // Shown only where the table shows that block, or shows none and
        // the block is the one picked: never over another map's register.
        const bool picked = key == blockKey(ui->edID->value(), block());
        if (showing && (shownBlock == key || (shownBlock == BlockKey() && picked))) {
            shownBlock = key;
            showValues(values, qMax(shownCount, values.size()));
        }
        // What was typed for it is done with, unless the table has gone
        // over to another block since.
        if (typedHere && (shownBlock == key || shownBlock == BlockKey()))
            TypedWrites::clearWritten(tableModel, 0, ColNew, typed);
    }
    onShowStatus(PacketOutcome::outcomeText(id, {unit}, {error}, {end}));
}
