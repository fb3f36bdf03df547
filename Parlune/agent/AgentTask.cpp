#include "agent/AgentTask.h"

#include "platform/DateCodec.h"

#include <QRegularExpression>

using json = nlohmann::ordered_json;

namespace {
constexpr std::pair<AgentTask::Status, const char *> kStatuses[] = {
    {AgentTask::Status::Pending, "pending"},     {AgentTask::Status::Running, "running"},
    {AgentTask::Status::Succeeded, "succeeded"}, {AgentTask::Status::Failed, "failed"},
    {AgentTask::Status::Cancelled, "cancelled"},
};

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

[[noreturn]] void fail(const std::string &key, const char *what)
{
    throw AgentTask::DecodeError("key \"" + key + "\": " + what);
}

const json &required(const json &object, const std::string &key)
{
    const auto it = object.find(key);
    if (it == object.end())
        fail(key, "missing");
    if (it->is_null())
        fail(key, "null");
    return *it;
}

// Missing and null both read as absent.
const json *optional(const json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString string(const json &value, const std::string &key)
{
    if (!value.is_string())
        fail(key, "not a string");
    return QString::fromStdString(value.get<std::string>());
}

QStringList strings(const json &value, const std::string &key)
{
    if (!value.is_array())
        fail(key, "not an array");
    QStringList out;
    for (const json &item : value)
        out.append(string(item, key));
    return out;
}

QUuid uuid(const json &value, const std::string &key)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = string(value, key);
    if (!form.match(text).hasMatch())
        fail(key, "not a UUID");
    return QUuid::fromString(text);
}

QDateTime date(const json &value, const std::string &key)
{
    const std::optional<QDateTime> parsed = DateCodec::fromIso8601Strict(string(value, key));
    if (!parsed)
        fail(key, "not an ISO-8601 date in whole seconds and UTC");
    return *parsed;
}

json array(const QStringList &list)
{
    json out = json::array();
    for (const QString &item : list)
        out.push_back(item.toStdString());
    return out;
}
} // namespace

QString AgentTask::toString(Status status)
{
    for (const auto &[value, text] : kStatuses) {
        if (value == status)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<AgentTask::Status> AgentTask::statusFromString(const QString &text)
{
    for (const auto &[value, raw] : kStatuses) {
        if (text == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}

AgentTask AgentTask::make(QString title, QString prompt, std::optional<QUuid> conversationId,
                          std::optional<QString> priorContext, QDateTime now)
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.title = std::move(title);
    task.prompt = std::move(prompt);
    task.startedAt = std::move(now);
    task.conversationId = conversationId;
    task.priorContext = std::move(priorContext);
    return task;
}

QString AgentTask::idText() const
{
    return uuidText(id);
}

void to_json(json &out, const AgentTask &task)
{
    out = json::object();
    out["id"] = task.idText().toStdString();
    out["title"] = task.title.toStdString();
    out["prompt"] = task.prompt.toStdString();
    out["status"] = AgentTask::toString(task.status).toStdString();
    if (task.result)
        out["result"] = task.result->toStdString();
    out["citedUrls"] = array(task.citedUrls);
    if (task.error)
        out["error"] = task.error->toStdString();
    out["startedAt"] = DateCodec::toIso8601(task.startedAt).toStdString();
    if (task.completedAt)
        out["completedAt"] = DateCodec::toIso8601(*task.completedAt).toStdString();
    out["seen"] = task.seen;
    if (task.conversationId)
        out["conversationId"] = uuidText(*task.conversationId).toStdString();
    if (task.pendingQuestion)
        out["pendingQuestion"] = task.pendingQuestion->toStdString();
    if (task.priorContext)
        out["priorContext"] = task.priorContext->toStdString();
    out["suggestedActions"] = array(task.suggestedActions);
}

void from_json(const json &in, AgentTask &task)
{
    if (!in.is_object())
        throw AgentTask::DecodeError("record is not an object");
    AgentTask out;
    out.id = uuid(required(in, "id"), "id");
    out.title = string(required(in, "title"), "title");
    out.prompt = string(required(in, "prompt"), "prompt");
    const QString status = string(required(in, "status"), "status");
    const std::optional<AgentTask::Status> parsed = AgentTask::statusFromString(status);
    if (!parsed)
        fail("status", "not a task status");
    out.status = *parsed;
    if (const json *value = optional(in, "result"))
        out.result = string(*value, "result");
    out.citedUrls = strings(required(in, "citedUrls"), "citedUrls");
    if (const json *value = optional(in, "error"))
        out.error = string(*value, "error");
    out.startedAt = date(required(in, "startedAt"), "startedAt");
    if (const json *value = optional(in, "completedAt"))
        out.completedAt = date(*value, "completedAt");
    const json &seen = required(in, "seen");
    if (!seen.is_boolean())
        fail("seen", "not a Boolean");
    out.seen = seen.get<bool>();
    if (const json *value = optional(in, "conversationId"))
        out.conversationId = uuid(*value, "conversationId");
    if (const json *value = optional(in, "pendingQuestion"))
        out.pendingQuestion = string(*value, "pendingQuestion");
    if (const json *value = optional(in, "priorContext"))
        out.priorContext = string(*value, "priorContext");
    out.suggestedActions = strings(required(in, "suggestedActions"), "suggestedActions");
    task = std::move(out);
}
