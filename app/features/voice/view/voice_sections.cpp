/*
 * Builds the voice settings widgets and keeps them in step with the settings, the mirrors and the
 * recognizer. Both classes follow one cycle: the constructor creates the widgets and connects the
 * signals, and render() then copies the current state and translated texts into them, again after
 * a change signal or a language change. A click in VoiceSections starts a settings write, and its
 * continuation updates a mirror or the recognizer once writeStored accepts the status.
 * VoiceModelSection has a second step, rebuildRows(), which recreates the microphone rows and has
 * to run before render() checks one of them.
 */
#include "voice_sections.h"

#include "core/widgets/make_label.h"
#include "core/widgets/message_bar.h"
#include "core/async/while_alive.h"
#include "features/settings/model/settings_repository.h"
#include "features/settings/model/settings_state.h"
#include "features/settings/view/general_sections.h"
#include "features/settings/view/settings_kit.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/icons/palvo_icon.h"
#include "core/widgets/toggles.h"
#include "features/startup/view/progress_spinner.h"
#include "features/voice/model/micgate.h"
#include "features/voice/model/voice_locales.h"
#include "features/voice/model/voice_recognizer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Returns the frame and, through layout, the empty column inside it. Callers add the frame to
// their own column first and fill the inner one afterwards.
QWidget *card(QWidget *parent, QVBoxLayout *&layout)
{
    auto *box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    layout = new QVBoxLayout(box);
    return box;
}

QIcon buttonIcon(PalvoIcon icon)
{
    return QIcon(QPixmap::fromImage(PalvoAssets::image(path(icon, false))));
}

// A row of an icon beside a title (a label or a switch) and a subtitle.
QWidget *iconRow(PalvoIcon icon, QWidget *title, QLabel *sub, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new PalvoIconView(icon, 24, std::nullopt, false, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    // Both widgets arrive with another parent. Moving them makes the row their owner, while the
    // pointers the caller keeps stay valid.
    title->setParent(row);
    sub->setParent(row);
    texts->addWidget(title);
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    return row;
}

// The capture library's report: not found, failed to load, or the recognizer's
// start-up report, the library's log (when it wrote one) and its probe of the
// chosen microphone.
QString micgateDiagnostic(const AppLocalizations &t, const QString &programFolder, const VoiceRecognizer &recognizer)
{
    const QString path = QDir(programFolder).filePath(Micgate::libraryName());
    const QString shown = QDir::toNativeSeparators(path);
    // Checked before loading so that a missing file gets its own message instead of a general load
    // error.
    if (!QFileInfo::exists(path))
        return t.se6(shown);
    const MicgateLoad load = Micgate::tryLoadOrThrow(path);
    if (!load.library)
        return t.se7(load.error, shown);
    // Read before the probe at the end runs, so this text is what the library held up to that
    // moment.
    const QString startLog = load.library->getDiagLog();
    QStringList parts{QStringLiteral("--- VoskRealBackend.initialize ---\n") + recognizer.getInitLog()};
    if (!startLog.isEmpty())
        parts << QStringLiteral("--- wasapi_start log ---\n") + startLog;
    parts << QStringLiteral("--- wasapi_probe ---\n") + load.library->probe(recognizer.state().selectedDeviceId);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

// The rows box and its layout must exist before the first rebuildRows(), and the rows before the
// first render(). The recognizer is held by reference and has to outlive the section.
VoiceModelSection::VoiceModelSection(VoiceRecognizer &recognizer, QString programFolder, QWidget *parent)
    : QWidget(parent), m_recognizer(recognizer), m_programFolder(std::move(programFolder))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    QVBoxLayout *status = nullptr;
    column->addWidget(card(this, status));
    auto *statusRow = new QHBoxLayout;
    m_micIcon = new PalvoIconView(PalvoIcon::micOff, 24, std::nullopt, false, this);
    m_status = makeLabel(this);
    statusRow->addWidget(m_micIcon);
    statusRow->addWidget(m_status, 1);
    status->addLayout(statusRow);
    m_listening = makeLabel(this, {}, {.style = QStringLiteral("color: #2e7d32;")});
    m_error = makeLabel(this, {}, {.style = QStringLiteral("color: #c62828;")});
    m_diagButton = new QPushButton(this);
    m_diagButton->setIcon(buttonIcon(PalvoIcon::note));
    m_diag = makeLabel(this, {}, {.style = QStringLiteral("background: #f4f4f4; padding: 8px;")});
    m_diag->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_diag->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_listening);
    status->addWidget(m_error);
    status->addWidget(m_diagButton, 0, Qt::AlignLeft);
    status->addWidget(m_diag);

    QVBoxLayout *mic = nullptr;
    column->addWidget(card(this, mic));
    auto *header = new QHBoxLayout;
    m_micTitle = sectionTitle(this);
    m_refresh = new QPushButton(this);
    m_refresh->setFlat(true);
    m_spinner = new ProgressSpinner(14, QColor(0x5b, 0x6b, 0xf0), this);
    header->addWidget(new PalvoIconView(PalvoIcon::settings, 20, std::nullopt, false, this));
    header->addWidget(m_micTitle, 1);
    header->addWidget(m_spinner);
    header->addWidget(m_refresh);
    mic->addLayout(header);
    m_noDevices = makeLabel(this, {}, {.style = QStringLiteral("color: #888;")});
    mic->addWidget(m_noDevices);
    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    mic->addWidget(m_rowsBox);

    connect(m_diagButton, &QPushButton::clicked, this, &VoiceModelSection::runDiag);
    connect(m_refresh, &QPushButton::clicked, this, &VoiceModelSection::refreshDevices);
    // With this as the context object the connection ends with the section, so a later state
    // change cannot reach deleted labels.
    connect(&m_recognizer, &VoiceRecognizer::changed, this, [this](const VoiceState &state) {
        // The state changes with every sound level; the rows only with the list.
        if (state.inputDevices != m_shownDevices)
            rebuildRows(state);
        render();
    });
    // Without localizations both calls return early. The language change handler runs the same
    // pair again, so the texts can still be filled in later.
    rebuildRows(m_recognizer.state());
    render();
}

void VoiceModelSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Despite its name the flag means that a show has already happened. Hiding and showing the
    // page again therefore does not reload the list.
    if (m_firstShown)
        return;
    m_firstShown = true;
    // Queued, so the load starts from the event loop once this show event has been handled, not in
    // the middle of it.
    QMetaObject::invokeMethod(this, &VoiceModelSection::refreshDevices, Qt::QueuedConnection);
}

void VoiceModelSection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Row texts are set when a row is created and render() merely changes which one is
        // checked, so a new language needs new rows.
        rebuildRows(m_recognizer.state());
        render();
    }
    QWidget::changeEvent(event);
}

void VoiceModelSection::refreshDevices()
{
    m_loadingDevices = true;
    render();
    // One closure ends the loading state for both outcomes. A cancelled future skips the then()
    // handler, and without onCanceled() the spinner would keep showing and the refresh button
    // would stay disabled. The context object ties both handlers to the life and thread of this
    // section.
    const auto done = [this] {
        m_loadingDevices = false;
        render();
    };
    m_recognizer.loadDevices().then(this, done).onCanceled(this, done);
}

// Runs the whole diagnosis on the calling thread and keeps the text. render() shows the stored
// text again after later state changes, so a new language does not translate it until the next
// run.
void VoiceModelSection::runDiag()
{
    m_diagLog = micgateDiagnostic(l10n(this), m_programFolder, m_recognizer);
    render();
}

void VoiceModelSection::rebuildRows(const VoiceState &state)
{
    // Leaves m_shownDevices untouched, so if the list differs from it, the next state change tries
    // the rebuild again.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    // Removes the radio buttons and the divider, and their layout items go with them. Taking
    // direct children alone matters: a nested child is deleted by its parent and would otherwise
    // be deleted twice.
    qDeleteAll(m_rowsBox->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // The group belongs to the section, not to the rows box, so the line above does not remove it.
    // Its click connection goes with it, which keeps one handler per rebuild. On the first call
    // the pointer is null and delete does nothing.
    delete m_rowGroup;
    m_rowGroup = new QButtonGroup(this);
    // Both lists describe the deleted buttons and must be emptied together, since an index in one
    // is used in the other.
    m_rows.clear();
    m_rowValues.clear();
    // Recorded before the early return, so an empty list counts as shown and does not cause a
    // rebuild with each state change.
    m_shownDevices = state.inputDevices;
    if (state.inputDevices.isEmpty())
        return;
    const auto addRow = [this](const QString &text, const std::optional<QString> &value) {
        auto *row = new QRadioButton(text, m_rowsBox);
        m_rowsLayout->addWidget(row);
        // The id is the list size before the append, so it equals the row's index in m_rows and
        // m_rowValues. With two devices the ids are 0 for the default row, then 1 and 2.
        m_rowGroup->addButton(row, int(m_rows.size()));
        m_rows << row;
        m_rowValues << value;
    };
    // No value stands for the default microphone. It equals a selectedDeviceId without a value,
    // which is how render() finds this row.
    addRow(t.st28() + QLatin1Char('\n') + t.st27(), std::nullopt);
    // The divider is in the layout but not in m_rows, so it does not shift the row indices.
    m_rowsLayout->addWidget(divider(m_rowsBox));
    for (const AudioDeviceInfo &device : state.inputDevices)
        addRow((device.label.isEmpty() ? device.id : device.label) + QStringLiteral("\nID: ") + device.id, device.id);
    connect(m_rowGroup, &QButtonGroup::idClicked, this,
            [this](int index) {
                // A choice that was not stored leaves the row of the stored one checked.
                thenWhileAlive(m_recognizer.selectDevice(m_rowValues.value(index)), this, [this] { render(); });
            });
}

// Copies the recognizer's state into the widgets. It creates nothing, so it can run for each state
// change, but m_rows must already match m_rowValues.
void VoiceModelSection::render()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    const VoiceState &state = m_recognizer.state();
    m_micIcon->setIcon(state.available ? PalvoIcon::mic : PalvoIcon::micOff);
    m_status->setText(state.available ? t.st36() : t.st34());
    m_status->setStyleSheet(state.available ? QStringLiteral("color: #2e7d32;") : QStringLiteral("color: #e65100;"));
    m_listening->setText(t.st33());
    m_listening->setVisible(state.listening);
    m_error->setVisible(state.lastError.has_value());
    m_error->setText(state.lastError ? t.errorDetail(*state.lastError) : QString());
    m_diagButton->setText(t.st32());
    m_diag->setVisible(m_diagLog.has_value());
    m_diag->setText(m_diagLog.value_or(QString()));
    m_micTitle->setText(t.st31());
    m_refresh->setText(t.st30());
    m_refresh->setEnabled(!m_loadingDevices);
    // The spinner takes the place of the icon while a load runs.
    m_refresh->setIcon(m_loadingDevices ? QIcon() : buttonIcon(PalvoIcon::refresh));
    m_spinner->setVisible(m_loadingDevices);
    m_noDevices->setText(t.st29());
    // An empty list is reported as having no devices when no load is running, so the message does
    // not show while the answer is still on its way.
    m_noDevices->setVisible(state.inputDevices.isEmpty() && !m_loadingDevices);
    // setChecked() does not emit idClicked, so this loop cannot start another selectDevice(). The
    // group is exclusive: checking the matching row unchecks the previous one.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setChecked(m_rowValues[i] == state.selectedDeviceId);
}

// The switches and most labels are created in the initialiser list and placed in the body. Their
// first parent is this; the layouts and iconRow() then move them into the cards. The services are
// held as references and must outlive the widget.
VoiceSections::VoiceSections(VoiceSectionServices services, QWidget *parent)
    : QWidget(parent), m_s(std::move(services)), m_controlTitle(sectionTitle(this)), m_wakeTitle(new QLabel(this)),
      m_wakeSubtitle(makeLabel(this, {}, {.style = QStringLiteral("color: #666;")})), m_requireSubtitle(makeLabel(this, {}, {.style = QStringLiteral("color: #666;")})), m_feedbackSubtitle(makeLabel(this, {}, {.style = QStringLiteral("color: #666;")})),
      m_tipsSubtitle(makeLabel(this, {}, {.style = QStringLiteral("color: #666;")})), m_engineTitle(sectionTitle(this)), m_enabled(new PalvoSwitch(this)),
      m_requireWake(new PalvoSwitch(this)), m_feedback(new PalvoSwitch(this)), m_tips(new PalvoSwitch(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_controlTitle);
    QVBoxLayout *control = nullptr;
    column->addWidget(card(this, control));
    control->addWidget(m_enabled);
    control->addWidget(iconRow(PalvoIcon::mic, m_wakeTitle, m_wakeSubtitle, this));
    control->addWidget(m_requireWake);
    control->addWidget(m_requireSubtitle);
    control->addWidget(divider(this));
    control->addWidget(iconRow(PalvoIcon::person, m_feedback, m_feedbackSubtitle, this));
    control->addWidget(divider(this));
    control->addWidget(iconRow(PalvoIcon::teacher, m_tips, m_tipsSubtitle, this));

    // With a single language m_languageTitle stays null and m_languages stays empty; render()
    // copes with both.
    if (voiceLocaleConfigs().size() > 1) {
        m_languageTitle = sectionTitle(this);
        column->addWidget(m_languageTitle);
        QVBoxLayout *choices = nullptr;
        column->addWidget(card(this, choices));
        auto *group = new QButtonGroup(this);
        for (const VoiceLocaleConfig &config : voiceLocaleConfigs()) {
            auto *row = new QRadioButton(this);
            // The locale's number is the button id, so the click handler can cast the id straight
            // back to a SpeechLocale.
            group->addButton(row, int(config.locale));
            choices->addWidget(row);
            m_languages << row;
        }
        connect(group, &QButtonGroup::idClicked, this, [this](int id) {
            const auto locale = SpeechLocale(id);
            // The continuation is skipped if the page is gone by the time the write ends. Setting
            // the mirror emits its change signal, which leads back to render().
            thenWhileAlive(m_s.settings.setVoiceLocale(locale), this, [this, locale](const DbStatus &status) {
                if (writeStored(this, "Settings", SettingKeys::voiceLocale.name(), status))
                    m_s.voiceLocale.set(locale);
            });
        });
    }

    column->addWidget(m_engineTitle);
    m_model = new VoiceModelSection(m_s.recognizer, m_s.programFolder, this);
    column->addWidget(m_model);

    // Listens to clicked, not toggled: render() calls setChecked(), which emits toggled on a
    // change, and the page would then write back what it has just read.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        thenWhileAlive(m_s.settings.setVoiceEnabled(on), this, [this, on](const DbStatus &status) {
            if (writeStored(this, "Settings", SettingKeys::voiceEnabled.name(), status))
                m_s.recognizer.setEnabled(on);
        });
    });
    connect(m_requireWake, &QCheckBox::clicked, this, [this](bool on) {
        const SpeechLocale active =
            effectiveSpeechLocale(m_s.resolvedLocale.value(), m_s.voiceLocale.value());
        // A stored wake word wins over the one of the active language. It is read here, at the
        // click, and captured, because updateWakeWord() takes the word along with the flag
        // although just the flag has changed.
        const QString word = stored("voice_wake_word").value_or(voiceLocaleConfigFor(active).wakeWord);
        thenWhileAlive(m_s.settings.setVoiceWakeRequired(on), this, [this, on, word](const DbStatus &status) {
            if (writeStored(this, "Settings", SettingKeys::voiceWakeRequired.name(), status))
                m_s.recognizer.updateWakeWord(word, on);
        });
    });
    connect(m_feedback, &QCheckBox::clicked, this, [this](bool on) {
        thenWhileAlive(m_s.settings.setVoiceFeedbackOverlayEnabled(on), this, [this, on](const DbStatus &status) {
            if (writeStored(this, "Settings", SettingKeys::voiceFeedbackOverlayEnabled.name(), status))
                m_s.feedbackOverlay.set(on);
        });
    });
    connect(m_tips, &QCheckBox::clicked, this, [this](bool on) {
        thenWhileAlive(m_s.settings.setVoiceCommandTipsEnabled(on), this, [this, on](const DbStatus &status) {
            if (writeStored(this, "Settings", SettingKeys::voiceCommandTipsEnabled.name(), status))
                m_s.commandTips.set(on);
        });
    });
    // The four sources share one full render(), so a change made elsewhere in the program shows
    // here too.
    connect(&m_s.all, &AllSettings::changed, this, &VoiceSections::render);
    connect(&m_s.feedbackOverlay, &BoolState::changed, this, &VoiceSections::render);
    connect(&m_s.commandTips, &BoolState::changed, this, &VoiceSections::render);
    connect(&m_s.voiceLocale, &SpeechLocaleState::changed, this, &VoiceSections::render);
    render();
}

// Tells a missing key from an empty value: a missing key gives no value, while a key stored with
// empty text gives an empty string, which value_or() at the caller keeps.
std::optional<QString> VoiceSections::stored(const char *key) const
{
    const auto it = m_s.all.value().constFind(QLatin1String(key));
    return it == m_s.all.value().cend() ? std::nullopt : std::optional<QString>(*it);
}

void VoiceSections::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void VoiceSections::render()
{
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    m_controlTitle->setText(t.st49());
    m_enabled->setText(t.st48());
    m_enabled->setChecked(settingsFlag(m_s.all.value(), SettingKeys::voiceEnabled));
    m_wakeTitle->setText(t.st47());
    m_wakeSubtitle->setText(t.se3(voiceLocaleConfigFor(m_s.voiceLocale.value()).wakeWord));
    m_requireWake->setText(t.st46());
    m_requireWake->setChecked(settingsFlag(m_s.all.value(), SettingKeys::voiceWakeRequired));
    m_requireSubtitle->setText(t.st45());
    m_feedback->setText(t.st43());
    // This switch and the hints switch show their mirrors, while the two above read the settings
    // table. A click handler must therefore update the mirror after its write, or the next
    // render() puts the old position back.
    m_feedback->setChecked(m_s.feedbackOverlay.value());
    m_feedbackSubtitle->setText(t.st42());
    m_tips->setText(t.st41());
    m_tips->setChecked(m_s.commandTips.value());
    m_tipsSubtitle->setText(t.st40());
    if (m_languageTitle)
        m_languageTitle->setText(t.st39());
    for (int i = 0; i < m_languages.size(); ++i) {
        // Row i belongs to entry i because the constructor added the rows in table order. The
        // table must keep its order and size while the page exists.
        const VoiceLocaleConfig &config = voiceLocaleConfigs()[i];
        m_languages[i]->setText(config.displayName + QLatin1Char('\n') + t.se4(config.wakeWord));
        m_languages[i]->setChecked(config.locale == m_s.voiceLocale.value());
    }
    m_engineTitle->setText(t.st38());
}
