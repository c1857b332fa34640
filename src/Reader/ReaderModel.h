#pragma once

#include <QObject>
#include <QString>

// What the reader window shows: the re-flowed text, its language, a token that replays the
// pop-in each time the window comes back from hidden, and whether the text was read from the
// screen (the footer then offers the read-area menu). The shell sets fromOCR before show().
class ReaderModel : public QObject
{
    Q_OBJECT

public:
    explicit ReaderModel(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    int showToken() const { return m_showToken; }
    void raiseShowToken();
    bool fromOCR() const { return m_fromOCR; }
    void setFromOCR(bool fromOCR);

Q_SIGNALS:
    void textChanged();
    void languageChanged();
    void showTokenChanged();
    void fromOCRChanged();

private:
    QString m_text;
    QString m_language = QStringLiteral("it");
    int m_showToken = 0;
    bool m_fromOCR = false;
};
