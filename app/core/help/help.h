#pragma once

#include "core/icons/palvo_icon.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class HelpSeenStore;
class ModalBarrier;
class QCheckBox;
class QPushButton;
class QScrollArea;

enum class HelpTopic { library, playlist, player };

// The settings key of a topic's seen flag ("help_seen_library" ...).
QString helpSeenKey(HelpTopic topic);

struct HelpItem
{
    std::optional<PalvoIcon> icon; // none: a section header
    QString text;
};

struct HelpContent
{
    QList<HelpItem> items;
    QString lead;
    QString title;
};

// The help of a topic in the catalogue of the context's tree.
HelpContent helpContentFor(const QWidget *context, HelpTopic topic);

// The help dialog over its window. In first-open mode it carries the
// "don't show again" box, closes only by its buttons and stores the seen flag.
class HelpModal : public QWidget
{
    Q_OBJECT
public:
    // `seen` keeps the first-open dialog's flag; without it nothing is stored.
    HelpModal(const HelpContent &content, HelpTopic topic, bool firstOpen, HelpSeenStore *seen = nullptr,
              QWidget *parent = nullptr);

    // Opens the ordinary dialog (closes on a press outside). closed runs when it closes.
    static ModalBarrier *show(QWidget *context, const HelpContent &content, HelpTopic topic,
                              std::function<void()> closed = {});
    // Opens the first-open dialog unless the topic's flag in `seen` is set (or there
    // is no store) or the context is gone by the time it is read; shown(true) when
    // it opened (after it closes).
    static void showIfNeeded(QWidget *context, HelpSeenStore *seen, const HelpContent &content, HelpTopic topic,
                             std::function<void(bool shown)> done = {});

    bool firstOpen() const { return m_firstOpen; }
    bool dontShowAgain() const { return m_dontShowAgain; }
    QCheckBox *dontShowBox() const { return m_box; }
    QPushButton *bottomButton() const { return m_button; }
    QPushButton *closeButton() const { return m_close; }
    QScrollArea *itemsArea() const { return m_items; }
    QList<QWidget *> headerItems() const { return m_headers; }
    QList<QWidget *> iconItems() const { return m_iconLines; }
    QSize sizeHint() const override;

    void requestClose();

Q_SIGNALS:
    void closeNow();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    HelpTopic m_topic;
    bool m_firstOpen;
    QPointer<HelpSeenStore> m_seen;
    bool m_dontShowAgain = true;
    bool m_closing = false;
    QCheckBox *m_box = nullptr;
    QPushButton *m_button = nullptr;
    QPushButton *m_close = nullptr;
    QScrollArea *m_items = nullptr;
    QList<QWidget *> m_headers;
    QList<QWidget *> m_iconLines;
};

// After the next frame, if the page is still shown, opens the topic's first-open help.
void showHelpOnFirstOpen(QWidget *page, HelpSeenStore *seen, HelpTopic topic);

// The help button of page headers (an icon well) or of the player's bar (bare).
class HelpButton : public QWidget
{
    Q_OBJECT
public:
    HelpButton(HelpTopic topic, std::optional<bool> dark = std::nullopt, bool labelSpace = false, bool bare = false,
               QWidget *parent = nullptr);
    void tap();
    QString tooltip() const;

private:
    HelpTopic m_topic;
    QWidget *m_inner = nullptr;
};
