#pragma once

#include "features/auth/model/device_rows.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class AuthSessionNotifier;
class DeviceRequests;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

// The page of /devices: the account's devices, removing another one, and a
// pairing code shown as a QR code. Refreshes on opening, on its refresh button,
// after a removal and when the session changes; a failed removal is said in a
// snack bar. Emits backRequested for the router's back.
class DevicesPage : public QWidget
{
    Q_OBJECT
public:
    DevicesPage(AuthSessionNotifier &auth, DeviceRequests &requests, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    QList<DeviceRow> rows() const;
    QString snackText() const;

    void refresh();
    void revokeDevice(const QString &deviceUid);
    void showPairingQr();

Q_SIGNALS:
    void backRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void showSnack(const QString &text);
    void showPairingDialog(const QString &code);

    AuthSessionNotifier &m_auth;
    DeviceRequests &m_requests;
    QJsonObject m_details; // the last account-details answer
    QString m_thisDevice;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_generation = 0;

    QLabel *m_title;
    QStackedLayout *m_stack;
    QLabel *m_errorBox;
    QLabel *m_heading;
    QVBoxLayout *m_list;
    QPushButton *m_pairButton;
    QLabel *m_snack;
    QTimer *m_snackTimer;
};
