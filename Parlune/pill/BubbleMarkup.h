#pragma once

#include <QString>
#include <QUrl>

// Model replies are outside text: their inline Markdown becomes a small escaped HTML subset (bold,
// italic, inline code, strikethrough, links) and nothing else. Block syntax (headings, lists,
// quotes) stays as typed, raw HTML is shown as text, and no image is ever produced, so rich text
// never fetches anything. Links are kept only for http, https and mailto; any other target
// (javascript:, file:, parlune:, …) stays literal text.
namespace BubbleMarkup {

// The HTML for a bubble's read-only rich text.
QString toHtml(const QString &markdown);

// The same reading as words alone: what toHtml draws, without a mark or a tag (a link as its
// text, code as typed). For one line of plain text made of a reply, such as a title.
QString toPlainText(const QString &markdown);

// Whether a link may be handed to the URL opener: http and https with a host, mailto with an
// address. Checked again when a link is clicked, whatever produced it.
bool isOpenable(const QUrl &url);

} // namespace BubbleMarkup
