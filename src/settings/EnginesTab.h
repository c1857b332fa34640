#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class CancelToken;
class EngineOrderModel;
class OtherEngineConfig;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QVBoxLayout;

// The settings window's "Traduzione" tab: the order and switches of the translation engines,
// the settings of one further engine at a time, the local model server's address, model and
// time-out, and the DeepL key, with a connection check for each. Controls write their key the
// moment the user changes them and nothing before; keys go only to the secrets store.
//
// A check still running when the window is closed goes on: closing only hides the window, and
// the result shows when it arrives, also after a reopening. One still running when the tab goes
// is aborted and never reaches it.
class EnginesTab : public QWidget
{
    Q_OBJECT

public:
    explicit EnginesTab(QWidget *parent = nullptr);
    ~EnginesTab() override;

    // The result texts of the two checks, with the stored settings (the server address) or
    // the key as typed; they never throw. The model server gets 4 s to answer.
    static QCoro::Task<QString> checkOllama(CancelToken *cancel);
    static QCoro::Task<QString> checkDeepL(QString typedKey, CancelToken *cancel);

    // The DeepL key as stored for what the field holds: without white space (line breaks too)
    // at either end, since the client refuses a key with a line break.
    static QString storedDeepLKey(const QString &typed);

    // What the buttons do.
    void verifyOllama();
    void verifyDeepL();

    OtherEngineConfig *otherEngine() const { return m_other; }

private:
    QWidget *orderSection();
    QWidget *otherSection();
    QWidget *ollamaSection();
    QWidget *deeplSection();
    void chooseOther(const QString &id);
    void abandonChecks();
    CancelToken *cancelToken();
    static QCoro::Task<> deliver(QPointer<EnginesTab> self, quint64 generation,
                                 QPointer<QLabel> label, QCoro::Task<QString> check);

    EngineOrderModel *m_order = nullptr;
    QListView *m_list = nullptr;
    QComboBox *m_otherPicker = nullptr;
    QVBoxLayout *m_otherHolder = nullptr;
    OtherEngineConfig *m_other = nullptr;
    QLineEdit *m_deeplKey = nullptr;
    QLabel *m_ollamaCheck = nullptr;
    QLabel *m_deeplCheck = nullptr;
    QPointer<CancelToken> m_cancel;
    quint64 m_generation = 0;
};
