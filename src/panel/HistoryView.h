#pragma once

#include "panel/HistoryEntry.h"
#include "panel/HistoryList.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class HistoryStore;
class QLabel;
class QLineEdit;
class QMenu;

class QScrollArea;
class QToolButton;
class SegmentedControl;

// The history column of the session window: a kind filter, a search field, the rows of the
// store's entries that pass both (newest first) and a button that clears the whole history
// after a confirmation. Each row opens on a click and has a menu to open, copy or delete it.
// Filter and search live only as long as the view.
class HistoryView : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const HistoryEntry &)> pick;
        // Puts a text on the clipboard.
        std::function<void(const QString &)> copy;
    };

    HistoryView(HistoryStore &store, Actions actions, QWidget *parent = nullptr);

    static constexpr int columnWidth = 250;

    void setClock(HistoryList::Clock clock);
    QString query() const;
    int filter() const;
    // The entries listed now.
    QList<HistoryEntry> shown() const;
    HistoryList *list() const { return m_list; }
    // The text shown in place of the list when it is empty, else "".
    QString emptyText() const;

    // The menu of one row (the caller owns it).
    QMenu *menuFor(const HistoryEntry &entry, QWidget *parent = nullptr);
    // Opens the clear confirmation (the trash button does it).
    void askToClear();
    QMessageBox *clearConfirmation() const { return m_confirm; }

private:
    void refresh();

    HistoryStore &m_store;
    Actions m_actions;
    QToolButton *m_clear;
    SegmentedControl *m_filter;
    QLineEdit *m_search;
    QScrollArea *m_scroll;
    HistoryList *m_list;
    QLabel *m_empty;
    QWidget *m_emptySpace;
    QPointer<QMessageBox> m_confirm;
};
