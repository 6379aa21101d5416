#pragma once

// One world for the library's pages: a real database file with a seeded
// profile, the real repository with a recording push, the library's streams,
// the English catalogue and the kit's services, and a recording router.

#include "../library_test_support.h"

#include "core/help/help.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/motion/reduced_motion.h"
#include "core/widgets/kit_services.h"
#include "core/widgets/modal_barrier.h"
#include "features/library/view/library_page.h"
#include "features/library/library_providers.h"
#include "features/profiles/profile_providers.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

class SwitchableLock : public EditLock
{
public:
    bool locked = false;
    bool isLocked() const override { return locked; }
    void toggle(StoreDone done = {}) override
    {
        set(!locked);
        if (done)
            done(std::monostate());
    }
    void set(bool on)
    {
        locked = on;
        Q_EMIT changed(on);
    }
};

// Every topic counts as seen; records which were asked for.
class RecordingHelpSeen : public HelpSeenStore
{
public:
    QStringList asked;
    void getHelpSeen(const QString &key, std::function<void(bool)> done) override
    {
        asked << key;
        done(true);
    }
    void setHelpSeen(const QString &, StoreDone done) override { done(std::monostate()); }
};

struct PagesWorld
{
    LibraryFixture lib;
    MemoryAppLocaleStore store{QStringLiteral("en")};
    LocaleController controller{store};
    SwitchableLock lock;
    RecordingHelpSeen helpSeen;
    ActiveProfileState active;
    AllProfiles profiles{*lib.f.db};
    PlaylistsStream playlists{*lib.f.db, active};
    FavoritesStream favorites{*lib.f.db, active};
    LastPlayedStream lastPlayed{*lib.f.db, active};
    PlaylistStreams streams{*lib.f.db};
    VideoRotationsStream rotations{*lib.f.db};
    PendingSharedFiles pending;
    QStringList gos, pushes, importLog, sheets;
    int kicks = 0;
    QWidget root;

    // The database and media under `folder` when given (a small disk of the test's own).
    explicit PagesWorld(const QString &folder = {}) : lib({}, folder)
    {
        controller.restore().waitForFinished();
        installLocalizations(&root, &controller);
        new QVBoxLayout(&root);
        root.layout()->setContentsMargins(0, 0, 0, 0);
    }

    LibraryPageServices services()
    {
        LibraryPageServices s;
        s.db = lib.f.db.get();
        s.repository = lib.repo.get();
        s.activeProfile = &active;
        s.profiles = &profiles;
        s.playlists = &playlists;
        s.favorites = &favorites;
        s.lastPlayed = &lastPlayed;
        s.streams = &streams;
        s.rotations = &rotations;
        s.pendingShared = &pending;
        s.navigation.go = [this](const QString &p) { gos << p; };
        s.navigation.push = [this](const QString &p) { pushes << p; };
        s.kickSync = [this](QObject *) { ++kicks; };
        s.shareSheet = [this](QWidget *, const QStringList &paths) { sheets << paths.join('|'); };
        s.importLog = [this](const QString &line) { importLog << line; };
        s.lock = &lock;
        s.profileSwitch.lock = &lock;
        s.kit = KitServices{.editLock = &lock, .helpSeen = &helpSeen};
        return s;
    }

    // Shows a page built into the window at the given width.
    template<typename Page>
    Page *show(int width, std::function<Page *(QWidget *)> make)
    {
        root.resize(width, 800);
        Page *page = make(&root);
        root.layout()->addWidget(page);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            return nullptr;
        return page;
    }

    LibraryPage *showLibrary(int width)
    {
        return show<LibraryPage>(width, [this](QWidget *parent) { return new LibraryPage(services(), parent); });
    }

    // Lets every queued database job run (the worker's queue is first in, first
    // out), then delivers what they posted: an await that finds its job already
    // done spins no event loop, and the answers would wait for the next one.
    void settle()
    {
        await(lib.f.db->customStatement(QStringLiteral("SELECT 1")));
        QCoreApplication::processEvents();
    }

    // Plain SQL behind the streams' back, then the change notice a plain writer sends.
    bool sql(const QString &statements)
    {
        settle();
        const bool ok = lib.sql(statements);
        lib.f.db->notifySyncTablesChanged();
        return ok;
    }
    QString text(const QString &query) { return lib.text(query); }

    // The top-most dialog drawn inside the window, if any.
    ModalBarrier *barrier() const
    {
        const auto all = root.findChildren<ModalBarrier *>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }
};

// Press on an item of `view`, drag it in steps so that the pointer ends at
// `to` (in the view's coordinates), release there. The item moves under the
// pointer, so every step is mapped afresh.
// Texts of the visible dialog's labels, joined by "|"; empty when none is open.
// The texts of the dialog shown: a dialog window, or an alert laid over a window.
inline QString liveDialogText()
{
    const auto texts = [](QWidget *d) {
        QStringList out;
        for (QLabel *l : d->findChildren<QLabel *>())
            out << l->text();
        return out.join('|');
    };
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            return texts(d);
        for (ModalBarrier *b : w->findChildren<ModalBarrier *>())
            if (b->isVisible())
                return texts(b);
    }
    return {};
}

// Rejects every visible dialog and closes every visible menu.
inline void closeDialogs()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            d->reject();
        if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
            m->close();
    }
}

inline void dragTo(QWidget *view, QWidget *item, QPoint to)
{
    const QPoint start = item->rect().center();
    QTest::mousePress(item, Qt::LeftButton, {}, start);
    const QPoint from = item->mapTo(view, start);
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = item->mapFrom(view, from + (to - from) * step / 10);
        QMouseEvent move(QEvent::MouseMove, p, item->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item, &move);
    }
    QTest::mouseRelease(item, Qt::LeftButton, {}, item->mapFrom(view, to));
}
