/*
 * Shows the target language on a tool button and offers the automatic choice or a fixed language.
 * The selection lives in the model, whose signals refresh the button text; the popup is rebuilt
 * from the model whenever it is about to open. The automatic item also starts the model on its
 * current source, whereas a language row hands its choice to setTarget.
 */
#include "panel/TargetMenu.h"

#include "panel/Fonts.h"
#include "panel/PanelModel.h"
#include "panel/SymbolIcon.h"

#include <QMenu>

TargetMenu::TargetMenu(PanelModel &model, QWidget *parent)
    : QToolButton(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("targetMenu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Fonts::style(Fonts::Style::caption));
    setToolTip(QStringLiteral("Lingua di destinazione"));
    setFocusPolicy(Qt::NoFocus);

    auto *items = new QMenu(this);
    connect(items, &QMenu::aboutToShow, this, &TargetMenu::rebuildItems);
    setMenu(items);

    for (auto signal : {&PanelModel::targetChanged, &PanelModel::autoTargetChanged,
                        &PanelModel::activeEngineChanged, &PanelModel::forcedEngineChanged})
        connect(&model, signal, this, &TargetMenu::refresh);
    refresh();
}

void TargetMenu::refresh()
{
    setText(m_model.target().label);
}

void TargetMenu::rebuildItems()
{
    QMenu *items = menu();
    items->clear();
    const bool automatic = m_model.autoTarget();
    // The tick marks the mode in force; while it is automatic, no language row below gets one.
    QAction *autoItem = items->addAction(
        SymbolIcon::icon(automatic ? QStringLiteral("checkmark") : QStringLiteral("sparkles")),
        QStringLiteral("Automatica"));
    connect(autoItem, &QAction::triggered, this, [this] {
        m_model.setAutoTarget(true);
        m_model.start(m_model.source());
    });
    items->addSeparator();
    for (const Target &language : m_model.languagesForMenu()) {
        QAction *row = items->addAction(language.label);
        row->setData(language.code);
        if (!automatic && language == m_model.target())
            row->setIcon(SymbolIcon::icon(QStringLiteral("checkmark")));
        // The language is captured by value, because the action outlives the loop and the list it
        // walks over.
        connect(row, &QAction::triggered, this, [this, language] { m_model.setTarget(language); });
    }
}
