#pragma once

#include "tools/AppGeneratorTool.h"
#include "tools/AppleScriptTools.h"
#include "tools/CalendarBridge.h"
#include "tools/GogTool.h"
#include "tools/ToolContext.h"

#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

class Clock;
class EventStore;
class FileTools;
class MemoryStore;
class UrlOpener;

// The twenty local tools offered to the agent: their definitions (name, description, input
// schema: the texts that steer which tool the model picks) and one entry point that runs a
// tool by name. Tools never throw; success and failure alike come back as one text.
//
// Dispatch runs on the main thread; a tool whose body blocks (files, scripts, outside programs)
// runs that body through QtConcurrent::run and awaits it.
class LocalTools
{
public:
    struct Services {
        MemoryStore *memory = nullptr; // null: MemoryStore::shared()
        FileTools *files = nullptr;    // null: FileTools::shared()
        UrlOpener *urlOpener = nullptr; // null: UrlOpener::shared()
        EventStore *events = nullptr;   // null: EventStore::shared()
        Clock *clock = nullptr;         // null: Clock::system()
        std::chrono::milliseconds scriptTimeLimit{60'000}; // one AppleScript run
    };

    static LocalTools &shared();
    LocalTools();
    explicit LocalTools(Services services);

    // The twenty definitions in catalogue order, built once (safe under concurrent first use).
    static const nlohmann::json &allDefinitions();
    // The tools whose outside program cannot be found on this computer now (osascript, gog,
    // xcodegen and its build programs). They are not offered, so the model never promises them.
    static QSet<QString> unavailableTools();
    // allDefinitions() less the named tools, in catalogue order.
    static nlohmann::json offeredDefinitions(const QSet<QString> &unavailable);

    // Runs the named tool (exact, case-sensitive name) with the model's input object. A name
    // without an implementation answers "unknown tool: <name>".
    QCoro::Task<QString> dispatch(QString name, nlohmann::json input, ToolContext context);

    // The "day_offset" of list_today_events: an integral JSON number, else 0.
    static int dayOffset(const nlohmann::json &input);

private:
    using Implementation = QCoro::Task<QString> (LocalTools::*)(nlohmann::json input, ToolContext context);
    static Implementation implementation(const QString &name);

    QCoro::Task<QString> remember(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> forget(nlohmann::json input, ToolContext context);

    // The file tools; their bodies run on the worker pool.
    QCoro::Task<QString> listDir(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> moveFile(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> createDir(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> organiseFiles(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> readTextFile(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> recallFileActions(nlohmann::json input, ToolContext context);

    MemoryStore &memory() const;
    FileTools &files() const;

    // Other applications, through AppleScript: one of AppleScriptTools' operations.
    using ScriptTool = QCoro::Task<QString> (AppleScriptTools::*)(nlohmann::json input, CancellationToken cancel);
    template<ScriptTool tool>
    QCoro::Task<QString> script(nlohmann::json input, ToolContext context);

    // The user's calendars.
    using CalendarTool = QCoro::Task<QString> (CalendarBridge::*)(nlohmann::json input);
    template<CalendarTool tool>
    QCoro::Task<QString> calendar(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> listTodayEvents(nlohmann::json input, ToolContext context);
    // Reminders live in the task lists of the same store, asking the user first.
    QCoro::Task<QString> addReminder(nlohmann::json input, ToolContext context);
    QCoro::Task<QString> createCalendarEvent(nlohmann::json input, ToolContext context);
    EventStore &events() const;
    Clock &clock() const;

    // Google Workspace through gog.
    QCoro::Task<QString> runGog(nlohmann::json input, ToolContext context);
    // A small app, generated, built and signed.
    QCoro::Task<QString> scaffoldApp(nlohmann::json input, ToolContext context);

    Services m_services;
    AppleScriptTools m_scripts;
    GogTool m_gog;
    AppGeneratorTool m_apps;
};
