/*
 * Shows the engine in use as an icon button and lets the user pick another from a popup. Model
 * signals lead to refresh, which sets visibility, tooltip and whether a menu is attached at all.
 * The rows are built separately, each time the popup is about to open, so their checkmark follows
 * the forced engine of that moment. A chosen row only calls the model, whose signals bring the
 * button up to date.
 */
#include "panel/EngineMenu.h"

#include "engines/EngineCatalog.h"
#include "panel/PanelModel.h"
#include "panel/SymbolIcon.h"

#include <QMenu>

EngineMenu::EngineMenu(PanelModel &model, QWidget *parent)
    : QToolButton(parent)
    , m_model(model)
    , m_items(nullptr)
{
    setObjectName(QStringLiteral("engineMenu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Larger than the design's small caption: at desktop font sizes that is unreadable.
    setIconSize(QSize(14, 14));
    setIcon(SymbolIcon::icon(QStringLiteral("engine.combustion")));
    setFocusPolicy(Qt::NoFocus);

    m_items = new QMenu(this);
    connect(m_items, &QMenu::aboutToShow, this, &EngineMenu::rebuildItems);

    for (auto signal :
         {&PanelModel::engineChanged, &PanelModel::notesChanged, &PanelModel::forcedEngineChanged})
        connect(&model, signal, this, &EngineMenu::refresh);
    refresh();
}

QString EngineMenu::engineName(const QString &id)
{
    if (id == u"apple")
        return QStringLiteral("Apple Translation");
    const auto &byID = EngineCatalog::byID();
    if (const auto it = byID.constFind(id); it != byID.constEnd())
        return it->name;
    // An id the catalogue doesn't know is shown as it is.
    return id;
}

QString EngineMenu::itemTitle(const QString &id)
{
    return engineName(id) + QStringLiteral(" \u00B7 ") +
           QString::number(Target::supported(id).size()) + QStringLiteral(" lingue");
}

void EngineMenu::refresh()
{
    const QString engine = m_model.engine();
    setVisible(!engine.isEmpty());
    QStringList tip{QStringLiteral("Motore: ") + engine};
    tip.append(m_model.notes());
    setToolTip(tip.join(QLatin1Char('\n')));
    // With a single engine there is nothing to choose: the icon only.
    const bool choice = PanelModel::availableEngines().size() >= 2;
    // Detaching the menu doesn't delete it: m_items stays a child of the button and can be
    // attached again by a later refresh.
    setMenu(choice ? m_items : nullptr);
}

void EngineMenu::rebuildItems()
{
    QMenu *items = m_items;
    // Clearing comes before the count check, so rows of an earlier, longer list don't stay behind.
    items->clear();
    const QStringList engines = PanelModel::availableEngines();
    if (engines.size() < 2)
        return;
    const auto forced = m_model.forcedEngine();
    QAction *automatic = items->addAction(
        SymbolIcon::icon(forced ? QStringLiteral("sparkles") : QStringLiteral("checkmark")),
        QStringLiteral("Automatico (in ordine)"));
    // The forced engine is dropped before the restart, so the new run of the same source text
    // starts without it.
    connect(automatic, &QAction::triggered, this, [this] {
        m_model.setForcedEngine(std::nullopt);
        m_model.start(m_model.source());
    });
    items->addSeparator();
    for (const QString &id : engines) {
        QAction *row = items->addAction(itemTitle(id));
        row->setData(id);
        if (forced && *forced == id)
            row->setIcon(SymbolIcon::icon(QStringLiteral("checkmark")));
        // The id is captured by value, because the list it comes from ends with this function
        // while the row lives on.
        connect(row, &QAction::triggered, this, [this, id] { m_model.setEngine(id); });
    }
}
