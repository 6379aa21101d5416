#pragma once

#include "core/icons/palvo_icon.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

class AppLocalizations;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPainter;
class QRadioButton;
class QVBoxLayout;

// Colours of the state-coloured subtitles and icons.
namespace SettingsColors {
inline const QColor on = QColor::fromRgb(0x5E8C1B);
inline const QColor off = QColor::fromRgb(0x8A8A8A);
inline const QColor warn = QColor::fromRgb(0xED7E0E);
// The warning orange as text: deep enough to read on the white card.
inline const QColor warnText = QColor::fromRgb(0xB85C00);
inline const QColor gold = QColor::fromRgb(0xE0A800);
inline QColor forState(bool on) { return on ? SettingsColors::on : SettingsColors::off; }
} // namespace SettingsColors

// An icon of a card: the application's image icons or its line icons, drawn
// in one colour when a tint is given.
struct CardIcon
{
    std::variant<PalvoIcon, PalvoLineIcon> icon;
    std::optional<QColor> tint;
    friend bool operator==(const CardIcon &, const CardIcon &) = default;
};

class CardIconView : public QWidget
{
    Q_OBJECT
public:
    explicit CardIconView(double size, QWidget *parent = nullptr);
    void setIcon(std::optional<CardIcon> icon);
    std::optional<CardIcon> icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void paintShape(QPainter &painter, const QRectF &box);
    double m_size;
    std::optional<CardIcon> m_icon;
};

// What a switch row shows for a value, read from the current catalogue.
struct SwitchLook
{
    QString title;
    QString subtitle;
    std::optional<QColor> subtitleColor; // state colouring; none: the normal text colour
    std::optional<CardIcon> icon;
};

// A card with one switch row; a tap anywhere on it flips the switch. A flip emits `flipped` with the new value; the
// owner decides what the row shows afterwards with setValue. UI thread.
class SwitchCard : public QFrame
{
    Q_OBJECT
public:
    using Describe = std::function<SwitchLook(const AppLocalizations &, bool on)>;
    SwitchCard(Describe describe, bool value, QWidget *parent = nullptr);

    void setValue(bool on);
    bool value() const { return m_value; }
    QCheckBox *toggle() const { return m_switch; }
    SwitchLook look() const { return m_look; }

Q_SIGNALS:
    void flipped(bool on);

protected:
    void changeEvent(QEvent *event) override;
    // A tap anywhere on the card flips the switch.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void render();

    Describe m_describe;
    bool m_value;
    SwitchLook m_look;
    QCheckBox *m_switch;
    QLabel *m_subtitle;
    CardIconView *m_icon;
};

// One row of a choice card.
struct ChoiceRow
{
    QVariant value;
    QString title;
    QString subtitle;
};

// A card with a column of radio rows; choosing one (its title or its subtitle)
// emits `chosen` with its value.
class ChoiceCard : public QFrame
{
    Q_OBJECT
public:
    using Describe = std::function<QList<ChoiceRow>(const AppLocalizations &)>;
    ChoiceCard(Describe describe, const QVariant &value, QWidget *parent = nullptr);

    void setValue(const QVariant &value);
    QVariant value() const { return m_value; }
    QRadioButton *row(const QVariant &value) const;
    QString subtitleOf(const QVariant &value) const;
    QLabel *subtitleLabel(const QVariant &value) const;

Q_SIGNALS:
    void chosen(const QVariant &value);

protected:
    void changeEvent(QEvent *event) override;
    // A tap on a row's subtitle chooses the row, as a tap on its title does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();

    Describe m_describe;
    QVariant m_value;
    QList<ChoiceRow> m_rows;
    QList<QRadioButton *> m_buttons;
    QList<QLabel *> m_subtitles;
    qsizetype m_subtitlePressed = -1;
    QButtonGroup *m_group;
    QVBoxLayout *m_column;
};

// The frame both cards share: white, rounded, outlined.
void styleSettingsCard(QFrame *card);
// A card around the given rows, top to bottom; it takes them over.
QFrame *settingsCardAround(const QList<QWidget *> &rows, QWidget *parent);
// The edit mark at the end of an edit row: the edit icon and "Edit". Reads its
// text from the view tree.
class EditMark : public QWidget
{
    Q_OBJECT
public:
    explicit EditMark(QWidget *parent = nullptr);
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    QLabel *m_label;
};
// Puts an edit mark at the end of `row` (a flat button showing the value).
void addEditMark(QWidget *row);

// A row's label and its value on one line, in the view tree's language: "Label: 3"
// in most, "ラベル：3" with the full-width colon in Japanese.
QString joinLabelValue(const QWidget *context, const QString &label, const QString &value);
