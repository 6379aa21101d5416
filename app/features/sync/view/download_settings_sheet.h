#pragma once

#include "features/sync/model/download_policy.h"

#include <QDialog>

#include <functional>

class AppDatabase;
class NetworkCostStream;
class QVBoxLayout;

struct DownloadSheetServices
{
    AppDatabase *db = nullptr;
    DownloadSettings *settings = nullptr;
    NetworkCostStream *cost = nullptr; // none: unknown
    // The grown-up check before the sheet; none: ParentalGate::show.
    std::function<void(QWidget *context, std::function<void(bool passed)> done)> gate;
};

// The download policy and quality, chosen by a grown-up. Each choice is stored at
// once, and the sheet stays open showing it.
class DownloadSettingsSheet : public QDialog
{
    Q_OBJECT
public:
    DownloadSettingsSheet(DownloadSheetServices services, QWidget *parent);

    void choosePolicy(DownloadPolicy policy);
    void chooseQuality(DownloadQuality quality);
    bool showsQuality() const { return m_showsQuality; }
    bool showsCostWarning() const { return m_showsWarning; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    DownloadSheetServices m_services;
    QVBoxLayout *m_column;
    bool m_showsQuality = false;
    bool m_showsWarning = false;
};

// Behind the parental gate; `closed` runs when the sheet closes, or at once when
// the gate was not passed or the caller went meanwhile.
void showDownloadSettings(QWidget *context, DownloadSheetServices services, std::function<void()> closed = {});
