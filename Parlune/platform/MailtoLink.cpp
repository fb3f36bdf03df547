/*
 * Builds mailto: links from separate parts and rebuilds incoming ones by the same route. rebuilt()
 * decodes the address and the headers it knows, drops the others and passes the values to build(),
 * which encodes them again.
 */
#include "platform/MailtoLink.h"

#include <QUrlQuery>

namespace MailtoLink {

QUrl build(const QString &to, const std::optional<QString> &subject, const std::optional<QString> &body,
           const std::optional<QString> &cc)
{
    QByteArray encoded = QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(to, "@,");
    char separator = '?';
    const auto add = [&](const char *name, const std::optional<QString> &value) {
        if (!value)
            return;
        // An & or = within a value is encoded here, so it cannot start another header.
        encoded += separator + QByteArray(name) + '=' + QUrl::toPercentEncoding(*value);
        separator = '&';
    };
    add("subject", subject);
    add("body", body);
    add("cc", cc);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl rebuilt(const QUrl &link)
{
    if (!link.isValid() || link.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
        return {};
    const QString to = link.path(QUrl::FullyDecoded);
    if (to.isEmpty())
        return {};
    std::optional<QString> subject;
    std::optional<QString> body;
    QStringList cc;
    for (const auto &[name, value] : QUrlQuery(link).queryItems(QUrl::FullyDecoded)) {
        const QString key = name.toLower();
        // The first subject wins even when it is empty, since the optional is then set.
        if (key == QLatin1String("subject") && !subject)
            subject = value;
        else if (key == QLatin1String("body") && !body)
            body = value;
        else if (key == QLatin1String("cc") && !value.isEmpty())
            cc.append(value);
    }
    // Several cc values become one header: cc=a&cc=b gives cc=a%2Cb.
    return build(to, subject, body, cc.isEmpty() ? std::nullopt : std::optional(cc.join(QLatin1Char(','))));
}

} // namespace MailtoLink
