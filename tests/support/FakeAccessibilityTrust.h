/*
 * Answers from a plain flag and counts the asks: a prompt leaves trust as it is, while requesting
 * access grants it and emits trustChanged even if it was granted already.
 */
#pragma once

#include "platform/AccessibilityTrust.h"

class FakeAccessibilityTrust : public AccessibilityTrust
{
    Q_OBJECT

public:
    using AccessibilityTrust::AccessibilityTrust;

    bool isTrusted() const override { return trusted; }
    bool promptIfNeeded() override
    {
        ++prompts;
        return trusted;
    }
    bool requestAccess() override
    {
        ++requests;
        setTrusted(true);
        return trusted;
    }
    void setTrusted(bool value)
    {
        trusted = value;
        Q_EMIT trustChanged();
    }

    bool trusted = false;
    int prompts = 0;
    int requests = 0;
};
