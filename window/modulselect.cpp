/*
 * Reads the register map once, in the constructor, and leaves either the module names in the list
 * or the reason there are none in `problem`. "OK" looks at that reason first, then at the choice,
 * and only then copies address and type into `id` and `name` and ends with 1. Cancelling ends with
 * 0 and copies nothing, so getID() and getName() give the choice only after an accepted dialog.
 */
#include "modulselect.h"
#include "ui_modulselect.h"

#include <QFile>

#include "rtuxml.h"

namespace {

// Where the map is chosen.
const QString ChooseMapText = QStringLiteral("Выберите файл карты регистров (Modbus RTU конфигураций) в меню "
                                             "«Файл» - «Параметры».");

} // namespace

ModulSelect::ModulSelect(QString path, QWidget *parent)
    : QDialog(parent)
    , rtuxml(new RTUXML(nullptr))
    , ui(new Ui::ModulSelect)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Выбор модуля и ID"));
    showNote(QString());
    // activated() comes from the user's own choice, not from setCurrentIndex(), so a search does
    // not pass through here and clears the note itself.
    connect(ui->cbNames, QOverload<int>::of(&QComboBox::activated), this, [this] { showNote(QString()); });
    if (path.trimmed().isEmpty())
        problem = QStringLiteral("Карта регистров не выбрана. ");
    else if (!QFile::exists(path))
        problem = QStringLiteral("Файл карты регистров не найден: %1. ").arg(path);
    else if (!rtuxml->openXmlFile(path))
        problem = QStringLiteral("Файл не прочитан как карта регистров: %1. ").arg(path);
    else
        initWidget();
    // With `problem` still empty the map was opened and initWidget() has run, so empty `names`
    // means a map without modules.
    if (problem.isEmpty() && names.isEmpty())
        problem = QStringLiteral("В карте регистров нет модулей: %1. ").arg(path);
    if (!problem.isEmpty())
        problem += ChooseMapText;
}

ModulSelect::~ModulSelect()
{
    delete rtuxml;
    delete ui;
}

void ModulSelect::setID(int address)
{
    ui->edID->setValue(address);
}

int ModulSelect::getID() const
{
    return id;
}

QString ModulSelect::getName() const
{
    return name;
}

// Nothing is chosen until the user chooses.
void ModulSelect::initWidget()
{
    names = rtuxml->getModulNames();
    ui->cbNames->clear();
    ui->cbNames->addItems(names);
    // Filling an empty combo box makes its first item current; -1 takes that back.
    ui->cbNames->setCurrentIndex(-1);
}

void ModulSelect::on_btOK_clicked()
{
    if (!problem.isEmpty()) {
        showNote(problem);
        return;
    }
    if (ui->cbNames->currentIndex() < 0) {
        showNote(QStringLiteral("Модуль не выбран"));
        return;
    }
    id = ui->edID->value();
    name = ui->cbNames->currentText();
    done(1);
}

void ModulSelect::on_btCancel_clicked()
{
    done(0);
}

void ModulSelect::on_lineEdit_textChanged(QString arg1)
{
    if (arg1.length() < 3) {
        showNote(QString());
        return;
    }
    // Only the typed text is upper-cased: "abc" finds a name holding "ABC".
    const QString wanted = arg1.toUpper();
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).contains(wanted, Qt::CaseSensitive)) {
            ui->cbNames->setCurrentIndex(i);
            showNote(QString());
            return;
        }
    }
    showNote(QStringLiteral("В карте регистров нет модуля «%1»").arg(arg1));
}

// The chooser's word under the search: what a search did not find, or
// what "OK" lacks. Choosing a type clears it.
void ModulSelect::showNote(const QString &text)
{
    ui->lbNote->setText(text);
    ui->lbNote->setVisible(!text.isEmpty());
}
