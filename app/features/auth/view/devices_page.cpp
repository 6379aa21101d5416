/*
 * Fetches the account's devices and keeps the answer in fields from which render() builds the
 * whole list anew. refresh() sends the request and stores the result; a language change only
 * renders again, with no new request. Removal runs from a row's trash button through the
 * confirmation to revokeDevice(), which refreshes on success. Pairing asks for a code first and
 * opens its dialog only once a code has arrived. The first refresh is queued by the constructor,
 * because render() does nothing until a text catalogue can be found.
 */
#include "devices_page.h"

#include "core/async/while_alive.h"

#include "features/auth/model/auth_session_notifier.h"
#include "features/auth/model/device_requests.h"
#include "auth_widgets.h"
#include "pairing_qr_view.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/widgets/busy_view.h"
#include "core/widgets/make_label.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
PalvoIcon iconFor(DeviceRow::Kind kind)
{
    // The icon set has one device mark; the platform shows in the title.
    Q_UNUSED(kind);
    return PalvoIcon::devices;
}

// The icon is a child widget in a layout, not the button's own icon. With 24 for the icon and 4 of
// margin on each side it takes 32, so the minimum of 36 leaves it room.
QToolButton *iconButton(PalvoIcon icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new PalvoIconView(icon, 24, std::nullopt, false, button));
    button->setMinimumSize(36, 36);
    return button;
}

// Asks yes or no; dismissing answers no.
void confirmRemoval(QWidget *parent, std::function<void()> onYes)
{
    const AppLocalizations &texts = l10n(parent);
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("revokeConfirm"));
    // The dialog frees itself after either answer; nobody keeps a pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    QLabel *title = makeLabel(dialog, {}, {.name = "title"});
    title->setText(texts.ui74());
    QLabel *body = makeLabel(dialog, {}, {.name = "body"});
    body->setText(texts.ui73());
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(texts.cancelAction(), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *remove = new QPushButton(texts.ui72(), dialog);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addWidget(title);
    layout->addWidget(body);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    // Only accepted is connected, so Cancel and Escape end without calling onYes. The parent is
    // the context, so the answer is also dropped if the parent is gone by then.
    QObject::connect(dialog, &QDialog::accepted, parent, std::move(onYes));
    dialog->open();
}
} // namespace

// Builds the fixed frame once: bar, stack, content and snack bar. The texts stay empty here and
// are written by render(), which also fills the list.
DevicesPage::DevicesPage(AuthSessionNotifier &auth, DeviceRequests &requests, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_requests(requests)
{
    setObjectName(QStringLiteral("devicesPage"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    QToolButton *back = iconButton(PalvoIcon::back, QStringLiteral("back"), this);
    m_title = makeLabel(this, {}, {.name = "title"});
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    QToolButton *reload = iconButton(PalvoIcon::refresh, QStringLiteral("refresh"), this);
    bar->addWidget(back);
    bar->addWidget(m_title, 1);
    bar->addWidget(reload);
    layout->addLayout(bar);

    // The order of adding matters: render() picks the pages by number, 0 for the busy view and 1
    // for the content.
    m_stack = new QStackedLayout;
    m_stack->addWidget(makeBusyView(this, QStringLiteral("loading")));

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    m_errorBox = makeLabel(content, {}, {.name = "errorBox"});
    m_errorBox->setStyleSheet(QStringLiteral("background: #FDECEA; color: #B71C1C; border-radius: 8px; padding: 8px;"));
    m_heading = makeLabel(content, {}, {.name = "heading"});
    m_heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    // This stretch stays the last item for good. It pushes short lists to the top, and render()
    // relies on it when it clears down to one item and inserts rows before it.
    m_list->addStretch();
    // The list's layout has to be set before the widget is handed to the scroll area, or the
    // widget would not show.
    scroll->setWidget(listHost);
    m_pairButton = new QPushButton(content);
    m_pairButton->setObjectName(QStringLiteral("pair"));
    column->addWidget(m_errorBox);
    column->addWidget(m_heading);
    column->addWidget(scroll, 1);
    column->addWidget(m_pairButton);
    m_stack->addWidget(content);
    layout->addLayout(m_stack, 1);

    m_snack = makeLabel(this, {}, {.name = "snackBar"});
    m_snack->setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 10px; border-radius: 6px;"));
    m_snack->hide();
    layout->addWidget(m_snack);
    m_snackTimer = new QTimer(this);
    m_snackTimer->setSingleShot(true);
    m_snackTimer->setInterval(4000);
    connect(m_snackTimer, &QTimer::timeout, m_snack, &QWidget::hide);

    connect(back, &QToolButton::clicked, this, &DevicesPage::backRequested);
    connect(reload, &QToolButton::clicked, this, &DevicesPage::refresh);
    connect(m_pairButton, &QPushButton::clicked, this, &DevicesPage::showPairingQr);
    // A session change reloads the list, and the end of the session empties it, since refresh()
    // then finds no session.
    connect(&m_auth, &AuthSessionNotifier::changed, this, &DevicesPage::refresh);
    QTimer::singleShot(0, this, &DevicesPage::refresh); // once the page sits under its catalogue
}

// The rows are worked out from the stored answer on each call, so they follow the current
// language. It needs a catalogue, which render() checks for before calling it.
QList<DeviceRow> DevicesPage::rows() const
{
    const AppLocalizations &texts = l10n(this);
    return deviceRows(texts, m_details, m_thisDevice);
}

// isVisible() is also false while the page itself is not shown, so the text counts as empty then
// even if the timer is still running.
QString DevicesPage::snackText() const { return m_snack->isVisible() ? m_snack->text() : QString(); }

void DevicesPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

// Without a session the stored details are cleared and no request is sent. Otherwise the busy view
// shows until the answer to the newest request arrives.
void DevicesPage::refresh()
{
    AuthRepository &repository = m_auth.repository();
    if (!repository.session()) {
        m_loading = false;
        m_details = {};
        render();
        return;
    }
    m_loading = true;
    render();
    // Read when the request goes out and stored only with a successful answer, so the device
    // marked as this one belongs to the same list.
    const QString thisDevice = repository.session()->deviceUid;
    // Each request takes the next number and its answer compares it. If requests 4 and 5 are both
    // under way, the answer to 4 finds m_generation at 5 and is dropped, and the page stays busy
    // until 5 is answered.
    const int generation = ++m_generation;
    thenWhileAlive(m_requests.accountDetails(), this,
                   [this, thisDevice, generation](const PalvoResponse &answer) {
            if (generation != m_generation)
                return; // a later refresh owns the page
            m_loading = false;
            if (!answer.isSuccess()) {
                // m_details is left alone on failure, so the error box stands above the rows of
                // the last good answer.
                m_error = l10n(this).fx27(QString::number(answer.status));
            } else {
                // A successful answer without a JSON object counts as empty details and not as an
                // error.
                m_details = answer.asJsonMap().value_or(QJsonObject());
                m_thisDevice = thisDevice;
                m_error.reset();
            }
            render();
        });
}

// Brings every widget in line with the fields. Call it after changing m_loading, m_details or
// m_error, since nothing else shows those changes.
void DevicesPage::render()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &texts = l10n(this);
    m_title->setText(texts.ui71());
    m_heading->setText(texts.ui67());
    m_pairButton->setText(texts.ui66());
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    m_errorBox->setVisible(m_error.has_value());
    m_errorBox->setText(m_error.value_or(QString()));

    // Clears everything but the trailing stretch. Taking an item out of a layout deletes neither
    // the item nor its widget, so both are deleted here. That happens at once, so render() must
    // not run directly inside a signal of a row's own widget, such as the trash button.
    while (m_list->count() > 1) {
        QLayoutItem *item = m_list->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The position in the layout, counting separators too. Three devices give rows at 0, 2 and 4
    // with lines at 1 and 3, and the stretch ends up at 5.
    int at = 0;
    for (const DeviceRow &row : rows()) {
        if (at > 0) {
            auto *line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            m_list->insertWidget(at++, line);
        }
        auto *widget = new QWidget;
        widget->setObjectName(QStringLiteral("deviceRow"));
        widget->setProperty("deviceUid", row.deviceUid);
        auto *rowLayout = new QHBoxLayout(widget);
        rowLayout->addWidget(new PalvoIconView(iconFor(row.kind), 28, std::nullopt, false, widget));
        auto *texts2 = new QVBoxLayout;
        QLabel *title = makeLabel(widget, {}, {.name = "deviceTitle"});
        title->setText(row.title);
        QLabel *subtitle = makeLabel(widget, {}, {.name = "deviceSubtitle"});
        subtitle->setText(row.lastUsed);
        texts2->addWidget(title);
        texts2->addWidget(subtitle);
        rowLayout->addLayout(texts2, 1);
        // The device in use gets a label in place of the trash button, so the list offers no way
        // to remove it.
        if (row.isThisDevice) {
            QLabel *chip = makeLabel(widget, {}, {.name = "thisDevice"});
            chip->setWordWrap(false);
            chip->setText(texts.ui62());
            chip->setStyleSheet(QStringLiteral("background: #E3F2FD; color: #1565C0; border-radius: 10px; padding: 4px 8px;"));
            rowLayout->addWidget(chip);
        } else {
            QToolButton *trash = iconButton(PalvoIcon::trash, QStringLiteral("trash"), widget);
            // The id is copied because the row lives only for this loop pass, while the click and
            // the confirmation come later.
            connect(trash, &QToolButton::clicked, this, [this, id = row.deviceUid] {
                confirmRemoval(this, [this, id] { revokeDevice(id); });
            });
            rowLayout->addWidget(trash);
        }
        m_list->insertWidget(at++, widget);
    }
}

// The row is not taken out locally: after a success the list is fetched again, so what is shown is
// what the service reports.
void DevicesPage::revokeDevice(const QString &deviceUid)
{
    thenWhileAlive(m_requests.revoke(deviceUid), this, [this](const PalvoResponse &answer) {
        if (answer.isSuccess())
            refresh();
        else // the list stays
            showSnack(l10n(this).privacyDeleteFailed()); // the status is in the log
    });
}

// Asks for a new code on each call. A failure shows its status in the snack bar.
void DevicesPage::showPairingQr()
{
    thenWhileAlive(m_requests.issuePairingCode(), this, [this](const PalvoResponse &answer) {
        if (!answer.isSuccess()) {
            showSnack(l10n(this).fx28(QString::number(answer.status)));
            return;
        }
        // A missing object, a missing field or a value that is not a string all end as an empty
        // text, and then no dialog opens.
        const QString code = answer.asJsonMap().value_or(QJsonObject()).value(QLatin1String("code")).toString();
        if (!code.isEmpty())
            showPairingDialog(code);
    });
}

void DevicesPage::showSnack(const QString &text)
{
    m_snack->setText(text);
    m_snack->show();
    // Starting a running timer begins its 4 seconds again, so a second message gets its full time
    // and is not hidden by the first one's timeout.
    m_snackTimer->start();
}

// Shows the same code twice: as a QR code, where PairingQrView puts its scheme in front, and as
// plain text for typing it in.
void DevicesPage::showPairingDialog(const QString &code)
{
    const AppLocalizations &texts = l10n(this);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("pairingDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    QLabel *title = makeLabel(dialog, {}, {.name = "title"});
    title->setText(texts.ui65());
    auto *qr = new PairingQrView(code, dialog);
    qr->setObjectName(QStringLiteral("pairingQr"));
    QLabel *codeLabel = makeLabel(dialog, {}, {.name = "code"});
    codeLabel->setText(code);
    // Lets the code be marked and copied by mouse or keyboard; a label's text cannot be selected
    // by default.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLabel->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; letter-spacing: 6px;"));
    codeLabel->setAlignment(Qt::AlignHCenter);
    QLabel *expiry = makeLabel(dialog, {}, {.name = "expiry"});
    expiry->setText(texts.ui64());
    auto *close = new QPushButton(texts.lblClose(), dialog);
    close->setObjectName(QStringLiteral("close"));
    layout->addWidget(title);
    layout->addWidget(qr, 0, Qt::AlignHCenter);
    layout->addWidget(codeLabel);
    layout->addWidget(expiry);
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
}
