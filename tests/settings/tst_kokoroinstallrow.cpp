/*
 * Drives the install row over a real KokoroInstaller whose python3 and curl are small shell
 * scripts, so an installation runs from start to end without fetching anything. init() writes
 * scripts that succeed, and a test replaces one before the click to make a step fail or hang. Each
 * stepChanged signal adds a snapshot of the row to a list, and the tests compare that list or a
 * single snapshot with what the user should see. The scripts find their folder through FAKE_TOOLS,
 * which must be set before the installer starts them.
 */
#include "Reader/KokoroInstaller.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "settings/KokoroInstallRow.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The script is called with "-m" first and the folder of the new environment third. It puts the
// fake venv-python there as bin/python, so the later steps run that script. The copy is made
// during the installation, so a venv-python replaced before the click takes effect.
const QByteArray makeEnvironment = "mkdir -p \"$3/bin\" && cp \"$FAKE_TOOLS/venv-python\" "
                                   "\"$3/bin/python\"";
// Walks through the arguments one at a time and, on reaching "-o", writes a few bytes to the file
// named after it, so the download leaves a file that is not empty.
const QByteArray download = "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf model > \"$2\"; "
                            "shift; done";
// Writes its process id, then waits until it is killed. The id is written aside and renamed
// into place: the test waits for the file and must never read it empty.
const QByteArray block = "echo $$ > \"$FAKE_TOOLS/pid.part\" && mv \"$FAKE_TOOLS/pid.part\" "
                         "\"$FAKE_TOOLS/pid\"; exec sleep 600";

// What the row shows at one moment.
struct Seen
{
    // Empty while the progress row is hidden, whatever text the label still holds.
    QString step;
    bool progress = false;
    bool buttonEnabled = false;
    bool errorShown = false;

    friend bool operator==(const Seen &, const Seen &) = default;
};

// QCOMPARE finds this overload by the argument's type and prints both sides with it on a failure.
// QTest frees the result with delete[], so it has to come from qstrdup().
char *toString(const Seen &seen)
{
    return qstrdup(qPrintable(u"%1 progress=%2 button=%3 error=%4"_qs.arg(seen.step)
                                  .arg(seen.progress)
                                  .arg(seen.buttonEnabled)
                                  .arg(seen.errorShown)));
}

} // namespace

class TestKokoroInstallRow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The row holds a reference to the installer, so the installer is declared first and destroyed
    // last.
    std::unique_ptr<KokoroInstaller> m_installer;
    std::unique_ptr<KokoroInstallRow> m_row;
    QString m_tools;
    QList<Seen> m_seen;
    int m_serverStarts = 0;

    void writeTool(const QString &name, const QByteArray &body)
    {
        const QString file = m_tools + u'/' + name;
        QVERIFY(TestFiles::write(file, "#!/bin/sh\n" + body + "\n"));
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner));
    }

    void writePython(const QByteArray &environment)
    {
        // "--version" reports a version the installer accepts and "-m" runs the given commands.
        // Other arguments match no branch and succeed silently.
        writeTool(u"python3"_qs, "case \"$1\" in\n--version) echo 'Python 3.11.2';;\n-m) " +
                                     environment + ";;\nesac");
    }

    Seen seen() const
    {
        // The row is never shown in a window, so isVisible() would be false throughout. isHidden()
        // tells whether the widget itself was hidden.
        return {m_row->progressRow()->isHidden() ? QString() : m_row->stepLabel()->text(),
                !m_row->progressRow()->isHidden(), m_row->installButton()->isEnabled(),
                !m_row->errorLabel()->isHidden()};
    }

    static QCoro::Task<> recordStart(int *starts)
    {
        // Finishes at once without suspending, so the installer never waits for a server here.
        ++*starts;
        co_return;
    }

    bool finished()
    {
        // Runs the event loop until the installer stops, and gives false after 20 seconds.
        return QTest::qWaitFor([this] { return !m_installer->running(); }, 20000);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_tools = m_env->root() + u"/tools"_qs;
        qputenv("FAKE_TOOLS", QFile::encodeName(m_tools));
        writePython(makeEnvironment);
        writeTool(u"venv-python"_qs, "exit 0");
        writeTool(u"curl"_qs, download);
        // One test object serves all the test functions, so the counter and the snapshots must be
        // reset by hand.
        m_serverStarts = 0;
        m_installer = std::make_unique<KokoroInstaller>();
        m_installer->setTools({{m_tools + u"/python3"_qs}, m_tools + u"/curl"_qs});
        m_installer->setStartServer([this] { return recordStart(&m_serverStarts); });
        m_row = std::make_unique<KokoroInstallRow>(*m_installer);
        m_seen.clear();
        // Connected after the row's own connection: sees what the row shows for each step.
        connect(m_installer.get(), &KokoroInstaller::stepChanged, m_row.get(),
                [this] { m_seen.append(seen()); });
    }

    void cleanup()
    {
        // A test that failed halfway leaves its sleeping process behind, and its id in this file.
        // Unreadable text converts to 0, and kill() with 0 or a negative id would signal whole
        // groups of processes, so only ids above 1 are used.
        const QByteArray pid = TestFiles::read(m_tools + u"/pid"_qs).trimmed();
        if (!pid.isEmpty() && pid.toInt() > 1)
            ::kill(pid.toInt(), SIGKILL);
        // The row goes before the installer it refers to, and the connection that takes the
        // snapshots goes with it.
        m_row.reset();
        m_installer.reset();
        m_env.reset();
        qunsetenv("FAKE_TOOLS");
    }

    void idle()
    {
        QCOMPARE(seen(), (Seen{QString(), false, true, false}));
        QCOMPARE(m_row->installButton()->text(),
                 u"Installa il motore vocale avanzato (Kokoro)…"_qs);
    }

    // Every step's text shows beside the spinner with the button disabled and no error line.
    void everyStepShown()
    {
        m_row->installButton()->click();
        // The first step shows within the click itself, before the event loop runs again.
        QCOMPARE(seen(), (Seen{u"Cerco Python 3…"_qs, true, false, false}));
        QVERIFY(finished());

        const QList<Seen> expected{
            {u"Cerco Python 3…"_qs, true, false, false},
            {u"Creo l'ambiente isolato…"_qs, true, false, false},
            {u"Installo i pacchetti vocali (qualche minuto)…"_qs, true, false, false},
            {u"Scarico kokoro-v1.0.onnx…"_qs, true, false, false},
            {u"Scarico voices-v1.0.bin…"_qs, true, false, false},
            {u"Installato."_qs, true, false, false},
        };
        QCOMPARE(m_seen, expected);
        QCOMPARE(m_serverStarts, 1);
        // The last step still shows the spinner; the row returns to idle only when the installer
        // has stopped running.
        QCOMPARE(seen(), (Seen{QString(), false, true, false}));
    }

    // A failure shows its message, no spinner, and the button again; pressing it clears the
    // message and starts over.
    void failureShownAndCleared()
    {
        writeTool(u"curl"_qs, "exit 22");
        m_row->installButton()->click();
        QVERIFY(finished());
        QCOMPARE(seen(), (Seen{QString(), false, true, true}));
        // The script prints nothing before it fails, so nothing follows the colon.
        QCOMPARE(m_row->errorLabel()->text(), u"curl non è riuscito: "_qs);
        QCOMPARE(m_serverStarts, 0);

        writeTool(u"curl"_qs, download);
        m_row->installButton()->click();
        QCOMPARE(seen(), (Seen{u"Cerco Python 3…"_qs, true, false, false}));
        QVERIFY(finished());
        QVERIFY(m_row->errorLabel()->isHidden());
        QCOMPARE(m_serverStarts, 1);
    }

    // "Annulla" shows only while installing and ends the installation without an error.
    void cancel()
    {
        // Making the environment only copies this script; the package step is the first to run it,
        // so the installation hangs there.
        writeTool(u"venv-python"_qs, block);
        // The button may be hidden by itself or together with the progress row around it; either
        // keeps it from the user.
        QVERIFY(m_row->cancelButton()->isHidden() || m_row->progressRow()->isHidden());
        m_row->installButton()->click();
        QVERIFY(QTest::qWaitFor([this] { return QFileInfo::exists(m_tools + u"/pid"_qs); }, 20000));
        QCOMPARE(seen(),
                 (Seen{u"Installo i pacchetti vocali (qualche minuto)…"_qs, true, false, false}));
        QVERIFY(!m_row->cancelButton()->isHidden());
        QVERIFY(m_row->cancelButton()->isEnabled());

        m_row->cancelButton()->click();
        QVERIFY(finished());
        QCOMPARE(seen(), (Seen{QString(), false, true, false}));
        QCOMPARE(m_serverStarts, 0);
        const QByteArray pid = TestFiles::read(m_tools + u"/pid"_qs).trimmed();
        // A killed process keeps its /proc entry until its parent has collected it, so this proves
        // both. The id is the right one because exec lets sleep take over the shell's process.
        QVERIFY(!QFileInfo::exists(u"/proc/"_qs + QString::fromLatin1(pid)));
        // The process is gone and its id may be reused, so cleanup() must not find it and signal a
        // stranger.
        QFile::remove(m_tools + u"/pid"_qs);
    }

    // A row made while an installation runs shows it (the installer outlives the row).
    void newRowShowsTheRunningInstallation()
    {
        writeTool(u"venv-python"_qs, block);
        m_row->installButton()->click();
        QVERIFY(QTest::qWaitFor([this] { return QFileInfo::exists(m_tools + u"/pid"_qs); }, 20000));
        // The new row is built before the old one is destroyed, so for a moment both are attached
        // to the installer.
        m_row = std::make_unique<KokoroInstallRow>(*m_installer);
        QCOMPARE(seen(),
                 (Seen{u"Installo i pacchetti vocali (qualche minuto)…"_qs, true, false, false}));
        // Cancelled on the installer directly, without the row's button.
        m_installer->cancel();
        QVERIFY(finished());
        QFile::remove(m_tools + u"/pid"_qs);
    }
};

QTEST_MAIN(TestKokoroInstallRow)
#include "tst_kokoroinstallrow.moc"
