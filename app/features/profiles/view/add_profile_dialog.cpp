/*
 * Collects a name, a colour and an icon for one profile and stores them, as a new profile or over
 * an existing one. ChoiceCircle draws the swatches and icon cells; their button ids are list
 * indexes, which selectColor and selectIcon turn into m_color and m_avatar. Nothing is written
 * until save, which hands a draft to saveProfile and waits for the result callback. The dialog
 * then emits finished, and showEditProfileDialog turns that into closing the barrier and answering
 * its caller.
 */
#include "add_profile_dialog.h"

#include "profile_circle.h"
#include "features/profiles/model/profile_icons.h"

#include "core/i18n/display_names.h"
#include "core/i18n/l10n.h"
#include "core/i18n/write_failures.h"
#include "core/widgets/modal_barrier.h"

#include <QButtonGroup>
#include <QPainter>
#include <QScrollBar>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kColorSize = 32;
constexpr int kColorGap = 8;
// Six cells of 47 with five gaps of 5 make 307 pixels. The card is at most 360 wide with margins
// of 16 on both sides, so 328 remain, and 21 of those are left for the scroll bar. A larger cell,
// gap or column count has to fit the same sum.
constexpr int kIconSize = 47;
constexpr int kIconGap = 5;
constexpr int kIconColumns = 6;
constexpr int kMaxWidth = 360;

// A colour or an icon to choose, drawn as a circle. Not a push button: the
// application's button rule would impose a raised button's least size on it.
class ChoiceCircle : public QAbstractButton
{
public:
    ChoiceCircle(int size, QWidget *parent) : QAbstractButton(parent)
    {
        // Being checkable lets the dialog's button groups keep one circle chosen at a time.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(size, size);
    }
    // A colour circle is filled with it; an icon circle, when chosen, is tinted and ringed in it.
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect());
        // The icon decides the look: without one this is a colour swatch, with one it is an icon
        // cell that shows m_color only while chosen.
        if (icon().isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_color);
            p.drawEllipse(disc);
            if (isChecked()) {
                p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
                p.setBrush(Qt::NoBrush);
                // The inset is half the 3 pixel pen, so the ring's outer edge stays inside the
                // widget instead of being clipped.
                p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
            }
        } else {
            if (isChecked()) {
                QColor fill = m_color;
                // 77 of 255 is about 30 percent, so the icon drawn on top stays readable against
                // the tint.
                fill.setAlpha(77);
                p.setPen(QPen(m_color, 2));
                p.setBrush(fill);
                p.drawEllipse(disc.adjusted(1, 1, -1, -1));
            }
            const QSize side = iconSize();
            // Centres the image in the cell: 36 in a cell of 47 gives an offset of 11 / 2 = 5.
            icon().paint(&p, QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side));
        }
        // All painting is done here, so the keyboard focus has to be drawn by hand too.
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor m_color;
};

} // namespace

// m_color and m_avatar are initialised from m_editing, not from the parameter, which has been
// moved from by then. That works because the header declares m_editing before both; keep that
// order.
AddProfileDialog::AddProfileDialog(AppDatabase &db, ProfilePushSink *push, std::optional<Profile> editing,
                                   QWidget *parent)
    : DialogCard(parent), m_db(db), m_push(push), m_editing(std::move(editing)), m_name(new QLineEdit(this)),
      m_error(new QLabel(this)), m_colors(new QButtonGroup(this)), m_icons(new QButtonGroup(this)),
      m_save(new QPushButton(this)), m_cancel(new QPushButton(this)),
      m_color(m_editing ? m_editing->color : qint64(kDefaultProfileColor)),
      m_avatar(m_editing ? m_editing->emoji : ProfileIcons::defaultValue)
{
    setObjectName(QStringLiteral("addProfileDialog"));
    const AppLocalizations &t = l10n(parent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *title = new QLabel(m_editing ? t.lblEdit() : t.newProfileTitle(), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(t.nameLabel(), this));
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->setPlaceholderText(t.nameHint());
    // The seeded profile's name reads in the interface language, as everywhere else.
    if (m_editing)
        m_shownName = isSeededName(m_editing->name) ? seededName(t, m_editing->name) : m_editing->name;
    m_name->setText(m_shownName);
    layout->addWidget(m_name);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_error->setVisible(false);
    layout->addWidget(m_error);

    layout->addWidget(new QLabel(t.colorLabel(), this));
    auto *colorRow = new QHBoxLayout;
    colorRow->setSpacing(kColorGap);
    for (int i = 0; i < kProfileColors.size(); ++i) {
        auto *swatch = new ChoiceCircle(kColorSize, this);
        swatch->setColor(QColor::fromRgba(kProfileColors[i]));
        // The id is the index into kProfileColors, which idClicked later passes to selectColor.
        m_colors->addButton(swatch, i);
        colorRow->addWidget(swatch);
        // A stored colour outside the list checks no swatch, and save writes it back unchanged
        // unless another one is picked.
        if (qint64(kProfileColors[i]) == m_color)
            swatch->setChecked(true);
    }
    colorRow->addStretch();
    layout->addLayout(colorRow);

    layout->addWidget(new QLabel(t.iconLabel(), this));
    auto *icons = new QWidget;
    auto *grid = new QGridLayout(icons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kIconGap);
    for (int i = 0; i < ProfileIcons::kCount; ++i) {
        auto *cell = new ChoiceCircle(kIconSize, icons);
        cell->setIcon(QIcon(QStringLiteral(":/") + ProfileIcons::assetOf(i)));
        cell->setIconSize(QSize(36, 36));
        m_icons->addButton(cell, i);
        grid->addWidget(cell, i / kIconColumns, i % kIconColumns);
        // An avatar that is not a built-in icon, such as an emoji, checks no cell. It too survives
        // an edit as long as no icon is clicked.
        if (ProfileIcons::isBuiltIn(m_avatar) && ProfileIcons::indexOf(m_avatar) == i)
            cell->setChecked(true);
    }
    // Needs the filled icon group and the final m_color, hence its place after the loop.
    paintIconsInTheChosenColour();
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(icons);
    scroll->viewport()->setAutoFillBackground(false); // the card's white shows through
    // Has to follow setWidget, because QScrollArea turns the background filling of its widget on
    // there.
    icons->setAutoFillBackground(false);
    // As wide as the icons and the scroll bar beside them: nothing runs out sideways.
    scroll->setMinimumWidth(icons->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(160);
    layout->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    m_cancel->setText(t.cancelAction());
    m_save->setText(m_editing ? t.lblSave() : t.createAction());
    m_save->setObjectName(QStringLiteral("profileSave"));
    m_cancel->setObjectName(QStringLiteral("profileCancel"));
    m_error->setObjectName(QStringLiteral("profileError"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    layout->addLayout(actions);
    setMaximumWidth(kMaxWidth);

    // idClicked comes from clicks and not from setChecked, so the select methods can check a
    // button without being called again.
    connect(m_colors, &QButtonGroup::idClicked, this, &AddProfileDialog::selectColor);
    connect(m_icons, &QButtonGroup::idClicked, this, &AddProfileDialog::selectIcon);
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // With a blank name the button only looks faded. It stays enabled, so that pressing it can
        // bring up the error text.
        m_save->setStyleSheet(m_name->text().trimmed().isEmpty() ? QStringLiteral("color: rgba(0,0,0,89);") : QString());
    });
    // The text was set before the connection existed, so the signal is sent once by hand to give
    // Save the look that fits the first name.
    emit m_name->textChanged(m_name->text());
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT finished(false); });
    connect(m_save, &QPushButton::clicked, this, &AddProfileDialog::save);
    m_name->setFocus();
}

QString AddProfileDialog::errorText() const
{
    // isHidden tells whether the label itself was hidden, so the text is also right while the
    // dialog is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Also callable without a click, so it checks the range and the swatch itself. The icon cells are
// repainted because the chosen one is tinted in this colour.
void AddProfileDialog::selectColor(int index)
{
    if (index < 0 || index >= kProfileColors.size())
        return;
    m_color = kProfileColors[index];
    m_colors->button(index)->setChecked(true);
    paintIconsInTheChosenColour();
}

void AddProfileDialog::paintIconsInTheChosenColour()
{
    // The cast holds because the constructor adds nothing but ChoiceCircle cells to this group.
    for (QAbstractButton *cell : m_icons->buttons())
        static_cast<ChoiceCircle *>(cell)->setColor(QColor::fromRgba(QRgb(m_color)));
}

void AddProfileDialog::selectIcon(int index)
{
    // The choice is kept as text: cell 5 becomes "icon:5".
    m_avatar = QStringLiteral("icon:%1").arg(index);
    if (QAbstractButton *cell = m_icons->button(index))
        cell->setChecked(true);
}

void AddProfileDialog::save()
{
    // A second press while a write is under way is ignored; the result callback clears the flag,
    // which makes a retry after a failure possible.
    if (m_saving)
        return;
    if (m_name->text().trimmed().isEmpty()) {
        m_error->setText(l10n(this).pf1());
        m_error->setVisible(true);
        return;
    }
    // Left as shown, a seeded name stays stored as seeded: each device of the
    // family then still shows it in its own language.
    QString name = m_name->text();
    if (m_editing && isSeededName(m_editing->name) && name.trimmed() == m_shownName)
        name = m_editing->name;
    m_saving = true;
    // The result may come after the dialog is gone, so the callback holds it weakly.
    QPointer<AddProfileDialog> self(this);
    // Shared by the two callbacks below, which outlive this call: the error one fills it and the
    // result one reads it for the message. The error therefore has to be reported before the
    // failed result.
    auto failure = std::make_shared<DbError>();
    saveProfile(
        this, m_db, m_push,
        ProfileDraft{m_editing ? std::optional<qint64>(m_editing->id) : std::nullopt, name, m_color,
                     m_avatar},
        [self, failure](ProfileSaveResult result) {
            if (!self)
                return;
            self->m_saving = false;
            if (result == ProfileSaveResult::failed) {
                // Stays open with what was typed and chosen, so Save can be pressed again.
                self->m_error->setText(writeFailureMessage(l10n(self), *failure));
                self->m_error->setVisible(true);
                return;
            }
            // Results other than failed close the dialog, and only saved is reported as true.
            Q_EMIT self->finished(result == ProfileSaveResult::saved);
        },
        [failure](const DbError &error) { *failure = error; });
}

// The answer travels in two steps: finished stores the flag and ends the barrier, and the
// barrier's own finished signal then calls done. That way done runs once the barrier reports its
// end, not while the dialog is still handling a click.
AddProfileDialog *showEditProfileDialog(QWidget *context, AppDatabase &db, ProfilePushSink *push,
                                        std::optional<Profile> editing, std::function<void(bool)> done)
{
    QWidget *window = context->window();
    auto *dialog = new AddProfileDialog(db, push, std::move(editing), window);
    ModalBarrier *barrier = showCentredCard(window, dialog, 360);
    // Starts as false, so a barrier that ends without the dialog's finished signal counts as not
    // saved.
    auto saved = std::make_shared<bool>(false);
    QObject::connect(dialog, &AddProfileDialog::finished, barrier, [barrier, saved](bool s) {
        *saved = s;
        barrier->finish();
    });
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [saved, done](const QVariant &) {
        // The callback is optional and defaults to an empty function.
        if (done)
            done(*saved);
    });
    return dialog;
}
