#pragma once

#include <QObject>
#include <QUrl>

#include <optional>

// Incoming deep links: the link of the launch that started the program, then each
// link a later launch hands over.
class AppLinks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A link as a launch or a hand-over gives it: the blanks a copied link
    // brings along are not part of it, as in a link typed into the program.
    static QUrl fromText(const QString &text) { return QUrl(text.trimmed()); }

    std::optional<QUrl> initialLink() const { return m_initial; }
    void setInitialLink(const QUrl &link) { m_initial = link; }

    // Called by the host when a second launch hands its link over.
    void deliver(const QUrl &link) { Q_EMIT linkReceived(link); }
    // Called when the hand-over channel fails; the links that came stay valid.
    void reportError(const QString &error) { Q_EMIT linkError(error); }

Q_SIGNALS:
    void linkReceived(const QUrl &link);
    void linkError(const QString &error);

private:
    std::optional<QUrl> m_initial;
};
