/*
 * Builds the history column and keeps it in step with the store. Filter, search text, store
 * changes and the history setting all lead to refresh(), which takes the matching entries from the
 * store and shows either the list or a message in its place. Picking and copying go out through
 * the actions given by the owner. Deleting and clearing go to the store, whose signal brings the
 * change back through refresh(), so nothing here edits the list directly.
 */
#include "panel/HistoryView.h"

#include "panel/Fonts.h"
#include "panel/HistoryStore.h"
#include "panel/SegmentedControl.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int insetH = 12;
constexpr int insetTop = 36;
constexpr int insetBottom = 10;
constexpr int spacing = 8;
constexpr int emptyGap = 6;

void tint(QWidget *widget, qreal alpha)
{
    // Works on a copy of the palette, which has to be set again to take effect. The alpha is
    // replaced, not multiplied, so tinting twice does not fade the text further.
    QPalette p = widget->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    p.setColor(QPalette::WindowText, c);
    widget->setPalette(p);
}

} // namespace

HistoryView::HistoryView(HistoryStore &store, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("historyView"));
    setFixedWidth(columnWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(insetH, insetTop, insetH, insetBottom);
    column->setSpacing(spacing);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("Cronologia").toUpper(), this);
    title->setObjectName(QStringLiteral("historyTitle"));
    QFont titleFont = Fonts::style(Fonts::Style::caption);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    tint(title, 0.55);
    header->addWidget(title);
    header->addStretch();
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearHistory"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(SymbolIcon::icon(QStringLiteral("trash")));
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setToolTip(QStringLiteral("Cancella la cronologia"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    connect(m_clear, &QToolButton::clicked, this, &HistoryView::askToClear);
    header->addWidget(m_clear);
    column->addLayout(header);

    m_filter = new SegmentedControl(this);
    m_filter->setObjectName(QStringLiteral("historyFilter"));
    // The order carries meaning: the segment's index is what filter() returns and
    // HistoryStore::matching() reads, with 0 for all, 1 for translations and 2 for readings.
    for (const char *label : {"Tutto", "Traduzioni", "Letture"})
        m_filter->addSegment(QString::fromUtf8(label))
            ->setFont(Fonts::style(Fonts::Style::caption));
    // Connected after the segments are added, because refresh() uses widgets that are only created
    // further down.
    connect(m_filter, &SegmentedControl::currentChanged, this, &HistoryView::refresh);
    column->addWidget(m_filter);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setPlaceholderText(QStringLiteral("Cerca"));
    m_search->setFont(Fonts::style(Fonts::Style::callout));
    connect(m_search, &QLineEdit::textChanged, this, &HistoryView::refresh);
    column->addWidget(m_search);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("historyScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, and its resize then measures the rows anew; its
    // height stays the one it fixes itself.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new HistoryList;
    m_list->setAutoFillBackground(true);
    m_list->onPick = [this](const HistoryEntry &entry) {
        // The owner may leave an action unset; the click then does nothing.
        if (m_actions.pick)
            m_actions.pick(entry);
    };
    m_list->onMenu = [this](const HistoryEntry &entry, const QPoint &at) {
        QMenu *menu = menuFor(entry, this);
        // popup() returns at once, so the menu cannot be deleted here and has to remove itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    // The list was created without a parent; the scroll area takes ownership here.
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("historyEmpty"));
    m_empty->setFont(Fonts::style(Fonts::Style::caption));
    m_empty->setWordWrap(true);
    // The column already puts 8 between its items, so a gap of 6 needs a top margin of 6 - 8 = -2.
    m_empty->setContentsMargins(0, emptyGap - spacing, 0, 0);
    tint(m_empty, 0.35);
    column->addWidget(m_empty);
    // Takes up the room of the hidden scroll area, so that the message stays under the search
    // field and the controls do not spread out.
    m_emptySpace = new QWidget(this);
    m_emptySpace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_emptySpace, 1);

    // The view keeps using this store and does not own it, so the store must outlive the view.
    connect(&m_store, &HistoryStore::entriesChanged, this, &HistoryView::refresh);
    // The setting hides no entries; it only changes which message an empty list shows.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == u"historyEnabled")
            refresh();
    });
    refresh();
}

void HistoryView::setClock(HistoryList::Clock clock)
{
    m_list->setClock(std::move(clock));
}

QString HistoryView::query() const
{
    return m_search->text();
}

int HistoryView::filter() const
{
    return m_filter->current();
}

QList<HistoryEntry> HistoryView::shown() const
{
    return m_list->entries();
}

QString HistoryView::emptyText() const
{
    // isHidden() tells whether the label itself was hidden, so this also answers correctly before
    // the window is on screen, when isVisible() would still be false.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

void HistoryView::refresh()
{
    const QList<HistoryEntry> &all = m_store.entries();
    // Depends on the whole history, not on the matches: clearing erases everything, even while a
    // search shows nothing.
    m_clear->setEnabled(!all.isEmpty());
    const QList<HistoryEntry> shown = HistoryStore::matching(all, filter(), query());
    // If the scroll area is still hidden, the list only notes that a layout is due; making it
    // visible below then triggers the measuring.
    m_list->setEntries(shown);
    const bool empty = shown.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    m_emptySpace->setVisible(empty);
    if (!empty)
        return;
    // The order matters: the disabled notice comes first, even when entries exist and the search
    // has merely found none. After that, a non-empty history means that filter or search excluded
    // everything.
    if (!HistoryStore::enabled())
        m_empty->setText(QStringLiteral("La cronologia è disattivata (Impostazioni → Generale)."));
    else if (!all.isEmpty())
        m_empty->setText(QStringLiteral("Nessun risultato."));
    else
        m_empty->setText(QStringLiteral("Qui compariranno le traduzioni e le letture."));
}

QMenu *HistoryView::menuFor(const HistoryEntry &entry, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("historyMenu"));
    const auto copy = [this](const QString &text) {
        if (m_actions.copy)
            m_actions.copy(text);
    };
    // The entry is captured by value, because the list may be refilled while the menu is open. The
    // copy actions below hold their own text for the same reason.
    menu->addAction(QStringLiteral("Apri"), this, [this, entry] {
        if (m_actions.pick)
            m_actions.pick(entry);
    });
    menu->addAction(QStringLiteral("Copia il testo originale"), this,
                    [copy, text = entry.source] { copy(text); });
    // A reading has no translation to copy, so the action is left out.
    if (entry.result)
        menu->addAction(QStringLiteral("Copia la traduzione"), this,
                        [copy, text = *entry.result] { copy(text); });
    menu->addSeparator();
    // Only the id is needed; if the entry has gone in the meantime, the store finds nothing to
    // remove.
    QAction *remove = menu->addAction(QStringLiteral("Elimina dalla cronologia"), this,
                                      [this, id = entry.id] { m_store.remove(id); });
    remove->setIcon(SymbolIcon::icon(QStringLiteral("trash")));
    return menu;
}

void HistoryView::askToClear()
{
    // One question at a time: a further click is ignored while the dialog is set.
    if (m_confirm)
        return;
    m_confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velmoranth"),
                                QStringLiteral("Cancellare tutta la cronologia?"),
                                QMessageBox::Cancel, this);
    m_confirm->setObjectName(QStringLiteral("clearConfirmation"));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *all =
        m_confirm->addButton(QStringLiteral("Cancella tutto"), QMessageBox::DestructiveRole);
    all->setObjectName(QStringLiteral("clearAll"));
    // Enter cancels, so erasing everything takes a deliberate choice of the other button.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    connect(all, &QPushButton::clicked, this, [this] { m_store.clear(); });
    // Does not wait for the answer; the history is cleared only from the button's signal, and
    // closing the dialog any other way leaves it as it is.
    m_confirm->open();
}
