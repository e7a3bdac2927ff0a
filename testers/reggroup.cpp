/*
 * Builds the fields from the generated form, which the destructor deletes.
 */
#include "reggroup.h"

#include "ui_reggroup.h"

RegGroup::RegGroup(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RegGroup)
{
    ui->setupUi(this);
}

RegGroup::~RegGroup()
{
    delete ui;
}
