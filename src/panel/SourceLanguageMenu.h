#pragma once

#include <QToolButton>

class PanelModel;

// Corrects the detected language of the source text, or goes back to detection.
class SourceLanguageMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit SourceLanguageMenu(PanelModel &model, QWidget *parent = nullptr);

    void refresh();
    // The base code shown as detected: the model's, else the dominant language of the text's
    // first 2000 characters, else "it".
    static QString shownLanguage(const PanelModel &model);

private:
    void rebuildItems();

    PanelModel &m_model;
};
