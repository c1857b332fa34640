#pragma once

#include <QIcon>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// A row of joined, mutually exclusive segments; one is always chosen.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    QToolButton *addSegment(const QString &text, const QIcon &icon = {});
    int current() const;
    // Chooses a segment without emitting currentChanged.
    void setCurrent(int index);
    QToolButton *segment(int index) const;
    int count() const;

Q_SIGNALS:
    // The user chose another segment.
    void currentChanged(int index);

private:
    QButtonGroup *m_group;
};
