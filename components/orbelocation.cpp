#include "orbebase.h"

#include "odbcconnectionstring.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

// The location of a database in the form TARVEL_DATABASE takes: taken apart,
// written out, described.

namespace {

QString decoded(QStringView part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

QString encoded(const QString &part, const QByteArray &keep = {})
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part, keep));
}

// A query value splits at "&" and its first "=" only: paths stay readable.
QString encodedValue(const QString &value)
{
    return encoded(value, "/:");
}

} // namespace

QString DatabaseLocation::toString() const
{
    if (kind == Kind::SQLite)
        return path;
    if (kind == Kind::ODBC)
        return QStringLiteral("odbc:") + connectionString;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty() || !password.isEmpty()) {
        text += encoded(user);
        if (!password.isEmpty())
            text += u':' + encoded(password);
        text += u'@';
    }
    const bool socket = host.startsWith(u'/');
    if (!socket)
        text += host.contains(u':') ? u'[' + host + u']' : encoded(host);
    if (port > 0)
        text += u':' + QString::number(port);
    text += u'/' + encoded(database);
    QStringList query;
    if (socket)
        query << QStringLiteral("host=") + encodedValue(host);
    for (const auto &[key, value] : options)
        query << key + u'=' + encodedValue(value);
    if (!query.isEmpty())
        text += u'?' + query.join(u'&');
    return text;
}

QString DatabaseLocation::description() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("SQLite-Datenbank: %1").arg(QDir::toNativeSeparators(path));
    if (kind == Kind::ODBC)
        return QStringLiteral("ODBC-Verbindung %1").arg(withoutPassword(connectionString));
    const QString portText = QString::number(port > 0 ? port : 5432);
    for (const auto &[key, value] : options) {
        if (key == QLatin1String("service") && database.isEmpty())
            return QStringLiteral("PostgreSQL-Dienst %1").arg(value);
    }
    if (host.startsWith(u'/'))
        return QStringLiteral("PostgreSQL-Datenbank %1 (Socket im Ordner %2, Port %3)")
            .arg(database, host, portText);
    if (host.isEmpty())
        return QStringLiteral("PostgreSQL-Datenbank %1 auf dem lokalen Server").arg(database);
    return QStringLiteral("PostgreSQL-Datenbank %1 auf %2:%3").arg(database, host, portText);
}

QString DatabaseLocation::withoutPassword(const QString &connectionString)
{
    return shownOdbcConnectionString(connectionString);
}

QString DatabaseLocation::toShownString() const
{
    if (kind == Kind::ODBC)
        return QStringLiteral("odbc:") + withoutPassword(connectionString);
    if (kind == Kind::SQLite)
        return QDir::toNativeSeparators(path);
    DatabaseLocation shown = *this;
    shown.password.clear();
    return shown.toString();
}

bool DatabaseLocation::holdsPassword() const
{
    if (kind == Kind::ODBC)
        return odbcConnectionStringHoldsSecret(connectionString);
    return kind == Kind::PostgreSQL && !password.isEmpty();
}

namespace {

const QString BadLocation = QStringLiteral("Ungültige PostgreSQL-Adresse (erwartet "
                                           "postgresql://benutzer[:passwort]@host[:port]/datenbank): ");

bool setPort(QStringView value, DatabaseLocation &result)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return false;
    result.port = port;
    return true;
}

// Takes the part of a postgresql:// location after its scheme apart. Each
// step gives the reason it refuses the location, or nothing.
class PostgresLocation
{
public:
    explicit PostgresLocation(const QString &text)
        : m_text(text)
        , m_secretEnd(text.lastIndexOf(u'@'))
    {
    }

    std::optional<QString> parse(QStringView rest, DatabaseLocation &result) const
    {
        QStringView query;
        if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
            query = rest.mid(q + 1);
            rest = rest.left(q);
        }
        const qsizetype slash = rest.indexOf(u'/');
        if (slash >= 0)
            result.database = decoded(rest.mid(slash + 1));
        if (std::optional<QString> refused = takeAuthority(slash < 0 ? rest : rest.left(slash), result))
            return refused;
        for (QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
            if (std::optional<QString> refused = takeParameter(pair, result))
                return refused;
        }
        const bool service = std::any_of(result.options.cbegin(), result.options.cend(),
                                         [](const auto &option) { return option.first == QLatin1String("service"); });
        if (result.database.isEmpty() && !service)
            return BadLocation + QStringLiteral("der Datenbankname fehlt.");
        return std::nullopt;
    }

private:
    // A password with an unencoded "/", "?" or "#" puts part of itself where
    // a port, a database or a parameter is looked for: a message quotes no
    // part of the location that stands before its last "@".
    QString shown(QStringView part, const QString &decoded) const
    {
        if (part.data() - m_text.constData() > m_secretEnd)
            return QStringLiteral("„%1“").arg(decoded);
        return QStringLiteral("(vor „@“, wo Benutzer und Passwort stehen; ein „/“, „?“, „#“ oder „@“ im Passwort "
                              "ist als %2F, %3F, %23 oder %40 zu schreiben)");
    }

    // [user[:password]@]host[:port], the host also as [ipv6].
    std::optional<QString> takeAuthority(QStringView authority, DatabaseLocation &result) const
    {
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            const QStringView userInfo = authority.left(at);
            authority = authority.mid(at + 1);
            const qsizetype colon = userInfo.indexOf(u':');
            result.user = decoded(colon < 0 ? userInfo : userInfo.left(colon));
            if (colon >= 0)
                result.password = decoded(userInfo.mid(colon + 1));
        }
        QStringView portText;
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return BadLocation + QStringLiteral("„]“ fehlt.");
            result.host = authority.mid(1, close - 1).toString();
            const QStringView after = authority.mid(close + 1);
            if (!after.isEmpty() && !after.startsWith(u':'))
                return BadLocation + QStringLiteral("nach „]“ darf nur der Port folgen.");
            portText = after.mid(1);
        } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
            result.host = decoded(authority.left(colon));
            portText = authority.mid(colon + 1);
        } else {
            result.host = decoded(authority);
        }
        if (!portText.isEmpty() && !setPort(portText, result))
            return BadLocation + QStringLiteral("der Port %1 ist keine Portnummer.").arg(shown(portText, portText.toString()));
        return std::nullopt;
    }

    // keyword=value of the query part.
    std::optional<QString> takeParameter(QStringView pair, DatabaseLocation &result) const
    {
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView keyText = equals < 0 ? pair : pair.left(equals);
        const QString key = decoded(keyText);
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        if (key == QLatin1String("host"))
            result.host = value;
        else if (key == QLatin1String("port")) {
            if (!setPort(value, result))
                return BadLocation + QStringLiteral("der Port %1 ist keine Portnummer.").arg(shown(pair, value));
        } else if (key == QLatin1String("user"))
            result.user = value;
        else if (key == QLatin1String("password"))
            result.password = value;
        else if (key == QLatin1String("dbname"))
            result.database = value;
        else if (!OrbeBase::connectionKeywords().contains(key))
            return BadLocation + QStringLiteral("unbekannter Parameter %1; möglich sind host, port, user, password, "
                                                "dbname, %2.")
                                     .arg(shown(keyText, key), OrbeBase::connectionKeywords().join(QStringLiteral(", ")));
        // The driver turns every ";" of its option string into a blank.
        else if (value.contains(u';'))
            return BadLocation + QStringLiteral("der Wert von %1 enthält „;“, das der Treiber nicht weitergeben kann; "
                                                "geben Sie ihn in einer Dienstdatei an.").arg(shown(keyText, key));
        else
            result.options << std::pair(key, value);
        return std::nullopt;
    }

    const QString &m_text;
    const qsizetype m_secretEnd;
};

} // namespace

std::optional<DatabaseLocation> OrbeBase::parseLocation(const QString &location, QString *error)
{
    auto fail = [error](const QString &reason) -> std::optional<DatabaseLocation> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QString text = location.trimmed();
    if (text.isEmpty())
        return fail(QStringLiteral("Es ist keine Datenbank angegeben."));
    // The driver would pass on only the text before it: another file or
    // database than the one named. The location itself may hold a password.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        return fail(QStringLiteral("Die Angabe der Datenbank enthält an Stelle %1 ein Nullzeichen (␀), das kein "
                                   "Dateiname und keine Adresse enthalten kann.").arg(nul + 1));

    DatabaseLocation result;
    for (const QLatin1String scheme : {QLatin1String("postgresql://"), QLatin1String("postgres://")}) {
        if (!text.startsWith(scheme, Qt::CaseInsensitive))
            continue;
        result.kind = DatabaseLocation::Kind::PostgreSQL;
        if (std::optional<QString> refused = PostgresLocation(text).parse(QStringView(text).mid(scheme.size()), result))
            return fail(*refused);
        return result;
    }
    if (text.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive)) {
        result.kind = DatabaseLocation::Kind::ODBC;
        result.connectionString = text.mid(5).trimmed();
        if (result.connectionString.isEmpty())
            return fail(QStringLiteral("Nach „odbc:“ fehlt die ODBC-Verbindung (DSN=Name oder Driver={…};…)."));
        return result;
    }
    result.kind = DatabaseLocation::Kind::SQLite;
    result.path = text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? text.mid(7) : text;
    if (result.path.isEmpty())
        return fail(QStringLiteral("Nach „sqlite:“ fehlt der Pfad der Datenbankdatei."));
    return result;
}

const QStringList &OrbeBase::connectionKeywords()
{
    static const QStringList keywords{
        QStringLiteral("sslmode"), QStringLiteral("sslrootcert"), QStringLiteral("sslcert"), QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"), QStringLiteral("service"), QStringLiteral("passfile"), QStringLiteral("connect_timeout"),
        QStringLiteral("target_session_attrs"), QStringLiteral("application_name"), QStringLiteral("options"),
        QStringLiteral("channel_binding"), QStringLiteral("gssencmode")};
    return keywords;
}
