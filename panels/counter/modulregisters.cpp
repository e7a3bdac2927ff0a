/*
 * Builds the set of register descriptors for one module and lays them out in a table. The
 * constructor walks a fixed list of blocks, keeps those that suit the module name and hands each
 * to add, so the map owns them until the destructor deletes them. fillTable shows the values the
 * descriptors hold at that moment and requests nothing from the module, so it has to be called
 * again once they change.
 */
#include "modulregisters.h"

#include <QHeaderView>
#include <QTableWidget>

#include "registerdesc.h"

namespace {

const int TableRows = 30;

const struct
{
    const char *name;
    const char *text;
    quint16 address;
    quint8 count;
    const char *kind;   // the module name must contain it; null: every module
} Blocks[] = {
    {"ModulName", "Наименование", 200, 4, nullptr},
    {"ModulVersion", "Версия_ПО", 212, 4, nullptr},
    {"ModulAddress", "Адрес модуля", 512, 1, nullptr},
    {"Protocol", "Протокол", 517, 1, nullptr},
    {"DataFormat", "Формат", 522, 1, nullptr},
    {"BaudRate", "Скорость RS-485", 513, 1, nullptr},
    {"idISP", "ISP", 768, 1, nullptr},
    {"WDTimer", "Таймер", 1280, 1, "DO"},
    {"Filters", "Фильтры", 4176, 1, "DI"},
    {"PID_P", "ПИД К пропорц.", 8272, 1, "AI"},
    {"PID_I", "ПИД К интеграл.", 8528, 1, "AI"},
    {"PID_D", "ПИД К дифф.", 8784, 1, "AI"},
};

} // namespace

ModulRegisters::ModulRegisters(const QString &modulName)
    : modulName(modulName)
{
    for (const auto &b : Blocks) {
        // A plain substring test: "DIO" contains "DI" and gets Filters, but not "DO", so it gets
        // no WDTimer.
        if (b.kind && !modulName.contains(QLatin1String(b.kind), Qt::CaseSensitive))
            continue;
        add(new RegisterDesc(QLatin1String(b.name), QString::fromUtf8(b.text), b.address, b.count));
    }
}

ModulRegisters::~ModulRegisters()
{
    qDeleteAll(regs);
}

void ModulRegisters::add(RegisterDesc *desc)
{
    if (!desc)
        return;
    // An unused name gives null here, which delete accepts. Storing the same pointer again must
    // not free it, hence the comparison below.
    RegisterDesc *old = regs.value(desc->name);
    regs.insert(desc->name, desc);
    if (old != desc)
        delete old;
}

RegisterDesc *ModulRegisters::get(const QString &name) const
{
    return regs.value(name);
}

void ModulRegisters::fillTable(QTableWidget *table) const
{
    // The row count is fixed, so rows past the last descriptor stay blank.
    table->setRowCount(TableRows);
    table->setColumnCount(4);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalHeaderLabels({QStringLiteral("Адрес"), QStringLiteral("Регистров (16)"),
                                      QStringLiteral("Данные (HEX)"), QStringLiteral("ACSII")});
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const int widths[] = {150, 100, 150, 200};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, widths[c]);
    auto *rows = new QHeaderView(Qt::Vertical, table);
    rows->hide();
    table->setVerticalHeader(rows);

    int row = 0;
    for (const RegisterDesc *desc : regs) {
        if (row >= TableRows)
            break;
        // setItem hands the item to the table, which deletes the one it replaces, so refilling
        // leaks nothing.
        table->setItem(row, 0, new QTableWidgetItem(desc->text));
        const QString cells[] = {QString::number(desc->count), desc->hexText(), desc->asciiText()};
        for (int c = 1; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c - 1]);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, c, item);
        }
        ++row;
    }
}
