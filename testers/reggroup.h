#pragma once

#include <QWidget>

namespace Ui {
class RegGroup;
}

// A group of seventeen caption and value fields for a block of registers;
// its owner places it and fills the fields.
class RegGroup : public QWidget
{
    Q_OBJECT

public:
    explicit RegGroup(QWidget *parent = nullptr);
    ~RegGroup() override;

private:
    Ui::RegGroup *ui;
};
