#pragma once

#include <QWidget>

class PalvoLogo;
class ProgressSpinner;

// The page of /starting while the sign-in state loads: the animated logo over a
// small spinner, centred, without texts or controls.
class StartingPage : public QWidget
{
    Q_OBJECT
public:
    explicit StartingPage(QWidget *parent = nullptr);
    PalvoLogo *logo() const { return m_logo; }
    ProgressSpinner *spinner() const { return m_spinner; }

private:
    PalvoLogo *m_logo;
    ProgressSpinner *m_spinner;
};
