/*
 * Holds the reader's state and signals its changes: setting an equal value stays silent, while
 * raising the show token signals each time, because it marks an event and not a state.
 */
#include "Reader/ReaderModel.h"

ReaderModel::ReaderModel(QObject *parent)
    : QObject(parent)
{
}

void ReaderModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void ReaderModel::setLanguage(const QString &language)
{
    if (m_language == language)
        return;
    m_language = language;
    Q_EMIT languageChanged();
}

void ReaderModel::raiseShowToken()
{
    ++m_showToken;
    Q_EMIT showTokenChanged();
}

void ReaderModel::setFromOCR(bool fromOCR)
{
    if (m_fromOCR == fromOCR)
        return;
    m_fromOCR = fromOCR;
    Q_EMIT fromOCRChanged();
}
