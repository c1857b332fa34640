/*
 * Runs KokoroInstaller against fake tools: small shell scripts that log their calls and play the
 * parts of python3, the environment's interpreter and curl. init() writes a set in which each tool
 * succeeds, and a test rewrites those that must behave otherwise before it calls install(). The
 * installer runs them as child processes, so the tests wait on the event loop until running()
 * turns false, then compare its step, error and signals, the files in the engine folder and the
 * call log. The server start is replaced by a counter.
 */
#include "Reader/KokoroInstaller.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <csignal>

namespace {

// Compared whole with error() in findsPython, so a change to the installer's wording has to be
// made here too.
const QString pythonMissing =
    u"Serve Python 3: installa i pacchetti «python3» e «python3-venv» (Terminale: sudo apt "
    u"install python3 python3-venv), poi riprova."_qs;
// Ends with a slash: the expected curl calls append the bare file name to it.
const QString releaseAddress =
    u"https://github.com/thewh1teagle/kokoro-onnx/releases/download/model-files-v1.0/"_qs;

// Shell bodies of the fake tools. Every fake logs "<label> <arguments>" first.
const QByteArray versionOk = "echo 'Python 3.11.2'";
const QByteArray succeed = "exit 0";
// Creates the environment the way venv does: the interpreter comes first.
const QByteArray makeEnvironment = "mkdir -p \"$3/bin\" && cp \"$FAKE_TOOLS/venv-python\" "
                                   "\"$3/bin/python\"";
// Writes the file named after -o, like a complete download.
const QByteArray download = "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf model > \"$2\"; "
                            "shift; done";

} // namespace

class TestKokoroInstaller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the paths come from the environment, the scripts need the paths, and the
    // installer is given both last.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_tools = m_env->root() + u"/tools"_qs;
        m_engine = m_env->supportDir() + u"/Kokoro"_qs;
        // Child processes inherit this variable. The script made from makeEnvironment expands it
        // when it runs, to find the venv-python it copies.
        qputenv("FAKE_TOOLS", QFile::encodeName(m_tools));
        m_serverStarts = 0;
        m_runningAtServerStart = false;

        // With these defaults an installation succeeds; failing tests overwrite single tools at
        // the same paths.
        writePython(u"python3"_qs, versionOk, makeEnvironment);
        writeTool(u"venv-python"_qs, u"venv-python"_qs, succeed);
        writeTool(u"curl"_qs, u"curl"_qs, download);

        m_installer = std::make_unique<KokoroInstaller>();
        // The first member is a list of Python candidates in order of preference, the second the
        // path of curl.
        m_installer->setTools({{m_tools + u"/python3"_qs}, m_tools + u"/curl"_qs});
        m_installer->setStartServer([this] { return recordServerStart(this); });
    }

    void cleanup()
    {
        // A blocked fake tool left by a failed case must not outlive the test.
        const QByteArray pid = TestFiles::read(m_tools + u"/pid"_qs).trimmed();
        // toInt() gives 0 for text that is no number, and kill() with 0 would signal the test's
        // own process group; 1 is the system's first process. Hence the lower bound.
        if (!pid.isEmpty() && pid.toInt() > 1)
            ::kill(pid.toInt(), SIGKILL);
        // The installer goes first, while the folders and the scripts it works with still exist.
        m_installer.reset();
        m_env.reset();
        qunsetenv("FAKE_TOOLS");
    }

    void installsFromScratch()
    {
        // Long output on both streams must not stall the tool.
        writeTool(u"venv-python"_qs, u"venv-python"_qs,
                  "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e "
                  ">&2");
        // The spies are attached before install(), as the first signals may come while that call
        // is still running.
        QSignalSpy steps(m_installer.get(), &KokoroInstaller::stepChanged);
        QSignalSpy running(m_installer.get(), &KokoroInstaller::runningChanged);

        // A true result says that the installation ended within the time limit, not that it
        // succeeded; error() tells that.
        QVERIFY(install());

        QCOMPARE(m_installer->error(), QString());
        QCOMPARE(emitted(steps), QStringList({u"Cerco Python 3…"_qs, u"Creo l'ambiente isolato…"_qs,
                                              u"Installo i pacchetti vocali (qualche minuto)…"_qs,
                                              u"Scarico kokoro-v1.0.onnx…"_qs,
                                              u"Scarico voices-v1.0.bin…"_qs, u"Installato."_qs}));
        const QString e = m_engine;
        // The whole log is compared in order, so an extra, missing or reordered call fails too.
        // The downloads go to a .part name first.
        QCOMPARE(
            calls(),
            QStringList({u"python3 --version"_qs, u"python3 -m venv "_qs + e + u"/venv"_qs,
                         u"venv-python -m pip install --quiet kokoro-onnx soundfile "
                         u"espeakng-loader"_qs,
                         u"curl -L --fail --silent -o "_qs + e + u"/kokoro-v1.0.onnx.part "_qs +
                             releaseAddress + u"kokoro-v1.0.onnx"_qs,
                         u"curl -L --fail --silent -o "_qs + e + u"/voices-v1.0.bin.part "_qs +
                             releaseAddress + u"voices-v1.0.bin"_qs}));
        // "model" is what the fake curl wrote to the .part file, so finding it here shows that the
        // file was renamed after the download.
        QCOMPARE(TestFiles::read(e + u"/kokoro-v1.0.onnx"_qs), QByteArray("model"));
        QCOMPARE(TestFiles::read(e + u"/voices-v1.0.bin"_qs), QByteArray("model"));
        QVERIFY(!QFileInfo::exists(e + u"/kokoro-v1.0.onnx.part"_qs));
        // The server starts before the installation counts as ended.
        QCOMPARE(m_serverStarts, 1);
        QVERIFY(m_runningAtServerStart);
        QCOMPARE(emittedFlags(running), QList<bool>({true, false}));
    }

    // Starts with the interpreter and both model files in place: the environment and download
    // steps must be skipped, while the Python probe and pip still run.
    void reusesEnvironmentAndModels()
    {
        QVERIFY(QDir().mkpath(m_engine + u"/venv/bin"_qs));
        QVERIFY(QFile::copy(m_tools + u"/venv-python"_qs, m_engine + u"/venv/bin/python"_qs));
        QVERIFY(TestFiles::write(m_engine + u"/kokoro-v1.0.onnx"_qs, "old"));
        // An empty file counts as present too: it is the existence of the file that spares the
        // download, not its size.
        QVERIFY(TestFiles::write(m_engine + u"/voices-v1.0.bin"_qs, ""));
        QSignalSpy steps(m_installer.get(), &KokoroInstaller::stepChanged);

        QVERIFY(install());

        QCOMPARE(emitted(steps), QStringList({u"Cerco Python 3…"_qs,
                                              u"Installo i pacchetti vocali (qualche minuto)…"_qs,
                                              u"Installato."_qs}));
        QCOMPARE(calls(), QStringList({u"python3 --version"_qs,
                                       u"venv-python -m pip install --quiet kokoro-onnx "
                                       u"soundfile espeakng-loader"_qs}));
        // The content is still "old", so the model was neither downloaded again nor replaced.
        QCOMPARE(TestFiles::read(m_engine + u"/kokoro-v1.0.onnx"_qs), QByteArray("old"));
        QCOMPARE(m_serverStarts, 1);
    }

    void findsPython_data()
    {
        // Each candidate: "ok", "missing", "not executable" or "fails" (--version exits 1).
        QTest::addColumn<QStringList>("candidates");
        // Candidates are labelled by position: a is the first, b the second. One that is missing
        // or not executable leaves no entry in the log, because no script of it ever ran.
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<bool>("found");
        QTest::newRow("first usable wins")
            << QStringList{u"ok"_qs, u"ok"_qs} << QStringList{u"a --version"_qs, u"a -m venv"_qs}
            << true;
        QTest::newRow("missing is skipped")
            << QStringList{u"missing"_qs, u"ok"_qs}
            << QStringList{u"b --version"_qs, u"b -m venv"_qs} << true;
        QTest::newRow("not executable is skipped")
            << QStringList{u"not executable"_qs, u"ok"_qs}
            << QStringList{u"b --version"_qs, u"b -m venv"_qs} << true;
        QTest::newRow("failing probe is skipped")
            << QStringList{u"fails"_qs, u"ok"_qs}
            << QStringList{u"a --version"_qs, u"b --version"_qs, u"b -m venv"_qs} << true;
        // Only b appears: a has no file, and b fails its probe before an environment is asked for.
        QTest::newRow("none usable")
            << QStringList{u"missing"_qs, u"fails"_qs} << QStringList{u"b --version"_qs} << false;
    }

    void findsPython()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QStringList, expectedCalls);
        QFETCH(bool, found);
        QStringList paths;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            // Index 0 gives "a", 1 gives "b". The label is both the folder of the candidate and
            // its name in the log, which tells the two python3 scripts apart.
            const QString label = QChar(char16_t(u'a' + i));
            const QString path = label + u"/python3"_qs;
            const QString &kind = candidates[i];
            // "missing" matches none of the branches, so its path is listed without a file behind
            // it.
            if (kind == u"ok"_qs)
                writePython(path, versionOk, makeEnvironment, label);
            else if (kind == u"fails"_qs)
                writePython(path, "exit 1", makeEnvironment, label);
            else if (kind == u"not executable"_qs)
                QVERIFY(TestFiles::write(m_tools + u"/"_qs + path, "#!/bin/sh\nexit 0\n"));
            paths.append(m_tools + u"/"_qs + path);
        }
        // Replaces the single python3 set by init(); curl stays the same.
        m_installer->setTools({paths, m_tools + u"/curl"_qs});

        QVERIFY(install());

        QStringList made;
        for (QString call : calls()) {
            // Cuts the folder off the venv call, since it differs from run to run. " -m venv" has
            // 8 characters, so in "b -m venv /x/venv" the match is at 1 and the first 9 characters
            // remain: "b -m venv".
            const qsizetype venv = call.indexOf(u" -m venv "_qs);
            if (venv >= 0)
                call.truncate(venv + 8);
            made.append(call);
        }
        // Only the beginning is compared here, because pip and curl calls follow once a Python has
        // been found.
        if (found) {
            QCOMPARE(made.mid(0, expectedCalls.size()), expectedCalls);
            QCOMPARE(m_installer->error(), QString());
            return;
        }
        QCOMPARE(made, expectedCalls);
        QCOMPARE(m_installer->error(), pythonMissing);
        QCOMPARE(m_installer->step(), QString());
        // Nothing made but the folder.
        QVERIFY(QFileInfo(m_engine).isDir());
        // Hidden is part of the filter so that a leftover dot file also counts as content.
        QVERIFY(QDir(m_engine).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QCOMPARE(m_serverStarts, 0);
    }

    // Each row breaks one tool and gives the exact error expected: the tool's name followed by
    // what it printed, shortened to its end where it is long.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("environmentBody"); // python3 -m venv
        QTest::addColumn<QByteArray>("pipBody");
        QTest::addColumn<QByteArray>("curlBody");
        QTest::addColumn<QString>("message");

        // A shell function put in front of a body: repeat N S prints S N times, so "repeat 99
        // 0123456789" gives 990 characters.
        const QByteArray repeat = "repeat() { i=0; while [ $i -lt $1 ]; do printf \"$2\"; "
                                  "i=$((i+1)); done; }; ";
        // The logged call is -L --fail --silent -o file address, which makes $5 the .part file.
        // Nothing is printed, so the message ends after the colon although data was written.
        QTest::newRow("silent curl")
            << makeEnvironment << succeed << QByteArray("printf part > \"$5\"; exit 22")
            << u"curl non è riuscito: "_qs;
        // 990 + 10 characters are printed. The last 300 are 29 full groups of ten and the final
        // one, whose X proves that the end was kept.
        QTest::newRow("1000 characters keep the last 300")
            << makeEnvironment << repeat + "repeat 99 0123456789; printf 012345678X; exit 1"
            << download
            << u"python non è riuscito: "_qs + u"0123456789"_qs.repeated(29) + u"012345678X"_qs;
        // The octal bytes are U+0301 in UTF-8, a combining accent, so each pair is one character
        // on screen but two units in a QString. Of 301 printed characters the x is dropped and 300
        // pairs, 600 units, remain.
        QTest::newRow("last 300 are whole characters")
            << makeEnvironment << repeat + "printf x; repeat 300 'e\\314\\201'; exit 1" << download
            << u"python non è riuscito: "_qs + u"e\u0301"_qs.repeated(300);
        // The bytes 377 and 376 cannot occur in UTF-8. The output is then left out as a whole,
        // "bad" and "output" included.
        QTest::newRow("invalid UTF-8")
            << QByteArray(makeEnvironment + "; printf 'bad \\377\\376 output'; exit 1") << succeed
            << download << u"python3 non è riuscito: "_qs;
        // The shell kills itself, so there is no exit code to read; what it had printed before
        // still reaches the message.
        QTest::newRow("crash") << makeEnvironment << QByteArray("printf 'Killed'; kill -9 $$")
                               << download << u"python non è riuscito: Killed"_qs;
    }

    void failures()
    {
        QFETCH(QByteArray, environmentBody);
        QFETCH(QByteArray, pipBody);
        QFETCH(QByteArray, curlBody);
        QFETCH(QString, message);
        // These must be written before install(): the interpreter in the environment is a copy of
        // venv-python taken while the venv call runs.
        writePython(u"python3"_qs, versionOk, environmentBody);
        writeTool(u"venv-python"_qs, u"venv-python"_qs, pipBody);
        writeTool(u"curl"_qs, u"curl"_qs, curlBody);

        QVERIFY(install());

        QCOMPARE(m_installer->error(), message);
        QCOMPARE(m_installer->step(), QString());
        QCOMPARE(m_serverStarts, 0);
        // Holds in the curl row as well, where "part" was written: an incomplete download stays
        // under its .part name.
        QVERIFY(!QFileInfo::exists(m_engine + u"/kokoro-v1.0.onnx"_qs));
    }

    void failedEnvironmentIsNotReused()
    {
        // Debian's python3 without python3-venv: the interpreter is made, then ensurepip fails.
        writePython(u"python3"_qs, versionOk,
                    makeEnvironment + "; echo 'ensurepip is not available'; exit 1");
        QVERIFY(install());
        QCOMPARE(m_installer->error(), u"python3 non è riuscito: ensurepip is not available\n"_qs);
        // The interpreter had already been copied when the call failed. Had the folder stayed, the
        // next run would take it for a finished environment, as reusesEnvironmentAndModels shows.
        QVERIFY(!QFileInfo::exists(m_engine + u"/venv"_qs));

        writePython(u"python3"_qs, versionOk, makeEnvironment);
        QVERIFY(install());
        QCOMPARE(m_installer->error(), QString());
        QVERIFY(calls().contains(u"python3 -m venv "_qs + m_engine + u"/venv"_qs));
    }

    // A file at the interpreter's path makes the environment look present, so the first attempt to
    // run it is the pip call. A tool that cannot start has its own message, unlike one that ran
    // and failed.
    void toolThatCannotStart()
    {
        QVERIFY(TestFiles::write(m_engine + u"/venv/bin/python"_qs, "not a program"));
        QVERIFY(install());
        QCOMPARE(m_installer->error(), u"Impossibile avviare python."_qs);
        QCOMPARE(m_installer->step(), QString());
    }

    void resumesAfterFailure()
    {
        // $6 is the address, so only the download with "voices" in it fails; the first model
        // arrives as usual.
        writeTool(u"curl"_qs, u"curl"_qs, "case \"$6\" in *voices*) exit 22;; esac; " + download);
        QVERIFY(install());
        QCOMPARE(m_installer->error(), u"curl non è riuscito: "_qs);
        QVERIFY(QFileInfo::exists(m_engine + u"/kokoro-v1.0.onnx"_qs));

        writeTool(u"curl"_qs, u"curl"_qs, download);
        // With the old log gone, calls() lists the second run alone.
        QFile::remove(callLog());
        QSignalSpy errors(m_installer.get(), &KokoroInstaller::errorChanged);
        QVERIFY(install());

        // One change only: the earlier message is cleared at the start, and no new one follows.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QString());
        QCOMPARE(m_installer->step(), u"Installato."_qs);
        const QStringList made = calls();
        // The Python probe, pip and one download: the environment and the first model are kept
        // from the failed run.
        QCOMPARE(made.size(), 3);
        QVERIFY(made[1].startsWith(u"venv-python -m pip"_qs));
        QVERIFY(made[2].contains(u"/voices-v1.0.bin.part "_qs));
    }

    void installWhileRunningDoesNothing()
    {
        QSignalSpy running(m_installer.get(), &KokoroInstaller::runningChanged);
        m_installer->install();
        // Called before the event loop has turned, so the first call must already have marked the
        // installation as running. A second run would show up as a second probe and further flags.
        m_installer->install();
        QVERIFY(QTest::qWaitFor([this] { return !m_installer->running(); }, 20000));
        QCOMPARE(emittedFlags(running), QList<bool>({true, false}));
        QCOMPARE(calls().count(u"python3 --version"_qs), 1);
        QCOMPARE(m_serverStarts, 1);
    }

    // Cancel kills the tool running now and ends the installation quietly: no error, no later
    // step, no server start; a cancel before any tool runs stops at the first one.
    void cancelEndsTheInstallation_data()
    {
        QTest::addColumn<QString>("blockedStep");
        QTest::addColumn<QString>("blockedCall");
        QTest::newRow("during pip")
            << u"Installo i pacchetti vocali (qualche minuto)…"_qs << u"venv-python -m pip"_qs;
        QTest::newRow("during a download") << u"Scarico kokoro-v1.0.onnx…"_qs << u"curl -L"_qs;
    }

    void cancelEndsTheInstallation()
    {
        QFETCH(QString, blockedStep);
        QFETCH(QString, blockedCall);
        // The blocked tool writes its process id, then waits until it is killed. The id is written
        // aside and renamed into place: the test waits for the file and must never read it empty.
        const QByteArray block = "echo $$ > \"$FAKE_TOOLS/pid.part\" && mv "
                                 "\"$FAKE_TOOLS/pid.part\" \"$FAKE_TOOLS/pid\"; exec sleep 600";
        // Written before install(), so that the environment receives the blocking interpreter as
        // its copy.
        if (blockedCall.startsWith(u"curl"))
            writeTool(u"curl"_qs, u"curl"_qs, block);
        else
            writeTool(u"venv-python"_qs, u"venv-python"_qs, block);
        QSignalSpy errors(m_installer.get(), &KokoroInstaller::errorChanged);

        m_installer->install();
        QVERIFY(QTest::qWaitFor([this] { return QFileInfo::exists(m_tools + u"/pid"_qs); }, 20000));
        QCOMPARE(m_installer->step(), blockedStep);
        // The script ends in exec, which keeps the process id: the number written by the shell is
        // that of the sleep that has to die.
        const QByteArray pid = TestFiles::read(m_tools + u"/pid"_qs).trimmed();
        QVERIFY(!pid.isEmpty());
        m_installer->cancel();
        QVERIFY(QTest::qWaitFor([this] { return !m_installer->running(); }, 20000));

        QCOMPARE(m_installer->error(), QString());
        QCOMPARE(m_installer->step(), QString());
        QCOMPARE(errors.size(), 0);
        QCOMPARE(m_serverStarts, 0);
        // On Linux a killed child keeps its /proc entry until its parent has collected it, so this
        // also shows that the process was reaped.
        QVERIFY(!QFileInfo::exists(u"/proc/"_qs + QString::fromLatin1(pid)));
        // Otherwise cleanup() would send a kill to a number the system may have given to another
        // process by then.
        QFile::remove(m_tools + u"/pid"_qs);
        // The blocked call is the last in the log, so no tool was started after the cancel.
        QVERIFY(calls().last().startsWith(blockedCall));
        QVERIFY(!QFileInfo::exists(m_engine + u"/voices-v1.0.bin"_qs));

        // A new installation starts over and completes (the environment keeps its copy of the
        // interpreter, so that copy is replaced too).
        writeTool(u"venv-python"_qs, u"venv-python"_qs, succeed);
        writeTool(u"curl"_qs, u"curl"_qs, download);
        const QString copied = m_engine + u"/venv/bin/python"_qs;
        // QFile::copy does not overwrite an existing file, so the blocking copy has to be removed
        // first.
        QVERIFY(QFile::remove(copied));
        QVERIFY(QFile::copy(m_tools + u"/venv-python"_qs, copied));
        QVERIFY(install());
        QCOMPARE(m_installer->step(), u"Installato."_qs);
        QCOMPARE(m_serverStarts, 1);
    }

    // A cancel with nothing to end must not be remembered, or it would stop the installation that
    // follows.
    void cancelWithoutInstallationDoesNothing()
    {
        QSignalSpy running(m_installer.get(), &KokoroInstaller::runningChanged);
        m_installer->cancel();
        QVERIFY(install());
        QCOMPARE(m_installer->step(), u"Installato."_qs);
        QCOMPARE(emittedFlags(running), QList<bool>({true, false}));
    }

private:
    // The coroutine is a static function with a pointer parameter, which is copied into its frame;
    // the lambda in init() merely calls it and hands on the task.
    static QCoro::Task<> recordServerStart(TestKokoroInstaller *test)
    {
        ++test->m_serverStarts;
        test->m_runningAtServerStart = test->m_installer->running();
        co_return;
    }

    // Lies beside the tools and outside the engine folder, so logging does not disturb the test
    // that the folder is empty.
    QString callLog() const { return m_tools + u"/calls"_qs; }

    // A fake tool at `path` (under the tools folder) that logs its call, then runs `body`.
    void writeTool(const QString &path, const QString &label, const QByteArray &body)
    {
        const QString file = m_tools + u"/"_qs + path;
        // $* stands inside double quotes, which joins the arguments with single spaces on one
        // line. The body comes after the log line and still sees the arguments as $1, $2 and so
        // on.
        const QByteArray script = "#!/bin/sh\necho \"" + label.toUtf8() + " $*\" >> '" +
                                  QFile::encodeName(callLog()) + "'\n" + body + "\n";
        QVERIFY(TestFiles::write(file, script));
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner));
    }

    // A fake interpreter: `version` answers --version, `environment` answers -m venv <dir>.
    void writePython(const QString &path, const QByteArray &version, const QByteArray &environment,
                     const QString &label = u"python3"_qs)
    {
        // For "-m venv dir" the folder is $3, which is where makeEnvironment looks for it. Any
        // other first argument matches no branch and the script ends with success.
        writeTool(path, label,
                  "case \"$1\" in\n--version) " + version + ";;\n-m) " + environment + ";;\nesac");
    }

    // Relies on running() being true when the installer's install() returns; otherwise the wait
    // would end at once, before any work. Returns false if 20 seconds were not enough.
    bool install()
    {
        m_installer->install();
        return QTest::qWaitFor([this] { return !m_installer->running(); }, 20000);
    }

    // Oldest call first. The log ends with a newline, and SkipEmptyParts drops the empty piece
    // after it.
    QStringList calls() const
    {
        return QString::fromUtf8(TestFiles::read(callLog())).split(u'\n', Qt::SkipEmptyParts);
    }

    // The first argument of each recorded signal, in the order of emission.
    static QStringList emitted(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &arguments : spy)
            out.append(arguments.first().toString());
        return out;
    }

    static QList<bool> emittedFlags(const QSignalSpy &spy)
    {
        QList<bool> out;
        for (const QList<QVariant> &arguments : spy)
            out.append(arguments.first().toBool());
        return out;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<KokoroInstaller> m_installer;
    QString m_tools;
    QString m_engine;
    // Counted since init(), so a test with two installations sees the sum of both.
    int m_serverStarts = 0;
    bool m_runningAtServerStart = false;
};

// Provides an application object, which child processes and signals need for their event loop,
// without asking for a display.
QTEST_GUILESS_MAIN(TestKokoroInstaller)
#include "tst_kokoroinstaller.moc"
