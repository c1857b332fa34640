/*
 * Shows the source language on a tool button and lets the user fix it or return to detection. The
 * model holds the choice: its change signals run refresh, which rewrites the button text, while
 * rebuildItems fills the popup anew each time it is about to open. Picking an item stores the
 * override in the model, then starts it on the current source.
 */
#include "panel/SourceLanguageMenu.h"

#include "Reader/Voices.h"
#include "panel/Fonts.h"
#include "panel/PanelModel.h"
#include "panel/SymbolIcon.h"
#include "platform/LanguageRecognizer.h"

#include <QMenu>

SourceLanguageMenu::SourceLanguageMenu(PanelModel &model, QWidget *parent)
    : QToolButton(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("sourceLanguageMenu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setStyleSheet(QStringLiteral("QToolButton { padding: 0; } "
                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Fonts::style(Fonts::Style::caption));
    setIconSize(QSize(12, 12));
    setIcon(SymbolIcon::icon(QStringLiteral("character.book.closed")));
    setToolTip(QStringLiteral("Lingua del testo originale: cambiala se è stata rilevata male"));
    setFocusPolicy(Qt::NoFocus);

    auto *items = new QMenu(this);
    connect(items, &QMenu::aboutToShow, this, &SourceLanguageMenu::rebuildItems);
    setMenu(items);

    // The braced list deduces a single pointer type, so a signal with different parameters cannot
    // join it.
    for (auto signal : {&PanelModel::sourceOverrideChanged, &PanelModel::detectedSourceChanged,
                        &PanelModel::sourceChanged})
        connect(&model, signal, this, &SourceLanguageMenu::refresh);
    refresh();
}

QString SourceLanguageMenu::shownLanguage(const PanelModel &model)
{
    if (!model.detectedSource().isEmpty())
        return Voices::base(model.detectedSource());
    // An empty optional from the recognizer becomes "it", so there is a code to label in both the
    // button and the menu.
    const auto detected = LanguageRecognizer::dominantLanguage(model.source().left(2000));
    return Voices::base(detected.value_or(QStringLiteral("it")));
}

void SourceLanguageMenu::refresh()
{
    // An override shows its bare label; without one, the detected language's label gets "
    // (rilevata)" appended.
    const auto override = m_model.sourceOverride();
    setText(override ? m_model.label(*override)
                     : m_model.label(shownLanguage(m_model)) + QStringLiteral(" (rilevata)"));
}

void SourceLanguageMenu::rebuildItems()
{
    QMenu *items = menu();
    // Clearing deletes the actions the menu owns and their connections with them, so reopening
    // does not pile up rows.
    items->clear();
    const auto override = m_model.sourceOverride();
    QAction *automatic = items->addAction(
        SymbolIcon::icon(override ? QStringLiteral("sparkles") : QStringLiteral("checkmark")),
        QStringLiteral("Automatico (") + m_model.label(shownLanguage(m_model)) +
            QStringLiteral(")"));
    connect(automatic, &QAction::triggered, this, [this] {
        // The override is emptied before the start, so the run begins with the new choice in
        // place.
        m_model.setSourceOverride(std::nullopt);
        m_model.start(m_model.source());
    });
    items->addSeparator();
    for (const Target &row : Target::all()) {
        const QString base = Voices::base(row.code);
        QAction *item = items->addAction(row.label);
        item->setData(base);
        if (override && *override == base)
            item->setIcon(SymbolIcon::icon(QStringLiteral("checkmark")));
        connect(item, &QAction::triggered, this, [this, base] {
            m_model.setSourceOverride(base);
            m_model.start(m_model.source());
        });
    }
}
