/*
 * Declares the actions a key gesture can trigger and their conversion to and from text.
 */
#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a key gesture does.
enum class ParluneAction { Chat, Dictate, OpenDashboard, AiResponse };

QList<ParluneAction> allParluneActions();
QString toString(ParluneAction action);
std::optional<ParluneAction> parluneActionFromString(const QString &raw);
