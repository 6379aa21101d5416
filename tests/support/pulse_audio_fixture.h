#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A sound server for tests that record: the user's PulseAudio when one answers,
// else a private one started here, whose only devices are a null sink and a null
// source (the default input, silent), in a temporary runtime folder. The private server is
// stopped and its folder removed with the fixture. Waits only on the server's
// own start-up line, under a hang guard.
class PulseAudioFixture
{
public:
    PulseAudioFixture();
    ~PulseAudioFixture();
    PulseAudioFixture(const PulseAudioFixture &) = delete;
    PulseAudioFixture &operator=(const PulseAudioFixture &) = delete;

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }
    bool startedHere() const { return m_server != nullptr; }
    // What a process needs to reach the server (the caller's own otherwise).
    QProcessEnvironment environment() const { return m_environment; }

    // The socket a client would use without further setting, when one answers.
    static QString runningServerSocket();

private:
    bool startPrivateServer();

    bool m_ready = false;
    QString m_error;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_server;
};
