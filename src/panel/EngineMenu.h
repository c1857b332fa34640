#pragma once

#include <QToolButton>

class PanelModel;
class QMenu;

// Forces one engine of those the model offers, or goes back to the user's chain. Its tooltip
// names the engine of the last result and the notes of the engines that failed. Hidden before
// a first result; with fewer than two engines it is only an icon.
class EngineMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit EngineMenu(PanelModel &model, QWidget *parent = nullptr);

    // Brings the label, the tooltip and the items up to date with the model.
    void refresh();
    // The items, also while no menu opens (fewer than two engines: then empty).
    QMenu *items() const { return m_items; }
    // "DeepL · 23 lingue".
    static QString itemTitle(const QString &id);
    static QString engineName(const QString &id);

private:
    void rebuildItems();

    PanelModel &m_model;
    QMenu *m_items;
};
