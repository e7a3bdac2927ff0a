#pragma once

#include <QPushButton>

// A push button with a number of its own, set by the panel that builds it;
// one slot serving several such buttons reads the sender's tag to tell
// them apart.
class QTagButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QTagButton(QWidget *parent = nullptr);

    quint16 tag = 0;
};
