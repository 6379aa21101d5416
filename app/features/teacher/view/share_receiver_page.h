/*
 * Declares the widget behind the share page, with its collaborators handed over in one struct and
 * its state kept in a few flags and an optional status text. The getters read that state without
 * changing it. Intake, paste and scanner actions are public methods, so a caller can drive the
 * page without going through its buttons.
 */
#pragma once

#include "core/platform/qr_scanner.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ActiveProfileState;
class Clock;
class ClockTimer;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class SettingsRepository;
class ShareIntakeRepository;

// The page of /share/receive: takes a teacher's share from a link, a typed code
// or a scanned QR code, makes its profile the active one and goes to the library.
class ShareReceiverPage : public QWidget
{
    Q_OBJECT
public:
    struct Deps
    {
        // These are bare pointers, so the page does not own them; whoever fills the struct keeps
        // them alive for as long as the page uses them.
        ShareIntakeRepository *intake = nullptr;
        ActiveProfileState *active = nullptr;
        SettingsRepository *settings = nullptr;
        Clock *clock = nullptr;
        std::function<void(const QString &location)> go;
        QrScannerFactory makeScanner; // none: the scan button opens an empty scanner body
        QString serviceAddress;       // for the hint's example link
    };

    static constexpr int kLibraryDelayMs = 800;
    static const QColor kSuccessColor;
    static const QColor kMessageColor;

    ShareReceiverPage(Deps deps, std::optional<QString> token, QWidget *parent = nullptr);
    // Defined out of line because ClockTimer is only forward-declared here, and std::unique_ptr
    // needs the complete type to delete it.
    ~ShareReceiverPage() override;

    QString codeText() const;
    std::optional<QString> statusText() const { return m_status; }
    QColor statusColor() const;
    bool isBusy() const { return m_busy; }
    bool isPassphraseShown() const { return m_passphraseShown; }
    bool isScannerOpen() const { return m_scannerOpen; }
    QrScannerView *scanner() const { return m_scanner; }

    void runIntake();
    void pasteFromClipboard();
    void openScanner();
    void closeScanner();
    void onQrDetect(const QStringList &rawTexts);

Q_SIGNALS:
    void backRequested();

protected:
    // Qt sends this on every show, not just the first, so one-time work placed here needs a guard.
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void render();

    Deps m_deps;
    std::optional<QString> m_token;
    bool m_started = false;
    bool m_busy = false;
    bool m_passphraseShown = false;
    bool m_scannerOpen = false;
    std::optional<QString> m_status;
    std::unique_ptr<ClockTimer> m_leaveTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel *m_title;
    QToolButton *m_back;
    QStackedLayout *m_body;
    QLabel *m_heading;
    QLabel *m_subheading;
    QPushButton *m_scanButton;
    QLabel *m_codeLabel;
    QLineEdit *m_code;
    QToolButton *m_pasteButton;
    QLabel *m_passphraseLabel;
    QLineEdit *m_passphrase;
    QPushButton *m_importButton;
    QWidget *m_spinner;
    QLabel *m_statusLabel;
    QWidget *m_scannerBody;
    QVBoxLayout *m_scannerLayout;
    QPushButton *m_closeScanner;
    // Turns null by itself when the view is deleted, so scanner() can return null.
    QPointer<QrScannerView> m_scanner;
};
