/*
 * Asks for consent and then for the birth year before the app is used, each on a card over the
 * page's window. runFirstUseScreens() starts the chain after a short delay; each showIfNeeded()
 * either finds its answer already given and reports false, or shows its card and reports true once
 * the card has closed. A card closes itself only after its answer is stored, so a refused write
 * leaves it open for another try. Both cards share a base that offers the language choice and
 * renews their texts when the language changes.
 */
#include "first_use_screens.h"

#include "core/async/while_alive.h"
#include "core/i18n/l10n.h"
#include "core/i18n/language_views.h"
#include "core/icons/icon_views.h"
#include "core/platform/url_launcher.h"
#include "core/privacy/privacy_pages.h"
#include "core/time/clock.h"
#include "core/widgets/make_label.h"
#include "core/widgets/message_bar.h"
#include "core/widgets/modal_barrier.h"
#include "features/settings/model/settings_repository.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

} // namespace

FirstUseCard::FirstUseCard(LocaleController *locale, QWidget *parent) : DialogCard(parent)
{
    // Installed as the card's own layout; the derived cards fetch it with layout() and add their
    // rows below the language chip.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    // The chip needs a controller to act on, so a null `locale` simply leaves it out.
    if (locale) {
        auto *top = new QHBoxLayout;
        top->addStretch();
        auto *chip = new LanguageChip(*locale, this);
        chip->setObjectName(QStringLiteral("languageChip"));
        top->addWidget(chip);
        layout->addLayout(top);
    }
}

const AppLocalizations &FirstUseCard::catalogue() const
{
    return l10n(this);
}

void FirstUseCard::changeEvent(QEvent *event)
{
    // Each entry writes one widget's text from a catalogue. Running them all again changes the
    // language in place, so a chosen year or a scroll position is kept.
    if (event->type() == QEvent::LanguageChange)
        for (const auto &apply : m_texts)
            apply(catalogue());
    DialogCard::changeEvent(event);
}

AgeScreenSheet::AgeScreenSheet(AgeBandState &band, SettingsRepository &settings, QWidget *parent, int currentYear,
                               LocaleController *locale)
    : FirstUseCard(locale, parent), m_band(band), m_settings(settings), m_currentYear(currentYear),
      m_years(new QListWidget(this)), m_confirm(new QPushButton(this))
{
    setObjectName(QStringLiteral("ageScreenSheet"));
    // The cast relies on FirstUseCard's constructor having installed a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(texted(makeLabel(this, {}, {.style = QStringLiteral("font-weight: bold; font-size: 20px;")}),
                             &AppLocalizations::ageTitle));
    layout->addWidget(texted(makeLabel(this), &AppLocalizations::ageBody));
    // confirm() computes the year from the row number, so this list must start at the current year
    // and go down by one per row.
    for (int year : ageSheetYears(currentYear))
        m_years->addItem(QString::number(year));
    m_years->setMaximumHeight(260);
    m_years->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_years);
    m_years->setObjectName(QStringLiteral("years"));
    m_confirm->setObjectName(QStringLiteral("confirm"));
    texted(m_confirm, &AppLocalizations::ageConfirm);
    // No year is chosen at first, so there is nothing to confirm until a row becomes current.
    m_confirm->setEnabled(false);
    layout->addWidget(m_confirm);
    setMinimumWidth(320);
    // A row of -1 means no selection and turns the button off again.
    connect(m_years, &QListWidget::currentRowChanged, this, [this](int row) { m_confirm->setEnabled(row >= 0); });
    connect(m_confirm, &QPushButton::clicked, this, &AgeScreenSheet::confirm);
    m_years->scrollToTop();
}

void AgeScreenSheet::confirm()
{
    const int row = m_years->currentRow();
    if (row < 0)
        return;
    // Row 0 is the current year: with 2024 as the current year, row 10 stands for 2014. The year
    // handed to the constructor is used for both the list and the band, so a sheet left open over
    // New Year stays consistent.
    const AgeBand band = bandForBirthYear(m_currentYear - row, m_currentYear);
    m_confirm->setEnabled(false);
    // Stored first: a refused answer is said and asked again, as the next start would.
    thenWhileAlive(m_settings.setAgeBand(band), this, [this, band](const DbStatus &status) {
        // On a refused write neither the mirror nor the signal follows. The sheet stays open with
        // its row still chosen, and the button is turned on again.
        if (!writeStored(this, "Settings", SettingKeys::ageBand.name(), status)) {
            m_confirm->setEnabled(true);
            return;
        }
        // The mirror is set before the signal, so whoever reacts to confirmed() already reads the
        // new band.
        m_band.set(band);
        Q_EMIT confirmed();
    });
}

void AgeScreenSheet::showIfNeeded(QWidget *context, AgeBandState &band, SettingsRepository &settings,
                                  std::function<void(bool)> done, LocaleController *locale)
{
    // A known band, or no widget to show the sheet over, ends the step at once; `false` tells the
    // caller that nothing was shown.
    if (!context || band.value() != AgeBand::unknown)
        return done(false);
    QWidget *window = context->window();
    auto *sheet = new AgeScreenSheet(band, settings, window, QDate::currentDate().year(), locale);
    ModalBarrier *barrier = new ModalBarrier(
        window, sheet,
        [sheet](QSize size) {
            // Places the sheet at the bottom edge, centred, at least 480 wide where the window
            // allows it. In a window of 1000 by 700 a hint of 400 by 500 gives a width of 480, a
            // left edge of 260 and a top of 200. In a window 360 wide it fills the whole width.
            const QSize hint = sheet->sizeHint().boundedTo(size);
            const int width = qMin(size.width(), qMax(hint.width(), 480));
            return QRect((size.width() - width) / 2, size.height() - hint.height(), width, hint.height());
        },
        false);
    // The sheet does not close itself: its signal finishes the barrier, and the barrier's end
    // calls `done`.
    connect(sheet, &AgeScreenSheet::confirmed, barrier, [barrier] { barrier->finish(); });
    connect(barrier, &ModalBarrier::finished, barrier, [done = std::move(done)](const QVariant &) { done(true); });
}

ConsentScreen::ConsentScreen(SettingsRepository &settings, UrlLauncher &urls, QUrl serviceBase, QWidget *parent,
                             LocaleController *locale)
    : FirstUseCard(locale, parent), m_settings(settings), m_urls(urls), m_base(std::move(serviceBase)),
      m_agree(new QPushButton(this))
{
    setObjectName(QStringLiteral("consentScreen"));
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(texted(makeLabel(this, {}, {.style = QStringLiteral("font-weight: bold; font-size: 20px;")}),
                             &AppLocalizations::consentTitle));
    layout->addWidget(texted(makeLabel(this), &AppLocalizations::consentLead));

    auto *points = new QWidget;
    auto *pointsLayout = new QVBoxLayout(points);
    // Pairs each icon with a pointer to a catalogue method instead of a ready string, so texted()
    // can fetch the text again after a language change.
    const std::pair<PalvoIcon, Text> rows[] = {{PalvoIcon::cloudUpload, &AppLocalizations::consentSync},
                                               {PalvoIcon::camera, &AppLocalizations::consentCamera},
                                               {PalvoIcon::check, &AppLocalizations::consentOnlyFamily}};
    constexpr int kPointIcon = 28;
    for (const auto &[icon, text] : rows) {
        auto *row = new QHBoxLayout;
        row->addWidget(new PalvoIconView(icon, kPointIcon, std::nullopt, false, points), 0, Qt::AlignTop);
        // Read from the top, its first line level with the icon's middle, however many lines it wraps to.
        QLabel *label = makeLabel(points);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(0, qMax(0, (kPointIcon - label->fontMetrics().height()) / 2), 0, 0);
        row->addWidget(texted(label, text), 1);
        pointsLayout->addLayout(row);
    }
    pointsLayout->addStretch(); // a tall screen's spare room goes below the points, not between them
    // Only the points scroll. The title, the links and the agree button lie outside this area, so
    // they stay in view on a low window.
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(points);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    layout->addWidget(
        texted(makeLabel(this, {}, {.style = QStringLiteral("font-size: 11px; color: grey;")}), &AppLocalizations::consentDocs));
    auto *links = new QHBoxLayout;
    auto *terms = texted(new QPushButton(this), &AppLocalizations::consentTerms);
    auto *policy = texted(new QPushButton(this), &AppLocalizations::consentPrivacy);
    for (QPushButton *link : {terms, policy}) {
        link->setFlat(true);
        // Link-sized rather than a main button's padding and type: both stay whole in one row.
        link->setStyleSheet(QStringLiteral("QPushButton { text-decoration: underline; padding: 0 4px; font-size: 16px; }"));
        links->addWidget(link);
    }
    links->addStretch();
    layout->addLayout(links);
    m_agree->setObjectName(QStringLiteral("agree"));
    texted(m_agree, &AppLocalizations::consentAgree);
    layout->addWidget(m_agree);
    setMaximumWidth(520);

    connect(terms, &QPushButton::clicked, this, &ConsentScreen::openTerms);
    connect(policy, &QPushButton::clicked, this, &ConsentScreen::openPolicy);
    connect(m_agree, &QPushButton::clicked, this, [this] {
        // Off while the write runs, so a second click cannot start another.
        m_agree->setEnabled(false);
        // A refused agreement is said and asked again, as the next start would.
        thenWhileAlive(m_settings.setConsent(), this, [this](const DbStatus &status) {
            if (!writeStored(this, "Settings", SettingKeys::consentPolicyVersion.name(), status)) {
                m_agree->setEnabled(true);
                return;
            }
            // Sent only once the consent is stored; this signal is what closes the screen.
            Q_EMIT agreed();
        });
    });
}

// Looked up at each click, so the documents open in the language the screen shows then.
QString ConsentScreen::languageCode() const
{
    return viewLocale(this).language;
}

void ConsentScreen::openTerms()
{
    m_urls.openUrl(termsUrlFor(languageCode(), m_base));
}

void ConsentScreen::openPolicy()
{
    m_urls.openUrl(policyUrlFor(languageCode(), m_base));
}

void ConsentScreen::showIfNeeded(QWidget *context, SettingsRepository &settings, UrlLauncher &urls,
                                 const QUrl &serviceBase, std::function<void(bool)> done, LocaleController *locale)
{
    // Reading the stored version takes time, and the page may be gone when it arrives. The
    // repository and the launcher are captured by reference and must outlive both the read and the
    // screen.
    QPointer<QWidget> page(context);
    settings.getConsentVersion().then(context, [page, &settings, &urls, serviceBase, done,
                                                locale](const DbResult<QString> &version) {
        // Only a successful read of exactly the current version skips the screen. A failed read,
        // or consent to another version of the policy, asks again.
        if (!page || (version.ok() && version.value() == QLatin1String(SettingsRepository::kConsentPolicyVersion)))
            return done(false);
        QWidget *window = page->window();
        auto *screen = new ConsentScreen(settings, urls, serviceBase, window, locale);
        ModalBarrier *barrier = new ModalBarrier(
            window, screen,
            [screen](QSize size) {
                // Leaves 16 pixels free on each side of a narrow window and uses at most 86
                // percent of its height. In a window of 1000 by 800 the width is 520 and the
                // height at most 688, which puts a full-height card at 240, 56.
                const int width = qMin(520, size.width() - 32);
                // heightForWidth() is not positive when the layout's height does not depend on its
                // width; the size hint is used then.
                const int height = qMin(screen->heightForWidth(width) > 0 ? screen->heightForWidth(width)
                                                                          : screen->sizeHint().height(),
                                        int(size.height() * 0.86));
                return QRect((size.width() - width) / 2, (size.height() - height) / 2, width, height);
            },
            false);
        connect(screen, &ConsentScreen::agreed, barrier, [barrier] { barrier->finish(); });
        connect(barrier, &ModalBarrier::finished, barrier, [done](const QVariant &) { done(true); });
    });
}

// Runs the two steps strictly one after the other, the age sheet starting from the consent step's
// callback. Both callbacks ignore whether a card was shown, so `settled` also runs when there was
// nothing to ask. If the page is deleted on the way, the chain stops and `settled` is not called.
void runFirstUseScreens(QWidget *page, FirstUseDeps deps, std::function<void()> settled)
{
    QPointer<QWidget> guard(page);
    // `deps` is copied into the callbacks, but the objects it points to are not. The timers,
    // settings, launcher and band must be set and must live until the chain ends; `locale` may be
    // null.
    singleShotWhileAlive(*deps.timers, page, usFromMs(kFirstUseDelayMs), [guard, deps, settled] {
        if (!guard)
            return;
        ConsentScreen::showIfNeeded(
            guard, *deps.settings, *deps.urls, deps.serviceBase,
            [guard, deps, settled](bool) {
                if (!guard)
                    return;
                // Started only after the consent step has reported, so the two cards never lie
                // over each other.
                AgeScreenSheet::showIfNeeded(guard, *deps.band, *deps.settings, [guard, settled](bool) {
                    if (guard && settled)
                        settled();
                }, deps.locale);
            },
            deps.locale);
    });
}
