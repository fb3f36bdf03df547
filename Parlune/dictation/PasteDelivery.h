#pragma once

#include <QString>

// Text from elsewhere in the application (an AI command's answer) delivered the way dictation
// delivers its own: typed at the cursor, or only copied; either way kept in the clipboard history
// under `source`. The clipboard already holds the text.
namespace PasteDelivery {

void paste(const QString &text, const QString &source);
// Starts or continues the chain of inserts as a paste does.
void keepCopied(const QString &text, const QString &source);

} // namespace PasteDelivery
