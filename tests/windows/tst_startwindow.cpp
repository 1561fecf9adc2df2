#include "startwindow.h"
#include "cooperativewindow.h"
#include "databasedialogscript.h"
#include "databaseform.h"
#include "districtwindow.h"
#include "fittingtext.h"
#include "modmain.h"
#include "orbebase.h"
#include "orbeconnection.h"
#include "qtwarnings.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "testfiles.h"
#include "testmain.h"
#include "testplatform.h"
#include "twips.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

int visibleWindows()
{
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        count += window->isVisible() ? 1 : 0;
    return count;
}

} // namespace

class TestStartWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_database;
    QTemporaryDir m_files;

    // Main on the test database; returns the start window it showed.
    StartWindow *start()
    {
        qputenv("TARVEL_DATABASE", m_database->location().toUtf8());
        ModMain::Main();
        return ModMain::startWindow();
    }

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        startLikeTheProgram(m_files.path());
        ModMain::installProgramIcon();
        m_database = std::make_unique<TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY2(m_database->isAvailable(), qPrintable(m_database->unavailableReason()));
    }

    void cleanup()
    {
        ModMain::release();
        qunsetenv("TARVEL_DATABASE");
        removeDatabaseSettings();
        QCOMPARE(visibleWindows(), 0);
    }

    void cleanupTestCase() { m_database.reset(); }

    // A database that cannot be used shows no window, only the reason in a
    // message box (started from the menu, nobody sees standard error), with
    // the server's words tidied and a hint for the kind of database; the
    // program then ends with status 3. A malformed setting makes Connect
    // fail, reported with its line in the details.
    void withoutDatabaseOnlyTheReasonIsShown_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("texts"); // the box's text holds each; the first is its title
        QTest::newRow("missing file") << m_files.filePath(QStringLiteral("fehlt.sqlite"))
                                      << QStringList{"Tarvel: keine Datenbankverbindung", "Die Datenbankdatei "
                                                     + QDir::toNativeSeparators(m_files.filePath("fehlt.sqlite")) + " gibt es nicht.\n\nBitte "
                                                     "prüfen Sie, ob es die Datei " + QDir::toNativeSeparators(m_files.filePath("fehlt.sqlite")) + " gibt"};
        QTest::newRow("unreachable server")
            << "postgresql://jagd@/jagd?host=/nirgends"
            << QStringList{"Tarvel: keine Datenbankverbindung", "on socket \"/nirgends/.s.PGSQL.5432\" failed: ",
                           "\n\nBitte prüfen Sie die Adresse des Servers (PostgreSQL-Datenbank jagd (Socket im "
                           "Ordner /nirgends, Port 5432)), den Benutzer (jagd) und sein Passwort"};
        QTest::newRow("ODBC data source") << "odbc:DSN=Fehlt"
                                          << QStringList{"Tarvel: keine Datenbankverbindung", "Die ODBC-Datenquelle gibt es nicht",
                                                         "Bitte prüfen Sie die ODBC-Verbindung (ODBC-Verbindung DSN=Fehlt)"};
        QTest::newRow("malformed") << "postgresql://benutzer@server"
                                   << QStringList{"Tarvel", "Die Umgebungsvariable TARVEL_DATABASE nennt keine gültige Datenbank: ",
                                                  "Datenbankname fehlt", "Bitte berichtigen Sie die genannte Angabe der Datenbank"};
    }
    void withoutDatabaseOnlyTheReasonIsShown()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, texts);
        ScriptedDialogs dialogs;
        qputenv("TARVEL_DATABASE", setting.toUtf8());
        QCOMPARE(ModMain::runProgram(), 3);
        QVERIFY(ModMain::orbeBase());
        QVERIFY(!ModMain::connection());
        QVERIFY(!ModMain::startWindow());
        QVERIFY(!ModMain::anyWindowOpen());
        QCOMPARE(dialogs.messages.size(), 1);
        const ScriptedDialogs::Message box = dialogs.messages[0];
        QCOMPARE(box.title, texts.takeFirst());
        for (const QString &text : texts)
            QVERIFY2(box.text.contains(text), qPrintable(box.text));
        QVERIFY2(!box.text.contains("QPSQL") && !box.text.contains(u'\t'), qPrintable(box.text));
        QVERIFY2(!setting.startsWith("odbc:") || !box.text.contains("pgpass"), qPrintable(box.text));
        // TARVEL_DATABASE names it: nothing else can be chosen.
        QVERIFY(box.furtherButtons.isEmpty());
        QCOMPARE(box.details.isEmpty(), box.title != "Tarvel");
        QVERIFY(box.details.isEmpty() || box.details.contains("Ort: ModMain\nProzedur: Main\nFehlernummer: 5\n"));
    }

    // One window of each kind, shown again on a second click; the start
    // window has the program's icon and the designed tab order.
    void oneWindowPerKind()
    {
        ScriptedDialogs dialogs;
        StartWindow *window = start();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(window->orbeBase(), ModMain::orbeBase());
        QVERIFY(!window->windowIcon().pixmap(32).isNull());
        // Desktops match the windows to the menu entry by its name, or by
        // the window class, which is the application's name.
        QCOMPARE(QGuiApplication::desktopFileName() + ".desktop", "de.tarvel.Tarvel.desktop");
        QVERIFY(fileBytes(TARVEL_TEST_DATA "/../../packaging/de.tarvel.Tarvel.desktop").contains("\nStartupWMClass=Tarvel\n"));
        QCOMPARE(window->cmdHG()->nextInFocusChain(), window->cmdJagdbezirk());
        QCOMPARE(window->cmdJagdbezirk()->nextInFocusChain(), window->cmdBeenden());
        QCOMPARE(window->cmdBeenden()->nextInFocusChain(), window->cmdDatenbank());
        QCOMPARE(window->focusWidget(), window->cmdHG());
        // The buttons where they always were; the database's row below them,
        // its description whole in the tool tip.
        QCOMPARE(window->cmdHG()->geometry(), twipsToPixels(TwipRect{360, 480, 2175, 315}, window));
        QCOMPARE(window->cmdBeenden()->geometry(), twipsToPixels(TwipRect{4920, 480, 2175, 315}, window));
        QVERIFY(window->cmdDatenbank()->geometry().top() > window->cmdBeenden()->geometry().bottom());
        QCOMPARE(window->lblDatenbank()->toolTip(), "Datenbank: " + ModMain::connection()->Description());
        QVERIFY(window->lblDatenbank()->text().startsWith("Datenbank: SQLite"));

        QTest::keyClick(window->cmdJagdbezirk(), Qt::Key_Return);
        DistrictWindow *district = window->districtWindow();
        QVERIFY(district);
        QVERIFY(district->isVisible());
        QVERIFY(!district->parentWidget());

        QTest::mouseClick(window->cmdJagdbezirk(), Qt::LeftButton);
        QCOMPARE(window->districtWindow(), district);
        QTest::mouseClick(window->cmdHG(), Qt::LeftButton);
        QTest::mouseClick(window->cmdHG(), Qt::LeftButton);
        QVERIFY(window->cooperativeWindow());
        QVERIFY(window->cooperativeWindow()->isVisible());
        QVERIFY(district->isVisible());
        QCOMPARE(visibleWindows(), 3);
        QCOMPARE(district->windowState().connection, ModMain::connection());

        // "Beenden" closes them all and disconnects.
        QTest::mouseClick(window->cmdBeenden(), Qt::LeftButton);
        QCOMPARE(visibleWindows(), 0);
        QVERIFY(!ModMain::orbeBase()->Connection());
        QVERIFY(!window->orbeBase());
    }

    // "Beenden" while an import waits for another program's lock asks once,
    // naming the window; no leaves the run going, yes cancels it (its log
    // file gets the cancel line), shows no closing message and ends.
    void endingAsksWhileARunGoes()
    {
        ScriptedDialogs dialogs;
        m_database->execute("insert into JagdbezirksSammlung values (101, 1, '1001', 'Hofberg')");
        m_database->execute("insert into Jagdbezirk (Jagdbezirk_ID_PK, Jagdbezirk_Sammlung_ID_FK) values (201, 101)");
        m_database->execute("insert into JagdbezirkDatenBayern (JagdbezirkDatenBayern_Jagdbezirk_ID_FK, "
                            "JagdbezirkDatenBayern_Lfdnr, JagdbezirkDatenBayern_Jagdjahr) values (201, 12, 2020)");
        StartWindow *window = start();
        QVERIFY(window);
        window->cmdJagdbezirk_Click();
        DistrictWindow *district = window->districtWindow();
        const QString workbook = m_files.filePath(QStringLiteral("Beenden.csv"));
        QVERIFY(writeFileBytes(workbook, "Nr;Lfdnr;Lkr;Revier;Belastung;Aenderung;Jahr\r\n1;12;a;Hochwald;2;1;2030\r\n"));
        dialogs.fileAnswers = {workbook};
        district->cmdDatei_Click();
        qputenv("TARVEL_LOCK_WAIT_MS", "60000");
        m_database->execute("BEGIN IMMEDIATE");
        const auto unlock = qScopeGuard([this] {
            m_database->execute("ROLLBACK");
            qunsetenv("TARVEL_LOCK_WAIT_MS");
        });
        district->cmdImportStarten_Click();
        QTRY_VERIFY_WITH_TIMEOUT(district->logText().contains("Excel Zeile (2)"), 20000);
        dialogs.confirmAnswer = false;
        QTest::mouseClick(window->cmdBeenden(), Qt::LeftButton);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].text, "Im Fenster „TarvelJagdbezirk“ läuft noch ein Lauf.\n\nLauf abbrechen?");
        QVERIFY(district->isRunning() && window->isVisible());
        dialogs.confirmAnswer = true;
        QTest::mouseClick(window->cmdBeenden(), Qt::LeftButton);
        QCOMPARE(visibleWindows(), 0);
        QVERIFY(!district->isRunning());
        QCOMPARE(dialogs.messages.size(), 2);
        const QStringList logs = QDir(m_files.path()).entryList({"ProtokollTarvel*.txt"});
        QCOMPARE(logs.size(), 1);
        QVERIFY(fileBytes(m_files.filePath(logs[0])).endsWith("\r\nImport abgebrochen nach Zeile 1\r\n"));
        for (const QString &file : QDir(m_files.path()).entryList({"ProtokollTarvel*"}))
            QVERIFY(QFile::remove(m_files.filePath(file)));
    }

    void clickWithoutDatabaseObjectIsReported_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("district") << "cmdJagdbezirk_Click";
        QTest::newRow("cooperative") << "cmdHG_Click";
    }

    // The trap of the click handlers, through the program's presenter.
    void clickWithoutDatabaseObjectIsReported()
    {
        QFETCH(QString, procedure);
        ScriptedDialogs dialogs;
        StartWindow window;
        window.show();
        QTest::mouseClick(procedure == "cmdHG_Click" ? window.cmdHG() : window.cmdJagdbezirk(), Qt::LeftButton);

        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages.first().text, "Objektvariable oder With-Blockvariable nicht festgelegt.");
        QVERIFY2(dialogs.messages.first().details.contains("Ort: frmGutachtenStart\nProzedur: " + procedure + "\nFehlernummer: 91\n")
                     && dialogs.messages.first().details.contains("Zeile: 20"), qPrintable(dialogs.messages.first().details));
        QCOMPARE(visibleWindows(), 1);
        window.close();
    }

    void closingStartWindowLeavesImportWindows()
    {
        StartWindow *window = start();
        QVERIFY(window);
        window->cmdHG_Click();
        QVERIFY(window->close());
        CooperativeWindow *cooperative = window->cooperativeWindow();
        QVERIFY(cooperative->isVisible());
        QVERIFY(ModMain::orbeBase()->Connection());
        QVERIFY(cooperative->windowState().connection);

        cooperative->cmdBeenden_Click();
        QCOMPARE(visibleWindows(), 0);
        QVERIFY(ModMain::orbeBase()->Connection());
    }

    // "Datenbank…" on a start from the user's setting: each kind chosen,
    // checked ("Übernehmen" waits for a check that found Tarvel's database)
    // and stored as the user's setting without a password (the embedded
    // default as no setting). The start window, an import window opened
    // before (its status bar) and the next run take the new database.
    void databaseChosenInTheDialog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("database"); // a test database's kind; empty: the embedded default
        QTest::newRow("embedded") << int(DatabaseForm::Embedded) << QString();
        QTest::newRow("SQLite file") << int(DatabaseForm::SqliteFile) << "sqlite";
        QTest::newRow("PostgreSQL server") << int(DatabaseForm::PostgresServer) << "postgresql";
        QTest::newRow("ODBC data source") << int(DatabaseForm::OdbcSource) << "odbc-sqlite";
    }
    void databaseChosenInTheDialog()
    {
        QFETCH(int, kind);
        QFETCH(QString, database);
        std::unique_ptr<TestDatabase> other;
        if (!database.isEmpty()) {
            other = std::make_unique<TestDatabase>(database == "odbc-sqlite" ? "sqlite" : database);
            if (!other->isAvailable())
                QSKIP(qPrintable(other->unavailableReason()));
        }
        if (kind == DatabaseForm::OdbcSource) {
            if (!lacking(Need::OdbcDrivers).isEmpty())
                QSKIP(qPrintable(lacking(Need::OdbcDrivers)));
            // A data source of the test's own, which the dialog lists.
            QVERIFY(writeFileBytes(m_files.filePath("odbc.ini"), "[Jagdprobe]\nDriver=SQLite3\nDatabase=" + other->location().toUtf8() + "\n"));
            qputenv("ODBCINI", m_files.filePath("odbc.ini").toUtf8());
        }
        const std::optional<DatabaseLocation> target =
            OrbeBase::parseLocation(other ? (kind == DatabaseForm::OdbcSource ? "odbc:DSN=Jagdprobe" : other->location())
                                          : OrbeBase::defaultDatabasePath());
        ScriptedDialogs dialogs;
        writeDatabaseSetting(QSettings::UserScope, m_database->location());
        ModMain::Main();
        StartWindow *window = ModMain::startWindow();
        QVERIFY(window);
        window->cmdJagdbezirk_Click();
        DistrictWindow *district = window->districtWindow();
        whenDatabaseDialogShows([&](DatabaseDialog &dialog) {
            DatabaseForm *form = dialog.form();
            form->setKind(DatabaseForm::Kind(kind));
            if (kind == DatabaseForm::SqliteFile) {
                dialogs.fileAnswers << other->location();
                QTest::mouseClick(form->findChild<QPushButton *>("cmdDurchsuchen"), Qt::LeftButton);
            } else if (kind == DatabaseForm::PostgresServer) {
                form->host()->setText(target->host);
                form->port()->setText(QString::number(target->port));
                form->database()->setText(target->database);
                form->user()->setText(target->user);
            } else if (kind == DatabaseForm::OdbcSource) {
                form->dataSource()->setCurrentIndex(form->dataSource()->findText("Jagdprobe"));
            }
            QVERIFY(!dialog.applyButton()->isEnabled());
            QTest::mouseClick(dialog.checkButton(), Qt::LeftButton);
            QVERIFY2(dialog.result()->text().endsWith(" passt zu Tarvel."), qPrintable(dialog.result()->text()));
            QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        });
        window->cmdDatenbank_Click();
        qunsetenv("ODBCINI");

        const DatabaseChoice chosen = DatabaseSetting::choose();
        QCOMPARE(chosen.source, other ? LocationSource::User : LocationSource::Default);
        QCOMPARE(OrbeBase::parseLocation(chosen.location)->toString(), target->toString());
        QCOMPARE(ModMain::orbeBase()->connectedLocation()->toString(), target->toString());
        const QString description = ModMain::connection()->Description();
        QCOMPARE(window->lblDatenbank()->toolTip(), "Datenbank: " + description);
        QCOMPARE(district->windowState().connection, ModMain::connection());
        QCOMPARE(district->panel1()->toolTip(), description);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Where TARVEL_DATABASE or IT's fixed setting names the database, the
    // dialog says which and why, and nothing can be chosen; the check works.
    void dialogReadOnly_data()
    {
        QTest::addColumn<bool>("fixed"); // else TARVEL_DATABASE
        QTest::newRow("fixed machine setting") << true;
        QTest::newRow("TARVEL_DATABASE") << false;
    }
    void dialogReadOnly()
    {
        QFETCH(bool, fixed);
        ScriptedDialogs dialogs;
        writeDatabaseSetting(QSettings::UserScope, m_files.filePath("benutzer.sqlite"));
        if (fixed)
            writeDatabaseSetting(QSettings::SystemScope, m_database->location(), true);
        else
            qputenv("TARVEL_DATABASE", m_database->location().toUtf8());
        ModMain::Main();
        StartWindow *window = ModMain::startWindow();
        QVERIFY(window);
        QString shown;
        whenDatabaseDialogShows([&](DatabaseDialog &dialog) {
            for (const QLabel *label : dialog.findChildren<QLabel *>())
                shown += label->text() + u'\n';
            QVERIFY(!dialog.form()->isEnabled());
            QVERIFY(!dialog.applyButton()->isVisible());
            QCOMPARE(dialog.closeButton()->text(), "Schließen");
            QTest::mouseClick(dialog.checkButton(), Qt::LeftButton);
            QVERIFY2(dialog.result()->text().endsWith(" passt zu Tarvel."), qPrintable(dialog.result()->text()));
            QVERIFY(!dialog.applyButton()->isEnabled());
        });
        window->cmdDatenbank_Click();
        QVERIFY2(shown.contains(fixed ? "Ihre IT hat die Datenbank für diesen Rechner festgelegt (" : "Die Umgebungsvariable TARVEL_DATABASE nennt"),
                 qPrintable(shown));
        QCOMPARE(DatabaseSetting::choose().location, m_database->location());
        QCOMPARE(ModMain::orbeBase()->connectedLocation()->toString(), OrbeBase::parseLocation(m_database->location())->toString());
    }

    // The no-database box of a start from a setting offers another database
    // beside "Beenden"; one taken there is stored and opened. A setting that
    // gives a password is refused, naming it, never the password.
    void otherDatabaseFromTheNoDatabaseBox_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing file, another chosen") << "fehlt.sqlite" << "Die Datenbankdatei fehlt.sqlite gibt es nicht.";
        QTest::newRow("password, ended") << "postgresql://jagd:geheim@db.example/jagd" << " enthält ein Passwort. ";
        // Malformed: no mistake to report, a database to choose anew.
        QTest::newRow("malformed, another chosen") << "postgresql://jagd:geheim@db.example:99999/jagd"
                                                   << "nennt keine gültige Datenbank: Ungültige PostgreSQL-Adresse";
    }
    void otherDatabaseFromTheNoDatabaseBox()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        const bool choose = !text.contains("Passwort");
        ScriptedDialogs dialogs;
        dialogs.buttonAnswer = choose ? 1 : 0;
        writeDatabaseSetting(QSettings::UserScope, setting);
        if (choose) {
            whenDatabaseDialogShows([&](DatabaseDialog &dialog) {
                dialog.form()->setKind(DatabaseForm::SqliteFile);
                dialog.form()->sqlitePath()->setText(m_database->location());
                dialog.check();
                dialog.apply();
            });
        }
        ModMain::Main();
        QCOMPARE(ModMain::anyWindowOpen(), choose);
        QCOMPARE(dialogs.messages.size(), 1);
        const ScriptedDialogs::Message box = dialogs.messages[0];
        QCOMPARE(box.furtherButtons, QStringList{"Andere Datenbank wählen…"});
        QCOMPARE(box.okCaption, "Beenden");
        QVERIFY2(box.text.contains(text) && box.text.contains(DatabaseSetting::place(QSettings::UserScope)), qPrintable(box.text));
        QVERIFY(!box.text.contains("heim"));
        QCOMPARE(ModMain::startWindow() != nullptr, choose);
        if (choose)
            QCOMPARE(DatabaseSetting::choose().location, m_database->location());
    }

    void standardButtonsAreGerman()
    {
        ModMain::installGermanTranslation(*qApp);
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    }
};

TARVEL_TEST_MAIN(TestStartWindow)
#include "tst_startwindow.moc"
