/*
 * Holds the wording shown for a fixed set of skills, keyed by skill id, and looks it up. Each row
 * gives, in this order, a title, a description of what the skill does, an example request and a
 * symbol name. entries() owns the single table and entry() reads one row from it, giving nothing
 * for an id that has no row. The table never changes once built, so a skill outside it needs its
 * texts from somewhere else, such as its own name and description.
 */
#include "skills/SkillCatalog.h"

namespace SkillCatalog {

// Returns a reference to the one shared table, valid until the program's statics are destroyed.
// The order of a QHash is unspecified, so code that lists the rows has to sort them itself rather
// than count on the order written here.
const QHash<QString, Entry> &entries()
{
    // Built on the first call, and the language makes that first call thread-safe; being const,
    // the table can then be read from several threads without a lock. The values in a row are
    // matched to Entry's fields by position, so two swapped strings would still compile and show
    // up in the wrong place. Adjacent literals are joined as they stand, which is why a broken
    // line keeps its space before the closing quote. If a key is written twice, the later row
    // replaces the earlier one.
    static const QHash<QString, Entry> table{
        {QStringLiteral("google-workspace-gogcli"),
         {QStringLiteral("Google Workspace"),
          QStringLiteral("Read and draft Gmail, see your Calendar, search Drive and Docs, pull numbers from Sheets \u2014 all "
                         "through your own Google account on your Mac."),
          QStringLiteral("What unread emails do I have from this week? Summarise the important ones."),
          QStringLiteral("envelope.fill")}},
        {QStringLiteral("pdf"),
         {QStringLiteral("PDF tools"),
          QStringLiteral("Read PDFs on your Mac and pull out summaries, key facts, or quoted passages. Works on contracts, "
                         "receipts, research papers \u2014 anything."),
          QStringLiteral("Read the latest PDF in my Downloads folder and give me a one-paragraph summary."),
          QStringLiteral("doc.richtext")}},
        {QStringLiteral("spreadsheet"),
         {QStringLiteral("Spreadsheets"),
          QStringLiteral("Open CSV or Excel files, calculate totals, find outliers, answer questions about the data. No need "
                         "to write formulas."),
          QStringLiteral("Look at the most recent CSV in my Downloads \u2014 what's the total of column B?"),
          QStringLiteral("tablecells")}},
        {QStringLiteral("doc"),
         {QStringLiteral("Documents"),
          QStringLiteral("Create new Word, Pages, or Markdown documents from a prompt. Edit existing ones \u2014 change tone, "
                         "fix grammar, restructure sections."),
          QStringLiteral("Write a short product update memo about shipping the new dashboard."), QStringLiteral("doc.text")}},
        {QStringLiteral("frontend-design"),
         {QStringLiteral("Frontend code"),
          QStringLiteral("Write or review HTML, CSS, React, Tailwind. Sketch out a layout from a description. Spot "
                         "accessibility issues."),
          QStringLiteral("Sketch a clean pricing page in React + Tailwind with three tiers."), QStringLiteral("curlybraces")}},
        {QStringLiteral("polish"),
         {QStringLiteral("Polish writing"),
          QStringLiteral("Tighten your prose. Cut filler. Make it sound more like you. Drop anything you've written and Parlune "
                         "rewrites it."),
          QStringLiteral("Polish whatever's in my clipboard \u2014 make it half as long and 10\u00d7 as confident."),
          QStringLiteral("wand.and.stars")}},
        {QStringLiteral("save"),
         {QStringLiteral("Save to wiki"),
          QStringLiteral("Save an article, snippet, or page to a personal knowledge wiki on your Mac. Over time, builds a "
                         "searchable, interlinked record of everything you've read."),
          QStringLiteral("Save the article that's open in my browser right now."), QStringLiteral("books.vertical")}},
        {QStringLiteral("learn-from-logs"),
         {QStringLiteral("Learn from past chats"),
          QStringLiteral("Parlune reads back through your past conversations and the notes you've flagged, then proposes "
                         "improvements to how it behaves."),
          QStringLiteral("Look at the things I flagged in agent-review-comments.md and fix the patterns you see."),
          QStringLiteral("brain.head.profile")}},
        {QStringLiteral("optimize-skills"),
         {QStringLiteral("Improve skills"),
          QStringLiteral("Parlune reviews its own skills and rewrites the ones that aren't pulling their weight, based on how "
                         "you've been using them."),
          QStringLiteral("Look at how I've used skills this week and suggest improvements."),
          QStringLiteral("arrow.triangle.2.circlepath")}},
        {QStringLiteral("create-skill"),
         {QStringLiteral("Create new skill"),
          QStringLiteral("Teach Parlune a new capability by describing what you want it to do. Parlune writes the skill file and "
                         "installs it."),
          QStringLiteral("Create a new skill that drafts daily standup updates in the tone we used last quarter."),
          QStringLiteral("plus.square.on.square")}},
        {QStringLiteral("animate"),
         {QStringLiteral("Animate images"),
          QStringLiteral("Turn a still image into a short animation or GIF \u2014 handy for product mockups and demo loops."),
          QStringLiteral("Animate the screenshot on my Desktop with a subtle parallax effect."), QStringLiteral("wand.and.rays")}},
        {QStringLiteral("gog"),
         {QStringLiteral("Google CLI helper"),
          QStringLiteral("Lower-level helper that handles the Google authentication setup that the Google Workspace skill "
                         "uses. Mostly you won't touch this directly."),
          QStringLiteral("Check whether my Google account is connected and ready."), QStringLiteral("key.fill")}},
    };
    return table;
}

// The id must match a key exactly, including case and hyphens: "pdf" finds the row titled "PDF
// tools", while "PDF" or "PDF tools" finds nothing.
std::optional<Entry> entry(const QString &skillId)
{
    // constFind() leaves the table as it is and tells a missing id apart from a present one;
    // value() would return a default-made Entry for a missing id, and the caller could not see the
    // difference.
    const auto it = entries().constFind(skillId);
    if (it == entries().cend())
        return std::nullopt;
    // Copies the row into the optional, so the caller may change its copy without touching the
    // table. The strings are implicitly shared, which keeps the copy cheap.
    return *it;
}

} // namespace SkillCatalog
