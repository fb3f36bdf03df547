#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// mailto: links handed to the mail client. Only the address and the subject, body and cc are
// ever passed on: other headers ("attach", "bcc", "from", …) would let a link written by someone
// else add a file or a hidden recipient to the user's draft.
namespace MailtoLink {

// mailto:<to>?subject=…&body=…&cc=…, the parts that are given, each fully encoded so that a
// value cannot add headers of its own.
QUrl build(const QString &to, const std::optional<QString> &subject, const std::optional<QString> &body,
           const std::optional<QString> &cc = std::nullopt);

// The link rebuilt from its address and its first subject and body (names in any case) and its
// cc values; an invalid URL when it is no mailto: link or has no address.
QUrl rebuilt(const QUrl &link);

} // namespace MailtoLink
