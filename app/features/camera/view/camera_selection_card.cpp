/*
 * Offers the recorder's cameras as radio buttons, or shows a failure with a retry or a busy sign
 * in their place. The card holds no camera state: render() builds its whole body anew from the
 * recorder's state whenever that changes or the language does. A click goes to the recorder, whose
 * change signal leads back to render().
 */
#include "camera_selection_card.h"

#include "core/i18n/l10n.h"
#include "core/i18n/service_errors.h"
#include "core/icons/icon_views.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

// External cameras leave the switch and share the general name with values the switch doesn't
// list.
QString friendlyCameraName(const AppLocalizations &t, CameraLensDirection direction)
{
    switch (direction) {
    case CameraLensDirection::front:
        return t.st16();
    case CameraLensDirection::back:
        return t.st15();
    case CameraLensDirection::external:
        break;
    }
    return t.st14();
}

// The returned function keeps a reference to the recorder, which has to outlive both the function
// and the cards it makes.
std::function<QWidget *(QWidget *parent)> CameraSelectionCard::maker(CameraChoice &recorder)
{
    return [&recorder](QWidget *parent) { return new CameraSelectionCard(recorder, parent); };
}

CameraSelectionCard::CameraSelectionCard(CameraChoice &recorder, QWidget *parent)
    : QWidget(parent), m_recorder(recorder), m_layout(new QVBoxLayout(this))
{
    connect(&m_recorder, &CameraChoice::changed, this, &CameraSelectionCard::render);
    // After the first frame, so the page appears before the camera system answers.
    QTimer::singleShot(0, this, [this] { m_recorder.loadCameraList(); });
    render();
}

void CameraSelectionCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void CameraSelectionCard::render()
{
    // Without localizations there is no text to show, so the present body stays; the next change
    // of the recorder or language tries again.
    if (!localizationsOf(this))
        return;
    const AppLocalizations &t = l10n(this);
    // The old rows go later, not at once: the row whose click led here may
    // still be in its signal.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_body);
    // These point into the old body, which is about to be deleted, so they are cleared before a
    // branch below fills in what it creates.
    m_rows.clear();
    m_retry = nullptr;
    m_title = m_detail = nullptr;

    const CameraRecorderState &state = m_recorder.state();
    // Builds the row shared by the failure and the busy state, and returns it so that the failure
    // can append its retry button.
    auto messageRow = [this, layout](QWidget *lead, const QString &title, const std::optional<QString> &detail) {
        auto *line = new QHBoxLayout;
        line->addWidget(lead, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        m_title = new QLabel(title, m_body);
        m_title->setTextFormat(Qt::PlainText);
        texts->addWidget(m_title);
        if (detail) {
            m_detail = new QLabel(*detail, m_body);
            m_detail->setTextFormat(Qt::PlainText); // a failure's own text may pass unchanged
            m_detail->setWordWrap(true);
            texts->addWidget(m_detail);
        }
        line->addLayout(texts, 1);
        layout->addLayout(line);
        return line;
    };
    if (state.status == CameraStatus::error) {
        QHBoxLayout *line = messageRow(new PalvoIconView(PalvoIcon::warning, 24, std::nullopt, false, m_body), t.st18(),
                                       serviceErrorMessage(t, state.errorMessage));
        m_retry = new QPushButton(t.plan58(), m_body);
        m_retry->setFlat(true);
        connect(m_retry, &QPushButton::clicked, this, [this] { m_recorder.loadCameraList(); });
        line->addWidget(m_retry);
        return;
    }
    // An empty list without a failure counts as still loading. The range 0 to 0 turns the bar into
    // a busy indicator.
    if (state.cameras.isEmpty()) {
        auto *spinner = new QProgressBar(m_body);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(20, 20);
        messageRow(spinner, t.st17(), std::nullopt);
        return;
    }
    auto *group = new QButtonGroup(m_body);
    for (int i = 0; i < state.cameras.size(); ++i) {
        const CameraDescription &camera = state.cameras[i];
        auto *row = new QRadioButton(friendlyCameraName(t, camera.lensDirection) + QLatin1Char('\n') + camera.name,
                                     m_body);
        // idClicked reports clicks and not setChecked(), so marking the current camera while
        // redrawing selects nothing.
        row->setChecked(i == state.selectedCameraIndex);
        group->addButton(row, i);
        layout->addWidget(row);
        m_rows << row;
    }
    // The list is captured by copy, so the clicked index fits the rows as drawn even if the
    // recorder's list has changed since.
    connect(group, &QButtonGroup::idClicked, this, [this, names = state.cameras](int i) {
        m_recorder.selectCameraByName(names[i].name); // not awaited: the recorder's state redraws the card
    });
}
