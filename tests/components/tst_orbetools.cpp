// The component's parts that need no database: text forms, locations and the
// text-file writer.

#include "orbebase.h"
#include "orberecordset.h"
#include "orbetools.h"
#include "qtwarnings.h"
#include "testfiles.h"
#include "testmain.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>


class TestOrbeTools : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnQtWarnings(); }
    void valueTextForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << QString();
        // PostgreSQL hands NULL over typed; toString() would give "0" or "false".
        QTest::newRow("typed null integer") << QVariant(QMetaType::fromType<int>()) << QString();
        QTest::newRow("typed null boolean") << QVariant(QMetaType::fromType<bool>()) << QString();
        QTest::newRow("true") << QVariant(true) << QStringLiteral("Wahr");
        QTest::newRow("false") << QVariant(false) << QStringLiteral("Falsch");
        QTest::newRow("whole double") << QVariant(2021.0) << QStringLiteral("2021");
        QTest::newRow("negative zero") << QVariant(-0.0) << QStringLiteral("0");
        QTest::newRow("fraction") << QVariant(2.5) << QStringLiteral("2,5");
        QTest::newRow("shortest form") << QVariant(54.2) << QStringLiteral("54,2");
        QTest::newRow("sum not exact") << QVariant(0.1 + 0.2) << QStringLiteral("0,30000000000000004");
        // As a cell shows the same number.
        QTest::newRow("large whole double") << QVariant(2e15) << QStringLiteral("2000000000000000");
        QTest::newRow("date") << QVariant(QDate(2026, 12, 6)) << QStringLiteral("06.12.2026");
        QTest::newRow("text kept as is") << QVariant(QStringLiteral(" 12 ")) << QStringLiteral(" 12 ");
    }
    void valueTextForms()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(valueText(value), text);
    }

    void parseLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("parts"); // kind|path|user|password|host|port|database|keywords; empty: refused
        QTest::newRow("sqlite path") << "/daten/tarvel.sqlite" << "sqlite|/daten/tarvel.sqlite||||-1|";
        QTest::newRow("sqlite prefix") << "sqlite:/daten/t.sqlite" << "sqlite|/daten/t.sqlite||||-1|";
        QTest::newRow("full url") << "postgresql://anna:g%40heim@db.example.org:5433/tarvel"
                                  << "postgresql||anna|g@heim|db.example.org|5433|tarvel";
        QTest::newRow("socket folder") << "postgresql://postgres@/postgres?host=/tmp/pg%20x" << "postgresql||postgres||/tmp/pg x|-1|postgres";
        QTest::newRow("short scheme, ipv6") << "postgres://u@[::1]:6000/d" << "postgresql||u||::1|6000|d";
        QTest::newRow("encoded name") << "postgresql://u@h/d%C3%BCb" << "postgresql||u||h|-1|düb";
        QTest::newRow("no user") << "postgresql://localhost/tarvel" << "postgresql||||localhost|-1|tarvel";
        QTest::newRow("client keywords, service without name") << "postgresql://?service=jagd&sslrootcert=/a%20b/c'd.crt"
                                                               << "postgresql|||||-1||service=jagd|sslrootcert=/a b/c'd.crt";
        // A password with an unencoded "/", "?" (or a key with it) shows no part of itself.
        for (const char *refused : {"postgresql://u@h", "postgresql://u@h/", "postgresql://u@h:abc/d", "postgresql://u@h:70000/d",
                                    "postgresql://u@h/d?sslmod=require", "postgresql://u@h/d?options=a%3Bb", "  ", "sqlite:",
                                    "postgresql://u:Ge h/eim@h/d", "postgresql://u:ge?heimTail@h/d", "postgresql://u:g?options=a;heim@h/d"})
            QTest::newRow(refused) << refused << "";
        // A NUL would cut the message and the name the driver gets.
        QTest::newRow("NUL") << QStringLiteral("postgresql://u:geheim@h/d") + QChar(0) + QStringLiteral("x") << "";
    }
    void parseLocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, parts);
        QString error;
        const std::optional<DatabaseLocation> parsed = OrbeBase::parseLocation(location, &error);
        QCOMPARE(parsed.has_value(), !parts.isEmpty());
        if (!parsed) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(QLatin1String("heim")) && !error.contains(QLatin1String("Ge h")) && !error.contains(QChar(0)),
                     qPrintable(error));
            return;
        }
        const auto asParts = [](const DatabaseLocation &l) {
            QStringList parts{l.kind == DatabaseLocation::Kind::SQLite ? "sqlite" : "postgresql",
                              l.path, l.user, l.password, l.host, QString::number(l.port), l.database};
            for (const auto &[key, value] : l.options)
                parts << key + u'=' + value;
            return parts.join(u'|');
        };
        QCOMPARE(asParts(*parsed), parts);
        // The written-out form says the same.
        const std::optional<DatabaseLocation> again = OrbeBase::parseLocation(parsed->toString());
        QVERIFY(again);
        QCOMPARE(asParts(*again), parts);
        QVERIFY(!parsed->description().contains(QLatin1String("heim")));
    }

    // A location as it is shown (messages, status bar, tarvel-batch database)
    // and whether it gives a password, which no setting may. ODBC connection
    // strings by the ODBC grammar; every secret here holds "heim", which
    // must never show. Unreadable strings show their keywords up to where they
    // break, no value.
    void locationsShownWithoutSecrets_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("secret");
        const auto row = [](const char *location, const char *shown, bool secret) {
            QTest::newRow(location) << QString::fromUtf8(location) << QString::fromUtf8(shown) << secret;
        };
        // The spellings that showed a password once.
        row("odbc:Uid=jagd;;Pwd={geheim;rest}", "odbc:Uid=jagd;;Pwd=***", true);
        row("odbc:Option;Pwd={geheim;rest}", "odbc:***;Pwd=***", true);
        row("odbc:Pwd=geheim;rest", "odbc:Pwd=***;***", true);
        row("odbc:Pwd={}geheim;rest", "odbc:Pwd=***", true);
        row("odbc:Driver={PostgreSQL Unicode};pqopt={password=geheim sslmode=require}", "odbc:Driver={PostgreSQL Unicode};pqopt=***", true);
        row("odbc:DSN=Jagd;TLSKEYPWD=geheim", "odbc:DSN=Jagd;TLSKEYPWD=***", true);
        // Every secret keyword, in any case and with blanks.
        for (const char *keyword : {"PWD", "pwd", "Password", "PASSWORD", "PQOPT", "SSLPASSWORD", "sslkeypassword", "Passwd",
                                    "KeyStorePwd", "MyPass", "AuthToken", "Client_Secret", "Credentials", " pWd "})
            QTest::addRow("keyword %s", keyword) << QStringLiteral("odbc:Uid=u;%1=geheim").arg(keyword)
                                                 << QStringLiteral("odbc:Uid=u;%1=***").arg(QString::fromLatin1(keyword).trimmed()) << true;
        row("odbc:Driver={MariaDB Unicode};Server=db;Uid=jagd;Pwd={ge;heim}}x}", "odbc:Driver={MariaDB Unicode};Server=db;Uid=jagd;Pwd=***", true);
        row("odbc:Pwd= {ge;heim} ;Uid=x", "odbc:Pwd=***;Uid=x", true);
        row("odbc:PWD=ge=heim;UID=jagd", "odbc:PWD=***;UID=jagd", true);
        row("odbc:Pwd=geheim;Pwd=zweitgeheim", "odbc:Pwd=***;Pwd=***", true);
        row("odbc:{Pwd}=geheim", "odbc:{Pwd}=***", true);
        row("odbc:=geheim", "odbc:=***", false);
        row("odbc:Pwd=ge{heim;x}", "odbc:Pwd=***;***", true);
        // Cannot be read: a brace never closed, text after a closing brace.
        row("odbc:Pwd={geheim", "odbc:Pwd=***", true);
        row("odbc:Driver={MariaDB;Server=db;Pwd=geheim", "odbc:Driver=***", true);
        row("odbc:Server=db;Database={a}b;Pwd=geheim", "odbc:Server=***;Database=***", true);
        row("odbc:Server=db;Pwd={ge;heim}x;Uid=u", "odbc:Server=***;Pwd=***", true);
        // Empty passwords give none; attributes without one are shown whole.
        row("odbc:DSN=Jagd;Pwd=", "odbc:DSN=Jagd;Pwd=***", false);
        row("odbc:DSN=Jagd;Pwd={}", "odbc:DSN=Jagd;Pwd=***", false);
        row("odbc:DSN=Jagd", "odbc:DSN=Jagd", false);
        row("odbc:DSN=Jagd;Uid=jagd;", "odbc:DSN=Jagd;Uid=jagd;", false);
        row("odbc:;DSN=Jagd", "odbc:;DSN=Jagd", false);
        row("odbc:Driver={SQLite3};Database={/srv/a;b.sqlite};NoCreat=1", "odbc:Driver={SQLite3};Database={/srv/a;b.sqlite};NoCreat=1", false);
        row("odbc:Description=Kein Passwort hier;SSLKEY=/etc/ssl/k.pem", "odbc:Description=Kein Passwort hier;SSLKEY=/etc/ssl/k.pem", false);
        // PostgreSQL in the userinfo or as a parameter; SQLite never.
        row("postgresql://jagd:geheim@db.example/jagd?sslmode=verify-full", "postgresql://jagd@db.example/jagd?sslmode=verify-full", true);
        row("postgresql://jagd@db.example/jagd?password=geheim", "postgresql://jagd@db.example/jagd", true);
        row("postgresql://jagd@db.example:5433/jagd?passfile=/home/a/.pgpass", "postgresql://jagd@db.example:5433/jagd?passfile=/home/a/.pgpass", false);
        row("/srv/jagd/tarvel.sqlite", "/srv/jagd/tarvel.sqlite", false);
    }
    void locationsShownWithoutSecrets()
    {
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QFETCH(bool, secret);
        const std::optional<DatabaseLocation> parsed = OrbeBase::parseLocation(location);
        QVERIFY(parsed);
        QCOMPARE(QDir::fromNativeSeparators(parsed->toShownString()), shown);
        QCOMPARE(parsed->holdsPassword(), secret);
        QVERIFY2(!parsed->description().contains(QLatin1String("heim")), qPrintable(parsed->description()));
    }

    // The log file's name; a name taken by a file or by a link that leads
    // nowhere is never replaced, a counter is added instead. The file is
    // written whole, again and again (the log so far, then all of it).
    void textFileNames_data()
    {
        QTest::addColumn<QString>("name");      // appended to a temporary folder and "/" (or "\\")
        QTest::addColumn<QStringList>("taken"); // files there before; "->" marks a dangling link
        QTest::addColumn<QString>("expected");  // file name written; empty: nothing written
        const QString log = QStringLiteral("ProtokollTarvel06.12.2026 08:15:03");
        QTest::newRow("log file with time") << log << QStringList() << "ProtokollTarvel06.12.2026 08_15_03.txt";
        // The runs pass the folder with a trailing backslash.
        QTest::newRow("taken twice, backslash") << "\\" + log
                                                << QStringList{"ProtokollTarvel06.12.2026 08_15_03.txt", "->ProtokollTarvel06.12.2026 08_15_03 (2).txt"}
                                                << "ProtokollTarvel06.12.2026 08_15_03 (3).txt";
        QTest::newRow("every forbidden character") << "a*b?c\"d<e>f|g:h" << QStringList() << "a_b_c_d_e_f_g_h.txt";
        QTest::newRow("control characters") << QStringLiteral("a\tb\x01" "c") << QStringList() << "a_b_c.txt";
        QTest::newRow("has .txt already") << "bericht.txt" << QStringList() << "bericht.txt";
        QTest::newRow("trailing dot and blank") << "bericht. " << QStringList() << "bericht.txt";
        QTest::newRow("reserved on Windows") << "con" << QStringList() << "_con.txt";
        QTest::newRow("umlauts kept") << "Prüfung" << QStringList() << "Prüfung.txt";
        QTest::newRow("missing folder") << "fehlt/Protokoll" << QStringList() << "";
        QTest::newRow("windows folder on linux") << "D:\\Daten\\ProtokollTarvel" << QStringList() << "";
    }
    void textFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &file : taken)
            QVERIFY(file.startsWith("->") ? QFile::link(dir.filePath("nirgends"), dir.filePath(file.mid(2)))
                                          : writeFileBytes(dir.filePath(file), "alt"));
        const QString given = dir.path() + (name.startsWith(u'\\') ? QString() : QStringLiteral("/")) + name;
        QString path = given;
        OrbeTextFile file;
        const std::optional<QString> failure = file.create(path);
        QCOMPARE(failure.has_value(), expected.isEmpty());
        QCOMPARE(path, expected.isEmpty() ? given : dir.path() + u'/' + expected);
        if (failure) {
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System), taken);
            return;
        }
        for (const QString text : {"Zeile ä\r\nZweite „Zeile“\r\n", "kürzer"}) {
            QCOMPARE(file.write(text), std::nullopt);
            QCOMPARE(fileBytes(path), text.toUtf8());
        }
        QCOMPARE(fileBytes(dir.filePath(taken.value(0, expected))), taken.isEmpty() ? "kürzer" : "alt");
    }
};

TARVEL_TEST_GUILESS_MAIN(TestOrbeTools)
#include "tst_orbetools.moc"
