/*
 * Shows the page where a share is imported by link, typed or pasted code, or QR scan. All these
 * ways put their text into the code field and end in runIntake, which waits for the repository,
 * makes the new profile the chosen one and then leaves for the library. A few fields hold the
 * page's state (busy, passphrase shown, status, scanner open), and after changing them a method
 * calls render, which brings the widgets in line. Texts are set apart from that in retranslate, so
 * the language can change while the page is open.
 */
#include "share_receiver_page.h"

#include "core/async/while_alive.h"
#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/time/clock.h"
#include "core/widgets/make_label.h"
#include "core/widgets/surfaces.h"
#include "features/profiles/model/profile_actions.h"
#include "features/profiles/profile_providers.h"
#include "features/teacher/model/share_intake_message.h"
#include "features/teacher/model/share_intake_repository.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

const QColor ShareReceiverPage::kSuccessColor{0x69, 0xF0, 0xAE};
const QColor ShareReceiverPage::kMessageColor{0xFF, 0xD4, 0x3B};

namespace {

const QString kShareFieldStyle = QStringLiteral(
    "QLineEdit { color: white; background: rgba(255,255,255,0.08); border: none; border-radius: 8px; padding: 10px; }");

} // namespace

// Builds the form and the scanner body once and stacks them; later only visibility, texts and
// enabled states change. The scanner view itself is not made here but each time the scanner opens.
ShareReceiverPage::ShareReceiverPage(Deps deps, std::optional<QString> token, QWidget *parent)
    : QWidget(parent), m_deps(std::move(deps)), m_token(std::move(token))
{
    setObjectName(QStringLiteral("shareReceiverPage"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the dark fill would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#shareReceiverPage { background: #1A1A2E; }"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // A way back even where a link opened the page in place of all others.
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 0, 0);
    barRow->setSpacing(0);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAutoRaise(true);
    m_back->setIcon(buttonIconOf(PalvoIcon::back, true));
    m_back->setIconSize(QSize(24, 24));
    m_back->setMinimumSize(40, 40);
    connect(m_back, &QToolButton::clicked, this, &ShareReceiverPage::backRequested);
    barRow->addWidget(m_back, 0, Qt::AlignVCenter);
    m_title = makeLabel(bar, {}, {.name = "title", .style = QStringLiteral("color: white; font-weight: bold; font-size: 18px; padding: 14px 8px;")});
    barRow->addWidget(m_title, 1);
    auto *header = new PalvoHeaderSurface(true, std::nullopt, bar, this);
    page->addWidget(header);

    auto *bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);
    page->addWidget(bodyHost, 1);

    // The form keeps a readable width on a wide window.
    auto *formHost = new QWidget(bodyHost);
    auto *centre = new QHBoxLayout(formHost);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *form = new QWidget(formHost);
    form->setMaximumWidth(600);
    centre->addWidget(form);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(new PalvoIconView(PalvoIcon::teacher, 64, std::nullopt, false, form), 0, Qt::AlignHCenter);
    m_heading = makeLabel(form, {}, {.name = "heading", .style = QStringLiteral("color: white; font-size: 22pt; font-weight: bold;")});
    m_heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_heading);
    m_subheading = makeLabel(form, {}, {.name = "subheading", .style = QStringLiteral("color: rgba(255,255,255,0.7);")});
    m_subheading->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_subheading);

    m_scanButton = new QPushButton(form);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    m_scanButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FFD43B; color: black; border-radius: 8px; padding: 10px; font-weight: bold; }"));
    // The layout inside the button holds the icon at the left edge, while the button draws its
    // text on its own.
    auto *scanRow = new QHBoxLayout(m_scanButton);
    scanRow->setContentsMargins(12, 0, 12, 0);
    scanRow->addWidget(new PalvoIconView(PalvoIcon::qrScan, 24, std::nullopt, false, m_scanButton));
    scanRow->addStretch();
    m_scanButton->setMinimumHeight(44);
    connect(m_scanButton, &QPushButton::clicked, this, &ShareReceiverPage::openScanner);
    column->addWidget(m_scanButton);

    m_codeLabel = makeLabel(form, {}, {.name = "codeLabel", .style = QStringLiteral("color: rgba(255,255,255,0.7);")});
    column->addWidget(m_codeLabel);
    auto *codeRow = new QHBoxLayout;
    m_code = new QLineEdit(form);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setStyleSheet(kShareFieldStyle);
    // A token from a link is shown in the field, which is also where runIntake reads it, so the
    // automatic start and a press of the button take the same path.
    m_code->setText(m_token.value_or(QString()));
    connect(m_code, &QLineEdit::returnPressed, this, &ShareReceiverPage::runIntake);
    m_pasteButton = new QToolButton(form);
    m_pasteButton->setObjectName(QStringLiteral("pasteButton"));
    m_pasteButton->setIcon(buttonIconOf(PalvoIcon::paste));
    m_pasteButton->setIconSize(QSize(24, 24));
    connect(m_pasteButton, &QToolButton::clicked, this, &ShareReceiverPage::pasteFromClipboard);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(m_pasteButton);
    column->addLayout(codeRow);

    m_passphraseLabel = makeLabel(form, {}, {.name = "passphraseLabel", .style = QStringLiteral("color: rgba(255,255,255,0.7);")});
    m_passphrase = new QLineEdit(form);
    m_passphrase->setObjectName(QStringLiteral("passphraseField"));
    m_passphrase->setStyleSheet(kShareFieldStyle);
    m_passphrase->setEchoMode(QLineEdit::Password);
    connect(m_passphrase, &QLineEdit::returnPressed, this, &ShareReceiverPage::runIntake);
    column->addWidget(m_passphraseLabel);
    column->addWidget(m_passphrase);

    m_importButton = new QPushButton(form);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setMinimumHeight(48);
    // The fill of every main button, the brand orange deepened: white on the
    // bright orange itself is too faint to read.
    m_importButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border-radius: 8px; font-size: 16pt;"
                                                 " font-weight: bold; }"));
    auto *importRow = new QHBoxLayout(m_importButton);
    auto *spinner = new QProgressBar(m_importButton);
    // A range of 0 to 0 turns the bar into a moving busy indicator without a percentage. It sits
    // inside the import button, whose text is blanked while the bar shows.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 6);
    m_spinner = spinner;
    importRow->addWidget(spinner, 0, Qt::AlignCenter);
    connect(m_importButton, &QPushButton::clicked, this, &ShareReceiverPage::runIntake);
    column->addWidget(m_importButton);

    m_statusLabel = makeLabel(form, {}, {.name = "status"});
    m_statusLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_statusLabel);
    column->addStretch();
    // Has to be added before the scanner body: render finds the form as widget 0 of the stack.
    m_body->addWidget(formHost);

    m_scannerBody = new QWidget(bodyHost);
    m_scannerLayout = new QVBoxLayout(m_scannerBody);
    m_scannerLayout->setContentsMargins(24, 24, 24, 24);
    m_closeScanner = new QPushButton(m_scannerBody);
    m_closeScanner->setObjectName(QStringLiteral("closeScanner"));
    m_closeScanner->setFlat(true);
    m_closeScanner->setStyleSheet(QStringLiteral("color: white;"));
    m_closeScanner->setIcon(buttonIconOf(PalvoLineIcon::close, Qt::white));
    connect(m_closeScanner, &QPushButton::clicked, this, &ShareReceiverPage::closeScanner);
    m_scannerLayout->addStretch(1);
    m_scannerLayout->addWidget(m_closeScanner, 0, Qt::AlignHCenter);
    m_body->addWidget(m_scannerBody);

    // retranslate returns early when no localizations are found, so the first visibility and
    // enabled states get a render call of their own.
    retranslate();
    render();
}

// A start posted by showEvent may still be waiting. It looks at this flag before it touches the
// page.
ShareReceiverPage::~ShareReceiverPage() { *m_alive = false; }

QString ShareReceiverPage::codeText() const { return m_code->text(); }

QColor ShareReceiverPage::statusColor() const
{
    const AppLocalizations &texts = l10n(this);
    // Compared whole: in some languages the success text contains another message.
    return m_status == texts.tea37() ? kSuccessColor : kMessageColor;
}

// The texts are set again here because the constructor may have found no localizations. A page can
// be shown many times, so m_started keeps the automatic import to the first.
void ShareReceiverPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    retranslate();
    if (m_started)
        return;
    m_started = true;
    // Without a clock nothing starts by itself; the token stands in the code field and the import
    // button still works.
    if (m_token && !m_token->isEmpty() && m_deps.clock) {
        // After the first frame, once.
        std::weak_ptr<bool> alive = m_alive;
        m_deps.clock->post([this, alive] {
            if (alive.lock() && *alive.lock())
                runIntake();
        });
    }
}

void ShareReceiverPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the fixed texts and ends with render, which sets those that depend on the state, such as
// the import button's.
void ShareReceiverPage::retranslate()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &texts = l10n(this);
    m_title->setText(texts.tea36());
    m_back->setToolTip(texts.lblBack());
    m_heading->setText(texts.tea35());
    m_subheading->setText(texts.tea34());
    m_scanButton->setText(texts.tea33());
    m_codeLabel->setText(texts.tea32());
    m_code->setPlaceholderText(texts.tea31(m_deps.serviceAddress));
    m_pasteButton->setToolTip(texts.tea30());
    m_passphraseLabel->setText(texts.tea29());
    m_closeScanner->setText(texts.lblClose());
    render();
}

// Derives every state-dependent property from the fields alone, so it can be called at any time
// and any number of times. A method that changes one of those fields has to call it afterwards, or
// the page keeps showing the old state.
void ShareReceiverPage::render()
{
    const AppLocalizations &texts = l10n(this);
    m_scanButton->setEnabled(!m_busy);
    m_code->setEnabled(!m_busy);
    m_pasteButton->setEnabled(!m_busy);
    m_passphraseLabel->setVisible(m_passphraseShown);
    m_passphrase->setVisible(m_passphraseShown);
    m_passphrase->setEnabled(!m_busy);
    m_importButton->setEnabled(!m_busy);
    m_importButton->setText(m_busy ? QString() : texts.tea28());
    m_spinner->setVisible(m_busy);
    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    m_statusLabel->setStyleSheet(QStringLiteral("color: %1;").arg(statusColor().name()));
    m_body->setCurrentWidget(m_scannerOpen ? m_scannerBody : m_body->widget(0));
}

// Serves the import button, the Enter key in both fields, the posted start and the scanner. The
// page stays busy from here until the result is an error, a passphrase is asked for, or the
// profile has been chosen.
void ShareReceiverPage::runIntake()
{
    if (m_busy)
        return;
    if (!localizationsOf(this) || !m_deps.intake)
        return;
    const AppLocalizations &texts = l10n(this);
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        m_status = texts.tea41();
        render();
        return;
    }
    // Set before the first wait: a second press or scan finds the page busy.
    m_busy = true;
    m_status = texts.tea40();
    render();
    // An empty field is passed on as no passphrase, so a protected share answers with
    // needsPassphrase.
    const QString passphrase = m_passphrase->text().trimmed();
    QFuture<IntakeResult> running =
        m_deps.intake->intake(code, passphrase.isEmpty() ? std::nullopt : std::optional<QString>(passphrase));
    // The answer may come seconds later, when the page is already gone; the continuation then does
    // not run.
    thenWhileAlive(running, this, [this](const IntakeResult &result) {
        const AppLocalizations &texts = l10n(this);
        // Not an error: the passphrase field appears and the next press runs the whole intake
        // again with its text. The field stays visible from then on, so a wrong passphrase can be
        // corrected in place.
        if (result.needsPassphrase) {
            m_busy = false;
            m_passphraseShown = true;
            m_status = texts.tea39();
            render();
            return;
        }
        // Choosing the profile needs both `active` and `settings`, so the page stops here without
        // them. A result with no failure set gets the general text from shareIntakeMessage.
        if (!result.ok || !m_deps.active || !m_deps.settings) {
            m_busy = false;
            m_status = shareIntakeMessage(texts, result);
            render();
            return;
        }
        // The busy state is kept until the callback, so no second import can start while the
        // profile is being switched.
        chooseProfile(this, *m_deps.active, *m_deps.settings, *result.profileId, [this] {
            const AppLocalizations &texts = l10n(this);
            m_busy = false;
            m_status = texts.tea37();
            render();
            // The success text stays readable for kLibraryDelayMs before the page leaves. Without
            // a clock the page stays where it is.
            if (m_deps.clock)
                m_leaveTimer = m_deps.clock->singleShot(usFromMs(kLibraryDelayMs), [this] {
                    if (m_deps.go)
                        m_deps.go(QStringLiteral("/library"));
                });
        });
    });
}

// An empty or blank clipboard leaves the typed code alone. Pasting only fills the field; the
// import has to be started separately.
void ShareReceiverPage::pasteFromClipboard()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (!text.isEmpty())
        m_code->setText(text);
}

void ShareReceiverPage::openScanner()
{
    if (m_busy || m_scannerOpen)
        return;
    m_scannerOpen = true;
    // The factory may be unset or return null, for instance. The scanner body then opens with just
    // its close button, so there is still a way back to the form.
    if (m_deps.makeScanner) {
        m_scanner = m_deps.makeScanner(m_scannerBody);
        if (m_scanner) {
            m_scanner->setStyleSheet(QStringLiteral("border-radius: 12px;"));
            // Placed at index 0, above the stretch and the close button that the constructor
            // added.
            m_scannerLayout->insertWidget(0, m_scanner, 1);
            connect(m_scanner, &QrScannerView::detected, this, &ShareReceiverPage::onQrDetect);
        }
    }
    render();
}

// Does nothing when the scanner is closed, so it may be called twice. It serves both the close
// button and a successful scan.
void ShareReceiverPage::closeScanner()
{
    if (!m_scannerOpen)
        return;
    m_scannerOpen = false;
    // On a successful scan this runs inside the view's own `detected` signal, so deleting it at
    // once would destroy the sender in the middle of its call.
    if (m_scanner)
        m_scanner->deleteLater(); // the camera stops with its view
    m_scanner = nullptr;
    render();
}

// Only the first text of a detection is looked at. One that arrives after closing is ignored, so a
// code held in front of the camera does not start a second import.
void ShareReceiverPage::onQrDetect(const QStringList &rawTexts)
{
    if (!m_scannerOpen || rawTexts.isEmpty() || rawTexts.first().isEmpty())
        return;
    const QString raw = rawTexts.first();
    // A QR code without a token keeps the scanner open, ready for the next detection.
    if (!ShareIntakeRepository::extractToken(raw)) {
        m_status = l10n(this).tea42();
        render();
        return;
    }
    // The raw text goes into the field, and intake cuts the token out of it again. It has to be
    // there before runIntake, which reads the field and not an argument.
    m_code->setText(raw);
    closeScanner();
    runIntake();
}
