// tarvel-batch end to end: the built program on real databases and workbooks.
#include "batch.h"
#include "batchfixture.h"
#include "consolerunhost.h"
#include "cooperativeruns.h"
#include "districtruns.h"
#include "testfiles.h"
#include "testplatform.h"
#include "importlog.h"
#include "orbebase.h"
#include "orberecordset.h"
#include "platform.h"

#include <QFile>
#include <QtTest>

#include <cstdio>

class BatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Calls of the program, each case on a workbook of the test database with
    // one found and one unknown row: what it did (status, both streams, files
    // written, records) must read as the golden file tests/data/batch/<case>.txt.
    // A check's standard output is byte for byte the run's log in a host of its
    // own, an import's log file its standard output; counts and the closing
    // message go to standard error; no check is needed before an import.
    // Refused before any run: a wrong call (2, with the usage), a workbook the
    // window would refuse (2), no database (3); none creates the default
    // database. A workbook that is no workbook (a zip cut short) fails at the
    // place the window's message box would name, on the embedded default
    // database, and the error log gets the report. A failing row (12x) ends the
    // import: what came before is imported and logged on standard output, no log
    // file; an error log on a full disk is told.
    void calls_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("workbook"); // its kind, then what is done to it
        // Calls separated by "+"; <mappe>: the workbook, <db>: the database,
        // TARVEL_DATABASE=...: the variable for the call it starts.
        QTest::addColumn<QStringList>("arguments");
        const auto call = [&](const char *name, const QString &workbook, const QStringList &arguments,
                              const QString &database = "sqlite") {
            QTest::addRow("%s: %s", qPrintable(database), name) << database << workbook << arguments;
        };
        for (const QString &database : TestDatabase::kinds()) {
            // Both spellings of --database.
            for (const QString kind : {"district", "cooperative"})
                call(qPrintable(kind + " check and import"), kind,
                     QStringList{"TARVEL_DATABASE=<db>", "check", "--" + kind, "<mappe>", "+", "TARVEL_DATABASE=fehlt.sqlite",
                                 "import", "--" + kind}
                         + (kind == "district" ? QStringList{"--database", "<db>"} : QStringList{"--database=<db>"})
                         + QStringList{"<mappe>"},
                     database);
            call("failing row", "district 12x", {"import", "--district", "--database", "<db>", "<mappe>"}, database);
        }
        call("help", "district", {"-h", "+", "--help"});
        call("nothing", "district", {});
        call("unknown action", "district", {"pruefen", "--district", "a.xlsx"});
        call("no kind", "district", {"check", "a.xlsx"});
        call("both kinds", "district", {"check", "--district", "--cooperative", "a.xlsx"});
        call("no workbook", "district", {"import", "--cooperative"});
        call("two workbooks", "district", {"import", "--district", "a.xlsx", "b.xlsx"});
        call("database without value", "district", {"check", "--district", "a.xlsx", "--database"});
        call("database twice", "district", {"check", "--district", "--database", "x", "--database=y", "a.xlsx"});
        call("unknown option", "district", {"check", "--district", "--force", "a.xlsx"});
        call("database with a workbook", "district", {"database", "--district", "a.xlsx"});
        call("setting checked", "district",
             {"database", "--setting", "postgresql://jagd@db.example/jagd?sslmode=verify-full", "+", "database", "--setting=",
              "+", "database", "--setting", "postgresql://jagd@db.example", "+", "check", "--district", "--setting", "x", "a.xlsx"});
        call("missing workbook", "district", {"import", "--district", "fehlt.xlsx"});
        call("folder", "district", {"import", "--district", "."});
        call("empty workbook name", "district", {"import", "--district", ""});
        call("missing SQLite file", "district", {"import", "--district", "--database", "fehlt.sqlite", "<mappe>"});
        call("unreachable PostgreSQL", "district",
             {"import", "--district", "--database", "postgresql://jagd@/jagd?host=/nirgends", "<mappe>"});
        call("malformed location", "district",
             {"import", "--district", "--database", "postgresql://jagd@host:99999/jagd", "<mappe>"});
        call("variable", "district", {"TARVEL_DATABASE=sqlite:fehlt.sqlite", "import", "--district", "<mappe>"});
        call("district check, cut short", "district kaputt", {"check", "--district", "<mappe>"});
        call("district import, cut short", "district kaputt", {"import", "--district", "<mappe>"});
        call("cooperative check, cut short", "cooperative kaputt", {"check", "--cooperative", "<mappe>"});
        call("cooperative import, cut short", "cooperative kaputt", {"import", "--cooperative", "<mappe>"});
        call("failing row, error log on a full disk", "district 12x voll",
             {"import", "--district", "--database", "<db>", "<mappe>"});
        // A workbook of the other kind: the check says so and runs, the
        // import refuses it (2) unless told to take it. Without a data row an
        // import is an empty one, with the notice.
        call("other kind", "cooperative",
             {"check", "--district", "--database", "<db>", "<mappe>", "+", "import", "--district", "--database", "<db>",
              "<mappe>", "+", "import", "--district", "--ignore-layout", "--database", "<db>", "<mappe>"});
        call("no data row", "district leer", {"import", "--district", "--database", "<db>", "<mappe>"});
    }
    void calls()
    {
        QFETCH(QString, database);
        QFETCH(QString, workbook);
        QFETCH(QStringList, arguments);
        TARVEL_OPEN_TEST_DATABASE(db, database);
        BatchFixture f(db);
        const QString kind = workbook.section(u' ', 0, 0);
        // A name with characters that no ANSI code page of Windows has all of.
        const QString name = QStringLiteral("Gutachten für Łódź 𝔊.xlsx");
        const QString path = workbook.contains("leer")
                                 ? f.workbook(name, {{"Nr", "Lfdnr", "frei", "Revier", "Verbiss", "Änderung", "Jahr"}})
                                 : f.kindWorkbook(kind, name, workbook.contains("12x")
                                                                  ? WorkbookRows{{"A3", "12x", QVariant(), "Falsch", 1, 1, 2021}}
                                                                  : WorkbookRows{});
        if (workbook.contains("kaputt"))
            QVERIFY(QFile::resize(path, 100)); // a zip archive cut short
        const QString errorLog = f.dataFolder() + "Fehlerprotokoll.txt";
        if (workbook.contains("voll")) {
            if (!lacking(Need::SpecialFiles).isEmpty())
                QSKIP(qPrintable(lacking(Need::SpecialFiles)));
            QVERIFY(QDir().mkpath(f.dataFolder()) && QFile::link("/dev/full", errorLog));
        }
        arguments.replaceInStrings("<mappe>", path).replaceInStrings("<db>", db.location());

        QList<QStringList> calls{{}};
        for (const QString &argument : arguments)
            argument == "+" ? calls.append(QStringList()) : calls.last().append(argument);
        QString text;
        for (QStringList call : calls) {
            text += QStringLiteral("### %1\n").arg(call.join(u' '));
            const QString variable = call.value(0).startsWith("TARVEL_DATABASE=") ? call.takeFirst().section(u'=', 1) : QString();
            const QStringList logFilesBefore = f.logFiles();
            const BatchResult result = f.batch(call, variable);
            if (call.value(0) == "check" && result.exitCode == 0) {
                QVERIFY(call.contains("--district") ? runDistrictCheck(f.host) : runCooperativeCheck(f.host));
                QCOMPARE(result.out, f.host.log.toUtf8());
            }
            QStringList written = f.logFiles();
            for (const QString &file : logFilesBefore)
                written.removeOne(file);
            text += QStringLiteral("--- Status: %1\n--- Standardausgabe:\n%2\n--- Standardfehler:\n%3\n")
                        .arg(result.exitCode)
                        .arg(QString::fromUtf8(result.out).replace(CRLF, "↵\n"), result.errText());
            text += QStringLiteral("--- Protokolldateien: %1%2\n--- Fehlerprotokoll:\n%3\n--- Standarddatenbank: %4\n"
                                   "--- Datensatz: %5\n")
                        .arg(written.size())
                        .arg(written.size() == 1 && fileBytes(f.folder.filePath(written[0])) == result.out
                                 ? ", gleich der Standardausgabe" : "",
                             QFileInfo(errorLog).isSymLink() ? "/dev/full" : QString::fromUtf8(fileBytes(errorLog)),
                             QFileInfo::exists(f.dataFolder() + "tarvel.sqlite") ? "angelegt" : "keine",
                             f.importedRecord(kind));
        }
        // The help's exit statuses of a stop name each system's own ways.
        text.replace(batchUsage(), "<Aufruf>\n").replace(stopHelp(), "<Anhalten>\n").replace(db.location(), "<db>").replace(f.dataHome.path(), "<Daten>");
        // libpq's own words on an unreachable socket differ per system.
        static const QRegularExpression driverWords(QStringLiteral("(on socket \"[^\"]*\" failed: ).*(\n\t.*)?"));
        text = f.alikeEverywhere(text).replace(driverWords, "\\1<Treiber>");
        compareWithGolden(QStringLiteral(TARVEL_TEST_DATA "/batch/%1.txt")
                              .arg(QString(QTest::currentDataTag()).section(": ", 1).replace(u' ', u'-').remove(u',')),
                          text);
    }

    // Where the database comes from, first found wins: --database,
    // TARVEL_DATABASE, the machine's setting when fixed, the user's, the
    // machine's, the embedded default. Every combination, each source naming
    // a file of its own: "database" names it without more, its source and the
    // file that holds the setting (the machine's in the second folder of
    // XDG_CONFIG_DIRS), opens it and finds it Tarvel's.
    void databaseSources_data()
    {
        QTest::addColumn<QStringList>("given");
        for (int combination = 0; combination < 24; ++combination) {
            QStringList given;
            for (int source = 0; source < 3; ++source) {
                if (combination & (1 << source))
                    given << QStringList{"Aufruf", "TARVEL_DATABASE", "Benutzereinstellung"}[source];
            }
            if (combination >= 8)
                given << (combination >= 16 ? "Rechnereinstellung (festgelegt)" : "Rechnereinstellung");
            QTest::newRow(qPrintable(given.isEmpty() ? "keine" : given.join(" + "))) << given;
        }
    }
    void databaseSources()
    {
        QFETCH(QStringList, given);
        TARVEL_OPEN_TEST_DATABASE(db, "sqlite");
        BatchFixture f(db);
        const QStringList order{"Aufruf", "TARVEL_DATABASE", "Rechnereinstellung (festgelegt)", "Benutzereinstellung",
                                "Rechnereinstellung"};
        const auto file = [&](const QString &source) { return f.folder.filePath(QString("db%1.sqlite").arg(order.indexOf(source))); };
        for (const QString &source : given) {
            QVERIFY(OrbeBase::createDatabaseFile(file(source)));
            if (source.contains("einstellung") && !f.writeSetting(source.startsWith("Rechner"), file(source), source.contains("fest")))
                QSKIP("the settings are the registry's, which every program of the system shares (test-msi.sh tries them)");
        }
        QString source = "eingebaute Datenbank";
        for (const QString &first : order) {
            if (given.contains(first)) {
                source = first;
                break;
            }
        }
        const BatchResult result = f.batch(given.contains("Aufruf") ? QStringList{"database", "--database", file("Aufruf")}
                                                                    : QStringList{"database"},
                                           given.contains("TARVEL_DATABASE") ? file("TARVEL_DATABASE") : QString());
        const QString path = QDir::toNativeSeparators(source.startsWith("eingebaute") ? f.dataFolder() + "tarvel.sqlite" : file(source));
        const QString place = source.contains("einstellung") ? ", " + settingsFile(f.dataHome.path(), source.startsWith("Rechner")) : "";
        QCOMPARE(result.errText(), QString());
        QCOMPARE(QString::fromUtf8(result.out),
                 QString("Ort: %1\nHerkunft: %2%3\nDatenbank: SQLite-Datenbank: %1, passt zu Tarvel\n").arg(path, source, place));
        QCOMPARE(result.exitCode, 0);
    }

    // A setting never gives a password: wherever it stands the database is
    // not opened (status 3); the message names the setting and its file, and
    // the password shows nowhere. A string that cannot be read may hold one.
    void settingWithPasswordRefused_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("location");
        for (const char *setting : {"Benutzereinstellung", "Rechnereinstellung", "festgelegte Rechnereinstellung"}) {
            for (const char *location : {"postgresql://jagd:geheim@db.example/jagd", "postgresql://jagd@db.example/jagd?password=geheim",
                                         "odbc:DSN=Jagd;PWD={ge;heim}", "odbc:DSN=Jagd;Pwd={geheim"})
                QTest::addRow("%s: %s", setting, location) << setting << location;
        }
    }
    void settingWithPasswordRefused()
    {
        QFETCH(QString, setting);
        QFETCH(QString, location);
        TARVEL_OPEN_TEST_DATABASE(db, "sqlite");
        BatchFixture f(db);
        const bool machine = setting.contains("Rechner");
        if (!f.writeSetting(machine, location, setting.startsWith("festgelegte")))
            QSKIP("the settings are the registry's, which every program of the system shares (test-msi.sh tries them)");
        const BatchResult result = f.batch({"database"});
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(result.errText().startsWith(QString("Tarvel: keine Datenbankverbindung: Die %1 Datenbank/Ort in %2 enthält ")
                                                 .arg(setting, settingsFile(f.dataHome.path(), machine))),
                 qPrintable(result.errText()));
        QVERIFY2(!(result.out + result.err).contains("heim"), (result.out + result.err).constData());
        // The installer's check of its DATENBANK, which opens nothing.
        const BatchResult checked = f.batch({"database", "--setting", location});
        QCOMPARE(checked.exitCode, 2);
        QVERIFY2(checked.errText().startsWith("tarvel-batch: Die Angabe --setting enthält "), qPrintable(checked.errText()));
        QVERIFY(!(checked.out + checked.err).contains("heim"));
    }

    // An import whose log file cannot be made (a folder nobody may write to)
    // writes nothing and ends with status 1: a scheduled job must notice, and
    // no row is saved that no log accounts for. One whose log file was made but
    // cannot be written at the end (the disk filled meanwhile) keeps its rows
    // and ends with status 1 too, naming the file.
    void logFileNotWritten_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("record");
        QTest::newRow("folder takes no file")
            << false << "Beschreibung: Die Protokolldatei lässt sich neben der Arbeitsmappe nicht anlegen (" << "fehlt";
        QTest::newRow("disk full at the end") << true << "Fehler beim Schreiben der Protokolldatei\n" << "Rehwild 13";
    }
    void logFileNotWritten()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, message);
        QFETCH(QString, record);
        TARVEL_OPEN_TEST_DATABASE(db, "sqlite");
        BatchFixture f(db);
        QString path = f.kindWorkbook("district", "Gutachten.xlsx");
        const QString folder = diskFull ? f.folder.filePath("voll") : f.folder.path();
        // Undone however the test ends: a folder left immutable or mounted outlives it.
        QStringList undo;
        const auto undoAtEnd = qScopeGuard([&] {
            if (!undo.isEmpty())
                QProcess::execute(undo.takeFirst(), undo);
        });
        if (diskFull) {
            QVERIFY(QDir(f.folder.path()).mkdir("voll"));
            if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) != 0)
                QSKIP("no tmpfs can be mounted here");
            undo = {"umount", "-l", folder};
            QVERIFY(QFile::rename(path, folder + "/Gutachten.xlsx"));
            path = folder + "/Gutachten.xlsx";
            QFile filler(folder + "/füllung");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(512, 'x')) == 512 && filler.flush()) {
            }
        } else if (QProcess::execute("chattr", {"+i", folder}) != 0) { // stops root too, unlike permissions
            QSKIP("chattr +i is not available here");
        } else {
            undo = {"chattr", "-i", folder};
        }
        const BatchResult result = f.batch({"import", "--district", "--database", db.location(), path});
        QCOMPARE(result.exitCode, int(BatchExit::RunFailed));
        QVERIFY2(result.errText().contains(message + folder + "/ProtokollTarvel"), qPrintable(result.errText()));
        QCOMPARE(f.importedRecord("district"), record);
    }

    // What stops an import from outside. An interrupt or termination (on
    // Windows Ctrl+C or a closed console; on POSIX a closed terminal's SIGHUP
    // too) stops it after a row: the rows before stay saved, the log ends with
    // the line that says so and is written to its file. A second one, or a
    // kill, ends the program at once; standard output then holds the log of
    // saved rows only, never a row that was not saved. A standard output
    // closed by its reader ("| head") is a write error, not the end: every row
    // is saved, the log file written, and the status says it. Another file
    // moved over the database (WAL) ends the run at its next row through its
    // error report, and the new file is neither written nor damaged. A stop
    // during a wait for another program's lock ends the wait at once.
    void stoppedFromOutside_data()
    {
        QTest::addColumn<QList<Stop>>("sent");
        QTest::addColumn<int>("exitCode"); // -1: ended at once
        QTest::newRow("interrupt") << QList<Stop>{Stop::Interrupt} << 130;
        QTest::newRow("termination") << QList<Stop>{Stop::Terminate} << 143;
        QTest::newRow("hang-up") << QList<Stop>{Stop::HangUp} << 129;
        // Two of the same kind sent at once may arrive as one.
        QTest::newRow("interrupt, then termination") << QList<Stop>{Stop::Interrupt, Stop::Terminate} << -1;
        QTest::newRow("kill") << QList<Stop>{} << -1;
        QTest::newRow("standard output closed") << QList<Stop>{} << 1;
        QTest::newRow("database replaced") << QList<Stop>{} << 1;
        // Through ODBC too: MariaDB's wait for the named lock ends on the
        // driver's socket, SQLite's between the driver's short waits.
        for (const char *kind : {"sqlite", "odbc-sqlite", "odbc-mariadb"})
            QTest::addRow("interrupt while locked, %s", kind) << QList<Stop>{Stop::Interrupt} << 130;
    }
    void stoppedFromOutside()
    {
        QFETCH(QList<Stop>, sent);
        QFETCH(int, exitCode);
        const QByteArray tag = QTest::currentDataTag();
        const bool closed = tag == "standard output closed";
        const bool replaced = tag == "database replaced";
        const bool locked = tag.startsWith("interrupt while locked");
        QList<Need> needs;
        if (sent.contains(Stop::Terminate))
            needs << Need::Termination;
        if (sent.contains(Stop::HangUp))
            needs << Need::HangUp;
        if (replaced)
            needs << Need::ReplacingOpenFiles;
        for (const Need need : needs) {
            if (!lacking(need).isEmpty())
                QSKIP(qPrintable(lacking(need)));
        }
        TARVEL_OPEN_TEST_DATABASE(db, locked ? QString::fromLatin1(tag).section(u' ', -1) : "sqlite");
        BatchFixture f(db);
        WorkbookRows rows;
        for (int year = 3000; year < 8000; ++year)
            rows << QVariantList{"A", 12, QVariant(), "Hofberg", 3, 0, year};
        const QString path = f.kindWorkbook("district", "Gutachten.xlsx", rows);
        const QString other = f.folder.filePath("andere.sqlite");
        if (replaced) {
            QVERIFY(OrbeBase::createDatabaseFile(other));
            db.base().Disconnect(); // the program's connection is the only one
        }
        if (locked)
            db.execute(db.connection()->dialect().isMariaDb()
                           ? "DO GET_LOCK(CONCAT(DATABASE(), '.ForstlichesGutachtenZurAbschussplanung'), 0)"
                           : "BEGIN IMMEDIATE");
        QProcess process;
        prepareForStops(process);
        // A reader that stops at once, as "| head -c 1" soon does: another
        // tarvel-batch that shows its help.
        QProcess reader;
        if (closed) {
            process.setStandardOutputProcess(&reader);
            reader.start(QStringLiteral(TARVEL_BATCH), {"--help"});
        }
        qputenv("TARVEL_LOCK_WAIT_MS", "60000");
        f.start(process, {"import", "--district", "--database", db.location(), path});
        qunsetenv("TARVEL_LOCK_WAIT_MS");
        QByteArray out;
        while (!closed && !locked && !out.contains("(Zeile 40)") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        if (locked && !process.waitForFinished(1000)) {
            const QString notSent = sendStop(process, Stop::Interrupt);
            QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
            QVERIFY(process.waitForFinished(10000)); // long before the lock wait
            db.execute(db.connection()->dialect().isMariaDb() ? "DO RELEASE_ALL_LOCKS()" : "ROLLBACK");
            QCOMPARE(process.exitCode(), exitCode);
            QVERIFY(process.readAllStandardOutput().endsWith("\r\nImport abgebrochen nach Zeile 1\r\n"));
            return;
        }
        for (const Stop stop : sent) {
            const QString notSent = sendStop(process, stop);
            QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
        }
        if (tag == "kill")
            process.kill();
        QVERIFY(!replaced || ::rename(QFile::encodeName(other), QFile::encodeName(db.location())) == 0);
        QVERIFY(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, exitCode);
        if (replaced) {
            QVERIFY(process.readAllStandardError().contains("wurde während des Laufs ersetzt, verschoben oder gelöscht"));
            OrbeBase replacement;
            QVERIFY(replacement.ConnectTo(db.location()));
            const auto first = [&](const char *statement) {
                return replacement.Connection()->OpenRecordset(statement, OpenMode::Lookup)->Fields().Item(0).text();
            };
            QCOMPARE(first("PRAGMA integrity_check") + first("select count(*) from ForstlichesGutachtenZurAbschussplanung"),
                     QStringLiteral("ok0"));
            return;
        }

        const qsizetype shownAsSaved = out.count("\t hinzugefügt: ");
        const int saved =
            f.scalar("select count(*) from ForstlichesGutachtenZurAbschussplanung where IdJagdbezirksSammlung = 101").toInt();
        if (closed) {
            QVERIFY(reader.waitForFinished());
            QCOMPARE(saved, 5001);
            QVERIFY(f.onlyLogFile().endsWith("hinzugefügt: A, Hofberg, 12, 7999\r\n"));
            QVERIFY(process.readAllStandardError().contains("Standardausgabe"));
            return;
        }
        QVERIFY2(shownAsSaved >= 38 && saved < 5000, qPrintable(QString::number(saved)));
        if (exitCode > 0) {
            QCOMPARE(shownAsSaved, saved);
            // Row 2 and rows 4 to N are saved.
            const QByteArray end = "\r\nImport abgebrochen nach Zeile " + QByteArray::number(saved + 2) + "\r\n";
            QVERIFY2(out.endsWith(end), out.right(200).constData());
            QVERIFY(process.readAllStandardError().startsWith(end.trimmed() + "\nProtokolldatei: \n"));
            QCOMPARE(f.onlyLogFile(), out);
        } else {
            // The row being saved when the program ended may be missing, no more.
            QVERIFY2(shownAsSaved == saved || shownAsSaved + 1 == saved, qPrintable(QString::number(saved)));
            QVERIFY2(QRegularExpression("hinzugefügt: A, Hofberg, 12, \\d{4}\r\n$").match(QString::fromUtf8(out)).hasMatch(),
                     out.right(200).constData());
        }
    }

    // On a terminal the progress is one line rewritten in place, at most
    // about ten times a second, however fast the rows go. It is taken away
    // before the log and the messages, which come in the window's order when
    // both streams are the same terminal. An import whose log file cannot be
    // written is no normal end: the host remembers the warning that makes the
    // program's status 1.
    void progressOnTerminal()
    {
        std::FILE *terminal = std::tmpfile();
        QVERIFY(terminal);
        QElapsedTimer rowsTook;
        qint64 took = 0;
        {
            ConsoleRunHost host("frmTest", terminal, terminal, true);
            host.setProgressMaximum(3);
            for (const float row : {2.0f, 3.0f})
                host.setProgressValue(row);
            host.setProgressMaximum(1000);
            rowsTook.start();
            for (int row = 2; row < 1000; ++row) {
                host.setProgressValue(float(row));
                host.appendLog(QString(u'.'));
                QVERIFY(!host.cancelRequested()); // writes the log
            }
            took = rowsTook.elapsed();
            host.setProgressMaximum(3);
            host.appendLog("Protokoll\r\n");
            host.showMessage("Import beendet\r\nProtokolldatei: ", "Tarvel", MessageIcon::Information);
            QVERIFY(!host.warned());
            host.showMessage("Fehler beim Schreiben der Protokolldatei", "Tarvel", MessageIcon::Exclamation);
            QVERIFY(host.warned());
            host.setProgressValue(3); // the last row is always shown
        }
        std::rewind(terminal);
        QByteArray written(4096, '\0');
        written.resize(qsizetype(std::fread(written.data(), 1, size_t(written.size()), terminal)));
        std::fclose(terminal);
        // The thousand rows above drew their line at most once a tenth of a
        // second (usually never: they take less, but not always under Wine).
        // A line is taken away by blanks over it.
        static const QRegularExpression redrawn(QStringLiteral("\rZeile \\d+ von 1000\r {16,18}\r"));
        QString shown = QString::fromUtf8(written);
        QVERIFY2(shown.count(redrawn) <= took / 100, qPrintable(QString::number(took)));
        const QByteArray away = '\r' + QByteArray(13, ' ') + '\r';
        QCOMPARE(shown.remove(redrawn).toUtf8(), "\rZeile 2 von 3\rZeile 3 von 3" + away + QByteArray(998, '.')
                              + "Protokoll\r\nImport beendet\nProtokolldatei: \nFehler beim Schreiben der Protokolldatei\n"
                              + "\rZeile 3 von 3" + away);
    }
};

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
