#pragma once

#include "panel/HistoryEntry.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

// The rows of the history column, painted rather than built from widgets so that a search
// through thousands of entries only re-lays out numbers: an icon, the source (two lines at
// most), the translation (one line) and the meta line (relative date, languages). Row heights
// are measured once per entry and width. A click on a row picks it; a right click asks the
// owner for its menu.
class HistoryList : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit HistoryList(QWidget *parent = nullptr);

    void setEntries(const QList<HistoryEntry> &entries);
    const QList<HistoryEntry> &entries() const { return m_entries; }
    // The current moment of the relative dates; the system clock by default.
    void setClock(Clock clock);
    QDateTime now() const { return m_clock(); }

    int rowAt(int y) const;
    QRect rowRect(int index) const;
    // "59 sec. fa · EN → ZH".
    static QString metaLine(const HistoryEntry &entry, const QDateTime &now);
    static QString symbolOf(const HistoryEntry &entry);

    std::function<void(const HistoryEntry &)> onPick;
    std::function<void(const HistoryEntry &, const QPoint &globalPos)> onMenu;

    QSize sizeHint() const override;

    static constexpr int rowSpacing = 2;
    static constexpr int insetV = 5;
    static constexpr int insetH = 6;
    static constexpr int iconWidth = 14;
    static constexpr int iconGap = 8;
    static constexpr int lineGap = 2;
    static constexpr qreal radius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int textWidth() const;
    int sourceLines(const HistoryEntry &entry) const;
    int rowHeight(const HistoryEntry &entry);
    void relayout();

    QList<HistoryEntry> m_entries;
    QList<int> m_tops; // one more than the rows: the last is the total height
    QHash<QUuid, int> m_heights;
    int m_measuredWidth = -1;
    int m_pressed = -1;
    bool m_pendingLayout = false;
    Clock m_clock;
};
