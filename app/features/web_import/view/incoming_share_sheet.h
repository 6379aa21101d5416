#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ActiveProfileState;
class AllProfiles;
class LibraryRepository;
class ModalBarrier;
class PendingSharedFiles;
class SettingsRepository;

// A card along the bottom of the window with a title, a subtitle and one slab
// per choice; a tap outside or Escape dismisses it. UI thread.
class ShareChoiceSheet : public QWidget
{
    Q_OBJECT
public:
    struct Choice
    {
        QColor color;
        QString label;
        std::optional<QString> avatar; // a profile's glyph; none: a white dot
    };

    ShareChoiceSheet(const QString &title, const QString &subtitle, const QList<Choice> &choices,
                     QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QStringList labels() const;
    void choose(int index); // as a tap on that slab

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_title;
    QString m_subtitle;
    QList<Choice> m_choices;
};

// Shows the sheet over `window`; `done` runs once with the choice, none when dismissed.
ModalBarrier *showShareChoiceSheet(QWidget *window, const QString &title, const QString &subtitle,
                                   const QList<ShareChoiceSheet::Choice> &choices,
                                   std::function<void(std::optional<int>)> done);

struct ShareSheetServices
{
    LibraryRepository *repository = nullptr;
    AllProfiles *profiles = nullptr;
    ActiveProfileState *active = nullptr;
    SettingsRepository *settings = nullptr;
    PendingSharedFiles *pending = nullptr;
    std::function<void(const QString &)> message; // the calling page's message bar
};

// Whether a share sheet flow is going on now (one at a time).
bool incomingShareSheetOpen();

// Asks who the files are for (when there are several profiles) and where they
// go, files them, takes them off the pending list and reports the outcome. A
// call while another flow goes on does nothing; what is still pending when a
// flow ends is offered again.
void showIncomingShareSheet(QWidget *page, ShareSheetServices services, const QStringList &paths);
