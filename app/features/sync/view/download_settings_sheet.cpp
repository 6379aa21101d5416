/*
 * Builds a modal sheet of radio-style lines for the download policy and quality, and reads the
 * current settings again each time it draws. The frame (scroll area and close button) is made once
 * in the constructor; the column inside is emptied and refilled by one method after a choice, a
 * language change or a change of network cost. A tap saves through the pointers in the services
 * struct and then redraws from the same settings, so no line has to update itself. The free
 * function at the end runs the gate first and builds the sheet only after it was passed.
 */
#include "download_settings_sheet.h"

#include "core/i18n/l10n.h"
#include "core/icons/icon_views.h"
#include "core/network/network_cost.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/dialog_route.h"
#include "core/widgets/make_label.h"
#include "features/settings/view/parental_gate.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A button laid out by its content: as tall as its wrapped texts need.
class ChoiceLine : public QPushButton
{
public:
    using QPushButton::QPushButton;
    // The button has no text of its own, so QPushButton's hint would ignore the labels laid out
    // inside it. The layout's total sizes include its margins; without a layout the button's usual
    // hints apply.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
    // Wrapped labels get taller as the line gets narrower, so the parent layout has to ask for the
    // height at the actual width.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

// The 20 px radio mark of a choice: a ring, filled in the middle while chosen.
class RadioMark : public QWidget
{
public:
    RadioMark(bool selected, QWidget *parent) : QWidget(parent), m_selected(selected)
    {
        setFixedSize(20, 20);
        // Presses pass through to the button below, so tapping the mark counts as tapping the
        // line.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_selected ? QColor(0xFF, 0x9C, 0x2A) : QColor(0x7B, 0x68, 0x56);
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::NoBrush);
        // In the 20 px square this gives a 16 px circle. The 2 px pen is centred on its edge, so
        // the ring covers 1 to 3 px from the border and is not clipped.
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Inset by 6 px, the dot is 8 px wide and leaves a 3 px gap to the ring's inner edge.
            p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
        }
    }

private:
    // Set once: a changed choice is shown by a new line with a new mark, not by updating this one.
    bool m_selected;
};

// One tap target: a radio mark, the label and an optional description.
QPushButton *downloadChoiceLine(QWidget *parent, const QString &name, const QString &label,
                                const QString &description, bool selected)
{
    auto *line = new ChoiceLine(parent);
    line->setObjectName(name);
    // A click also toggles the checked state, even on the line already chosen. The redraw after
    // each click replaces the line with one whose state comes from the settings.
    line->setCheckable(true);
    line->setChecked(selected);
    line->setFlat(true);
    line->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; text-align: left; padding: 6px; }"));
    // Fixed vertically, so spare room in the column does not stretch a line; its height follows
    // from its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    line->setSizePolicy(policy);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    auto *mark = new RadioMark(selected, line);
    mark->setObjectName(QStringLiteral("mark"));
    // Top alignment keeps the mark beside the first row of text when the label wraps or a
    // description follows.
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(label, line);
    title->setObjectName(QStringLiteral("label"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(sizedFont(title->font(), 15, selected ? QFont::Bold : QFont::Medium));
    texts->addWidget(title);
    // Without a description no second label is made, so no empty row or spacing is left under the
    // title.
    if (!description.isEmpty()) {
        // Our own catalogue text, escaped; rich text only for the line height of 1.5.
        auto *more = new QLabel(QStringLiteral("<p style=\"line-height:150%\">%1</p>").arg(description.toHtmlEscaped()),
                                line);
        more->setObjectName(QStringLiteral("description"));
        more->setTextFormat(Qt::RichText);
        more->setWordWrap(true);
        more->setFont(sizedFont(more->font(), 12, QFont::Normal));
        more->setStyleSheet(QStringLiteral("color: rgba(74,58,42,0.6);"));
        texts->addWidget(more);
    }
    row->addLayout(texts, 1);
    // A press anywhere on the line is the line's: a rich text label would take it.
    for (QLabel *part : line->findChildren<QLabel *>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

} // namespace

// The column and the close button must both exist before the first rebuild(), which fills the one
// and sets the text of the other. The button sits outside the column, so it survives each refill
// and stays in view while the choices scroll.
DownloadSettingsSheet::DownloadSettingsSheet(DownloadSheetServices services, QWidget *parent)
    : QDialog(parent), m_services(std::move(services)), m_column(nullptr)
{
    setObjectName(QStringLiteral("downloadSettingsSheet"));
    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ContentScrollArea(this);
    scroll->setObjectName(QStringLiteral("content"));
    scroll->setWidget(body);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(scroll, 1);
    outer->addWidget(close, 0, Qt::AlignRight);
    // The sheet frees itself when it closes, so a caller must not keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    if (m_services.cost)
        connect(m_services.cost, &NetworkCostStream::changed, this, &DownloadSettingsSheet::rebuild);
    rebuild();
}

void DownloadSettingsSheet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QDialog::changeEvent(event);
}

void DownloadSettingsSheet::choosePolicy(DownloadPolicy policy)
{
    // Without a database or settings nothing is stored, and the redraw shows the choice as it was.
    if (m_services.db && m_services.settings)
        saveDownloadPolicy(*m_services.db, *m_services.settings, policy);
    rebuild();
}

void DownloadSettingsSheet::chooseQuality(DownloadQuality quality)
{
    if (m_services.db && m_services.settings)
        saveDownloadQuality(*m_services.db, *m_services.settings, quality);
    rebuild();
}

void DownloadSettingsSheet::rebuild()
{
    // With no localizations to be found from the parent, the column is left as it is rather than
    // emptied.
    if (!localizationsOf(parentWidget()))
        return;
    const AppLocalizations &t = l10n(parentWidget());
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // A tapped line is still in its own click: it goes later, unnamed and hidden now.
        if (QWidget *w = item->widget()) {
            w->hide();
            // The old line stays a child of the body until its deferred deletion runs. Without its
            // name, a lookup by name finds the new line instead.
            w->setObjectName(QString());
            w->deleteLater();
        }
        // The item taken out of the layout belongs to us now; deleting it does not delete its
        // widget, which is why the two are released separately.
        delete item;
    }
    // Without settings, the defaults of DownloadSettings decide which lines are marked.
    const DownloadSettings now = m_services.settings ? *m_services.settings : DownloadSettings{};
    QWidget *body = m_column->parentWidget();
    m_column->addWidget(makeLabel(body, t.dl1(), {.points = 19, .weight = QFont::Bold}));

    // Only a known metered network gives the warning; with no cost stream there is none.
    m_showsWarning = m_services.cost && m_services.cost->value() == NetworkCost::metered;
    if (m_showsWarning) {
        auto *box = new QWidget(body);
        box->setObjectName(QStringLiteral("costWarning"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The selector names the box, so the border and background do not spread to the icon and
        // label inside it.
        box->setStyleSheet(
            QStringLiteral("#costWarning { background: #FFF3E0; border: 1px solid #FFCC80; border-radius: 10px; }"));
        auto *row = new QHBoxLayout(box);
        row->addWidget(new PalvoIconView(PalvoIcon::warning, 20, std::nullopt, false, box));
        row->addWidget(makeLabel(box, t.dl16(), {.points = 13, .weight = QFont::Normal}), 1);
        m_column->addWidget(box);
    }

    const std::tuple<DownloadPolicy, const char *, QString, QString> policies[] = {
        {DownloadPolicy::unmeteredOnly, "policy-unmeteredOnly", t.dl2(), t.dl5()},
        {DownloadPolicy::always, "policy-always", t.dl3(), t.dl6()},
        {DownloadPolicy::onDemand, "policy-onDemand", t.dl4(), t.dl7()}};
    for (const auto &[value, name, label, description] : policies) {
        QPushButton *line = downloadChoiceLine(body, QLatin1String(name), label, description, now.policy == value);
        // The value is copied into the handler because the table is gone by the time a click
        // arrives.
        connect(line, &QPushButton::clicked, this, [this, value = value] { choosePolicy(value); });
        m_column->addWidget(line);
    }
    // Quality is offered for unmeteredOnly and always. Choosing onDemand hides these lines but
    // leaves the quality in the settings alone, so it is marked again when another policy is
    // chosen.
    m_showsQuality = now.policy != DownloadPolicy::onDemand;
    if (m_showsQuality) {
        m_column->addWidget(makeLabel(body, t.dl8(), {.points = 14, .weight = QFont::Bold}));
        const std::tuple<DownloadQuality, const char *, QString, QString> qualities[] = {
            {DownloadQuality::automatic, "quality-auto", t.dl17(), t.dl18()},
            {DownloadQuality::normal, "quality-normal", t.dl9(), QString()},
            {DownloadQuality::light, "quality-light", t.dl10(), QString()}};
        for (const auto &[value, name, label, description] : qualities) {
            QPushButton *line = downloadChoiceLine(body, QLatin1String(name), label, description, now.quality == value);
            connect(line, &QPushButton::clicked, this, [this, value = value] { chooseQuality(value); });
            m_column->addWidget(line);
        }
    }
    // Set on each rebuild so the button follows a language change. The result is used unchecked,
    // so the name and the direct parent given in the constructor have to stay.
    findChild<QPushButton *>(QStringLiteral("close"), Qt::FindDirectChildrenOnly)->setText(t.lblClose());
}

void showDownloadSettings(QWidget *context, DownloadSheetServices services, std::function<void()> closed)
{
    // The gate answers later, and the caller may be destroyed meanwhile; the guarded pointer then
    // becomes null.
    QPointer<QWidget> caller(context);
    auto gate = services.gate ? services.gate : [](QWidget *c, std::function<void(bool)> done) {
        ParentalGate::show(c, std::move(done));
    };
    gate(context, [caller, services, closed](bool passed) {
        if (!passed || !caller) {
            if (closed)
                closed();
            return;
        }
        // The services are copied, but the database, settings and cost stream behind them are not:
        // they have to outlive the sheet.
        auto *sheet = new DownloadSettingsSheet(services, caller->window());
        // finished is emitted for accept and reject alike, so the callback runs whichever way the
        // dialog ends.
        if (closed)
            QObject::connect(sheet, &QDialog::finished, sheet, [closed](int) { closed(); });
        openOverWindow(sheet, 440);
    });
}
