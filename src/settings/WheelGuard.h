#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// A page of settings is scrolled with the wheel: a combo box, spin box or slider of `root`
// that the pointer passes over must not change its value on the way. Such a control takes the
// wheel only while it has the keyboard focus (a click or Tab gives it), and no longer takes
// the focus from the wheel; otherwise the wheel goes on to the page, which scrolls. Controls
// made later, in rows that come and go, are covered as they are polished.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    explicit WheelGuard(QWidget *root);
    ~WheelGuard() override;

    // A control whose value the wheel changes.
    static bool turnsWithWheel(const QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inside(const QObject *object) const;
    static void guard(QWidget *control);

    QPointer<QWidget> m_root;
};
