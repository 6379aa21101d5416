#pragma once

#include <QFrame>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

class LocaleController;
class QButtonGroup;
class QLabel;
class ModalBarrier;

// The language sheet: "Match this device", a divider, then the eleven languages
// by their native names. The selection follows the controller; choosing a row
// makes it the language at once, stores it, then closes the sheet. UI thread.
class LanguageSheet : public QFrame
{
    Q_OBJECT
public:
    LanguageSheet(LocaleController &controller, QWidget *parent);
    QStringList rowTexts() const;   // as shown, the divider as "---"
    QString checkedTag() const;
    void choose(const QString &tag);

Q_SIGNALS:
    void done();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void select(const QString &choice);

    LocaleController &m_controller;
    QLabel *m_title;
    QButtonGroup *m_group;
    QStringList m_tags; // row order, "system" first
};

// Opens the sheet over `context`'s window, anchored at the bottom; a tap outside closes it.
ModalBarrier *showLanguageSheet(QWidget *context, LocaleController &controller);

// A small pill with the current language's native name; opens the sheet.
class LanguageChip : public QPushButton
{
    Q_OBJECT
public:
    explicit LanguageChip(LocaleController &controller, QWidget *parent = nullptr, QColor color = {});

    // The given colour, else the theme's subdued text colour.
    QColor inkColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The press bounce: the chip is drawn at this scale about its centre.
    double bounceScale() const { return m_bounceScale; }
    QVariantAnimation *bounceAnimation() { return &m_bounce; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void bounce(bool pressed);
    LocaleController &m_controller;
    QColor m_color;
    QVariantAnimation m_bounce;
    double m_bounceValue = 0; // 0 at rest, 1 fully pressed
    double m_bounceScale = 1;
};

// The settings page's language card: the title, and the native name, with
// "(match this device)" after two spaces while the choice is "system".
class LanguageSettingsCard : public QPushButton
{
    Q_OBJECT
public:
    explicit LanguageSettingsCard(LocaleController &controller, QWidget *parent = nullptr);
    QString title() const;
    QString subtitle() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    LocaleController &m_controller;
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The sheet's and card's texts, fixed English ones where no catalogue is installed.
QString languageLabelText(const QWidget *context);
QString systemLanguageText(const QWidget *context);
