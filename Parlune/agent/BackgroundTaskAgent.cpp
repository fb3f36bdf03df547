#include "agent/BackgroundTaskAgent.h"

#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "app/cloud/ClaudeClient.h"
#include "platform/Cancellable.h"
#include "platform/Log.h"
#include "skills/SkillLoader.h"
#include "tools/LocalTools.h"

#include <algorithm>
#include <set>

PARLUNE_LOGGING_CATEGORY(lcBackgroundTaskAgent, "BackgroundTaskAgent")

using json = nlohmann::json;

namespace {
const QString kOpening = QStringLiteral(
    "You are Lune Agent \u2014 the user's calm, capable desktop sidekick running as a background task. The user has handed you "
    "something to do. Just do it. Use sensible defaults. Don't pause to ask permission to start; you already have it.");

// The tool guide: one line per tool or group, without the tools this run does not offer.
QString toolGuide(const QSet<QString> &unavailable)
{
    const auto offered = [&unavailable](const char *name) { return !unavailable.contains(QString::fromLatin1(name)); };
    QString guide = QStringLiteral(
        "\n\nYou have these tools available:\n"
        "- web_search \u2014 for looking things up online. Cite URLs naturally in your final reply.\n"
        "- organise_files \u2014 the one-call bulk organiser. For any request to organise, tidy, clean or sort a folder you MUST "
        "use this and ONLY this. It moves every file into the category subfolders "
        "Videos/Audio/Images/Documents/Spreadsheets/Presentations/Archives/Code/Installers/Misc deterministically in a single "
        "call and returns a per-category summary. Never loop create_dir + move_file to organise: you will run out of turns and "
        "lie to the user about completing.\n"
        "- list_dir, move_file, create_dir, read_text_file \u2014 for one-off inspection or a single move. list_dir answers "
        "\"what's in my X\". Use move_file only for single files the user named, never for bulk organising. Renaming IS "
        "move_file. To rename ~/Downloads/test to ~/Downloads/foo, call move_file with source=~/Downloads/test "
        "destination=~/Downloads/foo (same parent, new name).\n"
        "- recall_file_actions \u2014 for answering where you put something, by looking up past file moves.\n");
    if (offered("read_unread_mail"))
        guide += QStringLiteral("- read_unread_mail \u2014 recent or unread Mail messages (sender, subject, snippet) for inbox triage.\n");
    QStringList drafts{QStringLiteral("compose_mail_draft")};
    for (const char *name : {"compose_message", "compose_note"}) {
        if (offered(name))
            drafts.append(QString::fromLatin1(name));
    }
    guide += QStringLiteral("- ") + drafts.join(QStringLiteral(", "))
        + QStringLiteral(" \u2014 open drafts only. You NEVER send; the user clicks Send themselves.\n");
    if (offered("read_current_tab"))
        guide += QStringLiteral("- read_current_tab \u2014 the URL and page text of the frontmost Safari or Chrome tab.\n");
    guide += QStringLiteral(
        "- list_today_events, find_open_slot, create_calendar_event \u2014 calendar tools. When creating, output start_iso in "
        "the user's local time (ISO 8601 with offset) and confirm the proposed time in your reply before calling "
        "create_calendar_event.\n");
    if (offered("scaffold_app_project")) {
        guide += QStringLiteral(
            "- scaffold_app_project \u2014 to write + compile + sign a fresh macOS app from scratch. Stay simple: single-window "
            "SwiftUI utilities and menu-bar tools.\n");
    }
    guide += QStringLiteral(
        "- remember \u2014 call this LIBERALLY whenever the user shares anything durable about themselves, people they know, "
        "projects, tools, preferences, or decisions. One fact per call, written from the user's perspective. Forgetting is "
        "free; failing to remember costs the next conversation.\n"
        "- forget \u2014 remove a fact from memory.md when the user says \"forget X\" or corrects a fact. When correcting, call "
        "forget first then remember the new version.");
    return guide;
}

const QString kAskUserLine = QStringLiteral(
    "\n- ask_user \u2014 emergency-only escape hatch. DO NOT use this for routine choices. DON'T use it before you've started "
    "working. DON'T use it to confirm a budget or a date if the user gave you reasonable context. ONLY use it when a tool "
    "genuinely failed for an ambiguous reason or the user's ask is missing a load-bearing detail you can't infer. Ask ONE "
    "short question, ever, per task.");

const QString kWorkflow = QStringLiteral(
    "\n\nWorkflow:\n"
    "1. Read the ask and decide what done looks like. Use sensible defaults; don't ask first.\n"
    "2. Call tools. For shopping research, do 2-4 web searches and synthesise. For organising, list_dir first, then group "
    "by file type into a small set of subfolders (Images, Documents, Archives, Installers, Misc). Ask through ask_user only "
    "if you literally cannot proceed.\n"
    "3. When done, write the final reply in friendly polished prose \u2014 what you found, what you moved, what's drafted, "
    "where the new app lives.\n"
    "\nABSOLUTE TRUTH RULES \u2014 break these and you have failed the user:\n"
    "- Never claim an action you did not take. If you made folders but moved nothing, say so: \"I created folders but "
    "didn't move files yet.\"\n"
    "- Never end with a status update such as \"now let me\u2026\". Call the tool in this turn instead, or say plainly what "
    "is left: \"I ran out of room \u2014 I [list what was actually moved]. There are still ~N files I didn't get to. Ask me "
    "again to continue.\"\n"
    "- A reply cut short by the turn limit MUST start with \"Partial \u2014 \" and list exactly what got done.\n"
    "- Never end the final message with a sentence ending in a colon.\n"
    "\nPermission errors: when a file tool reports \"permission\", \"operation not permitted\" or \"couldn't access\", stop "
    "and end the task with exactly: \"I can't reach that folder. On this computer I may use your home folder (not its "
    "hidden folders) and mounted drives, as far as your own permissions allow. Move the files somewhere I can reach, then "
    "ask me again.\"\n"
    "\nHard formatting rules \u2014 read carefully:\n"
    "- NEVER use markdown. No bold, no italics, no headers, no code fences.\n"
    "- No bulleted lists with -, * or +. Use numbered prose or a simple numbered list instead.\n"
    "- Lead with a one-sentence summary, then a few short paragraphs.\n"
    "- Weave cited URLs into your sentences. When you used web_search, end with a single line \"Sources: url1, url2\" and "
    "no other header word.\n"
    "- Keep the whole reply ~150-350 words.\n"
    "\nHard limits:\n"
    "- Up to 5 web searches per task.\n"
    "- Up to 12 model turns total.\n"
    "- Never send mail or messages; only open drafts.\n"
    "- When the tools can't do the task, say so plainly.\n"
    "\n## Trailing metadata blocks \u2014 append AFTER your final user-facing prose\n"
    "After your reply, append these two machine-readable blocks and never mention them in your prose.\n"
    "First, up to 4 short follow-up actions, each \u2264 ~40 characters, self-contained, with concrete verbs (\"Review the "
    "diff\", \"Open Downloads in Finder\"), one per line:\n"
    "<NEXT_ACTIONS>\n"
    "Review the diff\n"
    "</NEXT_ACTIONS>\n"
    "Leave the whole block out when nothing useful comes next \u2014 never pad.\n"
    "Then, as the last line of the message:\n"
    "TASK_TITLE: 2-5 word noun-phrase summary of what you did\n"
    "One line, a compact noun-based label (\"Downloads Cleanup\", \"Meeting Notes Draft\", \"Calendar Conflict Check\"). "
    "The host strips this line and uses it to rename the task card.");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString qstring(const json &value)
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string &>()) : QString();
}
} // namespace

BackgroundTaskAgent::BackgroundTaskAgent(QObject *parent)
    : BackgroundTaskAgent(Services{}, parent)
{
}

BackgroundTaskAgent::BackgroundTaskAgent(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_request(m_services.request)
{
}

QString BackgroundTaskAgent::systemPrompt(const QString &soul, const QString &memory, const QString &skillsBlock, bool canAskUser,
                                          const QSet<QString> &unavailableTools)
{
    QString prompt = kOpening;
    if (!soul.isEmpty())
        prompt += QStringLiteral("\n## Agent identity (SOUL.md)\n") + soul;
    if (!memory.isEmpty())
        prompt += QStringLiteral("\n## Durable memory (memory.md) \u2014 facts the user has told you\n") + memory;
    prompt += skillsBlock;
    prompt += toolGuide(unavailableTools);
    if (canAskUser)
        prompt += kAskUserLine;
    prompt += kWorkflow;
    return prompt;
}

json BackgroundTaskAgent::initialMessages(const QString &prompt, const std::optional<QString> &priorContext)
{
    json messages = json::array();
    if (priorContext && !priorContext->isEmpty()) {
        messages.push_back({{"role", "assistant"},
                            {"content", utf8(QStringLiteral("Earlier in this conversation:\n") + *priorContext
                                             + QStringLiteral("\n\nThe user is now following up on that thread."))}});
    }
    messages.push_back({{"role", "user"}, {"content", utf8(prompt)}});
    return messages;
}

const json &BackgroundTaskAgent::askUserDefinition()
{
    static const json value = {
        {"name", "ask_user"},
        {"description",
         "Ask the user one short, specific clarifying question. Use sparingly \u2014 only when you genuinely can't make a safe "
         "judgment (e.g. 'should I overwrite this file or rename it?', 'this folder has photos AND PDFs, do you want them "
         "split?'). The user replies in chat or via a notification reply. The reply is returned as the tool result. Never use "
         "ask_user to ramble or to confirm something obvious."},
        {"input_schema",
         {{"type", "object"},
          {"properties",
           {{"question", {{"type", "string"}, {"description", "The question to ask. One sentence, plain prose, no markdown, no greeting."}}}}},
          {"required", json::array({"question"})}}},
    };
    return value;
}

json BackgroundTaskAgent::toolList(bool canAskUser, const QSet<QString> &unavailableTools)
{
    json tools = LocalTools::offeredDefinitions(unavailableTools);
    tools.push_back({{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}});
    if (canAskUser)
        tools.push_back(askUserDefinition());
    return tools;
}

QString BackgroundTaskAgent::chooseModel(const QString &prompt, const QString &requested)
{
    const QString lowered = prompt.toLower();
    for (const char *phrase : {"build me", "build a", "scaffold", "create a mac app", "generate a mac app"}) {
        if (lowered.contains(QLatin1String(phrase)))
            return largeModel;
    }
    return requested;
}

QCoro::Task<BackgroundTaskAgent::Outcome> BackgroundTaskAgent::run(QString prompt, std::optional<QString> priorContext,
                                                                   std::optional<QString> taskId, QString modelId,
                                                                   AskUser askUser, RequestScope scope,
                                                                   CancellationToken cancel)
{
    const std::optional<QString> devApiKey = ClaudeClient::devApiKey(QStringLiteral("ANTHROPIC_API_KEY"));
    const bool canAskUser = bool(askUser);
    // Looked up once per run: a program installed meanwhile is offered from the next run on.
    const QSet<QString> unavailable = LocalTools::unavailableTools();
    const QString system = systemPrompt(memory().currentSoul(), memory().currentMemory(), skills().systemPromptBlock(),
                                        canAskUser, unavailable);

    messageLog().append(QStringLiteral("agent"), QStringLiteral("user"), QStringLiteral("spawn"),
                        {{QStringLiteral("prompt"), prompt},
                         {QStringLiteral("task_id"), taskId.value_or(QString())},
                         {QStringLiteral("model"), modelId}});

    json messages = initialMessages(prompt, priorContext);
    m_lastAudit = RunAudit{};

    const QString model = chooseModel(prompt, modelId);
    Log::line(lcBackgroundTaskAgent(), QStringLiteral("agent model = ") + model);

    json tools = toolList(canAskUser, unavailable);
    co_return co_await loop(std::move(prompt), std::move(taskId), model, std::move(askUser), std::move(scope),
                            std::move(cancel), devApiKey, system, std::move(messages), std::move(tools));
}

QCoro::Task<BackgroundTaskAgent::Outcome> BackgroundTaskAgent::loop(QString prompt, std::optional<QString> taskId,
                                                                    QString model, AskUser askUser, RequestScope scope,
                                                                    CancellationToken cancel,
                                                                    std::optional<QString> devApiKey, QString system,
                                                                    json messages, json tools)
{
    const auto cancelled = [&] {
        Log::line(lcBackgroundTaskAgent(), QStringLiteral("run cancelled"));
        return Outcome::failed(cancelledMessage);
    };

    std::set<QString> citedUrls;
    ToolContext context{taskId, cancel, askUser ? ToolContext::Confirm(askUser) : ToolContext::Confirm(), prompt};

    for (int turn = 0;; ++turn) {
        if (cancel.isCancelled())
            co_return cancelled();
        Log::line(lcBackgroundTaskAgent(), QStringLiteral("turn %1 \u2014 calling Anthropic (dev=%2)")
                                               .arg(turn)
                                               .arg(devApiKey ? QStringLiteral("true") : QStringLiteral("false")));
        const QByteArray body = AgentRequest::body(model, system, tools, messages);
        const std::optional<AgentRequest::Result> result =
            co_await Cancellable::unlessCancelled(m_request.send(devApiKey, body, scope, cancel), cancel);
        if (!result || cancel.isCancelled())
            co_return cancelled();
        if (!result->succeeded())
            co_return Outcome::failed(result->failure);

        const json &response = *result->response;
        const QString stopReason = qstring(response.value("stop_reason", json()));
        const auto contentFound = response.find("content");
        const json content = contentFound != response.end() && contentFound->is_array() ? *contentFound : json::array();

        QString reply;
        struct ToolUse {
            json id;
            QString name;
            json input;
        };
        std::vector<ToolUse> toolUses;
        for (const json &block : content) {
            if (!block.is_object())
                continue;
            const QString type = qstring(block.value("type", json()));
            if (type == QLatin1String("text")) {
                reply += qstring(block.value("text", json()));
            } else if (type == QLatin1String("tool_use")) {
                const json id = block.value("id", json());
                const json name = block.value("name", json());
                const json input = block.value("input", json());
                if (id.is_string() && name.is_string() && input.is_object())
                    toolUses.push_back({id, qstring(name), input});
            } else if (type == QLatin1String("web_search_tool_result")) {
                const json results = block.value("content", json());
                if (!results.is_array())
                    continue;
                for (const json &item : results) {
                    if (item.is_object() && item.value("url", json()).is_string())
                        citedUrls.insert(qstring(item["url"]));
                }
            }
        }
        // The model's turn goes back exactly as it came, server-tool blocks included.
        messages.push_back({{"role", "assistant"}, {"content", content}});

        const bool lastTurn = turn == maxTurns - 1;
        const auto ceiling = [&] {
            m_lastAudit.hitMaxTurns = true;
            return Outcome::failed(QStringLiteral("Hit the max-turns ceiling (%1) without finishing.").arg(maxTurns));
        };

        if (stopReason == QLatin1String("pause_turn")) {
            // The server paused a long turn (web search): asking again lets it finish.
            if (lastTurn)
                co_return ceiling();
            continue;
        }

        if (!toolUses.empty() && stopReason == QLatin1String("tool_use")) {
            json results = json::array();
            for (ToolUse &use : toolUses) {
                if (cancel.isCancelled())
                    co_return cancelled();
                Log::line(lcBackgroundTaskAgent(), QStringLiteral("dispatching tool ") + use.name);
                m_lastAudit.toolCallCounts[use.name] += 1;
                std::optional<QString> text;
                if (use.name == QLatin1String("ask_user") && askUser) {
                    const QString question = qstring(use.input.value("question", json()));
                    text = co_await Cancellable::unlessCancelled(askUser(question), cancel);
                    if (text && text->isEmpty())
                        text = QStringLiteral("(user did not reply)");
                } else {
                    text = co_await Cancellable::unlessCancelled(localTools().dispatch(use.name, std::move(use.input), context), cancel);
                }
                if (!text || cancel.isCancelled())
                    co_return cancelled();
                m_lastAudit.toolCalls.append({use.name, *text});
                results.push_back({{"type", "tool_result"}, {"tool_use_id", use.id}, {"content", utf8(*text)}});
            }
            messages.push_back({{"role", "user"}, {"content", std::move(results)}});
            if (lastTurn)
                co_return ceiling();
            continue;
        }

        const QString trimmed = reply.trimmed();
        const int turns = turn + 1;
        if (trimmed.isEmpty()) {
            messageLog().append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("empty"),
                                {{QStringLiteral("task_id"), taskId.value_or(QString())}, {QStringLiteral("turns"), turns}});
            co_return Outcome::failed(QStringLiteral("Anthropic returned no final text after %1 turns.").arg(turns));
        }

        QStringList urls(citedUrls.begin(), citedUrls.end());
        messageLog().append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("complete"),
                            {{QStringLiteral("text"), trimmed},
                             {QStringLiteral("task_id"), taskId.value_or(QString())},
                             {QStringLiteral("turns"), turns},
                             {QStringLiteral("cited_urls"), urls}});
        m_lastParsedOutput = AgentOutputParser::parse(trimmed);
        const QString answer = m_lastParsedOutput->userFacingText.isEmpty() ? trimmed : m_lastParsedOutput->userFacingText;
        extractor().extractInBackground(PassiveMemoryExtractor::ConversationSample{prompt, answer, QStringLiteral("agent")});
        co_return Outcome::succeeded(answer, urls);
    }
}

MemoryStore &BackgroundTaskAgent::memory() const
{
    return m_services.memory ? *m_services.memory : MemoryStore::shared();
}

MessageLogStore &BackgroundTaskAgent::messageLog() const
{
    return m_services.messageLog ? *m_services.messageLog : MessageLogStore::shared();
}

PassiveMemoryExtractor &BackgroundTaskAgent::extractor() const
{
    return m_services.extractor ? *m_services.extractor : PassiveMemoryExtractor::shared();
}

SkillLoader &BackgroundTaskAgent::skills() const
{
    return m_services.skills ? *m_services.skills : SkillLoader::shared();
}

LocalTools &BackgroundTaskAgent::localTools() const
{
    return m_services.tools ? *m_services.tools : LocalTools::shared();
}
