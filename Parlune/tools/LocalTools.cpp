/*
 * Holds the catalogue of tools offered to the model and carries each call to the code that does
 * the work. allDefinitions() lists the schemas, and offeredDefinitions() leaves out the tools it
 * is told are unavailable. dispatch() maps a name through implementation() to a member coroutine,
 * which hands the call to the scripts, file tools, memory, gog, app generator or a CalendarBridge.
 * Services come from the constructor or, when not given, from shared instances. A tool's name has
 * to be spelt alike in its definition, in the table and in the unavailable set.
 */
#include "tools/LocalTools.h"

#include "agent/MemoryStore.h"
#include "platform/Clock.h"
#include "platform/EventStore.h"
#include "tools/AppleScriptRunner.h"
#include "tools/CalendarBridge.h"
#include "tools/FileTools.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using json = nlohmann::json;

namespace {
// The nested braces of key and value pairs become a JSON object. Anything beyond these two keys,
// such as items or enum, is added to the result afterwards.
json property(const char *type, const char *description)
{
    return {{"type", type}, {"description", description}};
}

// Takes the schema by value and returns it with the list added, so it can wrap a property() call
// in place, as organise_files and read_current_tab do.
json withEnum(json schema, std::initializer_list<const char *> values)
{
    json list = json::array();
    for (const char *value : values)
        list.push_back(value);
    schema["enum"] = std::move(list);
    return schema;
}

// The required names are not compared with the properties here, so the two have to be kept in step
// by hand in each definition.
json definition(const char *name, const char *description, json properties, std::initializer_list<const char *> required)
{
    // Starting from json::array() matters when there is nothing to add: a plain json value would
    // stay null, while recall_file_actions must still send an empty list.
    json names = json::array();
    for (const char *key : required)
        names.push_back(key);
    return {{"name", name},
            {"description", description},
            {"input_schema", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(names)}}}};
}

// Like its siblings below, this uses a function-local static: it is built at the first call, once
// even with several threads, and the returned reference stays valid while the program runs.
const json &listDirDefinition()
{
    static const json value = definition(
        "list_dir",
        "List the contents of a directory the user has given access to. Returns each entry on its own line: name, type (file/dir), size, modified date.",
        {{"path", property("string", "Absolute path or shorthand (~/Downloads, ~/Documents, ~/Desktop, ~/Pictures).")}},
        {"path"});
    return value;
}

// reason is not in the required list, so a call may come without it; moveFile() hands the whole
// input on and leaves that case to FileTools.
const json &moveFileDefinition()
{
    static const json value = definition(
        "move_file",
        "Move (or rename) a file. The destination can be a target file path or a target directory. Logs the action so the user can recall where things went.",
        {{"source", property("string", "Absolute or ~-prefixed source path.")},
         {"destination", property("string", "Absolute or ~-prefixed destination \u2014 file path or directory.")},
         {"reason", property("string", "Short why-did-we-move-this so the user can audit later.")}},
        {"source", "destination"});
    return value;
}

const json &createDirDefinition()
{
    static const json value = definition("create_dir", "Create a directory (and any intermediate parents).",
                                         {{"path", property("string", "Absolute or ~-prefixed directory path.")}}, {"path"});
    return value;
}

// The enum tells the model the two schemes. scheme itself is optional, so a call with source_path
// alone fits this schema.
const json &organiseFilesDefinition()
{
    static const json value = definition(
        "organise_files",
        "Bulk-organise every file in a directory into category subfolders by file type, in a single deterministic call. "
        "Use this for any 'organise', 'tidy up', 'clean up', or 'sort' request \u2014 DO NOT call create_dir + move_file in a "
        "loop, this tool does it all in one pass and reliably handles thousands of files. Returns a summary of how many files "
        "moved into each category. The 'auto' scheme groups into Videos, Audio, Images, Documents, Spreadsheets, "
        "Presentations, Archives, Code, Installers, and Misc \u2014 sensible default for ~/Downloads etc.",
        {{"source_path", property("string", "Absolute or ~-prefixed source directory path. e.g. ~/Downloads")},
         {"scheme", withEnum(property("string", "'auto' (recommended) for sensible category buckets, or 'by_extension' to group by "
                                                "raw extension (one folder per .pdf, .mp4 etc.). Default 'auto'."),
                             {"auto", "by_extension"})}},
        {"source_path"});
    return value;
}

const json &readTextFileDefinition()
{
    static const json value = definition(
        "read_text_file", "Read a text file (PDF/Office docs are NOT supported in v0). Returns the first ~50KB of text.",
        {{"path", property("string", "Absolute or ~-prefixed file path.")}}, {"path"});
    return value;
}

// With no required key even an empty object is a valid call; the description presents an empty
// query as a request for the recent actions.
const json &recallFileActionsDefinition()
{
    static const json value = definition(
        "recall_file_actions",
        "Look up where files were previously moved or organised. Returns the matching log entries (newest first). Use when "
        "the user asks 'where did you put X' or 'what did you do with my downloads'.",
        {{"query", property("string", "Substring to search across source path, destination path, and reason note. Empty = recent N actions.")}},
        {});
    return value;
}

// Stays on offer without AppleScript, unlike compose_message and compose_note, because
// unavailableTools() leaves it alone.
const json &composeMailDefinition()
{
    static const json value = definition(
        "compose_mail_draft",
        "Open a new draft in Mail.app with the recipient, subject, and body pre-filled. The user must click Send themselves "
        "\u2014 this never sends mail on its own.",
        {{"to", property("string", "Recipient email address.")},
         {"subject", property("string", "Subject line.")},
         {"body", property("string", "Plain-text body.")}},
        {"to", "subject", "body"});
    return value;
}

const json &composeMessageDefinition()
{
    static const json value = definition(
        "compose_message",
        "Open Messages.app with a draft to a contact (by phone number, email, or saved contact name). The user must click "
        "Send \u2014 this never sends a message on its own.",
        {{"recipient", property("string", "Phone number, email, or saved contact name.")},
         {"body", property("string", "The message text.")}},
        {"recipient", "body"});
    return value;
}

// A body is required here, while create_note takes a title alone and can name a folder. The two
// have separate script methods, so a change to one schema does not carry over to the other.
const json &composeNoteDefinition()
{
    static const json value = definition(
        "compose_note",
        "Create a new note in Apple Notes with a title and body, then open it so the user can review. Uses the default "
        "account's first folder.",
        {{"title", property("string", "Title shown at the top of the note.")},
         {"body", property("string", "Plain-text body. Newlines preserved.")}},
        {"title", "body"});
    return value;
}

const json &scaffoldAppProjectDefinition()
{
    // A lambda builds this value because sources needs an items schema that property() does not
    // supply. It runs once, as part of initialising the static.
    static const json value = [] {
        json sources = property("array", "Swift source files. Each item: {filename: 'App.swift', content: '<full file content>'}.");
        sources["items"] = {{"type", "object"},
                            {"properties", {{"filename", {{"type", "string"}}}, {"content", {{"type", "string"}}}}},
                            {"required", json::array({"filename", "content"})}};
        return definition(
            "scaffold_app_project",
            "Generate a fresh macOS app from scratch. You provide the app name, a project.yml content (xcodegen format), and "
            "one or more Swift source files. We write them to disk, run xcodegen + xcodebuild Debug, ad-hoc-sign the result, "
            "and return the path to the built .app. The user opens it themselves.\n\n"
            "Use this for: simple single-window SwiftUI utilities, menu-bar status apps, small viewer/converter tools. Stay "
            "simple \u2014 no OAuth flows, no system audio, no third-party deps. Single target, one Sources directory, all "
            "imports limited to the system frameworks. The user can always ask you to extend it later.",
            {{"app_name", property("string", "Bundle display name. Will be slugified for the directory name (e.g. 'Retro Music' "
                                             "\u2192 'RetroMusic'). Avoid spaces in the bundle identifier suffix.")},
             {"bundle_identifier", property("string", "Reverse-DNS bundle id, e.g. 'com.tovrine.generated.retromusic'.")},
             {"project_yml", property("string", "Full xcodegen project.yml as a single string. Must reference 'Sources' as the "
                                                "source path. See https://github.com/yonaskolb/XcodeGen/blob/master/Docs/ProjectSpec.md "
                                                "for the file format.")},
             {"sources", std::move(sources)}},
            {"app_name", "bundle_identifier", "project_yml", "sources"});
    }();
    return value;
}

// One fact per call is asked for in words; remember() just tests that the text is not blank and
// leaves the shaping of the line to MemoryStore.
const json &rememberDefinition()
{
    static const json value = definition(
        "remember",
        "Save a single durable fact about the user into memory.md. The fact will be in every future conversation's context. "
        "Use for stable preferences (\"I prefer terse replies\"), people (\"Sam is my partner\"), projects (\"I'm building "
        "Parlune\"), tools (\"I use Cursor + Linear\"). One fact per call, one sentence each, written from the user's perspective.",
        {{"fact", property("string", "One short sentence to remember. Phrase from the user's perspective (\"Sam is my partner\", "
                                     "not \"the user's partner is Sam\").")}},
        {"fact"});
    return value;
}

// A substring match reaches inside words: by the rule told to the model, "Sam" would also take a
// line about a samba class. That is why the text asks for distinctive words.
const json &forgetDefinition()
{
    static const json value = definition(
        "forget",
        "Remove any lines from memory.md containing the given substring (case-insensitive). Use when the user says \"forget "
        "X\" or corrects a previously-saved fact. If you're correcting a fact, call forget first then remember the new version.",
        {{"needle", property("string", "Substring to match. Use distinctive words from the fact (e.g. \"Sam\" to forget anything about Sam).")}},
        {"needle"});
    return value;
}

const json &runGogDefinition()
{
    static const json value = [] {
        json args = property("array", "Argument list to pass to gog. Don't include 'gog' itself. Example: [\"gmail\", \"search\", "
                                      "\"is:unread\", \"--json\"].");
        // Declares strings as the element type, in step with argumentList() in the gog tool, which
        // turns down the whole list when one element is anything else.
        args["items"] = {{"type", "string"}};
        return definition(
            "run_gog",
            "Run the local gogcli (`gog`) command for Google Workspace operations: Gmail, Calendar, Drive, Docs, Sheets, "
            "Contacts, Chat, Tasks. Pair with --json so the output is machine-readable. NEVER pass arbitrary shell \u2014 only "
            "gog's own subcommands + flags. Examples: 'gmail search \"is:unread newer_than:2d\" --json', 'calendar events "
            "--account work --json', 'drive search \"name contains roadmap\" --json'. For sends/writes (gmail send, drive "
            "upload, calendar create), draft + confirm with the user first.",
            {{"args", std::move(args)}}, {"args"});
    }();
    return value;
}

// due_iso and list_name may both be missing, so the handler has to cope with a title alone.
const json &addReminderDefinition()
{
    static const json value = definition(
        "add_reminder",
        "Add a reminder to Reminders.app. Used for any 'remind me to X', 'add a reminder for Y' request. Optional due date in "
        "ISO 8601 (with timezone offset).",
        {{"title", property("string", "Short reminder text.")},
         {"due_iso", property("string", "Optional ISO 8601 due time in the user's local timezone, e.g. '2026-05-18T10:00:00-07:00'.")},
         {"list_name", property("string", "Optional reminders list name. Default: the user's default list.")}},
        {"title"});
    return value;
}

const json &createNoteDefinition()
{
    static const json value = definition(
        "create_note",
        "Create a new note in Notes.app. Use for 'make a note about X', 'jot down Y'. Creates in the default folder unless "
        "folder_name is given.",
        {{"title", property("string", "First line of the note.")},
         {"body", property("string", "Optional note body. Plain text.")},
         {"folder_name", property("string", "Optional Notes folder.")}},
        {"title"});
    return value;
}

// The cap of 30 is told to the model in words. The schema sets no maximum, so a larger number can
// still reach the script tool.
const json &readUnreadMailDefinition()
{
    static const json value = definition(
        "read_unread_mail",
        "Read the user's recent and unread mail from Mail.app. Returns sender, subject, snippet, and date for each message. "
        "Use for 'what's in my inbox', 'summarise my unread mail', 'what did Kim say last week'. Read-only \u2014 to draft a "
        "reply, call compose_mail_draft afterwards. Limit defaults to 10. NOT supported on iCloud accounts that don't sync to Mail.app.",
        {{"limit", property("integer", "Max messages. Default 10. Cap 30.")},
         {"unread_only", property("boolean", "If true, only unread messages. Default true.")}},
        {});
    return value;
}

// Leaving browser out is how the model asks for detection; the enum has no value for it.
const json &readCurrentTabDefinition()
{
    static const json value = definition(
        "read_current_tab",
        "Read the URL + page text from the frontmost browser tab (Safari or Chrome). Use for 'what's this page about', 'pull "
        "the price from this page', 'summarise this article'. Returns the URL and up to ~8KB of page text. If no browser is "
        "open, returns an explanation.",
        {{"browser", withEnum(property("string", "Optional \u2014 'safari' or 'chrome'. If omitted, auto-detects whichever is "
                                                 "frontmost; falls back to Safari, then Chrome."),
                              {"safari", "chrome"})}},
        {});
    return value;
}

// The offset is read by dayOffset(), which takes a missing or unusable value as 0, today.
const json &listTodayEventsDefinition()
{
    static const json value = definition(
        "list_today_events",
        "List the user's calendar events for today (or another specific day). Use for 'what's on my calendar', 'what's my "
        "Tuesday'. Returns title, start, end, location for each event. Read-only.",
        {{"day_offset", property("integer", "0 = today (default), 1 = tomorrow, -1 = yesterday, 7 = next week same day, etc.")}},
        {});
    return value;
}

// The input reaches CalendarBridge as it came, so the defaults of 9 and 18 named here have to
// agree with what that class does when the hours are missing.
const json &findOpenSlotDefinition()
{
    static const json value = definition(
        "find_open_slot",
        "Find the first available calendar slot of a given duration on a given day. Use for 'find me 30 min tomorrow', 'when "
        "am i free this afternoon', 'find a 1-hour slot next Tuesday'. Returns start/end of the proposed slot. Working hours "
        "default 9am-6pm local.",
        {{"duration_minutes", property("integer", "Required. Length of the slot in minutes (e.g. 30, 60, 90).")},
         {"day_offset", property("integer", "0 = today (default), 1 = tomorrow, etc.")},
         {"earliest_hour", property("integer", "Earliest hour (24h) to consider. Default 9.")},
         {"latest_hour", property("integer", "Latest hour (24h) to consider. Default 18.")}},
        {"duration_minutes"});
    return value;
}

const json &createCalendarEventDefinition()
{
    static const json value = definition(
        "create_calendar_event",
        "Create a calendar event in the user's default calendar. Use for 'put dinner with Sam at 7pm Friday', 'schedule the "
        "team sync for Tuesday 10am'. Returns the created event details.",
        {{"title", property("string", "Event title.")},
         {"start_iso", property("string", "Start date+time in ISO 8601 (e.g. '2026-05-12T19:00:00Z' or "
                                          "'2026-05-12T19:00:00+01:00'). LOCAL TIME preferred.")},
         {"duration_minutes", property("integer", "Duration in minutes. Default 60.")},
         {"location", property("string", "Optional location.")},
         {"notes", property("string", "Optional notes.")}},
        {"title", "start_iso"});
    return value;
}

// A text argument: present only as a JSON string, trimmed.
QString trimmedString(const json &input, const char *key)
{
    // A missing key, a value of another type and a blank string all end as an empty result, so
    // callers need a single isEmpty() test. "  tea " gives "tea"; the number 5 gives nothing, as
    // it is not converted.
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>()).trimmed();
}
} // namespace

LocalTools &LocalTools::shared()
{
    // Held by pointer and not deleted here, so leaving the program runs no destructor while a
    // coroutine or worker might still use the object. The static makes sure that the first call
    // creates it once, whichever thread makes it.
    static LocalTools *instance = new LocalTools;
    return *instance;
}

// With empty services the accessors below fall back to the shared instances.
LocalTools::LocalTools()
    : LocalTools(Services{})
{
}

// m_scripts is built from the parameter and not from m_services, so it does not depend on the
// order in which the members are declared.
LocalTools::LocalTools(Services services)
    : m_services(services)
    , m_scripts(AppleScriptTools::Services{services.urlOpener, services.scriptTimeLimit})
{
}

const json &LocalTools::allDefinitions()
{
    // This order is the order in which tools are offered. Each name also needs a row in
    // implementation(), or a call to it would be answered as an unknown tool.
    static const json value = json::array({
        listDirDefinition(),
        moveFileDefinition(),
        createDirDefinition(),
        organiseFilesDefinition(),
        readTextFileDefinition(),
        recallFileActionsDefinition(),
        composeMailDefinition(),
        composeMessageDefinition(),
        composeNoteDefinition(),
        scaffoldAppProjectDefinition(),
        rememberDefinition(),
        forgetDefinition(),
        runGogDefinition(),
        addReminderDefinition(),
        createNoteDefinition(),
        readUnreadMailDefinition(),
        readCurrentTabDefinition(),
        listTodayEventsDefinition(),
        findOpenSlotDefinition(),
        createCalendarEventDefinition(),
    });
    return value;
}

// Looks at the machine again on each call and keeps no result here, so a gog installed later is
// noticed the next time this is asked.
QSet<QString> LocalTools::unavailableTools()
{
    QSet<QString> missing;
    // The mail draft falls back to the user's mail client, and reminders have a home here.
    if (!AppleScriptRunner::available()) {
        // These names have to equal the catalogue's exactly: one that matches no definition would
        // leave its tool on offer.
        for (const char *name : {"compose_message", "compose_note", "create_note", "read_unread_mail", "read_current_tab"})
            missing.insert(QString::fromLatin1(name));
    }
    if (!AppGeneratorTool::available())
        missing.insert(QStringLiteral("scaffold_app_project"));
    // Asks just for the executable, by the same lookup the tool uses when it runs. Whether gog is
    // signed in plays no part.
    if (!GogStatusResolver::resolveExecutable(GogStatusResolver::candidates()))
        missing.insert(QStringLiteral("run_gog"));
    return missing;
}

// Copies the catalogue without the named tools and keeps its order. This limits the offer and not
// dispatch(): a call to a tool left out still reaches its handler, and run_gog, for one, answers
// by itself that gog is not installed.
json LocalTools::offeredDefinitions(const QSet<QString> &unavailable)
{
    json offered = json::array();
    for (const json &definition : allDefinitions()) {
        if (!unavailable.contains(QString::fromStdString(definition["name"].get<std::string>())))
            offered.push_back(definition);
    }
    return offered;
}

// The script method is a template argument, so each script tool becomes a member function with the
// signature the table needs. Of the context, just the cancel part is passed on.
template<LocalTools::ScriptTool tool>
QCoro::Task<QString> LocalTools::script(json input, ToolContext context)
{
    co_return co_await (m_scripts.*tool)(std::move(input), context.cancel);
}

template<LocalTools::CalendarTool tool>
QCoro::Task<QString> LocalTools::calendar(json input, ToolContext)
{
    // The bridge lives in the coroutine frame. Awaiting the inner task before returning keeps it
    // alive until the method is done; handing the task back unawaited would leave it with a
    // destroyed bridge.
    CalendarBridge bridge(events(), clock());
    co_return co_await (bridge.*tool)(std::move(input));
}

// Finds the member function for a tool by exact, case-sensitive name. nullptr stands for no such
// tool and has to be tested before the call, as dispatch() does.
LocalTools::Implementation LocalTools::implementation(const QString &name)
{
    // The tools that have landed; every other name, the catalogue's included, is unknown.
    static const std::pair<QString, Implementation> table[] = {
        {QStringLiteral("list_dir"), &LocalTools::listDir},
        {QStringLiteral("move_file"), &LocalTools::moveFile},
        {QStringLiteral("create_dir"), &LocalTools::createDir},
        {QStringLiteral("organise_files"), &LocalTools::organiseFiles},
        {QStringLiteral("read_text_file"), &LocalTools::readTextFile},
        {QStringLiteral("recall_file_actions"), &LocalTools::recallFileActions},
        {QStringLiteral("compose_mail_draft"), &LocalTools::script<&AppleScriptTools::composeMail>},
        {QStringLiteral("compose_message"), &LocalTools::script<&AppleScriptTools::composeMessage>},
        {QStringLiteral("compose_note"), &LocalTools::script<&AppleScriptTools::composeNote>},
        {QStringLiteral("scaffold_app_project"), &LocalTools::scaffoldApp},
        {QStringLiteral("remember"), &LocalTools::remember},
        {QStringLiteral("forget"), &LocalTools::forget},
        {QStringLiteral("run_gog"), &LocalTools::runGog},
        {QStringLiteral("add_reminder"), &LocalTools::addReminder},
        {QStringLiteral("create_note"), &LocalTools::script<&AppleScriptTools::createNote>},
        {QStringLiteral("read_unread_mail"), &LocalTools::script<&AppleScriptTools::readUnreadMail>},
        {QStringLiteral("read_current_tab"), &LocalTools::script<&AppleScriptTools::readCurrentTab>},
        {QStringLiteral("list_today_events"), &LocalTools::listTodayEvents},
        {QStringLiteral("find_open_slot"), &LocalTools::calendar<&CalendarBridge::findOpenSlot>},
        {QStringLiteral("create_calendar_event"), &LocalTools::createCalendarEvent},
    };
    for (const auto &[known, run] : table) {
        if (known == name)
            return run;
    }
    return nullptr;
}

// Name, input and context are taken by value, so they live in the coroutine frame while the tool
// is suspended. The object itself is not kept alive by this and must outlast the returned task.
QCoro::Task<QString> LocalTools::dispatch(QString name, json input, ToolContext context)
{
    const Implementation run = implementation(name);
    if (!run)
        co_return QStringLiteral("unknown tool: ") + name;
    co_return co_await (this->*run)(std::move(input), std::move(context));
}

// Turns whatever the model sent into a whole number of days and falls back to 0 instead of
// failing: 1 gives 1, 2.0 gives 2, 1.5 gives 0, and so does the string "1".
int LocalTools::dayOffset(const json &input)
{
    const auto found = input.find("day_offset");
    if (found == input.end())
        return 0;
    if (found->is_number_integer()) {
        // Read as 64 bits first, so that 3000000000 is seen to be too big for int and becomes 0
        // instead of being cut to some other day.
        const auto value = found->get<std::int64_t>();
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max() ? int(value) : 0;
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // The bounds are tested before the cast, since converting a double outside the range of
        // int is undefined. The trunc() test lets 2.0 through and stops 1.5.
        if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) <= std::numeric_limits<int>::max())
            return int(value);
    }
    return 0;
}

// A store given in the services wins over the shared one. files(), events() and clock() choose in
// the same way, so setting a service replaces it for each tool that goes through its accessor.
MemoryStore &LocalTools::memory() const
{
    return m_services.memory ? *m_services.memory : MemoryStore::shared();
}

FileTools &LocalTools::files() const
{
    return m_services.files ? *m_services.files : FileTools::shared();
}

namespace {
// Runs a file tool's body on the worker pool. Kept out of the coroutines: a lambda built inside
// a co_await expression is destroyed twice by this compiler.
QFuture<QString> onWorker(std::function<QString()> body)
{
    // The body may run after the statement that made it has ended, so what it uses has to last
    // that long: the callers capture the input by copy and FileTools by pointer.
    return QtConcurrent::run(std::move(body));
}
} // namespace

QCoro::Task<QString> LocalTools::listDir(json input, ToolContext context)
{
    // The pointer is fetched on the calling thread and the lambda carries it instead of this. The
    // FileTools object therefore has to live until the future is finished.
    FileTools *tools = &files();
    // named is worked out from the request while the lambda is being built, before the worker
    // starts, and travels along as a value.
    QFuture<QString> result = onWorker([tools, input, named = PathPolicy::namedIn(context.request)] { return tools->listDir(input, named); });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::moveFile(json input, ToolContext context)
{
    FileTools *tools = &files();
    // The task id is copied out of the context, so the worker does not hold on to the rest. This
    // coroutine suspends at the await while the move runs on the pool.
    QFuture<QString> result = onWorker([tools, input, taskId = context.taskId] { return tools->moveFile(input, taskId); });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::createDir(json input, ToolContext context)
{
    FileTools *tools = &files();
    // The tools here that change files get the task id; listDir() and readTextFile() get the paths
    // named in the request instead.
    QFuture<QString> result = onWorker([tools, input, taskId = context.taskId] { return tools->createDir(input, taskId); });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::organiseFiles(json input, ToolContext context)
{
    FileTools *tools = &files();
    // The worker is given no cancel handle from the context, although a large folder can keep it
    // busy for a while.
    QFuture<QString> result = onWorker([tools, input, taskId = context.taskId] { return tools->organiseFiles(input, taskId); });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::readTextFile(json input, ToolContext context)
{
    FileTools *tools = &files();
    QFuture<QString> result = onWorker([tools, input, named = PathPolicy::namedIn(context.request)] {
        return tools->readTextFile(input, named);
    });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::recallFileActions(json input, ToolContext)
{
    FileTools *tools = &files();
    // Looking up past actions needs neither a task id nor the named paths, so the input alone goes
    // along.
    QFuture<QString> result = onWorker([tools, input] { return tools->recallFileActions(input); });
    co_return co_await result;
}

QCoro::Task<QString> LocalTools::remember(json input, ToolContext)
{
    // Runs on the calling thread, unlike the file tools above. A blank fact is turned away before
    // the store is touched.
    const QString fact = trimmedString(input, "fact");
    if (fact.isEmpty())
        co_return QStringLiteral("missing 'fact'");
    QString error;
    // error carries the store's reason into the reply, so a failed save reaches the model as an
    // answer and is not mistaken for success.
    if (!memory().remember(fact, &error))
        co_return QStringLiteral("could not remember: memory.md could not be saved (") + error + QStringLiteral(")");
    // The model is told what memory.md now holds, line breaks and length cut as there.
    co_return QStringLiteral("remembered: ") + MemoryStore::cleanFact(fact);
}

QCoro::Task<QString> LocalTools::forget(json input, ToolContext)
{
    const QString needle = trimmedString(input, "needle");
    // This test matters more than the one in remember(): an empty substring is contained in every
    // line, so it would match the whole memory.
    if (needle.isEmpty())
        co_return QStringLiteral("missing 'needle'");
    QString error;
    if (!memory().forget(needle, &error))
        co_return QStringLiteral("could not forget: memory.md could not be saved (") + error + QStringLiteral(")");
    // Repeats the trimmed needle and gives no count, so the reply does not tell whether any line
    // matched.
    co_return QStringLiteral("forgot any lines containing: ") + needle;
}

EventStore &LocalTools::events() const
{
    return m_services.events ? *m_services.events : EventStore::shared();
}

Clock &LocalTools::clock() const
{
    // A clock given in the services lets the calendar tools work from a chosen time instead of the
    // system's.
    return m_services.clock ? *m_services.clock : Clock::system();
}

QCoro::Task<QString> LocalTools::runGog(json input, ToolContext context)
{
    // The whole context goes along, because the gog tool uses both its confirm and its cancel
    // parts.
    co_return co_await m_gog.run(std::move(input), std::move(context));
}

QCoro::Task<QString> LocalTools::scaffoldApp(json input, ToolContext context)
{
    // The generator gets just the task id from the context; the input is moved, as it is not used
    // again here.
    co_return co_await m_apps.dispatch(std::move(input), context.taskId);
}

QCoro::Task<QString> LocalTools::addReminder(json input, ToolContext context)
{
    // Not routed through the calendar template, because that one drops the context and
    // addReminder() takes it. The local bridge is kept alive by the co_await in the same way.
    CalendarBridge bridge(events(), clock());
    co_return co_await bridge.addReminder(std::move(input), std::move(context));
}

QCoro::Task<QString> LocalTools::createCalendarEvent(json input, ToolContext context)
{
    // Has a method of its own for the same reason as addReminder(): the context must reach the
    // bridge.
    CalendarBridge bridge(events(), clock());
    co_return co_await bridge.createCalendarEvent(std::move(input), std::move(context));
}

QCoro::Task<QString> LocalTools::listTodayEvents(json input, ToolContext)
{
    // listEvents() takes a number and not JSON, so the offset is read here and the tool cannot use
    // the calendar template. A call without day_offset lists today.
    CalendarBridge bridge(events(), clock());
    co_return co_await bridge.listEvents(dayOffset(input));
}
