#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class DatabaseCancel;
class OrbeConnection;

// A database location taken apart.
struct DatabaseLocation
{
    enum class Kind { SQLite, PostgreSQL, ODBC };
    Kind kind = Kind::SQLite;
    QString path;      // SQLite file
    QString user;      // PostgreSQL ...
    QString password;
    QString host;      // a name, an address, or the folder of a unix socket
    int port = -1;     // -1: the server's default
    QString database;  // may be empty when a service names it
    // Further connection keywords of the server's client library (sslmode,
    // service, ...), in the order given; see OrbeBase::connectionKeywords().
    QList<std::pair<QString, QString>> options;
    QString connectionString; // ODBC, passed to the driver as it stands

    // The ODBC connection string as it may be shown: every secret cut
    // (shownOdbcConnectionString).
    static QString withoutPassword(const QString &connectionString);

    // The location in the form TARVEL_DATABASE takes (password included).
    QString toString() const;
    // The same without a password, as it may be shown.
    QString toShownString() const;
    // Whether it gives a password (or an ODBC secret), or, as an ODBC
    // connection string that cannot be read, may give one.
    bool holdsPassword() const;
    // A short German text naming the database, without the password.
    QString description() const;
};

// The program's one database object. Connect(0) opens the database that
// TARVEL_DATABASE or a setting names (DatabaseSetting::choose), a location in
// one of these forms:
//   - an SQLite file path, optionally written as "sqlite:PATH";
//   - postgresql://user[:password]@host[:port]/dbname?keyword=value&..., with
//     the keywords host, port, user, password, dbname and those of
//     connectionKeywords(); "?host=/dir" names the folder of a unix socket.
//     Without a password the client library's password file (~/.pgpass,
//     PGPASSFILE) or a service file entry (?service=name) supplies it.
//   - odbc:CONNECTION, an ODBC connection string handed to the driver as it
//     stands ("DSN=name" or "Driver={...};Server=...;..."). The system behind
//     it must be MariaDB, PostgreSQL or SQLite; any other is refused.
// Without either, it opens the embedded default: an SQLite file in the user's
// data folder, created with the schema and reference rows when it does not
// exist. A database that cannot be opened, or a setting that gives a password,
// leaves Connection() empty; the reason goes to standard error and stays in
// connectFailure(). A location that is no valid location at all throws
// Failure (InvalidArgument), naming where it stands.
class OrbeBase
{
public:
    OrbeBase();
    ~OrbeBase();
    OrbeBase(const OrbeBase &) = delete;
    OrbeBase &operator=(const OrbeBase &) = delete;

    // The program passes 0; every value opens the same database.
    bool Connect(int);
    // Opens the database named by a location in the form TARVEL_DATABASE takes.
    bool ConnectTo(const QString &location);
    std::shared_ptr<OrbeConnection> Connection() const;
    // Why the last Connect or ConnectTo found no database, in German; never a
    // password. Empty after a connection was made.
    QString connectFailure() const { return m_connectFailure; }
    // The cause connectFailure() names when a PostgreSQL server asks for a
    // password that neither the location nor a password or service file gives.
    static QString passwordWantedCause();
    bool Disconnect();

    // The location the last Connect or ConnectTo opened; nothing while not
    // connected. A Qt SQL connection serves only the thread that opened it: a
    // run on a thread of its own opens its own with openConnection().
    std::optional<DatabaseLocation> connectedLocation() const { return m_location; }
    // Opens another connection to location, in the calling thread and for
    // its use alone, as ConnectTo does; empty, with the reason in failure,
    // when the database cannot be opened. cancel, if given, ends its waits,
    // those of the making of it included.
    static std::shared_ptr<OrbeConnection> openConnection(const DatabaseLocation &location, QString *failure,
                                                          std::shared_ptr<DatabaseCancel> cancel = {});

    // The SQLite file the embedded default lives in.
    static QString defaultDatabasePath();

    // Takes a location in the form TARVEL_DATABASE takes apart; nothing on a
    // malformed one, with the reason in error.
    static std::optional<DatabaseLocation> parseLocation(const QString &location,
                                                         QString *error = nullptr);
    // The further keywords a PostgreSQL location accepts.
    static const QStringList &connectionKeywords();
    // Creates a new SQLite file with the schema and reference rows; false (and
    // the reason in error) when the file exists already or cannot be made.
    static bool createDatabaseFile(const QString &path, QString *error = nullptr);

private:
    void reportConnectFailure(const QString &reason);
    std::shared_ptr<OrbeConnection> m_connection;
    std::optional<DatabaseLocation> m_location;
    QString m_connectFailure;
};
