#pragma once

#include <QString>

#include <memory>

class OrbeConnection;

// The program's one database object. Connect(0) opens the database named by the
// environment variable TARVEL_DATABASE:
//   - an SQLite file path, optionally written as "sqlite:PATH";
//   - postgresql://user[:password]@host[:port]/dbname, where "?host=/dir" may
//     name the folder of a unix socket.
// Unset, it opens the embedded default: an SQLite file in the user's data
// folder, created with the schema and reference rows when it does not exist.
// A database that cannot be opened leaves Connection() empty; the reason goes
// to standard error.
class OrbeBase
{
public:
    OrbeBase();
    ~OrbeBase();
    OrbeBase(const OrbeBase &) = delete;
    OrbeBase &operator=(const OrbeBase &) = delete;

    bool Connect(int which);
    // Opens the database named by a location in the form TARVEL_DATABASE takes.
    bool ConnectTo(const QString &location);
    std::shared_ptr<OrbeConnection> Connection() const;
    bool Disconnect();

    // The SQLite file the embedded default lives in.
    static QString defaultDatabasePath();

private:
    std::shared_ptr<OrbeConnection> m_connection;
};
