#include "orbebase.h"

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

QString encoded(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

QString DatabaseLocation::toString() const
{
    if (kind == Kind::SQLite)
        return path;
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
        query << QStringLiteral("host=") + encoded(host);
    for (const auto &[key, value] : options)
        query << key + u'=' + encoded(value);
    if (!query.isEmpty())
        text += u'?' + query.join(u'&');
    return text;
}

QString DatabaseLocation::description() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("SQLite-Datenbank: %1").arg(QDir::toNativeSeparators(path));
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
    QStringView rest;
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive))
        rest = QStringView(text).mid(13);
    else if (text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        rest = QStringView(text).mid(11);
    else {
        result.kind = DatabaseLocation::Kind::SQLite;
        result.path = text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? text.mid(7) : text;
        if (result.path.isEmpty())
            return fail(QStringLiteral("Nach „sqlite:“ fehlt der Pfad der Datenbankdatei."));
        return result;
    }

    result.kind = DatabaseLocation::Kind::PostgreSQL;
    const QString bad = QStringLiteral("Ungültige PostgreSQL-Adresse (erwartet "
                                       "postgresql://benutzer[:passwort]@host[:port]/datenbank): ");
    // A password with an unencoded "/", "?" or "#" puts part of itself where
    // a port, a database or a parameter is looked for: a message quotes no
    // part of the location that stands before its last "@".
    const qsizetype secretEnd = text.lastIndexOf(u'@');
    const auto shown = [&](QStringView part, const QString &decoded) {
        if (part.data() - text.constData() > secretEnd)
            return QStringLiteral("„%1“").arg(decoded);
        return QStringLiteral("(vor „@“, wo Benutzer und Passwort stehen; ein „/“, „?“, „#“ oder „@“ im Passwort "
                              "ist als %2F, %3F, %23 oder %40 zu schreiben)");
    };
    QStringView query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash < 0 ? rest : rest.left(slash);
    if (slash >= 0)
        result.database = decoded(rest.mid(slash + 1));

    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QStringView userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (const qsizetype colon = userInfo.indexOf(u':'); colon >= 0) {
            result.user = decoded(userInfo.left(colon));
            result.password = decoded(userInfo.mid(colon + 1));
        } else {
            result.user = decoded(userInfo);
        }
    }
    QStringView portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return fail(bad + QStringLiteral("„]“ fehlt."));
        result.host = authority.mid(1, close - 1).toString();
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return fail(bad + QStringLiteral("nach „]“ darf nur der Port folgen."));
            portText = after.mid(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        result.host = decoded(authority.left(colon));
        portText = authority.mid(colon + 1);
    } else {
        result.host = decoded(authority);
    }
    auto setPort = [&](QStringView value) {
        bool ok = false;
        const int port = value.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false;
        result.port = port;
        return true;
    };
    if (!portText.isEmpty() && !setPort(portText))
        return fail(bad + QStringLiteral("der Port %1 ist keine Portnummer.").arg(shown(portText, portText.toString())));

    for (QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView keyText = equals < 0 ? pair : pair.left(equals);
        const QString key = decoded(keyText);
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        if (key == QLatin1String("host"))
            result.host = value;
        else if (key == QLatin1String("port")) {
            if (!setPort(value))
                return fail(bad + QStringLiteral("der Port %1 ist keine Portnummer.").arg(shown(pair, value)));
        } else if (key == QLatin1String("user"))
            result.user = value;
        else if (key == QLatin1String("password"))
            result.password = value;
        else if (key == QLatin1String("dbname"))
            result.database = value;
        else if (connectionKeywords().contains(key)) {
            // The driver turns every ";" of its option string into a blank.
            if (value.contains(u';'))
                return fail(bad + QStringLiteral("der Wert von %1 enthält „;“, das der Treiber nicht weitergeben "
                                                 "kann; geben Sie ihn in einer Dienstdatei an.").arg(shown(keyText, key)));
            result.options << std::pair(key, value);
        } else
            return fail(bad + QStringLiteral("unbekannter Parameter %1; möglich sind host, port, user, password, "
                                             "dbname, %2.").arg(shown(keyText, key), connectionKeywords().join(QStringLiteral(", "))));
    }
    const bool service = std::any_of(result.options.cbegin(), result.options.cend(),
                                     [](const auto &option) { return option.first == QLatin1String("service"); });
    if (result.database.isEmpty() && !service)
        return fail(bad + QStringLiteral("der Datenbankname fehlt."));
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
