#pragma once

#include <QLabel>

class QMouseEvent;

// A lamp that carries a number and shows it as its text: orange (state 0),
// blue (state 1) or gray (state 2); other state numbers are kept without
// changing the look. While blocked it ignores setData. A click reports the
// id and the number and changes nothing.
class QLedData : public QLabel
{
    Q_OBJECT
public:
    enum State { StateOn = 0, StateOff = 1, StateDisabled = 2 };

    explicit QLedData(QWidget *parent = nullptr);
    explicit QLedData(int size, QWidget *parent = nullptr);
    // Not fixed: width and height are only the minimum size.
    explicit QLedData(int width, int height, QWidget *parent = nullptr);

    void setId(int id);
    int id() const { return m_id; }
    int data() const { return m_data; }
    bool isBlocked() const { return m_blocked; }
    int state() const { return m_state; }

    void setData(int value);
    void setDataHex(int value);
    void setBlock(bool block);

public slots:
    void setState(QLedData::State state);
    void setState(bool state);

signals:
    void changeState(int id, int data);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setLampSize(int size);

    int m_id = 0;
    int m_data = 0;
    bool m_blocked = false;
    int m_state = StateOff;
};
