/*
 * Builds the engine settings page and runs its connection checks. The constructor stacks four
 * sections: the order list, one other engine chosen from a picker, Ollama and DeepL. Edits are
 * stored as they are made, without a save step. A check button starts a coroutine that turns
 * success or failure into one line of text, and deliver() puts that text in the label beside the
 * button. The checks share a cancel token and a generation number, through which abandonChecks()
 * stops them and has late results dropped.
 */
#include "settings/EnginesTab.h"

#include "engines/CancelToken.h"
#include "engines/DeepLEngine.h"
#include "engines/EngineCatalog.h"
#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/Keychain.h"
#include "engines/Target.h"
#include "engines/TransportError.h"
#include "platform/UserDefaults.h"
#include "settings/EngineOrderModel.h"
#include "settings/EngineRowDelegate.h"
#include "settings/OtherEngineConfig.h"
#include "settings/TabText.h"
#include "settings/ValueStepper.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {
// The fields and the check fall back to the same constants, so with nothing stored the check tries
// exactly the address and model on display.
const QString kOllamaURL = QStringLiteral("http://127.0.0.1:11434");
const QString kOllamaModel = QStringLiteral("gemma3:4b");

QString stored(const QString &key, const QString &fallback)
{
    return UserDefaults::standard().stringValue(key).value_or(fallback);
}

// A text field showing the stored value (or the default) that writes on every user edit.
QLineEdit *boundField(const QString &key, const QString &fallback, QWidget *parent)
{
    // The store is read once, here. Unlike a DefaultsBinding, the field does not follow later
    // writes of its key from elsewhere.
    auto *edit = new QLineEdit(stored(key, fallback), parent);
    edit->setPlaceholderText(fallback);
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [key](const QString &text) { UserDefaults::standard().setValue(key, text); });
    return edit;
}

// A button and the result of its check on one line.
QWidget *checkLine(const QString &title, const QString &name, QPushButton **button, QLabel **result,
                   QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    *button = new QPushButton(title, line);
    (*button)->setObjectName(name);
    *result = TabText::result(line);
    (*result)->setObjectName(name + QStringLiteral("Result"));
    row->addWidget(*button, 0, Qt::AlignVCenter);
    // The label takes all the remaining width, so a long result does not squeeze the button.
    row->addWidget(*result, 1, Qt::AlignVCenter);
    return line;
}
} // namespace

EnginesTab::EnginesTab(QWidget *parent)
    : QWidget(parent)
{
    auto *sections = TabText::scrollingColumn(this);
    sections->addWidget(orderSection());
    sections->addWidget(otherSection());
    sections->addWidget(ollamaSection());
    sections->addWidget(deeplSection());
    // Takes up the spare height, so the sections stay together at the top.
    sections->addStretch();
}

// Aborting a check resumes it at once; it must find itself dropped while the widget is still
// whole, before Qt deletes the children (the token among them).
EnginesTab::~EnginesTab()
{
    abandonChecks();
}

QWidget *EnginesTab::orderSection()
{
    QGroupBox *box =
        TabText::section(QStringLiteral("Ordine dei motori (trascina per riordinare)"), this);
    auto *layout = new QVBoxLayout(box);
    m_order = new EngineOrderModel(this);
    m_list = new QListView(box);
    m_list->setObjectName(QStringLiteral("engineOrder"));
    m_list->setModel(m_order);
    // A view does not own its delegate or its model, so the delegate is parented to the list and
    // the model to the tab.
    m_list->setItemDelegate(new EngineRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    // A drop inside the list reaches the model as a row move, and moveRows() then stores the new
    // order.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tall enough for all rows, since the scroll bars are off: ten rows give 10 * 28 + 12 = 292
    // pixels. Moves keep the row count, so the height can stay fixed.
    m_list->setFixedHeight(m_order->rowCount() * 28 + 12);
    layout->addWidget(m_list);
    layout->addWidget(TabText::caption(
        QStringLiteral("Si prova il primo motore acceso e utilizzabile (con la chiave, se serve); "
                       "se non riesce, il successivo. I motori con chiave si accendono dopo aver "
                       "inserito la chiave qui sotto."),
        box));
    return box;
}

QWidget *EnginesTab::otherSection()
{
    QGroupBox *box = TabText::section(QStringLiteral("Altri motori"), this);
    auto *layout = new QVBoxLayout(box);
    auto *form = new QFormLayout();
    m_otherPicker = new QComboBox(box);
    m_otherPicker->setObjectName(QStringLiteral("otherEngine"));
    // Ollama and DeepL are left out because they have sections of their own below.
    for (const EngineInfo &info : EngineCatalog::all())
        if (info.id != u"ollama" && info.id != u"deepl")
            m_otherPicker->addItem(info.name, info.id);
    form->addRow(QStringLiteral("Motore"), m_otherPicker);
    layout->addLayout(form);
    m_otherHolder = new QVBoxLayout();
    m_otherHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_otherHolder);

    const QString first = QStringLiteral("google-free");
    m_otherPicker->setCurrentIndex(m_otherPicker->findData(first));
    chooseOther(first);
    // Connected last, because filling the picker and setting its index also emit
    // currentIndexChanged. An earlier connection would run chooseOther() before m_otherHolder
    // exists, and again for the first choice.
    connect(m_otherPicker, &QComboBox::currentIndexChanged, this,
            [this](int index) { chooseOther(m_otherPicker->itemData(index).toString()); });
    return box;
}

void EnginesTab::chooseOther(const QString &id)
{
    // A fresh view per choice: nothing of the previous engine's fields or result carries over.
    delete m_other;
    // Cleared at once, because an id outside the catalogue returns early and abandonChecks() tests
    // this pointer later.
    m_other = nullptr;
    const auto &byID = EngineCatalog::byID();
    if (!byID.contains(id))
        return;
    m_other = new OtherEngineConfig(byID.value(id), this);
    m_otherHolder->addWidget(m_other);
}

QWidget *EnginesTab::ollamaSection()
{
    QGroupBox *box = TabText::section(QStringLiteral("Ollama"), this);
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLineEdit *url = boundField(QStringLiteral("ollamaURL"), kOllamaURL, box);
    url->setObjectName(QStringLiteral("ollamaURL"));
    form->addRow(QStringLiteral("Indirizzo"), url);
    QLineEdit *model = boundField(QStringLiteral("ollamaModel"), kOllamaModel, box);
    model->setObjectName(QStringLiteral("ollamaModel"));
    form->addRow(QStringLiteral("Modello"), model);

    auto *timeout = new ValueStepper(3, 120, 1, QStringLiteral("s"), box);
    timeout->setObjectName(QStringLiteral("ollamaTimeout"));
    timeout->setValue(
        UserDefaults::standard().doubleValue(QStringLiteral("ollamaTimeout")).value_or(10));
    // Connected after the stored value is set, so that showing it writes nothing back.
    connect(timeout, &ValueStepper::valueChanged, this, [](double seconds) {
        UserDefaults::standard().setValue(QStringLiteral("ollamaTimeout"), seconds);
    });
    form->addRow(QStringLiteral("Attesa massima"), timeout);

    QPushButton *button = nullptr;
    form->addRow(checkLine(QStringLiteral("Verifica connessione"), QStringLiteral("ollamaCheck"),
                           &button, &m_ollamaCheck, box));
    connect(button, &QPushButton::clicked, this, &EnginesTab::verifyOllama);
    form->addRow(TabText::caption(
        QStringLiteral("Per usare Ollama da un altro computer della rete locale, scrivi qui sopra "
                       "il suo indirizzo, per esempio http://nome-del-computer.local:11434. "
                       "Lingue: tutte (%1).")
            .arg(Target::supported(QStringLiteral("ollama")).size()),
        box));
    return box;
}

QWidget *EnginesTab::deeplSection()
{
    QGroupBox *box = TabText::section(QStringLiteral("DeepL"), this);
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The secrets store first, else the key an older version kept in the user defaults; read
    // without moving it, so that opening the tab writes nothing.
    const QString key = Keychain::get(QStringLiteral("deepl"))
                            .value_or(stored(QStringLiteral("deeplKey"), QString()));
    m_deeplKey = new QLineEdit(key, box);
    m_deeplKey->setObjectName(QStringLiteral("deeplKey"));
    m_deeplKey->setEchoMode(QLineEdit::Password);
    m_deeplKey->setPlaceholderText(QStringLiteral("finisce con :fx"));
    // Each edit replaces the stored key, while the field keeps the text as typed, blanks included.
    connect(m_deeplKey, &QLineEdit::textEdited, this, [](const QString &text) {
        Keychain::set(QStringLiteral("deepl"), storedDeepLKey(text));
    });
    form->addRow(QStringLiteral("Chiave API"), m_deeplKey);

    const QList<Target> languages = Target::supported(QStringLiteral("deepl"));
    QStringList labels;
    for (const Target &target : languages)
        labels.append(target.label);
    form->addRow(TabText::caption(QStringLiteral("Lingue supportate (%1): ").arg(languages.size()) +
                                      labels.join(QStringLiteral(", ")),
                                  box));
    QPushButton *button = nullptr;
    form->addRow(checkLine(QStringLiteral("Verifica chiave"), QStringLiteral("deeplCheck"), &button,
                           &m_deeplCheck, box));
    connect(button, &QPushButton::clicked, this, &EnginesTab::verifyDeepL);
    return box;
}

// The single rule for a typed key, used both when storing and when checking, so the check tries
// the key in the form in which it is kept: " abc " becomes "abc".
QString EnginesTab::storedDeepLKey(const QString &typed)
{
    return typed.trimmed();
}

QCoro::Task<QString> EnginesTab::checkOllama(CancelToken *cancel)
{
    // The store is read instead of the fields. Both fields write on every edit, so the values are
    // current.
    const QString base =
        EngineHttp::withoutSlashesAndBlanks(stored(QStringLiteral("ollamaURL"), kOllamaURL));
    const QString model = stored(QStringLiteral("ollamaModel"), kOllamaModel);
    const QString address = base + QStringLiteral("/api/tags");
    const std::optional<QUrl> url = EngineHttp::parse(address);
    if (!url) {
        const QString text = EngineHttp::invalidAddress(address);
        // front() needs a non-empty string, so invalidAddress() must always return some text.
        co_return text.front().toUpper() + text.mid(1);
    }
    // The check passes its own 4 seconds and does not use the stored ollamaTimeout.
    EngineHttp::Request request = EngineHttp::request(*url, 4s);
    request.keyed = false;
    EngineHttp::Response response;
    try {
        // The request is a local of the coroutine, so it stays alive while the fetch is awaited.
        auto fetch = EngineHttp::fetch(request, cancel);
        response = co_await std::move(fetch);
    } catch (...) {
        // An aborted request that throws ends here too. Its text is never shown, because
        // abandonChecks() has already raised the generation that deliver() compares.
        co_return QStringLiteral("Non raggiungibile");
    }
    // Any reply counts as reachable, whatever its status.
    QStringList names;
    // A body that is not JSON, or has no "models" array, passes through as empty values instead of
    // failing, and ends as "no model installed".
    const QJsonValue models = QJsonDocument::fromJson(response.body).object().value(u"models");
    for (const QJsonValue &entry : models.toArray()) {
        const QJsonValue name = entry.toObject().value(u"name");
        if (name.isString())
            names.append(name.toString());
    }
    if (names.isEmpty())
        co_return QStringLiteral("Raggiungibile, ma nessun modello installato");
    // The whole name must match, tag included: with "gemma3:4b" set, an installed "gemma3:12b"
    // counts as missing.
    if (names.contains(model))
        co_return QStringLiteral("Ok: %1 è installato").arg(model);
    // At most three installed names are listed. Both texts go into one arg() call, so a "%2"
    // inside a model name is not taken for a placeholder.
    co_return QStringLiteral("Raggiungibile; «%1» manca (ci sono: %2)")
        .arg(model, names.mid(0, 3).join(QStringLiteral(", ")));
}

// The key is taken by value because the caller passes a temporary, and the coroutine needs its own
// copy once it is suspended.
QCoro::Task<QString> EnginesTab::checkDeepL(QString typedKey, CancelToken *cancel)
{
    const QString text = QStringLiteral("Ciao");
    const QString key = storedDeepLKey(typedKey);
    const Target to = Target::english();
    // Every failure of the call becomes text here, so deliver() can await the check without a try
    // block. An engine error brings its own message, and the other cases get a fixed one.
    try {
        auto call = DeepLEngine::translate(text, to, key, std::nullopt, cancel);
        const QString translation = co_await std::move(call);
        co_return QStringLiteral("Ok: «Ciao» → «") + translation + QStringLiteral("»");
    } catch (const EngineError &error) {
        co_return error.message();
    } catch (const TransportError &) {
        co_return QStringLiteral("DeepL: non raggiungibile");
    } catch (...) {
        co_return QStringLiteral("Errore");
    }
}

void EnginesTab::verifyOllama()
{
    auto check = checkOllama(cancelToken());
    // The generation is copied at the moment of the click, to be compared when the result arrives.
    // The returned task is not kept, since a QCoro task starts at once and runs on without its
    // handle.
    deliver(QPointer<EnginesTab>(this), m_generation, m_ollamaCheck, std::move(check));
}

void EnginesTab::verifyDeepL()
{
    auto check = checkDeepL(m_deeplKey->text(), cancelToken());
    deliver(QPointer<EnginesTab>(this), m_generation, m_deeplCheck, std::move(check));
}

// Made on first use and shared by both checks, so deleting this one object stops them together.
CancelToken *EnginesTab::cancelToken()
{
    if (!m_cancel)
        m_cancel = new CancelToken(this);
    return m_cancel;
}

// Works through its parameters and not through the tab's own members, because the tab may be
// destroyed during the await. The guarded pointers then read as null.
QCoro::Task<> EnginesTab::deliver(QPointer<EnginesTab> self, quint64 generation,
                                  QPointer<QLabel> label, QCoro::Task<QString> check)
{
    const QString text = co_await std::move(check);
    // The tab must be tested before its generation is read. A check started at generation 3 and
    // abandoned since finds 4 and leaves the label alone.
    if (!self || self->m_generation != generation || !label)
        co_return;
    label->setText(text);
}

void EnginesTab::abandonChecks()
{
    // Must come before the token is deleted. Deleting it resumes the waiting checks at once, and
    // with the old number still in place they would write a failure into the labels.
    ++m_generation;
    delete m_cancel; // aborts the requests in flight
    // The chosen engine's view runs checks of its own, which this tab's token does not cover.
    if (m_other)
        m_other->abandonChecks();
}
