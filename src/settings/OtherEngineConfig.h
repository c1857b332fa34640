#pragma once

#include "engines/EngineInfo.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class CancelToken;
class QFormLayout;
class QLabel;
class QLineEdit;

// The settings of one catalogue engine other than the local model server and DeepL: the fields
// its catalogue row calls for (key, address, model, Azure region), a test translation through
// the engine's own client and the page where a key is obtained. Every field writes the moment
// the user edits it; the key goes only to the secrets store.
class OtherEngineConfig : public QWidget
{
    Q_OBJECT

public:
    explicit OtherEngineConfig(const EngineInfo &info, QWidget *parent = nullptr);
    ~OtherEngineConfig() override;

    const EngineInfo &info() const { return m_info; }

    // The result text of a test translation with the stored settings; never throws.
    static QCoro::Task<QString> run(EngineInfo info, CancelToken *cancel);

    // Starts a test ("Verifica"): the result text shows "…" until it ends.
    void verify();
    // Stops the tests in flight; their results are never shown. Only when the view goes: a
    // closed settings window keeps its tests running.
    void abandonChecks();

    // The key as stored for what the field holds: without white space (line breaks too) at
    // either end, since the clients refuse a key with a line break.
    static QString storedKey(const QString &typed);

private:
    static QCoro::Task<> deliver(QPointer<OtherEngineConfig> self, quint64 generation,
                                 QCoro::Task<QString> check);
    QLineEdit *boundField(QFormLayout *form, const QString &label, const QString &field,
                          const QString &value, const QString &placeholder);

    const EngineInfo m_info;
    QLabel *m_check = nullptr;
    QPointer<CancelToken> m_cancel;
    quint64 m_generation = 0;
};
