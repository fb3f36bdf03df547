#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A PulseAudio server of the test's own, laid out as the test desktop's: a null sink whose
// monitor, remapped as a plain source, is the default microphone (what is played into the sink is
// what the microphone hears). The test may end it the hard way, as a crash does, start it again
// on the same socket, and take the microphone away and give it back, as unplugging one does.
class PrivateSoundServer
{
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // Starts the server (again, after kill()) and its microphone; whether it answers.
    bool start();
    // SIGKILL, as when the server crashes or is killed with `pulseaudio -k` gone wrong.
    void kill();
    bool isRunning() const;
    // The microphone's source unloaded (its streams end), and loaded again.
    bool removeMicrophone();
    bool addMicrophone();

    // What a program sets PULSE_SERVER to, to use this server.
    QString address() const;
    // Why start() failed, with the server's own words.
    QString log() const;

private:
    int pactl(const QStringList &arguments, QString *output = nullptr) const;
    QProcessEnvironment environment() const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_microphoneModule;
};
