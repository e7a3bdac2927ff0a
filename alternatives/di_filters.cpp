/*
 * Lays out and fills a two-column table on two button clicks; the second click depends on the
 * first, since it writes only into rows and columns that already exist.
 */
#include "di_filters.h"
#include "ui_di_filters.h"

#include <QHeaderView>
#include <QTableWidgetItem>

DI_Filters::DI_Filters(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DI_Filters)
{
    ui->setupUi(this);
}

DI_Filters::~DI_Filters()
{
    delete ui;
}

void DI_Filters::on_pushButton_clicked()
{
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(2);
    table->setRowCount(16);
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Has to follow setColumnCount(): labels go only to columns the table already has.
    table->setHorizontalHeaderLabels({QStringLiteral("Фольтр 0"), QStringLiteral("Фильтр 1")});
    table->horizontalHeader()->setStretchLastSection(true);
}

void DI_Filters::on_pushButton_2_clicked()
{
    // Only cells the table has: before the layout there are none.
    QTableWidget *table = ui->tableWidget;
    const QStringList texts = {QStringLiteral("F0"), QStringLiteral("F1")};
    // The table owns its items and deletes the one a new item replaces, so repeated clicks do not
    // pile them up.
    for (int row = 0; row < qMin(16, table->rowCount()); ++row) {
        for (int column = 0; column < qMin(2, table->columnCount()); ++column)
            table->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    }
}
