/*
 * Lets the user edit one title in a modal dialog and reports the outcome through a callback. The
 * field turns line breaks into spaces on the way in, so its document stays a single block that
 * wraps on screen. Enter and the OK button share one path that trims the text and finishes the
 * barrier with it; cancelling finishes it without a value. The barrier's finished signal then
 * turns that result into a text or nothing for the caller.
 */
#include "rename_dialog.h"

#include "core/i18n/l10n.h"
#include "core/theme/child_friendly_theme.h"
#include "core/widgets/make_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The returned function keeps the bare card pointer, so the card must live as long as the placer
// is used.
ModalBarrier::Placer centredDialogPlacer(QWidget *card)
{
    return [card](QSize window) {
        const int w = std::min(400, window.width() - 48);
        // A card whose height depends on its width, as with wrapping text, reports a positive
        // heightForWidth(); otherwise the size hint decides. In a 360 px window the card is 312 px
        // wide and starts at x = 24.
        const int h = std::min(card->heightForWidth(w) > 0 ? card->heightForWidth(w) : card->sizeHint().height(),
                               window.height() - 48);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    };
}

namespace {

// Line feeds (and the paragraph breaks a paste may bring) as spaces: a title is one line of text.
QString oneLine(QString text)
{
    // The pair goes first, so a Windows line end becomes one space; replaced singly, it would
    // leave two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar feed : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
        text.replace(feed, QLatin1Char(' '));
    return text;
}

} // namespace

TitleField::TitleField(const QString &text, QWidget *parent) : QPlainTextEdit(parent)
{
    // Tab moves on to the buttons instead of putting a tab character into the title.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the line breaks inside itself, so nothing runs out of sight with the
    // horizontal scroll bar off.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("TitleField { border: 1px solid #8D7B68; border-radius: 6px; background: white; }"
                                 "TitleField:focus { border: 2px solid #E07B00; }"));
    setText(text);
    fitLines();
}

void TitleField::setText(const QString &text) { setPlainText(oneLine(text)); }

int TitleField::wrappedLines() const
{
    // The first block holds the whole text, since line breaks are kept out of the field.
    const QTextBlock block = document()->firstBlock();
    document()->documentLayout()->blockBoundingRect(block); // lays the block out at the field's width
    return block.layout() ? block.layout()->lineCount() : 0;
}

void TitleField::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, which would start a new paragraph. Modifiers are not looked
    // at, so Shift+Enter confirms as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TitleField::insertFromMimeData(const QMimeData *source)
{
    // Pasted and dropped content both arrive here. Just its plain text is used, and content
    // without text inserts nothing.
    if (source && source->hasText())
        insertPlainText(oneLine(source->text()));
}

void TitleField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // The height is fixed from font and frame, so it must be worked out again when either changes;
    // RenameDialog sets its larger font after the field's constructor has already measured.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitLines();
}

// Two lines high: a longer title scrolls inside.
void TitleField::fitLines()
{
    const QMargins m = contentsMargins();
    const int frame = 2 * frameWidth();
    // With a line spacing of 24, a document margin of 4 and a frame of 1 this gives 48 + 8, plus 2
    // for the frame: 58 px before the contents margins.
    const int text = kLines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin());
    setFixedHeight(text + frame + m.top() + m.bottom());
}

RenameDialog::RenameDialog(QWidget *context, const QString &initial) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("renameDialog"));
    const AppLocalizations &t = l10n(context);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto *title = makeLabel(this, t.ui81(), {.wrap = false, .points = 22, .weight = QFont::Bold});
    column->addWidget(title);
    m_field = new TitleField(initial, this);
    m_field->setObjectName(QStringLiteral("field"));
    m_field->setFont(sizedFont(m_field->font(), 18, QFont::Normal));
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(t.cancelAction(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_ok = new QPushButton(t.ui80(), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    // RenameDialog is a plain QWidget, and Qt's default button handling belongs to QDialog; Enter
    // in the field confirms through returnPressed instead.
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
}

void RenameDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 28, 28);
}

ModalBarrier *RenameDialog::open(QWidget *context, const QString &initial,
                                 std::function<void(std::optional<QString>)> done)
{
    auto *dialog = new RenameDialog(context, initial);
    auto *barrier = new ModalBarrier(context->window(), dialog, centredDialogPlacer(dialog), true);
    const auto accept = [barrier, dialog] {
        const QString text = dialog->m_field->text().trimmed();
        // A text of spaces trims to nothing and leaves the dialog as it is, while " Song "
        // finishes with "Song".
        if (!text.isEmpty())
            barrier->finish(text);
    };
    QObject::connect(dialog->m_ok, &QPushButton::clicked, barrier, accept);
    QObject::connect(dialog->m_field, &TitleField::returnPressed, barrier, accept);
    QObject::connect(dialog->m_cancel, &QPushButton::clicked, barrier, [barrier] { barrier->finish(); });
    // An invalid result means no text was confirmed and becomes nullopt, which keeps it distinct
    // from a title.
    QObject::connect(barrier, &ModalBarrier::finished, barrier, [done = std::move(done)](const QVariant &result) {
        if (done)
            done(result.isValid() ? std::optional<QString>(result.toString()) : std::nullopt);
    });
    dialog->m_field->setFocus();
    // With the old title selected, typing replaces it at once.
    dialog->m_field->selectAll();
    return barrier;
}
