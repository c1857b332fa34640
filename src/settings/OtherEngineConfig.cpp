/*
 * Builds the form for one engine from its EngineInfo and stores each edit as it is made: the key
 * through Keychain, the other fields through UserDefaults. A test passes from verify() to run(),
 * which turns success or failure into a line of text, and then to deliver(), which puts that line
 * into m_check. The tests share one cancel token and carry the generation they were started in.
 * abandonChecks() changes the generation and deletes the token, so a test that resumes afterwards
 * can tell it is no longer wanted.
 */
#include "settings/OtherEngineConfig.h"

#include "engines/CancelToken.h"
#include "engines/EngineError.h"
#include "engines/Engines.h"
#include "engines/GenericEngine.h"
#include "engines/Keychain.h"
#include "engines/Target.h"
#include "platform/UserDefaults.h"
#include "settings/TabText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

OtherEngineConfig::OtherEngineConfig(const EngineInfo &info, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    QLabel *note = TabText::caption(info.note, this);
    note->setObjectName(QStringLiteral("note"));
    form->addRow(note);

    // Either flag brings up the key row. keyOptional decides the placeholder, so an engine with
    // both flags set reads "facoltativa".
    if (info.needsKey || info.keyOptional) {
        auto *key = new QLineEdit(Engines::key(info), this);
        key->setObjectName(QStringLiteral("key"));
        key->setEchoMode(QLineEdit::Password);
        key->setPlaceholderText(info.needsKey && !info.keyOptional ? QStringLiteral("obbligatoria")
                                                                   : QStringLiteral("facoltativa"));
        const QString account = QStringLiteral("eng.") + info.id;
        connect(key, &QLineEdit::textEdited, this,
                [account](const QString &text) { Keychain::set(account, storedKey(text)); });
        form->addRow(QStringLiteral("Chiave API"), key);
    }
    const QString prefix = QStringLiteral("eng.") + info.id + QLatin1Char('.');
    // The default address serves only as the placeholder; the field starts with what
    // Engines::url() returns.
    if (info.defaultURL && info.id != u"openai")
        boundField(form, QStringLiteral("Indirizzo"), prefix + QStringLiteral("url"),
                   Engines::url(info), *info.defaultURL)
            ->setObjectName(QStringLiteral("url"));
    // These four styles get a model row even without a default model; the placeholder then asks
    // for a model name.
    const bool llm =
        info.style == EngineInfo::Style::anthropic || info.style == EngineInfo::Style::gemini ||
        info.style == EngineInfo::Style::openAI || info.style == EngineInfo::Style::ollama;
    if (info.defaultModel || llm)
        boundField(form, QStringLiteral("Modello"), prefix + QStringLiteral("model"),
                   Engines::model(info),
                   info.defaultModel ? *info.defaultModel : QStringLiteral("nome del modello"))
            ->setObjectName(QStringLiteral("model"));
    if (info.hasRegion)
        boundField(form, QStringLiteral("Regione Azure"), prefix + QStringLiteral("region"),
                   Engines::region(info), QStringLiteral("es. westeurope (vuoto se globale)"))
            ->setObjectName(QStringLiteral("region"));

    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto *verifyButton = new QPushButton(QStringLiteral("Verifica"), line);
    verifyButton->setObjectName(QStringLiteral("verify"));
    row->addWidget(verifyButton, 0, Qt::AlignVCenter);
    // A bare word parses as a valid relative URL, even in strict mode, so the scheme test below is
    // what keeps it from becoming a link.
    const QUrl signup(info.signup, QUrl::StrictMode);
    if (!info.signup.isEmpty() && signup.isValid() && !signup.scheme().isEmpty()) {
        auto *link = TabText::caption(QString(), line);
        link->setObjectName(QStringLiteral("signup"));
        link->setWordWrap(false);
        link->setTextFormat(Qt::RichText);
        // Escaping turns an "&" in the query into "&amp;", as the href attribute needs. Keep this
        // to one arg() call: a second would take a "%20" in the inserted address for a
        // placeholder.
        link->setText(QStringLiteral("<a href=\"%1\">Dove si prende la chiave</a>")
                          .arg(signup.toString(QUrl::FullyEncoded).toHtmlEscaped()));
        link->setOpenExternalLinks(true);
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        link->setPalette(palette());
        row->addWidget(link, 0, Qt::AlignVCenter);
    }
    m_check = TabText::result(line);
    m_check->setObjectName(QStringLiteral("check"));
    // Two lines of text at most, so a long error cannot stretch the form: a line spacing of 15
    // gives a cap of 32 pixels.
    m_check->setMaximumHeight(m_check->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(m_check, 1, Qt::AlignVCenter);
    form->addRow(line);
    connect(verifyButton, &QPushButton::clicked, this, &OtherEngineConfig::verify);

    QLabel *languages = TabText::caption(
        QStringLiteral("Lingue: tutte quelle dell'elenco (%1). Il testo da tradurre viene "
                       "inviato a questo servizio.")
            .arg(Target::supported(info.id).size()),
        this);
    languages->setObjectName(QStringLiteral("languages"));
    form->addRow(languages);
}

// Aborting a check resumes it at once; it must find itself dropped while the widget is still
// whole, before Qt deletes the children (the token among them).
OtherEngineConfig::~OtherEngineConfig()
{
    abandonChecks();
}

QLineEdit *OtherEngineConfig::boundField(QFormLayout *form, const QString &label,
                                         const QString &field, const QString &value,
                                         const QString &placeholder)
{
    // textEdited is not emitted by setText(), so filling the field from code writes nothing. The
    // text is stored as typed, and an emptied field stores an empty string.
    auto *edit = new QLineEdit(value, this);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textEdited, this,
            [field](const QString &text) { UserDefaults::standard().setValue(field, text); });
    form->addRow(label, edit);
    return edit;
}

QString OtherEngineConfig::storedKey(const QString &typed)
{
    return typed.trimmed();
}

// `info` is taken by value because the coroutine outlives the call that starts it, and a reference
// could dangle after the first suspension.
QCoro::Task<QString> OtherEngineConfig::run(EngineInfo info, CancelToken *cancel)
{
    const QString text = QStringLiteral("Ciao, come stai?");
    const Target to = Target::english();
    const std::optional<QString> base = QStringLiteral("it");
    const std::optional<QString> name = QStringLiteral("Italian");
    try {
        auto call = GenericEngine::translate(info, text, to, base, name, cancel);
        const QString translation = co_await std::move(call);
        co_return QStringLiteral("Ok: «") + translation + QStringLiteral("»");
    } catch (const EngineError &error) {
        // Failures end as ordinary text too, so deliver() shows them the same way as a
        // translation.
        co_return error.message();
    } catch (...) {
        co_return QStringLiteral("Errore");
    }
}

void OtherEngineConfig::verify()
{
    // This text doubles as the mark of a running test: abandonChecks() compares against it.
    m_check->setText(QStringLiteral("…"));
    if (!m_cancel)
        m_cancel = new CancelToken(this);
    auto check = run(m_info, m_cancel);
    // A QCoro task starts at once and keeps running after its Task object is dropped, so the one
    // deliver() returns need not be kept.
    deliver(QPointer<OtherEngineConfig>(this), m_generation, std::move(check));
}

void OtherEngineConfig::abandonChecks()
{
    // Must come before the delete, which can resume deliver() on the spot: a test started in
    // generation 0 then finds 1 and writes nothing.
    ++m_generation;
    delete m_cancel; // aborts the requests in flight
    // Only the waiting mark is cleared; the result of a finished test stays.
    if (m_check->text() == QStringLiteral("…"))
        m_check->clear();
}

QCoro::Task<> OtherEngineConfig::deliver(QPointer<OtherEngineConfig> self, quint64 generation,
                                         QCoro::Task<QString> check)
{
    const QString text = co_await std::move(check);
    // The pointer is null once the widget is gone. While the destructor is still running it is not
    // yet null, and there the generation stops the write.
    if (!self || self->m_generation != generation)
        co_return;
    self->m_check->setText(text);
}
