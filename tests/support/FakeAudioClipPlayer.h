#pragma once

#include "platform/AudioClipPlayer.h"

#include <QList>

#include <memory>

// A player that "plays" any clip that does not start with "bad" until stopped; every clip a
// player of this factory was given is kept in `played`.
struct FakeAudioClipPlayers {
    struct Player final : AudioClipPlayer {
        FakeAudioClipPlayers *owner;
        bool playing = false;
        double level = 1.0;

        explicit Player(FakeAudioClipPlayers *owner)
            : owner(owner)
        {
        }
        QCoro::Task<void> play(QByteArray data) override
        {
            if (data.startsWith("bad"))
                throw Error(QStringLiteral("The audio could not be decoded"));
            owner->played.append(data);
            playing = true;
            co_return;
        }
        QCoro::Task<void> playFile(QString path) override
        {
            owner->files.append(path);
            playing = true;
            co_return;
        }
        bool isPlaying() const override { return playing; }
        void stop() override { playing = false; }
        void setVolume(double volume) override { level = volume; }
        double volume() const override { return level; }
    };

    QList<QByteArray> played;
    QStringList files;

    AudioClipPlayer::Factory factory()
    {
        return [this] { return std::unique_ptr<AudioClipPlayer>(new Player(this)); };
    }
};
