#pragma once

// One writer per ".part": a download and the cache server's stream of the same
// video would otherwise write the same file. Process-wide, UI thread.

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class PartClaims : public QObject
{
    Q_OBJECT
public:
    static PartClaims &instance();

    // Held while its owner writes the ".part"; released on destruction.
    class Claim
    {
    public:
        explicit Claim(QString path) : m_path(std::move(path)) {}
        ~Claim();
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
        const QString &path() const { return m_path; }

    private:
        QString m_path;
    };

    // None while another owner holds the path.
    std::unique_ptr<Claim> tryClaim(const QString &partPath);
    bool isClaimed(const QString &partPath) const { return m_claimed.contains(partPath); }

Q_SIGNALS:
    void released(const QString &partPath);

private:
    QSet<QString> m_claimed;
};
