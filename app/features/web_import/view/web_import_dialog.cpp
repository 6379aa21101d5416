/*
 * Runs a web import behind a modal card and delivers its files as a future. showWebImportDialog
 * starts the importer, builds the dialog on it and ties both to a barrier; progress signals go to
 * render, and the finished run goes through a watcher to showResult. Success, the button and the
 * loss of the window all end in one `close` function, which takes effect once, releases the
 * importer and completes the future.
 */
#include "web_import_dialog.h"

#include "web_import_texts.h"

#include "core/i18n/l10n.h"

#include "core/widgets/make_label.h"
#include "core/widgets/modal_barrier.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Raised once per showWebImportDialog call and lowered in its `close`, which is guarded so that
// the two stay in balance.
int g_openDialogs = 0;

} // namespace

int openImportDialogCount()
{
    return g_openDialogs;
}

// The importer is held by reference and not owned; showWebImportDialog creates it and arranges its
// deletion.
WebImportDialog::WebImportDialog(WebImporter &importer, const QString &url, QWidget *parent)
    : DialogCard(parent), m_importer(importer), m_title(new QLabel(this)), m_url(makeLabel(this, {}, {.select = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard})),
      m_bar(new QProgressBar(this)), m_progress(new QLabel(this)), m_error(makeLabel(this, {}, {.select = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard})),
      m_action(new QPushButton(this))
{
    setObjectName(QStringLiteral("webImportDialog"));
    setFixedWidth(kWidth);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    m_url->setObjectName(QStringLiteral("webImportUrl"));
    m_url->setStyleSheet(QStringLiteral("font-size: 12px;"));
    m_url->setText(url);
    // At most three lines of the address.
    m_url->setMaximumHeight(m_url->fontMetrics().lineSpacing() * 3 + 2);
    m_error->setObjectName(QStringLiteral("webImportError"));
    m_progress->setTextFormat(Qt::PlainText);
    m_progress->setWordWrap(true);
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    m_action->setFlat(true);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(m_url);
    bodyLayout->addSpacing(16);
    bodyLayout->addWidget(m_bar);
    bodyLayout->addSpacing(10);
    bodyLayout->addWidget(m_progress);
    bodyLayout->addWidget(m_error);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(scroll);
    layout->addWidget(m_action, 0, Qt::AlignRight);

    connect(&m_importer, &WebImporter::progressChanged, this, &WebImportDialog::render);
    connect(m_action, &QPushButton::clicked, this, &WebImportDialog::act);
    // The run may have reported progress before the signal was connected, so the present state is
    // drawn once by hand.
    render(m_importer.progress());
}

void WebImportDialog::render(const WebImportProgress &progress)
{
    // Progress that arrives after a failure must not bring back the running title and the cancel
    // button.
    if (m_failed)
        return;
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.wi1());
    m_action->setText(t.lblCancel());
    m_error->hide();
    // The bar counts in thousandths: a ratio of 0.5 gives 500, and anything above 1 is held at
    // 1000. Without a ratio the range 0 to 0 makes Qt show a busy bar.
    if (progress.ratio) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(qBound(0.0, *progress.ratio, 1.0) * 1000));
    } else {
        m_bar->setRange(0, 0);
    }
    m_progress->setText(webImportProgressText(t, progress));
}

void WebImportDialog::showResult(const WebImportResult &result)
{
    if (result.ok()) {
        Q_EMIT finishRequested(result.paths);
        return;
    }
    // Set first, as it makes render ignore later progress and turns the button from cancelling
    // into merely closing.
    m_failed = true;
    const AppLocalizations &t = l10n(this);
    m_title->setText(t.wi2());
    m_bar->hide();
    m_progress->hide();
    const QString why = result.error.value_or(QString());
    // A failure without a text still gets a general one, so the card is never left without a
    // reason.
    m_error->setText(why.isEmpty() ? t.wi3() : why);
    m_error->show();
    m_action->setText(t.lblClose());
}

// Does not wait for the run to wind down: cancel returns at once and the empty list closes the
// card. After a failure there is nothing left to cancel.
void WebImportDialog::act()
{
    if (!m_failed)
        m_importer.cancel();
    Q_EMIT finishRequested({});
}

QString WebImportDialog::title() const
{
    return m_title->text();
}

QString WebImportDialog::progressText() const
{
    // isHidden tells whether the label was hidden explicitly, so this also works before the dialog
    // itself is on screen.
    return m_progress->isHidden() ? QString() : m_progress->text();
}

QString WebImportDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

QString WebImportDialog::actionText() const
{
    return m_action->text();
}

QFuture<QStringList> showWebImportDialog(QWidget *window, const WebImportEnv &env, const QString &url,
                                         const std::optional<QString> &packedCookies)
{
    // The run starts before the dialog is built.
    auto *importer = new WebImporter(env);
    const QFuture<WebImportResult> run = importer->run(url, packedCookies);
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> answer = promise->future();
    ++g_openDialogs;
    auto closed = std::make_shared<bool>(false);
    const auto close = [promise, closed, importer](const QStringList &paths) {
        // The flag is set before anything else, so a second call returns without touching the
        // importer, which may be deleted by then.
        if (std::exchange(*closed, true))
            return;
        --g_openDialogs;
        importer->dispose();
        importer->deleteLater(); // the run itself winds down on its own
        promise->addResult(paths);
        promise->finish();
    };
    auto *dialog = new WebImportDialog(*importer, url, window);
    ModalBarrier *barrier = showCentredCard(window, dialog, WebImportDialog::kWidth, false);
    QObject::connect(dialog, &WebImportDialog::finishRequested, barrier,
                     [barrier](const QStringList &paths) { barrier->finish(paths); });
    // The variant carries the file list; one without a list converts to an empty list, which
    // callers read as no files.
    QObject::connect(barrier, &ModalBarrier::finished, [close](const QVariant &v) { close(v.toStringList()); });
    // Gone with its window: nobody waits for the files any more.
    QObject::connect(barrier, &QObject::destroyed, [close, closed, importer] {
        // After a normal close the importer may no longer exist, so the flag has to be checked
        // before it is used.
        if (!*closed)
            importer->cancel();
        close({});
    });
    // As a child of the dialog the watcher goes with it, so a run that ends later reports to
    // nobody.
    auto *watcher = new QFutureWatcher<WebImportResult>(dialog);
    QObject::connect(watcher, &QFutureWatcherBase::finished, dialog, [watcher, dialog = QPointer(dialog)] {
        // Copied out now because the delivery below happens in a later turn of the event loop.
        // Reading it relies on the run always providing a result, even for a failure.
        const WebImportResult result = watcher->result();
        // After the frame that showed the last progress, and only while still shown.
        QTimer::singleShot(0, dialog, [dialog, result] {
            if (dialog)
                dialog->showResult(result);
        });
    });
    // Set after the connection is made, so that the finished signal of a run that has already
    // ended is not missed.
    watcher->setFuture(run);
    return answer;
}
