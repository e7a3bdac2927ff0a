#pragma once

#include <QLabel>

class QMouseEvent;

// A round lamp that the user can click: green when on (state 0), blue when
// off (state 1), gray when disabled (state 2 or any other number). A click
// toggles between on and off (a disabled lamp stays as it is) and always
// reports the lamp's id.
class QLedLabel : public QLabel
{
    Q_OBJECT
public:
    enum State { StateOn = 0, StateOff = 1, StateDisabled = 2 };

    explicit QLedLabel(int size, QWidget *parent = nullptr);
    explicit QLedLabel(QWidget *parent = nullptr);

    void setId(uint id);
    uint id() const { return m_id; }
    bool isOn() const;
    int state() const { return m_state; }

    // The four lamp style sheets shared by all lamp widgets, corners
    // rounded with a 5 px radius.
    static const QString &styleGreen();
    static const QString &styleOrange();
    static const QString &styleBlue();
    static const QString &styleGray();

public slots:
    void setState(QLedLabel::State state);
    void setState(bool state);

signals:
    void changeState(uint id);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyStyle();

    uint m_id = 0;
    int m_state = StateOff;
};
