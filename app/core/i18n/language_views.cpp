#include "language_views.h"

#include "core/i18n/app_locale_info.h"
#include "core/i18n/l10n.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/modal_barrier.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kSystem = QStringLiteral("system");

} // namespace

QString languageLabelText(const QWidget *context)
{
    const AppLocalizations *t = AppLocalizations::of(context);
    return t ? t->languageLabel() : QStringLiteral("Language");
}

QString systemLanguageText(const QWidget *context)
{
    const AppLocalizations *t = AppLocalizations::of(context);
    return t ? t->systemLanguage() : QStringLiteral("Match this device");
}

LanguageSheet::LanguageSheet(LocaleController &controller, QWidget *parent)
    : QFrame(parent), m_controller(controller), m_title(new QLabel(this)), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("languageSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#languageSheet { background: white; border-top-left-radius: 20px; border-top-right-radius: 20px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(m_title);

    auto *rows = new QWidget;
    auto *rowLayout = new QVBoxLayout(rows);
    m_tags << kSystem;
    m_group->addButton(new QRadioButton(rows), 0);
    rowLayout->addWidget(m_group->button(0));
    auto *divider = new QFrame(rows);
    divider->setFrameShape(QFrame::HLine);
    rowLayout->addWidget(divider);
    for (const AppLocaleInfo &info : appLocales()) {
        auto *row = new QRadioButton(info.nativeName, rows);
        m_group->addButton(row, int(m_tags.size()));
        m_tags << info.tag;
        rowLayout->addWidget(row);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    retranslate();
    select(m_controller.state().choice);
    connect(&m_controller, &LocaleController::changed, this,
            [this](const LocaleController::State &s) { select(s.choice); });
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { choose(m_tags.value(id)); });
}

void LanguageSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

void LanguageSheet::retranslate()
{
    m_title->setText(languageLabelText(this));
    m_group->button(0)->setText(systemLanguageText(this));
}

void LanguageSheet::select(const QString &choice)
{
    const qsizetype at = m_tags.indexOf(choice);
    if (QAbstractButton *row = m_group->button(int(at < 0 ? 0 : at)))
        row->setChecked(true);
}

QStringList LanguageSheet::rowTexts() const
{
    QStringList out;
    for (int i = 0; i < m_tags.size(); ++i) {
        out << m_group->button(i)->text();
        if (i == 0)
            out << QStringLiteral("---");
    }
    return out;
}

QString LanguageSheet::checkedTag() const
{
    return m_tags.value(m_group->checkedId());
}

void LanguageSheet::choose(const QString &tag)
{
    QPointer<LanguageSheet> self(this);
    m_controller.apply(tag).then(this, [self] {
        if (self)
            Q_EMIT self->done();
    });
}

ModalBarrier *showLanguageSheet(QWidget *context, LocaleController &controller)
{
    QWidget *window = context->window();
    auto *sheet = new LanguageSheet(controller, window);
    auto *barrier = new ModalBarrier(
        window, sheet,
        [sheet](QSize size) {
            const int height = qMin(sheet->sizeHint().height(), int(size.height() * 0.8));
            const int width = qMin(size.width(), qMax(sheet->sizeHint().width(), 420));
            return QRect((size.width() - width) / 2, size.height() - height, width, height);
        },
        true);
    QObject::connect(sheet, &LanguageSheet::done, barrier, [barrier] { barrier->finish(); });
    return barrier;
}

LanguageChip::LanguageChip(LocaleController &controller, QWidget *parent, QColor color)
    : QPushButton(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("languageChip"));
    const QString text = color.isValid() ? color.name() : QStringLiteral("palette(mid)");
    setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 12px; padding: 2px 10px; }")
                      .arg(text));
    refresh();
    connect(&m_controller, &LocaleController::changed, this, &LanguageChip::refresh);
    connect(this, &QPushButton::clicked, this, [this] { showLanguageSheet(this, m_controller); });
}

void LanguageChip::refresh()
{
    setText(m_controller.state().resolved.nativeName);
}

LanguageSettingsCard::LanguageSettingsCard(LocaleController &controller, QWidget *parent)
    : QPushButton(parent), m_controller(controller), m_title(new QLabel(this)), m_subtitle(new QLabel(this))
{
    setObjectName(QStringLiteral("languageSettingsCard"));
    auto *layout = new QHBoxLayout(this);
    auto *texts = new QVBoxLayout;
    m_title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    layout->addWidget(new QLabel(QStringLiteral("›"), this));
    layout->setSizeConstraint(QLayout::SetMinimumSize); // a button's own size hint knows nothing of its layout
    setMinimumHeight(64);
    refresh();
    connect(&m_controller, &LocaleController::changed, this, &LanguageSettingsCard::refresh);
    connect(this, &QPushButton::clicked, this, [this] { showLanguageSheet(this, m_controller); });
}

void LanguageSettingsCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QPushButton::changeEvent(event);
}

void LanguageSettingsCard::refresh()
{
    const LocaleController::State &s = m_controller.state();
    m_title->setText(languageLabelText(this));
    QString subtitle = s.resolved.nativeName;
    if (s.choice == kSystem)
        subtitle += QStringLiteral("  (") + systemLanguageText(this) + QLatin1Char(')');
    m_subtitle->setText(subtitle);
}

QString LanguageSettingsCard::title() const
{
    return m_title->text();
}

QString LanguageSettingsCard::subtitle() const
{
    return m_subtitle->text();
}
