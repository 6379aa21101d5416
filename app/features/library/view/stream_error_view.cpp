/*
 * Shows a stream's read failure as a centred, wrapping label; the plain text format keeps markup
 * characters in a database message from being rendered as rich text.
 */
#include "stream_error_view.h"

#include "core/i18n/l10n.h"
#include "features/library/library_providers.h"

StreamErrorView::StreamErrorView(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("streamError"));
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(16, 16, 16, 16);
}

bool StreamErrorView::showFailureOf(const LibraryStreamBase &stream)
{
    if (!stream.error())
        return false;
    setText(l10n(this).fx1(*stream.error()));
    return true;
}
