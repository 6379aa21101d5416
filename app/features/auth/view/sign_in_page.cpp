/*
 * Builds the sign-in page from a brand panel and one card holding provider buttons, the e-mail
 * form and a switch between signing in and registering. Panel and card exist once, and
 * applyWidth() moves them between a two-column and a one-column layout. m_mode, m_busy and m_error
 * hold the state, and retranslate() writes the texts that follow from it. Submitting, resetting a
 * password and starting OAuth all refuse to run while busy, set busy, and clear it when their
 * answer arrives. The card has to be built before applyWidth() and retranslate(), which use its
 * widgets.
 */
#include "sign_in_page.h"

#include "core/async/while_alive.h"

#include "features/auth/model/auth_session_notifier.h"
#include "auth_widgets.h"

#include "core/i18n/l10n.h"
#include "core/i18n/service_errors.h"
#include "core/icons/icon_views.h"
#include "core/platform/url_launcher.h"
#include "core/widgets/logo.h"
#include "core/widgets/make_label.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QIcon>
#include <QPainter>
#include <QCoreApplication>
#include <QDialog>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Style sheet values for a provider's button. The border is a complete value, such as "1px solid
// #DADCE0" or "none"; the ink also colours the mark, so it must be a name QColor can read.
struct ProviderLook
{
    QString fill, ink, border;
};

ProviderLook providerLook(const QString &id)
{
    if (id == QLatin1String("apple"))
        return {"#000000", "#FFFFFF", "none"};
    if (id == QLatin1String("google"))
        return {"#FFFFFF", "#3C4043", "1px solid #DADCE0"};
    if (id == QLatin1String("microsoft"))
        return {"#FFFFFF", "#5E5E5E", "1px solid #DADCE0"};
    if (id == QLatin1String("line"))
        return {"#06C755", "#FFFFFF", "none"};
    if (id == QLatin1String("facebook"))
        return {"#1877F2", "#FFFFFF", "none"};
    // An id not listed above still gets a readable button, and providerMark() draws the general
    // arrow for it.
    return {"#607D8B", "#FFFFFF", "none"};
}

// A provider's 26 px mark, drawn in the button's ink on a 26 x 26 grid.
QIcon providerMark(const QString &id, const QColor &ink)
{
    // Twice the 26 grid in each direction, with the painter scaled by 2 to match. The shapes below
    // keep using grid units, and the icon has pixels to spare when shown at 26.
    QPixmap pixmap(52, 52);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (id == QLatin1String("apple")) {
        QPainterPath fruit;
        fruit.addEllipse(QRectF(4, 7, 18, 17));
        QPainterPath bite;
        bite.addEllipse(QRectF(17, 9, 8, 8));
        // The bite is cut out of the shape and not painted over it, so the button's own fill shows
        // through whatever its colour.
        p.drawPath(fruit.subtracted(bite));
        p.drawEllipse(QRectF(12, 1, 5, 6));
    } else if (id == QLatin1String("google")) {
        p.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // starts at 40 degrees and sweeps 280 to end at 320, which leaves an 80 degree gap on the
        // right for the bar.
        p.drawArc(QRectF(4, 4, 18, 18), 40 * 16, 280 * 16);
        p.drawLine(QPointF(13, 13), QPointF(22, 13));
    } else if (id == QLatin1String("microsoft")) {
        // Squares of 9 at 3 and 14 cover 3 to 12 and 14 to 23, which leaves a gap of 2 and the
        // same border of 3 on every side.
        for (const QPointF &at : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14), QPointF(14, 14)})
            p.drawRect(QRectF(at, QSizeF(9, 9)));
    } else if (id == QLatin1String("line")) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2, 3, 22, 16), 7, 7);
        bubble.moveTo(8, 18);
        bubble.lineTo(7, 24);
        bubble.lineTo(14, 18);
        p.drawPath(bubble.simplified());
    } else if (id == QLatin1String("facebook")) {
        p.drawEllipse(QRectF(1, 1, 24, 24));
        // The letter is drawn in the same blue as this provider's fill in providerLook(), so it
        // looks cut out of the disc. Change both together.
        p.setPen(QPen(QColor(0x18, 0x77, 0xF2), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(14.5, 11), QPointF(14.5, 25));
        p.drawLine(QPointF(10.5, 13), QPointF(18.5, 13));
        // A quarter circle from the top to the left of its box. It ends at (14.5, 11), just where
        // the stem begins.
        p.drawArc(QRectF(14.5, 6, 6, 10), 90 * 16, 90 * 16);
    } else {
        // Into a door: the sign-in arrow.
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(23, 3), QPointF(23, 23), QPointF(14, 23)}));
        p.drawLine(QPointF(3, 13), QPointF(17, 13));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(17, 13), QPointF(12, 18)}));
    }
    return QIcon(pixmap);
}

// Returns the scroll area and hands out the layout of the widget inside it, which the caller fills
// later. The inner widget follows the width of the view, so its content can wrap.
QWidget *scrollingHost(QWidget *parent, QVBoxLayout **layout)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    *layout = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    return scroll;
}
} // namespace

SignInBrandPanel::SignInBrandPanel(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("brandPanel"));
    m_layout->setContentsMargins(32, 32, 32, 32);
    rebuild();
}

// An unchanged value returns early, since a rebuild throws away and recreates every child.
void SignInBrandPanel::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    rebuild();
}

// Empties the panel and builds it for the current size and language. It can be called at any time
// and as often as needed; without a catalogue the panel simply stays empty.
void SignInBrandPanel::rebuild()
{
    // takeAt() hands the item over to the caller. The stretches have no widget, and deleting null
    // does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!localizationsOf(this))
        return; // built again once the catalogue is above it
    const AppLocalizations &texts = l10n(this);
    m_layout->addStretch();
    m_layout->addWidget(new PalvoLogo(m_compact ? 72 : 104, true, true, this), 0, Qt::AlignHCenter);
    auto *tagline = makeLabel(this);
    tagline->setText(texts.ui32());
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    m_layout->addWidget(tagline);
    if (m_compact) {
        auto *summary = makeLabel(this);
        summary->setText(texts.ui27());
        summary->setAlignment(Qt::AlignHCenter);
        summary->setStyleSheet(QStringLiteral("color: white;"));
        m_layout->addWidget(summary);
    } else {
        // The list of benefits appears only in the large form; the compact one makes do with a
        // single summary line.
        const std::pair<QString, QString> benefits[] = {{QStringLiteral("📱"), texts.ui31()},
                                                        {QStringLiteral("⏱️"), texts.ui30()},
                                                        {QStringLiteral("👨\u200D👩\u200D👧"), texts.ui29()},
                                                        {QStringLiteral("🎤"), texts.ui28()}};
        for (const auto &[emoji, text] : benefits) {
            auto *row = new QWidget(this);
            auto *rowLayout = new QHBoxLayout(row);
            auto *tile = makeLabel(row);
            tile->setText(emoji);
            tile->setWordWrap(false); // one symbol: the family is joined into one
            tile->setFixedSize(44, 44);
            tile->setAlignment(Qt::AlignCenter);
            tile->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.25); border-radius: 12px;"));
            auto *label = makeLabel(row);
            label->setText(text);
            label->setStyleSheet(QStringLiteral("color: white;"));
            rowLayout->addWidget(tile);
            rowLayout->addWidget(label, 1);
            m_layout->addWidget(row);
        }
    }
    m_layout->addStretch();
}

void SignInBrandPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient warm(rect().topLeft(), rect().bottomRight());
    // Deep enough that the white texts on it read well at either end.
    warm.setColorAt(0, QColor(0xE8, 0x59, 0x0C));
    warm.setColorAt(1, QColor(0xC2, 0x25, 0x5C));
    painter.fillRect(rect(), warm);
}

SignInPage::SignInPage(AuthSessionNotifier &auth, UrlLauncher &launcher, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_launcher(launcher), m_brand(new SignInBrandPanel(this))
{
    // Must come first: the calls below move the card and write to its labels.
    m_card = buildCard();
    m_stack = new QStackedLayout(this);
    auto *wide = new QWidget(this);
    m_wideRow = new QHBoxLayout(wide);
    m_wideRow->setContentsMargins(0, 0, 0, 0);
    // The wide row and the narrow column each get their own scroll area, and card and panel move
    // between them. In the wide form only the card scrolls.
    QWidget *cardScroll = scrollingHost(wide, &m_cardHost);
    m_wideRow->addWidget(cardScroll, 4);
    m_stack->addWidget(wide);
    m_stack->addWidget(scrollingHost(this, &m_column));
    // Once: the narrow build inserts brand and card above it each time.
    m_column->addStretch();
    // The width at this point is seldom the final one. It makes sure that one layout is chosen
    // from the start, and resizeEvent() corrects it later.
    applyWidth(width());
    retranslate();

    // The page can be used before the answer comes. The provider box stays hidden until a list
    // that is not empty arrives.
    thenWhileAlive(m_auth.fetchProviders(), this, [this](const QList<AuthProvider> &providers) { setProviders(providers); });
}

// Creates the card's widgets and connections but leaves the texts to retranslate(), so the card
// can be built before there is a catalogue.
QWidget *SignInPage::buildCard()
{
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setMaximumWidth(440);
    auto *layout = new QVBoxLayout(card);
    m_title = makeLabel(card, {}, {.name = "title"});
    m_title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
    m_subtitle = makeLabel(card, {}, {.name = "subtitle"});
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);

    m_providerBox = new QWidget(card);
    m_providerLayout = new QVBoxLayout(m_providerBox);
    m_providerLayout->setContentsMargins(0, 0, 0, 0);
    // Not put into the layout here: setProviders() places it below the last button each time.
    m_divider = makeLabel(m_providerBox, {}, {.name = "divider"});
    m_divider->setAlignment(Qt::AlignHCenter);
    m_providerBox->hide();
    layout->addWidget(m_providerBox);

    m_emailLabel = makeLabel(card);
    auto *emailRow = new QHBoxLayout;
    emailRow->addWidget(new PalvoIconView(PalvoIcon::mail, 20, std::nullopt, false, card));
    m_email = new QLineEdit(card);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    emailRow->addWidget(m_email, 1);
    m_emailError = makeLabel(card, {}, {.name = "emailError"});
    m_emailError->setStyleSheet(QStringLiteral("color: #C62828;"));
    layout->addWidget(m_emailLabel);
    layout->addLayout(emailRow);
    layout->addWidget(m_emailError);

    m_passwordLabel = makeLabel(card);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(new PalvoIconView(PalvoIcon::lock, 20, std::nullopt, false, card));
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    // The field holds no more than 128 characters; longer input is cut at that length.
    m_password->setMaxLength(128);
    passwordRow->addWidget(m_password, 1);
    m_eye = new QToolButton(card);
    m_eye->setObjectName(QStringLiteral("eye"));
    m_eye->setCheckable(true);
    m_eye->setIcon(buttonIconOf(PalvoIcon::eye));
    m_eye->setIconSize(QSize(22, 22));
    passwordRow->addWidget(m_eye);
    m_passwordHint = makeLabel(card, {}, {.name = "passwordHint"});
    m_passwordError = makeLabel(card, {}, {.name = "passwordError"});
    m_passwordError->setStyleSheet(QStringLiteral("color: #C62828;"));
    layout->addWidget(m_passwordLabel);
    layout->addLayout(passwordRow);
    layout->addWidget(m_passwordHint);
    layout->addWidget(m_passwordError);

    m_errorBox = new QWidget(card);
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    // The selector names the box, so the background and the rounded corners do not spread to the
    // icon and label inside it.
    m_errorBox->setStyleSheet(QStringLiteral("#errorBox { background: #FDECEA; border-radius: 8px; }"));
    auto *errorRow = new QHBoxLayout(m_errorBox);
    errorRow->addWidget(new PalvoIconView(PalvoIcon::warning, 20, std::nullopt, false, m_errorBox));
    m_errorLabel = makeLabel(m_errorBox, {}, {.name = "errorText"});
    errorRow->addWidget(m_errorLabel, 1);
    m_errorBox->hide();
    layout->addWidget(m_errorBox);

    m_submit = new QPushButton(card);
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->setMinimumHeight(48);
    // The ring sits inside the button. setBusy() finds it by its object name, and retranslate()
    // empties the button's text meanwhile so that the two do not overlap.
    auto *ringRow = new QHBoxLayout(m_submit);
    auto *ring = new QProgressBar(m_submit);
    ring->setObjectName(QStringLiteral("busyRing"));
    ring->setRange(0, 0); // runs until hidden
    ring->setTextVisible(false);
    ring->setFixedSize(22, 22);
    ring->hide();
    ringRow->addWidget(ring, 0, Qt::AlignCenter);
    m_forgot = new QPushButton(card);
    m_forgot->setObjectName(QStringLiteral("forgot"));
    m_forgot->setFlat(true);
    m_switchMode = new QPushButton(card);
    m_switchMode->setObjectName(QStringLiteral("switchMode"));
    m_switchMode->setFlat(true);
    layout->addWidget(m_submit);
    layout->addWidget(m_forgot);
    layout->addWidget(m_switchMode);

    auto *chips = new QHBoxLayout;
    // The order here fixes the order in m_chips, and retranslate() assigns its three texts by
    // index. A chip added or moved here needs the same change there.
    for (PalvoIcon icon : {PalvoIcon::moneyOff, PalvoIcon::timer, PalvoIcon::lock}) {
        auto *chip = new QWidget(card);
        chip->setObjectName(QStringLiteral("trustChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#trustChip { background: #F1F3F4; border-radius: 10px; }"));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(new PalvoIconView(icon, 16, false, false, chip));
        // Wraps in its chip: three chips share the card's width in every language.
        QLabel *text = makeLabel(chip);
        row->addWidget(text);
        m_chips.append(text);
        chips->addWidget(chip);
    }
    layout->addLayout(chips);
    m_footnote = makeLabel(card, {}, {.name = "footnote"});
    layout->addWidget(m_footnote);

    connect(m_submit, &QPushButton::clicked, this, &SignInPage::submit);
    // The e-mail field's "next" action.
    connect(m_email, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(Qt::TabFocusReason); });
    // The text fields stay enabled during a request, so Return can still arrive while the submit
    // button is disabled.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            submit();
    });
    connect(m_forgot, &QPushButton::clicked, this, &SignInPage::forgotPassword);
    connect(m_switchMode, &QPushButton::clicked, this, &SignInPage::flipMode);
    // The icon shows what the next press does: the crossed state while the password is readable,
    // the plain eye while it is hidden.
    connect(m_eye, &QToolButton::toggled, this, [this](bool visible) {
        m_password->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
        m_eye->setIcon(buttonIconOf(visible ? PalvoIcon::eyeOff : PalvoIcon::eye));
    });
    return card;
}

void SignInPage::resizeEvent(QResizeEvent *event)
{
    applyWidth(event->size().width());
    QWidget::resizeEvent(event);
}

// Chooses the layout for a width and does nothing while the choice stays the same, so plain
// resizing does not rebuild the brand panel.
void SignInPage::applyWidth(int width)
{
    const bool twoColumn = width >= kTwoColumnWidth;
    // m_twoColumn means nothing before the first choice, so m_layoutChosen lets the first call
    // through whatever its value.
    if (m_layoutChosen && twoColumn == m_twoColumn)
        return;
    m_layoutChosen = true;
    m_twoColumn = twoColumn;
    m_brand->setCompact(!twoColumn);
    if (twoColumn) {
        // Inserting a widget into a layout under another parent also takes it out of its old one.
        // The card is moved and not rebuilt, so typed text and messages survive. The stretch of 5
        // stands against 4 for the card's side, about five ninths of the width.
        m_wideRow->insertWidget(0, m_brand, 5);
        m_cardHost->insertWidget(0, m_card, 0, Qt::AlignHCenter | Qt::AlignVCenter);
        m_stack->setCurrentIndex(0);
    } else {
        m_column->insertWidget(0, m_brand);
        m_column->insertWidget(1, m_card, 0, Qt::AlignHCenter);
        m_stack->setCurrentIndex(1);
    }
}

void SignInPage::changeEvent(QEvent *event)
{
    // A new parent can bring a catalogue within reach that was not there when the page was built,
    // so it is handled like a change of language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
        m_brand->rebuild();
        retranslate();
    }
    QWidget::changeEvent(event);
}

// Writes every text of the card from m_mode, m_busy and m_error. setBusy(), setProviders() and
// flipMode() call it as well, so it must stay free of side effects beyond the widgets.
void SignInPage::retranslate()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &texts = l10n(this);
    const bool reg = m_mode == SignInMode::Register;
    m_title->setText(reg ? texts.ui53() : texts.ui52());
    m_subtitle->setText(reg ? texts.ui51() : texts.ui50());
    m_divider->setText(texts.ui49());
    m_emailLabel->setText(texts.ui48());
    m_passwordLabel->setText(texts.ui45());
    m_passwordHint->setText(texts.ui44());
    m_passwordHint->setVisible(reg);
    // Empty while busy, because the ring stands in the middle of the button then.
    m_submit->setText(m_busy ? QString() : (reg ? texts.ui40() : texts.ui39()));
    m_forgot->setText(texts.ui38());
    m_forgot->setVisible(!reg);
    m_switchMode->setText(reg ? texts.ui37() : texts.ui36());
    m_chips[0]->setText(texts.plan1());
    m_chips[1]->setText(texts.ui35());
    m_chips[2]->setText(texts.ui34());
    m_footnote->setText(texts.ui33());
    const auto buttons = m_providerBox->findChildren<QPushButton *>();
    // A button reads a single & as the mark of a shortcut key and would not show it. Doubled, a
    // label such as "A & B" becomes "A && B" and is shown with one &.
    for (QPushButton *button : buttons)
        button->setText(texts.fx21(button->property("providerLabel").toString()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Puts the stored error through serviceErrorMessage() again for the current language. It is
    // also what hides the box after flipMode() has reset m_error.
    setError(m_error);
}

// Replaces the provider buttons. It may be called repeatedly, and the list may be empty, which
// hides the whole box along with its divider.
void SignInPage::setProviders(const QList<AuthProvider> &providers)
{
    m_providers = providers;
    // Buttons are found by type here, in setBusy() and in retranslate(), so the box must hold no
    // push button that does not belong to a provider. Deleting a button also takes it out of the
    // layout.
    qDeleteAll(m_providerBox->findChildren<QPushButton *>());
    for (const AuthProvider &provider : providers) {
        auto *button = new QPushButton(m_providerBox);
        button->setObjectName(QStringLiteral("provider_") + provider.id);
        button->setProperty("providerId", provider.id);
        // Kept on the button so that retranslate() can form the full text again in another
        // language; this is the only place the button holds the bare label.
        button->setProperty("providerLabel", provider.label);
        button->setMinimumHeight(50);
        const ProviderLook look = providerLook(provider.id);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: 12px;"
                                             " font-weight: bold; }")
                                  .arg(look.fill, look.ink, look.border));
        button->setIcon(providerMark(provider.id, QColor(look.ink)));
        button->setIconSize(QSize(26, 26));
        // The list can arrive while a request is already running, and new buttons must not allow a
        // second one.
        button->setEnabled(!m_busy);
        connect(button, &QPushButton::clicked, this, [this, id = provider.id] { startOAuth(id); });
        m_providerLayout->insertWidget(m_providerLayout->count(), button);
    }
    // On a second call the divider is still in the layout and the new buttons were added after it,
    // so it is taken out and put last again. On the first call there is nothing to remove.
    m_providerLayout->removeWidget(m_divider);
    m_providerLayout->addWidget(m_divider);
    m_providerBox->setVisible(!providers.isEmpty());
    retranslate();
}

// Locks everything that could start another request and shows the ring. The two text fields and
// the eye stay usable. Each call with true needs a matching call with false on every path that
// leaves the page in place.
void SignInPage::setBusy(bool busy)
{
    m_busy = busy;
    m_submit->setEnabled(!busy);
    m_submit->findChild<QProgressBar *>(QStringLiteral("busyRing"))->setVisible(busy);
    m_forgot->setEnabled(!busy);
    m_switchMode->setEnabled(!busy);
    for (QPushButton *button : m_providerBox->findChildren<QPushButton *>())
        button->setEnabled(!busy);
    retranslate();
}

// Stores the error as given and turns it into text only for the label, so retranslate() can repeat
// the step. An empty optional hides the box.
void SignInPage::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorBox->setVisible(error.has_value());
    m_errorLabel->setText(error ? serviceErrorMessage(this, error) : QString());
}

// Keeps what was typed but drops all messages, since the password is checked against the mode and
// an old message may no longer apply.
void SignInPage::flipMode()
{
    if (m_busy)
        return;
    m_mode = m_mode == SignInMode::Register ? SignInMode::Login : SignInMode::Register;
    m_emailError->clear();
    m_passwordError->clear();
    m_error.reset();
    retranslate();
}

// Checks both fields, sends the request for the current mode and handles the answer. Signing in
// ends with signedIn at once; registering first shows the mail notice and emits signedIn when that
// is closed.
void SignInPage::submit()
{
    if (m_busy)
        return;
    const AppLocalizations &texts = l10n(this);
    // Both checks run before either result is acted on, so two bad fields show both messages at
    // once. A field without an error has its old message replaced too.
    const SignInFieldError emailError = checkSignInEmail(m_email->text());
    const SignInFieldError passwordError = checkSignInPassword(m_password->text(), m_mode);
    m_emailError->setText(signInFieldErrorText(texts, emailError));
    m_passwordError->setText(signInFieldErrorText(texts, passwordError));
    if (emailError != SignInFieldError::None || passwordError != SignInFieldError::None)
        return;
    setError(std::nullopt);
    setBusy(true);
    // Blanks around the address are dropped; the password is sent exactly as typed.
    const QString email = m_email->text().trimmed();
    const bool registering = m_mode == SignInMode::Register;
    QFuture<std::optional<QString>> result = registering ? m_auth.registerWithEmail(email, m_password->text())
                                                         : m_auth.signInWithEmail(email, m_password->text());
    // The token is copied into the continuation and then into the notice's handler, so it lives on
    // after submit() returns, until the notice is closed. With no m_holdRoute set it stays null.
    std::shared_ptr<void> hold = m_holdRoute ? m_holdRoute() : nullptr;
    // Read now: a registration that switches the account replaces every page,
    // and the notice then waits over the window.
    const QStringList notice{texts.ui59(), texts.fx19(email), texts.ui58()};
    QPointer<SignInPage> self(this);
    QPointer<QWidget> window(this->window());
    // The application is the context here and not the page, because the notice must still appear
    // when the page is gone. Both pointers are guarded and have to be checked before use.
    result.then(QCoreApplication::instance(), [self, window, registering, notice, hold](const std::optional<QString> &error) {
        if (self)
            self->setBusy(false);
        // Handles any failure and a plain sign-in. With the page already gone there is nobody to
        // tell, so nothing happens.
        if (error || !registering) {
            if (self && error)
                self->setError(error);
            else if (self)
                Q_EMIT self->signedIn();
            return;
        }
        // The notice belongs to the page while that exists, else to the window it was in. If both
        // are gone, it is skipped.
        QWidget *host = self ? self.data() : window.data();
        if (!host)
            return;
        // `closed` stays empty because it would be tied to the host. The connection below hangs on
        // the application, so it also works when the page has gone.
        QDialog *dialog = showMailNotice(host, "verifyNotice", notice[0], notice[1], notice[2], {});
        // Queued: going on replaces the page the notice belongs to.
        QObject::connect(dialog, &QDialog::finished, QCoreApplication::instance(), [self, hold]() mutable {
            if (self)
                Q_EMIT self->signedIn();
            // Released only after signedIn was emitted, so the hold covers that step as well.
            hold.reset();
        }, Qt::QueuedConnection);
    });
}

// Needs only the e-mail field. An address that cannot be used is reported in the general error
// box, and no request is sent.
void SignInPage::forgotPassword()
{
    if (m_busy)
        return;
    const QString email = m_email->text().trimmed();
    if (!canRequestPasswordReset(email)) {
        setError(l10n(this).ui56());
        return;
    }
    setBusy(true);
    thenWhileAlive(m_auth.requestPasswordReset(email), this, [this](bool) {
        setBusy(false);
        showResetNotice(); // the same notice whatever the service said
    });
}

// No callback is passed: closing the notice leaves the page as it was, with the address still
// filled in.
void SignInPage::showResetNotice()
{
    const AppLocalizations &texts = l10n(this);
    showMailNotice(this, "resetNotice", texts.ui55(), texts.ui54(), QStringLiteral("OK"));
}

// Works in two steps: it asks for the provider's start address, then hands that to the launcher.
// Busy covers only the first step, and signedIn is not emitted here, so the user can try again or
// choose another way once the address was opened.
void SignInPage::startOAuth(const QString &providerId)
{
    if (m_busy)
        return;
    setBusy(true);
    setError(std::nullopt);
    thenWhileAlive(m_auth.oauthStartUrl(providerId), this, [this](const OAuthStart &start) {
        setBusy(false);
        if (start.error) {
            setError(l10n(this).fx20(serviceErrorMessage(this, start.error)));
            return;
        }
        // A launcher that reports failure leaves the user on this page, so the error is shown here
        // in the same frame as a refused start.
        if (!m_launcher.openUrl(QUrl(start.address)))
            setError(l10n(this).fx20(QStringLiteral("Exception: ") + l10n(this).ui57()));
    });
}
