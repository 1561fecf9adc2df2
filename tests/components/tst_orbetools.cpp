// The component's parts that need no database: text forms, locations and the
// text-file writer.

#include "orbebase.h"
#include "orberecordset.h"
#include "orbetools.h"
#include "testfiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestOrbeTools : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("long long") << QVariant(qlonglong(448)) << QStringLiteral("448");
        QTest::newRow("whole double") << QVariant(2021.0) << QStringLiteral("2021");
        QTest::newRow("negative zero") << QVariant(-0.0) << QStringLiteral("0");
        QTest::newRow("fraction") << QVariant(2.5) << QStringLiteral("2,5");
        QTest::newRow("shortest form") << QVariant(54.2) << QStringLiteral("54,2");
        QTest::newRow("sum not exact") << QVariant(0.1 + 0.2) << QStringLiteral("0,30000000000000004");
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
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("parts"); // kind, path, user, password, host, port, database
        QTest::newRow("sqlite path") << QStringLiteral("/daten/tarvel.sqlite") << true
                                     << QStringList{"sqlite", "/daten/tarvel.sqlite", "", "", "", "-1", ""};
        QTest::newRow("sqlite prefix") << QStringLiteral("sqlite:/daten/t.sqlite") << true
                                       << QStringList{"sqlite", "/daten/t.sqlite", "", "", "", "-1", ""};
        QTest::newRow("full url") << QStringLiteral("postgresql://anna:g%40heim@db.example.org:5433/tarvel") << true
                                  << QStringList{"postgresql", "", "anna", "g@heim", "db.example.org", "5433", "tarvel"};
        QTest::newRow("socket folder") << QStringLiteral("postgresql://postgres@/postgres?host=/tmp/pg%20x") << true
                                       << QStringList{"postgresql", "", "postgres", "", "/tmp/pg x", "-1", "postgres"};
        QTest::newRow("short scheme, ipv6") << QStringLiteral("postgres://u@[::1]:6000/d") << true
                                            << QStringList{"postgresql", "", "u", "", "::1", "6000", "d"};
        QTest::newRow("encoded name") << QStringLiteral("postgresql://u@h/d%C3%BCb") << true
                                      << QStringList{"postgresql", "", "u", "", "h", "-1", QStringLiteral("düb")};
        QTest::newRow("no user") << QStringLiteral("postgresql://localhost/tarvel") << true
                                 << QStringList{"postgresql", "", "", "", "localhost", "-1", "tarvel"};
        QTest::newRow("no database") << QStringLiteral("postgresql://u@h") << false << QStringList();
        QTest::newRow("empty database") << QStringLiteral("postgresql://u@h/") << false << QStringList();
        QTest::newRow("port no number") << QStringLiteral("postgresql://u@h:abc/d") << false << QStringList();
        QTest::newRow("port too large") << QStringLiteral("postgresql://u@h:70000/d") << false << QStringList();
        QTest::newRow("unknown parameter") << QStringLiteral("postgresql://u@h/d?sslmode=require") << false << QStringList();
        QTest::newRow("empty") << QStringLiteral("  ") << false << QStringList();
        QTest::newRow("sqlite prefix only") << QStringLiteral("sqlite:") << false << QStringList();
    }
    void parseLocation()
    {
        QFETCH(QString, location);
        QFETCH(bool, valid);
        QFETCH(QStringList, parts);
        QString error;
        const std::optional<DatabaseLocation> parsed = OrbeBase::parseLocation(location, &error);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        const auto asParts = [](const DatabaseLocation &l) {
            return QStringList{l.kind == DatabaseLocation::Kind::SQLite ? "sqlite" : "postgresql",
                               l.path, l.user, l.password, l.host, QString::number(l.port), l.database};
        };
        QCOMPARE(asParts(*parsed), parts);
        // The written-out form says the same.
        const std::optional<DatabaseLocation> again = OrbeBase::parseLocation(parsed->toString());
        QVERIFY(again);
        QCOMPARE(asParts(*again), parts);
        QVERIFY(!parsed->description().contains(QLatin1String("heim")));
    }

    void writeTextFileNames_data()
    {
        QTest::addColumn<QString>("name");     // appended to the folder and "/"
        QTest::addColumn<QString>("expected"); // file name written
        QTest::newRow("log file with time") << QStringLiteral("ProtokollTarvel06.12.2026 08:15:03")
                                            << QStringLiteral("ProtokollTarvel06.12.2026 08_15_03.txt");
        QTest::newRow("every forbidden character") << QStringLiteral("a*b?c\"d<e>f|g:h")
                                                   << QStringLiteral("a_b_c_d_e_f_g_h.txt");
        QTest::newRow("control characters") << QStringLiteral("a\tb\x01" "c") << QStringLiteral("a_b_c.txt");
        QTest::newRow("has .txt already") << QStringLiteral("bericht.txt") << QStringLiteral("bericht.txt");
        QTest::newRow("trailing dot and blank") << QStringLiteral("bericht. ") << QStringLiteral("bericht.txt");
        QTest::newRow("reserved on Windows") << QStringLiteral("con") << QStringLiteral("_con.txt");
        QTest::newRow("umlauts kept") << QStringLiteral("Prüfung") << QStringLiteral("Prüfung.txt");
    }
    void writeTextFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QString path = dir.path() + u'/' + name;
        QVERIFY(OrbeTools::WriteTextFile(path, QStringLiteral("x")));
        QCOMPARE(path, dir.path() + u'/' + expected);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{expected});
    }

    void writeTextFileNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString text = QStringLiteral("Zeile ä\r\nZweite „Zeile“\r\n");
        QStringList written;
        for (int i = 0; i < 3; ++i) {
            // The runs pass the folder with a trailing backslash.
            QString path = dir.path() + QStringLiteral("\\ProtokollTarvel06.12.2026 08:15:03");
            QVERIFY(OrbeTools::WriteTextFile(path, text + QString::number(i)));
            written << QFileInfo(path).fileName();
            QCOMPARE(fileBytes(path), (text + QString::number(i)).toUtf8());
        }
        QCOMPARE(written, QStringList({QStringLiteral("ProtokollTarvel06.12.2026 08_15_03.txt"),
                                       QStringLiteral("ProtokollTarvel06.12.2026 08_15_03 (2).txt"),
                                       QStringLiteral("ProtokollTarvel06.12.2026 08_15_03 (3).txt")}));
        QCOMPARE(fileBytes(dir.filePath(written.first())), (text + u'0').toUtf8());
    }

    void writeTextFileFails_data()
    {
        QTest::addColumn<QString>("path"); // DIR: a temporary folder
        QTest::newRow("missing folder") << QStringLiteral("DIR/fehlt/Protokoll");
        QTest::newRow("windows folder on linux") << QStringLiteral("D:\\Daten\\ProtokollTarvel06.12.2026 08:15:03");
        QTest::newRow("read-only folder") << QStringLiteral("DIR/nurlesen/Protokoll");
    }
    void writeTextFileFails()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("nurlesen")));
        QFile::setPermissions(dir.filePath(QStringLiteral("nurlesen")), QFile::ReadOwner | QFile::ExeOwner);
        if (path.contains(QLatin1String("nurlesen")) && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        const QString given = QString(path).replace(QLatin1String("DIR"), dir.path());
        QString used = given;
        QVERIFY(!OrbeTools::WriteTextFile(used, QStringLiteral("x")));
        QCOMPARE(used, given);
        QFile::setPermissions(dir.filePath(QStringLiteral("nurlesen")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void fileExists()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("mappe.xlsx"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(OrbeTools::FileExists(file));
        QVERIFY(!OrbeTools::FileExists(dir.path()));
        QVERIFY(!OrbeTools::FileExists(dir.filePath(QStringLiteral("fehlt.xlsx"))));
        QVERIFY(!OrbeTools::FileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestOrbeTools)
#include "tst_orbetools.moc"
