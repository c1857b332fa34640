#pragma once

#include <QToolButton>

class PanelModel;

// Fixes the target language among those the model offers, or goes back to the automatic choice.
class TargetMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit TargetMenu(PanelModel &model, QWidget *parent = nullptr);

    void refresh();

private:
    void rebuildItems();

    PanelModel &m_model;
};
