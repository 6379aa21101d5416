/*
 * Builds the page once in its constructor, with no later state; the spinner starts by itself when
 * the page is shown.
 */
#include "starting_page.h"

#include "progress_spinner.h"

#include "core/widgets/logo.h"

#include <QVBoxLayout>

StartingPage::StartingPage(QWidget *parent)
    : QWidget(parent), m_logo(new PalvoLogo(72, true, false, this)), m_spinner(new ProgressSpinner(24, QColor(0x5b, 0x6b, 0xf0), this))
{
    setObjectName(QStringLiteral("startingPage"));
    auto *column = new QVBoxLayout(this);
    // Equal stretches above and below centre the pair vertically.
    column->addStretch(1);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
