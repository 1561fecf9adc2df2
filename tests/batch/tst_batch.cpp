// tarvel-batch end to end: the built program on real databases and workbooks.
#include "batch.h"
#include "batchfixture.h"
#include "consolerunhost.h"
#include "conversions.h"
#include "cooperativeruns.h"
#include "districtruns.h"
#include "importlog.h"
#include "orbebase.h"
#include "orberecordset.h"
#include "platform.h"
#include "testfiles.h"
#include "testmain.h"
#include "testplatform.h"
#include "undodata.h"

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
            // Both spellings of --database. The district import taken back,
            // and again, which finds it taken back.
            for (const QString kind : {"district", "cooperative"})
                call(qPrintable(kind + " check and import"), kind,
                     QStringList{"TARVEL_DATABASE=<db>", "check", "--" + kind, "<mappe>", "+", "TARVEL_DATABASE=fehlt.sqlite",
                                 "import", "--" + kind}
                         + (kind == "district" ? QStringList{"--database", "<db>", "<mappe>", "+", "undo", "--database",
                                                             "<db>", "<protokoll>", "+", "TARVEL_DATABASE=<db>", "undo",
                                                             "<protokoll>"}
                                               : QStringList{"--database=<db>", "<mappe>"}),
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
        // A workbook of the other kind, by its headings or by its rows, or
        // with data in row 1: the check says so and runs, the import refuses
        // it (2) unless told to take it. Without a data row an import is an
        // empty one, with the notice; headings that merely differ are a note.
        for (const QString kind : {"district", "cooperative"}) {
            const QString other = kind == "district" ? "cooperative" : "district";
            call(qPrintable("other kind, " + other + " workbook"), other,
                 {"check", "--" + kind, "--database", "<db>", "<mappe>", "+", "import", "--" + kind, "--database", "<db>",
                  "<mappe>", "+", "import", "--" + kind, "--ignore-layout", "--database", "<db>", "<mappe>"});
        }
        call("data in row 1", "district ohne Kopf", {"import", "--district", "--database", "<db>", "<mappe>"});
        call("no data row", "district leer", {"import", "--district", "--database", "<db>", "<mappe>"});
        call("headings that differ", "cooperative Hg-Nr", {"import", "--cooperative", "--database", "<db>", "<mappe>"});
        // Undo data of another database is refused (2), as is none, and a
        // call that does not fit; nothing is changed.
        call("undo on another database", "district",
             {"import", "--district", "--database", "<db>", "<mappe>", "+", "undo", "--database", "<andere>", "<protokoll>"});
        call("undo refused", "district", {"undo", "--district", "<mappe>", "+", "undo", "+", "undo", "a.txt", "b.txt", "+", "undo", "<mappe>"});
        // Another user's change in between is left and named: status 1.
        call("undo of a changed record", "district",
             {"import", "--district", "--database", "<db>", "<mappe>", "+",
              "SQL=update ForstlichesGutachtenZurAbschussplanung set Bemerkung = 'von Hand'", "+", "undo", "--database",
              "<db>", "<protokoll>"});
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
        WorkbookRows rows = f.kindRows(kind);
        if (workbook.contains("12x"))
            rows << QVariantList{"A3", "12x", QVariant(), "Falsch", 1, 1, 2021};
        if (workbook.contains("leer"))
            rows.resize(1);
        if (workbook.contains("ohne Kopf"))
            rows.removeFirst();
        if (workbook.contains("Hg-Nr")) // two of nine headings written otherwise: a note
            rows[0][0] = "Hg-Nr", rows[0][2] = "Landkreis", rows[0][5] = QVariant();
        const QString path = f.workbook(name, rows);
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
        const QString other = f.folder.filePath("andere.sqlite");
        QVERIFY(!arguments.contains("<andere>") || OrbeBase::createDatabaseFile(other));
        QString text;
        for (QStringList call : calls) {
            call.replaceInStrings("<andere>", other).replaceInStrings("<protokoll>", f.folder.filePath(f.logFiles().value(0)));
            text += QStringLiteral("### %1\n").arg(call.join(u' '));
            if (call.value(0).startsWith("SQL=")) {
                db.execute(call.value(0).mid(4));
                continue;
            }
            const QString variable = call.value(0).startsWith("TARVEL_DATABASE=") ? call.takeFirst().section(u'=', 1) : QString();
            const QStringList logFilesBefore = f.logFiles();
            const QStringList undoLogsBefore = QDir(f.folder.path()).entryList({"RücknahmeTarvel*"});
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
            // A taking back's own log file beside the import's, its standard output.
            QStringList undoLogs = QDir(f.folder.path()).entryList({"RücknahmeTarvel*"});
            for (const QString &file : undoLogsBefore)
                undoLogs.removeOne(file);
            if (call.value(0) == "undo")
                text += QStringLiteral("--- Rücknahmeprotokolle: %1%2\n")
                            .arg(undoLogs.size())
                            .arg(undoLogs.size() == 1 && fileBytes(f.folder.filePath(undoLogs[0])) == result.out
                                     ? ", gleich der Standardausgabe" : "");
        }
        // The help's exit statuses of a stop name each system's own ways.
        text.replace(batchUsage(), "<Aufruf>\n").replace(stopHelp(), "<Anhalten>\n")
            .replace(singleLine(databaseIdentity(*OrbeBase::parseLocation(db.location()))), "<Datenbank>")
            .replace(db.location(), "<db>").replace(f.dataHome.path(), "<Daten>");
        // libpq's own words on an unreachable socket differ per system.
        static const QRegularExpression driverWords(QStringLiteral("(on socket \"[^\"]*\" failed: ).*(\n\t.*)?"));
        text = f.alikeEverywhere(text).replace(driverWords, "\\1<Treiber>");
        compareWithGolden(QStringLiteral(TARVEL_TEST_DATA "/batch/%1.txt")
                              .arg(QString(QTest::currentDataTag()).section(": ", 1).replace(u' ', u'-').remove(u',')),
                          text);
    }

    // The command lines README.md shows for tarvel-batch and the demo filler
    // run as written, in their order: placeholders filled in, the installed
    // programs and sample workbooks taken from the build and the source tree.
    // A line that no longer runs, or one more or fewer, fails here.
    void readmeCommands()
    {
        TARVEL_OPEN_TEST_DATABASE(db, "sqlite");
        BatchFixture f(db);
        const QString samples = f.folder.filePath("workbooks") + u'/';
        QVERIFY(QDir().mkpath(samples));
        for (const QFileInfo &file : QDir(TARVEL_TEST_DATA "/../../examples/workbooks").entryInfoList(QDir::Files))
            QVERIFY(QFile::copy(file.filePath(), samples + file.fileName()));
        bool inShell = false;
        int ran = 0;
        for (QString line : QString::fromUtf8(fileBytes(TARVEL_TEST_DATA "/../../README.md")).split(u'\n')) {
            if (line.startsWith("```"))
                inShell = line == "```sh";
            line = line.section(u'#', 0, 0).simplified();
            QStringList call = line.split(u' ');
            const QString program = call.takeFirst();
            if (!inShell || (!program.endsWith("tarvel-batch") && program != "tarvel-fill-demo-database"))
                continue;
            const QString workbook = samples + (call.contains("--cooperative") ? "Hegegemeinschaften.xlsx" : "Jagdbezirke.xlsx");
            // The log file of the import the lines before made.
            const QStringList logs = QDir(samples).entryList({"ProtokollTarvel*.txt"}, QDir::Files, QDir::Time);
            call = call.join(u' ').replace("[--database DB | --setting DB]", "[--database DB]").replace("[--database DB]", "--database " + db.location()).replace("[--ignore-layout]", "--ignore-layout")
                       .replace("WORKBOOK", workbook).replace("/usr/share/tarvel/workbooks/", samples).split(u' ', Qt::SkipEmptyParts);
            call.replaceInStrings(QRegularExpression("^LOGFILE$"), samples + logs.value(0));
            const BatchResult result = f.batch(call, QString(), program == "tarvel-fill-demo-database" ? TARVEL_DEMODB : TARVEL_BATCH);
            QVERIFY2(result.exitCode == 0, qPrintable(line + "\n" + result.errText()));
            ++ran;
        }
        QCOMPARE(ran, 9);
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
    // and ends with status 1 too, naming the file. One whose undo data stops
    // taking entries ends at that row, unsaved: every saved record has its
    // confirmed entry.
    void logFileNotWritten_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<int>("moreRows");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("record");
        QTest::newRow("folder takes no file")
            << false << 0 << "Beschreibung: Die Protokolldatei lässt sich neben der Arbeitsmappe nicht anlegen; es wurde nichts "
                             "importiert. Bitte kopieren Sie die Arbeitsmappe in einen eigenen Ordner, in dem Sie Dateien anlegen "
                             "dürfen, und importieren Sie sie von dort.; " << "fehlt";
        QTest::newRow("disk full at the end") << true << 0 << "Fehler beim Schreiben der Protokolldatei\n" << "Rehwild 13";
        QTest::newRow("disk full for the undo data")
            << true << 20 << "Die Rücknahmedaten lassen sich nicht weiterschreiben (" << "Rehwild 13";
    }
    void logFileNotWritten()
    {
        QFETCH(bool, diskFull);
        QFETCH(int, moreRows);
        QFETCH(QString, message);
        QFETCH(QString, record);
        TARVEL_OPEN_TEST_DATABASE(db, "sqlite");
        BatchFixture f(db);
        WorkbookRows rows;
        for (int year = 3000; year < 3000 + moreRows; ++year)
            rows << QVariantList{"A", 12, QVariant(), "Hofberg", 3, 0, year};
        QString path = f.kindWorkbook("district", "Gutachten.xlsx", rows);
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
            // A page left for the undo data, made at the start; none for the log.
            filler.close();
            QVERIFY(QFile::resize(filler.fileName(), QFileInfo(filler).size() - 4096));
        } else if (QProcess::execute("chattr", {"+i", folder}) != 0) { // stops root too, unlike permissions
            QSKIP("chattr +i is not available here");
        } else {
            undo = {"chattr", "-i", folder};
        }
        const BatchResult result = f.batch({"import", "--district", "--database", db.location(), path});
        QCOMPARE(result.exitCode, int(BatchExit::RunFailed));
        QVERIFY2(result.errText().contains(message + folder + "/ProtokollTarvel"), qPrintable(result.errText()));
        QCOMPARE(f.importedRecord("district"), record);
        const QStringList undoData = QDir(folder).entryList({"*.undo"});
        QCOMPARE(fileBytes(folder + u'/' + undoData.value(0)).count("\r\nGespeichert "),
                 f.scalar("select count(*) from ForstlichesGutachtenZurAbschussplanung where IdJagdbezirksSammlung = 101").toInt());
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
        // Rows saved in batches of five across a link with delay: a kill may
        // leave one batch saved without its lines, never a line unsaved.
        QTest::newRow("kill, postgresql-delayed") << QList<Stop>{} << -1;
        QTest::newRow("interrupt, postgresql-delayed") << QList<Stop>{Stop::Interrupt} << 130;
        QTest::newRow("standard output closed") << QList<Stop>{} << 1;
        QTest::newRow("database replaced") << QList<Stop>{} << 1;
        QTest::newRow("database replaced, odbc-sqlite") << QList<Stop>{} << 1;
        // Through ODBC too: MariaDB's wait for the named lock ends on the
        // driver's socket, SQLite's between the driver's short waits.
        // PostgreSQL: the row's lock, and another program's lock on what a
        // lookup reads (the cooperative import's before its log began).
        for (const char *kind : {"sqlite", "odbc-sqlite", "odbc-mariadb", "postgresql"})
            QTest::addRow("interrupt while locked, %s", kind) << QList<Stop>{Stop::Interrupt} << 130;
        for (const char *run : {"district", "cooperative"})
            QTest::addRow("interrupt in a lookup, %s, postgresql", run) << QList<Stop>{Stop::Interrupt} << 130;
    }
    void stoppedFromOutside()
    {
        QFETCH(QList<Stop>, sent);
        QFETCH(int, exitCode);
        const QByteArray tag = QTest::currentDataTag();
        const bool closed = tag == "standard output closed";
        const bool replaced = tag.startsWith("database replaced");
        const bool lookup = tag.startsWith("interrupt in a lookup");
        const bool locked = tag.startsWith("interrupt while locked") || lookup;
        const QString run = lookup ? QString::fromLatin1(tag).section(u' ', -2, -2).chopped(1) : "district";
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
        // The kind a row names last, SQLite where it names none.
        const QString lastWord = QString::fromLatin1(tag).section(u' ', -1);
        const bool delayed = lastWord == "postgresql-delayed";
        TARVEL_OPEN_TEST_DATABASE(db, TestDatabase::kinds().contains(lastWord) || delayed ? lastWord : "sqlite");
        qputenv("TARVEL_BATCH_ROWS", delayed ? "5" : "");
        const QString databaseFile = db.location().section(QStringLiteral("Database="), -1);
        BatchFixture f(db);
        WorkbookRows rows;
        for (int year = 3000; year < 8000; ++year)
            rows << QVariantList{"A", 12, QVariant(), "Hofberg", 3, 0, year};
        const QString path = f.kindWorkbook(run, "Gutachten.xlsx", run == "district" ? rows : WorkbookRows());
        const QString other = f.folder.filePath("andere.sqlite");
        if (replaced) {
            QVERIFY(OrbeBase::createDatabaseFile(other));
            db.base().Disconnect(); // the program's connection is the only one
        }
        const DatabaseSystem system = db.connection()->system();
        if (locked && system == DatabaseSystem::PostgreSQL) {
            db.execute("BEGIN");
            db.execute(lookup ? QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE")
                                    .arg(run == "district" ? "JagdbezirkDatenBayern" : "JagdbezirksSammlung")
                              : QStringLiteral("LOCK TABLE ForstlichesGutachtenZurAbschussplanung IN SHARE MODE"));
        } else if (locked) {
            db.execute(system == DatabaseSystem::MariaDB
                           ? "DO GET_LOCK(CONCAT(DATABASE(), '.ForstlichesGutachtenZurAbschussplanung'), 0)"
                           : "BEGIN IMMEDIATE");
        }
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
        f.start(process, {"import", "--" + run, "--database", db.location(), path});
        qunsetenv("TARVEL_LOCK_WAIT_MS");
        QByteArray out;
        while (!closed && !locked && !out.contains("(Zeile 40)") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        if (locked) {
            // Once the wait has passed two seconds, standard error says so,
            // once: a row's lock as a lock, a lookup held up as a wait for an
            // answer (which is all the client sees of it).
            const QByteArray told = lookup ? "Warte auf Antwort der Datenbank (2 s)\n"
                                           : "Warte auf die Datenbank: ein anderes Programm hält sie gesperrt (2 s) – Strg+C "
                                             "beendet das Warten\n";
            QByteArray said;
            QElapsedTimer waiting;
            waiting.start();
            while (!said.contains(told) && waiting.elapsed() < 10000) {
                process.waitForReadyRead(100);
                said += process.readAllStandardError();
            }
            QVERIFY2(said.contains(told), said.constData());
            // Within about a second of the signal, long before the lock wait:
            // a cancel, with the log's header and its file.
            QElapsedTimer stopping;
            stopping.start();
            const QString notSent = sendStop(process, Stop::Interrupt);
            QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
            QVERIFY(process.waitForFinished(10000));
            QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
            db.execute(system == DatabaseSystem::MariaDB ? "DO RELEASE_ALL_LOCKS()" : "ROLLBACK");
            QCOMPARE(process.exitCode(), exitCode);
            QCOMPARE((said + process.readAllStandardError()).count("Warte auf"), 1);
            const QByteArray log = process.readAllStandardOutput();
            QVERIFY2(log.startsWith("Protokoll für: Forstliches Tarvel\r\n")
                         && log.endsWith("\r\nImport abgebrochen nach Zeile 1\r\n"),
                     log.constData());
            QCOMPARE(f.onlyLogFile(), log);
            return;
        }
        for (const Stop stop : sent) {
            const QString notSent = sendStop(process, stop);
            QVERIFY2(notSent.isEmpty(), qPrintable(notSent));
        }
        if (tag.startsWith("kill"))
            process.kill();
        QVERIFY(!replaced || ::rename(QFile::encodeName(other), QFile::encodeName(databaseFile)) == 0);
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
            // The row (or batch) being saved when the program ended may be missing, no more.
            QVERIFY2(shownAsSaved <= saved && saved <= shownAsSaved + (delayed ? 5 : 1), qPrintable(QString::number(saved)));
            QVERIFY2(QRegularExpression("hinzugefügt: A, Hofberg, 12, \\d{4}\r\n$").match(QString::fromUtf8(out)).hasMatch(),
                     out.right(200).constData());
        }
        // Taken back as far as it saved, whatever stopped it. An interrupt
        // ends a taking back's wait for a lock, and the next one finishes it.
        const QStringList undo{"undo", "--database", db.location(), f.folder.filePath(f.logFiles().value(0))};
        if (tag == "interrupt") {
            db.execute("BEGIN IMMEDIATE");
            QProcess undoing;
            prepareForStops(undoing);
            qputenv("TARVEL_LOCK_WAIT_MS", "60000");
            f.start(undoing, undo);
            qunsetenv("TARVEL_LOCK_WAIT_MS");
            QByteArray said;
            while (!said.contains("Import vom") && undoing.waitForReadyRead(20000))
                said += undoing.readAllStandardOutput();
            QVERIFY(sendStop(undoing, Stop::Interrupt).isEmpty() && undoing.waitForFinished(10000));
            db.execute("ROLLBACK");
            QCOMPARE(undoing.exitCode(), 130);
            QVERIFY((said + undoing.readAllStandardOutput()).endsWith("\r\nRücknahme abgebrochen\r\nZurückgenommen: 0, "
                                                                      "bereits zurückgenommen: 0, nicht zurückgenommen: 0\r\n"));
        }
        QCOMPARE(f.batch(undo).exitCode, 0);
        QCOMPARE(f.scalar("select count(*) from ForstlichesGutachtenZurAbschussplanung where IdJagdbezirksSammlung = 101"), "0");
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

TARVEL_TEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
