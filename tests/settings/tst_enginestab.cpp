/*
 * Exercises the engines settings tab through its widgets and compares three things: what it shows,
 * what it writes to user defaults or the secrets store, and what it sends over the network. Before
 * a test row, init() builds a fresh environment and a mock HTTP server and points the engine
 * endpoints at it; cleanup() undoes this in reverse. A typical test stores its values first, then
 * opens the tab, checks that opening wrote nothing, acts on a widget and compares the list of
 * written keys. Network tests must also set the mock reply before the click that sends the
 * request.
 */
#include "MockHttpServer.h"
#include "SettingsTestKit.h"
#include "TabUnderTest.h"
#include "TestEnvironment.h"
#include "engines/EngineCatalog.h"
#include "engines/EngineEndpoints.h"
#include "engines/Keychain.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"
#include "settings/EngineOrderModel.h"
#include "settings/EngineRowDelegate.h"
#include "settings/EnginesTab.h"
#include "settings/OtherEngineConfig.h"
#include "settings/ValueStepper.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using Reply = MockHttpServer::Reply;

namespace {
// An address where nothing listens: the connection is refused at once.
QUrl refusingAddress()
{
    // Listening without a port number lets the system pick a free one. The port has to be read
    // before close(), because a server that no longer listens reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}
} // namespace

using SettingsTestKit::kAbsent;
using SettingsTestKit::store;
using SettingsTestKit::storedValue;

// QObject has to stay the first base class, since moc requires it. The template base supplies what
// the tests share: the tab itself, the lookup of child widgets by object name, open() and the list
// of written keys.
class TestEnginesTab : public QObject, public TabUnderTest<EnginesTab>
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Replaced for each data row, so request counts and the last request start afresh and cannot
    // carry over from the row before.
    std::unique_ptr<MockHttpServer> m_server;

    // Picks an engine by its id as a user would, through the combo box. An id that is not in the
    // list gives index -1, and the comparison at the end then reports it. A failed comparison
    // leaves just this helper, so the calling test goes on to its next line.
    void chooseOther(const QString &id)
    {
        auto *picker = child<QComboBox>(QStringLiteral("otherEngine"));
        picker->setCurrentIndex(picker->findData(id));
        QCOMPARE(m_tab->otherEngine()->info().id, id);
    }

    QListView *list() { return child<QListView>(QStringLiteral("engineOrder")); }

    // The switch is located by geometry: the delegate computes its rectangle from the row's
    // rectangle, so there is no child widget to look up. visualRect() answers in viewport
    // coordinates, which is why the click goes to the viewport and not to the view.
    void clickSwitch(int row)
    {
        QListView *view = list();
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          EngineRowDelegate::switchRect(rect).center());
    }

    // Lets the replies that a closing tab aborted come back and their checks end.
    static void settle(QSignalSpy &finished, int count)
    {
        // The order matters. First wait until the expected number of replies has finished, then
        // deliver the pending deleteLater() calls, which processEvents() alone may leave queued,
        // and finally run whatever those deletions and replies have posted. A callback that
        // touches a destroyed widget would show up here, inside the test that caused it.
        QTRY_COMPARE(finished.count(), count);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per test function. The server must exist
    // before the endpoints are set, because its base URL includes the port it was given.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<MockHttpServer>();
        EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_server->baseUrl()));
    }

    // Runs after a failed row too. The tab goes first, while the server, the endpoints and the
    // environment it may still use exist. The request hook has to be cleared because ollamaCheck()
    // installs one that refers to a local variable, which is gone by now.
    void cleanup()
    {
        m_tab.reset();
        m_writes.reset();
        Network::setRequestHook({});
        EngineEndpoints::setCurrent(EngineEndpoints::production());
        m_server.reset();
        m_env.reset();
    }

    // Text fields over user defaults: the default shows while the key is absent, a stored
    // value shows as stored, nothing is written on opening, and typing writes a string.
    void fields_data()
    {
        // An empty engine means that the field sits on the tab itself; otherwise the engine is
        // chosen first. The stored column serves twice: as the value put in place before opening
        // and as the value expected to be still there afterwards.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("shown");

        QTest::newRow("ollama address absent") << QString() << u"ollamaURL"_qs << u"ollamaURL"_qs
                                               << kAbsent << u"http://127.0.0.1:11434"_qs;
        QTest::newRow("ollama address stored")
            << QString() << u"ollamaURL"_qs << u"ollamaURL"_qs
            << QJsonValue(u"http://box.lan:11434/"_qs) << u"http://box.lan:11434/"_qs;
        QTest::newRow("ollama model absent")
            << QString() << u"ollamaModel"_qs << u"ollamaModel"_qs << kAbsent << u"gemma3:4b"_qs;
        QTest::newRow("ollama model stored") << QString() << u"ollamaModel"_qs << u"ollamaModel"_qs
                                             << QJsonValue(u"llama3"_qs) << u"llama3"_qs;
        // A Boolean under a text key counts as no value: the field shows the default, yet the
        // stored true stays until the user types.
        QTest::newRow("ollama model of the wrong type")
            << QString() << u"ollamaModel"_qs << u"ollamaModel"_qs << QJsonValue(true)
            << u"gemma3:4b"_qs;
        // The expected default is read from the catalogue, so a changed default needs no edit
        // here. The catalogue entry must have one, as it is dereferenced.
        QTest::newRow("libre address absent")
            << u"libretranslate"_qs << u"url"_qs << u"eng.libretranslate.url"_qs << kAbsent
            << *EngineCatalog::byID().value(u"libretranslate"_qs).defaultURL;
        QTest::newRow("groq model absent")
            << u"groq"_qs << u"model"_qs << u"eng.groq.model"_qs << kAbsent
            << *EngineCatalog::byID().value(u"groq"_qs).defaultModel;
        QTest::newRow("groq model stored") << u"groq"_qs << u"model"_qs << u"eng.groq.model"_qs
                                           << QJsonValue(u"mixtral"_qs) << u"mixtral"_qs;
        // This engine has no default address, so an absent key gives an empty field instead of a
        // suggestion.
        QTest::newRow("custom address absent")
            << u"openai-custom"_qs << u"url"_qs << u"eng.openai-custom.url"_qs << kAbsent
            << QString();
        QTest::newRow("azure region absent") << u"microsoft"_qs << u"region"_qs
                                             << u"eng.microsoft.region"_qs << kAbsent << QString();
        QTest::newRow("azure region stored")
            << u"microsoft"_qs << u"region"_qs << u"eng.microsoft.region"_qs
            << QJsonValue(u"westeurope"_qs) << u"westeurope"_qs;
    }

    void fields()
    {
        QFETCH(QString, engine);
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(QString, shown);
        store(key, stored);

        open();
        if (!engine.isEmpty())
            chooseOther(engine);
        auto *edit = child<QLineEdit>(field);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(storedValue(key), stored);
        QCOMPARE(written(), QStringList());

        // end(false) puts the cursor after the text without selecting it, so the typed letter is
        // appended. With the key absent and the default shown, the whole text is stored, for
        // example "gemma3:4bx", not just "x". One keystroke gives one write.
        edit->end(false);
        QTest::keyClicks(edit, u"x"_qs);
        QCOMPARE(storedValue(key), QJsonValue(shown + u"x"_qs));
        QCOMPARE(written(), QStringList{key});
    }

    // The time-out stepper: shows the whole seconds stored, steps by one within 3 … 120 and
    // writes a number.
    void timeout_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("up");
        // The value expected after one click. An absent value here means that the button is
        // disabled and the click writes nothing.
        QTest::addColumn<QJsonValue>("written");

        QTest::newRow("absent, up") << kAbsent << u"10 s"_qs << true << QJsonValue(11.0);
        QTest::newRow("absent, down") << kAbsent << u"10 s"_qs << false << QJsonValue(9.0);
        // The fraction is dropped from the display only. The step is added to the stored number,
        // so 12.9 shows as 12 s and becomes 13.9, not 13.
        QTest::newRow("fraction dropped")
            << QJsonValue(12.9) << u"12 s"_qs << true << QJsonValue(13.9);
        QTest::newRow("at the top") << QJsonValue(120) << u"120 s"_qs << true << kAbsent;
        QTest::newRow("at the bottom") << QJsonValue(3) << u"3 s"_qs << false << kAbsent;
        // A stored value outside the range is shown unchanged on opening and brought back by the
        // first step: 200 - 1 = 199 is still too high, so 120 is written.
        QTest::newRow("above the range")
            << QJsonValue(200) << u"200 s"_qs << false << QJsonValue(120.0);
        // Text is not read as a number, even if it looks like one: "30" gives the default of 10 s,
        // and a step up writes 11.
        QTest::newRow("string stored")
            << QJsonValue(u"30"_qs) << u"10 s"_qs << true << QJsonValue(11.0);
    }

    void timeout()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, shown);
        QFETCH(bool, up);
        // This local has the same name as the method that lists the written keys, hence the calls
        // through this-> below.
        QFETCH(QJsonValue, written);
        store(u"ollamaTimeout"_qs, stored);

        open();
        auto *stepper = child<ValueStepper>(u"ollamaTimeout"_qs);
        QCOMPARE(stepper->text(), shown);
        QCOMPARE(this->written(), QStringList());

        auto *button = stepper->findChild<QToolButton *>(up ? u"up"_qs : u"down"_qs);
        // At a limit the button in that direction is disabled: up at 120, down at 3. The click is
        // still sent, to show that it changes nothing.
        QCOMPARE(button->isEnabled(), !written.isUndefined());
        QTest::mouseClick(button, Qt::LeftButton);
        if (written.isUndefined()) {
            QCOMPARE(this->written(), QStringList());
            QCOMPARE(storedValue(u"ollamaTimeout"_qs), stored);
        } else {
            QCOMPARE(this->written(), QStringList{u"ollamaTimeout"_qs});
            QCOMPARE(storedValue(u"ollamaTimeout"_qs), written);
        }
    }

    // The engine switches: on by default for the local server and DeepL only; a click on the
    // switch writes the engine's own key as a Boolean.
    void switches_data()
    {
        // The local server and DeepL have keys of their own form, while groq shows the pattern
        // "eng.", the id and ".enabled".
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("shown");

        QTest::newRow("ollama absent") << u"ollama"_qs << u"ollamaEnabled"_qs << kAbsent << true;
        QTest::newRow("deepl absent") << u"deepl"_qs << u"deeplEnabled"_qs << kAbsent << true;
        QTest::newRow("deepl off")
            << u"deepl"_qs << u"deeplEnabled"_qs << QJsonValue(false) << false;
        QTest::newRow("groq absent") << u"groq"_qs << u"eng.groq.enabled"_qs << kAbsent << false;
        QTest::newRow("groq on") << u"groq"_qs << u"eng.groq.enabled"_qs << QJsonValue(true)
                                 << true;
        // The string "true" is not a Boolean, so the switch falls back to this engine's default,
        // off. The click then replaces the string with a real true.
        QTest::newRow("groq as a string")
            << u"groq"_qs << u"eng.groq.enabled"_qs << QJsonValue(u"true"_qs) << false;
    }

    void switches()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(bool, shown);
        store(key, stored);

        open();
        auto *model = qobject_cast<EngineOrderModel *>(list()->model());
        // The row is looked up from the id because its position depends on the engine order. The
        // index stays usable after the click, since a switch changes a row's data and not its
        // place.
        const int row = int(model->order().indexOf(id));
        const QModelIndex index = model->index(row, 0);
        QCOMPARE(index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked, shown);
        QCOMPARE(written(), QStringList());

        clickSwitch(row);
        QCOMPARE(written(), QStringList{key});
        // The click inverts the state shown, not the raw stored value. This matters where the two
        // differ, as with an absent key or one of the wrong type.
        QCOMPARE(storedValue(key), QJsonValue(!shown));
        QCOMPARE(index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked, !shown);
    }

    // Without a stored order: the catalogue's 19 engines and nothing else (544 points): Linux
    // has no system translation, so no row offers one. A move stores every id in its new place.
    void order()
    {
        open();
        QListView *view = list();
        auto *model = qobject_cast<EngineOrderModel *>(view->model());
        // Without a stored order the model follows the catalogue exactly, so the loop below can
        // compare the ids row by row.
        QCOMPARE(model->order(), EngineCatalog::ids());
        QCOMPARE(model->rowCount(), 19);
        QCOMPARE(view->height(), 544);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            QCOMPARE(index.data(EngineOrderModel::IdRole).toString(), EngineCatalog::ids().at(row));
            QVERIFY(!index.data(Qt::DisplayRole).toString().contains(u"macOS"_qs));
            QVERIFY(index.flags() & Qt::ItemIsDragEnabled);
        }
        QCOMPARE(written(), QStringList());

        // Moves the second row to the top. The model has to store the complete list, including the
        // 17 ids that did not move.
        QVERIFY(model->moveRow({}, 1, {}, 0));
        QStringList expected = EngineCatalog::ids();
        expected.move(1, 0);
        QCOMPARE(storedValue(u"engineOrder"_qs), QJsonValue(QJsonArray::fromStringList(expected)));
        QCOMPARE(model->order(), expected);

        // Dropped past the last row: lands at the end.
        QVERIFY(model->moveRow({}, 0, {}, 19));
        // moveRow() counts its destination in the numbering before the move, so 19 means after the
        // last of 19 rows. Once row 0 is taken out, that place is index 18, which is what
        // QStringList::move() expects.
        expected.move(0, 18);
        QCOMPARE(model->order(), expected);
        QCOMPARE(storedValue(u"engineOrder"_qs), QJsonValue(QJsonArray::fromStringList(expected)));
        // The last row is 18, so 19 is no valid source. The call must return false and write
        // nothing, which leaves the two writes of the successful moves.
        QVERIFY(!model->moveRow({}, 19, {}, 0));
        QCOMPARE(written(), QStringList(2, u"engineOrder"_qs));
    }

    // A stored order keeps its catalogue ids (an id once), then the missing ones follow.
    void storedOrder()
    {
        // Of these four entries, "nothing" is unknown and the second "groq" is a duplicate, which
        // leaves groq and deepl. The catalogue's remaining ids fill up to 19, beginning with
        // ollama at index 2. The cleaned list is used for display but not written back on opening.
        store(u"engineOrder"_qs, QJsonArray{u"groq"_qs, u"nothing"_qs, u"deepl"_qs, u"groq"_qs});
        open();
        const QStringList order = qobject_cast<EngineOrderModel *>(list()->model())->order();
        QCOMPARE(order.mid(0, 2), (QStringList{u"groq"_qs, u"deepl"_qs}));
        QCOMPARE(order.size(), 19);
        QCOMPARE(order.at(2), u"ollama"_qs);
        QCOMPARE(written(), QStringList());
    }

    // The DeepL key: from the secrets store, else the older user default (read without moving
    // it); shown masked; a change goes to the secrets store only.
    void deeplKeyShown_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QJsonValue>("legacy");
        QTest::addColumn<QString>("shown");

        QTest::newRow("none") << QString() << kAbsent << QString();
        // Both places hold a key here, which proves that the secrets store wins over the older
        // value.
        QTest::newRow("secrets store") << u"abc:fx"_qs << QJsonValue(u"old"_qs) << u"abc:fx"_qs;
        QTest::newRow("older user default")
            << QString() << QJsonValue(u"old:fx"_qs) << u"old:fx"_qs;
    }

    void deeplKeyShown()
    {
        QFETCH(QString, secret);
        QFETCH(QJsonValue, legacy);
        QFETCH(QString, shown);
        // An empty secret stands for no entry at all, which the has_value() comparison below
        // confirms.
        Keychain::set(u"deepl"_qs, secret);
        store(u"deeplKey"_qs, legacy);
        // Noted before opening, since merely showing the tab must not create the secrets file.
        const bool secretsFile = QFile::exists(Keychain::filePath());

        open();
        auto *field = child<QLineEdit>(u"deeplKey"_qs);
        QCOMPARE(field->text(), shown);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(written(), QStringList());
        QCOMPARE(storedValue(u"deeplKey"_qs), legacy);
        QCOMPARE(QFile::exists(Keychain::filePath()), secretsFile);
        QCOMPARE(Keychain::get(u"deepl"_qs).has_value(), !secret.isEmpty());

        // With the text selected, the first typed letter replaces the old key, so only the new one
        // remains. The older user default keeps its value even though the secrets store now takes
        // precedence over it.
        field->selectAll();
        QTest::keyClicks(field, u"new:fx"_qs);
        QCOMPARE(Keychain::get(u"deepl"_qs), std::optional<QString>(u"new:fx"_qs));
        QCOMPARE(written(), QStringList());
        QCOMPARE(storedValue(u"deeplKey"_qs), legacy);

        // Emptying the field removes the entry: the lookup must give no value, not an empty
        // string.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(Keychain::get(u"deepl"_qs), std::nullopt);
    }

    // A key pasted with blanks or a line break around it is stored without them, for DeepL and
    // for the other engines: the clients refuse a key holding a line break.
    void pastedKeyTrimmed_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("pasted");

        // Both kinds of key field are covered, as they are separate widgets. The three pasted
        // texts must all reduce to "k-123:fx".
        const QString engines[] = {u"deepl"_qs, u"groq"_qs};
        for (const QString &engine : engines) {
            QTest::addRow("%s blanks", qPrintable(engine)) << engine << u"  k-123:fx \t"_qs;
            QTest::addRow("%s line break", qPrintable(engine)) << engine << u"k-123:fx\n"_qs;
            QTest::addRow("%s CR LF", qPrintable(engine)) << engine << u"\r\nk-123:fx\r\n"_qs;
        }
    }

    void pastedKeyTrimmed()
    {
        QFETCH(QString, engine);
        QFETCH(QString, pasted);
        open();
        QLineEdit *field = nullptr;
        // DeepL keeps its secret under its bare id, the other engines under "eng." followed by the
        // id, for example "eng.groq".
        QString account = engine;
        if (engine == u"deepl") {
            field = child<QLineEdit>(u"deeplKey"_qs);
        } else {
            chooseOther(engine);
            field = m_tab->otherEngine()->findChild<QLineEdit *>(u"key"_qs);
            account = u"eng."_qs + engine;
        }
        QVERIFY(field);
        QApplication::clipboard()->setText(pasted);
        field->paste();
        QCOMPARE(Keychain::get(account), std::optional<QString>(u"k-123:fx"_qs));
        QCOMPARE(written(), QStringList());

        // Choosing another engine destroys the current view, so the field pointer must not be used
        // after this point. The field is looked up again in the new view, which can know the key
        // only from the secrets store.
        if (engine != u"deepl") {
            // Coming back to the engine shows the stored key.
            chooseOther(u"google-free"_qs);
            chooseOther(engine);
            QCOMPARE(m_tab->otherEngine()->findChild<QLineEdit *>(u"key"_qs)->text(),
                     u"k-123:fx"_qs);
        }
    }

    // Which fields each engine gets, from its catalogue row.
    void otherEngineFields_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key"); // placeholder, empty: no key field
        QTest::addColumn<bool>("url");
        QTest::addColumn<bool>("model");
        QTest::addColumn<bool>("region");
        QTest::addColumn<bool>("link");

        QTest::newRow("google-free")
            << u"google-free"_qs << QString() << false << false << false << false;
        QTest::newRow("mymemory") << u"mymemory"_qs << u"facoltativa"_qs << false << false << false
                                  << true;
        QTest::newRow("libretranslate")
            << u"libretranslate"_qs << u"facoltativa"_qs << true << false << false << true;
        QTest::newRow("google") << u"google"_qs << u"obbligatoria"_qs << false << false << false
                                << true;
        QTest::newRow("microsoft")
            << u"microsoft"_qs << u"obbligatoria"_qs << false << false << true << true;
        QTest::newRow("openai") << u"openai"_qs << u"obbligatoria"_qs << false << true << false
                                << true;
        QTest::newRow("anthropic")
            << u"anthropic"_qs << u"obbligatoria"_qs << false << true << false << true;
        QTest::newRow("groq") << u"groq"_qs << u"obbligatoria"_qs << true << true << false << true;
        QTest::newRow("lmstudio") << u"lmstudio"_qs << QString() << true << true << false << false;
        QTest::newRow("openai-custom")
            << u"openai-custom"_qs << u"facoltativa"_qs << true << true << false << false;
    }

    void otherEngineFields()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(bool, url);
        QFETCH(bool, model);
        QFETCH(bool, region);
        QFETCH(bool, link);
        open();
        chooseOther(id);
        OtherEngineConfig *config = m_tab->otherEngine();
        // The lookups start at the engine's own view, so fields elsewhere on the tab cannot
        // satisfy them. A null result is a valid outcome here: it means that this engine does not
        // offer the field.
        auto *keyField = config->findChild<QLineEdit *>(u"key"_qs);
        QCOMPARE(keyField != nullptr, !key.isEmpty());
        if (keyField) {
            QCOMPARE(keyField->placeholderText(), key);
            QCOMPARE(keyField->echoMode(), QLineEdit::Password);
        }
        QCOMPARE(config->findChild<QLineEdit *>(u"url"_qs) != nullptr, url);
        QCOMPARE(config->findChild<QLineEdit *>(u"model"_qs) != nullptr, model);
        QCOMPARE(config->findChild<QLineEdit *>(u"region"_qs) != nullptr, region);
        QCOMPARE(config->findChild<QLabel *>(u"signup"_qs) != nullptr, link);
        // The same sentence is expected whichever engine is chosen.
        QCOMPARE(config->findChild<QLabel *>(u"languages"_qs)->text(),
                 u"Lingue: tutte quelle dell'elenco (26). Il testo da tradurre viene inviato a "
                 "questo servizio."_qs);
        QCOMPARE(written(), QStringList());
    }

    // The model server check, through its button, against the mock server.
    void ollamaCheck_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("result");

        QTest::newRow("installed") << Reply::json(200, R"({"models":[{"name":"llama3"},
                                          {"name":"gemma3:4b"}]})")
                                   << u"Ok: gemma3:4b è installato"_qs;
        // Shows three rules at once. The number 42 is not a name and is skipped; "gemma3" does not
        // count as "gemma3:4b", because the tag is part of the name; and of the five names left
        // (a, b, gemma3, d, e) the message lists the first three.
        QTest::newRow("missing, first three named")
            << Reply::json(200, R"({"models":[{"name":"a"},{"name":42},{"name":"b"},
                                   {"name":"gemma3"},{"name":"d"},{"name":"e"}]})")
            << u"Raggiungibile; «gemma3:4b» manca (ci sono: a, b, gemma3)"_qs;
        QTest::newRow("none installed") << Reply::json(200, R"({"models":[]})")
                                        << u"Raggiungibile, ma nessun modello installato"_qs;
        // Any HTTP answer proves that the server is reachable. A body without a readable list is
        // treated like an empty list, so the status 500 does not appear in the message.
        QTest::newRow("HTTP error without JSON")
            << Reply::text(500, "oops") << u"Raggiungibile, ma nessun modello installato"_qs;
        // Here no HTTP answer arrives at all, and that is what makes the server count as
        // unreachable.
        QTest::newRow("connection dropped")
            << Reply::closeWithoutReply() << u"Non raggiungibile"_qs;
    }

    void ollamaCheck()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, result);
        m_server->setDefaultReply(reply);
        // Slashes and blanks at the ends of the address are dropped.
        store(u"ollamaURL"_qs, QJsonValue(m_server->baseUrl().toString() + u"/ "_qs));
        // Starts empty, so a request that was never made cannot be mistaken for one with a
        // time-out of 0. The hook has to be in place before the click, as it sees the request
        // while it is being sent.
        std::optional<int> timeout;
        Network::setRequestHook(
            [&timeout](QNetworkRequest &request) { timeout = request.transferTimeout(); });

        open();
        QTest::mouseClick(child<QPushButton>(u"ollamaCheck"_qs), Qt::LeftButton);
        auto *label = child<QLabel>(u"ollamaCheckResult"_qs);
        QTRY_COMPARE(label->text(), result);
        QCOMPARE(m_server->lastRequest().method, QByteArray("GET"));
        QCOMPARE(m_server->lastRequest().path, u"/api/tags"_qs);
        // The check is expected to use 4000 ms, although the stepper's default is 10 s: it has a
        // limit of its own.
        QCOMPARE(timeout, std::optional<int>(4000));
        QCOMPARE(written(), QStringList());
    }

    void ollamaUnreachableOrInvalid_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("result");
        // This address is well formed, so it passes the checks on its form and fails only at the
        // connection. The other rows are rejected for their form, each with its own reason.
        QTest::newRow("refused") << refusingAddress().toString() << u"Non raggiungibile"_qs;
        QTest::newRow("blank inside")
            << u"http://exa mple:11434"_qs << u"Indirizzo non valido (contiene spazi)"_qs;
        QTest::newRow("other scheme")
            << u"ftp://127.0.0.1"_qs << u"Indirizzo non valido (solo http:// o https://)"_qs;
        QTest::newRow("no scheme")
            << u"127.0.0.1:11500"_qs << u"Indirizzo non valido (manca http:// o https://)"_qs;
    }

    void ollamaUnreachableOrInvalid()
    {
        QFETCH(QString, address);
        QFETCH(QString, result);
        store(u"ollamaURL"_qs, address);
        open();
        QTest::mouseClick(child<QPushButton>(u"ollamaCheck"_qs), Qt::LeftButton);
        QTRY_COMPARE(child<QLabel>(u"ollamaCheckResult"_qs)->text(), result);
        // No row may reach the mock server: the malformed addresses are never sent, and the
        // refusing one leads to a different port.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // The DeepL check sends the key as typed, trimmed, to the (injected) service.
    void deeplCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("result");

        // The blanks around the key must be gone from the header: " k:fx " is sent as "k:fx".
        QTest::newRow("success") << u" k:fx "_qs
                                 << Reply::json(200, R"({"translations":[{"text":"Hello"}]})")
                                 << u"Ok: «Ciao» → «Hello»"_qs;
        QTest::newRow("refused key")
            << u"k:fx"_qs << Reply::json(403, "{}") << u"DeepL: errore 403"_qs;
        QTest::newRow("quota") << u"k:fx"_qs << Reply::json(456, "{}")
                               << u"DeepL: quota mensile esaurita"_qs;
        // A success status with a body that is not JSON gives the general error text, without the
        // service's name in front.
        QTest::newRow("unreadable reply")
            << u"k:fx"_qs << Reply::text(200, "<html>") << u"Errore"_qs;
        QTest::newRow("unreachable")
            << u"k:fx"_qs << Reply::closeWithoutReply() << u"DeepL: non raggiungibile"_qs;
        // Two blanks trim down to nothing and count as no key, so the prepared success reply must
        // not influence the result.
        QTest::newRow("no key") << u"  "_qs << Reply::json(200, "{}")
                                << u"DeepL: chiave non impostata"_qs;
    }

    void deeplCheck()
    {
        QFETCH(QString, typed);
        QFETCH(Reply, reply);
        QFETCH(QString, result);
        m_server->setDefaultReply(reply);
        open();
        auto *field = child<QLineEdit>(u"deeplKey"_qs);
        QTest::keyClicks(field, typed);
        QTest::mouseClick(child<QPushButton>(u"deeplCheck"_qs), Qt::LeftButton);
        QTRY_COMPARE(child<QLabel>(u"deeplCheckResult"_qs)->text(), result);
        // A row without a key may send nothing, and there is then no last request to examine.
        if (m_server->requestCount() > 0) {
            QCOMPARE(m_server->lastRequest().path, u"/v2/translate"_qs);
            QCOMPARE(m_server->lastRequest().header("Authorization"),
                     QByteArray("DeepL-Auth-Key k:fx"));
        }
    }

    // "Verifica" shows "…" at once, then the engine's own result or error.
    void otherEngineCheck_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("result");
        QTest::newRow("translated") << Reply::json(200, R"({"translatedText":"Hi, how are you?"})")
                                    << u"Ok: «Hi, how are you?»"_qs;
        QTest::newRow("refused key")
            << Reply::json(403, "{}") << u"LibreTranslate: chiave non valida o non autorizzata"_qs;
        QTest::newRow("unreachable")
            << Reply::closeWithoutReply() << u"LibreTranslate: non raggiungibile"_qs;
    }

    void otherEngineCheck()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, result);
        m_server->setDefaultReply(reply);
        // Without a stored address the engine would use its catalogue default, and the request
        // would not reach the mock server.
        store(u"eng.libretranslate.url"_qs, m_server->baseUrl().toString());
        open();
        chooseOther(u"libretranslate"_qs);
        OtherEngineConfig *config = m_tab->otherEngine();
        auto *label = config->findChild<QLabel *>(u"check"_qs);
        QTest::mouseClick(config->findChild<QPushButton *>(u"verify"_qs), Qt::LeftButton);
        // Compared directly and without waiting, so the text must be set by the click itself and
        // not by a later event.
        QCOMPARE(label->text(), u"…"_qs);
        QTRY_COMPARE(label->text(), result);
        QCOMPARE(m_server->lastRequest().path, u"/translate"_qs);
    }

    // Closing the settings window only hides it: a check still running goes on, and its result
    // shows when it arrives, while the window is closed or once it is open again.
    void checkInFlightWhenClosed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("result");
        // True delivers the reply between closing and reopening; false reopens the window first
        // and delivers it afterwards.
        QTest::addColumn<bool>("arrivesWhileClosed");
        QTest::newRow("ollama, while closed")
            << u"ollamaCheck"_qs << u"ollamaCheckResult"_qs << true;
        QTest::newRow("ollama, after reopening")
            << u"ollamaCheck"_qs << u"ollamaCheckResult"_qs << false;
        QTest::newRow("deepl, while closed") << u"deeplCheck"_qs << u"deeplCheckResult"_qs << true;
        QTest::newRow("deepl, after reopening")
            << u"deeplCheck"_qs << u"deeplCheckResult"_qs << false;
        QTest::newRow("other engine, while closed") << u"verify"_qs << u"check"_qs << true;
        QTest::newRow("other engine, after reopening") << u"verify"_qs << u"check"_qs << false;
    }

    void checkInFlightWhenClosed()
    {
        QFETCH(QString, button);
        QFETCH(QString, result);
        QFETCH(bool, arrivesWhileClosed);
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        store(u"eng.libretranslate.url"_qs, m_server->baseUrl().toString());
        Keychain::set(u"deepl"_qs, u"k:fx"_qs);
        // A held reply keeps the request open until the test sends the body and finishes it, which
        // gives control over when the result arrives.
        m_server->enqueue(Reply::held());
        // One body serves all three checks, as each reads its own part: models for the local
        // server, translations for DeepL, translatedText for LibreTranslate.
        const QByteArray body = R"({"models":[{"name":"gemma3:4b"}],
                                    "translations":[{"text":"Hello"}],
                                    "translatedText":"Hi"})";
        QSignalSpy finished(&Network::manager(), &QNetworkAccessManager::finished);
        QSignalSpy received(m_server.get(), &MockHttpServer::requestReceived);

        // The tab inside a window, as the settings window holds it.
        auto *window = new QWidget;
        // The tab is built by hand here instead of through open(), because it needs a parent. The
        // spy therefore has to be created here too, before the tab, so that writes during
        // construction are recorded.
        m_writes = std::make_unique<QSignalSpy>(&UserDefaults::standard(), &UserDefaults::changed);
        m_tab.reset(new EnginesTab(window));
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(m_tab.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        chooseOther(u"libretranslate"_qs);

        auto *label = child<QLabel>(result);
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        // Waits until the request has reached the server. Closing earlier would not test a check
        // that is under way.
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(!label->text().startsWith(u"Ok"_qs));
        // A plain widget without the delete-on-close attribute is merely hidden by close(), so the
        // tab and its label live on.
        window->close();
        if (!arrivesWhileClosed) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        QVERIFY(m_server->pushPiece(body));
        QVERIFY(m_server->finishHeld());
        QTRY_VERIFY(label->text().startsWith(u"Ok"_qs));
        // Exactly one finished request shows that closing neither aborted the check nor started
        // another one.
        QCOMPARE(finished.count(), 1);
        if (arrivesWhileClosed) {
            // Reopening must not clear a result that arrived while the window was hidden.
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY(label->text().startsWith(u"Ok"_qs));
        }

        // The tab has two owners, the smart pointer and its parent window. Releasing the pointer
        // first leaves the deletion to the window; otherwise cleanup() would delete the tab a
        // second time.
        m_tab.release();
        delete window;
    }

    // A check still running when the tab (or the chosen engine's view) goes away ends without
    // touching it.
    void checkInFlightWhenDestroyed_data()
    {
        QTest::addColumn<QString>("button");
        // False keeps the tab and just switches to another engine, which destroys the view that
        // started the check.
        QTest::addColumn<bool>("wholeTab");
        QTest::newRow("ollama, tab") << u"ollamaCheck"_qs << true;
        QTest::newRow("deepl, tab") << u"deeplCheck"_qs << true;
        QTest::newRow("other engine, tab") << u"verify"_qs << true;
        QTest::newRow("other engine, another chosen") << u"verify"_qs << false;
    }

    void checkInFlightWhenDestroyed()
    {
        QFETCH(QString, button);
        QFETCH(bool, wholeTab);
        store(u"ollamaURL"_qs, m_server->baseUrl().toString());
        store(u"eng.libretranslate.url"_qs, m_server->baseUrl().toString());
        Keychain::set(u"deepl"_qs, u"k:fx"_qs);
        m_server->setDefaultReply(Reply::held());
        QSignalSpy finished(&Network::manager(), &QNetworkAccessManager::finished);
        QSignalSpy received(m_server.get(), &MockHttpServer::requestReceived);
        open();
        chooseOther(u"libretranslate"_qs);
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        QTRY_COMPARE(received.count(), 1);
        if (wholeTab) {
            // Destroying the tab aborts the request, so the held reply needs no end from the
            // server. The abort still counts as one finished reply, and that is what settle()
            // waits for.
            m_tab.reset();
            settle(finished, 1);
        } else {
            // The guarded pointer becomes null when the view is destroyed. It is tested right
            // after the switch, so the old view must be gone by then and not merely scheduled for
            // deletion.
            QPointer<OtherEngineConfig> old = m_tab->otherEngine();
            chooseOther(u"groq"_qs);
            QVERIFY(!old);
            // The view that started it is gone; the request runs on and its end is dropped.
            m_server->pushPiece(R"({"translatedText":"Hi"})");
            m_server->finishHeld();
            settle(finished, 1);
            // The new view has a label of the same name. It must stay empty, or LibreTranslate's
            // late result would appear under groq.
            QVERIFY(m_tab->otherEngine()->findChild<QLabel *>(u"check"_qs)->text().isEmpty());
        }
    }
};

// Creates the application object and runs the private slots as tests. The moc output has to be
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEnginesTab)
#include "tst_enginestab.moc"
